// Thread: the render thread only.
#include "render/win/log_file.h"

namespace tallowmere {
namespace {

using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);

bool logging_switched_on() {
    // An empty variable stores 0 characters and returns 0 just like a
    // missing one; only the missing one sets ERROR_ENVVAR_NOT_FOUND.
    SetLastError(ERROR_SUCCESS);
    wchar_t probe[1];
    const DWORD n = GetEnvironmentVariableW(L"TALLOWMERE_PROTOKOLL", probe, 1);
    return n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

std::wstring LogFile::path() {
    // GetTempPath2W (Windows 11, and Windows 10 since the 2021 updates) gives
    // a per-user folder even for SYSTEM processes; older kernels only have
    // GetTempPathW. Looked up at run time so the exe loads on both.
    auto temp2 = reinterpret_cast<GetTempPath2WFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = temp2 ? temp2(MAX_PATH + 1, buf) : GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring p(buf, n);
    if (!p.empty() && p.back() != L'\\') p += L'\\';
    return p + L"tallowmere-protokoll.txt";
}

void LogFile::open_if_enabled() {
    close();
    if (!logging_switched_on()) return;
    const std::wstring p = path();
    if (p.empty()) return;
    // Each start begins a new log; others may read, write or delete it meanwhile.
    file_.reset(CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void LogFile::write(std::string_view line) noexcept {
    if (!is_open() || line.empty()) return;
    DWORD written = 0;
    (void)WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void LogFile::close() noexcept { file_.reset(); }

}  // namespace tallowmere
