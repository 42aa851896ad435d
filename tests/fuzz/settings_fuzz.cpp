// Arbitrary bytes as a settings file. The reader must never crash or hang;
// whatever it accepts must survive the trip through the writer unchanged
// (also -0.0, hence the bit comparison of the floats), and the writer's
// text must be a fixed point: reading and writing it again gives the same
// bytes. NaN and the infinities cannot come out of the reader (JSON has no
// form for them), so == on the records is exact otherwise.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "main/settings_json.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "settings_fuzz: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool same_bits(const tallowmere::Settings& a, const tallowmere::Settings& b) {
    if (std::bit_cast<std::uint32_t>(a.volume) != std::bit_cast<std::uint32_t>(b.volume)) return false;
    for (const auto& [key, p] : a.devices) {
        const auto it = b.devices.find(key);
        if (it == b.devices.end() || p.mode.has_value() != it->second.mode.has_value()) return false;
        if (p.mode && std::bit_cast<std::uint64_t>(p.mode->fps) != std::bit_cast<std::uint64_t>(it->second.mode->fps))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = tallowmere::parse_settings(input);
    if (!first) return 0;

    const std::string text = tallowmere::render_settings(*first);
    const auto second = tallowmere::parse_settings(text);
    if (!second) fail("rendered text is not accepted", text);
    if (!(*first == *second) || !same_bits(*first, *second)) fail("round trip changed the settings", text);
    if (tallowmere::render_settings(*second) != text) fail("rendering is not a fixed point", text);
    return 0;
}
