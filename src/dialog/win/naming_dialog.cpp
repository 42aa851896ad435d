// Thread: main (window) thread only. See naming_dialog.h.
#include "dialog/win/naming_dialog.h"

#include <windows.h>
#include <dwmapi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/win/utf.h"
#include "dialog/naming.h"

namespace tallowmere {
namespace {

enum class Result : std::uint8_t { Pending, Ok, Cancelled };

// What the dialog's window procedure reports to its loop; lives on the
// stack of run_naming_dialog, which destroys the window before returning.
struct DialogState {
    Result result = Result::Pending;
};

constexpr DWORD kStyle = WS_POPUPWINDOW | WS_DLGFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
// DWMWA_USE_IMMERSIVE_DARK_MODE; MinGW-w64 10's dwmapi.h predates it.
constexpr DWORD kDarkModeAttribute = 20;

DialogState* state_of(HWND h) { return reinterpret_cast<DialogState*>(GetWindowLongPtrW(h, GWLP_USERDATA)); }

LRESULT CALLBACK naming_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    DialogState* st = state_of(h);
    if (!st) return DefWindowProcW(h, msg, wp, lp);
    switch (msg) {
    case WM_COMMAND:
        // Enter (the default button) and Escape arrive here from
        // IsDialogMessageW as IDOK and IDCANCEL; the name field's
        // notifications carry its own id and are ignored.
        if (LOWORD(wp) == kOkId)
            st->result = Result::Ok;
        else if (LOWORD(wp) == kCancelId)
            st->result = Result::Cancelled;
        return 0;
    case WM_CLOSE:
        // The close box and Alt+F4: cancelled; the loop destroys the window.
        st->result = Result::Cancelled;
        return 0;
    case WM_DESTROY:
        // Destroyed from outside (the owner went away): the loop must not
        // wait for an answer that can no longer come.
        if (st->result == Result::Pending) st->result = Result::Cancelled;
        break;
    case WM_NCDESTROY: SetWindowLongPtrW(h, GWLP_USERDATA, 0); break;
    default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

void register_naming_class(HINSTANCE inst) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = naming_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kNamingDialogClass;
    // Registered every time; the second time fails with
    // ERROR_CLASS_ALREADY_EXISTS, which is fine. Any other failure shows up
    // as the window creation failing.
    RegisterClassExW(&wc);
}

HWND create_control(HWND parent, HINSTANCE inst, const wchar_t* cls, const std::wstring& text, int id, DWORD style,
                    const DialogBox& b, HFONT font) {
    HWND c = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, b.x, b.y, b.width, b.height, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
    if (c && font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return c;
}

std::string read_name(HWND field) {
    const int length = GetWindowTextLengthW(field);
    if (length <= 0) return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(field, buffer.data(), length + 1);
    buffer.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return clean_card_name(utf8_lossy(buffer));
}

}  // namespace

namespace {

// The dialog's window at its size for `dpi`, centred on the owner where it
// fits; nullptr when it cannot be made.
HWND create_naming_window(HWND owner, HINSTANCE inst, std::uint32_t dpi, const NamingLayout& layout, bool dark_title,
                          DialogState& state) {
    RECT outer{0, 0, layout.client_width, layout.client_height};
    AdjustWindowRectExForDpi(&outer, kStyle, FALSE, kExStyle, dpi);  // on failure: the client size alone
    const std::int32_t width = outer.right - outer.left;
    const std::int32_t height = outer.bottom - outer.top;
    RECT main_rect{};
    GetWindowRect(owner, &main_rect);
    const DialogOrigin at = naming_origin(main_rect.left, main_rect.top, main_rect.right - main_rect.left,
                                          main_rect.bottom - main_rect.top, width, height);

    const std::wstring title = to_wide(naming_title());
    HWND dlg = CreateWindowExW(kExStyle, kNamingDialogClass, title.c_str(), kStyle, at.x, at.y, width, height, owner,
                               nullptr, inst, &state);
    if (!dlg) return nullptr;
    const BOOL dark = dark_title ? TRUE : FALSE;
    DwmSetWindowAttribute(dlg, kDarkModeAttribute, &dark, sizeof dark);
    return dlg;
}

// The system's message font at `dpi`; nullptr (the controls' default font)
// when it cannot be read.
HFONT message_font(std::uint32_t dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The prompt, the name field (returned) and the two buttons.
HWND create_controls(HWND dlg, HINSTANCE inst, const NamingLayout& layout, HFONT font, std::string_view windows_name,
                     std::string_view current_name) {
    // SS_NOPREFIX: a card name with "&" is shown as it is, not with the next
    // letter underlined.
    create_control(dlg, inst, L"STATIC", to_wide(naming_prompt(windows_name)), -1, SS_NOPREFIX, layout.prompt, font);
    HWND field = create_control(dlg, inst, L"EDIT", to_wide(current_name), kNameFieldId,
                                WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, layout.name_field, font);
    create_control(dlg, inst, L"BUTTON", L"OK", kOkId, WS_TABSTOP | BS_DEFPUSHBUTTON, layout.ok, font);
    create_control(dlg, inst, L"BUTTON", to_wide(naming_cancel_text()), kCancelId, WS_TABSTOP | BS_PUSHBUTTON,
                   layout.cancel, font);
    return field;
}

// Until the dialog has a result. The loop takes every message of the
// thread, the main window's too, so rendering, the tick and the worker
// messages go on. IsDialogMessageW gives Tab, Enter (OK, the default
// button) and Escape (Cancel). Returns the quit message's code when the
// loop took WM_QUIT.
std::optional<WPARAM> run_modal_loop(HWND dlg, DialogState& state) {
    MSG msg;
    while (state.result == Result::Pending) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            state.result = Result::Cancelled;
            return msg.wParam;
        }
        if (got == -1) {
            state.result = Result::Cancelled;
            break;
        }
        if (!IsDialogMessageW(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> run_naming_dialog(HWND owner, bool dark_title, std::string_view windows_name,
                                             std::string_view current_name) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    register_naming_class(inst);

    const std::uint32_t dpi = naming_dpi(GetDpiForWindow(owner));
    const NamingLayout layout = naming_layout(dpi);
    DialogState state;
    HWND dlg = create_naming_window(owner, inst, dpi, layout, dark_title, state);
    if (!dlg) return std::nullopt;
    HFONT font = message_font(dpi);
    HWND field = create_controls(dlg, inst, layout, font, windows_name, current_name);

    SendMessageW(field, EM_SETSEL, 0, -1);
    EnableWindow(owner, FALSE);
    ShowWindow(dlg, SW_SHOW);
    SetFocus(field);

    const std::optional<WPARAM> quit = run_modal_loop(dlg, state);
    std::string name;
    if (state.result == Result::Ok) name = read_name(field);

    // The main window is enabled before the dialog goes, so that activation
    // returns to it rather than to another program's window.
    EnableWindow(owner, TRUE);
    DestroyWindow(dlg);
    if (font) DeleteObject(font);
    SetForegroundWindow(owner);

    // The loop took the program's quit message; without this the main loop
    // would run on with no window.
    if (quit) PostQuitMessage(static_cast<int>(*quit));
    if (state.result != Result::Ok) return std::nullopt;
    return name;
}

}  // namespace tallowmere
