// Which Wine runs a Windows-side test. Where Wine 8 and Wine 10 really
// differ, a test names the expected result for each; 0 means real Windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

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
    return fn ? static_cast<int>(std::strtol(fn(), nullptr, 10)) : 0;
}

// The Wine the rig was asked for (TM_WINE), 0 when the test runs outside
// the rig.
inline int rig_wine() {
    const char* w = std::getenv("TM_WINE");  // NOLINT(concurrency-mt-unsafe): no test sets it
    return w ? static_cast<int>(std::strtol(w, nullptr, 10)) : 0;
}

// Which Direct3D the rig linked into the prefix (TM_D3D): Wine's own
// wined3d on OpenGL, or DXVK on Vulkan (Wine 10 only). Where they answer
// differently, a test names the answer of each.
enum class D3dStack { Wined3d, Dxvk };
inline D3dStack rig_d3d() {
    const char* d = std::getenv("TM_D3D");  // NOLINT(concurrency-mt-unsafe): no test sets it
    return d && std::string(d) == "dxvk" ? D3dStack::Dxvk : D3dStack::Wined3d;
}

// Whether d3dcompiler_47.dll in this process is the test stand-in rather
// than Wine's or Windows' own compiler.
inline bool shader_stand_in_loaded() {
    const HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
    return m && GetProcAddress(m, "TallowmereShaderStandIn") != nullptr;
}

// The guard of every picture check in a suite: under Wine 8 the stand-in
// draws (Wine 8's own compiler cannot compile the program's shader); under
// Wine 10 the shipped shader compiled by Wine's own D3DCompile must be what
// draws. Also checks that the rig runs the Wine it was asked for.
inline void expect_the_compiler_for_this_wine() {
    const int wine = wine_major();
    if (rig_wine() != 0) ASSERT_EQ(wine, rig_wine()) << "the rig asked for another Wine";
    if (wine == 8) {
        EXPECT_TRUE(shader_stand_in_loaded()) << "Wine 8 needs the stand-in (WINEDLLOVERRIDES=d3dcompiler_47=n)";
    } else {
        EXPECT_FALSE(shader_stand_in_loaded())
            << "Wine " << wine << " must compile the shipped shader itself (WINEDLLOVERRIDES=d3dcompiler_47=b)";
    }
}

}  // namespace tallowmere::test
