// The render loop's member definitions, included where the loop is
// instantiated: render_thread.cpp (the program, NoSeams) and the Windows-side
// render tests (their seams).
//
// Thread: the render thread "zeichnen" only; see render_loop.h for the locks.
#pragma once

#include <algorithm>
#include <atomic>

#include "base/win/com_scope.h"
#include "base/win/messages.h"
#include "base/win/utf.h"
#include "render/colour.h"
#include "render/geometry.h"
#include "render/win/overlay_draw.h"
#include "render/win/render_loop.h"
#include "render/win/render_passes.h"
#include "render/win/screenshot_step.h"

namespace tallowmere {

template <class Seams>
RenderLoop<Seams>::RenderLoop(RenderInputs in, Seams& seams) : in_(std::move(in)), seams_(seams) {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    frequency_ = f.QuadPart > 0 ? f.QuadPart : 1;
    log_.open_if_enabled();
    const auto now = Clock::now();
    last_monitor_check_ = now - std::chrono::seconds(10);
    stats_.restart(now);
    latency_.start = now;
}

template <class Seams>
std::int64_t RenderLoop<Seams>::qpc() const {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

template <class Seams>
void RenderLoop<Seams>::run() {
    while (!quitting()) {
        const Clock::time_point wait_start = Clock::now();
        const Woke woke = wait();
        const Clock::time_point wait_end = Clock::now();
        stats_.wait_ms += ms_between(wait_start, wait_end);
        if (quitting()) break;
        // A frame sets redraw itself once it is converted; the waitable only
        // says the swap chain has room. Anything else asks for a drawing.
        if (woke == Woke::Wake || woke == Woke::Timeout) want_redraw();

        {
            const auto [w, h] = in_.shared->client_size();
            client_width_ = std::max<std::uint32_t>(w, 1);
            client_height_ = std::max<std::uint32_t>(h, 1);
        }

        if (!dev_) {
            if (!create_device(wait_end)) {
                pause_after_failed_creation();
                continue;
            }
        } else if (resize_render_device(*dev_, client_width_, client_height_) == ResizeResult::Failed) {
            drop_device();
            continue;
        }

        DisplayOptions options;
        {
            std::lock_guard g(in_.shared->lock);
            options = in_.shared->options;
        }
        const PictureSettings settings = PictureSettings::from(options);

        if (!take_frame(settings)) second_field_or_repeat(settings, Clock::now());
        if (!dev_) continue;  // lost on the way: made anew next time round
        if (!follow_output_mode()) continue;
        publish_colour_text(settings);

        if (in_.shared->screenshot_requested.exchange(false, std::memory_order_acq_rel))
            take_screenshot(dev_.get(), in_.window);

        const bool fresh = frames_fresh(dev_->params.has_value(), in_.capture->frames.arrival(), qpc(), frequency_);
        refresh_signal(Clock::now());

        if (!ready_to_draw(woke)) continue;
        draw(options, fresh, wait_end);
    }
}

template <class Seams>
typename RenderLoop<Seams>::Woke RenderLoop<Seams>::wait() {
    HANDLE handles[3] = {in_.frame_event, in_.shared->wake_event, nullptr};
    DWORD count = 2;
    if (dev_ && dev_->waitable && redraw_) handles[count++] = dev_->waitable.get();
    const DWORD timeout = fields_.timeout_ms(Clock::now(), kWaitLimitMs);
    const DWORD r = WaitForMultipleObjects(count, handles, FALSE, timeout);
    switch (r) {
    case WAIT_OBJECT_0: return Woke::Frame;
    case WAIT_OBJECT_0 + 1: return Woke::Wake;
    case WAIT_OBJECT_0 + 2: return Woke::Waitable;
    case WAIT_TIMEOUT: return Woke::Timeout;
    default:
        // Only a broken handle gets here; pace the loop as the timeout would.
        Sleep(timeout);
        return Woke::Timeout;
    }
}

template <class Seams>
bool RenderLoop<Seams>::create_device(Clock::time_point now) {
    RenderFailure why;
    dev_ = create_render_device(in_.window, client_width_, client_height_, &why, seams_);
    if (!dev_) {
        report_creation_failure(why);
        return false;
    }
    graphics_report_.success();
    shader_report_.success();
    if (HANDLE stand_in = seams_.stand_in_waitable()) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), stand_in, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            dev_->waitable.reset(copy);
        }
    }
    in_.shared->tearing_supported.store(dev_->tearing_supported, std::memory_order_release);
    want_redraw();
    last_monitor_check_ = now - std::chrono::seconds(10);
    seams_.device_created();
    return true;
}

