// Finding the capture card's own sound input among the capture endpoints by
// name. Windows names a card's audio endpoint after the card ("Digital Audio
// Interface (Cam Link 4K)"), so a key from the card's name usually finds it;
// failing that, shared significant words decide.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/types.h"
#include "base/choices.h"

namespace tallowmere {

// The significant words of a name: lower-cased (full Unicode mapping), split
// at everything that is neither a letter nor a digit, without one-byte words,
// digit-only words and the generic words of device names ("usb", "audio", ...).
// In order, with repetitions.
std::vector<std::string> name_words(std::string_view name);

// The key of a card name: the text between the first "(" and the last ")"
// when both are present in that order, else the whole name; trimmed and
// lower-cased.
std::string sound_source_key(std::string_view card_name);

// The capture endpoint that belongs to the card called `card_name`, from
// `endpoints` in enumeration order (a copy), or nothing.
//
// An empty key (no card name yet, or "( )") never matches: every name
// contains the empty text, so it would pick the first capture endpoint,
// typically the computer's own microphone, and play it through the speakers.
std::optional<AudioEndpoint> match_sound_source(std::string_view card_name, const std::vector<AudioEndpoint>& endpoints);

// The endpoint the source choice names: Auto matches by the card name, Off
// gives nothing, Id looks for that exact endpoint id.
std::optional<AudioEndpoint> pick_sound_source(const AudioSourceChoice& choice, std::string_view card_name,
                                               const std::vector<AudioEndpoint>& endpoints);

}  // namespace tallowmere
