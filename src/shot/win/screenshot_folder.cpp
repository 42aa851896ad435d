// Thread: any thread. See screenshot_folder.h.
#include "shot/win/screenshot_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <system_error>

namespace tallowmere {

std::optional<std::filesystem::path> screenshot_folder() {
    PWSTR pictures = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures);
    // The buffer must be freed even when the call fails.
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && pictures) folder = std::filesystem::path(pictures) / L"Tallowmere";
    CoTaskMemFree(pictures);
    return folder;
}

bool create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace tallowmere