// A graphics start that fails is retried every 500 ms for as long as it
// fails; the reason is worth one line, not one per retry.
template <class Seams>
void RenderLoop<Seams>::report_creation_failure(const RenderFailure& why) {
    if (!why.compiler_message.empty() && shader_report_.first(why.compiler_message)) {
        print_failure_line("Shader: " + why.compiler_message);
        if (log_.is_open()) log_.write("Shader: " + why.compiler_message + "\n");
    }
    const std::string line = graphics_failure_line(why.step ? why.step : "device creation",
                                                   static_cast<std::uint32_t>(why.hr));
    if (!graphics_report_.first(line)) return;
    print_failure_line(line);
    if (log_.is_open()) log_.write(line + "\n");
}

// A removed or reset device can be reported by any call made on it, not only
// by Present: wherever it shows, every graphics object goes and the next
// iteration makes them anew.
template <class Seams>
bool RenderLoop<Seams>::lost(HRESULT hr) {
    if (!device_lost(hr)) return false;
    drop_device();
    overlay_.clear();
    new_frame_pending_ = false;
    redraw_ = false;
    return true;
}

template <class Seams>
void RenderLoop<Seams>::pause_after_failed_creation() {
    // 500 ms, but a close must not wait for it: the window thread sets
    // wake_event right after quit.
    const auto until = Clock::now() + kCreateRetry;
    while (!quitting()) {
        const auto now = Clock::now();
        if (now >= until) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        WaitForSingleObject(in_.shared->wake_event, static_cast<DWORD>(left));
    }
}

template <class Seams>
void RenderLoop<Seams>::drop_device() {
    dev_.reset();
    fields_.clear();  // its upload textures went with the device
    screen_.reset();
    statistics_missing_ = false;
}

template <class Seams>
std::optional<NativeType> RenderLoop<Seams>::chosen_mode() {
    std::lock_guard g(in_.capture->status_lock);
    return in_.capture->status.chosen;
}

template <class Seams>
bool RenderLoop<Seams>::convert(const ConvertParams& p, Field field) {
    HRESULT hr = seams_.injected(RenderStep::Conversion);
    if (hr == S_OK) hr = run_conversion_pass(*dev_, p, field);
    if (lost(hr)) return false;  // any other failure keeps the previous picture
    seams_.converted(field);
    return true;
}

template <class Seams>
bool RenderLoop<Seams>::take_frame(const PictureSettings& s) {
    std::optional<Frame> frame = in_.capture->frames.take();
    if (!frame) return false;
    HRESULT uploaded = seams_.injected(RenderStep::Upload);
    if (uploaded == S_OK) uploaded = upload_frame(*dev_, *frame);
    if (FAILED(uploaded)) {
        in_.capture->frames.give_back(std::move(frame->pixels));
        lost(uploaded);
        return true;
    }
    const ConvertParams p = make_convert_params(frame->colour, s);
    const Field first = first_field(s.deinterlace, frame->colour.interlaced);
    const bool converted = convert(p, first);
    in_.capture->frames.give_back(std::move(frame->pixels));
    if (!converted) return true;

    if (new_frame_pending_) {
        ++stats_.skipped;
        seams_.skipped();
    }
    new_frame_pending_ = true;
    last_arrival_ = frame->arrival;
    last_ = ConversionInputs{frame->colour, s};
    want_redraw();
    fields_.on_new_frame(first, Clock::now(), second_field_delay(chosen_mode()));
    return true;
}

template <class Seams>
void RenderLoop<Seams>::second_field_or_repeat(const PictureSettings& s, Clock::time_point now) {
    if (!last_ || !dev_->params) return;
    if (const std::optional<Field> second = fields_.take_due(now)) {
        if (convert(make_convert_params(last_->colour, last_->settings), *second)) want_redraw();
        return;
    }
    if (repeat_wanted(true, *last_, s)) {
        const Field first = first_field(s.deinterlace, last_->colour.interlaced);
        fields_.on_repeat(first);
        if (!convert(make_convert_params(last_->colour, s), first)) return;
        last_->settings = s;
        want_redraw();
    }
}

