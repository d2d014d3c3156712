#include "ui/shoot_screen_controls.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "api/i18n.h"
#include "engine/unit_constants.h"
#include "ui/compass.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/scope_kit.h"
#include "ui/theme_draw.h"

namespace vesk::ui::shoot_screen {

namespace {

// The note colour of the first theme ("ballistic"); the others take their danger colour.
constexpr std::uint32_t kNoteFirst = 0xFF8A78;

// Draws a note under its control: 12 points, the note colour of the theme.
void note_label(std::string_view text) {
    {
        theme::StyleGuard style;
        style.font(theme::sans(12)).colour(ImGuiCol_Text, theme::themed(kNoteFirst, theme::Slot::danger));
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    platform::label_item(text);
}

constexpr float kUnitButtonMin = 44;
constexpr float kFieldRowHeight = 30;

// The fixed colours of the first theme ("ballistic").
constexpr std::uint32_t kFlatHover = 0x20262B;
void advance(float points) {
    ImGui::Dummy(ImVec2(0, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

float unit_button_width(std::string_view unit) {
    return std::max(theme::text_size(theme::kSmallSize, unit).x + 2 * theme::kButtonPaddingX, kUnitButtonMin);
}

// A field's header: the title, then a row (available width less 8) laid out from the right: the unit
// button, then the number field. Gives the committed number and whether the unit button was pressed.
struct FieldRow {
    std::optional<double> committed;
    bool unit_pressed = false;
};
FieldRow field_header(std::string_view title, std::string_view unit, std::string_view id, int decimals,
                      double shown, float field_width) {
    theme::label(title, theme::kSmallSize, theme::colour(theme::Slot::muted));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + std::max(ImGui::GetContentRegionAvail().x - 8, 1.0f);
    const float unit_width = unit_button_width(unit);
    FieldRow row;
    ImGui::PushID(id.data(), id.data() + id.size());
    // The field first, then its unit: Tab follows the reading order.
    ImGui::SetCursorScreenPos(ImVec2(std::max(right - unit_width - 8 - field_width, at.x), at.y + 1));
    row.committed = theme::number_field(id, decimals, shown, field_width);
    ImGui::SetCursorScreenPos(ImVec2(right - unit_width, at.y));
    row.unit_pressed = theme::unit_button(unit);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(right - at.x, kFieldRowHeight));
    return row;
}

// A typed value within 0 … max. A typed "-0" would stay a negative zero through the clamp and the unit
// conversions and show as "-0.0".
double typed_within(double typed, double max) {
    const double value = std::clamp(typed, 0.0, max);
    return value == 0 ? 0.0 : value;
}

}  // namespace

double wrap_direction(double typed_deg) {
    double x = std::fmod(std::round(typed_deg), 360.0);
    if (!std::isfinite(x)) return 360;
    if (x < 0) x += 360;
    return x == 0 ? 360 : x;
}

double distance_field_max(api::DistUnit unit) {
    switch (unit) {
        case api::DistUnit::yd:
            return 2500;
        case api::DistUnit::m:
            return 2286;
        case api::DistUnit::ft:
            return 7500;
    }
    return 2500;
}

std::pair<int, int> distance_slider_range(api::DistUnit unit) {
    // 25 yd … 2500 yd in the display unit, each bound rounded inwards to a multiple of 5.
    const double low = api::from_si(unit, 22.86);
    const double high = api::from_si(unit, 2286.0);
    return {static_cast<int>(std::ceil(low / 5 - 1e-9)) * 5,
            static_cast<int>(std::floor(high / 5 + 1e-9)) * 5};
}

double adjust_for_velocity(double typed, api::SpeedUnit unit, double profile_mps) {
    const double mps = api::to_si(unit, std::round(typed * 10) / 10);
    if (!(profile_mps > 0)) return 0;
    const double adjust = (mps / profile_mps - 1) * 100;
    if (!std::isfinite(adjust)) return 0;
    return std::clamp(adjust, -20.0, 20.0);
}

std::string readout_value(double angle_rad, double unit_rad, bool moa, std::string_view positive,
                          std::string_view negative) {
    return fmt::format("{} {} {}", api::tr(angle_rad >= 0 ? positive : negative),
                       api::num(moa ? 1 : 2, std::abs(angle_rad / unit_rad)), moa ? "MOA" : "MIL");
}

std::string dial_text(std::int64_t clicks, double click_units, std::string_view positive,
                      std::string_view negative) {
    return api::tr_args("Dial {0} · {1}", {api::turret_reading(clicks, click_units),
                                           api::clicks_text(clicks, positive, negative)});
}

std::array<SummaryItem, 6> summary(const engine::Solution& solution, const api::DisplayUnits& units) {
    const bool metric_velocity = units.velocity == api::SpeedUnit::mps;
    const bool metric_length = units.length == api::LenUnit::mm;
    const auto length = [&](double m) {
        return metric_length ? fmt::format("{} mm", api::num(0, m * 1000))
                             : fmt::format("{} in", api::num(1, m / kMetresPerInch));
    };
    return {{
        {"Time", fmt::format("{} s", api::num(3, solution.time_s))},
        {"Velocity", metric_velocity
                         ? fmt::format("{} m/s", api::num(0, solution.velocity_mps))
                         : fmt::format("{} fps", api::num(0, solution.velocity_mps / kMetresPerFoot))},
        {"Energy", metric_velocity
                       ? fmt::format("{} J", api::num(0, solution.energy_j))
                       : fmt::format("{} ft·lb", api::num(0, solution.energy_j / kJoulesPerFootPound))},
        {"Drop", length(solution.drop_m)},
        {"Drift", length(solution.windage_m)},
        {solution.mach < 1 ? "Mach · subsonic" : "Mach", api::num(2, solution.mach)},
    }};
}

namespace {

// The wind column: the compass, the typed speed with its unit button and the direction.
void wind_column(ShootState& state, platform::Shell& shell, float compass_size,
                 std::optional<api::Quantity>& pressed) {
    const api::DisplayUnits& units = state.display_units;
    const double max_wind = api::wind_full_scale(units.wind);
    const std::string wind_unit(api::label(units.wind));
    const ImU32 muted = theme::colour(theme::Slot::muted);
    double speed = std::round(api::from_si(units.wind, state.wind_speed_mps) * 10) / 10;
    if (compass::wind_compass(shell, state.wind_from_deg, speed, wind_unit, max_wind, compass_size,
                              theme::colour(theme::Slot::panel))) {
        state.wind_speed_mps = api::to_si(units.wind, std::round(speed * 10) / 10);
    }
    advance(6);
    theme::label(api::tr("Wind Speed"), theme::kSmallSize, muted);
    const double shown = api::from_si(units.wind, state.wind_speed_mps);
    if (auto typed = theme::number_field("wind_speed", 1, shown, 64)) {
        state.wind_speed_mps = api::to_si(units.wind, std::round(typed_within(*typed, 200.0) * 10) / 10);
    }
    ImGui::SameLine(0, 8);
    ImGui::PushID("wind");
    if (theme::unit_button(wind_unit)) pressed = api::Quantity::Wind;
    ImGui::PopID();
    theme::label(api::tr("Direction"), theme::kSmallSize, muted);
    if (auto typed = theme::number_field("wind_from", 0, state.wind_from_deg, 52)) {
        state.wind_from_deg = wrap_direction(*typed);
    }
    ImGui::SameLine(0, 6);
    ImGui::AlignTextToFramePadding();
    theme::label("°", 14, theme::colour(theme::Slot::text));
    if (auto note = wind_note(state)) note_label(*note);
}

void distance_rows(ShootState& state, std::optional<api::Quantity>& pressed) {
    const api::DisplayUnits& units = state.display_units;
    const std::string dist_unit(api::label(units.distance));
    const FieldRow distance = field_header(api::tr("Distance"), dist_unit, "distance", 1,
                                           api::from_si(units.distance, state.distance_m), 84);
    if (distance.committed) {
        const double typed = typed_within(*distance.committed, distance_field_max(units.distance));
        state.distance_m = api::to_si(units.distance, std::round(typed * 10) / 10);
    }
    if (distance.unit_pressed) pressed = api::Quantity::Distance;

    const auto [low, high] = distance_slider_range(units.distance);
    const double shown = std::round(api::from_si(units.distance, state.distance_m));
    int slider = static_cast<int>(std::clamp(shown, -1e9, 1e9));
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8, 1.0f));
    // The sliders take no typed text: their text mode shows an empty box (the format is empty) that Tab
    // from the field above would land in. The fields above them are for typing.
    if (ImGui::SliderInt("##distance_slider", &slider, low, high, "",
                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        const int stepped = std::clamp(static_cast<int>(std::lround(slider / 5.0)) * 5, low, high);
        state.distance_m = api::to_si(units.distance, stepped);
    }
    platform::focus_stop();
    if (const auto steps = platform::focus_steps(ImGui::GetItemID())) {
        const long long moved = std::clamp<long long>(slider + *steps * 5, low, high);
        const long long on_the_scale = moved / 5 * 5;
        state.distance_m = api::to_si(units.distance, static_cast<double>(on_the_scale));
    }
    platform::label_item("distance slider");
}

void velocity_rows(ShootState& state, const api::Profile& profile, std::optional<api::Quantity>& pressed) {
    const api::DisplayUnits& units = state.display_units;
    const double adjust = state.velocity_adjust_pct;
    const std::string velocity_title =
        fmt::format("{} {}{}%", api::tr("Velocity"), adjust >= 0 ? "+" : "", api::num(1, adjust));
    const double profile_mps = profile.bullet.muzzle_velocity_mps;
    const FieldRow velocity =
        field_header(velocity_title, api::label(units.velocity), "velocity", 1,
                     api::from_si(units.velocity, profile_mps * (1 + adjust / 100)), 84);
    if (velocity.committed) {
        state.velocity_adjust_pct = adjust_for_velocity(*velocity.committed, units.velocity, profile_mps);
    }
    if (velocity.unit_pressed) pressed = api::Quantity::Velocity;
    float pct = static_cast<float>(state.velocity_adjust_pct);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8, 1.0f));
    if (ImGui::SliderFloat("##velocity_slider", &pct, -20, 20, "",
                           ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        state.velocity_adjust_pct = std::clamp(std::round(static_cast<double>(pct) * 2) / 2, -20.0, 20.0);
    }
    platform::focus_stop();
    if (const auto steps = platform::focus_steps(ImGui::GetItemID())) {
        const double from = std::round(state.velocity_adjust_pct * 2) / 2;
        state.velocity_adjust_pct = std::clamp(from + static_cast<double>(*steps) * 0.5, -20.0, 20.0);
    }
    platform::label_item("velocity slider");
    if (auto note = velocity_note(state)) note_label(*note);
}

// The fine wind slider with its scale from 0 to the unit's maximum.
void wind_slider_rows(ShootState& state) {
    const api::DisplayUnits& units = state.display_units;
    const double max_wind = api::wind_full_scale(units.wind);
    const std::string wind_unit(api::label(units.wind));
    const ImU32 muted = theme::colour(theme::Slot::muted);
    const double wind_shown = api::from_si(units.wind, state.wind_speed_mps);
    const std::string caption =
        fmt::format("{} {} {}", api::tr("Wind Speed"), api::fixed(1, wind_shown), wind_unit);
    theme::label(caption, theme::kSmallSize, muted);
    platform::label_item(caption);
    const float width = std::max(ImGui::GetContentRegionAvail().x - 8, 1.0f);
    double fine = std::min(wind_shown, max_wind);
    if (fine_slider("wind_slider", fine, max_wind, width)) {
        state.wind_speed_mps = api::to_si(units.wind, fine);
    }
    const ImVec2 scale_at = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    theme::text_at(list, 11, scale_at, muted, "0");
    const std::string full = fmt::format("{} {}", api::num(0, max_wind), wind_unit);
    theme::text_at(list, 11, ImVec2(scale_at.x + width - theme::text_size(11, full).x, scale_at.y), muted,
                   full);
    ImGui::Dummy(ImVec2(width, 14));
}

}  // namespace

std::optional<api::Quantity> top_controls(ShootState& state, platform::Shell& shell,
                                          const api::Profile& profile) {
    std::optional<api::Quantity> pressed;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float compass_size = available >= 360 ? 184.0f : 136.0f;

    ImGui::SetCursorScreenPos(start);
    theme::within(start.x + compass_size, [&] { wind_column(state, shell, compass_size, pressed); });
    const float wind_bottom = ImGui::GetItemRectMax().y;

    // The distance column.
    const float left = start.x + compass_size + 14;
    const float right = start.x + available;
    ImGui::SetCursorScreenPos(ImVec2(left, start.y));
    theme::within(right, [&] {
        advance(8);
        distance_rows(state, pressed);
        advance(10);
        velocity_rows(state, profile, pressed);
        advance(10);
        wind_slider_rows(state);
    });
    const float distance_bottom = ImGui::GetItemRectMax().y;

    const float bottom = std::max({wind_bottom, distance_bottom, start.y + theme::kMinWidgetHeight});
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(available, bottom - start.y));
    advance(8);
    return pressed;
}

namespace {

void lead_and_rocker(ShootState& state, const engine::Solution* solution, double lead_rad, std::int64_t elev,
                     std::int64_t wind, double unit_rad) {
    scope_kit::lead_slider(state, solution, lead_rad, theme::colour(theme::Slot::text), false, unit_rad);
    advance(6);
    if (solution == nullptr) return;

    if (auto clicked = theme::rocker({"Dial", "Holdover"}, state.dial_mode ? 0 : 1)) {
        switch_mode(state, *clicked == 0, elev, wind);
    }
}

void readouts(ShootState& state, const engine::Solution* solution, std::int64_t elev, std::int64_t wind,
              double unit_rad, double click_rad) {
    const bool moa = state.moa;
    const double click_units = click_rad / unit_rad;
    const auto readout = [&](std::string_view title, double angle, std::int64_t clicks, std::int64_t dialed,
                             std::string_view up, std::string_view down, std::string_view up_word,
                             std::string_view down_word) {
        theme::card("", [&] {
            theme::StyleGuard style;
            style.var(ImGuiStyleVar_ItemSpacing, ImVec2(theme::kItemSpacing, 2));
            theme::fitted_label(theme::caps(title), 12, theme::colour(theme::Slot::muted));
            // Long translations shrink the value before it wraps: a wrapped card pushes the summary down.
            const std::string value = readout_value(angle, unit_rad, moa, up, down);
            theme::fitted_label(value, 19, theme::colour(theme::Slot::accent));
            platform::label_item(fmt::format("{}: {}", title, value));
            const std::string dial = dial_text(clicks, click_units, up_word, down_word);
            theme::fitted_label(dial, 12,
                                theme::colour(dialed == clicks ? theme::Slot::ok : theme::Slot::muted));
            platform::label_item(fmt::format("{} dial: {}", title, dial));
        });
    };
    theme::pair(
        [&] {
            readout("Elevation", solution->elevation_rad, elev, state.dialed_elev, "UP", "DOWN", "up",
                    "down");
        },
        [&] {
            readout("Windage", solution->windage_rad, wind, state.dialed_wind, "R", "L", "right", "left");
        });

    // The summary grid.
    advance(8);
    const auto items = summary(*solution, state.display_units);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float cell = std::max((ImGui::GetContentRegionAvail().x - 16) / 3, 1.0f);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float name_height = theme::text_size(12, "Ag").y;
    const float value_height = theme::text_size(15, "Ag").y;
    const float row_height = name_height + value_height;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto col = static_cast<float>(i % 3);
        const auto row = i / 3;
        const auto line = static_cast<float>(row);
        const ImVec2 cell_at(at.x + col * (cell + 8), at.y + line * (row_height + 6));
        theme::text_at(list, 12, cell_at, theme::colour(theme::Slot::muted), api::tr(items[i].name));
        theme::text_at(list, 15, ImVec2(cell_at.x, cell_at.y + name_height), theme::colour(theme::Slot::text),
                       items[i].value);
        platform::label_rect(fmt::format("{}: {}", items[i].name, items[i].value), cell_at,
                             ImVec2(cell_at.x + cell, cell_at.y + row_height));
    }
    ImGui::Dummy(ImVec2(3 * cell + 16, 2 * row_height + 6));
}

}  // namespace

