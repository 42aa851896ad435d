// Compiling the embedded HLSL at run time.
//
// Thread: the render thread (device creation). The compiler DLL is loaded
// once, on first use, and stays loaded for the life of the process.
#pragma once

#include <windows.h>

#include <d3dcommon.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

namespace tallowmere {

// Compiles `entry` of `source` for `target` ("vs_4_0", "ps_4_0") with
// D3DCompile from d3dcompiler_47.dll. The DLL is loaded at run time: it is
// part of Windows 10 and 11, so the program carries no import of it, and a
// test build can put a stand-in beside the exe. On failure `message` (when
// given) gets the compiler's message as UTF-8, empty when it gave none; the
// caller decides when it is worth a "Shader: " line.
HRESULT compile_shader(std::string_view source, const char* entry, const char* target,
                       Microsoft::WRL::ComPtr<ID3DBlob>& code, std::string* message = nullptr);

}  // namespace tallowmere
