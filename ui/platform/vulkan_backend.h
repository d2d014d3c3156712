// The toolkit's Vulkan backend, built here from its shipped source so that pictures can be bound with the
// backend's own layouts (the packaged 1.86 backend draws the font texture only).
#pragma once

#include <vulkan/vulkan.h>

namespace vesk::ui::platform::vulkan_backend {

/// The descriptor set layout (one combined image sampler with the backend's sampler), the pipeline layout
/// of the backend's pipeline and its font set; null handles before ImGui_ImplVulkan_Init.
struct Layouts {
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorSet font_set = VK_NULL_HANDLE;  // the set the backend binds for all its drawing: the fonts
};
[[nodiscard]] Layouts layouts();

}  // namespace vesk::ui::platform::vulkan_backend
