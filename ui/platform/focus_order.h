// The Tab order of the window: the controls drawn in a frame and what this frame's keys ask of them. Kept
// by the window's context; walked by the keyboard functions.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace vesk::ui::platform {

/// One control of the Tab order, as drawn in a frame.
struct FocusStop {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    bool text = false;  // a text field: reaching it starts editing
    int rank = 0;       // lower ranks come first; drawing order within a rank
    ImRect box;         // where it was drawn, points (also when scrolled out of view)
};

/// The rank of header rows' buttons: after everything else, left to right.
inline constexpr int kHeaderRank = 100;

/// The Tab order of the last frame and the one being drawn, and what this frame's keys ask of it.
struct Keys {
    std::vector<FocusStop> last;
    std::vector<FocusStop> current;
    bool tab_was_down = false;
    int tab = 0;               // +1 Tab, −1 Shift+Tab pressed for this frame, else 0
    ImGuiID text_request = 0;  // a text field to start editing when it is drawn next
    int rank = 0;              // of the stops being drawn
};

}  // namespace vesk::ui::platform
