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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/win/handle.h"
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
    ComPtr<ID3D11RenderTargetView> target;  // mip 0
    ComPtr<ID3D11ShaderResourceView> view;  // all levels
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

    std::string adapter_name;                                // UTF-8, empty when unreadable
    D3D_DRIVER_TYPE driver_type = D3D_DRIVER_TYPE_HARDWARE;  // WARP when no hardware device could be made
    std::optional<ConvertParams> params;  // of the last conversion; absent until one was made on this device

    UploadTextures upload;
    std::uint32_t upload_width = 0, upload_height = 0;
    std::optional<PixelFormat> upload_format;  // of the upload textures; absent while there are none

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
    unique_handle waitable;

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

// Whether `hr` says the device is gone (removed, reset, hung, or Direct2D's
// RECREATE_TARGET, which it reports for the same loss): everything made on
// it must be made anew.
bool device_lost(HRESULT hr) noexcept;

// The steps of a creation, in order, each on what the ones before made.
// One D3D11CreateDevice of `type` into d.device and d.context.
HRESULT make_d3d_device(RenderDevice& d, D3D_DRIVER_TYPE type);
// The flip-model swap chain for d.window at d.width x d.height, with
// tearing where the factory supports it; names the adapter.
HRESULT make_swap_chain(RenderDevice& d, RenderFailure& why);
// IDXGISwapChain2's frame latency of 1 and its waitable into d.waitable;
// leaves it absent where the swap chain does not answer.
void take_frame_latency_waitable(RenderDevice& d);
// The device-wide frame latency of 1, for a swap chain without a waitable.
HRESULT hold_device_frame_latency(RenderDevice& d, RenderFailure& why);
// Shaders, samplers, the constant buffer, the 2D objects and the back
// buffer's targets.
HRESULT make_pipeline(RenderDevice& d, RenderFailure& why);

// Creates the device (hardware, else WARP), swap chain for `window` at
// width x height (0 counts as 1), shaders, samplers, constant buffer and the
// 2D objects. On failure returns nothing, with everything made so far
// released; `why` says where it stopped. `seams`: the failures to meet
// (render_seams.h); the program's are none.
template <class Seams>
std::unique_ptr<RenderDevice> create_render_device(HWND window, std::uint32_t width, std::uint32_t height,
                                                   RenderFailure* why, Seams& seams);
std::unique_ptr<RenderDevice> create_render_device(HWND window, std::uint32_t width, std::uint32_t height,
                                                   RenderFailure* why = nullptr);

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

private:
    ComPtr<IDXGIFactory2> factory_;
};

// Whether `monitor` runs in HDR by the outputs DXGI describes: the first
// output that shows it decides; false when none does.
bool shows_hdr(const std::vector<OutputColour>& outputs, HMONITOR monitor);

// Whether the swap chain can present scRGB (FP16, linear, BT.709 primaries)
// on its output, asked before the back buffers are switched. False where
// IDXGISwapChain3 is missing (Wine 8), where CheckColorSpaceSupport fails
// (E_NOTIMPL under Wine 10) and where the output refuses it.
bool scrgb_supported(RenderDevice& d);

// Switches the back buffers between B8G8R8A8 (SDR) and FP16 scRGB (HDR).
// A failure leaves a device that must be dropped.
HRESULT switch_output_mode(RenderDevice& d, bool hdr);

template <class Seams>
std::unique_ptr<RenderDevice> create_render_device(HWND window, std::uint32_t width, std::uint32_t height,
                                                   RenderFailure* why, Seams& seams) {
    auto d = std::make_unique<RenderDevice>();
    d->window = window;
    d->width = width > 0 ? width : 1;
    d->height = height > 0 ? height : 1;
    RenderFailure failure;
    const auto device = [&](D3D_DRIVER_TYPE type) {
        const HRESULT injected = seams.device_creation(type);
        return injected == S_OK ? make_d3d_device(*d, type) : injected;
    };
    HRESULT hr = device(D3D_DRIVER_TYPE_HARDWARE);
    // No usable GPU driver (a remote desktop session, the basic display
    // adapter, a broken driver): Windows' software rasteriser still shows
    // the picture, slower. The reason named is the hardware one, which is
    // what a user would have to mend.
    if (FAILED(hr) && SUCCEEDED(device(D3D_DRIVER_TYPE_WARP))) hr = S_OK;
    if (FAILED(hr)) failure = {"D3D11CreateDevice", hr, {}};
    if (SUCCEEDED(hr)) hr = make_swap_chain(*d, failure);
    if (SUCCEEDED(hr) && !seams.latency_calls_fail()) take_frame_latency_waitable(*d);
    if (SUCCEEDED(hr) && !d->waitable) hr = hold_device_frame_latency(*d, failure);
    if (SUCCEEDED(hr)) hr = make_pipeline(*d, failure);
    if (FAILED(hr) && !failure.step) failure = {"device creation", hr, {}};
    if (why) *why = std::move(failure);
    if (FAILED(hr)) return nullptr;
    return d;
}

}  // namespace tallowmere
