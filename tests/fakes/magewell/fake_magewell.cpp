// A stand-in for Magewell's LibMWCapture.dll, for tests only. It answers the
// seven calls Tallowmere makes, from a configuration file named by the
// environment variable TM_FAKE_MAGEWELL (format in README.md). Without a
// configuration it initialises and has no channels, so it never disturbs a
// test that does not use it.
//
// Threads: any; every call takes one lock. The file is read again on every
// MWRefreshDevice so a test can change the signal while the program runs.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Channel {
    std::wstring path;
    std::int32_t state = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t interlaced = 0;
    std::uint32_t duration = 0;
    bool fail_path = false;
    bool fail_open = false;
    bool fail_status = false;
};

struct Config {
    bool refuse_init = false;
    std::vector<Channel> channels;
};

// An open channel: a copy of the channel as it was when it was opened.
struct Handle {
    Channel channel;
};

std::mutex lock;
Config config;
std::set<Handle*> open_handles;

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

bool read_file(std::string& out) {
    wchar_t name[32768];
    const DWORD n = GetEnvironmentVariableW(L"TM_FAKE_MAGEWELL", name, 32768);
    if (n == 0 || n >= 32768) return false;
    FILE* f = _wfopen(name, L"rb");
    if (!f) return false;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

long long number(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 0); }

Channel channel_of(const std::vector<std::string>& words) {
    Channel c;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::string& w = words[k];
        const std::size_t eq = w.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "path")
            c.path = widen(value);
        else if (key == "state")
            c.state = static_cast<std::int32_t>(number(value));
        else if (key == "width")
            c.width = static_cast<std::int32_t>(number(value));
        else if (key == "height")
            c.height = static_cast<std::int32_t>(number(value));
        else if (key == "interlaced")
            c.interlaced = static_cast<std::uint8_t>(number(value));
        else if (key == "duration")
            c.duration = static_cast<std::uint32_t>(number(value));
        else if (key == "fail") {
            c.fail_path = value.find("path") != std::string::npos;
            c.fail_open = value.find("open") != std::string::npos;
            c.fail_status = value.find("status") != std::string::npos;
        }
    }
    return c;
}

// No file, or an unreadable one: defaults (init succeeds, no channels).
Config load() {
    Config c;
    std::string text;
    if (!read_file(text)) return c;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        const std::vector<std::string> words = words_of(line);
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "refuse_init")
            c.refuse_init = true;
        else if (words[0] == "channel")
            c.channels.push_back(channel_of(words));
    }
    return c;
}

void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI MWCaptureInitInstance() {
    std::lock_guard g(lock);
    config = load();
    return config.refuse_init ? FALSE : TRUE;
}

__declspec(dllexport) LONG WINAPI MWRefreshDevice() {
    std::lock_guard g(lock);
    config = load();
    return 0;
}

__declspec(dllexport) int WINAPI MWGetChannelCount() {
    std::lock_guard g(lock);
    return static_cast<int>(config.channels.size());
}

// Writes at most 512 units; a path of 512 units or more fills the buffer
// with no terminating zero, as the real library may.
__declspec(dllexport) LONG WINAPI MWGetDevicePath(int index, WCHAR* path) {
    std::lock_guard g(lock);
    if (index < 0 || static_cast<std::size_t>(index) >= config.channels.size() || !path) return 1;
    const Channel& c = config.channels[static_cast<std::size_t>(index)];
    if (c.fail_path) return 1;
    const std::size_t n = c.path.size() < 512 ? c.path.size() : 512;
    std::memcpy(path, c.path.data(), n * sizeof(WCHAR));
    if (n < 512) path[n] = L'\0';
    return 0;
}

__declspec(dllexport) HANDLE WINAPI MWOpenChannelByPath(const WCHAR* path) {
    std::lock_guard g(lock);
    if (!path) return nullptr;
    const std::wstring wanted(path);
    for (const Channel& c : config.channels) {
        if (c.path.substr(0, 512) != wanted) continue;
        if (c.fail_open) return nullptr;
        Handle* h = new Handle{c};
        open_handles.insert(h);
        return h;
    }
    return nullptr;
}

__declspec(dllexport) void WINAPI MWCloseChannel(HANDLE channel) {
    std::lock_guard g(lock);
    Handle* h = static_cast<Handle*>(channel);
    if (open_handles.erase(h) != 0) delete h;
}

__declspec(dllexport) LONG WINAPI MWGetVideoSignalStatus(HANDLE channel, void* status) {
    std::lock_guard g(lock);
    Handle* h = static_cast<Handle*>(channel);
    if (!open_handles.contains(h) || !status) return 1;
    if (h->channel.fail_status) return 1;
    auto* p = static_cast<unsigned char*>(status);
    put_u32(p + 0, static_cast<std::uint32_t>(h->channel.state));
    put_u32(p + 12, static_cast<std::uint32_t>(h->channel.width));
    put_u32(p + 16, static_cast<std::uint32_t>(h->channel.height));
    p[28] = h->channel.interlaced;
    put_u32(p + 29, h->channel.duration);
    return 0;
}

// Test hook, not part of the real library: channels opened and not closed.
__declspec(dllexport) int WINAPI FakeMagewellOpenHandles() {
    std::lock_guard g(lock);
    return static_cast<int>(open_handles.size());
}

}  // extern "C"
