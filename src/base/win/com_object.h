// Thread: any (the count is atomic; what the object does is its own).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace tallowmere {

// IUnknown for a COM class of ours: AddRef/Release on an atomic count that
// starts at one (the reference `new` hands out, see adopt_com), and
// QueryInterface answering IUnknown and every interface listed, the first
// standing for IUnknown. An interface beyond the list (a base interface of
// a listed one, an aggregated marshaler) is answered by overriding
// query_other. wrl/implements.h would do this, but MinGW-w64 10 lacks it.
//
// The destructor is virtual so that Release deletes the whole object; the
// extra slot sits after every interface method, where no COM caller looks.
// COM interfaces have no virtual destructor by design: a COM object deletes
// itself in Release, never through an interface pointer.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(First)) {
            *out = static_cast<First*>(this);
        } else if (!((iid == __uuidof(Rest) && (*out = static_cast<Rest*>(this), true)) || ...)) {
            return query_other(iid, out);
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() noexcept override {
        // acq_rel: the thread that drops the last reference must see every
        // write the others made before they let go.
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

protected:
    ComObject() noexcept = default;
    virtual ~ComObject() = default;

    // Fills `*out` (with its reference counted) or answers E_NOINTERFACE.
    virtual HRESULT query_other(REFIID, void**) noexcept { return E_NOINTERFACE; }

    // For query_other: answers `iid` when it names Base, a base interface of
    // the listed interface Through (IMFAttributes of an IMFActivate).
    template <class Base, class Through>
    HRESULT answer_as(REFIID iid, void** out) noexcept {
        if (iid != __uuidof(Base)) return E_NOINTERFACE;
        *out = static_cast<Base*>(static_cast<Through*>(this));
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace tallowmere
