// A minimal headless Vulkan renderer that runs the picture shaders the way
// the Direct3D 11 path does: one full-screen triangle per pass, no vertex
// buffer, the constant block at b0, t0/t1, linear and point samplers, into a
// colour target of the chosen format. Built for lavapipe (llvmpipe), works on
// any Vulkan 1.1 device.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/constants.h"

namespace tallowmere::gpu {

struct Texel {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0;
};

class Gpu;

class Image {
public:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    VkFormat format() const { return format_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    friend class Gpu;
    Image() = default;
    VkDevice device_ = VK_NULL_HANDLE;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    std::uint32_t width_ = 0, height_ = 0, levels_ = 1;
};

class Gpu {
public:
    // nullptr on failure, with why; no_device tells a machine without any
    // usable Vulkan device from a fault of the harness or the driver.
    static std::unique_ptr<Gpu> create(const std::string& spirv_dir, std::string& why, bool& no_device);
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;
    ~Gpu();

    const std::string& device_name() const { return device_name_; }
    bool can_filter(VkFormat format) const;
    bool can_render(VkFormat format) const;

    // A sampled texture; levels[i] holds mip level i as tightly packed rows.
    std::unique_ptr<Image> texture(VkFormat format, std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::vector<std::uint8_t>>& levels);
    // A colour target that can be sampled by a later pass and read back.
    std::unique_ptr<Image> target(VkFormat format, std::uint32_t width, std::uint32_t height);

    // Clears target to opaque black, then draws the triangle with vs and the
    // pixel shader `entry` into viewport. t1 may be null (a dummy is bound).
    bool draw(const char* entry, const ShaderConstants& constants, const Image& target, const Viewport& viewport,
              const Image& t0, const Image* t1);
    // Level 0 of a target, converted to floats.
    std::optional<std::vector<Texel>> read(const Image& image);

    // Last failing step, for test messages.
    const std::string& error() const { return error_; }

private:
    Gpu() = default;
    bool init(const std::string& spirv_dir, std::string& why, bool& no_device);
    bool fail(const char* step, VkResult r);
    std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
    bool make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory);
    std::unique_ptr<Image> make_image(VkFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t levels,
                                      VkImageUsageFlags usage);
    bool begin();
    bool submit();
    void transition(VkImage image, std::uint32_t levels, VkImageLayout from, VkImageLayout to);
    VkRenderPass render_pass(VkFormat format);
    VkPipeline pipeline(const std::string& entry, VkFormat format);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptors_ = VK_NULL_HANDLE;
    VkSampler linear_ = VK_NULL_HANDLE;
    VkSampler point_ = VK_NULL_HANDLE;
    std::map<std::string, VkShaderModule> modules_;
    std::map<VkFormat, VkRenderPass> passes_;
    std::map<std::pair<std::string, VkFormat>, VkPipeline> pipelines_;
    std::unique_ptr<Image> dummy_;
    std::string device_name_;
    std::string error_;
};

}  // namespace tallowmere::gpu
