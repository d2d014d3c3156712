// Vulkan renderer: our own swapchain (its images can be copied for screenshots) under the toolkit's Vulkan
// backend, and descriptor sets of our own for pictures.
#include <SDL.h>
#include <SDL_vulkan.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "ui/platform/context.h"
#include "ui/platform/renderer.h"
#include "ui/platform/vulkan_backend.h"

// Vulkan's create-info records are filled as {sType} with every other member zeroed.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vesk::ui::platform {

namespace {

// Builds the message from the step and the numeric VkResult: "creating the device" with -3 gives
// "Vulkan: creating the device failed (-3)".
std::string vk_error(const char* what, VkResult result) {
    return std::string("Vulkan: ") + what + " failed (" + std::to_string(static_cast<int>(result)) + ")";
}

// The handles of one sampled picture or the font atlas. They start null, so one that was only
// partly made can still go through `destroy`, as Vulkan ignores null handles there.
struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

// Draws with one command buffer and one fence, so at most one frame is in flight. A frame goes
// `new_frame`, `upload`, `render`, then `read_back` if captured, then `present`. The first two may
// record into the same command buffer through `one_time`, so they must not run while `render` is
// recording.
class VulkanRenderer final : public Renderer {
  public:
    explicit VulkanRenderer(SDL_Window* window) : window_(window) {}
    // Also runs after an `init` that stopped half way; `destroy` checks what exists.
    ~VulkanRenderer() override { destroy(); }
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    // Makes the Vulkan objects in order of dependence: instance, surface, device, pools,
    // synchronisation, swapchain, then the toolkit's backends. An error returns at once and leaves
    // what was made to the destructor.
    std::expected<void, std::string> init(const std::function<void()>& toolkit_ready) {
        // The usual two calls: the first gets the number of extensions, the second fills the list.
        // They are what SDL needs for a surface on this window system.
        unsigned count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, nullptr)) {
            return std::unexpected(std::string("Vulkan: ") + SDL_GetError());
        }
        std::vector<const char*> extensions(count);
        SDL_Vulkan_GetInstanceExtensions(window_, &count, extensions.data());
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "VeskBallistic";
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        instance_info.pApplicationInfo = &app;
        instance_info.enabledExtensionCount = count;
        instance_info.ppEnabledExtensionNames = extensions.data();
        if (VkResult r = vkCreateInstance(&instance_info, nullptr, &instance_); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating the instance", r));
        }
        // The surface comes before the choice of a device, since that choice depends on which
        // queue families can present to it.
        if (!SDL_Vulkan_CreateSurface(window_, instance_, &surface_)) {
            return std::unexpected(std::string("Vulkan: ") + SDL_GetError());
        }

        uint32_t devices = 0;
        vkEnumeratePhysicalDevices(instance_, &devices, nullptr);
        std::vector<VkPhysicalDevice> physical(devices);
        vkEnumeratePhysicalDevices(instance_, &devices, physical.data());
        // Takes the first device, in the driver's order, with a queue family that can both draw
        // and present. If family 0 only copies and family 1 does both, `family_` becomes 1 and the
        // search ends. One family for both means one queue and no ownership transfers between
        // families.
        for (VkPhysicalDevice candidate : physical) {
            uint32_t families = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
            std::vector<VkQueueFamilyProperties> props(families);
            vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, props.data());
            for (uint32_t i = 0; i < families; ++i) {
                VkBool32 present = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(candidate, i, surface_, &present);
                if ((props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && present == VK_TRUE) {
                    gpu_ = candidate;
                    family_ = i;
                    break;
                }
            }
            // The inner `break` leaves only the loop over families; this one ends the loop over
            // devices.
            if (gpu_ != VK_NULL_HANDLE) break;
        }
        if (gpu_ == VK_NULL_HANDLE)
            return std::unexpected(std::string("Vulkan: no device can draw to this window"));

