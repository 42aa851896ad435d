// A render device for a hidden 320 x 240 test window, made before each test
// and released before the window goes (and before the process ends: a
// device left to static destruction outlives Wine's graphics driver).
//
// Thread: the test's own thread.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "render/win/render_device.h"
#include "win/render/render_test_support.h"

namespace tallowmere::test {

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = make_test_window(320, 240, false);
        ASSERT_TRUE(window_);
        RenderFailure why;
        dev_ = create_render_device(window_, 320, 240, &why);
        ASSERT_TRUE(dev_) << "create_render_device: " << (why.step ? why.step : "") << " 0x" << std::hex << why.hr;
    }
    void TearDown() override {
        dev_.reset();
        if (window_) DestroyWindow(window_);
        pump();
    }

    HWND window_ = nullptr;
    std::unique_ptr<RenderDevice> dev_;
};

}  // namespace tallowmere::test
