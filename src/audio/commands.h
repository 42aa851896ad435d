// When a command to the audio thread changes something. A repeated command
// (the window tick resends the running card's name whenever the device
// changes, the menu may resend the same choice) must not restart a running
// stream: that would drop sound.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/choices.h"

namespace tallowmere {

// Same kind, and for Id the same id byte for byte.
bool same_source_choice(const AudioSourceChoice& a, const AudioSourceChoice& b);

// A source command changes the state unless both the card name (byte for
// byte) and the choice are the same as before.
bool source_command_changes(std::string_view current_name, const AudioSourceChoice& current_choice,
                            std::string_view new_name, const AudioSourceChoice& new_choice);

// An output command changes the state unless both are absent or both name
// the same id byte for byte.
bool output_command_changes(const std::optional<std::string>& current, const std::optional<std::string>& wanted);

}  // namespace tallowmere