template <class Seams>
bool RenderLoop<Seams>::follow_output_mode() {
    const auto now = Clock::now();
    if (now - last_monitor_check_ > kMonitorCheckEvery) {
        const std::optional<bool> forced = seams_.display_reports_hdr();
        // DXVK's dxgi divides by the mode's refresh rate: on a 0 Hz mode (a
        // virtual display such as Xvfb) EnumOutputs and the first Present
        // end the process with an integer division by zero inside it
        // (docs/wine-notes.md). Nothing the program could leave out avoids
        // that, so it at least says why before it happens: this check runs
        // before the first drawing of every device.
        note_monitor_without_rate();
        display_hdr_ = forced ? *forced : monitor_.display_is_hdr(in_.window);
        last_monitor_check_ = now;
        // HDR switched off and on again may come back with scRGB support.
        if (!display_hdr_) scrgb_refused_on_ = nullptr;
    }
    const std::optional<Transfer> converted = dev_->params ? std::optional<Transfer>(dev_->params->transfer)
                                                           : std::nullopt;
    bool want = hdr_output_wanted(display_hdr_, converted);
    if (want && !dev_->hdr_output) {
        // Asked before the back buffers change: a swap chain that cannot
        // present scRGB stays SDR (tone-mapped), and that output is not
        // asked again at every monitor check.
        const HMONITOR monitor = MonitorFromWindow(in_.window, MONITOR_DEFAULTTONEAREST);
        if (monitor == scrgb_refused_on_) {
            want = false;
        } else {
            seams_.scrgb_asked();
            if (!scrgb_supported(*dev_)) {
                scrgb_refused_on_ = monitor;
                want = false;
            }
        }
    }
    if (want == dev_->hdr_output) return true;
    if (FAILED(switch_output_mode(*dev_, want))) {
        drop_device();
        return false;
    }
    want_redraw();
    return true;
}

template <class Seams>
void RenderLoop<Seams>::note_monitor_without_rate() {
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(in_.window, MONITOR_DEFAULTTONEAREST), &mi)) return;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &mode) || mode.dmDisplayFrequency != 0) return;
    // Once per display for the whole run: a virtual display stays one.
    const std::string line = "Graphics: the display " + utf8_lossy(mi.szDevice) +
                             " reports a mode of 0 Hz (a virtual display?); the picture is paced without it";
    if (!rate_report_.first(line)) return;
    print_failure_line(line);
    if (log_.is_open()) log_.write(line + "\n");
}

template <class Seams>
void RenderLoop<Seams>::publish_colour_text(const PictureSettings& s) {
    if (!last_ || !dev_->params) return;
    const bool deinterlacing = deinterlacing_active(fields_.pending(), s.deinterlace, last_->colour);
    std::string text = colour_description(colour_text_inputs(*dev_->params, dev_->hdr_output, deinterlacing, s));
    std::lock_guard g(in_.shared->lock);
    if (in_.shared->colour_text != text) in_.shared->colour_text = std::move(text);
}

template <class Seams>
void RenderLoop<Seams>::refresh_signal(Clock::time_point now) {
    if (signal_.refreshed && now - *signal_.refreshed < kSignalTextEvery) return;
    std::optional<SignalState> state;
    {
        std::lock_guard g(in_.capture->status_lock);
        state = in_.capture->status.signal_state;
    }
    refresh_signal_text(signal_, state, now);
}

template <class Seams>
bool RenderLoop<Seams>::ready_to_draw(Woke woke) {
    drawing_on_waitable_ = false;
    if (seams_.drawing_held()) return false;
    if (woke == Woke::Waitable) return drawing_on_waitable_ = true;
    if (!redraw_) return false;
    // Without the waitable object (no IDXGISwapChain2) Present itself holds
    // the loop back through the device's frame latency of 1.
    if (!dev_->waitable) return true;
    if (WaitForSingleObject(dev_->waitable.get(), 0) == WAIT_OBJECT_0) return drawing_on_waitable_ = true;
    return Clock::now() - redraw_since_ > kWaitableGiveUp;
}

