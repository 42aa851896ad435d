// Thread: any. See screenshot_folder.h.
#include "shot/win/screenshot_folder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace tallowmere {
namespace {

bool is_folder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\a\b" -> "C:\a"; "C:\a" -> "C:\"; nothing left above a root.
std::wstring parent_of(const std::wstring& path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    while (end > 0 && !is_separator(path[end - 1])) --end;
    if (end == 0) return {};
    // Keep the separator of a drive root ("C:\"), drop any other.
    std::size_t keep = end;
    while (keep > 0 && is_separator(path[keep - 1])) --keep;
    if (keep == 0 || path[keep - 1] == L':') return path.substr(0, end);
    return path.substr(0, keep);
}

}  // namespace

std::optional<std::filesystem::path> screenshot_folder() {
    PWSTR pictures = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures);
    if (FAILED(hr) || !pictures) {
        CoTaskMemFree(pictures);
        return std::nullopt;
    }
    std::wstring path(pictures);
    CoTaskMemFree(pictures);
    if (path.empty()) return std::nullopt;
    if (!is_separator(path.back())) path += L'\\';
    path += L"Tallowmere";
    return std::filesystem::path(std::move(path));
}

bool create_folder(const std::filesystem::path& folder) {
    const std::wstring& path = folder.native();
    if (path.empty()) return false;
    // Walk up to the first folder that exists (or can be made), then make
    // the missing ones top down. CreateDirectoryW says ERROR_PATH_NOT_FOUND
    // exactly when a parent is missing.
    std::vector<std::wstring> missing;
    std::wstring at = path;
    for (;;) {
        if (CreateDirectoryW(at.c_str(), nullptr)) break;
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS) {
            if (!is_folder(at)) return false;  // a file of that name
            break;
        }
        if (err != ERROR_PATH_NOT_FOUND) return false;
        std::wstring up = parent_of(at);
        if (up.empty() || up == at) return false;
        missing.push_back(std::move(at));
        at = std::move(up);
    }
    std::reverse(missing.begin(), missing.end());  // outermost first
    for (const auto& step : missing) {
        if (!CreateDirectoryW(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return is_folder(path);
}

}  // namespace tallowmere
