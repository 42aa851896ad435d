// Thread: the thread that makes the scope, which must also end it. Apart
// from com_scope.h so that only the users of Media Foundation see mfapi.h
// (MinGW-w64 10's mfapi.h clashes with audioclient.h when it comes first).
#pragma once

#include <windows.h>
#include <mfapi.h>

namespace tallowmere {

// Media Foundation for the scope's life, shut down only when the start
// succeeded. Made after the thread's ComScope, so that it ends first.
class MediaFoundationScope {
public:
    MediaFoundationScope() noexcept : hr_(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
    ~MediaFoundationScope() {
        if (SUCCEEDED(hr_)) MFShutdown();
    }
    MediaFoundationScope(const MediaFoundationScope&) = delete;
    MediaFoundationScope& operator=(const MediaFoundationScope&) = delete;

    HRESULT result() const noexcept { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace tallowmere
