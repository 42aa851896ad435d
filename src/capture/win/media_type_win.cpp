// Thread: the capture thread during an open; see media_type_win.h.
#include "capture/win/media_type_win.h"

#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

#include <cstring>

#include "base/win/hresult.h"
#include "capture/colour.h"

using Microsoft::WRL::ComPtr;

namespace tallowmere {

namespace {

constexpr DWORD first_video_stream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr DWORD max_native_types = 2000;

// GetNativeMediaType, with a null type reported as a failure.
HRESULT native_type(IMFSourceReader* reader, DWORD index, ComPtr<IMFMediaType>& out) {
    out.Reset();
    TM_RETURN_IF_FAILED(reader->GetNativeMediaType(first_video_stream, index, &out));
    return out ? S_OK : E_POINTER;
}

HRESULT set_type(IMFSourceReader* reader, IMFMediaType* type) {
    return reader->SetCurrentMediaType(first_video_stream, nullptr, type);
}

// A new type asking the reader to convert into `subtype`. No frame rate: the
// reader keeps the source's.
HRESULT try_conversion(IMFSourceReader* reader, const Guid& subtype, std::uint32_t width, std::uint32_t height) {
    ComPtr<IMFMediaType> type;
    TM_RETURN_IF_FAILED(MFCreateMediaType(&type));
    const GUID sub = to_win_guid(subtype);
    TM_RETURN_IF_FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video));
    TM_RETURN_IF_FAILED(type->SetGUID(MF_MT_SUBTYPE, sub));
    TM_RETURN_IF_FAILED(MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height));
    return set_type(reader, type.Get());
}

}  // namespace

Guid to_guid(const GUID& g) noexcept {
    Guid out;
    out.data1 = g.Data1;
    out.data2 = g.Data2;
    out.data3 = g.Data3;
    std::memcpy(out.data4, g.Data4, sizeof out.data4);
    return out;
}

GUID to_win_guid(const Guid& g) noexcept {
    GUID out;
    out.Data1 = static_cast<unsigned long>(g.data1);
    out.Data2 = g.data2;
    out.Data3 = g.data3;
    std::memcpy(out.Data4, g.data4, sizeof out.Data4);
    return out;
}

std::optional<NativeType> native_type_of(IMFMediaType* type, std::uint32_t index) {
    GUID subtype{};
    UINT64 size = 0;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) return std::nullopt;
    if (FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) return std::nullopt;
    NativeType t;
    t.subtype = to_guid(subtype);
    t.width = static_cast<std::uint32_t>(size >> 32);
    t.height = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
    UINT64 rate = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_RATE, &rate))) {
        t.rate_num = static_cast<std::uint32_t>(rate >> 32);
        t.rate_den = static_cast<std::uint32_t>(rate & 0xFFFFFFFFu);
    }
    t.index = index;
    UINT32 transfer = 0;
    t.hdr = SUCCEEDED(type->GetUINT32(MF_MT_TRANSFER_FUNCTION, &transfer)) && transfer_of(transfer) != Transfer::Sdr;
    return t;
}

std::vector<NativeType> list_native_types(IMFSourceReader* reader) {
    std::vector<NativeType> types;
    for (DWORD i = 0; i < max_native_types; ++i) {
        ComPtr<IMFMediaType> type;
        if (FAILED(native_type(reader, i, type))) break;  // MF_E_NO_MORE_TYPES ends every listing
        if (std::optional<NativeType> t = native_type_of(type.Get(), i)) types.push_back(*t);
    }
    return types;
}

std::variant<SetTypeResult, OpenError> choose_and_set_media_type(IMFSourceReader* reader,
                                                                 const std::vector<NativeType>& types,
                                                                 const std::optional<ModeChoice>& mode,
                                                                 const std::optional<Signal>& signal,
                                                                 std::uint32_t rate_cap) {
    const std::optional<TypeChoice> choice = choose_native_type_by_rule(types, mode, signal, rate_cap);
    if (!choice) return OpenError{0, "kein Format", {}};
    const NativeType& native = types[choice->index];

    ComPtr<IMFMediaType> type;
    TM_RETURN_IF_FAILED_AS(native_type(reader, native.index, type), open_error);

    SetTypeResult result;
    result.chosen = native;
    // A Magewell card often offers types that do not match its input (a fixed
    // list of sizes); its driver takes the signal's size and rate written
    // into any of them. A saved mode is the user's word and is left alone.
    if (choice->rule != ChoiceRule::SavedMode && signal) {
        if (const std::optional<FrameOverride> o = magewell_rewrite(native, *signal)) {
            if (SUCCEEDED(MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, o->width, o->height)) &&
                SUCCEEDED(MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, o->rate_num, o->rate_den))) {
                result.chosen.width = o->width;
                result.chosen.height = o->height;
                result.chosen.rate_num = o->rate_num;
                result.chosen.rate_den = o->rate_den;
            } else {
                // Half-written: start again from the unchanged type.
                TM_RETURN_IF_FAILED_AS(native_type(reader, native.index, type), open_error);
            }
        }
    }

    if (FAILED(set_type(reader, type.Get()))) {
        // The unchanged native type, in case the rewrite is what the reader refused.
        TM_RETURN_IF_FAILED_AS(native_type(reader, native.index, type), open_error);
        TM_RETURN_IF_FAILED_AS(set_type(reader, type.Get()), open_error);
        result.chosen = native;
    }

    const std::vector<Guid> targets = conversion_targets(native.subtype);
    if (targets.empty()) return result;
    for (const Guid& target : targets) {
        if (SUCCEEDED(try_conversion(reader, target, result.chosen.width, result.chosen.height))) {
            result.converted = true;
            return result;
        }
    }
    return OpenError{0, subtype_name(native.subtype), {}};
}

}  // namespace tallowmere
