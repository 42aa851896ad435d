// The settings file on disk. Main thread only: start-up reads it once, the
// timer tick and the close handler write it. Touches no shared record.
//
// The write goes to "einstellungen.json.neu" first and is then renamed over
// the real file, so a crash or a full disk in the middle of a save leaves the
// previous file whole. Nothing here is shown to the user: a failed save keeps
// the old file, a failed load gives the defaults. Two more rules keep what
// the user saved: a file there that gives the defaults is moved aside to
// "einstellungen.json.defekt" before a save replaces it, and ".neu" is
// written unshared, so that two running copies of the program never write
// into it at the same time.
#include "main/win/settings_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/win/environment.h"
#include "base/win/handle.h"
#include "main/settings_json.h"

// FILE_RENAME_INFO has its Flags member in MinGW-w64 10 and the SDK, but
// MinGW-w64 10 hides FileRenameInfoEx behind "_WIN32_WINNT >= 0x0A000002",
// a comparison that is never true (and then numbers the classes after it
// wrongly). Its value in the SDK's FILE_INFO_BY_HANDLE_CLASS is 22.
// Older headers also lack the two flags.
#ifndef FILE_RENAME_FLAG_REPLACE_IF_EXISTS
#define FILE_RENAME_FLAG_REPLACE_IF_EXISTS 0x00000001
#endif
#ifndef FILE_RENAME_FLAG_POSIX_SEMANTICS
#define FILE_RENAME_FLAG_POSIX_SEMANTICS 0x00000002
#endif

namespace tallowmere {
namespace {

constexpr wchar_t kFolderName[] = L"Tallowmere";
constexpr wchar_t kFileName[] = L"einstellungen.json";
constexpr wchar_t kTempSuffix[] = L".neu";    // "einstellungen.json.neu"
constexpr wchar_t kBadSuffix[] = L".defekt";  // "einstellungen.json.defekt"

// The file is a few kilobytes; anything far larger is not ours and is not
// worth the memory.
constexpr LONGLONG kMaxFileBytes = 16 << 20;

constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring join(std::wstring base, const wchar_t* name) {
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += name;
    return base;
}

std::optional<std::string> read_whole_file(const std::wstring& path) {
    unique_handle f(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!f) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > kMaxFileBytes) return std::nullopt;

    // Read to the end rather than trusting the size: another program may be
    // writing the file right now.
    std::string text;
    text.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[16 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.get(), chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        text.append(chunk, got);
        if (static_cast<LONGLONG>(text.size()) > kMaxFileBytes) return std::nullopt;
    }
    return text;
}

// Creates every missing folder on the way to dir; failures are left to the
// file creation that follows.
void create_folders(const std::wstring& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != L'\\' && dir[i] != L'/') continue;
        if (dir[i - 1] == L':' || dir[i - 1] == L'\\' || dir[i - 1] == L'/') continue;  // "C:", "\\server"
        CreateDirectoryW(dir.substr(0, i).c_str(), nullptr);
    }
}

bool write_all(HANDLE f, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(f, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A settings file that is there but gives the defaults (unreadable, not
// UTF-8, not valid: a hand edit with one typo) still holds every card
// profile the user made; it goes to "einstellungen.json.defekt", replacing
// an older one, before a save replaces it. A missing file, or a file that
// reads back, has nothing to keep. False when a bad file could not be moved
// aside: then it must not be replaced either.
bool keep_bad_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // A folder is no settings file of anyone's; the rename fails on its own.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    const std::optional<std::string> text = read_whole_file(path);
    if (text && parse_settings(*text)) return true;
    // A rename, not a copy: it needs no read access, and it works on a file
    // another program holds open with delete sharing, where replacing it
    // would be refused.
    const std::wstring kept = path + kBadSuffix;
    return MoveFileExW(path.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Replaces target by source with POSIX semantics: the name is swapped even
// while another program holds the old file open with delete sharing (an
// editor, a virus scanner, a backup tool), which a plain MoveFileExW refuses
// with ERROR_ACCESS_DENIED. Windows 10 1607 and later; Wine 8 answers
// ERROR_INVALID_PARAMETER, so there the save simply stops here.
bool rename_by_handle(const std::wstring& source, const std::wstring& target) {
    // FILE_RENAME_INFO wants a full path when RootDirectory is null.
    const DWORD needed = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(target.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return false;
    full.resize(length);

    unique_handle f(CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;

    const std::size_t name_bytes = full.size() * sizeof(wchar_t);
    const std::size_t total = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
    // Backed by 8-byte words so the HANDLE member is aligned.
    std::vector<std::uint64_t> storage((total + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    if (!info) return false;
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::copy(full.begin(), full.end(), info->FileName);  // terminator: zero-filled storage
    return SetFileInformationByHandle(f.get(), kFileRenameInfoEx, info, static_cast<DWORD>(total)) != FALSE;
}

}  // namespace

std::optional<std::wstring> settings_path() {
    std::optional<std::wstring> base = environment_value(L"LOCALAPPDATA");
    if (!base) return std::nullopt;
    return join(join(std::move(*base), kFolderName), kFileName);
}

Settings load_settings() {
    const std::optional<std::wstring> path = settings_path();
    if (!path) return {};
    const std::optional<std::string> text = read_whole_file(*path);
    if (!text) return {};
    std::optional<Settings> s = parse_settings(*text);  // checks the UTF-8 itself
    return s ? std::move(*s) : Settings{};
}

SaveResult save_settings(const Settings& s) {
    const std::optional<std::wstring> path = settings_path();
    if (!path) return SaveResult::Failed;

    const std::size_t slash = path->find_last_of(L"\\/");
    if (slash != std::wstring::npos) create_folders(path->substr(0, slash));

    const std::string text = render_settings(s);
    const std::wstring temp = *path + kTempSuffix;
    {
        // Not shared: two copies of the program saving at once must not
        // write into one file (with sharing, each CREATE_ALWAYS truncates it
        // under the other's writes and the rename installs the mixture). The
        // second copy is refused before anything is truncated and tries
        // again later; and as a rename opens its source too (DELETE access),
        // no copy can rename a .neu that another is still writing.
        unique_handle f(
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f) return GetLastError() == ERROR_SHARING_VIOLATION ? SaveResult::Busy : SaveResult::Failed;
        if (!write_all(f.get(), text)) return SaveResult::Failed;  // the old file stays as it was
        // While .neu is held, so that no other copy replaces the file
        // between the look at it and the move.
        if (!keep_bad_file(*path)) return SaveResult::Failed;  // the new text stays in .neu
        if (!f.close()) return SaveResult::Failed;
    }

    if (MoveFileExW(temp.c_str(), path->c_str(), MOVEFILE_REPLACE_EXISTING)) return SaveResult::Saved;
    if (GetLastError() != ERROR_ACCESS_DENIED) return SaveResult::Failed;
    // Refused too: the new text stays in the .neu file.
    return rename_by_handle(temp, *path) ? SaveResult::Saved : SaveResult::Failed;
}

}  // namespace tallowmere
