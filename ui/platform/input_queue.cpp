/*
 * Drains the queue from the front into the toolkit's input state until an event refuses to share
 * the frame. The refused event stays at the front and opens the next call, so order is kept. Each
 * call starts with an empty record of what was taken, and an empty frame accepts any event, so a
 * waiting queue always advances. A move, a press and its release thus take three calls.
 */
#include "ui/platform/input_queue.h"

#include <cfloat>
#include <iterator>

namespace vesk::ui::platform {

namespace {

// What a frame has taken so far.
enum Taken : unsigned {
    kMoved = 1u << 0,
    kButtons = 1u << 1,
    kWheel = 1u << 2,
    kKeys = 1u << 3,
    kText = 1u << 4,
    kFocus = 1u << 5,
};

// Applies one event to the frame being gathered: true when the event is taken (applied, or changing
// nothing), false when it must wait for the next frame.
struct Frame {
    Frame(ImGuiIO& io_in, FrameInput& out_in) : io(io_in), out(out_in) {}

    ImGuiIO& io;
    FrameInput& out;
    unsigned taken = 0;
    unsigned buttons_changed = 0;
    std::vector<int> keys_changed;
    // Modifiers of the key changes taken so far; meaningful only once kKeys is set.
    Modifiers mods;

    // Whether the frame has taken nothing but the kinds in `allowed`.
    [[nodiscard]] bool only(unsigned allowed) const { return (taken & ~allowed) == 0; }

    bool move_to(ImVec2 pos) {
        // Tested before the kinds, so a move that changes nothing never holds up the queue.
        if (pos.x == io.MousePos.x && pos.y == io.MousePos.y) return true;
        if (!only(kMoved)) return false;
        io.MousePos = pos;
        taken |= kMoved;
        return true;
    }

    bool operator()(const input::Move& e) { return move_to(e.pos); }

    bool operator()(const input::Leave&) {
        // During a drag the event is used up and the last position stays.
        for (const bool down : io.MouseDown) {
            if (down) return true;
        }
        return move_to(ImVec2(-FLT_MAX, -FLT_MAX));
    }

    bool operator()(const input::Button& e) {
        // An unknown button is dropped; refusing it would block the queue for good.
        if (e.button < 0 || e.button >= static_cast<int>(std::size(io.MouseDown))) return true;
        if (io.MouseDown[e.button] == e.down) return true;
        const unsigned bit = 1u << e.button;
        // A second change of the same button waits, or a press and its release would cancel out
        // unseen.
        if (!only(kKeys | kButtons) || (buttons_changed & bit) != 0) return false;
        io.MouseDown[e.button] = e.down;
        buttons_changed |= bit;
        taken |= kButtons;
        return true;
    }

    bool operator()(const input::Wheel& e) {
        if (e.y == 0 && e.x == 0) return true;
        if (!only(kKeys | kWheel)) return false;
        // Notches of 1 and 0.5 add up to 1.5 here, while wheel_steps keeps them apart.
        io.MouseWheel += e.y;
        io.MouseWheelH += e.x;
        if (e.y != 0) out.wheel_steps.push_back(e.y);
        taken |= kWheel;
        return true;
    }

    bool operator()(const input::Key& e) {
        if (e.code < 0 || e.code >= static_cast<int>(std::size(io.KeysDown))) return true;
        if (io.KeysDown[e.code] == e.down) return true;
        if (!only(kKeys)) return false;
        if ((taken & kKeys) != 0) {
            // Only one set of modifiers fits in a frame: A with Ctrl and then B without it need
            // two.
            if (e.mods != mods) return false;
            for (const int code : keys_changed) {
                if (code == e.code) return false;
            }
        }
        io.KeysDown[e.code] = e.down;
        io.KeyCtrl = e.mods.ctrl;
        io.KeyShift = e.mods.shift;
        io.KeyAlt = e.mods.alt;
        io.KeySuper = e.mods.super;
        mods = e.mods;
        keys_changed.push_back(e.code);
        if (e.down && e.settings_shortcut) out.settings_shortcut = true;
        taken |= kKeys;
        return true;
    }

    bool operator()(const input::Text& e) {
        // Text waits behind a key change, so a key-down and the character it types reach the
        // toolkit in successive frames.
        if (!only(kText)) return false;
        io.AddInputCharactersUTF8(e.utf8.c_str());
        taken |= kText;
        return true;
    }

    bool operator()(const input::Focus& e) {
        // A focus change needs a fresh frame, and no other kind allows kFocus, so nothing that has
        // an effect joins it.
        if (taken != 0) return false;
        io.AddFocusEvent(e.gained);
        taken |= kFocus;
        return true;
    }
};

}  // namespace

FrameInput InputQueue::apply(ImGuiIO& io) {
    FrameInput out;
    Frame frame{io, out};
    while (!events_.empty() && std::visit(frame, events_.front())) events_.pop_front();
    return out;
}

}  // namespace vesk::ui::platform
