// Which Wine runs a Windows-side test. Where Wine 8 and Wine 10 really
// differ, a test names the expected result for each; 0 means real Windows.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace tallowmere::test {

// The major version from ntdll's wine_get_version ("8.0", "10.0"), 0
// without Wine.
inline int wine_major() {
    using Fn = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto fn = ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                          : nullptr;
    return fn ? std::atoi(fn()) : 0;
}

// The Wine the rig was asked for (TM_WINE), 0 when the test runs outside
// the rig.
inline int rig_wine() {
    const char* w = std::getenv("TM_WINE");
    return w ? std::atoi(w) : 0;
}

// Whether d3dcompiler_47.dll in this process is the test stand-in rather
// than Wine's or Windows' own compiler.
inline bool shader_stand_in_loaded() {
    const HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
    return m && GetProcAddress(m, "TallowmereShaderStandIn") != nullptr;
}

}  // namespace tallowmere::test
