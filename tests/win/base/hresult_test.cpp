// The base layer's one way to fail, in the form the audio stream uses: a
// failing call, and a call that succeeds without its object, both end the
// function with the caller's own result type.
#include <gtest/gtest.h>

#include <windows.h>

#include <string_view>

#include "base/win/hresult.h"

using namespace tallowmere;

namespace {

struct Outcome {
    bool failed = false;
    HRESULT hr = E_UNEXPECTED;
    bool went_on = false;  // the function passed the check
    std::string_view step;
};

Outcome failure(HRESULT hr, std::string_view step) { return {true, hr, false, step}; }

HRESULT answer(HRESULT hr) { return hr; }

Outcome checked(HRESULT call, void* object) {
    TM_RETURN_IF_FAILED_OR_NULL_AS(answer(call), object, failure);
    return {false, S_OK, true, {}};
}

TEST(HResult, FailedOrNullEndsWithTheCallersType) {
    int thing = 0;
    struct Case {
        const char* why;
        HRESULT call;
        void* object;
        Outcome want;
    };
    const Case cases[] = {
        {"success with its object", S_OK, &thing, {false, S_OK, true}},
        {"S_FALSE is a success", S_FALSE, &thing, {false, S_OK, true}},
        {"a failure, object or not", E_NOINTERFACE, &thing, {true, E_NOINTERFACE, false}},
        {"a failure without object (AUDCLNT_E_DEVICE_INVALIDATED)",
         static_cast<HRESULT>(0x88890004),
         nullptr,
         {true, static_cast<HRESULT>(0x88890004), false}},
        {"success without its object counts as S_OK", S_OK, nullptr, {true, S_OK, false}},
        {"S_FALSE without its object too", S_FALSE, nullptr, {true, S_OK, false}},
    };
    for (const Case& c : cases) {
        const Outcome o = checked(c.call, c.object);
        EXPECT_EQ(o.failed, c.want.failed) << c.why;
        EXPECT_EQ(o.hr, c.want.hr) << c.why;
        EXPECT_EQ(o.went_on, c.want.went_on) << c.why;
        // The failure names the call that failed, as written.
        EXPECT_EQ(o.step, c.want.failed ? "answer" : "") << c.why;
    }
}

}  // namespace
