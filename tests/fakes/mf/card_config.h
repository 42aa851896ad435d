// The virtual capture card's configuration: a small line-based text that a
// test writes and names with TM_VIRTUAL_CARD (format in README.md). Plain
// data and a pure parser, no platform types: the DLL side turns these into
// media types, activation objects and samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowmere::vcard {

// What the source draws into a sample of a type. Other subtypes carry a few
// dummy bytes (the program has to ask the reader to convert them, which
// Wine's reader cannot do).
enum class PictureFormat : std::uint8_t { Nv12, P010, Yuy2, Uyvy, I420, Yv12, Rgb32, Dummy };

enum class BufferKind : std::uint8_t { TwoD, Memory };

// One native media type. Optional attributes are written into the media type
// only when the configuration gives them.
struct TypeSpec {
    // Data1 of a subtype GUID on the standard video base (a FOURCC, or the
    // Direct3D format number 20/21/22 for RGB24/ARGB32/RGB32); absent: the
    // media type has no MF_MT_SUBTYPE.
    std::optional<std::uint32_t> subtype;
    PictureFormat picture = PictureFormat::Dummy;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // width, height
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rate;  // numerator, denominator

    std::optional<std::int32_t> stride;                                   // MF_MT_DEFAULT_STRIDE
    std::optional<std::uint32_t> interlace = 2;                           // MF_MT_INTERLACE_MODE (2 = progressive)
    std::optional<std::uint32_t> matrix;                                  // MF_MT_YUV_MATRIX
    std::optional<std::uint32_t> range;                                   // MF_MT_VIDEO_NOMINAL_RANGE
    std::optional<std::uint32_t> transfer;                                // MF_MT_TRANSFER_FUNCTION
    std::optional<std::uint32_t> primaries;                               // MF_MT_VIDEO_PRIMARIES
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_aspect;  // MF_MT_PIXEL_ASPECT_RATIO

    // Buffer layout of the samples.
    BufferKind buffer = BufferKind::TwoD;
    std::uint32_t pitch = 0;  // bytes per row of the first plane; 0 = natural / Wine's choice
    std::uint32_t rows = 0;   // rows of the first plane in the buffer; 0 = height
    bool bottom_up = false;   // RGB only: last picture row first in memory (negative stride)

    // Per-sample field flags of a mixed-interlace type, used cyclically:
    // 'P' progressive, 'T' top field first, 'B' bottom field first,
    // '-' no interlace attributes on the sample.
    std::string fields = "PTB";
};

struct DeviceSpec {
    std::string name;  // UTF-8
    std::string link;  // UTF-8
    int line = 0;      // where the device starts, for notes

    bool gone = false;                    // not listed, cannot be opened
    bool unplug = false;                  // after end of stream the device counts as gone until the file changes
    bool no_name = false;                 // activation object without a friendly name attribute
    bool no_link = false;                 // activation object without a symbolic link attribute
    bool bad_name = false;                // friendly name ends in an unpaired UTF-16 surrogate
    std::uint32_t open_hr = 0;            // MFCreateDeviceSource result; 0 = a new source
    std::optional<std::uint64_t> frames;  // end of stream after this many samples
    std::string stamps;                   // file of the frame stamps (frame_stamps.h); empty: none

    std::vector<TypeSpec> types;
};

struct CardConfig {
    std::vector<DeviceSpec> devices;
    std::vector<std::string> notes;  // one per line that was ignored, "line N: why"
};

CardConfig parse_card_config(std::string_view text);

// The first device whose link equals `link` with ASCII letters folded (gone
// devices included; the caller decides what gone means).
const DeviceSpec* find_device(const CardConfig& config, std::string_view link);

bool links_equal(std::string_view a, std::string_view b);

// Row bytes of the first plane of a picture (the natural pitch).
std::uint32_t natural_pitch(PictureFormat f, std::uint32_t width);

}  // namespace tallowmere::vcard