void controls(ShootState& state, platform::Shell&, const engine::Solution* solution, double lead_rad,
              std::int64_t elev, std::int64_t wind, double unit_rad, double click_rad, bool solution_first) {
    if (solution_first && solution != nullptr) {
        readouts(state, solution, elev, wind, unit_rad, click_rad);
        advance(10);
        lead_and_rocker(state, solution, lead_rad, elev, wind, unit_rad);
        return;
    }
    lead_and_rocker(state, solution, lead_rad, elev, wind, unit_rad);
    if (solution == nullptr) return;
    advance(4);
    readouts(state, solution, elev, wind, unit_rad, click_rad);
}

void no_solution(const engine::SolverError& error, std::string_view why) {
    const bool no_distance = error.is_invalid_input() && error.field() == "target.distance_m";
    theme::card("", [&] {
        theme::label(api::tr(no_distance ? "Distance is 0" : "No solution at this distance"),
                     theme::kBodySize, theme::strong_text());
        platform::label_item(no_distance ? "Distance is 0" : "No solution at this distance");
        if (no_distance) {
            theme::hint("Type a distance or move the Distance slider.");
        } else {
            theme::label(why, theme::kSmallSize, theme::colour(theme::Slot::muted), true);
            platform::label_item(why);
        }
    });
}

