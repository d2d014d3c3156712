#include "ui/truing.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "api/i18n.h"
#include "api/shoot.h"
#include "engine/unit_constants.h"
#include "ui/platform/context.h"
#include "ui/shoot_screen_controls.h"
#include "ui/shoot_screen_state.h"
#include "ui/shoot_screen_turret.h"
#include "ui/theme_draw.h"

namespace vesk::ui::truing {

namespace {

// Two values count as the same when closer than this: a note stays while its value is untouched.

// Fixed colours of the first theme, with the slot the other themes use instead.
constexpr std::uint32_t kRedFirst = 0xE0201B;
constexpr std::uint32_t kAccentFirst = 0xFF8A78;

// A dashed line of dashes and gaps `dash` long.
void dashed(ImDrawList& painter, ImVec2 from, ImVec2 to, float dash, ImU32 colour, float width) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return;
    const float ux = dx / length;
    const float uy = dy / length;
    for (float at = 0; at < length; at += 2 * dash) {
        const float end = std::min(at + dash, length);
        painter.AddLine(ImVec2(from.x + ux * at, from.y + uy * at),
                        ImVec2(from.x + ux * end, from.y + uy * end), colour, width);
    }
}

}  // namespace

Offer limit(ShootState& state, double elevation_rad, double unit_rad, double click_rad) {
    const api::AngleUnit unit = unit_rad == kRadiansPerMil ? api::AngleUnit::mil : api::AngleUnit::moa;
    Offer offer;
    offer.offered = api::truing_view(unit, 0, elevation_rad, click_rad).enabled;
    offer.elev = api::truing_view(unit, state.truing_elev, elevation_rad, click_rad);
    offer.wind = api::wind_truing_view(unit, state.truing_wind, elevation_rad, click_rad);
    state.truing_elev = offer.elev.offset;
    state.truing_wind = offer.wind.offset;
    return offer;
}

ImVec2 mark_position(ImVec2 aim, ImVec2 centre, float lens_radius, float scale, const Offer& offer) {
    ImVec2 hit(aim.x + static_cast<float>(offer.wind.offset_units) * scale,
               aim.y - static_cast<float>(offer.elev.offset_units) * scale);
    const float limit_radius = std::max(lens_radius - 12, 0.0f);
    const float dx = hit.x - centre.x;
    const float dy = hit.y - centre.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance > limit_radius && distance > 0) {
        hit = ImVec2(centre.x + dx / distance * limit_radius, centre.y + dy / distance * limit_radius);
    }
    return hit;
}

TruingPlaces truing_places(const ScopeFrame& frame) {
    TruingPlaces places;
    places.wind_tape = shoot_screen::shrunk(frame.wind_turret, 5);
    places.elev_tape = shoot_screen::shrunk(frame.elev_turret, 5);
    // TRUING WIND level with the ELEV and WIND loupes above the glass, TRUING ELEV under its turret.
    const float glass_radius = frame.lens_radius / 0.91f;
    const float elev_top = frame.centre.y - 1.1806f * glass_radius - 0.21f * glass_radius;
    const float wind_centre_x =
        std::max((frame.wind_turret.min.x + frame.wind_turret.max.x) / 2, frame.picture.min.x + 2 + 40);
    places.wind_loupe = {ImVec2(wind_centre_x - 40, elev_top - 42), ImVec2(wind_centre_x + 40, elev_top + 4)};
    places.elev_loupe = {ImVec2(frame.centre.x - 40, frame.elev_turret.max.y - 4),
                         ImVec2(frame.centre.x + 40, frame.elev_turret.max.y + 42)};
    const theme::Rect& elev_loupe = places.elev_loupe;
    const float help_y = (elev_loupe.min.y + elev_loupe.max.y) / 2;
    places.help = {ImVec2(elev_loupe.max.x + 8, help_y - 15), ImVec2(elev_loupe.max.x + 38, help_y + 15)};
    if (frame.centre.x - 40 >= places.wind_loupe.max.x + 8) {
        places.set.min = ImVec2(places.wind_loupe.min.x, help_y - 18);
    } else {
        places.set.min = ImVec2(frame.centre.x - 40, frame.bottom_row_top + 4);
    }
    places.set.max = ImVec2(places.set.min.x + 80, places.set.min.y + 36);
    return places;
}

