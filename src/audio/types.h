// Plain descriptions of audio endpoints and of the audio thread's state.
#pragma once

#include <string>

namespace tallowmere {

// An audio endpoint; identified by id, name serves matching and display.
struct AudioEndpoint {
    std::string id;    // IMMDevice::GetId, UTF-8
    std::string name;  // friendly name, UTF-8 (empty when unreadable)

    friend bool operator==(const AudioEndpoint&, const AudioEndpoint&) = default;
};

// Which side of the audio endpoints a listing covers.
enum class AudioDirection : unsigned char { Capture, Render };

struct AudioState {
    enum class Kind : unsigned char { Starting, Running, NoMatch, Off, Failed };
    Kind kind = Kind::Starting;
    std::string text;  // only for Failed: "0x" + eight lower-case hex digits

    friend bool operator==(const AudioState&, const AudioState&) = default;
};

// The running pass-through's figures, as the info panel shows them.
struct AudioLevels {
    float buffer_ms = 0.0f;       // the render level's time average over the last second
    float target_ms = 0.0f;       // what the level is steered to
    float correction_ppm = 0.0f;  // the resampler's, in whole ppm: positive when the card runs fast

    friend bool operator==(const AudioLevels&, const AudioLevels&) = default;
};

// "Running", "Failed(0x80004001)", ...: for reports and test messages, not
// for the window (the overlay words its own texts).
std::string audio_state_name(const AudioState& s);

}  // namespace tallowmere
