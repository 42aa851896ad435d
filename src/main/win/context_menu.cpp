// Thread: main thread. See context_menu.h.
//
// The menu is built from scratch every time it opens and destroyed as soon as
// TrackPopupMenu returns; it holds no state of its own. TrackPopupMenu runs a
// modal loop that still dispatches the window's other messages (the tick,
// worker messages), so the command is carried out against the state as it
// is afterwards: the edits that need a current device check for one again.
#include "main/win/context_menu.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "audio/win/endpoints.h"
#include "base/text.h"
#include "base/win/utf.h"
#include "capture/win/devices.h"
#include "dialog/win/naming_dialog.h"
#include "main/input_rules.h"
#include "main/win/window_ops.h"
#include "shot/win/screenshot_folder.h"

namespace tallowmere {
namespace {

namespace c = menu_command;

// Menus read "&" as the mark of an access key; device and endpoint names are
// shown as they are.
std::wstring menu_text(const std::string& text) {
    std::wstring w = to_wide(text);
    std::wstring out;
    out.reserve(w.size());
    for (wchar_t ch : w) {
        out += ch;
        if (ch == L'&') out += L'&';
    }
    return out;
}

void append_items(HMENU menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& m : items) {
        switch (m.kind) {
        case MenuItem::Kind::Separator: AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
        case MenuItem::Kind::Submenu: {
            HMENU sub = CreatePopupMenu();
            if (!sub) break;  // left out
            append_items(sub, m.items);
            const UINT flags = MF_POPUP | MF_STRING | (m.grayed ? MF_GRAYED : 0u);
            if (!AppendMenuW(menu, flags, reinterpret_cast<UINT_PTR>(sub), menu_text(m.text).c_str()))
                DestroyMenu(sub);  // not owned by the menu unless appended
            break;
        }
        case MenuItem::Kind::Command: {
            UINT flags = MF_STRING;
            if (m.grayed) flags |= MF_GRAYED;
            if (m.mark == MenuMark::Check && m.marked) flags |= MF_CHECKED;
            if (!AppendMenuW(menu, flags, m.id, menu_text(m.text).c_str())) break;
            if (m.mark == MenuMark::Radio && m.marked) {
                // A group of one position: the bullet (MFT_RADIOCHECK) on this
                // item only; the model already chose at most one per group.
                const int count = GetMenuItemCount(menu);
                if (count > 0) {
                    const UINT pos = static_cast<UINT>(count - 1);
                    CheckMenuRadioItem(menu, pos, pos, pos, MF_BYPOSITION);
                }
            }
            break;
        }
        }
    }
}

// Profile edits need a current device; without one they do nothing at all.
template <class Edit>
bool edit_profile(MainWindow& w, Edit edit) {
    if (!w.device_key) return false;
    DeviceSettings p = profile_for(w.settings, *w.device_key);
    edit(p);
    store_profile(w.settings, *w.device_key, p);  // a profile back at default goes
    w.mark_dirty();
    return true;
}

void set_volume(MainWindow& w, float value) {
    const float v = std::clamp(value, 0.0f, 1.0f);
    w.audio_shared->volume.store(v, std::memory_order_relaxed);
    w.audio_shared->muted.store(false, std::memory_order_relaxed);
    w.settings.volume = value;
    w.settings.muted = false;
    w.mark_dirty();
    w.shared->show_toast(fill(tr("Lautstärke {} %", "Volume {} %"), {std::to_string(volume_percent(v))}));
}

void open_screenshot_folder(MainWindow& w) {
    const auto folder = screenshot_folder();
    if (!folder) return;
    create_folder(*folder);  // a failure shows when the shell cannot open it
    ShellExecuteW(w.hwnd, L"open", folder->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

MenuSnapshot take_menu_snapshot(MainWindow& w) {
    MenuSnapshot s;
    {
        std::lock_guard g(w.capture_shared->status_lock);
        const CaptureStatus& st = w.capture_shared->status;
        s.offered = st.modes;
        if (st.device) s.open_device = VideoDevice{st.device->first, st.device->second};
        s.in_use = st.chosen;
        s.colour = st.colour;
    }
    {
        std::lock_guard g(w.audio_shared->lock);
        s.found_source = w.audio_shared->source;
    }
    s.volume = w.audio_shared->volume.load(std::memory_order_relaxed);
    s.muted = w.audio_shared->muted.load(std::memory_order_relaxed);
    {
        std::lock_guard g(w.shared->lock);
        s.options = w.shared->options;
    }
    s.tearing_supported = w.shared->tearing_supported.load(std::memory_order_acquire);
    s.devices = list_video_devices();
    s.sources = list_audio_endpoints(AudioDirection::Capture);
    s.outputs = list_audio_endpoints(AudioDirection::Render);
    s.device_key = w.device_key;
    return s;
}

HMENU create_context_menu(const std::vector<MenuItem>& tree) {
    HMENU menu = CreatePopupMenu();
    if (menu) append_items(menu, tree);
    return menu;
}

void name_card(MainWindow& w, std::string_view windows_name, std::string_view link) {
    DeviceSettings p = profile_for(w.settings, link);
    std::optional<std::string> name = run_naming_dialog(w.hwnd, w.dark_title, windows_name,
                                                        p.name.value_or(std::string()));
    if (!name) return;
    if (name->empty())
        p.name.reset();
    else
        p.name = std::move(*name);
    store_profile(w.settings, link, p);
    w.title.clear();
    w.mark_dirty();
    on_tick(w);
}

namespace {

// The menu's commands that change more than one thing.
void set_tearing(MainWindow& w, bool on) {
    w.settings.tearing = on;
    {
        std::lock_guard g(w.shared->lock);
        w.shared->options.tearing = on;
    }
    w.mark_dirty();
}

void set_scaling(MainWindow& w, Scaling value) {
    w.settings.scaling = value;
    w.mark_dirty();
    apply_picture_settings(w);
}

void set_sound_source(MainWindow& w, const c::SetSoundSource& x) {
    w.settings.audio_source = x.choice;
    w.mark_dirty();
    if (!w.audio) return;
    AudioCommand a;
    a.kind = AudioCommand::Kind::SetSource;
    a.card_name = x.card_name;
    a.source = x.choice;
    w.audio->send(std::move(a));
}

void set_sound_output(MainWindow& w, const std::optional<std::string>& id) {
    w.settings.audio_output = id;
    w.mark_dirty();
    if (!w.audio) return;
    AudioCommand a;
    a.kind = AudioCommand::Kind::SetOutput;
    a.output = id;
    w.audio->send(std::move(a));
}

void set_video_device(MainWindow& w, const std::optional<std::string>& link) {
    w.settings.device = link;
    w.mark_dirty();
    if (w.capture) w.capture->send(CaptureCommand{CaptureCommand::Kind::SetDevice, link, std::nullopt});
}

void set_mode(MainWindow& w, const c::SetMode& x) {
    if (!edit_profile(w, [&](DeviceSettings& p) { p.mode = x.mode; })) return;
    // The capture thread keeps its own map of pinned modes under the profile
    // key and reopens the device.
    if (w.capture) w.capture->send(CaptureCommand{CaptureCommand::Kind::SetMode, profile_key(*w.device_key), x.mode});
}

void set_picture(MainWindow& w, const c::SetPicture& x) {
    if (!edit_profile(w, [&](DeviceSettings& p) { apply_picture_choice(p, x); })) return;
    apply_picture_settings(w);
}

void set_audio_channels(MainWindow& w, AudioChannelsChoice value) {
    if (!edit_profile(w, [&](DeviceSettings& p) { p.audio_channels = value; })) return;
    send_audio_channels(w);
}

}  // namespace

void run_menu_command(MainWindow& w, const MenuCommand& command) {
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](const c::SetFullscreen& x) { set_fullscreen(w, x.on); },
                   [&](const c::ToggleTopmost&) { toggle_topmost(w); },
                   [&](const c::ToggleFrame&) { toggle_frame(w); },
                   [&](const c::ToggleSound&) { toggle_mute(w); },
                   [&](const c::ToggleInfo&) { toggle_info(w); },
                   [&](const c::SetTearing& x) { set_tearing(w, x.on); },
                   [&](const c::SetScaling& x) { set_scaling(w, x.value); },
                   [&](const c::SizePreset& x) { size_preset(w, x.factor); },
                   [&](const c::RemoveBlackBars&) { remove_black_bars(w); },
                   [&](const c::Screenshot&) { request_screenshot(w); },
                   [&](const c::OpenScreenshotFolder&) { open_screenshot_folder(w); },
                   [&](const c::Quit&) { PostMessageW(w.hwnd, WM_CLOSE, 0, 0); },
                   [&](const c::NameCard& x) { name_card(w, x.device.name, x.device.link); },
                   [&](const c::SetVolume& x) { set_volume(w, x.value); },
                   [&](const c::SetSoundSource& x) { set_sound_source(w, x); },
                   [&](const c::SetSoundOutput& x) { set_sound_output(w, x.id); },
                   [&](const c::SetVideoDevice& x) { set_video_device(w, x.link); },
                   [&](const c::SetMode& x) { set_mode(w, x); },
                   [&](const c::SetPicture& x) { set_picture(w, x); },
                   [&](const c::SetAudioChannels& x) { set_audio_channels(w, x.value); },
               },
               command);
}

void show_context_menu(MainWindow& w) {
    const MenuSnapshot snap = take_menu_snapshot(w);
    HMENU menu = create_context_menu(build_menu_tree(snap, w.settings));
    if (!menu) return;
    // Without the foreground the menu would not close when the user clicks
    // elsewhere. Both calls may fail; the menu is shown anyway.
    SetForegroundWindow(w.hwnd);
    POINT at{};
    GetCursorPos(&at);
    const BOOL id = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, w.hwnd, nullptr);
    DestroyMenu(menu);
    if (id <= 0) return;
    run_menu_command(w, decode_menu_command(static_cast<std::uint32_t>(id), snap));
}

}  // namespace tallowmere
