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

float label_size(float size) {
    return std::clamp(size / 17, 9.0f, 13.0f);
}

bool wind_compass(platform::Shell& shell, double& direction, double& speed, std::string_view label,
                  double max, float size, ImU32 fill) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##wind_compass", ImVec2(size, size));
    platform::focus_stop();
    // The arrows turn the wind a whole degree a press (Page Up/Down ten), clockwise for Right and Up.
    if (const auto steps = platform::focus_steps(ImGui::GetItemID())) {
        double turned = std::fmod(std::round(direction) + static_cast<double>(*steps), 360.0);
        if (turned <= 0) turned += 360;
        direction = turned;
    }
    platform::label_item("wind compass");
    const ImVec2 c(at.x + size / 2, at.y + size / 2);
    const float R = 0.4f * size;
    const float D = 1.11f * R;

    // Picking comes first, so a pick shows in the same frame.
    bool changed = false;
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if ((clicked || dragging) && ImGui::IsMousePosValid(&pointer)) {
        const api::CompassPick pick = api::compass_pick_in(pointer.x - c.x, pointer.y - c.y, R, max);
        if (pick.degrees != direction || pick.speed != speed) {
            direction = pick.degrees;
            speed = pick.speed;
            changed = true;
        }
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) shell.set_cursor(platform::Cursor::Crosshair);

    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 border = theme::colour(theme::Slot::border);
    const ImU32 text = theme::colour(theme::Slot::text);
    const ImU32 muted = theme::colour(theme::Slot::muted);
    const ImU32 accent = theme::colour(theme::Slot::accent);

    // Disc and outline.
    list.AddCircleFilled(c, D, fill, 96);
    list.AddCircle(c, D, border, 96, 1.5f);
    // Dashed rings at a third, two thirds and the full scale: 24 dashes each.
    for (const float r : {R / 3, 2 * R / 3, R}) {
        for (int k = 0; k < 24; ++k) {
            const double a0 = 2 * k * 7.5 * kRadiansPerDegree;
            const double a1 = (2 * k + 1) * 7.5 * kRadiansPerDegree;
            list.AddLine(ImVec2(c.x + r * static_cast<float>(std::cos(a0)),
                                c.y + r * static_cast<float>(std::sin(a0))),
                         ImVec2(c.x + r * static_cast<float>(std::cos(a1)),
                                c.y + r * static_cast<float>(std::sin(a1))),
                         border, 1);
        }
    }
    // Cross lines and the target mark.
    list.AddLine(ImVec2(c.x, c.y - D), ImVec2(c.x, c.y + D), border, 1);
    list.AddLine(ImVec2(c.x - D, c.y), ImVec2(c.x + D, c.y), border, 1);
    list.AddTriangleFilled(ImVec2(c.x, c.y - D - 1), ImVec2(c.x - 6, c.y - D + 7),
                           ImVec2(c.x + 6, c.y - D + 7), text);

    // Labels: degrees above their compass letters.
    const float f = label_size(size);
    ImFont* mono = theme::mono(f);
    const float L = 0.78f * D;
    const float d = 0.75f * f;
    struct Label {
        std::string_view text;
        ImVec2 point;
        ImU32 colour;
    };
    const Label labels[] = {
        {"360", ImVec2(c.x, c.y - L - d), muted}, {"N", ImVec2(c.x, c.y - L + d), text},
        {"90", ImVec2(c.x + L, c.y - d), muted},  {"E", ImVec2(c.x + L, c.y + d), text},
        {"180", ImVec2(c.x, c.y + L - d), muted}, {"S", ImVec2(c.x, c.y + L + d), text},
        {"270", ImVec2(c.x - L, c.y - d), muted}, {"W", ImVec2(c.x - L, c.y + d), text},
    };
    for (const Label& entry : labels)
        theme::text_centred(list, mono, f, entry.point, entry.colour, entry.text);

    // The arrow shows where the wind blows to.
    const double s = std::sin(direction * kRadiansPerDegree);
    const double k = std::cos(direction * kRadiansPerDegree);
    const double len = std::min(std::max(speed / max, 0.0), 1.0) * R;
    if (speed > 0 && len > 0.12 * R) {
        const double m = std::max(len, 0.35 * R);
        const auto along = [&](double distance) {
            return ImVec2(c.x + static_cast<float>(distance * -s), c.y + static_cast<float>(distance * k));
        };
        const ImVec2 tip = along(m);
        const ImVec2 base = along(m - 0.16 * R);
        const ImVec2 side(static_cast<float>(0.09 * R * k), static_cast<float>(0.09 * R * s));
        list.AddLine(c, base, accent, 3);
        list.AddTriangleFilled(tip, ImVec2(base.x - side.x, base.y - side.y),
                               ImVec2(base.x + side.x, base.y + side.y), accent);
    }

    // The handle where the wind's point lies.
    const api::CompassOffset offset = api::compass_point_in(direction, speed, R, max);
    const ImVec2 handle(c.x + static_cast<float>(offset.x), c.y + static_cast<float>(offset.y));
    list.AddCircleFilled(handle, 0.15f * R, theme::colour(theme::Slot::bg));
    list.AddCircleFilled(handle, 0.12f * R, accent);
    platform::label_rect("wind handle", ImVec2(handle.x - 0.12f * R, handle.y - 0.12f * R),
                         ImVec2(handle.x + 0.12f * R, handle.y + 0.12f * R));

    if (ImGui::IsItemHovered()) {
        theme::hover_text(
            fmt::format("Wind {} {} from {}°. Drag the point: further out is stronger; 360 = from the "
                        "target, 90 = from the right.",
                        api::num(0, speed), label, api::fmt_deg(direction)));
    }
    if (changed) ImGui::MarkItemEdited(ImGui::GetItemID());
    return changed;
}

}  // namespace vesk::ui::compass
