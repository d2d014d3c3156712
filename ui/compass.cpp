/*
 * Draws a wind as a dial with an arrow and a handle, and edits it in place through the keyboard
 * and the pointer. `wind_compass` lays an invisible ImGui button over the square, lets keys and
 * then the pointer change the caller's values, and paints the result in the same frame. `layout`
 * supplies the geometry shared by picking and painting. The conversions between a point and a wind
 * are left to the api functions, which get the same radius and full scale both ways. Between
 * frames the wind lives in the caller's two variables.
 */
#include "ui/compass.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "api/units.h"
#include "engine/unit_constants.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::compass {

// The limits are reached at 153 and 221 points; a 170-point compass gets 10.
float label_size(float size) {
    return std::clamp(size / 17, 9.0f, 13.0f);
}

// For size 200 the radius is 80 and the disc 88.8, which leaves 11.2 points on each side for the
// target mark's tip.
Layout layout(ImVec2 at, float size) {
    const float radius = 0.4f * size;
    return {ImVec2(at.x + size / 2, at.y + size / 2), radius, 1.11f * radius};
}

// Bearing and letter straddle a point at 0.78 of the disc's radius. At size 200 the text is about
// 11.8 points, so "360" sits about 78 points above the centre and "N" about 60.
std::array<LabelPlace, 8> label_places(const Layout& layout, float text_size) {
    const ImVec2 c = layout.centre;
    const float L = 0.78f * layout.disc;
    const float d = 0.75f * text_size;
    return {{
        {"360", ImVec2(c.x, c.y - L - d), false},
        {"N", ImVec2(c.x, c.y - L + d), true},
        {"90", ImVec2(c.x + L, c.y - d), false},
        {"E", ImVec2(c.x + L, c.y + d), true},
        {"180", ImVec2(c.x, c.y + L - d), false},
        {"S", ImVec2(c.x, c.y + L + d), true},
        {"270", ImVec2(c.x - L, c.y - d), false},
        {"W", ImVec2(c.x - L, c.y + d), true},
    }};
}