bool fine_slider(std::string_view id, double& value, double max, float width) {
    struct Drag {
        double start = 0;
        float press_x = 0;
        bool dragging = false;
    };
    // The window makes the id, which keeps it alive: the toolkit drops an active item whose id no window
    // made in the frame, so a hashed one lost the press on its third frame.
    const ImGuiID key = ImGui::GetID(id.data(), id.data() + id.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect area(at, ImVec2(at.x + std::max(width, 1.0f), at.y + 22));
    ImGui::ItemSize(area.GetSize());
    const float track_left = area.Min.x + 9;
    const float track_length = std::max(area.GetWidth() - 18, 1.0f);
    const double old = value;
    bool hovered = false;
    bool held = false;
    if (ImGui::ItemAdd(area, key)) {
        const bool released = ImGui::ButtonBehavior(area, key, &hovered, &held);
        platform::Context* layer = platform::context();
        const ImGuiIO& io = ImGui::GetIO();
        Drag* drag = layer != nullptr ? layer->memory.get<Drag>(key) : nullptr;
        if (held && layer != nullptr) {
            if (drag == nullptr) {
                layer->memory.set(key, Drag{value, io.MouseClickedPos[0].x, false});
                drag = layer->memory.get<Drag>(key);
            }
            if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) drag->dragging = true;
            if (drag->dragging && max > 0) {
                const double moved = (io.MousePos.x - drag->press_x) / track_length * max * 0.25;
                value = std::round(std::clamp(drag->start + moved, 0.0, max) * 10) / 10;
            }
        }
        if (released && (drag == nullptr || !drag->dragging)) {
            const double f = std::clamp((io.MousePos.x - track_left) / track_length, 0.0f, 1.0f);
            value = std::round(f * max * 10) / 10;
        }
        if (!held && layer != nullptr) layer->memory.remove(key);
        if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        platform::focus_stop(key, area);
        if (const auto steps = platform::focus_steps(key)) {
            value = std::round(
                        std::clamp(value + static_cast<double>(*steps) * 0.1, 0.0, std::max(max, 0.0)) * 10) /
                    10;
        }
    }
    platform::label_rect(id, area.Min, area.Max);

    // Resting and hovered fills are the toolkit's button fills; the frame border keeps them apart from the
    // background, as every other widget's.
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImU32 outline = ImGui::GetColorU32(style.Colors[ImGuiCol_Border]);
    const float mid_y = area.GetCenter().y;
    const ImVec2 track_min(track_left, mid_y - 3);
    const ImVec2 track_max(track_left + track_length, mid_y + 3);
    list.AddRectFilled(track_min, track_max, ImGui::GetColorU32(style.Colors[ImGuiCol_Button]), 3);
    list.AddRect(track_min, track_max, outline, 3);
    const double fraction = max > 0 ? std::clamp(value / max, 0.0, 1.0) : 0.0;
    const float knob_x = track_left + track_length * static_cast<float>(fraction);
    const ImU32 knob =
        ImGui::GetColorU32(style.Colors[hovered || held ? ImGuiCol_ButtonHovered : ImGuiCol_Button]);
    list.AddRectFilled(ImVec2(knob_x - 9, area.Min.y), ImVec2(knob_x + 9, area.Max.y), knob, 6);
    list.AddRect(ImVec2(knob_x - 9, area.Min.y), ImVec2(knob_x + 9, area.Max.y),
                 hovered || held ? theme::colour(theme::Slot::accent) : outline, 6);
    return std::abs(value - old) > 1e-9;
}

