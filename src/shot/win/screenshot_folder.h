// Where screenshots go: the folder "Tallowmere" in the user's Pictures.
//
// Thread: any (the screenshot workers; the window thread for the menu's
// "open screenshot folder"). Touches no shared state.
#pragma once

#include <filesystem>
#include <optional>

namespace tallowmere {

// The known folder Pictures (SHGetKnownFolderPath, FOLDERID_Pictures,
// flags 0) joined with "Tallowmere". Nothing when the known folder cannot
// be read. The folder itself may not exist yet.
std::optional<std::filesystem::path> screenshot_folder();

// Creates `folder` together with any missing parents. True when it exists
// as a folder afterwards (also when it was there already); false when it,
// or a parent, cannot be made, or a file stands in its place.
bool create_folder(const std::filesystem::path& folder);

}  // namespace tallowmere
