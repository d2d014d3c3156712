// The window and its event-driven loop: frames are drawn after input, on request and on worker wake-ups;
// an idle window draws nothing.
#pragma once

#include <imgui.h>

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "ui/platform/shell.h"

namespace vesk::ui::platform {

struct WindowOptions {
    std::string title;
    std::string app_id;  // application id / WM_CLASS given to the desktop
    int width_pt = 800;
    int height_pt = 600;
    int min_width_pt = 0;
    int min_height_pt = 0;
    std::span<const unsigned char> icon_png;  // no icon when empty or not a PNG
    /// The fonts the create step installs (`FontSet::install` with the window's pixels per point and
    /// these): read from the cache or baked on a thread while the display and the renderer start. None
    /// are begun early when `glyph_ranges` is empty.
    std::span<const unsigned char> handwriting_ttf;
    std::span<const ImWchar> glyph_ranges;
};

/// A window's inner size in points.
struct SizePt {
    int width = 0;
    int height = 0;
    friend bool operator==(const SizePt&, const SizePt&) = default;
};

/// The sizes the window opens with on a display whose usable area (less the window frame) is `usable`:
/// the wished size where it fits, else as much of the usable area as there is; the minimum drops to the
/// usable area only where the display is smaller than it, so the window never opens beyond the screen.
/// Both sizes are whole points, at least 1.
struct StartSizes {
    SizePt size;
    SizePt minimum;
    friend bool operator==(const StartSizes&, const StartSizes&) = default;
};
[[nodiscard]] StartSizes start_sizes(SizePt wished, SizePt minimum, std::optional<SizePt> usable);

/// Opens the window, runs `create` once and then the application's steps every frame until the window is
/// closed. Fails when there is no display or no usable renderer, with the reason.
///
/// Renderers: Vulkan first, OpenGL ES 3 through EGL when Vulkan can't be used. VESK_RENDERER=gles or
/// =vulkan picks one (for tests of both). VESK_TRACE_FD names a file descriptor to which the loop writes
/// "renderer {gles|vulkan}" once, "frame {n}" after each drawn frame and "idle" when it waits again after
/// events or frames; with VESK_CAPTURE_PNG set, the last frame before each idle wait is read back from the
/// renderer and written there as a PNG ("captured" is traced once it is). With VESK_TRACE_ITEMS set too, the
/// labelled items of the last frame are traced before each "idle", one "item" line each (rectangle, host
/// window and label). Both are for end-to-end tests and
/// both are ignored unless the descriptor is open on a pipe or a regular file when the window opens.
///
/// Input reaches the toolkit through an `InputQueue` in the order and frame pattern it happened, a frame
/// being drawn for every event that waits in it.
[[nodiscard]] std::expected<void, std::string> run_window(const WindowOptions& options,
                                                          const CreateStep& create);

}  // namespace vesk::ui::platform
