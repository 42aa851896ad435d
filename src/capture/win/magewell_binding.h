// The binding to Magewell's capture library, LibMWCapture.dll, loaded at run
// time when it is installed, and the status read for one device.
//
// Thread: magewell_status() is called by the capture thread (at each open and
// once a second) and by the probe on the main thread. The process-wide
// binding is made once (std::call_once) and never unloaded; status reads are
// serialised by a lock of this file, because a scan walks the library's
// channel list by index and a concurrent MWRefreshDevice could renumber it.
// Each read opens and closes its own channel handle.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/magewell.h"

namespace tallowmere {

// The seven entry points, typed from what the program passes and relies on.
// WINAPI is __stdcall on 32-bit builds and means nothing on x64.
using MwInitInstanceFn = BOOL(WINAPI*)();
using MwRefreshDeviceFn = LONG(WINAPI*)();
using MwGetChannelCountFn = int(WINAPI*)();
using MwGetDevicePathFn = LONG(WINAPI*)(int index, WCHAR* path /* 512 units */);
using MwOpenChannelByPathFn = HANDLE(WINAPI*)(const WCHAR* path);
using MwCloseChannelFn = void(WINAPI*)(HANDLE channel);
using MwGetVideoSignalStatusFn = LONG(WINAPI*)(HANDLE channel, void* status /* 128 bytes */);

struct MagewellBinding {
    HMODULE module = nullptr;
    MwInitInstanceFn init_instance = nullptr;
    MwRefreshDeviceFn refresh_device = nullptr;
    MwGetChannelCountFn get_channel_count = nullptr;
    MwGetDevicePathFn get_device_path = nullptr;
    MwOpenChannelByPathFn open_channel_by_path = nullptr;
    MwCloseChannelFn close_channel = nullptr;
    MwGetVideoSignalStatusFn get_video_signal_status = nullptr;
};

// Where the library is looked for, in order: beside the program's own
// executable, then under each of %ProgramFiles% and %ProgramW6432% that is
// set and not empty, in Magewell\Magewell Capture Express\.
std::vector<std::wstring> magewell_candidates();

// Loads the first candidate that exists as a file and loads, resolves the
// seven entry points and initialises the library. Absent when no candidate
// loads, an entry point is missing or initialisation is refused; a candidate
// that loads but fails later ends the search all the same. Never unloads.
std::optional<MagewellBinding> load_magewell_binding(const std::vector<std::wstring>& candidates);

// The status of the channel whose device path matches `link` (see
// normalized_device_path), through the given binding. Absent when no channel
// matches or a call fails. Does not check is_magewell.
std::optional<MagewellStatus> read_magewell_status(const MagewellBinding& binding, std::string_view link);

// The status for a device link: absent for a device is_magewell does not
// recognise, when the library is absent, when no channel matches, or when a
// call fails. The library is loaded on the first call; the outcome holds for
// the life of the process.
std::optional<MagewellStatus> magewell_status(std::string_view link);

}  // namespace tallowmere
