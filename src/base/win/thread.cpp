// Thread creation for every worker of the program (any thread may call it).
#include "base/win/thread.h"

namespace tallowmere {
namespace {

struct Start {
    std::function<void()> body;
};

DWORD WINAPI thread_entry(void* p) {
    std::unique_ptr<Start> start(static_cast<Start*>(p));
    start->body();
    return 0;
}

// SetThreadDescription exists from Windows 10 1607 on; look it up so an older
// kernel32 (or a Wine build without it) only loses the name.
void name_thread(HANDLE h, const wchar_t* name) {
    using Fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const Fn fn = [] {
        HMODULE k = GetModuleHandleW(L"kernel32.dll");
        return k ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(k, "SetThreadDescription"))) : nullptr;
    }();
    if (fn) fn(h, name);
}

}  // namespace

std::optional<Thread> Thread::start(const wchar_t* name, std::function<void()> body) {
    auto* start = new Start{std::move(body)};
    HANDLE h = CreateThread(nullptr, 0, thread_entry, start, CREATE_SUSPENDED, nullptr);
    if (!h) {
        const DWORD err = GetLastError();
        delete start;
        SetLastError(err);
        return std::nullopt;
    }
    name_thread(h, name);
    ResumeThread(h);
    return Thread(h);
}

}  // namespace tallowmere