float flat_caption_size(float natural, float room) {
    return natural > room && natural > 0 ? std::max(15 * room / natural, 9.0f) : 15.0f;
}

FlatLook flat_look(bool enabled, bool hovered) {
    if (!enabled) {
        // Greyed, yet read like any caption: `muted` on `panel` inside a `border` outline.
        return {theme::colour(theme::Slot::panel), theme::colour(theme::Slot::border),
                theme::colour(theme::Slot::muted)};
    }
    const ImU32 accent = theme::colour(theme::Slot::accent);
    return {hovered ? theme::themed(kFlatHover, theme::Slot::panel) : theme::colour(theme::Slot::panel),
            accent, accent};
}

bool flat_button(theme::Rect rect, std::string_view label_text, bool enabled, std::string_view hover,
                 std::string_view shortcut) {
    ImGui::PushID("flat_button");
    const ImGuiID id = ImGui::GetID(label_text.data(), label_text.data() + label_text.size());
    ImGui::PopID();
    const ImRect box(rect.min, rect.max);
    bool clicked = false;
    bool hovered = false;
    if (ImGui::ItemAdd(box, id)) {
        if (enabled) {
            bool held = false;
            clicked = ImGui::ButtonBehavior(box, id, &hovered, &held);
            platform::focus_stop(id, box);
        } else {
            hovered = ImGui::ItemHoverable(box, id);
        }
        if (hovered) ImGui::SetMouseCursor(enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_NotAllowed);
        theme::hover_text(shortcut.empty() || hover.empty()
                              ? api::tr(hover)
                              : fmt::format("{} ({})", api::tr(hover), shortcut));
    }
    const FlatLook look = flat_look(enabled, hovered);
    const ImU32 text = look.text;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(box.Min, box.Max, look.fill, 10);
    list.AddRect(box.Min, box.Max, look.border, 10, 0, 1.5f);
    // A translation longer than the button is set smaller rather than drawn over its edges.
    const std::string caption = api::tr(label_text);
    const float size =
        flat_caption_size(theme::text_size(15, caption).x, box.GetWidth() - kFlatCaptionMargin);
    theme::text_centred(list, theme::sans(size), size, box.GetCenter(), text, caption, 0.6f);
    platform::label_rect(api::english_text(label_text), box.Min, box.Max);
    return clicked;
}

}  // namespace vesk::ui::shoot_screen
