// Listing the video capture devices Media Foundation knows.
//
// Thread: any thread with COM and Media Foundation started (the capture
// thread, the probe on the main thread, the window thread for the menu).
// Touches no shared state.
#pragma once

#include <windows.h>
#include <mfobjects.h>

#include <vector>

#include "capture/types.h"

namespace tallowmere {

// Friendly name and symbolic link of every video capture device, in the order
// Media Foundation returns them. A field that cannot be read, or whose UTF-16
// text has an unpaired surrogate, is empty. Any failure gives an empty list.
std::vector<VideoDevice> list_video_devices();

// The devices of an array MFEnumDeviceSources returned: null entries are
// skipped, every entry is released and the array is freed with
// CoTaskMemFree (a null array gives an empty list).
std::vector<VideoDevice> take_video_devices(IMFActivate** array, UINT32 count);

}  // namespace tallowmere
