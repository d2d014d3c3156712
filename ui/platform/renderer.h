// The GPU renderers under the toolkit: OpenGL ES 3 through EGL, and Vulkan.
#pragma once

#include <imgui.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/platform/image.h"
#include "ui/platform/shell.h"

struct SDL_Window;

namespace vesk::ui::platform {

enum class RendererKind { Vulkan, Gles };

class Renderer {
  public:
    virtual ~Renderer() = default;
    [[nodiscard]] virtual RendererKind kind() const = 0;
    /// The backend's part of a new frame (device objects and the font texture on first use).
    virtual void new_frame() = 0;
    /// Uploads the pictures that have no texture yet.
    virtual void upload(ImageRegistry& images) = 0;
    /// Draws the frame into the back buffer, cleared to `clear` first; `capture` keeps a copy for
    /// `read_back`.
    virtual void render(ImDrawData* draw_data, ImVec4 clear, bool capture) = 0;
    /// The frame just drawn with `capture`, read back before it is shown.
    [[nodiscard]] virtual std::optional<Screenshot> read_back() = 0;
    /// Shows the frame.
    virtual void present() = 0;
    /// Draws a registered picture into a draw list (the renderers bind pictures differently).
    virtual void draw_image(ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max, ImU32 tint) = 0;
};

/// The window flag a renderer needs on its window.
[[nodiscard]] unsigned window_flag(RendererKind kind);

/// Sets up a renderer on a window made with `window_flag(kind)`. Once the GPU's side stands, and before the
/// toolkit's backends are attached, `toolkit_ready` is called, which makes the toolkit's context where there
/// is none yet: until then nothing touches the toolkit, so the GPU's start can go on beside work that must
/// be done before a context exists.
[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> make_gles(
    SDL_Window* window, const std::function<void()>& toolkit_ready);
[[nodiscard]] std::expected<std::unique_ptr<Renderer>, std::string> make_vulkan(
    SDL_Window* window, const std::function<void()>& toolkit_ready);

/// Sets what the renderer needs from SDL before the window is made (EGL, GL attributes).
void prepare_gles();

}  // namespace vesk::ui::platform
