/*
 * Decodes the fixed-size status record of a Magewell card into a signal, a state or raw words, and
 * builds the key that matches the card's device path to a Media Foundation link. All record fields
 * but the one-byte interlace flag pass through the same bounds-checked little-endian readers.
 * Values that fail a check come back as an empty optional.
 */
#include "capture/magewell.h"

#include "base/choices.h"

namespace tallowmere {

// For example, "\\?\PCI#VEN_1CD7#{guid}\x" becomes "pci#ven_1cd7".
std::string normalized_device_path(std::string_view path) {
    constexpr std::string_view prefix = "\\\\?\\";
    while (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
    const std::size_t tail = path.find("#{");
    if (tail != std::string_view::npos) path = path.substr(0, tail);
    return profile_key(path);
}

std::uint32_t read_u32_le(const MagewellStatus& status, std::size_t offset) {
    if (offset + 4 > status.size()) return 0;
    // Assembled byte by byte because the duration sits at the odd offset 29; each byte is widened
    // before its shift so the top one does not land in a sign bit.
    return static_cast<std::uint32_t>(status[offset]) | static_cast<std::uint32_t>(status[offset + 1]) << 8 |
           static_cast<std::uint32_t>(status[offset + 2]) << 16 | static_cast<std::uint32_t>(status[offset + 3]) << 24;
}

std::int32_t read_i32_le(const MagewellStatus& status, std::size_t offset) {
    return static_cast<std::int32_t>(read_u32_le(status, offset));
}

namespace {

// The one way from the library's state word to a SignalState.
std::optional<SignalState> signal_state_of(std::int32_t word) noexcept {
    switch (word) {
    case 0: return SignalState::NoSignal;
    case 1: return SignalState::Unsupported;
    case 2: return SignalState::Locking;
    case 3: return SignalState::Locked;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<Signal> signal_from_status(const MagewellStatus& status) {
    const std::optional<SignalState> state = signal_state_of(read_i32_le(status, magewell_state_offset));
    const std::int32_t width = read_i32_le(status, magewell_width_offset);
    const std::int32_t height = read_i32_le(status, magewell_height_offset);
    const std::uint32_t duration = read_u32_le(status, magewell_duration_offset);
    // An unknown state word gives an empty optional, which never equals Locked, so it is rejected
    // here too.
    if (state != SignalState::Locked) return std::nullopt;
    // The compare is signed, so negative sizes fail as well and the casts to unsigned below keep
    // the value.
    if (width < 64 || width > 8192 || height < 64 || height > 8192) return std::nullopt;
    // The lower bound also keeps zero out of the division; a duration of 166833 gives about 59.94
    // fps.
    if (duration < 10000 || duration > 2000000) return std::nullopt;
    Signal s;
    s.width = static_cast<std::uint32_t>(width);
    s.height = static_cast<std::uint32_t>(height);
    s.fps = 10000000.0 / static_cast<double>(duration);
    s.interlaced = status[magewell_interlace_offset] != 0;
    return s;
}

// Still reports Locked when signal_from_status refuses the record for its size or duration.
std::optional<SignalState> raw_signal_state(const std::optional<MagewellStatus>& status) {
    if (!status) return std::nullopt;
    return signal_state_of(read_i32_le(*status, magewell_state_offset));
}

std::array<std::int32_t, 16> magewell_words(const MagewellStatus& status) {
    std::array<std::int32_t, 16> words{};
    // Words follow 4-byte steps, not fields: width is word 3 and height word 4, while the duration
    // at byte 29 is split over words 7 and 8.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = read_i32_le(status, i * 4);
    return words;
}

}  // namespace tallowmere
