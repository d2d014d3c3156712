// The keyboard over the whole window. The toolkit of this build tabs only between the text fields of one
// pane and presses buttons with Space alone; here Tab walks every control of the window in drawing order
// (inside the topmost modal while one is open), Enter presses what has the focus as Space does, and the
// arrows and Page Up/Down step the focused slider, selector or turret.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <utility>

#include "ui/platform/focus_order.h"

namespace vesk::ui::platform {

// Places of keys in the toolkit's key array: USB usage codes, as SDL's scancodes are.
inline constexpr int kKeyA = 4;
inline constexpr int kKeyC = 6;
inline constexpr int kKeyD = 7;
inline constexpr int kKeyN = 17;
inline constexpr int kKeyS = 22;
inline constexpr int kKeyV = 25;
inline constexpr int kKeyX = 27;
inline constexpr int kKeyY = 28;
inline constexpr int kKeyZ = 29;
inline constexpr int kKeyEnter = 40;
inline constexpr int kKeyEscape = 41;
inline constexpr int kKeyBackspace = 42;
inline constexpr int kKeyTab = 43;
inline constexpr int kKeySpace = 44;
inline constexpr int kKeyF1 = 58;
inline constexpr int kKeyInsert = 73;
inline constexpr int kKeyHome = 74;
inline constexpr int kKeyPageUp = 75;
inline constexpr int kKeyDelete = 76;
inline constexpr int kKeyEnd = 77;
inline constexpr int kKeyPageDown = 78;
inline constexpr int kKeyRight = 79;
inline constexpr int kKeyLeft = 80;
inline constexpr int kKeyDown = 81;
inline constexpr int kKeyUp = 82;
inline constexpr int kKeyKeypadEnter = 88;

/// Fills the toolkit's key map with the codes above (the window's backend maps the same).
void map_keys(ImGuiIO& io);

/// Gives the stops drawn while it lives a place in the Tab order other than their drawing order.
class TabRank {
  public:
    explicit TabRank(int rank);
    ~TabRank();
    TabRank(const TabRank&) = delete;
    TabRank& operator=(const TabRank&) = delete;

  private:
    int saved_ = 0;
};

/// Takes what the toolkit must not see of this frame's keys; call after the input is applied and before
/// the toolkit's NewFrame. Tab is kept for our own order (unless a field that types tabs is being edited),
/// and Enter asks the focused control to be pressed as Space does when no text is being edited. A wheel
/// notch after a rest ends the wheel gesture before the toolkit scrolls with it.
void route_keys(ImGuiIO& io);

/// Moves the focus for a Tab of this frame; called by `begin_frame`.
void take_tab();

/// Puts the item just drawn into the Tab order and draws the focus ring around it while it has the
/// keyboard focus. `text` for a text field (the toolkit rings those itself).
void focus_stop(bool text = false);
/// Puts a stock toolkit item just drawn (combo, tick box, list row, button) into the Tab order; the toolkit
/// rings it itself.
void stock_stop();
/// The same for an item added with `ItemAdd` under `id` over `box`.
void focus_stop(ImGuiID id, const ImRect& box, bool text = false);
/// Call before drawing the text field `id`: makes it start editing when Tab reached it.
void text_focus(ImGuiID id);

/// Gives the keyboard focus to the item `id` of the window being drawn (an arrow that moved a selection).
void focus_to(ImGuiID id);
/// Whether `id` holds the keyboard focus (the toolkit's navigation item) and no other item is in use.
[[nodiscard]] bool has_focus(ImGuiID id);
/// The steps the arrows and Page Up/Down of this frame ask of the focused item `id`: Right and Up +1,
/// Left and Down −1, Page Up +10, Page Down −10 (repeats while held). Taking any keeps the toolkit from
/// moving the focus away with the same key. None without focus or steps.
[[nodiscard]] std::optional<long long> focus_steps(ImGuiID id);

/// The moves the arrows of this frame ask of the focused item `id` on two axes: Right +1 and Left −1 across,
/// Up +1 and Down −1 upwards (repeats while held). Taking them keeps the toolkit from moving the focus
/// away with the same key. None without focus or moves.
[[nodiscard]] std::optional<std::pair<int, int>> focus_moves(ImGuiID id);

/// Whether the shortcut (a key of the array with exactly these modifiers) was pressed in this frame.
[[nodiscard]] bool shortcut(int key, bool ctrl, bool shift = false);
/// Whether the window's own shortcuts may act: no modal was open in the last frame and no pop-up list is.
[[nodiscard]] bool shortcuts_free();
/// Whether a text field is being edited.
[[nodiscard]] bool text_editing();

}  // namespace vesk::ui::platform