namespace {

// Input first: a turret turns only while truing is offered, and otherwise says why it doesn't.
void turrets_input(ShootState& state, platform::Shell& shell, const ScopeFrame& frame, bool offered) {
    struct Turret {
        const char* id;
        theme::Rect rect;
        bool horizontal;
        std::int64_t* clicks;
        double* rest;
        std::string_view hover;
    };
    const std::array<Turret, 2> turrets{{
        {"truing_elev", frame.elev_turret, true, &state.truing_elev, &state.drag_rest[2],
         "TRUING ELEV: drag left or right until the red dot is as high or low as the hit, then press Set"},
        {"truing_wind", frame.wind_turret, false, &state.truing_wind, &state.drag_rest[3],
         "TRUING WIND: drag up or down until the red dot is as far left or right as the hit, then press Set"},
    }};
    for (const Turret& turret : turrets) {
        bool hovered = false;
        if (offered) {
            const shoot_screen::TurretState input =
                shoot_screen::turret_input(turret.id, turret.rect, turret.horizontal, *turret.clicks,
                                           *turret.rest, *turret.clicks, shell);
            if (input.hovered || input.held) {
                ImGui::SetMouseCursor(turret.horizontal ? ImGuiMouseCursor_ResizeEW
                                                        : ImGuiMouseCursor_ResizeNS);
            }
            hovered = input.hovered;
        } else {
            // Only hovering: the turret says why it doesn't turn.
            const ImRect box(turret.rect.min, turret.rect.max);
            const ImGuiID id = ImGui::GetID(turret.id);
            if (ImGui::ItemAdd(box, id)) hovered = ImGui::ItemHoverable(box, id);
            platform::label_rect(turret.id, box.Min, box.Max);
            if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
        }
        if (hovered) theme::hover_text(api::tr(turret.hover));
    }
}

// The truing mark, from the aim point to where the shot hit.
void truing_mark(ImDrawList& painter, const ScopeFrame& frame, const Offer& offer) {
    if (offer.elev.offset == 0 && offer.wind.offset == 0) return;
    const ImU32 red = theme::themed(kRedFirst, theme::Slot::marker);
    const ImVec2 hit = mark_position(frame.aim, frame.centre, frame.lens_radius, frame.scale, offer);
    dashed(painter, frame.aim, hit, 4, theme::themed(kRedFirst, theme::Slot::marker, 204), 2);
    painter.AddCircleFilled(hit, 11, red);
    painter.AddCircleFilled(hit, 9, IM_COL32_WHITE);
    painter.AddCircleFilled(hit, 7, red);
}

// Tapes, veils and index marks.
void truing_tapes(ImDrawList& painter, const ShootState& state, const TruingPlaces& places, bool offered,
                  ImU32 accent, double click_units) {
    const theme::Rect& wind_tape = places.wind_tape;
    const theme::Rect& elev_tape = places.elev_tape;
    // Not offered, the tapes are drawn in `muted`, which reads on their fill, rather than under a veil.
    shoot_screen::tape(painter, wind_tape, false, true, state.truing_wind, false, click_units, 0, offered);
    shoot_screen::tape(painter, elev_tape, true, true, state.truing_elev, false, click_units, 0, offered);
    {
        // Below the glass: the mark sits on the tape's top edge, pointing down into it.
        const float x = (elev_tape.min.x + elev_tape.max.x) / 2;
        const float y = elev_tape.min.y + 2;
        painter.AddTriangleFilled(ImVec2(x - 6, y), ImVec2(x + 6, y), ImVec2(x, y + 8), accent);
    }
    {
        // Left of the glass: on the tape's right edge, pointing left into it.
        const float x = wind_tape.max.x - 2;
        const float y = (wind_tape.min.y + wind_tape.max.y) / 2;
        painter.AddTriangleFilled(ImVec2(x, y - 6), ImVec2(x, y + 6), ImVec2(x - 8, y), accent);
    }
}

// The "drag to hit" badge under a loupe: between the picture's left edge and the elevation turret, wrapped
// when a translation is longer.
void drag_badge(ImDrawList& painter, const ScopeFrame& frame, const theme::Rect& rect,
                const LoupeLook& look) {
    const std::string text = api::tr("drag to hit");
    const auto width = [](std::string_view line) { return theme::text_size(11, line).x; };
    const float room = std::max(frame.elev_turret.min.x - 4 - frame.picture.min.x - 12, 40.0f);
    const std::vector<std::string> lines = theme::wrapped_lines(text, room, width);
    float widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, width(line));
    const float line_height = theme::text_size(11, "Ag").y;
    const float height = line_height * static_cast<float>(lines.size()) + 2;
    // Centred under the loupe, but never past the picture's left edge.
    const float cx = std::max((rect.min.x + rect.max.x) / 2, frame.picture.min.x + widest / 2 + 6);
    const ImVec2 min(cx - widest / 2 - 6, rect.max.y + 3);
    const ImVec2 max(cx + widest / 2 + 6, rect.max.y + 3 + height);
    const ImVec4 f = ImGui::ColorConvertU32ToFloat4(look.fill);
    painter.AddRectFilled(min, max, ImGui::ColorConvertFloat4ToU32(ImVec4(f.x, f.y, f.z, 230.0f / 255)), 4);
    painter.AddRect(min, max, look.accent, 4, 0, 1);
    float y = min.y + 1;
    for (const std::string& line : lines) {
        theme::text_at(painter, 11, ImVec2(cx - width(line) / 2, y), look.caption, line);
        y += line_height;
    }
    platform::label_rect("drag to hit", min, max);
}

