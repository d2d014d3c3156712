// Modals of our own: drawn in the frame's fixed order, the last drawn on top. Escape closes only the
// topmost one (not while a text field or a pop-up list is active); a click outside it closes it too.
#pragma once

#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

namespace vesk::ui::platform {

struct ModalLook {
    ImVec2 content_size{480, 400};  // points, inside the margin
    ImVec4 fill{0, 0, 0, 1};
    ImVec4 border{1, 1, 1, 1};
    float border_size = 1;
    float rounding = 16;
    float margin = 18;
};

class ModalStack {
  public:
    /// Starts the modal `id` (a label unique among modals). Always follow with `end`. `close_asked` is set
    /// when the user asked to close it in this frame (Escape or a click outside while it is on top).
    void begin(const char* id, const ModalLook& look, bool& close_asked);
    void end();

    /// Called once per frame before any modal is drawn, and once after the last.
    void begin_frame();
    void end_frame();
    /// Where the modal drawn last in this frame lies, points (zero when none was drawn).
    [[nodiscard]] std::pair<ImVec2, ImVec2> last_drawn() const {
        return current_.empty() ? std::pair<ImVec2, ImVec2>()
                                : std::pair(current_.back().min, current_.back().max);
    }
    /// Whether any modal was drawn in the last frame.
    [[nodiscard]] bool any_open() const { return !last_.empty(); }
    /// The id of the topmost modal of the last frame; empty when none.
    [[nodiscard]] std::string topmost() const { return last_.empty() ? std::string() : last_.back().id; }

  private:
    struct Drawn {
        std::string id;
        ImVec2 min;
        ImVec2 max;
    };
    std::vector<Drawn> last_;
    std::vector<Drawn> current_;
};

}  // namespace vesk::ui::platform
