// Test stand-in for d3dcompiler_47.dll under Wine. Never shipped.
//
// Wine 8's HLSL compiler (vkd3d-shader behind d3dcompiler_43/47) rejects
// what the program's picture shader needs: SampleLevel, the ternary
// operator, calls to user functions, exp/log2/sqrt/frac/ceil/step and
// GetDimensions. So that the real program can still draw its picture and
// overlay under Wine, this DLL answers D3DCompile for the program's six entry
// points with an equivalent shader written inside Wine's subset, compiled by
// Wine's built-in d3dcompiler_43.dll. Any other entry point is passed
// through unchanged.
//
// The substitute keeps the constant block (16 floats in the program's
// order), the bindings (t0, t1, s0 linear, s1 point) and the vertex shader,
// and honours matrix, range, chroma siting and the deinterlacing field. It
// leaves out bicubic and sharp-pixel scaling and all HDR mathematics: the
// scale pass is one bilinear (trilinear when shrinking) sample. The real
// shader's mathematics are proven on a software GPU elsewhere, not here.
//
// Selected by WINEDLLOVERRIDES="d3dcompiler_47=n" and found beside the exe.
#include <windows.h>

#include <d3dcommon.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

using D3DCompileFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                      const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);

const char kHeader[] = R"(
cbuffer C : register(b0) {
    float yOff; float yScale; float cScale; float matrixId;
    float2 srcSize; float2 dstSize;
    float lod; float sharp; float field; float outMode;
    float transfer; float peak; float cMid; float pad;
};
Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
SamplerState sl : register(s0);
SamplerState sp : register(s1);
struct V { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

V vs(uint id : SV_VertexID) {
    V o;
    float2 t = float2((float)((id << 1) & 2), (float)(id & 2));
    o.uv = t;
    o.pos = float4(t.x * 2.0 - 1.0, 1.0 - t.y * 2.0, 0.0, 1.0);
    return o;
}

float4 ps_scale(V i) : SV_Target {
    return float4(t0.Sample(sl, i.uv).rgb, 1.0);
}
)";

// The rows a conversion reads: the pixel's own row twice, or, for a row of
// the field being rebuilt, its neighbours (the edge rows repeat the one
// neighbour there is).
const char kRows[] = R"(
    int2 p = int2(i.pos.xy);
    int ya = p.y;
    int yb = p.y;
    if (field > -0.5) {
        if ((p.y & 1) != (int)field) {
            ya = p.y - 1;
            yb = p.y + 1;
            if (ya < 0) ya = yb;
            if (yb >= (int)srcSize.y) yb = ya;
        }
    }
    float kr = 1.5748; float kgb = 0.1873; float kgr = 0.4681; float kb = 1.8556;
    if (matrixId < 0.5) { kr = 1.402; kgb = 0.344136; kgr = 0.714136; kb = 1.772; }
    else if (matrixId > 1.5) { kr = 1.4746; kgb = 0.16455; kgr = 0.57135; kb = 1.8814; }
)";

// Fetches luma Y@ and chroma C@ of row r@ for one format; @ becomes a or b.
const char kFetchNv12[] = R"(
    float Y@ = t0.Load(int3(p.x, y@, 0)).r;
    float2 C@ = t1.Sample(sl, float2(p.x * 0.5 + 0.5, y@ * 0.5 + 0.25) / floor((srcSize + 1.0) * 0.5)).rg;
)";

// One texel holds two pixels as (Y0, U, Y1, V); UYVY is reordered first. An
// odd pixel averages its chroma with the next texel's, clamped at the edge.
const char kFetch422[] = R"(
    int last@ = (((int)srcSize.x + 1) >> 1) - 1;
    float4 T@ = t0.Load(int3(p.x >> 1, y@, 0)).ORDER;
    float4 N@ = t0.Load(int3(min((p.x >> 1) + 1, last@), y@, 0)).ORDER;
    float Y@ = T@.x;
    float2 C@ = float2(T@.y, T@.w);
    if ((p.x & 1) == 1) {
        Y@ = T@.z;
        C@ = (C@ + float2(N@.y, N@.w)) * 0.5;
    }
)";

const char kConvert[] = R"(
    float L@ = (Y@ - yOff) * yScale;
    float2 D@ = (C@ - cMid) * cScale;
    float3 R@ = saturate(float3(L@ + kr * D@.y, L@ - kgb * D@.x - kgr * D@.y, L@ + kb * D@.x));
)";

const char kFetchBgra[] = R"(
    float3 R@ = saturate((t0.Load(int3(p.x, y@, 0)).rgb - yOff) * yScale);
)";

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The fetch for the pixel's row; for a rebuilt row also for the second
// neighbour, then their mean. (Software rendering under Wine makes the
// conversion the costliest step of a test run: rows that pass through read
// once.)
std::string pixel_shader(const char* name, const std::string& fetch) {
    std::string s = std::string("float4 ") + name + "(V i) : SV_Target {" + kRows;
    s += replace_all(fetch, "@", "a");
    s += "    if (ya == yb) return float4(Ra, 1.0);\n";
    s += replace_all(fetch, "@", "b");
    s += "    return float4((Ra + Rb) * 0.5, 1.0);\n}\n";
    return s;
}

std::string substitute_source() {
    std::string s = kHeader;
    s += pixel_shader("ps_nv12", std::string(kFetchNv12) + kConvert);
    s += pixel_shader("ps_yuy2", replace_all(kFetch422, "ORDER", "rgba") + kConvert);
    s += pixel_shader("ps_uyvy", replace_all(kFetch422, "ORDER", "grab") + kConvert);
    s += pixel_shader("ps_bgra", kFetchBgra);
    return s;
}

bool is_program_entry(const char* entry) {
    if (!entry) return false;
    for (const char* e : {"vs", "ps_nv12", "ps_yuy2", "ps_uyvy", "ps_bgra", "ps_scale"})
        if (std::strcmp(entry, e) == 0) return true;
    return false;
}

D3DCompileFn wine_compiler() {
    static const D3DCompileFn fn = [] {
        HMODULE m = LoadLibraryW(L"d3dcompiler_43.dll");
        return m ? reinterpret_cast<D3DCompileFn>(reinterpret_cast<void*>(GetProcAddress(m, "D3DCompile"))) : nullptr;
    }();
    return fn;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    D3DCompile(const void* data, SIZE_T size, const char* name, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
               const char* entry, const char* target, UINT flags1, UINT flags2, ID3DBlob** code, ID3DBlob** errors) {
    const D3DCompileFn compile = wine_compiler();
    if (!compile) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    if (!is_program_entry(entry))
        return compile(data, size, name, defines, include, entry, target, flags1, flags2, code, errors);
    static const std::string source = substitute_source();
    return compile(source.data(), source.size(), "tallowmere-standin.hlsl", nullptr, nullptr, entry, target, flags1,
                   flags2, code, errors);
}

// Lets a test tell the stand-in from Wine's own D3DCompile.
extern "C" __declspec(dllexport) int WINAPI TallowmereShaderStandIn() { return 1; }
