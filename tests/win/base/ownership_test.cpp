// What the program's owned resources promise: a handle closed exactly once
// by its last owner, COM undone only when this scope started it, and the
// IUnknown of our COM classes (identity, counting, deletion at zero).
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <utility>

#include "base/win/com_object.h"
#include "base/win/com_scope.h"
#include "base/win/handle.h"

using namespace tallowmere;

namespace {

bool is_open(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

TEST(UniqueHandle, TheLastOwnerClosesOnceAndReleaseHandsOver) {
    HANDLE raw = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        unique_handle a(raw);
        unique_handle b(std::move(a));
        EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from handle is what is checked
        EXPECT_EQ(b.get(), raw);
        unique_handle c;
        c = std::move(b);
        EXPECT_TRUE(is_open(raw)) << "a move must not close";
    }
    EXPECT_FALSE(is_open(raw)) << "the last owner closes";

    HANDLE kept = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    {
        unique_handle h(kept);
        HANDLE out = h.release();
        EXPECT_EQ(out, kept);
    }
    EXPECT_TRUE(is_open(kept)) << "a released handle is the caller's";
    unique_handle replaced(kept);
    replaced.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    EXPECT_FALSE(is_open(kept)) << "reset closes the handle it replaces";

    EXPECT_FALSE(unique_handle(nullptr));
    EXPECT_FALSE(unique_handle(INVALID_HANDLE_VALUE));  // what CreateFile fails with

    // close() reports CloseHandle's answer (a file's write-back failure
    // shows there) and leaves the owner empty, so nothing closes twice.
    HANDLE closed_early = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    unique_handle early(closed_early);
    EXPECT_TRUE(early.close());
    EXPECT_FALSE(early);
    EXPECT_FALSE(is_open(closed_early));
    EXPECT_TRUE(early.close()) << "an empty owner is closed already";
    // A value that names no handle: CloseHandle refuses it, and so must close().
    EXPECT_FALSE(unique_handle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7ff0))).close());
}

// COM's own answer tells whether a scope left the thread initialised:
// S_OK when nothing runs, S_FALSE when the apartment is still there.
TEST(ComScope, UndoesOnlyTheStartItMade) {
    std::thread([] {
        {
            const ComScope com(COINIT_MULTITHREADED);
            EXPECT_EQ(com.result(), S_OK);
        }
        const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(again, S_OK) << "the scope ends COM on the thread";
        if (SUCCEEDED(again)) CoUninitialize();

        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            const ComScope other(COINIT_MULTITHREADED);
            EXPECT_EQ(other.result(), RPC_E_CHANGED_MODE);
        }
        const HRESULT still = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(still, S_FALSE) << "a failed start must leave the apartment it found";
        if (SUCCEEDED(still)) CoUninitialize();
        CoUninitialize();
    }).join();
}

class Factory final : public ComObject<IClassFactory, IAgileObject> {
public:
    explicit Factory(bool* gone, IUnknown* extra) : gone_(gone), extra_(extra) {}
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP LockServer(BOOL) noexcept override { return S_OK; }

private:
    ~Factory() override { *gone_ = true; }
    HRESULT query_other(REFIID iid, void** out) noexcept override {
        if (iid != __uuidof(IPersist) || !extra_) return E_NOINTERFACE;
        extra_->AddRef();
        *out = extra_;
        return S_OK;
    }
    bool* gone_;
    IUnknown* extra_;
};

TEST(ComObject, AnswersItsInterfacesCountsAndDeletesAtZero) {
    bool gone = false, extra_gone = false;
    auto* extra = new Factory(&extra_gone, nullptr);
    auto* f = new Factory(&gone, static_cast<IClassFactory*>(extra));

    struct Case {
        IID iid;
        HRESULT hr;
        void* expected;  // the pointer QueryInterface must give
    };
    const Case cases[] = {
        {__uuidof(IUnknown), S_OK, static_cast<IClassFactory*>(f)},
        {__uuidof(IClassFactory), S_OK, static_cast<IClassFactory*>(f)},
        {__uuidof(IAgileObject), S_OK, static_cast<IAgileObject*>(f)},
        {__uuidof(IPersist), S_OK, static_cast<IClassFactory*>(extra)},  // through query_other
        {__uuidof(IStream), E_NOINTERFACE, nullptr},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f->QueryInterface(c.iid, &out), c.hr);
        EXPECT_EQ(out, c.expected);
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(f->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);

    // Every answered query took a reference and its Release gave it back:
    // the count is where `new` left it.
    EXPECT_EQ(f->AddRef(), 2u);
    EXPECT_EQ(f->Release(), 1u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(f->Release(), 0u);
    EXPECT_TRUE(gone) << "the last Release deletes the object";
    EXPECT_FALSE(extra_gone);
    EXPECT_EQ(extra->Release(), 0u);
    EXPECT_TRUE(extra_gone);
}

}  // namespace