        const float priority = 1;
        VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queue_info.queueFamilyIndex = family_;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        device_info.enabledExtensionCount = 1;
        device_info.ppEnabledExtensionNames = device_extensions;
        if (VkResult r = vkCreateDevice(gpu_, &device_info, nullptr, &device_); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating the device", r));
        }
        vkGetDeviceQueue(device_, family_, 0, &queue_);

        // Room for 64 sets of one picture each. The toolkit's backend gets this same pool through
        // its init record, so its font set counts against the 64 along with the pictures' sets.
        VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool_info.maxSets = 64;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &pool_size;
        if (VkResult r = vkCreateDescriptorPool(device_, &pool_info, nullptr, &pool_); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating the descriptor pool", r));
        }

        VkCommandPoolCreateInfo command_pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // Needed because `render` and `one_time` reset and record the same command buffer over and
        // over instead of allocating new ones.
        command_pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        command_pool_info.queueFamilyIndex = family_;
        if (VkResult r = vkCreateCommandPool(device_, &command_pool_info, nullptr, &command_pool_);
            r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating the command pool", r));
        }
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = command_pool_;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        vkAllocateCommandBuffers(device_, &alloc, &commands_);
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Starts signalled: the first wait, in `one_time` or `render`, comes before any submission
        // with this fence and would otherwise never return.
        fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        vkCreateFence(device_, &fence_info, nullptr, &fence_);
        VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        // `acquired_` holds back drawing until the swapchain image is ready; `rendered_` holds
        // back presenting until drawing is done.
        vkCreateSemaphore(device_, &semaphore_info, nullptr, &acquired_);
        vkCreateSemaphore(device_, &semaphore_info, nullptr, &rendered_);

        // Must come before the backend's init, which needs the render pass and the number of
        // images made here.
        if (auto made = make_swapchain(); !made) return made;

