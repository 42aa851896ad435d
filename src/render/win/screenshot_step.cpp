// Thread: the render thread "zeichnen" only. The off-screen render and the
// read-back run between two presentations and delay that pass; encoding,
// the file and the clipboard are the worker's.
#include "render/win/screenshot_step.h"

#include <string>
#include <utility>

#include "base/failure_report.h"
#include "base/win/hresult.h"
#include "base/win/messages.h"
#include "base/win/thread.h"
#include "render/colour.h"
#include "render/geometry.h"
#include "render/win/render_passes.h"

namespace tallowmere {
namespace {

D3D11_TEXTURE2D_DESC picture_desc(std::uint32_t w, std::uint32_t h) {
    D3D11_TEXTURE2D_DESC t{};
    t.Width = w;
    t.Height = h;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    t.SampleDesc = {1, 0};
    return t;
}

}  // namespace

HRESULT read_back_picture(RenderDevice& d, ScreenshotJob& job, FailedCall* why) {
    const NoteFailure fail(why);
    if (!d.intermediate || !d.params) return fail(E_UNEXPECTED, "no picture converted yet");
    const std::uint32_t w = d.intermediate.width, h = d.intermediate.height;

    D3D11_TEXTURE2D_DESC t = picture_desc(w, h);
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> target;
    TM_RETURN_IF_FAILED_AS(d.device->CreateTexture2D(&t, nullptr, target.GetAddressOf()), fail);
    ComPtr<ID3D11RenderTargetView> view;
    TM_RETURN_IF_FAILED_AS(d.device->CreateRenderTargetView(target.Get(), nullptr, view.GetAddressOf()), fail);

    t = picture_desc(w, h);
    t.Usage = D3D11_USAGE_STAGING;
    t.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    TM_RETURN_IF_FAILED_AS(d.device->CreateTexture2D(&t, nullptr, staging.GetAddressOf()), fail);

    // The same conversion result as on screen, but always mapped for a
    // normal display: a PQ/HLG picture is tone-mapped (mode 1) even while
    // the swap chain shows it in scRGB, so the file is an SDR picture.
    const Transfer transfer = d.params->transfer;
    const float black[4] = {0, 0, 0, 1};
    d.context->ClearRenderTargetView(view.Get(), black);
    run_scale_pass(d, view.Get(), DestRect{0, 0, static_cast<float>(w), static_cast<float>(h)}, 0.0f, Scaling::Smooth,
                   output_mode(transfer, false), transfer);
    d.context->CopyResource(staging.Get(), target.Get());

    D3D11_MAPPED_SUBRESOURCE m{};
    TM_RETURN_IF_FAILED_AS(d.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m), fail);
    // Appending row by row copies each byte once (resize would zero the
    // whole buffer first, on the render thread).
    const std::size_t row_bytes = std::size_t{w} * 4;
    job.pixels.clear();
    job.pixels.reserve(row_bytes * h);
    const auto* src = static_cast<const std::uint8_t*>(m.pData);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = src + std::size_t{m.RowPitch} * y;
        job.pixels.insert(job.pixels.end(), row, row + row_bytes);
    }
    d.context->Unmap(staging.Get(), 0);
    job.width = w;
    job.height = h;
    return S_OK;
}

void take_screenshot(RenderDevice* device, HWND window) {
    if (!device || !device->params) {
        PostMessageW(window, WM_APP_SCREENSHOT, 0, 0);
        return;
    }
    ScreenshotJob job;
    job.window = window;
    FailedCall why;
    if (FAILED(read_back_picture(*device, job, &why))) {
        const std::string line = failure_line("Screenshot", why.call, hresult_bits(why.hr));
        print_failure_line(line);
        PostMessageW(window, WM_APP_SCREENSHOT, 0, 0);
        return;
    }
    // A thread that cannot be started takes the buffer with it (the body is
    // destroyed unrun) and the screenshot is dropped without a message.
    std::optional<Thread> worker =
        Thread::start(L"bildschirmfoto", [job = std::move(job)]() mutable { screenshot_worker(std::move(job)); });
    if (worker) worker->detach();
}

}  // namespace tallowmere
