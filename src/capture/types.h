// Plain descriptions of a capture device, its media types and its frames.
// Shared by the capture side (which produces them), the renderer, the menu,
// the overlay and the probe report. No platform types here: the Windows code
// converts GUIDs and attributes into these once, at the edge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/choices.h"  // Matrix, Transfer: a signal's values and the user's overrides alike

namespace tallowmere {

// Layout of the packed pixels of a Frame (see capture/copy_planes.h).
enum class PixelFormat : std::uint8_t { Nv12 = 0, P010 = 1, Yuy2 = 2, Uyvy = 3, Bgra = 4 };

// The subtypes the frame path copies itself, by buffer layout (the capture
// side's own: capture/media_type.h maps subtypes onto these, and
// capture/copy_planes.h copies each into its PixelFormat).
enum class SubtypeClass : std::uint8_t {
    Nv12 = 0,
    P010 = 1,
    Yuy2 = 2,
    Uyvy = 3,
    I420 = 4,   // I420 and IYUV: Y, U, V planes
    Yv12 = 5,   // Y, V, U planes
    Rgb32 = 6,  // RGB32 and ARGB32
};

struct ColorInfo {
    Matrix matrix = Matrix::Bt709;
    bool full_range = false;
    Transfer hdr = Transfer::Sdr;
    // Absent: progressive. true: interlaced, top field first. false: bottom first.
    std::optional<bool> interlaced;
    // Pixel aspect numerator, denominator; never 0.
    std::pair<std::uint32_t, std::uint32_t> pixel_aspect{1, 1};

    friend bool operator==(const ColorInfo&, const ColorInfo&) = default;
};

// A GUID in its platform-neutral form (same field layout as Windows' GUID).
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// One native media type of a capture device, in enumeration order.
struct NativeType {
    Guid subtype;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rate_num = 0;  // both 0 when the type has no frame rate
    std::uint32_t rate_den = 0;
    std::uint32_t index = 0;  // index in the native-type enumeration
    bool hdr = false;         // transfer function PQ or HLG

    // numerator / denominator, 0 when the denominator is 0.
    double frame_rate() const {
        return rate_den == 0 ? 0.0 : static_cast<double>(rate_num) / static_cast<double>(rate_den);
    }
    friend bool operator==(const NativeType&, const NativeType&) = default;
};

// The input-signal state of a Magewell card, as its library reports it.
enum class SignalState : std::uint8_t { NoSignal = 0, Unsupported = 1, Locking = 2, Locked = 3 };

// A usable input signal as a Magewell card reports it.
struct Signal {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0.0;
    bool interlaced = false;

    friend bool operator==(const Signal&, const Signal&) = default;
};

// A video capture device as Media Foundation lists it. Identified by link.
struct VideoDevice {
    std::string name;  // friendly name (UTF-8), empty when unreadable
    std::string link;  // symbolic link (UTF-8), empty when unreadable

    friend bool operator==(const VideoDevice&, const VideoDevice&) = default;
};

struct CaptureState {
    enum class Kind : std::uint8_t { Starting, NoDevice, Opening, Running, Busy, Failed };
    Kind kind = Kind::Starting;
    std::string text;  // only for Failed: what failed ("0x80004005", "kein Format", "MJPEG", ...)

    static CaptureState failed(std::string why) { return {Kind::Failed, std::move(why)}; }
    friend bool operator==(const CaptureState&, const CaptureState&) = default;
};

// What the capture side publishes about the device; guarded by the status
// lock of CaptureShared.
struct CaptureStatus {
    std::vector<NativeType> modes;                              // all native types of the device
    std::optional<std::pair<std::string, std::string>> device;  // (friendly name, link)
    CaptureState state;
    std::optional<Signal> signal;
    std::optional<NativeType> chosen;  // with the size and rate set on it
    double measured_rate = 0.0;        // frames per second
    std::optional<ColorInfo> colour;
    bool converted = false;                   // the reader converts the subtype
    std::optional<SignalState> signal_state;  // Magewell cards only, as last read
};

// One captured frame, tightly packed in the layout of its PixelFormat.
struct Frame {
    std::vector<std::uint8_t> pixels;
    std::int64_t arrival = 0;  // QueryPerformanceCounter value at arrival
    ColorInfo colour;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::Nv12;
};

}  // namespace tallowmere
