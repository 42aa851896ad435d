// Pieces of the virtual card that its files share. Any thread: the program
// lists devices on its capture and main threads, the reader starts sources on
// Media Foundation's threads, and each source checks the configuration from
// its own timer thread.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <string>
#include <string_view>

#include "card_config.h"

namespace tallowmere::vcard {

// Reads and parses the file named by TM_VIRTUAL_CARD afresh (no variable or
// no file: no devices). Devices that ended their stream with `unplug` come
// back marked gone until the file's text changes. Notes about ignored lines
// go to stderr once per distinct text.
CardConfig load_config() noexcept;

// Remembers that the device with this link has been unplugged.
void mark_unplugged(std::string_view link) noexcept;

// MFCreateDeviceSource for a link (UTF-8): the configured failure, or a new
// media source.
HRESULT open_device(std::string_view link, IMFMediaSource** source) noexcept;

// With TM_VIRTUAL_CARD_TRACE naming a file (Unix or Windows path): appends
// "<QPC in ms> <event>" as one line, so a test can count the program's
// attempts ("list <n> <link>...", "open <link> <HRESULT>") without a clock.
void trace(std::string_view event) noexcept;

// A new activation object for a listed device (AddRef'ed, count 1).
HRESULT create_activate(const DeviceSpec& device, IMFActivate** out) noexcept;

std::wstring widen(std::string_view utf8);
// A path as Windows takes it: a Unix path (starting with '/') converted by
// Wine, anything else as it is; empty when Wine cannot convert it.
std::wstring windows_path(std::wstring_view path);
std::string narrow(std::wstring_view utf16);

// "virtual card: " and the text, on stderr.
void note(std::string_view text) noexcept;

}  // namespace tallowmere::vcard
