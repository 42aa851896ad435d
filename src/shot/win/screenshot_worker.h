// The screenshot worker "bildschirmfoto": one short-lived thread per
// screenshot, started by the render thread with the read-back picture. It
// writes the PNG under Pictures\Tallowmere, puts the picture on the
// clipboard and tells the window how it went.
//
// Thread: the worker's own. It owns the pixel buffer and touches no shared
// state except the clipboard and the message it posts. Workers are not
// joined and may overlap; each picks its file name by creating the file
// exclusively (png_file.h), so overlapping workers never share a file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/win/hresult.h"

namespace tallowmere {

// What the render thread hands over (moved to the worker, freed by it).
struct ScreenshotJob {
    std::vector<std::uint8_t> pixels;  // BGRA, rows top to bottom, width x 4 bytes each, no gap
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    HWND window = nullptr;  // the main window: clipboard owner and receiver of WM_APP_SCREENSHOT
};

struct ScreenshotResult {
    bool written = false;  // every PNG step succeeded
    bool copied = false;   // the clipboard took the picture
    std::wstring file;     // the file created, empty when none
    FailedCall failure;    // the PNG step that failed, when one did
};

// The worker's steps between COM start and the message, with the folder
// given (absent: the known folder could not be read). No folder, or one
// that cannot be created: nothing is written and the clipboard stays as it
// is. Otherwise the PNG is written and, whatever became of it, the picture
// goes on the clipboard. `job.pixels` is turned into 24-bit rows in place.
// A job whose buffer does not hold width x height x 4 bytes does nothing.
ScreenshotResult save_screenshot(ScreenshotJob& job, const std::optional<std::filesystem::path>& folder);

// The thread body: COM (multithreaded apartment), save_screenshot() into
// screenshot_folder(), then WM_APP_SCREENSHOT to job.window with wParam 1
// when the file was written, else 0; the buffer is freed on return.
void screenshot_worker(ScreenshotJob job);

// The same body writing into `folder` instead of the Pictures folder. Kept in
// the program: it is one line over the same body, and the tests need their
// own folders (Wine links Pictures to the Unix home).
void screenshot_worker_into(ScreenshotJob job, const std::filesystem::path& folder);

}  // namespace tallowmere
