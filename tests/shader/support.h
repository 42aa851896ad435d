// Test pictures, their upload in the texture layout of the Direct3D path,
// and comparison of a GPU result with the CPU reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/types.h"
#include "gpu.h"
#include "reference.h"

namespace tallowmere::shader_test {

// Whether the machine has no usable Vulkan device at all (then why), as the
// one device of the test process found it.
struct NoDevice {
    bool none = false;
    std::string why;
};
NoDevice no_device();

// The one device of the test process; skips the test when the machine has no
// Vulkan device at all (main.cpp decides whether that may pass as a skip),
// fails it when the device exists but does not work.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    gpu::Gpu& gpu() { return *gpu_; }

private:
    gpu::Gpu* gpu_ = nullptr;
};

// Packed frames in the capture layout: NV12/P010 luma then interleaved
// chroma at half size rounded up; YUY2/UYVY one texel per two pixels; BGRA.
// Code values are 8-bit, or 10-bit for P010 (stored << 6).
using LumaAt = std::function<int(std::uint32_t x, std::uint32_t y)>;
using ChromaAt = std::function<std::pair<int, int>(std::uint32_t cx, std::uint32_t cy)>;  // (Cb, Cr)
using RgbAt = std::function<std::array<int, 3>(std::uint32_t x, std::uint32_t y)>;
std::vector<std::uint8_t> pack_420(PixelFormat format, std::uint32_t w, std::uint32_t h, const LumaAt& luma,
                                   const ChromaAt& chroma);
// chroma is indexed by pixel pair (x / 2) and row.
std::vector<std::uint8_t> pack_422(PixelFormat format, std::uint32_t w, std::uint32_t h, const LumaAt& luma,
                                   const ChromaAt& chroma);
std::vector<std::uint8_t> pack_bgra(std::uint32_t w, std::uint32_t h, const RgbAt& rgb);

// The textures of one frame, as the renderer creates them: NV12 R8 + R8G8,
// P010 R16 + R16G16, YUY2/UYVY RGBA8 of half width, BGRA B8G8R8A8.
struct FrameTextures {
    std::unique_ptr<gpu::Image> t0, t1;
};
FrameTextures upload_frame(gpu::Gpu& gpu, PixelFormat format, const std::vector<std::uint8_t>& packed, std::uint32_t w,
                           std::uint32_t h);

// Entry point of the conversion pass for a format.
const char* conversion_entry(PixelFormat format);

// An image as RGBA8, RGB10A2 or RGBA32F texture bytes.
std::vector<std::uint8_t> texture_bytes(const reference::Image& image, VkFormat format);

// Every pixel within tolerance, alpha 1. Reports the worst pixel.
::testing::AssertionResult matches(const std::vector<gpu::Texel>& gpu, const reference::Image& expected,
                                   double tolerance);
// Relative to the pixel's brightest channel, for absolute light levels.
::testing::AssertionResult matches_relative(const std::vector<gpu::Texel>& gpu, const reference::Image& expected,
                                            double relative, double absolute_floor);

reference::Image flat(std::uint32_t w, std::uint32_t h, reference::Rgb c);

}  // namespace tallowmere::shader_test