template <class Seams>
std::vector<OverlayItem> RenderLoop<Seams>::overlay_items(bool fresh, Clock::time_point now) {
    OverlayInputs o;
    o.now = now;
    o.fresh = fresh;
    o.signal_text = signal_.text;
    {
        // Everything but the list of native types, which no text needs:
        // this runs for every drawing.
        std::lock_guard g(in_.capture->status_lock);
        const CaptureStatus& s = in_.capture->status;
        o.status.device = s.device;
        o.status.state = s.state;
        o.status.signal = s.signal;
        o.status.chosen = s.chosen;
        o.status.measured_rate = s.measured_rate;
        o.status.colour = s.colour;
        o.status.converted = s.converted;
        o.status.signal_state = s.signal_state;
    }
    {
        std::lock_guard g(in_.shared->lock);
        SharedState& sh = *in_.shared;
        if (sh.toast && toast_expired(sh.toast->since, now)) sh.toast.reset();
        if (sh.toast) {
            o.toast_text = sh.toast->text;
            o.toast_since = sh.toast->since;
        }
        o.device_name = sh.device_name;
        o.colour_text = sh.colour_text;
        o.hint_until = sh.hint_until;
        o.refresh_hz = sh.refresh_hz;
        o.latency_ms = sh.latency_ms;
        o.screen_latency_ms = sh.screen_latency_ms;
        o.shown_fps = sh.shown_fps;
        o.info = sh.options.info;
        if (o.info) {
            // Lock order: the audio lock only ever nests inside the state lock.
            std::lock_guard a(in_.audio->lock);
            o.audio_state = in_.audio->state;
            if (in_.audio->source) o.audio_source_name = in_.audio->source->name;
            o.audio_levels = in_.audio->levels;
        }
    }
    o.volume = in_.audio->volume.load(std::memory_order_relaxed);
    o.muted = in_.audio->muted.load(std::memory_order_relaxed);
    refresh_hz_ = o.refresh_hz;
    return build_overlay_items(o);
}

template <class Seams>
void RenderLoop<Seams>::draw_picture() {
    RenderDevice& d = *dev_;
    const float black[4] = {0, 0, 0, 1};
    d.context->ClearRenderTargetView(d.back_buffer_view.Get(), black);
    if (!d.intermediate || !d.params) return;
    const ConvertParams& p = *d.params;
    const DestRect rect = destination_rect(p.aspect, {p.aspect_num, p.aspect_den}, d.intermediate.width,
                                           d.intermediate.height, d.width, d.height);
    const ScaleFilter f = scale_filter(d.intermediate.width, d.intermediate.height, rect.width, rect.height,
                                       d.intermediate.levels);
    run_scale_pass(d, d.back_buffer_view.Get(), rect, f.lod, p.scaling, output_mode(p.transfer, d.hdr_output),
                   p.transfer);
}

template <class Seams>
typename RenderLoop<Seams>::OverlayResult RenderLoop<Seams>::draw_overlay_on_top() {
    RenderDevice& d = *dev_;
    HRESULT drawn = draw_overlay(d, overlay_, in_.shared->dpi.load(std::memory_order_relaxed));
    if (!overlay_.empty() && SUCCEEDED(drawn)) {
        const HRESULT injected = seams_.injected(RenderStep::EndDraw);
        if (injected != S_OK) drawn = injected;
    }
    if (drawn != static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) return OverlayResult::Drawn;
    // Direct2D lost its target (its device went, or the adapter did): the
    // picture is already in the back buffer and is presented; the overlay
    // gets a new target for the next drawing, and a loss that goes deeper
    // shows at Present.
    seams_.end_draw_failed();
    return SUCCEEDED(recreate_2d_target(d)) ? OverlayResult::DrawAgain : OverlayResult::DeviceLost;
}

template <class Seams>
typename RenderLoop<Seams>::Presented RenderLoop<Seams>::present(const DisplayOptions& o) {
    RenderDevice& d = *dev_;
    const UINT flags = o.fullscreen && o.tearing && d.tearing_supported ? DXGI_PRESENT_ALLOW_TEARING : 0;
    const Clock::time_point start = Clock::now();
    HRESULT hr = seams_.injected(RenderStep::Present);
    if (hr == S_OK) hr = d.swap_chain->Present(0, flags);
    Presented r;
    r.sync_interval = 0;
    r.flags = flags;
    r.at = Clock::now();
    r.qpc = qpc();
    d.last_present_ms = static_cast<float>(ms_between(start, r.at));
    if (hr == DXGI_STATUS_OCCLUDED)
        r.result = PresentResult::Occluded;
    else if (device_lost(hr))
        r.result = PresentResult::DeviceLost;
    else if (FAILED(hr))
        r.result = PresentResult::Failed;
    else
        r.result = PresentResult::Ok;
    return r;
}

