// The two mf.dll functions the program imports, and the configuration they
// read. Any thread (see virtual_card.h); the unplug registry is guarded by
// its own lock, held only to copy values in or out.
#include "virtual_card.h"

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "card_source.h"

namespace tallowmere::vcard {

namespace {

struct Registry {
    std::mutex lock;
    std::string text;                    // the configuration text last read
    std::vector<std::string> unplugged;  // links, valid while `text` stays the same
    std::string noted;                   // the text whose notes went to stderr
};

Registry& registry() {
    static Registry r;
    return r;
}

// The file named by TM_VIRTUAL_CARD (windows_path: the Unix paths of the test
// scripts are welcome).
std::wstring config_path() {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"TM_VIRTUAL_CARD", path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n >= std::size(path)) return {};
    return windows_path(std::wstring_view(path, n));
}

std::string read_config_text() {
    const std::wstring path = config_path();
    if (path.empty()) return {};
    // Shared for writing and deleting, so a test can replace the file while a
    // source is polling it.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buf[4096];
    DWORD got = 0;
    // A configuration is a few lines; anything past 1 MB is not one.
    while (text.size() < (1u << 20) && ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    return text;
}

}  // namespace

void note(std::string_view text) noexcept {
    std::fprintf(stderr, "virtual card: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

// Test scripts on the Unix side may give a Unix path: Wine's kernel32
// converts it (wine_get_dos_file_name, absent on Windows, where such a path
// means nothing anyway).
std::wstring windows_path(std::wstring_view path) {
    if (path.empty() || path[0] != L'/') return std::wstring(path);
    using ToDos = wchar_t*(__cdecl*)(const char*);
    const auto to_dos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!to_dos) return std::wstring(path);
    wchar_t* dos = to_dos(narrow(path).c_str());
    if (!dos) return {};
    std::wstring out(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

CardConfig load_config() noexcept {
    const std::string text = read_config_text();
    CardConfig cfg = parse_card_config(text);
    std::vector<std::string> unplugged;
    bool print = false;
    {
        Registry& r = registry();
        std::lock_guard g(r.lock);
        if (text != r.text) {
            r.text = text;
            r.unplugged.clear();  // a rewritten file is a replug
        }
        unplugged = r.unplugged;
        if (text != r.noted) {
            r.noted = text;
            print = true;
        }
    }
    if (print) {
        for (const std::string& n : cfg.notes) note(n);
    }
    for (DeviceSpec& d : cfg.devices) {
        if (std::any_of(unplugged.begin(), unplugged.end(), [&](const std::string& l) { return links_equal(l, d.link); }))
            d.gone = true;
    }
    return cfg;
}

void mark_unplugged(std::string_view link) noexcept {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    r.unplugged.emplace_back(link);
}

HRESULT open_device(std::string_view link, IMFMediaSource** source) noexcept {
    const CardConfig cfg = load_config();
    const DeviceSpec* dev = find_device(cfg, link);
    HRESULT hr = S_OK;
    // What Windows answers for a link whose device is not there.
    if (!dev || dev->gone)
        hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    else if (dev->open_hr != 0)
        hr = static_cast<HRESULT>(dev->open_hr);
    else
        hr = CardSource::create(*dev, source);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    trace("open " + std::string(link) + " " + code);
    return hr;
}

void trace(std::string_view event) noexcept {
    // Read each time: a Windows test may set the variable after the DLL has
    // loaded; the program lists devices every 2 s at most, so the cost does
    // not matter.
    wchar_t name[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"TM_VIRTUAL_CARD_TRACE", name, static_cast<DWORD>(std::size(name)));
    if (n == 0 || n >= std::size(name)) return;
    const std::wstring path = windows_path(std::wstring_view(name, n));
    if (path.empty()) return;
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ",
                  frequency.QuadPart
                      ? static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart)
                      : 0.0);
    const std::string line = stamp + std::string(event) + "\n";
    // One append per line under one lock, so lines of two threads never mix
    // and a reader sees whole lines in the order they happened.
    static std::mutex lock;
    std::lock_guard g(lock);
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

}  // namespace tallowmere::vcard

using namespace tallowmere::vcard;

// Only video capture devices exist here; asking for audio devices (or for no
// source type) lists none, as Wine's own mf.dll does.
extern "C" HRESULT WINAPI MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** activates, UINT32* count) {
    if (!attributes || !activates || !count) return E_POINTER;
    *activates = nullptr;
    *count = 0;
    GUID type{};
    if (FAILED(attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &type)) ||
        type != MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)
        return S_OK;

    const CardConfig cfg = load_config();
    std::vector<IMFActivate*> list;
    std::string listed;
    for (const DeviceSpec& d : cfg.devices) {
        if (d.gone) continue;
        IMFActivate* a = nullptr;
        if (SUCCEEDED(create_activate(d, &a))) {
            list.push_back(a);
            listed += " " + d.link;
        }
    }
    trace("list " + std::to_string(list.size()) + listed);
    if (list.empty()) return S_OK;
    auto* array = static_cast<IMFActivate**>(CoTaskMemAlloc(list.size() * sizeof(IMFActivate*)));
    if (!array) {
        for (IMFActivate* a : list) a->Release();
        return E_OUTOFMEMORY;
    }
    std::copy(list.begin(), list.end(), array);
    *activates = array;
    *count = static_cast<UINT32>(list.size());
    return S_OK;
}

extern "C" HRESULT WINAPI MFCreateDeviceSource(IMFAttributes* attributes, IMFMediaSource** source) {
    if (!attributes || !source) return E_POINTER;
    *source = nullptr;
    wchar_t* link = nullptr;
    UINT32 length = 0;
    const HRESULT hr = attributes->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, &link,
                                                      &length);
    if (FAILED(hr)) return hr;
    const std::string utf8 = narrow(std::wstring_view(link, length));
    CoTaskMemFree(link);
    return open_device(utf8, source);
}
