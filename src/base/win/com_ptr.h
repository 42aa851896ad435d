// Thread: any.
#pragma once

#include <wrl/client.h>

namespace tallowmere {

// A ComPtr that takes over the reference `p` already carries (a fresh `new`
// of a COM class of ours). ComPtr::Attach is meant to do exactly this, but
// MinGW-w64's wrl/client.h (as shipped with Debian 12) AddRefs inside Attach,
// so an object adopted that way never reached zero there: the sample callback
// and its event handle stayed alive after every reopen of the card.
template <class T>
Microsoft::WRL::ComPtr<T> adopt_com(T* p) noexcept {
    Microsoft::WRL::ComPtr<T> c;
    *c.GetAddressOf() = p;
    return c;
}

}  // namespace tallowmere
