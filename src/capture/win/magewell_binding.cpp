// Thread: capture thread and the probe (main thread); see magewell_binding.h.
#include "capture/win/magewell_binding.h"

#include <array>
#include <mutex>

#include "base/win/environment.h"
#include "base/win/utf.h"
#include "capture/device_choice.h"

namespace tallowmere {

namespace {

constexpr std::size_t path_units = 512;
constexpr const wchar_t* library_name = L"LibMWCapture.dll";
constexpr const wchar_t* install_subpath = L"Magewell\\Magewell Capture Express\\LibMWCapture.dll";

// Scans walk the channel list by index; one at a time.
std::mutex scan_lock;

std::wstring exe_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};  // longer than any Windows path
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

template <class Fn>
bool resolve(HMODULE module, const char* name, Fn& out) {
    const FARPROC p = GetProcAddress(module, name);
    if (p == nullptr) return false;
    // Through void(*)(), the one function pointer type GCC lets any other
    // convert to without -Wcast-function-type.
    out = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
    return true;
}

}  // namespace

std::vector<std::wstring> magewell_candidates() {
    std::vector<std::wstring> candidates;
    // Without our own folder there is no beside-the-program candidate; a
    // bare file name would let LoadLibrary search the current directory.
    const std::wstring folder = exe_folder();
    if (!folder.empty()) candidates.push_back(folder + library_name);
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramW6432"}) {
        // An empty value would make a relative path; skip it like an unset one.
        std::optional<std::wstring> root = environment_value(variable);
        if (!root || root->empty()) continue;
        if (root->back() != L'\\' && root->back() != L'/') *root += L'\\';
        candidates.push_back(*root + install_subpath);
    }
    return candidates;
}

std::optional<MagewellBinding> load_magewell_binding(const std::vector<std::wstring>& candidates) {
    MagewellBinding b;
    for (const std::wstring& path : candidates) {
        if (!is_file(path)) continue;
        b.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (b.module != nullptr) break;
    }
    if (b.module == nullptr) return std::nullopt;

    // Once loaded, the library stays: a failure below leaves it mapped but
    // unused, which is what "never unloaded" costs.
    const bool all = resolve(b.module, "MWCaptureInitInstance", b.init_instance) &&
                     resolve(b.module, "MWRefreshDevice", b.refresh_device) &&
                     resolve(b.module, "MWGetChannelCount", b.get_channel_count) &&
                     resolve(b.module, "MWGetDevicePath", b.get_device_path) &&
                     resolve(b.module, "MWOpenChannelByPath", b.open_channel_by_path) &&
                     resolve(b.module, "MWCloseChannel", b.close_channel) &&
                     resolve(b.module, "MWGetVideoSignalStatus", b.get_video_signal_status);
    if (!all) return std::nullopt;
    if (!b.init_instance()) return std::nullopt;
    return b;
}

std::optional<MagewellStatus> read_magewell_status(const MagewellBinding& b, std::string_view link) {
    const std::string key = normalized_device_path(link);
    std::lock_guard guard(scan_lock);
    b.refresh_device();
    const int count = b.get_channel_count();
    for (int i = 0; i < count; ++i) {
        // One unit more than the library may fill, always zero: a path that
        // fills all 512 units still ends before MWOpenChannelByPath reads on.
        std::array<WCHAR, path_units + 1> path{};
        if (b.get_device_path(i, path.data()) != 0) continue;
        std::size_t length = 0;
        while (length < path_units && path[length] != L'\0') ++length;
        if (normalized_device_path(utf8_lossy(std::wstring_view(path.data(), length))) != key) continue;

        const HANDLE channel = b.open_channel_by_path(path.data());
        if (channel == nullptr) return std::nullopt;
        MagewellStatus status{};
        const LONG result = b.get_video_signal_status(channel, status.data());
        b.close_channel(channel);
        if (result != 0) return std::nullopt;
        return status;
    }
    return std::nullopt;
}

std::optional<MagewellStatus> magewell_status(std::string_view link) {
    if (!is_magewell(link)) return std::nullopt;
    static std::once_flag once;
    static std::optional<MagewellBinding> binding;
    std::call_once(once, [] { binding = load_magewell_binding(magewell_candidates()); });
    if (!binding) return std::nullopt;
    return read_magewell_status(*binding, link);
}

}  // namespace tallowmere