        // The toolkit's context need not exist before this call; both backends attached below
        // store their data in it.
        toolkit_ready();
        ImGui_ImplSDL2_InitForVulkan(window_);
        // Set apart from `backend_`, so that if the Vulkan backend fails to start, `destroy` still
        // shuts down the SDL one.
        sdl_backend_ = true;
        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = instance_;
        info.PhysicalDevice = gpu_;
        info.Device = device_;
        info.QueueFamily = family_;
        info.Queue = queue_;
        info.DescriptorPool = pool_;
        // The backend requires at least 2 here and an image count no smaller. With three swapchain
        // images both values are 3.
        info.MinImageCount = std::max<uint32_t>(2, static_cast<uint32_t>(images_.size()));
        info.ImageCount = static_cast<uint32_t>(images_.size());
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        if (!ImGui_ImplVulkan_Init(&info, render_pass_)) {
            return std::unexpected(std::string("Vulkan: the toolkit's renderer failed"));
        }
        backend_ = true;
        return {};
    }

    RendererKind kind() const override { return RendererKind::Vulkan; }

    // The atlas is uploaded on the first frame rather than in `init`, which leaves time to add
    // fonts in between. It goes ahead of the backend's own new-frame call and is attempted once
    // per renderer.
    void new_frame() override {
        if (!fonts_uploaded_) {
            upload_fonts();
            fonts_uploaded_ = true;
        }
        ImGui_ImplVulkan_NewFrame();
    }

    void upload(ImageRegistry& images) override {
        for (auto& entry : images.entries()) {
            // A non-null texture marks an entry as done, so calling this every frame costs little.
            // Pictures without an area are passed over, as Vulkan has no images of size zero.
            if (entry.texture != nullptr || entry.image.width <= 0 || entry.image.height <= 0) continue;
            // The toolkit's texture id is the descriptor set's handle itself; `bind_picture` casts
            // it back. On failure the entry keeps its null texture and is tried again at the next
            // call.
            if (auto set = upload_one(entry.image)) entry.texture = reinterpret_cast<ImTextureID>(set);
        }
    }

    // Records and submits one frame but doesn't show it, so that `read_back` can come in between.
    // Every early return leaves `submitted_` and `captured_` false, which turns the following
    // `present` and `read_back` into no-ops.
    void render(ImDrawData* draw_data, ImVec4 clear, bool capture) override {
        captured_ = false;
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window_, &width, &height);
        // A minimised window can have no area, and a swapchain can't be made for it.
        if (width <= 0 || height <= 0) return;
        // A resize shows up here as a difference from the swapchain's size, without waiting for
        // the driver to report it.
        if (static_cast<uint32_t>(width) != extent_.width ||
            static_cast<uint32_t>(height) != extent_.height || swapchain_ == VK_NULL_HANDLE) {
            if (!make_swapchain()) return;
        }
        // Once the previous submission is done, its command buffer may be reset and `acquired_`
        // has been waited on, so both can be used again.
        vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
        VkResult acquired =
            vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index_);
        // Out of date means that no image was handed out and the semaphore wasn't signalled, so
        // after a rebuild the same semaphore serves for one more try.
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
            if (!make_swapchain()) return;
            acquired =
                vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index_);
        }
        // Suboptimal still hands out a usable image and signals the semaphore, so the frame is
        // drawn as usual.
        if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) return;
        // Reset only now that a submission is certain to be tried: had it been reset before one of
        // the returns above, the next frame's wait would block for good.
        vkResetFences(device_, 1, &fence_);

        vkResetCommandBuffer(commands_, 0);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands_, &begin);
        VkClearValue clear_value{};
        clear_value.color = {{clear.x, clear.y, clear.z, clear.w}};
        VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        pass.renderPass = render_pass_;
        // The framebuffers are in the order of the swapchain's images, so the acquired index picks
        // the right one.
        pass.framebuffer = framebuffers_[index_];
        pass.renderArea.extent = extent_;
        pass.clearValueCount = 1;
        pass.pClearValues = &clear_value;
        vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
        // The backend calls `bind_picture` from inside the next call, and this is how that
        // callback finds the buffer being recorded.
        current_commands_ = commands_;
        ImGui_ImplVulkan_RenderDrawData(draw_data, commands_);
        vkCmdEndRenderPass(commands_);
        // Recorded after the render pass, since Vulkan doesn't allow image copies inside one, and
        // in the same submission, so the one fence covers drawing and copying.
        if (capture) record_copy();
        vkEndCommandBuffer(commands_);

        // Only the writing of colour waits for the image; earlier stages such as vertex work may
        // start before it is ready.
        const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired_;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands_;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &rendered_;
        // Signals `fence_` when the whole buffer is done, which is what `read_back`, `one_time`
        // and the next `render` wait for.
        vkQueueSubmit(queue_, 1, &submit, fence_);
        submitted_ = true;
        captured_ = capture;
    }

    // Must come before the next `render`, which clears `captured_` and may replace the capture
    // buffer along with the swapchain. `pixels_per_point` is left at its default of 1 here.
    std::optional<Screenshot> read_back() override {
        if (!captured_) return std::nullopt;
        // The submission returns before the GPU has copied anything; the buffer holds the frame
        // only once the fence is signalled.
        vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
        Screenshot shot;
        shot.width = static_cast<int>(extent_.width);
        shot.height = static_cast<int>(extent_.height);
        // Four bytes a pixel with no padding between rows: 800 by 600 gives 1,920,000 bytes, the
        // same packing that `record_copy` asks for.
        shot.rgba.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4);
        void* mapped = nullptr;
        vkMapMemory(device_, capture_memory_, 0, VK_WHOLE_SIZE, 0, &mapped);
        std::memcpy(shot.rgba.data(), mapped, shot.rgba.size());
        vkUnmapMemory(device_, capture_memory_);
        if (bgra_) {
            // Swaps the first and third byte of every pixel: (10, 20, 30, 255) in blue-first order
            // becomes (30, 20, 10, 255) in RGBA.
            for (std::size_t i = 0; i < shot.rgba.size(); i += 4) std::swap(shot.rgba[i], shot.rgba[i + 2]);
        }
        return shot;
    }

    void present() override {
        // Without a submission no image was acquired and `rendered_` won't be signalled, so there
        // is nothing to present.
        if (!submitted_) return;
        submitted_ = false;
        VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        // Presentation waits on the GPU for the drawing, so the processor needn't wait for the
        // fence here.
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &rendered_;
        info.swapchainCount = 1;
        info.pSwapchains = &swapchain_;
        info.pImageIndices = &index_;
        const VkResult r = vkQueuePresentKHR(queue_, &info);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) stale_ = true;
    }

    // Only records into the draw list; the binding happens later, when `render` hands the list to
    // the backend and the callbacks run in list order. `texture` must be an id set by `upload`,
    // and travels as the callback's user data.
    void draw_image(ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max, ImU32 tint) override {
        // The backend binds the font's set for every command: bind the picture's set around its quad.
        list.AddCallback(&VulkanRenderer::bind_picture, texture);
        list.AddImage(texture, min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
        // The toolkit's own marker value, a number made a pointer.
        list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);  // NOLINT(performance-no-int-to-ptr)
    }

  private:
    // The callback's one user pointer carries the picture's set, so the renderer has to be found
    // through the layer's context instead. Without one, the picture's set isn't bound.
    static void bind_picture(const ImDrawList*, const ImDrawCmd* command) {
        // The loop keeps the renderer in use in the layer's context.
        Context* layer = context();
        if (layer == nullptr || layer->renderer == nullptr) return;
        auto* self = static_cast<VulkanRenderer*>(static_cast<Renderer*>(layer->renderer));
        const auto layouts = vulkan_backend::layouts();
        auto set = reinterpret_cast<VkDescriptorSet>(command->UserCallbackData);
        // Bound as set 0 with the backend's own pipeline layout, which fits because `upload_one`
        // allocates the set with that pipeline's set layout.
        vkCmdBindDescriptorSets(self->current_commands_, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                layouts.pipeline_layout, 0, 1, &set, 0, nullptr);
    }

    template <class Record>
    void one_time(Record record) {
        // The command buffer is shared with `render`, so the last frame must be finished before it
        // is recorded anew.
        vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
        vkResetCommandBuffer(commands_, 0);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands_, &begin);
        record(commands_);
        vkEndCommandBuffer(commands_);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands_;
        // Submitted without the fence, which therefore stays signalled for the next wait. Waiting
        // for the queue instead makes the call synchronous, so callers may free what the commands
        // used as soon as it returns.
        vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
        vkQueueWaitIdle(queue_);
    }

    // Finds the first memory type that the resource allows (bit i of `bits` stands for type i) and
    // that has all the `wanted` properties. With `bits` 0b0110, if type 1 lacks a wanted property
    // and type 2 has them all, the result is 2. A `wanted` of 0 takes the first allowed type.
    std::optional<uint32_t> memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const {
        VkPhysicalDeviceMemoryProperties props;
        vkGetPhysicalDeviceMemoryProperties(gpu_, &props);
        for (uint32_t i = 0; i < props.memoryTypeCount; ++i) {
            if ((bits & (1u << i)) != 0 && (props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        }
        return std::nullopt;
    }

    // Makes a buffer that the processor can map, used both for staging uploads and for captures.
    // Coherent memory spares the callers flushing or invalidating the mapped range. The handles
    // are written straight into the caller's variables, which own them.
    bool make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device_, &info, nullptr, &buffer) != VK_SUCCESS) return false;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, buffer, &req);
        auto type = memory_type(req.memoryTypeBits,
                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (!type) return false;
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        // The driver's size, not the one asked for: it may be larger because of alignment.
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = *type;
        if (vkAllocateMemory(device_, &alloc, nullptr, &memory) != VK_SUCCESS) return false;
        vkBindBufferMemory(device_, buffer, memory, 0);
        return true;
    }

    // Builds the swapchain and all that depends on its size: views, framebuffers and the capture
    // buffer. `init` calls it first, `render` again after a resize or when the surface is out of
    // date. The format and render pass are made on the first call and kept, because the backend's
    // pipeline is built for them.
    std::expected<void, std::string> make_swapchain() {
        // The old framebuffers, views and capture buffer are destroyed below, and the GPU may
        // still be using them for the last frame.
        if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
        VkSurfaceCapabilitiesKHR caps;
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_, surface_, &caps);
        // Screenshots copy straight from the swapchain's images, which needs this usage; a surface
        // without it is refused at the start instead of failing at the first capture.
        if ((caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0) {
            return std::unexpected(std::string("Vulkan: the window's images can't be copied"));
        }
        if (format_.format == VK_FORMAT_UNDEFINED) {
            uint32_t count = 0;
            vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_, surface_, &count, nullptr);
            std::vector<VkSurfaceFormatKHR> formats(count);
            vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_, surface_, &count, formats.data());
            if (formats.empty())
                return std::unexpected(std::string("Vulkan: the window offers no image format"));
            // The first format offered is the fallback. The two preferred ones hold 8 bits a
            // channel without sRGB encoding, so the toolkit's colours reach the image as they are,
            // and they differ only in the order of red and blue, which `bgra_` records for
            // `read_back`.
            format_ = formats.front();
            for (const auto& f : formats) {
                if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
                    format_ = f;
                    break;
                }
            }
            bgra_ = format_.format == VK_FORMAT_B8G8R8A8_UNORM;
        }
        if (render_pass_ == VK_NULL_HANDLE) {
            VkAttachmentDescription colour{};
            colour.format = format_.format;
            colour.samples = VK_SAMPLE_COUNT_1_BIT;
            // Clearing at load makes the undefined initial layout below harmless: an image's old
            // contents aren't needed.
            colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            // The pass itself leaves the image ready to present, so a frame without a capture
            // needs no barrier. `record_copy` counts on this layout.
            colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
            VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            VkSubpassDescription subpass{};
            subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
            subpass.colorAttachmentCount = 1;
            subpass.pColorAttachments = &ref;
            // Ties the pass's first layout change to the stage at which `render` waits for
            // `acquired_`; otherwise the change could happen before the image is ready.
            VkSubpassDependency dependency{};
            dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
            dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
            info.attachmentCount = 1;
            info.pAttachments = &colour;
            info.subpassCount = 1;
            info.pSubpasses = &subpass;
            info.dependencyCount = 1;
            info.pDependencies = &dependency;
            if (VkResult r = vkCreateRenderPass(device_, &info, nullptr, &render_pass_); r != VK_SUCCESS) {
                return std::unexpected(vk_error("creating the render pass", r));
            }
        }
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window_, &width, &height);
        // Most surfaces dictate the size, say 1280 by 720, and it is used as it is. A width of
        // UINT32_MAX means that the swapchain decides, so SDL's drawable size is taken, at least 1
        // by 1.
        extent_ = caps.currentExtent.width != UINT32_MAX
                      ? caps.currentExtent
                      : VkExtent2D{static_cast<uint32_t>(std::max(width, 1)),
                                   static_cast<uint32_t>(std::max(height, 1))};
        if (extent_.width == 0 || extent_.height == 0)
            return std::unexpected(std::string("Vulkan: empty window"));

        VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        info.surface = surface_;
        // Asks for two images or the surface's minimum if that is higher, held to its maximum,
        // where 0 means no limit. Minimum 1 and maximum 8 give 2; minimum 3 and maximum 0 give 3;
        // minimum and maximum 1 give 1.
        info.minImageCount = std::max(caps.minImageCount, 2u);
        if (caps.maxImageCount > 0) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
        info.imageFormat = format_.format;
        info.imageColorSpace = format_.colorSpace;
        info.imageExtent = extent_;
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = caps.currentTransform;
        // Without opaque support, `x & -x` keeps the lowest supported bit, since exactly one mode
        // must be named: 0b1100 becomes 0b0100.
        info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
                                  ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                  : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                                             -caps.supportedCompositeAlpha);
        // The one mode that Vulkan requires every presenting surface to support; frames are shown
        // in step with the display, without tearing.
        info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
        info.clipped = VK_TRUE;
        // Naming the old swapchain lets the driver reuse its resources and hand the window over;
        // it still has to be destroyed, which `drop_swapchain` does.
        info.oldSwapchain = swapchain_;
        // Kept in a local until creation succeeds, so a failure leaves the handles of the old
        // swapchain in place for `drop_swapchain`.
        VkSwapchainKHR next = VK_NULL_HANDLE;
        if (VkResult r = vkCreateSwapchainKHR(device_, &info, nullptr, &next); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating the swapchain", r));
        }
        // Must come before `swapchain_` is replaced, or it would destroy the new one. It also
        // empties the vectors that the loop below appends to.
        drop_swapchain();
        swapchain_ = next;
        uint32_t count = 0;
        // The driver may make more images than asked for, so the count is read back.
        vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
        images_.resize(count);
        vkGetSwapchainImagesKHR(device_, swapchain_, &count, images_.data());
        // Adds one view and one framebuffer per image, keeping the three vectors parallel so that
        // the index from acquiring fits them all.
        for (VkImage image : images_) {
            VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            view_info.image = image;
            view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
            view_info.format = format_.format;
            view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView view = VK_NULL_HANDLE;
            vkCreateImageView(device_, &view_info, nullptr, &view);
            views_.push_back(view);
            VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
            fb.renderPass = render_pass_;
            fb.attachmentCount = 1;
            fb.pAttachments = &view;
            fb.width = extent_.width;
            fb.height = extent_.height;
            fb.layers = 1;
            VkFramebuffer framebuffer = VK_NULL_HANDLE;
            vkCreateFramebuffer(device_, &fb, nullptr, &framebuffer);
            framebuffers_.push_back(framebuffer);
        }
        // Skipped in the first call, made from `init` before the backend exists; there the count
        // goes in with the init record.
        if (backend_) ImGui_ImplVulkan_SetMinImageCount(std::max<uint32_t>(2, count));
        // Reserved with every swapchain, whether or not a capture is asked for, so its size always
        // follows `extent_`: 1920 by 1080 needs 8,294,400 bytes.
        const VkDeviceSize bytes = static_cast<VkDeviceSize>(extent_.width) * extent_.height * 4;
        if (!make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, capture_buffer_, capture_memory_)) {
            return std::unexpected(std::string("Vulkan: no memory for screenshots"));
        }
        stale_ = false;
        return {};
    }

    // Copies the image just drawn into the capture buffer. The image has to leave the present
    // layout for the copy and be back in it at the end, since `present` shows it next.
    void record_copy() {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        // Makes the colours written by the render pass visible to the copy, which could otherwise
        // read the image before drawing is finished.
        barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = images_[index_];
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        // The row length and image height stay 0, which means tightly packed rows, so `read_back`
        // can copy the whole buffer in one go.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {extent_.width, extent_.height, 1};
        vkCmdCopyImageToBuffer(commands_, images_[index_], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               capture_buffer_, 1, &region);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        // No later access needs to be named: the `rendered_` semaphore orders the presentation
        // after this submission.
        barrier.dstAccessMask = 0;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &barrier);
    }

    // Gives a picture its texture and descriptor set. The empty component mapping leaves the
    // channels as they are. The set belongs to `pool_` and the texture to `textures_`, and both
    // last until `destroy`.
    VkDescriptorSet upload_one(const Image& image) {
        auto texture = upload_texture(image.rgba, image.width, image.height, VK_FORMAT_R8G8B8A8_UNORM, {});
        if (!texture) return VK_NULL_HANDLE;
        // A set of the backend's layout: its immutable sampler, our picture.
        const auto layouts = vulkan_backend::layouts();
        VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        set_info.descriptorPool = pool_;
        set_info.descriptorSetCount = 1;
        set_info.pSetLayouts = &layouts.set_layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (vkAllocateDescriptorSets(device_, &set_info, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
        point_set(set, texture->view);
        return set;
    }

    // The backend's own font upload converts the atlas to four channels, some 20 MB at every start. The
    // atlas goes up as its one channel instead, read as (1, 1, 1, a), which is what the four channels held,
    // into the set the backend binds for all its drawing.
    void upload_fonts() {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        unsigned char* alpha = nullptr;
        int width = 0;
        int height = 0;
        // Builds the atlas first if that hasn't been done, so the fonts have to be added before
        // the first frame.
        atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
        if (alpha == nullptr || width <= 0 || height <= 0) return;
        const std::span<const std::uint8_t> pixels(
            alpha, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Red, green and blue read as one and alpha comes from the stored byte: 0x80 is read as
        // (1, 1, 1, 0.5), roughly, and the text's vertex colour then tints it.
        const VkComponentMapping as_alpha{VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE,
                                          VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_R};
        const auto texture = upload_texture(pixels, width, height, VK_FORMAT_R8_UNORM, as_alpha);
        // This set is made by the backend's init, so the upload can't run before `init` has
        // finished.
        const VkDescriptorSet set = vulkan_backend::layouts().font_set;
        if (!texture || set == VK_NULL_HANDLE) return;
        point_set(set, texture->view);
        // Gives the atlas the same kind of id as the pictures have: the handle of its descriptor
        // set.
        atlas.SetTexID(reinterpret_cast<ImTextureID>(set));
    }

    // A sampled image of `pixels` in `format`, read through `components`, kept until the renderer ends.
    std::optional<Texture> upload_texture(std::span<const std::uint8_t> pixels, int width, int height,
                                          VkFormat format, VkComponentMapping components) {
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        // The optimal layout is the driver's own and can't be written through a mapping, hence the
        // staging buffer below.
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImage image = VK_NULL_HANDLE;
        if (vkCreateImage(device_, &info, nullptr, &image) != VK_SUCCESS) return std::nullopt;
        // Kept from here on, so that the end of the renderer frees whatever was made.
        Texture& texture = textures_.emplace_back(Texture{image});
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, texture.image, &req);
        // Memory on the GPU is preferred for sampling; if the image allows none, any type it
        // allows will do.
        auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (!type) type = memory_type(req.memoryTypeBits, 0);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type.value_or(0);
        if (vkAllocateMemory(device_, &alloc, nullptr, &texture.memory) != VK_SUCCESS) return std::nullopt;
        vkBindImageMemory(device_, texture.image, texture.memory, 0);
        VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view_info.image = texture.image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = format;
        view_info.components = components;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &view_info, nullptr, &texture.view) != VK_SUCCESS) return std::nullopt;

        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory staging_memory = VK_NULL_HANDLE;
        if (!make_buffer(pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging, staging_memory))
            return std::nullopt;
        // The staging memory is coherent, so the bytes are visible to the GPU at the submission
        // without a flush.
        void* mapped = nullptr;
        vkMapMemory(device_, staging_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        std::memcpy(mapped, pixels.data(), pixels.size());
        vkUnmapMemory(device_, staging_memory);
        // The lambda can capture locals by reference because `one_time` runs it and waits for the
        // queue before returning.
        one_time([&](VkCommandBuffer cb) {
            VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            // The image is new, so its contents may be discarded, and no earlier access to it has
            // to be waited for.
            barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = texture.image;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = info.extent;
            vkCmdCopyBufferToImage(cb, staging, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &region);
            // Makes the copied texels visible to the fragment shader and moves the image to the
            // layout that `point_set` names in the descriptor.
            barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                                 0, nullptr, 0, nullptr, 1, &barrier);
        });
        // Safe to free at once, because `one_time` returned only after the copy was done.
        vkDestroyBuffer(device_, staging, nullptr);
        vkFreeMemory(device_, staging_memory, nullptr);
        // Returns a copy of the handles; `textures_` remains their owner, so callers must not
        // destroy them.
        return texture;
    }

    // Points `set` (of the backend's layout, with its immutable sampler) at `view`.
    void point_set(VkDescriptorSet set, VkImageView view) {
        // The sampler stays null because Vulkan ignores it where the layout has an immutable one.
        // The layout given must be the one the image is in when it is sampled.
        VkDescriptorImageInfo image_info{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image_info;
        // A set may be rewritten only while no pending commands use it. Both callers get here
        // right after an upload that waited for the queue to become idle.
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
    }

    // Frees what depends on the window's size, users before what they use: framebuffers, views,
    // then the swapchain. The images belong to the swapchain and are only forgotten. The GPU must
    // be idle. The handles are set back to null, so calling it with nothing made, as the first
    // `make_swapchain` does, is harmless.
    void drop_swapchain() {
        for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(device_, fb, nullptr);
        for (VkImageView view : views_) vkDestroyImageView(device_, view, nullptr);
        framebuffers_.clear();
        views_.clear();
        images_.clear();
        if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
        if (capture_buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(device_, capture_buffer_, nullptr);
        if (capture_memory_ != VK_NULL_HANDLE) vkFreeMemory(device_, capture_memory_, nullptr);
        capture_buffer_ = VK_NULL_HANDLE;
        capture_memory_ = VK_NULL_HANDLE;
    }

    // Takes everything down in the reverse order of dependence. It waits for the GPU first, since
    // Vulkan forbids destroying objects that pending commands still use.
    void destroy() {
        if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
        // The backend's own pipeline and buffers live on the device, so it has to go while the
        // device still exists; the toolkit's context must still be there too.
        if (backend_) ImGui_ImplVulkan_Shutdown();
        if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
        if (device_ != VK_NULL_HANDLE) {
            // Failed uploads are in this list too, with null handles for whatever wasn't made.
            for (const Texture& t : textures_) {
                vkDestroyImageView(device_, t.view, nullptr);
                vkDestroyImage(device_, t.image, nullptr);
                vkFreeMemory(device_, t.memory, nullptr);
            }
            drop_swapchain();
            if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, render_pass_, nullptr);
            if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device_, fence_, nullptr);
            if (acquired_ != VK_NULL_HANDLE) vkDestroySemaphore(device_, acquired_, nullptr);
            if (rendered_ != VK_NULL_HANDLE) vkDestroySemaphore(device_, rendered_, nullptr);
            // Frees the command buffer with it, just as the descriptor pool below takes its sets
            // along.
            if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, command_pool_, nullptr);
            if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_, pool_, nullptr);
            vkDestroyDevice(device_, nullptr);
        }
        // The surface and the instance outlive the device, whose swapchain was made on that
        // surface.
        if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
        if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
    }

  private:
    // Borrowed: the window is never destroyed here and has to outlive the renderer.
    SDL_Window* window_;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice gpu_ = VK_NULL_HANDLE;
    uint32_t family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    // Set by `render` just before the backend draws; read by `bind_picture`.
    VkCommandBuffer current_commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkSemaphore acquired_ = VK_NULL_HANDLE;
    VkSemaphore rendered_ = VK_NULL_HANDLE;
    // The undefined format means that none has been chosen yet, and makes the first
    // `make_swapchain` choose one.
    VkSurfaceFormatKHR format_{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    bool bgra_ = false;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    // The swapchain's size in pixels; the capture buffer and the screenshots use it as well.
    VkExtent2D extent_{0, 0};
    std::vector<VkImage> images_;
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    VkBuffer capture_buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory capture_memory_ = VK_NULL_HANDLE;
    // Owns every texture, the font atlas included, until `destroy`; nothing is removed earlier.
    std::vector<Texture> textures_;
    // The swapchain image acquired by the last `render`, which `record_copy` and `present` go on
    // to use.
    uint32_t index_ = 0;
    bool backend_ = false;
    bool sdl_backend_ = false;
    bool fonts_uploaded_ = false;
    // True between a submission and its `present`.
    bool submitted_ = false;
    // True when the last `render` recorded a copy; `read_back` yields nothing otherwise.
    bool captured_ = false;
    bool stale_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Renderer>, std::string> make_vulkan(
    SDL_Window* window, const std::function<void()>& toolkit_ready) {
    auto renderer = std::make_unique<VulkanRenderer>(window);
    // On failure the half-built renderer is destroyed on return, which frees what `init` had made,
    // and only the message reaches the caller.
    if (auto ready = renderer->init(toolkit_ready); !ready) return std::unexpected(ready.error());
    return renderer;
}

}  // namespace vesk::ui::platform
