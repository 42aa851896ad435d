#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tallowmere {

// "0x" and the HRESULT as eight lower-case hex digits, as failure states show it.
inline std::string hresult_text(std::uint32_t hr) {
    char buf[11];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(hr));
    return buf;
}

}  // namespace tallowmere
