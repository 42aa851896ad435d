// Thread: the thread that makes the scope, which must also end it.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace tallowmere {

// COM on this thread for the scope's life, in the apartment asked for. Only
// a successful start is undone (S_FALSE included: a second start on the
// thread is counted too); a failed one (another apartment chosen already)
// is left alone.
class ComScope {
public:
    explicit ComScope(DWORD apartment) noexcept : hr_(CoInitializeEx(nullptr, apartment)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    HRESULT result() const noexcept { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace tallowmere
