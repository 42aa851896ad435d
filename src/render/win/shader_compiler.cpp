// Thread: the render thread (device creation); the DLL handle is made once
// behind a function-local static.
#include "render/win/shader_compiler.h"

#include <d3dcompiler.h>

#include <cstdio>
#include <string>

#include "main/unicode.h"

namespace tallowmere {
namespace {

struct Compiler {
    HMODULE module = nullptr;
    pD3DCompile compile = nullptr;
    DWORD error = 0;
};

const Compiler& compiler() {
    static const Compiler c = [] {
        Compiler r;
        // Plain name, normal search order: the application folder first, then
        // System32 where Windows keeps it. Under Wine the test stand-in beside
        // the exe wins through WINEDLLOVERRIDES=d3dcompiler_47=n.
        r.module = LoadLibraryW(L"d3dcompiler_47.dll");
        if (!r.module) {
            r.error = GetLastError();
            return r;
        }
        r.compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(r.module, "D3DCompile")));
        if (!r.compile) r.error = GetLastError();
        return r;
    }();
    return c;
}

void report(ID3DBlob* errors) {
    if (!errors || errors->GetBufferSize() == 0) return;
    const std::string_view raw(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const char32_t c = next_scalar(raw, i);
        if (c != 0) append_utf8(text, c);  // the blob is NUL-terminated
    }
    std::fprintf(stderr, "Shader: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

HRESULT compile_shader(std::string_view source, const char* entry, const char* target,
                       Microsoft::WRL::ComPtr<ID3DBlob>& code) {
    const Compiler& c = compiler();
    if (!c.compile) return HRESULT_FROM_WIN32(c.error ? c.error : ERROR_PROC_NOT_FOUND);
    Microsoft::WRL::ComPtr<ID3DBlob> errors;
    const HRESULT hr = c.compile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, target,
                                 D3DCOMPILE_ENABLE_STRICTNESS, 0, code.ReleaseAndGetAddressOf(), errors.GetAddressOf());
    if (FAILED(hr)) report(errors.Get());
    return hr;
}

}  // namespace tallowmere
