// An input as a real file for the parts that take a path: one memory file
// per process, rewritten for each input and opened by its /proc path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirpel::fuzz {

// The path of a file that now holds exactly these bytes.
const std::string& input_as_file(const std::uint8_t* data, std::size_t size);

}  // namespace zirpel::fuzz