namespace {

// The arrow keys turn the wind a whole degree a press (Page Up/Down ten), clockwise for Right and Up.
void turn_by_keys(double& direction) {
    // Asks about the last submitted item, so this has to run while the compass's button still is
    // that item.
    if (const auto steps = platform::focus_steps(ImGui::GetItemID())) {
        // Rounding first puts a dragged 12.4 on 13 after one step. `fmod` keeps the sign, so 1 −
        // 10 = −9 becomes 351, and an exact 0 becomes 360, keeping the range 1…360.
        double turned = std::fmod(std::round(direction) + static_cast<double>(*steps), 360.0);
        if (turned <= 0) turned += 360;
        direction = turned;
    }
}

// A click or drag on the compass picks the wind under the pointer; true when that changed it.
bool pick(const Layout& at, double& direction, double& speed, double max) {
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    // An ImGui item stays active while the button is held, so a drag goes on beyond the square.
    // The mouse test excludes activation by keyboard.
    const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (!(clicked || dragging) || !ImGui::IsMousePosValid(&pointer)) return false;
    const api::CompassPick picked =
        api::compass_pick_in(pointer.x - at.centre.x, pointer.y - at.centre.y, at.radius, max);
    // Compared exactly: a held pointer that picks the same pair again counts as no change.
    if (picked.degrees == direction && picked.speed == speed) return false;
    direction = picked.degrees;
    speed = picked.speed;
    return true;
}

// The disc, its dashed rings at a third, two thirds and the full scale, the cross and the target mark.
void paint_dial(ImDrawList& list, const Layout& at, ImU32 fill) {
    const ImVec2 c = at.centre;
    const float R = at.radius;
    const float D = at.disc;
    const ImU32 border = theme::colour(theme::Slot::border);
    list.AddCircleFilled(c, D, fill, 96);
    list.AddCircle(c, D, border, 96, 1.5f);
    // 24 dashes a ring.
    for (const float r : {R / 3, 2 * R / 3, R}) {
        for (int k = 0; k < 24; ++k) {
            // The circle is cut into 48 steps of 7.5°, and every second one is drawn: dash `k`
            // runs from 15k to 15k + 7.5 degrees.
            const double a0 = 2 * k * 7.5 * kRadiansPerDegree;
            const double a1 = (2 * k + 1) * 7.5 * kRadiansPerDegree;
            list.AddLine(ImVec2(c.x + r * static_cast<float>(std::cos(a0)),
                                c.y + r * static_cast<float>(std::sin(a0))),
                         ImVec2(c.x + r * static_cast<float>(std::cos(a1)),
                                c.y + r * static_cast<float>(std::sin(a1))),
                         border, 1);
        }
    }
    list.AddLine(ImVec2(c.x, c.y - D), ImVec2(c.x, c.y + D), border, 1);
    list.AddLine(ImVec2(c.x - D, c.y), ImVec2(c.x + D, c.y), border, 1);
    list.AddTriangleFilled(ImVec2(c.x, c.y - D - 1), ImVec2(c.x - 6, c.y - D + 7),
                           ImVec2(c.x + 6, c.y - D + 7), theme::colour(theme::Slot::text));
}

void paint_labels(ImDrawList& list, const Layout& at, float size) {
    // The places are computed from the same size the font is drawn at; with different sizes the
    // bearing and letter would no longer be evenly spaced.
    const float f = label_size(size);
    ImFont* mono = theme::mono(f);
    const ImU32 text = theme::colour(theme::Slot::text);
    const ImU32 muted = theme::colour(theme::Slot::muted);
    for (const LabelPlace& entry : label_places(at, f))
        theme::text_centred(list, mono, f, entry.point, entry.letter ? text : muted, entry.text);
}

// The arrow shows where the wind blows to.
void paint_arrow(ImDrawList& list, const Layout& at, double direction, double speed, double max) {
    const ImVec2 c = at.centre;
    const float R = at.radius;
    const double s = std::sin(direction * kRadiansPerDegree);
    const double k = std::cos(direction * kRadiansPerDegree);
    // A speed above `max` is drawn at full length, so the arrow never leaves the inner radius.
    const double len = std::min(std::max(speed / max, 0.0), 1.0) * R;
    // Written as a negation so that NaN also draws nothing. Up to 12 % of full scale there is no
    // arrow.
    if (!(speed > 0 && len > 0.12 * R)) return;
    const ImU32 accent = theme::colour(theme::Slot::accent);
    // Short arrows are stretched to 0.35 R to stay readable: a fifth of full scale still gets that
    // length.
    const double m = std::max(len, 0.35 * R);
    const auto along = [&](double distance) {
        // Screen y grows downwards, so the wind's origin lies at (s, −k) and the arrow takes the
        // opposite sign. From 90° it points left, from 360° down.
        return ImVec2(c.x + static_cast<float>(distance * -s), c.y + static_cast<float>(distance * k));
    };
    const ImVec2 tip = along(m);
    const ImVec2 base = along(m - 0.16 * R);
    // Perpendicular to the arrow, half the head's width. The shaft stops at the head's base, so
    // its thick end can't blunt the tip.
    const ImVec2 side(static_cast<float>(0.09 * R * k), static_cast<float>(0.09 * R * s));
    list.AddLine(c, base, accent, 3);
    list.AddTriangleFilled(tip, ImVec2(base.x - side.x, base.y - side.y),
                           ImVec2(base.x + side.x, base.y + side.y), accent);
}

// The handle where the wind's point lies.
void paint_handle(ImDrawList& list, const Layout& at, double direction, double speed, double max) {
    const float R = at.radius;
    const api::CompassOffset offset = api::compass_point_in(direction, speed, R, max);
    const ImVec2 handle(at.centre.x + static_cast<float>(offset.x),
                        at.centre.y + static_cast<float>(offset.y));
    // The larger disc in the background colour leaves a rim of 0.03 R that sets the handle off
    // from the lines beneath.
    list.AddCircleFilled(handle, 0.15f * R, theme::colour(theme::Slot::bg));
    list.AddCircleFilled(handle, 0.12f * R, theme::colour(theme::Slot::accent));
    platform::label_rect("wind handle", ImVec2(handle.x - 0.12f * R, handle.y - 0.12f * R),
                         ImVec2(handle.x + 0.12f * R, handle.y + 0.12f * R));
}

}  // namespace

bool wind_compass(platform::Shell& shell, double& direction, double& speed, std::string_view label,
                  double max, float size, ImU32 fill) {
    // Read before the button is submitted, since that moves the layout cursor on.
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    // The id is fixed, so two compasses in one window need different ImGui id scopes. `size` must
    // not be 0, which ImGui asserts.
    ImGui::InvisibleButton("##wind_compass", ImVec2(size, size));
    platform::focus_stop();
    turn_by_keys(direction);
    platform::label_item("wind compass");
    const Layout at = layout(corner, size);

    // Picking comes first, so a pick shows in the same frame.
    const bool changed = pick(at, direction, speed, max);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) shell.set_cursor(platform::Cursor::Crosshair);

    ImDrawList& list = *ImGui::GetWindowDrawList();
    paint_dial(list, at, fill);
    paint_labels(list, at, size);
    paint_arrow(list, at, direction, speed, max);
    paint_handle(list, at, direction, speed, max);

    if (ImGui::IsItemHovered()) {
        theme::hover_text(
            fmt::format("Wind {} {} from {}°. Drag the point: further out is stronger; 360 = from the "
                        "target, 90 = from the right.",
                        api::num(0, speed), label, api::fmt_deg(direction)));
    }
    // An invisible button knows nothing of the values behind it; marking it lets the caller use
    // ImGui's edited queries on this item.
    if (changed) ImGui::MarkItemEdited(ImGui::GetItemID());
    return changed;
}

}  // namespace vesk::ui::compass