// Only TRUING WIND has room for the "drag to hit" badge: the title of TRUING ELEV sits under its loupe.
void truing_loupe(ImDrawList& painter, const ScopeFrame& frame, const theme::Rect& rect,
                  const std::string& label, const std::string& message, bool has_offset, bool badge_below,
                  const LoupeLook& look) {
    const ImU32 value =
        look.offered ? (has_offset ? look.accent : theme::colour(theme::Slot::text)) : look.off_value;
    const bool badge = badge_below && message == "drag to hit";
    shoot_screen::loupe(painter, rect, label, badge ? std::string_view() : std::string_view(message),
                        look.opacity, look.accent, value, look.caption, look.fill);
    if (badge) drag_badge(painter, frame, rect, look);
}

void truing_titles(ImDrawList& painter, const ScopeFrame& frame, const TruingPlaces& places, ImU32 title) {
    {
        const std::string text = api::tr("TRUING WIND");
        const ImVec2 extent = theme::text_size(11, text);
        const float x =
            std::max((places.wind_loupe.min.x + places.wind_loupe.max.x) / 2, frame.picture.min.x + 40);
        theme::text_at(painter, 11, ImVec2(x - extent.x / 2, places.wind_loupe.min.y - 3 - extent.y), title,
                       text);
    }
    {
        const std::string text = api::tr("TRUING ELEV");
        const ImVec2 extent = theme::text_size(11, text);
        theme::text_at(painter, 11, ImVec2(frame.centre.x - extent.x / 2, places.elev_loupe.max.y + 3), title,
                       text);
    }
}

}  // namespace

LoupeLook loupe_look(bool offered) {
    LoupeLook look;
    look.offered = offered;
    // Not offered, everything is `muted` on the scope's own fill, which every theme keeps at 4.5:1 or more;
    // offered, the loupe lies on the picture at 82 %, with the caption in `muted` and the value in `text` or
    // the accent.
    const ImU32 muted = theme::colour(theme::Slot::muted);
    look.accent = offered ? theme::themed(kAccentFirst, theme::Slot::danger) : muted;
    look.off_value = muted;
    look.fill = theme::colour(theme::Slot::scope);
    look.opacity = offered ? 0.82f : 1.0f;
    look.caption = muted;
    look.title = muted;
    return look;
}

