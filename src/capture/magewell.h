// The input-signal status of a Magewell card: the 128-byte record the
// vendor's capture library fills, and what the program makes of it. The
// library binding itself is capture/win/magewell_binding.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/types.h"

namespace tallowmere {

using MagewellStatus = std::array<std::uint8_t, 128>;

// Byte offsets of the fields the program reads (little-endian).
inline constexpr std::size_t magewell_state_offset = 0;       // signed 32-bit
inline constexpr std::size_t magewell_width_offset = 12;      // signed 32-bit
inline constexpr std::size_t magewell_height_offset = 16;     // signed 32-bit
inline constexpr std::size_t magewell_interlace_offset = 28;  // 8-bit, interlaced when not 0
inline constexpr std::size_t magewell_duration_offset = 29;   // unsigned 32-bit, unaligned, 100 ns units

// The key a Media Foundation link and a Magewell device path of the same
// card share: ASCII letters lowered, every leading "\\?\" removed, and the
// interface GUID tail from the first "#{" on cut off.
std::string normalized_device_path(std::string_view path);

// Present only for a locked signal of plausible size (64..8192 each way) and
// frame duration (10000..2000000 x 100 ns, i.e. 5..1000 fps).
std::optional<Signal> signal_from_status(const MagewellStatus& status);

// The state as read; nothing when there is no status or its state word is
// none of the four the library defines.
std::optional<SignalState> raw_signal_state(const std::optional<MagewellStatus>& status);

// The first 64 bytes of the record as 16 signed 32-bit little-endian
// values, as the probe report prints them.
std::array<std::int32_t, 16> magewell_words(const MagewellStatus& status);

// Little-endian field readers; an offset that does not leave four bytes gives 0.
std::int32_t read_i32_le(const MagewellStatus& status, std::size_t offset);
std::uint32_t read_u32_le(const MagewellStatus& status, std::size_t offset);

}  // namespace tallowmere
