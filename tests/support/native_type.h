// A NativeType spelled in one line, for tests that list what a card offers.
#pragma once

#include <cstdint>

#include "capture/media_type.h"

namespace tallowmere::test {

inline NativeType native_type(const Guid& subtype, std::uint32_t w, std::uint32_t h, std::uint32_t num,
                              std::uint32_t den, bool hdr = false) {
    NativeType t;
    t.subtype = subtype;
    t.width = w;
    t.height = h;
    t.rate_num = num;
    t.rate_den = den;
    t.hdr = hdr;
    return t;
}

}  // namespace tallowmere::test
