#include "cli/duration.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace zirpel::cli {

namespace {

constexpr std::int64_t kMicros = 1'000'000;

bool all_digits(const std::string& s) {
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A field of digits as a number; false when it is too long to mean a time.
bool to_number(const std::string& s, std::int64_t& value) {
    if (s.size() > 12) return false;
    value = 0;
    for (char c : s) value = value * 10 + (c - '0');
    return true;
}

}  // namespace

std::string format_duration(std::int64_t micros) {
    const std::int64_t whole = micros / kMicros;
    std::int64_t fraction = micros % kMicros;
    std::string fraction_text;
    if (fraction != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(fraction));
        fraction_text = buf;
        while (fraction_text.back() == '0') fraction_text.pop_back();
        fraction_text = "." + fraction_text;
    }
    char buf[48];
    const auto h = static_cast<long long>(whole / 3600),
               m = static_cast<long long>(whole / 60 % 60), s = static_cast<long long>(whole % 60);
    if (whole < 60) {
        std::snprintf(buf, sizeof buf, "%lld", s);
    } else if (whole < 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    }
    return buf + fraction_text;
}

Result<std::int64_t> parse_duration(const std::string& text, std::int64_t limit_micros,
                                    const std::string& why_limit, bool allow_zero) {
    const std::string syntax =
        "takes S, M:SS or H:MM:SS (with an optional fraction), not '" + text + "'";
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() > 3) return Failure{syntax};
    // The fraction belongs to the last field.
    std::string last = fields.back(), fraction;
    if (const std::size_t point = last.find('.'); point != std::string::npos) {
        fraction = last.substr(point + 1);
        last.resize(point);
    }
    fields.back() = last;
    const bool plain = fields.size() == 1;
    bool valid = all_digits(fraction) && fraction.size() <= 6 &&
                 (plain ? !(last.empty() && fraction.empty()) : true);
    std::int64_t seconds = 0;
    for (std::size_t i = 0; valid && i < fields.size(); ++i) {
        const std::string& f = fields[i];
        std::int64_t value = 0;
        // Only the first field may have any width (and be empty in "S" as
        // in ".5"); the minutes and seconds after a colon have two digits.
        if (!all_digits(f) || (i > 0 && f.size() != 2) || (i == 0 && f.empty() && !plain) ||
            !to_number(f, value) || (i > 0 && value >= 60)) {
            valid = false;
            break;
        }
        seconds = seconds * 60 + value;
    }
    if (!valid) return Failure{syntax};
    std::int64_t micros_fraction = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        micros_fraction = micros_fraction * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    const bool too_long = seconds > limit_micros / kMicros + 1;
    const std::int64_t micros = too_long ? 0 : seconds * kMicros + micros_fraction;
    if (too_long || micros > limit_micros) {
        return Failure{"is at most " + format_duration(limit_micros) + " (" + why_limit +
                       "), not '" + text + "'"};
    }
    if (micros == 0 && !allow_zero) return Failure{"must be longer than 0, not '" + text + "'"};
    return micros;
}

}  // namespace zirpel::cli
