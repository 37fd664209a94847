// Durations on the command line: "90", "1.5", "1:30", "0:01:30.25".
#pragma once

#include <cstdint>
#include <string>

#include "engine/result.h"

namespace zirpel::cli {

// Parses S, M:SS or H:MM:SS, each with an optional fraction of up to six
// digits (S and M may have any number of digits up to the limit; SS and MM
// two, below 60), into microseconds. The result must be above 0 (or 0 when
// allow_zero) and at most limit_micros; the failure then names the limit and
// why it is there. A failure reads after the option's name: "takes S, M:SS
// ..., not 'x'".
Result<std::int64_t> parse_duration(const std::string& text, std::int64_t limit_micros,
                                    const std::string& why_limit, bool allow_zero = false);

// The time as a user writes it: S below a minute, M:SS or H:MM:SS above,
// the fraction only when there is one (48695760000 -> "13:31:35.76").
std::string format_duration(std::int64_t micros);

}  // namespace zirpel::cli
