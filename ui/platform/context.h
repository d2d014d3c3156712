// The layer's per-context state, reached through the toolkit context: the modal stack, the per-widget
// temporary memory and, in test builds, the registry of labelled items.
#pragma once

#include <imgui.h>

#include <any>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/platform/focus_order.h"
#include "ui/platform/image.h"
#include "ui/platform/modal.h"

namespace vesk::ui::platform {

class FontSet;
class Shell;
enum class Family;

/// Values that belong to one widget for as long as the window lives, keyed by the widget's id. Holds any
/// copyable value (texts too).
class TempMemory {
  public:
    template <class T>
    [[nodiscard]] T* get(ImGuiID id) {
        auto found = values_.find(id);
        return found == values_.end() ? nullptr : std::any_cast<T>(&found->second);
    }
    template <class T>
    void set(ImGuiID id, T value) {
        values_[id] = std::move(value);
    }
    void remove(ImGuiID id) { values_.erase(id); }

  private:
    std::unordered_map<ImGuiID, std::any> values_;
};

/// The toolkit window (or child) an item was drawn in: its id, the rectangle it shows on screen, whether
/// its content scrolls (items out of view are then still in it) and, for a child, the window it lies in.
struct LabelHost {
    ImGuiID id = 0;
    ImVec2 min;
    ImVec2 max;
    bool scrolls = false;
    ImGuiID parent = 0;  // 0 for a window of its own
};

/// One item drawn with a label, where it was on screen (points), and where it was drawn.
struct LabelledItem {
    std::string label;
    ImVec2 min;
    ImVec2 max;
    LabelHost host;
};

/// Labels and rectangles of the items of the last drawn frame, so a test can click "Save" by its label.
class LabelRegistry {
  public:
    void begin_frame() {
        last_.swap(current_);
        current_.clear();
    }
    void note(std::string_view label, ImVec2 min, ImVec2 max, LabelHost host = {}) {
        current_.push_back({std::string(label), min, max, host});
    }
    /// The items of the frame before the one being drawn.
    [[nodiscard]] const std::vector<LabelledItem>& last_frame() const { return last_; }
    /// The items noted so far in the frame being drawn.
    [[nodiscard]] const std::vector<LabelledItem>& this_frame() const { return current_; }

  private:
    std::vector<LabelledItem> last_;
    std::vector<LabelledItem> current_;
};

/// How the renderer in use draws a picture's texture.
using ImageDrawer = void (*)(void* renderer, ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max,
                             ImU32 tint);

/// The wheel gesture going on: one that began as a scroll of a pane stays one, so an item the scrolling
/// brings under a still pointer doesn't take the notches that follow, however slowly a hand turns the wheel.
/// The gesture ends when the pointer moves past the drag threshold (the toolkit's wheel lock lets go) or the
/// wheel rests `kWheelRest`.
struct WheelGesture {
    bool scrolls = false;   // the gesture's notches went to no item
    bool taken = false;     // an item took this frame's notches
    bool refused = false;   // an item under the pointer asked for this frame's notches and was refused
    double last_notch = 0;  // the toolkit's time of the last frame with notches
};
/// Seconds without a notch that end a wheel gesture: a person's pause between two bursts of scrolling, as a
/// browser keeps a wheel gesture on the page it scrolls.
inline constexpr double kWheelRest = 1.5;

struct Context {
    FontSet* fonts = nullptr;
    ModalStack modals;
    TempMemory memory;
    ImageRegistry images;
    ImageDrawer draw_image = nullptr;  // none in the headless harness: pictures are then left out
    void* renderer = nullptr;
    LabelRegistry* labels = nullptr;  // set by the test harness only
    Shell* shell = nullptr;           // the window loop's services (the harness's in tests)
    Keys keys;
    WheelGesture wheel;
};

/// Makes `context` the layer state of the current toolkit context (kept in the toolkit's user data).
void attach(Context& context);
/// The layer state of the current toolkit context; null when none is attached.
[[nodiscard]] Context* context();

/// Draws the picture registered under `address`; nothing when it has no texture (yet).
void draw_image(ImDrawList& list, std::string_view address, ImVec2 min, ImVec2 max,
                ImU32 tint = IM_COL32_WHITE);

/// The baked font of a family nearest above `size_pt`; the toolkit's current font when none is installed.
[[nodiscard]] ImFont* font(Family family, float size_pt);

/// Whether the item under the pointer may take this frame's wheel notches: not while the wheel gesture going
/// on began as a scroll. Being allowed makes the notches the item's: call only for an item that takes them.
[[nodiscard]] bool wheel_is_mine();
/// Asks the shell of the current context for another frame soon, or once the program's clock has moved on by
/// `delay` (`Shell::request_repaint_on_clock`); nothing without a shell.
void repaint();
void repaint_on_clock(std::chrono::milliseconds delay);

/// Notes the last drawn item under `label` when a test registry listens.
void label_item(std::string_view label);
/// Notes a rectangle under `label` when a test registry listens.
void label_rect(std::string_view label, ImVec2 min, ImVec2 max);

/// Notes the rectangle of a window of its own (a modal, a pop-up) under `label`: nothing but the screen
/// holds it.
void label_window(std::string_view label, ImVec2 min, ImVec2 max);

}  // namespace vesk::ui::platform
