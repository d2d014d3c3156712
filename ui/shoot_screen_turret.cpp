/*
 * Turns pointer, wheel and key input into whole turret clicks, and paints the click tape and the
 * loupe. turret_input gathers one frame's input from ImGui and the shell, turn applies it to the
 * click count and the drag's fraction, and keyboard steps are added last. Nothing is kept here
 * between frames: the count and the fraction belong to the caller, who must pass the same pair
 * again for a drag to add up. tape and loupe change no input state, so a frame that takes input
 * first paints the new count. Additions to the count stop at the 64-bit limits instead of
 * wrapping.
 */
#include "ui/shoot_screen_turret.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/i18n.h"
#include "api/strings.h"
#include "api/units.h"
#include "engine/numeric.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/theme_draw.h"

namespace vesk::ui::shoot_screen {

namespace {

constexpr float kClickPitch = 7;  // points of tape (and of drag) per click

ImU32 with_opacity(ImU32 colour, float opacity) {
    const auto alpha =
        static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(opacity, 0.0f, 1.0f);
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::lround(alpha)) << IM_COL32_A_SHIFT);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // A sum overflows only when both numbers have the same sign, so the sign of `b` alone
        // tells which limit was passed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace

theme::Rect shrunk(theme::Rect rect, float by) {
    return {ImVec2(rect.min.x + by, rect.min.y + by), ImVec2(rect.max.x - by, rect.max.y - by)};
}

void turn(const TurretInput& input, std::int64_t& clicks, double& rest, std::int64_t double_click_value) {
    // A double click beats the drag and wheel of the same frame. The fraction is cleared too, so a
    // drag that follows starts from exactly the dialled value.
    if (input.double_clicked) {
        clicks = double_click_value;
        rest = 0;
        return;
    }
    if (input.dragged) {
        // From rest 0, 10 points right give b = −1.43: one click off, rest −0.43. Another 5 points
        // give −0.71 − 0.43 = −1.14: a second click off, rest −0.14.
        const double b = -static_cast<double>(input.delta) / kClickPitch + rest;
        // Truncating towards zero leaves a fraction with the sign of the travel, so both
        // directions need the same 7 points. A b that isn't finite counts as no movement and
        // clears the fraction.
        const double whole = std::isfinite(b) ? std::trunc(b) : 0.0;
        clicks = saturating_add(clicks, engine::saturating_cast<std::int64_t>(whole));
        rest = std::isfinite(b) ? b - whole : 0.0;
    } else {
        rest = 0;
    }
    if (input.hovered) {
        // The size of a wheel event doesn't matter: −0.3 and −3 both take one click off.
        for (const float step : input.wheel) clicks = saturating_add(clicks, step < 0 ? -1 : 1);
    }
}

TurretState turret_input(std::string_view id, theme::Rect rect, bool horizontal, std::int64_t& clicks,
                         double& rest, std::int64_t double_click_value, platform::Shell& shell) {
    const ImGuiID key = ImGui::GetID(id.data(), id.data() + id.size());
    const ImRect box(rect.min, rect.max);
    TurretState state;
    // A turret clipped out of view takes no input: the clicks and the fraction stay as they were.
    if (!ImGui::ItemAdd(box, key)) return state;
    ImGui::ButtonBehavior(box, key, &state.hovered, &state.held, ImGuiButtonFlags_PressedOnClick);
    // The wheel turns a turret the pointer rested on, never one a scroll brought under it.
    const bool wheel = state.hovered && platform::wheel_is_mine();
    // Claims the wheel for this item, so the window around the turret doesn't scroll along with
    // it.
    if (wheel) ImGui::SetItemUsingMouseWheel();
    const ImGuiIO& io = ImGui::GetIO();
    TurretInput input;
    input.double_clicked = state.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    input.dragged = state.held;
    input.hovered = state.hovered;
    input.delta = horizontal ? io.MouseDelta.x : io.MouseDelta.y;
    // Without a valid pointer position the movement means nothing; as 0 it leaves a running drag
    // and its fraction in place.
    if (!std::isfinite(input.delta) || !ImGui::IsMousePosValid()) input.delta = 0;
    // `input.wheel` is a span into this vector, so the vector has to live until `turn` has run.
    std::vector<float> notches;
    if (wheel) notches = shell.take_wheel_steps();
    input.wheel = notches;
    turn(input, clicks, rest, double_click_value);
    // A focused turret turns a click an arrow (Page Up/Down ten), up for Up and Right.
    platform::focus_stop(key, box);
    if (const auto steps = platform::focus_steps(key)) clicks = saturating_add(clicks, *steps);
    platform::label_rect(id, rect.min, rect.max);
    return state;
}

TapeSpan tape_span(std::int64_t clicks, float length) {
    // Never more ticks than a long tape can show, and no count beyond the 64-bit range.
    const float half = std::isfinite(length) ? std::clamp(length / 2 / kClickPitch, 0.0f, 10000.0f) : 0.0f;
    const auto k = static_cast<std::int64_t>(std::floor(half));
    return {saturating_add(clicks, -k), saturating_add(clicks, k)};
}

std::string tape_label(std::int64_t n, double click_units, bool wraps, double revolution) {
    // Readings are whole mil or MOA at the labelled clicks; the rounding keeps 9.9999… from reading 10.
    const double reading = std::round(static_cast<double>(n) * click_units * 1e6) / 1e6;
    if (!wraps || !(revolution > 0)) return api::num(0, std::abs(reading));
    // With 10 to a revolution, a reading of −3 becomes 7. One of 9.6 would print as 10 without
    // decimals, so the test below turns it into 0.
    double v = std::fmod(reading, revolution);
    if (v < 0) v += revolution;
    if (v >= revolution - 0.5 || v == 0) v = 0;  // also a negative zero, or a whole revolution rounded up
    return api::num(0, v);
}

ImU32 tape_text_colour(bool enabled) {
    return theme::colour(enabled ? theme::Slot::text : theme::Slot::muted);
}

void tape(ImDrawList& painter, theme::Rect rect, bool horizontal, bool glass_side, std::int64_t clicks,
          bool wraps, double click_units, double revolution, bool enabled) {
    painter.AddRectFilled(rect.min, rect.max, theme::colour(theme::Slot::scope), 3);
    painter.PushClipRect(rect.min, rect.max, true);
    // Clicks per whole unit: 0.1 gives 10 with a middle tick at 5, and 0.25 gives 4 with one at 2.
    // The floor of 1 keeps the remainders below from dividing by zero when a click is larger than
    // two units.
    const auto major = std::max<std::int64_t>(
        click_units > 0 ? engine::saturating_round<std::int64_t>(1 / click_units) : 1, 1);
    const std::int64_t half = std::max<std::int64_t>(major / 2, 1);
    const float length = horizontal ? rect.max.x - rect.min.x : rect.max.y - rect.min.y;
    const ImVec2 mid((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    const TapeSpan span = tape_span(clicks, length);
    const ImU32 text = tape_text_colour(enabled);
    const ImU32 muted = theme::colour(theme::Slot::muted);
    // The ticks start at the edge nearest the glass and run across the tape by `depth`.
    const float sign = glass_side ? 1.0f : -1.0f;
    // The loop leaves by comparing with `last` before counting on: `last` may be the largest
    // 64-bit number, and `++n` past it would overflow.
    for (std::int64_t n = span.first;; ++n) {
        const float offset = static_cast<float>(n - clicks) * kClickPitch;
        const bool is_major = n % major == 0;
        const float depth = is_major ? 13.0f : n % half == 0 ? 9.0f : 5.0f;
        const float width = is_major ? 1.6f : 1.0f;
        const ImU32 colour = is_major ? text : muted;
        if (horizontal) {
            const float x = mid.x + offset;
            const float edge = glass_side ? rect.min.y : rect.max.y;
            painter.AddLine(ImVec2(x, edge), ImVec2(x, edge + sign * depth), colour, width);
            if (is_major) {
                const float far = glass_side ? rect.max.y - 9 : rect.min.y + 9;
                theme::text_centred(painter, 10, ImVec2(x, far), text,
                                    tape_label(n, click_units, wraps, revolution));
            }
        } else {
            const float y = mid.y + offset;
            const float edge = glass_side ? rect.max.x : rect.min.x;
            painter.AddLine(ImVec2(edge, y), ImVec2(edge - sign * depth, y), colour, width);
            if (is_major) {
                const float far = glass_side ? rect.min.x + 9 : rect.max.x - 9;
                theme::text_centred(painter, 10, ImVec2(far, y), text,
                                    tape_label(n, click_units, wraps, revolution));
            }
        }
        if (n == span.last) break;
    }
    painter.PopClipRect();
}

float loupe_text_size(float width, std::string_view text, float largest) {
    const std::size_t characters = api::code_points(text);
    if (characters == 0) return largest;  // nothing to fit; never divide by an empty text's length
    // Reckons a character as 0.62 of the text size wide: 5 characters in a width of 48 give 40 ÷
    // 3.1 = 12.9 points.
    const float size = (width - 8) / (static_cast<float>(characters) * 0.62f);
    return std::isfinite(size) ? std::clamp(size, 7.0f, largest) : 7.0f;
}

LoupeCaption loupe_caption(float width, std::string_view caption,
                           const std::function<float(std::string_view, float)>& measure) {
    constexpr float kCaptionSize = 10;
    constexpr float kSmallest = 8;
    const float room = width - 8;
    LoupeCaption laid;
    if (caption.empty()) return laid;
    if (measure(caption, kCaptionSize) <= room) {
        laid.lines.emplace_back(caption);
        return laid;
    }
    laid.lines = theme::wrapped_lines(caption, room,
                                      [&](std::string_view line) { return measure(line, kCaptionSize); });
    // Two lines at most: the rest joins the second line, which may then shrink.
    while (laid.lines.size() > 2) {
        laid.lines[1] += " " + laid.lines[2];
        laid.lines.erase(laid.lines.begin() + 2);
    }
    // Measured after the joining, because the second line may have grown wider than the room.
    float widest = 0;
    for (const std::string& line : laid.lines) widest = std::max(widest, measure(line, kCaptionSize));
    laid.size = theme::fitted_size(widest, kCaptionSize, room, kSmallest);
    return laid;
}

void loupe(ImDrawList& painter, theme::Rect rect, std::string_view value, std::string_view caption,
           float opacity, ImU32 border, ImU32 value_colour, ImU32 caption_colour, ImU32 fill) {
    painter.AddRectFilled(rect.min, rect.max, with_opacity(fill, opacity), 8);
    // The border keeps at least 0.8 opacity, so the window's outline stays visible when its fill
    // fades.
    painter.AddRect(rect.min, rect.max, with_opacity(border, std::max(opacity, 0.8f)), 8, 0, 2);
    const float width = rect.max.x - rect.min.x;
    const float centre_x = (rect.min.x + rect.max.x) / 2;
    const std::string translated = api::tr(caption);
    const LoupeCaption laid = loupe_caption(
        width, translated, [](std::string_view line, float size) { return theme::text_size(size, line).x; });
    // A caption on two lines lifts the value and takes the lower half of the window.
    const bool two = laid.lines.size() > 1;
    theme::text_centred(painter, loupe_text_size(width, value, two ? 14.0f : 16.0f),
                        ImVec2(centre_x, rect.min.y + (two ? 11.0f : 16.0f)), value_colour, value);
    const float line_height = laid.size + 1;
    // The y of a line is its centre. At size 10 a line takes 11 points, so two lines sit 20.5 and
    // 9.5 above the bottom edge, with 4 points left under the second.
    float y = two ? rect.max.y - 4 - 1.5f * line_height : rect.max.y - 10;
    for (const std::string& line : laid.lines) {
        theme::text_centred(painter, laid.size, ImVec2(centre_x, y), caption_colour, line);
        y += line_height;
    }
}

}  // namespace vesk::ui::shoot_screen
