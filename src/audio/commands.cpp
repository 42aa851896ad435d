/*
 * Compares a command's values with the current ones by value and stores nothing.
 */
#include "audio/commands.h"

namespace tallowmere {

bool same_source_choice(const AudioSourceChoice& a, const AudioSourceChoice& b) {
    if (a.kind != b.kind) return false;
    // The id counts only for Kind::Id: two Auto choices holding different ids are still the same.
    return a.kind != AudioSourceChoice::Kind::Id || a.id == b.id;
}

bool source_command_changes(std::string_view current_name, const AudioSourceChoice& current_choice,
                            std::string_view new_name, const AudioSourceChoice& new_choice) {
    return current_name != new_name || !same_source_choice(current_choice, new_choice);
}

bool output_command_changes(const std::optional<std::string>& current, const std::optional<std::string>& wanted) {
    // An absent value differs from a present but empty string.
    return current != wanted;
}

}  // namespace tallowmere
