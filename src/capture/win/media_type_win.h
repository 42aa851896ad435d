// Media types at the Media Foundation edge: GUID conversion, the native-type
// listing of a source reader, and setting the chosen type (with the Magewell
// rewrite and the reader conversion) on it. The rules themselves are
// capture/media_type.h.
//
// Thread: the capture thread, which owns the source reader, during an open.
// Touches no shared state.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/win/hresult.h"
#include "capture/media_type.h"

namespace tallowmere {

// The failure of an open that a failing call ended: its HRESULT, no text.
inline OpenError open_error(HRESULT hr, std::string_view step) {
    return OpenError{hresult_bits(hr), {}, std::string(step)};
}

Guid to_guid(const GUID& g) noexcept;
GUID to_win_guid(const Guid& g) noexcept;

// The NativeType of one media type: subtype, frame size, frame rate (0/0
// when missing), HDR from the transfer function. Absent without a subtype or
// a frame size.
std::optional<NativeType> native_type_of(IMFMediaType* type, std::uint32_t index);

// Native types of the first video stream, index 0 up to 1999, stopping at
// the first failure or null type; types without a subtype or frame size are
// left out.
std::vector<NativeType> list_native_types(IMFSourceReader* reader);

struct SetTypeResult {
    NativeType chosen;       // the native type in use, with the size and rate set on it
    bool converted = false;  // the reader converts it into another subtype
    friend bool operator==(const SetTypeResult&, const SetTypeResult&) = default;
};

// Chooses a native type (saved mode, Magewell signal, ranking) and sets it on
// the reader's first video stream. For a Magewell signal without an applying
// saved mode, the signal's size and rate are written into the type first;
// when the reader refuses the type, the unchanged native type is set instead.
// A subtype the frame path cannot take is then converted by the reader to the
// first it accepts of P010 (deep sources only), NV12, YUY2, RGB32.
// Failures: OpenError{0, "kein Format"}, OpenError{hr} of a failing call,
// OpenError{0, subtype name} when no output subtype is accepted.
std::variant<SetTypeResult, OpenError> choose_and_set_media_type(IMFSourceReader* reader,
                                                                 const std::vector<NativeType>& types,
                                                                 const std::optional<ModeChoice>& mode,
                                                                 const std::optional<Signal>& signal,
                                                                 std::uint32_t rate_cap);

}  // namespace tallowmere
