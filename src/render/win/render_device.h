// RenderDevice: every graphics object of the program in one record, made and
// dropped as a whole. Direct3D 11 device and immediate context, the
// flip-model swap chain with its frame-latency waitable, shaders, samplers,
// the constant buffer, the plane textures of the last frame, the RGB
// intermediate texture, and the Direct2D/DirectWrite objects of the overlay.
//
// Thread: the render thread "zeichnen" only. Nothing here is shared; the
// Direct2D factory is single-threaded.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d3d11_1.h>
#include <dwrite.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/convert_params.h"

namespace tallowmere {

using Microsoft::WRL::ComPtr;

// The plane textures of the frame format last uploaded (the second pair only
// for NV12 and P010).
struct UploadTextures {
    ComPtr<ID3D11Texture2D> tex1, tex2;
    ComPtr<ID3D11ShaderResourceView> view1, view2;
};

// The RGB picture the conversion pass writes and the scale pass reads, with
// its full mip chain for shrinking.
struct IntermediateTexture {
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> target;    // mip 0
    ComPtr<ID3D11ShaderResourceView> view;    // all levels
    std::uint32_t width = 0, height = 0, levels = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;

    explicit operator bool() const noexcept { return view != nullptr; }
};

// The overlay's two fonts and the DPI scale they were made for. Made by the
// overlay drawing; dropped when the output mode switches.
struct TextFormats {
    ComPtr<IDWriteTextFormat> normal;
    float scale = 0;
    ComPtr<IDWriteTextFormat> emphasised;
};

struct RenderDevice {
    RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;
    // Unbinds everything and releases the objects, Direct2D before the swap
    // chain, the swap chain before the device.
    ~RenderDevice();

    std::string adapter_name;  // UTF-8, empty when unreadable
    D3D_DRIVER_TYPE driver_type = D3D_DRIVER_TYPE_HARDWARE;  // WARP when no hardware device could be made
    ConvertParams params;      // of the last conversion; params.sharp == 2: none yet

    UploadTextures upload;
    std::uint32_t upload_width = 0, upload_height = 0;
    std::uint8_t upload_format = 255;  // PixelFormat, 255 = no upload textures

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<IDXGISwapChain1> swap_chain;

    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps_nv12, ps_yuy2, ps_uyvy, ps_bgra, ps_scale;
    ComPtr<ID3D11SamplerState> linear_sampler, point_sampler;
    ComPtr<ID3D11Buffer> constants;  // 64 bytes, dynamic

    ComPtr<ID2D1Factory1> d2d_factory;
    ComPtr<ID2D1Device> d2d_device;
    ComPtr<ID2D1DeviceContext> d2d_context;
    ComPtr<IDWriteFactory> text_factory;

    HWND window = nullptr;
    // Signalled when the swap chain can take the next picture. Absent where
    // IDXGISwapChain2 is missing (Wine 8, older systems) or its latency calls
    // fail (Wine 10): the loop then draws whenever a redraw is wanted and the
    // frame latency of 1 set on the DXGI device holds Present back instead.
    HANDLE waitable = nullptr;

    ComPtr<ID3D11RenderTargetView> back_buffer_view;
    IntermediateTexture intermediate;
    ComPtr<ID2D1Bitmap1> target_2d;  // absent: no overlay, the picture still shows
    TextFormats text;

    std::uint32_t width = 0, height = 0;  // of the swap chain
    float last_present_ms = 0;
    bool tearing_supported = false;
    bool hdr_output = false;  // the swap chain runs in scRGB
    UINT swap_chain_flags = 0;
};

// Where a creation stopped: the call that failed (a static name such as
// "CreateSwapChainForHwnd" or "D3DCompile ps_nv12") and its HRESULT, with
// the compiler's message when the compiler refused the shader.
struct RenderFailure {
    const char* step = nullptr;  // nullptr: nothing failed
    HRESULT hr = S_OK;
    std::string compiler_message;
};

// Failures a test can ask creation to meet; the program passes none.
struct CreationSeams {
    // The hardware device cannot be made (DXGI_ERROR_UNSUPPORTED), as on a
    // machine without a usable GPU driver: creation falls back to WARP.
    bool hardware_fails = false;
    // IDXGISwapChain2's latency calls fail, as they do under Wine 10, also
    // where the system answers them.
    bool swap_chain_latency_fails = false;
    // Not S_OK: no device can be made at all (hardware and WARP both fail
    // with this HRESULT).
    HRESULT device_fails = S_OK;
};

// Whether `hr` says the device is gone (removed, reset, hung, or Direct2D's
// RECREATE_TARGET, which it reports for the same loss): everything made on
// it must be made anew.
bool device_lost(HRESULT hr) noexcept;

// Creates the device (hardware, else WARP), swap chain for `window` at
// width x height (0 counts as 1), shaders, samplers, constant buffer and the
// 2D objects. On failure returns nothing, with everything made so far
// released; `why` says where it stopped.
std::unique_ptr<RenderDevice> create_render_device(HWND window, std::uint32_t width, std::uint32_t height,
                                                   RenderFailure* why = nullptr, const CreationSeams& seams = {});

// The render-target view of back buffer 0 and the Direct2D bitmap on it.
// Fails only when the view cannot be made; a bitmap that cannot be made
// leaves target_2d absent.
HRESULT make_back_buffer_targets(RenderDevice& d);

// Makes the Direct2D context and its target on the back buffer anew, after
// EndDraw reported D2DERR_RECREATE_TARGET. Fails when the context cannot be
// made; the caller then drops the device.
HRESULT recreate_2d_target(RenderDevice& d);

enum class ResizeResult { Unchanged, Resized, Failed };
// Resizes the swap chain when the size differs or there is no back-buffer
// view. Failed: the caller drops the device.
ResizeResult resize_render_device(RenderDevice& d, std::uint32_t width, std::uint32_t height);

// One display output as DXGI describes it: the monitor it shows and whether
// it runs in BT.2100 PQ (DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020).
struct OutputColour {
    HMONITOR monitor = nullptr;
    bool pq = false;
};

// Whether the monitor that holds `window` runs in HDR (BT.2100 PQ): the
// first output that shows it decides. False when no DXGI output matches it
// or a step fails before the match.
//
// The DXGI factory is kept between checks and made anew only when it is no
// longer current: DXGI marks a factory stale when displays are added or
// removed or a display's advanced-colour (HDR) state changes, so a current
// factory describes the outputs exactly as a new one would. Making one costs
// 200-360 ms under Wine 8 (wined3d probes the GL adapter each time), which
// would stall the picture every 2 s; on Windows it is cheap either way.
class MonitorCheck {
public:
    bool display_is_hdr(HWND window);

    // The outputs of every adapter in DXGI's order, up to the first one that
    // cannot be described.
    std::vector<OutputColour> outputs();

    // Stands in for outputs() when set: the tests' only way to an HDR
    // output, since the rig's Xvfb display never is one.
    std::function<std::vector<OutputColour>()> outputs_for_test;

private:
    ComPtr<IDXGIFactory2> factory_;
};

// Whether the swap chain can present scRGB (FP16, linear, BT.709 primaries)
// on its output, asked before the back buffers are switched. False where
// IDXGISwapChain3 is missing (Wine 8), where CheckColorSpaceSupport fails
// (E_NOTIMPL under Wine 10) and where the output refuses it.
bool scrgb_supported(RenderDevice& d);

// Switches the back buffers between B8G8R8A8 (SDR) and FP16 scRGB (HDR).
// A failure leaves a device that must be dropped.
HRESULT switch_output_mode(RenderDevice& d, bool hdr);

}  // namespace tallowmere