template <class Seams>
void RenderLoop<Seams>::count_presented(const Presented& p, Clock::time_point wait_end, Clock::time_point prepared) {
    seams_.presented(
        {p.sync_interval, p.flags, drawing_on_waitable_, follow_frame_statistics(new_frame_pending_, last_arrival_)});
    stats_.add_pass(ms_between(wait_end, prepared), ms_between(prepared, p.at), dev_->last_present_ms,
                    ms_between(wait_end, p.at));
    if (new_frame_pending_) {
        ++stats_.shown;
        const double delay = ticks_to_ms(last_arrival_, p.qpc, frequency_);
        if (const std::optional<float> mean = latency_.add(delay, p.at)) {
            latency_ms_ = *mean;
            std::lock_guard g(in_.shared->lock);
            in_.shared->latency_ms = latency_ms_;
        }
        new_frame_pending_ = false;
        seams_.shown(delay);
    }
    if (!stats_.period_over(p.at)) return;
    const double seconds = stats_.seconds(p.at);
    // A period without a single picture matched to its refresh (statistics
    // gone disjoint, or none at all) shows no figure rather than an old one.
    if (!screen_sampled_) {
        screen_latency_ms_ = 0;
        screen_latency_ = LatencyWindow{.start = p.at};
    }
    screen_sampled_ = false;
    {
        std::lock_guard g(in_.shared->lock);
        in_.shared->shown_fps = static_cast<float>(stats_.shown / seconds);
        in_.shared->screen_latency_ms = screen_latency_ms_;
    }
    if (log_.is_open())
        log_.write(stats_log_line(stats_, {dev_->adapter_name, seconds, client_width_, client_height_, dev_->hdr_output,
                                           latency_ms_, screen_latency_ms_}));
    stats_.restart(p.at);
}

template <class Seams>
std::optional<std::uint32_t> RenderLoop<Seams>::follow_frame_statistics(bool new_picture, std::int64_t arrival) {
    RenderDevice& d = *dev_;
    if (statistics_missing_) return std::nullopt;
    UINT last = 0;
    if (FAILED(d.swap_chain->GetLastPresentCount(&last))) return std::nullopt;
    if (new_picture) screen_.presented(last, arrival);
    DXGI_FRAME_STATISTICS fs{};
    const std::int64_t asked = qpc();
    const HRESULT hr = d.swap_chain->GetFrameStatistics(&fs);
    if (hr == DXGI_ERROR_FRAME_STATISTICS_DISJOINT) {
        // Windows says so after a mode change, a full-screen switch, or until
        // the compositor has shown the first picture.
        screen_.reset();
        return std::nullopt;
    }
    if (FAILED(hr)) {
        // wined3d (Wine 8 and 10) answers E_NOTIMPL for good; anything
        // else may pass.
        if (hr == E_NOTIMPL) statistics_missing_ = true;
        return std::nullopt;
    }
    const std::int64_t refresh_ticks =
        refresh_hz_ >= 2 ? static_cast<std::int64_t>(static_cast<double>(frequency_) / refresh_hz_) : 0;
    const FrameStatistics s{fs.PresentCount, fs.PresentRefreshCount, fs.SyncRefreshCount, fs.SyncQPCTime.QuadPart};
    if (const std::optional<double> delay = screen_.displayed(s, asked, refresh_ticks, frequency_)) {
        screen_sampled_ = true;
        if (const std::optional<float> mean = screen_latency_.add(*delay, Clock::now())) screen_latency_ms_ = *mean;
    }
    return presents_outstanding(last, fs.PresentCount);
}

template <class Seams>
void RenderLoop<Seams>::draw(const DisplayOptions& o, bool fresh, Clock::time_point wait_end) {
    overlay_ = overlay_items(fresh, Clock::now());
    const Clock::time_point prepared = Clock::now();
    draw_picture();
    const OverlayResult overlay = draw_overlay_on_top();
    if (overlay == OverlayResult::DeviceLost) {
        lost(DXGI_ERROR_DEVICE_REMOVED);
        return;
    }
    const Presented p = present(o);
    switch (p.result) {
    case PresentResult::Ok:
    // An occluded window (minimised, covered, locked) showed nothing,
    // but the picture was taken off the slot all the same: it counts as
    // handled, as it always has.
    case PresentResult::Occluded: break;
    // Lost, or anything else Present refuses: all graphics objects go;
    // the next iteration makes them anew.
    case PresentResult::DeviceLost:
    case PresentResult::Failed: lost(DXGI_ERROR_DEVICE_REMOVED); return;
    }
    count_presented(p, wait_end, prepared);
    redraw_ = false;
    if (overlay == OverlayResult::DrawAgain) want_redraw();
}

template <class Seams>
void run_render_thread(RenderInputs in, Seams& seams) {
    const ComScope com(COINIT_MULTITHREADED);
    const HWND window = in.window;
    {
        RenderLoop<Seams> loop(std::move(in), seams);
        loop.run();
        loop.release_device();
        PostMessageW(window, WM_APP_DESTROY, 0, 0);
    }  // the log file closes and the shared records are let go here
}

}  // namespace tallowmere
