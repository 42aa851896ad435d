// The clipboard half of a screenshot: the picture as a 24-bit bottom-up
// CF_DIB.
//
// Thread: a screenshot worker. The clipboard is opened for the main window
// (which then owns the clipboard content) although that window belongs to
// the main thread; Windows allows this, and the main thread keeps pumping
// messages, so the ownership messages other programs send reach it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace tallowmere {

// Puts `bgr` (width x 3 bytes per row, top to bottom) on the clipboard as
// CF_DIB for `window`. False when the block cannot be allocated or locked
// (the clipboard is not touched), or the clipboard cannot be opened or
// refuses the block (the block is freed and the clipboard keeps its old
// content, unless it was emptied just before the refusal).
bool copy_dib_to_clipboard(HWND window, std::span<const std::uint8_t> bgr, std::uint32_t width, std::uint32_t height);

}  // namespace tallowmere
