// The parts of the scope picture that the dial turrets and the truing turrets share: a turret's pointer
// input, its click tape and the loupe that reads it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/shell.h"
#include "ui/theme.h"

namespace vesk::ui::shoot_screen {

/// The given rectangle shrunk by `by` on every side.
[[nodiscard]] theme::Rect shrunk(theme::Rect rect, float by);

/// One frame of pointer input on a turret.
struct TurretInput {
    bool double_clicked = false;
    bool dragged = false;
    bool hovered = false;
    float delta = 0;               // pointer movement along the turret's axis, points
    std::span<const float> wheel;  // this frame's wheel events, when the pointer is over the turret
};
/// Applies one frame of input to a turret: a double click dials `double_click_value`; 7 points of drag are
/// one click (right or down lowers), the fraction carried in `rest` while the drag goes on; each wheel event
/// adds −1 (scrolling down) or +1. Saturates.
void turn(const TurretInput& input, std::int64_t& clicks, double& rest, std::int64_t double_click_value);

/// Whether a turret is under the pointer or being dragged.
struct TurretState {
    bool hovered = false;
    bool held = false;
};
/// A turret as an interactive rectangle with the id `id`: reads the pointer (and the shell's wheel steps
/// while hovered), applies `turn`, and gives its state. The caller sets the cursor and hover text.
TurretState turret_input(std::string_view id, theme::Rect rect, bool horizontal, std::int64_t& clicks,
                         double& rest, std::int64_t double_click_value, platform::Shell& shell);

/// The clicks a tape of `length` points shows around `clicks`: n from first to last, never overflowing.
struct TapeSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
};
[[nodiscard]] TapeSpan tape_span(std::int64_t clicks, float length);
/// The label of click n on a tape: |n × click units|, or on a wrapping tape the reading within a revolution.
[[nodiscard]] std::string tape_label(std::int64_t n, double click_units, bool wraps, double revolution);

/// Paints a click tape into `rect`; `glass_side` marks the truing turrets (ticks start from the far edge).
/// A tape that can't be turned (`enabled` off) draws its numbers and major ticks in `muted`.
void tape(ImDrawList& painter, theme::Rect rect, bool horizontal, bool glass_side, std::int64_t clicks,
          bool wraps, double click_units, double revolution, bool enabled = true);
/// The colour of a tape's numbers: `text`, or `muted` on a tape that can't be turned; both read at 4.5:1 on
/// the tape's `scope` fill.
[[nodiscard]] ImU32 tape_text_colour(bool enabled);

/// Text size of a loupe line: (width − 8) ÷ (characters × 0.62) within 7 … `largest`; `largest` for an
/// empty text.
[[nodiscard]] float loupe_text_size(float width, std::string_view text, float largest);

/// A loupe's caption laid out in a loupe `width` wide: one line at 10 points when it fits, else broken into
/// two lines at 10 points (a third line's words join the second), shrunk only where a line is still too
/// wide, and never below 8 points.
struct LoupeCaption {
    float size = 10;
    std::vector<std::string> lines;
};
[[nodiscard]] LoupeCaption loupe_caption(float width, std::string_view caption,
                                         const std::function<float(std::string_view, float)>& measure);

/// Paints a reading window: the value and the (English, translated here) caption.
void loupe(ImDrawList& painter, theme::Rect rect, std::string_view value, std::string_view caption,
           float opacity, ImU32 border, ImU32 value_colour, ImU32 caption_colour, ImU32 fill);

}  // namespace vesk::ui::shoot_screen
