// Thread: the render thread (device creation); the DLL handle is made once
// behind a function-local static.
#include "render/win/shader_compiler.h"

#include <d3dcompiler.h>

#include <string>

#include "base/unicode.h"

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

std::string message_of(ID3DBlob* errors) {
    std::string text;
    if (!errors || errors->GetBufferSize() == 0) return text;
    const std::string_view raw(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const char32_t c = next_scalar(raw, i);
        if (c != 0) append_utf8(text, c);  // the blob is NUL-terminated
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

HRESULT compile_shader(std::string_view source, const char* entry, const char* target,
                       Microsoft::WRL::ComPtr<ID3DBlob>& code, std::string* message) {
    if (message) message->clear();
    const Compiler& c = compiler();
    if (!c.compile) return HRESULT_FROM_WIN32(c.error ? c.error : ERROR_PROC_NOT_FOUND);
    Microsoft::WRL::ComPtr<ID3DBlob> errors;
    const HRESULT hr = c.compile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, target,
                                 D3DCOMPILE_ENABLE_STRICTNESS, 0, code.ReleaseAndGetAddressOf(), errors.GetAddressOf());
    if (FAILED(hr) && message) *message = message_of(errors.Get());
    return hr;
}

}  // namespace tallowmere
