// Thread: any.
#pragma once

#include <windows.h>

#include "base/win/handle.h"

namespace tallowmere::test {

// A second handle to the same kernel object, owned by whoever takes it: a
// fixture keeps its own event to wait on and set, and gives a record that
// owns its event (CaptureShared) a copy, so that either may close first.
inline unique_handle handle_copy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {};
    return unique_handle(copy);
}

}  // namespace tallowmere::test
