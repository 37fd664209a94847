// Stand-ins for asking the kernel for the card's ports.
#pragma once

#include <string>

namespace zirpel::test {

inline bool grant(std::string&) {
    return true;
}
inline bool refuse(std::string& reason) {
    reason = "Operation not permitted";
    return false;
}

}  // namespace zirpel::test
