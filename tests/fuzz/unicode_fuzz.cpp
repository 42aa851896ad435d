// Arbitrary bytes through the Unicode helpers: no crash, and the properties
// the callers rely on hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallowmere;
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const bool valid = valid_utf8(s);

    // Walking with next_scalar and writing back reproduces valid text, and
    // never reports U+FFFD for a byte that decodes (or vice versa) on valid text.
    std::string again;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t before = i;
        const char32_t c = next_scalar(s, i);
        if (i <= before || i > s.size()) std::abort();
        append_utf8(again, c);
    }
    if (valid && again != s) std::abort();
    if (!valid_utf8(again)) std::abort();

    // Lowercasing keeps valid text valid and passes invalid bytes through.
    const std::string lower = lower_utf8(s);
    if (valid != valid_utf8(lower)) std::abort();
    if (lower_utf8(lower) != lower) std::abort();  // lowercase is idempotent

    // Trimming returns a piece of the input, and trimming again changes nothing.
    const std::string_view t = trim_unicode(s);
    if (t.data() < s.data() || t.data() + t.size() > s.data() + s.size()) std::abort();
    if (trim_unicode(t) != t) std::abort();
    return 0;
}
