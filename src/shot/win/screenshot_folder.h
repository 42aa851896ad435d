// Where screenshots go: the user's Pictures folder joined with "Tallowmere".
//
// Thread: any thread (the screenshot worker, and the window thread for the
// menu's "Open screenshot folder"). Touches no shared state.
#pragma once

#include <filesystem>
#include <optional>

namespace tallowmere {

// SHGetKnownFolderPath(FOLDERID_Pictures, 0) / "Tallowmere"; absent when the
// known folder cannot be read.
std::optional<std::filesystem::path> screenshot_folder();

// Creates the folder with any missing parents; true when it exists afterwards.
bool create_folder(const std::filesystem::path& folder);

}  // namespace tallowmere
