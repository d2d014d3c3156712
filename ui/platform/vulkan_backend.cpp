// Builds the toolkit's shipped Vulkan backend in this program and reads three of its handles.
#include "ui/platform/vulkan_backend.h"

#include "imgui_impl_vulkan.cpp"  // NOLINT(bugprone-suspicious-include): the backend is built from its source

namespace vesk::ui::platform::vulkan_backend {

Layouts layouts() {
    if (ImGui::GetCurrentContext() == nullptr) return {};
    ImGui_ImplVulkan_Data* data = ImGui_ImplVulkan_GetBackendData();
    if (data == nullptr) return {};
    return {data->DescriptorSetLayout, data->PipelineLayout, data->DescriptorSet};
}

}  // namespace vesk::ui::platform::vulkan_backend
