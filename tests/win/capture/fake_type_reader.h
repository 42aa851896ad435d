// A source reader that only serves media types, for the tests of the listing,
// the choice and the setting of types. Wine's real reader converts nothing
// and needs a media source; this one lets a test say which types exist,
// which indices fail and which types SetCurrentMediaType accepts, and
// records what was offered.
//
// Thread: the test's own thread only. Made with new and held by a ComPtr
// (adopt_com), as any COM object.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/win/com_object.h"
#include "base/win/com_ptr.h"
#include "capture/media_type.h"
#include "capture/win/media_type_win.h"

namespace tallowmere::test {

using Microsoft::WRL::ComPtr;

inline ComPtr<IMFMediaType> copy_type(IMFMediaType* t) {
    ComPtr<IMFMediaType> c;
    if (FAILED(MFCreateMediaType(&c))) return nullptr;
    if (t) t->CopyAllItems(c.Get());
    return c;
}

// A video type with the given subtype, size and (when den != 0 or num != 0) rate.
inline ComPtr<IMFMediaType> video_type(const Guid& subtype, UINT32 w, UINT32 h, UINT32 num = 0, UINT32 den = 0) {
    ComPtr<IMFMediaType> t;
    MFCreateMediaType(&t);
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, to_win_guid(subtype));
    MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, w, h);
    if (num != 0 || den != 0) MFSetAttributeRatio(t.Get(), MF_MT_FRAME_RATE, num, den);
    return t;
}

// What one SetCurrentMediaType call offered.
struct Offered {
    Guid subtype;
    UINT32 width = 0, height = 0;
    std::optional<std::pair<UINT32, UINT32>> rate;
    bool major_video = false;
};

inline Offered describe(IMFMediaType* t) {
    Offered o;
    GUID g{};
    if (SUCCEEDED(t->GetGUID(MF_MT_SUBTYPE, &g))) o.subtype = to_guid(g);
    if (SUCCEEDED(t->GetGUID(MF_MT_MAJOR_TYPE, &g))) o.major_video = g == MFMediaType_Video;
    MFGetAttributeSize(t, MF_MT_FRAME_SIZE, &o.width, &o.height);
    UINT32 n = 0, d = 0;
    if (SUCCEEDED(MFGetAttributeRatio(t, MF_MT_FRAME_RATE, &n, &d))) o.rate = std::make_pair(n, d);
    return o;
}

class FakeTypeReader final : public ComObject<IMFSourceReader> {
public:
    static constexpr DWORD video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

    std::vector<ComPtr<IMFMediaType>> natives;  // served as fresh copies, like a real reader
    DWORD repeat_first = 0;                     // when > 0: natives[0] for every index below it
    std::map<DWORD, HRESULT> native_failures;   // GetNativeMediaType(index) fails with this
    std::optional<DWORD> null_at;               // GetNativeMediaType(index) gives S_OK and null
    // SetCurrentMediaType's answer for an offered type; accepts all by default.
    std::function<HRESULT(const Offered&)> accept = [](const Offered&) { return S_OK; };

    std::vector<Offered> offered;  // every SetCurrentMediaType, in order
    ComPtr<IMFMediaType> current;  // the last accepted type
    int native_calls = 0;
    bool other_stream_used = false;


    // IMFSourceReader
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override {
        ++native_calls;
        if (!type) return E_POINTER;
        *type = nullptr;
        if (stream != video) {
            other_stream_used = true;
            return MF_E_INVALIDSTREAMNUMBER;
        }
        if (auto it = native_failures.find(index); it != native_failures.end()) return it->second;
        if (null_at && *null_at == index) return S_OK;
        IMFMediaType* source = nullptr;
        if (repeat_first > 0 && index < repeat_first && !natives.empty())
            source = natives[0].Get();
        else if (repeat_first == 0 && index < natives.size())
            source = natives[index].Get();
        if (!source) return MF_E_NO_MORE_TYPES;
        *type = copy_type(source).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
        if (!type) return E_POINTER;
        *type = nullptr;
        if (stream != video) {
            other_stream_used = true;
            return MF_E_INVALIDSTREAMNUMBER;
        }
        if (!current) return MF_E_NOT_INITIALIZED;
        *type = copy_type(current.Get()).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) override {
        if (stream != video || reserved != nullptr) {
            other_stream_used = true;
            return E_INVALIDARG;
        }
        if (!type) return E_POINTER;
        offered.push_back(describe(type));
        const HRESULT hr = accept(offered.back());
        if (SUCCEEDED(hr)) current = copy_type(type);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD, DWORD, DWORD*, DWORD*, LONGLONG*, IMFSample**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }

    // What a caller left counted: one is the owner's own.
    ULONG refs() {
        AddRef();
        return Release();
    }

private:
};

// Media Foundation started for one test binary's fixtures.
class MfStarted {
public:
    MfStarted() {
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        mf_ = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
    }
    ~MfStarted() {
        if (mf_) MFShutdown();
        if (com_) CoUninitialize();
    }
    MfStarted(const MfStarted&) = delete;
    MfStarted& operator=(const MfStarted&) = delete;

private:
    bool com_ = false;
    bool mf_ = false;
};

}  // namespace tallowmere::test
