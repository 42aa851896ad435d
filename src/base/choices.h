// The user's choices that the subsystems read (capture pins modes by
// profile key, render applies the picture choices, audio follows the source
// and channel choices). The settings model (main/settings.h) stores them; these types
// live below every subsystem so that none of them reaches up into main.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere {

enum class RangeChoice : std::uint8_t { Auto = 0, Limited = 1, Full = 2 };
enum class DeinterlaceChoice : std::uint8_t { Auto = 0, Off = 1, Top = 2, Bottom = 3 };
enum class AspectChoice : std::uint8_t { Auto = 0, Wide = 1, Classic = 2, Ultrawide = 3, Stretch = 4, Fill = 5 };
// Which of the card's channels each speaker plays: each its own (as the card
// delivers them), the left one on every speaker (a console or camera that
// feeds one side only), or the average of all of them on every speaker. A
// card with one channel plays it on every speaker whatever the choice.
enum class AudioChannelsChoice : std::uint8_t { AsDelivered = 0, Left = 1, Mono = 2 };

// A capture mode the user pinned for a device.
struct ModeChoice {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0.0;    // numerator / denominator, 0 when the denominator is 0
    std::string format;  // subtype display name, e.g. "NV12"

    friend bool operator==(const ModeChoice&, const ModeChoice&) = default;
};

struct AudioSourceChoice {
    enum class Kind : std::uint8_t { Auto, Off, Id };
    Kind kind = Kind::Auto;
    std::string id;  // only for Id

    friend bool operator==(const AudioSourceChoice&, const AudioSourceChoice&) = default;
};

// Link with ASCII A-Z lowered; everything else unchanged.
std::string profile_key(std::string_view link);
// ASCII-case-insensitive comparison of two links (non-ASCII bytes exact).
bool links_equal(std::string_view a, std::string_view b);

}  // namespace tallowmere