TurretRequests turrets(ShootState& state, platform::Shell& shell, const ScopeFrame& frame) {
    TurretRequests requests;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const double unit = frame.unit_rad;
    const double click_units = frame.click_rad / unit;

    // Input first, then the limits of this solution.
    const bool offered = api::truing_view(unit == kRadiansPerMil ? api::AngleUnit::mil : api::AngleUnit::moa,
                                          0, frame.elevation_rad, frame.click_rad)
                             .enabled;
    turrets_input(state, shell, frame, offered);
    const Offer offer = limit(state, frame.elevation_rad, unit, frame.click_rad);
    truing_mark(painter, frame, offer);

    const TruingPlaces places = truing_places(frame);
    const LoupeLook look = loupe_look(offered);
    truing_tapes(painter, state, places, offered, look.accent, click_units);
    truing_loupe(painter, frame, places.wind_loupe, offer.wind.label, offer.wind.message,
                 offer.wind.offset != 0, true, look);
    truing_loupe(painter, frame, places.elev_loupe, offer.elev.label, offer.elev.message,
                 offer.elev.offset != 0, false, look);
    truing_titles(painter, frame, places, look.title);

    if (theme::help_button(places.help)) requests.help = true;
    if (ImGui::IsItemHovered()) theme::hover_text(api::tr("How truing works"));
    if (shoot_screen::flat_button(places.set, "Set##apply", offered, "")) requests.set = true;
    return requests;
}

bool truing_help_modal() {
    static constexpr std::array<std::string_view, 6> kSteps{
        "Dial the solution and take the shot.",
        "See where it hit compared with where you aimed.",
        "Drag TRUING ELEV, under the scope, until the red dot is as high or as low as the hit.",
        "Drag TRUING WIND, left of the scope, until the red dot is as far left or right as the hit.",
        "Press Set. Shoot changes the muzzle velocity (for the height) and the wind speed (for the side), so "
        "that the hit becomes the aim point. Both truing turrets go back to 0, \"Trued from …\" under "
        "Velocity "
        "and Wind shows what they were, and the shot log gets a Truing row.",
        "Dial the new solution and shoot again. True again if it still misses.",
    };
    {
        theme::StyleGuard style;
        style.font(theme::sans(20)).colour(ImGuiCol_Text, theme::strong_text());
        ImGui::TextUnformatted(api::tr("How truing works").c_str());
    }
    platform::label_item("How truing works");
    ImGui::PushTextWrapPos(0);
    theme::wrapped_text(
        api::tr("Truing lines Shoot up with what really happened, when a shot on the solution misses."));
    ImGui::Dummy(ImVec2(0, 4));
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        const std::string number = fmt::format("{}.", i + 1);
        {
            theme::StyleGuard style;
            style.colour(ImGuiCol_Text, theme::colour(theme::Slot::accent));
            ImGui::TextUnformatted(number.c_str());
            // A second pass half a point over gives the number its weight.
            ImGui::GetWindowDrawList()->AddText(
                ImVec2(ImGui::GetItemRectMin().x + 0.6f, ImGui::GetItemRectMin().y),
                theme::colour(theme::Slot::accent), number.c_str());
        }
        ImGui::SameLine();
        theme::wrapped_text(kSteps[i]);
        platform::label_item(kSteps[i]);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4));
    theme::hint(
        "The truing turrets are grey while the elevation solution is under 10 clicks: that close to the zero "
        "there is too little to measure. The velocity stays within ±20 % of the profile's. Wind truing keeps "
        "the "
        "wind's direction; a miss to the other side turns it round. Nothing is saved to the profile. If "
        "every "
        "long shot needs truing, check the muzzle velocity and BC on Set.");
    ImGui::Dummy(ImVec2(0, 6));
    return theme::secondary("Close", ImVec2(ImGui::GetContentRegionAvail().x, 44));
}

}  // namespace vesk::ui::truing
