// Thread: a screenshot worker. See clipboard_dib.h.
#include "shot/win/clipboard_dib.h"

#include "shot/pixels.h"

namespace tallowmere {

bool copy_dib_to_clipboard(HWND window, std::span<const std::uint8_t> bgr, std::uint32_t width, std::uint32_t height) {
    const std::optional<DibLayout> layout = dib_layout(width, height);
    if (!layout) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, layout->total_bytes);
    if (!block) return false;
    void* memory = GlobalLock(block);
    if (!memory) {
        GlobalFree(block);
        return false;
    }
    const bool filled = write_dib({static_cast<std::uint8_t*>(memory), layout->total_bytes}, bgr, width, height);
    GlobalUnlock(block);
    if (!filled || !OpenClipboard(window)) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    // Once SetClipboardData has taken the block the system owns it; only a
    // refused block is still ours to free.
    const bool handed_over = SetClipboardData(CF_DIB, block) != nullptr;
    CloseClipboard();
    if (!handed_over) GlobalFree(block);
    return handed_over;
}

}  // namespace tallowmere
