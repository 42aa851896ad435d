// A file's bytes as another program would read them (shared for reading,
// writing and deletion, so it never stands in the program's way).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tallowmere::test {

inline std::optional<std::string> read_bytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(h);
    return text;
}

}  // namespace tallowmere::test
