#include "capture/capture_state.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(CaptureStateMapping, HresultsAndTexts) {
    using K = CaptureState::Kind;
    struct Case {
        std::uint32_t hr;
        const char* text;
        CaptureState expected;
    };
    const Case cases[] = {
        {0x80070005u, "", {K::Busy, ""}},                       // access denied
        {0x80070020u, "", {K::Busy, ""}},                       // sharing violation
        {0xC00D3704u, "", {K::Busy, ""}},                       // hardware MFT failed to start streaming
        {0xC00D3EA3u, "", {K::Busy, ""}},                       // recording device preempted
        {0xC00D3EA2u, "", CaptureState::failed("0xc00d3ea2")},  // invalidated: a neighbour, not busy
        {0x80004005u, "", CaptureState::failed("0x80004005")},
        {0x00000001u, "", CaptureState::failed("0x00000001")},  // eight digits, lower case
        {0x80070006u, "", CaptureState::failed("0x80070006")},
        {0u, "kein Format", CaptureState::failed("kein Format")},
        {0xC00D5212u, "MJPEG", CaptureState::failed("MJPEG")},
        {0x80070005u, "MJPEG", {K::Busy, ""}},  // a busy device is busy whatever step refused it
    };
    for (const Case& c : cases) EXPECT_EQ(failure_state(c.hr, c.text), c.expected) << std::hex << c.hr;
}

TEST(CaptureStateMapping, DiagnosticText) {
    using K = CaptureState::Kind;
    EXPECT_EQ(to_diag({K::Starting, ""}), "Starting");
    EXPECT_EQ(to_diag({K::NoDevice, ""}), "NoDevice");
    EXPECT_EQ(to_diag({K::Opening, ""}), "Opening");
    EXPECT_EQ(to_diag({K::Running, ""}), "Running");
    EXPECT_EQ(to_diag({K::Busy, ""}), "Busy");
    EXPECT_EQ(to_diag(CaptureState::failed("0x80070005")), "Failed(\"0x80070005\")");
    EXPECT_EQ(to_diag(CaptureState::failed("kein Format")), "Failed(\"kein Format\")");
}

}  // namespace
}  // namespace tallowmere
