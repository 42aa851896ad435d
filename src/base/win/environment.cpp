// Thread: any.
#include "base/win/environment.h"

#include <windows.h>

namespace tallowmere {

std::optional<std::wstring> environment_value(const wchar_t* name) {
    for (;;) {
        const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);  // with the terminator
        if (needed <= 1) return std::nullopt;
        std::wstring value(needed, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
        if (length == 0) return std::nullopt;
        if (length < needed) {
            value.resize(length);
            return value;
        }
        // Grew between the two calls (another thread set it): ask again.
    }
}

}  // namespace tallowmere
