// The window's input as it happened: events kept in arrival order and handed to the toolkit a frame's worth
// at a time. The toolkit of this build reads input as state when a frame starts, so events that arrive
// together (a move, a press and its release; a double click; Ctrl+A in one burst) must reach it in frames of
// their own or they merge. Knows nothing of SDL: the window loop and the headless harness feed it alike.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace vesk::ui::platform {

/// The modifier keys held at a key event (the key itself included when it is one).
struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

namespace input {

/// The pointer moved to `pos` (points, from the window's top left).
struct Move {
    ImVec2 pos;
};
/// The pointer left the window; it has no position from then on unless a button is held (a drag goes on).
struct Leave {};
/// A mouse button (0 left, 1 right, 2 middle, 3 and 4 the extras) went down or up.
struct Button {
    int button = 0;
    bool down = false;
};
/// One wheel event: `y` up positive, `x` right positive, fractions from touchpads kept.
struct Wheel {
    float y = 0;
    float x = 0;
};
/// A key (its index in the toolkit's key array) went down or up with `mods` held. `settings_shortcut`
/// marks the key-down of the settings shortcut (Ctrl+Comma; the key array has no comma of its own).
struct Key {
    int code = 0;
    bool down = false;
    Modifiers mods;
    bool settings_shortcut = false;
};
/// Typed text, UTF-8.
struct Text {
    std::string utf8;
};
/// The window gained or lost the keyboard focus.
struct Focus {
    bool gained = false;
};

}  // namespace input

using InputEvent = std::variant<input::Move, input::Leave, input::Button, input::Wheel, input::Key,
                                input::Text, input::Focus>;

/// What a frame got besides the toolkit's own input state.
struct FrameInput {
    /// The frame's vertical wheel events, in order (see `Shell::take_wheel_steps`).
    std::vector<float> wheel_steps;
    /// Whether the settings shortcut was pressed in this frame.
    bool settings_shortcut = false;
};

class InputQueue {
  public:
    void push(InputEvent event) { events_.push_back(std::move(event)); }
    /// Whether events wait for a frame.
    [[nodiscard]] bool empty() const { return events_.empty(); }
    [[nodiscard]] std::size_t size() const { return events_.size(); }

    /// Hands the next frame's events to `io`; call before the toolkit's NewFrame. A frame takes events in
    /// order while they can't be told apart from state at its start: moves (the last one counts); wheel
    /// events and key changes of other keys with the same modifiers; typed text; changes of other buttons,
    /// after key changes only. Anything else waits for the next frame, so a move comes before a press in a
    /// frame of its own, a press and its release land in two, and modifiers hold for the key they modify.
    /// Events that change nothing (a move to where the pointer is, a key repeat) are taken without effect.
    /// With no events the toolkit's state is left as it is.
    FrameInput apply(ImGuiIO& io);

  private:
    std::deque<InputEvent> events_;
};

}  // namespace vesk::ui::platform
