/*
 * Draws the lead slider with its texts, finds the reticle marks a profile uses, and turns a truing
 * given in clicks into corrected velocity and wind values. The slider's value lives in ShootState
 * as a position from -1 to 1, and api::lead_speed_at makes it the signed speed that the header,
 * the tick numbers and the wind line go by. Angles stay in radians until they are made into text,
 * where they are divided by unit_rad. The reticle lookups read the Workspace and fall back to a
 * built-in pattern. A truing takes the shot from the state first, then writes the corrections
 * back, and logs last.
 */
#include "ui/scope_kit.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/i18n.h"
#include "api/shoot.h"
#include "api/truing.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::scope_kit {

namespace {

// One arrow press on the lead slider: a twentieth of its way from 0 to either end.
constexpr double kLeadStep = 0.05;
// The least room between the names under two neighbouring ticks of the lead slider.
constexpr float kTickNameGap = 6;

// The position is on the slider's scale of -1 to 1. The name is an English key, translated only
// when the slider is drawn.
struct LeadTick {
    double position;
    std::string_view name;
};
// Only the right half, from the innermost tick outwards: lead_ticks mirrors it and relies on this
// order to get its ticks from left to right.
constexpr std::array<LeadTick, 3> kLeadTicks{{{1.0 / 3, "Walk"}, {2.0 / 3, "Run"}, {1.0, "Drive"}}};

// The seven ticks of the lead slider, left to right: the named ones mirrored, 0 in the middle.
std::array<LeadTick, 7> lead_ticks() {
    std::array<LeadTick, 7> ticks{};
    // Works outwards from the middle: i = 0 fills slots 2 and 4 with -1/3 and 1/3, i = 2 fills
    // slots 0 and 6 with -1 and 1.
    for (std::size_t i = 0; i < kLeadTicks.size(); ++i) {
        ticks[2 - i] = {-kLeadTicks[i].position, kLeadTicks[i].name};
        ticks[4 + i] = kLeadTicks[i];
    }
    ticks[3] = {0, "0"};
    return ticks;
}

// A mil is 0.001 rad and a MOA about 0.00029 rad, so a limit between the two tells them apart
// without comparing floating-point values for equality.
std::string_view angle_word(double unit_rad) {
    return unit_rad > 0.0005 ? "mil" : "MOA";
}

// The toast in the current language: a fixed text is a key of the tables; a filled-in one shows as it is.
void set_toast(ShootState& state, std::string_view english, double now_s) {
    state.toast = Toast{api::tr(english), now_s};
}

}  // namespace

// The sign is dropped, so the caller has to show the direction. The limit is 9.95 because one
// decimal would round that up to "10.0": 9.94 gives "9.9", while 9.96 gives "10".
std::string speed_text(double speed) {
    const double magnitude = std::abs(speed);
    return api::num(magnitude < 9.95 ? 1 : 0, magnitude);
}

std::string side_text(double angle_rad, double unit_rad) {
    return fmt::format("{} {}", api::tr(angle_rad >= 0 ? "R" : "L"),
                       api::num(1, std::abs(angle_rad / unit_rad)));
}

// The speed comes from the position but the angle from lead_rad, so the caller must pass two
// values that belong together. At speed 0 the angle is left out and only "0" with the wind unit
// remains.
std::string lead_header(double position, double lead_rad, double unit_rad, std::string_view wind_unit,
                        api::WindUnit unit) {
    const double speed = api::lead_speed_at(position);
    if (speed == 0) return fmt::format("0 {}", wind_unit);
    return fmt::format("{} {} {} · {} {}", speed > 0 ? "→" : "←", speed_text(api::from_si(unit, speed)),
                       wind_unit, side_text(lead_rad, unit_rad), angle_word(unit_rad));
}

// The windage already contains the lead, so the wind's share is what remains after taking it off:
// 0.003 rad with a lead of 0.001 reads as wind R 2.0 + lead R 1.0 = R 3.0 mil. Each number is
// rounded by itself, so the parts can seem to miss the total by 0.1, as when 1.04 + 1.04 shows as
// 1.0 + 1.0 = 2.1.
std::string wind_plus_lead(double windage_rad, double lead_rad, double unit_rad, bool moa) {
    const std::string whole = fmt::format("{} {}", side_text(windage_rad, unit_rad), moa ? "MOA" : "mil");
    return api::tr_args("Wind {0} + Lead {1} = {2}",
                        {side_text(windage_rad - lead_rad, unit_rad), side_text(lead_rad, unit_rad), whole});
}

ImU32 lead_reading_colour(bool compact, bool moving, ImU32 text_colour) {
    if (compact) return text_colour;
    return theme::colour(moving ? theme::Slot::accent : theme::Slot::muted);
}

// The header is drawn before the input is handled and the knob after it, so during a drag the knob
// follows at once and the header one frame later. A null solution is allowed: the lead then counts
// as 0 and the wind line is left out.
void lead_slider(ShootState& state, const engine::Solution* solution, double lead_rad, ImU32 text_colour,
                 bool compact, double unit_rad) {
    const api::DisplayUnits& units = state.display_units;
    const std::string wind_unit(api::label(units.wind));
    const ImU32 muted = theme::colour(theme::Slot::muted);
    const ImU32 accent = theme::colour(theme::Slot::accent);
    const double lead = solution != nullptr ? lead_rad : 0;
    ImDrawList& list = *ImGui::GetWindowDrawList();

    // Header row.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float header_width = std::max(width - 8, 1.0f);
    theme::text_at(list, 13, at, compact ? text_colour : muted, api::tr("Lead"));
    const double speed = api::lead_speed_at(state.lead_position);
    const std::string reading = lead_header(state.lead_position, lead, unit_rad, wind_unit, units.wind);
    theme::text_at(list, 13, ImVec2(at.x + header_width - theme::text_size(13, reading).x, at.y),
                   lead_reading_colour(compact, speed != 0, text_colour), reading);
    ImGui::Dummy(ImVec2(header_width, 18));
    platform::label_rect("lead header " + reading, at, ImVec2(at.x + header_width, at.y + 18));

    // The slider.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImRect area(top, ImVec2(top.x + width, top.y + 30));
    // Takes the room in the layout separately from ItemAdd, which returns false when the area is
    // clipped; the input is then skipped, but the rest is still laid out as usual.
    ImGui::ItemSize(area.GetSize());
    const ImGuiID id = ImGui::GetID("##lead_slider");
    // The track is inset by 22 at both ends, which leaves room for the knob and the end names. A
    // mouse held in that margin gives the end position.
    const float track_left = area.Min.x + 22;
    const float track_length = std::max(area.GetWidth() - 44, 1.0f);
    // While the knob is held the line under the slider keeps to what it was at the press: a line that came
    // or went would move the slider (and may bring or take the pane's scroll bar) under the hand.
    const ImGuiID line_id = ImGui::GetID("##lead line");
    ImGuiStorage& kept = *ImGui::GetStateStorage();
    // Has to come before ButtonBehavior, which can make the slider active: on the frame of the
    // press this still stores whether the line was there before it.
    if (ImGui::GetActiveID() != id) kept.SetBool(line_id, !compact && solution != nullptr && speed != 0);
    if (ImGui::ItemAdd(area, id)) {
        bool hovered = false;
        bool held = false;
        ImGui::ButtonBehavior(area, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        const ImGuiIO& io = ImGui::GetIO();
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            state.lead_position = 0;
        } else if (held) {
            // The mouse's share of the track, 0 to 1, is stretched to -1 to 1, so three quarters
            // along gives 0.5.
            const double f = std::clamp((io.MousePos.x - track_left) / track_length, 0.0f, 1.0f);
            double v = 2 * f - 1;
            // Without this catch zone an exact 0 would be hard to hit by hand. On a track 400 wide
            // one pixel is 0.005, so about two pixels on either side of the middle count as 0.
            if (std::abs(v) < 0.012) v = 0;
            state.lead_position = v;
        }
        if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        platform::focus_stop(id, area);
        if (const auto steps = platform::focus_steps(id)) {
            // Rounds to a multiple of kLeadStep after stepping, so a position left by a drag joins
            // the grid: 0.33 and one step right is 0.38, which becomes 0.4. Stepping back
            // therefore also meets 0 instead of passing close by it.
            state.lead_position = std::clamp(
                std::round((state.lead_position + static_cast<double>(*steps) * kLeadStep) / kLeadStep) *
                    kLeadStep,
                -1.0, 1.0);
        }
        theme::hover_text(
            api::tr("Lead for a target moving sideways: left of 0 = moving left, right of 0 = "
                    "moving right. Double-click for 0."));
    }
    platform::label_rect("lead slider", area.Min, area.Max);

    const float mid_y = area.GetCenter().y;
    // The inverse of the mouse mapping above: with the track starting at 22 and 400 long, position
    // 0 lies at 222. The clamp keeps a position outside the range on the track.
    const auto x_of = [&](double position) {
        return track_left + static_cast<float>((std::clamp(position, -1.0, 1.0) + 1) / 2) * track_length;
    };
    // Later shapes cover earlier ones, so the order is track, filled part from the middle to the
    // knob, ticks, and the knob on top.
    list.AddRectFilled(ImVec2(track_left, mid_y - 3), ImVec2(track_left + track_length, mid_y + 3),
                       theme::colour(theme::Slot::border), 3);
    const float knob_x = x_of(state.lead_position);
    const float centre_x = x_of(0);
    if (state.lead_position != 0) {
        list.AddRectFilled(ImVec2(std::min(centre_x, knob_x), mid_y - 3),
                           ImVec2(std::max(centre_x, knob_x), mid_y + 3), accent);
    }
    const auto ticks = lead_ticks();
    for (const LeadTick& tick : ticks) {
        const float x = x_of(tick.position);
        list.AddRectFilled(ImVec2(x - 1, mid_y - 7), ImVec2(x + 1, mid_y + 7),
                           tick.position == 0 ? accent : muted);
    }
    list.AddRectFilled(ImVec2(knob_x - 3, mid_y - 14), ImVec2(knob_x + 3, mid_y + 14), accent, 3);

    // Labels under the ticks, each centred under its tick but kept inside the slider's area. Where
    // neighbouring names would run together (long words in a narrow slider) the names of the middle ticks on
    // either side ("Run") go, leaving every other tick named; two names that still don't fit are both cut
    // with "…".
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const auto name_width = [](std::string_view t) { return theme::text_size(11.5f, t).x; };
    std::array<std::string, std::tuple_size_v<decltype(ticks)>> names;
    for (std::size_t i = 0; i < ticks.size(); ++i) names[i] = api::tr(ticks[i].name);
    // The right edge is applied first and the left edge last, so a name wider than the whole area
    // starts at its left edge. In an area from 0 to 100, a name 40 wide under a tick at 95 starts
    // at 60 instead of 75.
    const auto left_of = [&](std::size_t i) {
        const float w = name_width(names[i]);
        return std::max(std::min(x_of(ticks[i].position) - w / 2, area.Max.x - w), area.Min.x);
    };
    // Measures the names as they are at the moment of the call, which is what lets the cutting
    // loop below see its own progress.
    const auto crowded = [&](std::size_t from, std::size_t to) {
        return left_of(from) + name_width(names[from]) + kTickNameGap > left_of(to);
    };
    // Indices of the ticks that keep their names, all seven to begin with.
    std::vector<std::size_t> named(ticks.size());
    std::iota(named.begin(), named.end(), std::size_t{0});
    for (std::size_t i = 0; i + 1 < ticks.size(); ++i) {
        if (!crowded(i, i + 1)) continue;
        // One crowded pair anywhere drops both ticks 1 and 5, which keeps the two sides alike.
        // Their marks and speeds are still drawn.
        named = {0, 2, 3, 4, 6};
        break;
    }
    for (std::size_t k = 0; k + 1 < named.size(); ++k) {
        const std::size_t from = named[k];
        const std::size_t to = named[k + 1];
        // Both cut a little more at each step until they stand apart (or are down to their "…").
        float room = x_of(ticks[to].position) - x_of(ticks[from].position) - kTickNameGap;
        // Every try cuts from these texts, not from the result of the try before, so a name
        // doesn't have its "…" cut again and again.
        const std::array<std::string, 2> whole{names[from], names[to]};
        // The limit on room ends the loop even when the names can't be brought apart.
        while (crowded(from, to) && room > 1) {
            names[from] = theme::cut_to_fit(whole[0], room, name_width);
            names[to] = theme::cut_to_fit(whole[1], room, name_width);
            room -= 2;
        }
    }
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const LeadTick& tick = ticks[i];
        const float x = x_of(tick.position);
        if (std::find(named.begin(), named.end(), i) != named.end()) {
            const ImVec2 name_size = theme::text_size(11.5f, names[i]);
            const ImVec2 name_at(left_of(i), row.y + 7 - 6);
            theme::text_at(list, 11.5f, name_at, text_colour, names[i]);
            platform::label_rect("lead tick " + names[i], name_at,
                                 ImVec2(name_at.x + name_size.x, name_at.y + name_size.y));
        }
        if (compact) continue;
        // The middle tick carries the unit for the whole row of speeds. The others show no sign,
        // since their side of the middle gives the direction.
        const std::string second =
            tick.position == 0 ? wind_unit
                               : speed_text(api::from_si(units.wind, api::lead_speed_at(tick.position)));
        theme::text_at(list, 10.5f, ImVec2(x - theme::text_size(10.5f, second).x / 2, row.y + 7 + 8), muted,
                       second);
    }
    // Text put straight into the draw list takes no room in the layout, so the rows are reserved
    // here: one row when compact, two otherwise.
    ImGui::Dummy(ImVec2(width, compact ? 16.0f : 30.0f));

    // Worked out anew because the input above may have moved the position since the header took
    // its speed.
    const bool moving = api::lead_speed_at(state.lead_position) != 0;
    const bool line = !compact && solution != nullptr && moving;
    const bool held = ImGui::GetActiveID() == id;
    // While held, the stored answer decides whether there is room for the line: a drag that began
    // at 0 shows no line until the knob is let go, even though the target is already moving.
    if (held ? kept.GetBool(line_id) : line) {
        if (line) {
            const std::string text = wind_plus_lead(solution->windage_rad, lead, unit_rad, unit_rad < 0.0005);
            theme::label(text, 12, text_colour, true);
            platform::label_item(text);
        } else {
            // Back at 0 while held: the line's room stays, empty, until the knob is let go.
            ImGui::Dummy(ImVec2(1, theme::text_size(12, "0").y));
        }
    }
}

// A reticle file takes precedence; the built-in pattern is used only when there is none.
std::vector<api::Mark> MarksSource::marks(double radius, double per_mil) const {
    if (file != nullptr) return file->marks(radius, per_mil);
    return api::marks(builtin, radius, per_mil);
}

// The result points into work.reticles instead of owning a reticle, so it must not be kept past a
// change to that list.
MarksSource marks_source(const Workspace& work, bool moa) {
    MarksSource source;
    source.builtin = moa ? 1 : 0;
    if (!work.form.reticle) return source;
    for (const api::ReticleEntry& entry : work.reticles) {
        // An entry can match by file and still hold no reticle. It is passed over, and the
        // built-in grid stands in as it does for a file not in the list.
        if (entry.file == *work.form.reticle && entry.reticle) {
            source.file = &*entry.reticle;
            break;
        }
    }
    return source;
}

// Gives null when no entry has that file. A found entry may still lack a reticle, so callers check
// both.
const api::ReticleEntry* reticle_entry(const Workspace& work, std::string_view file) {
    const auto found = std::find_if(work.reticles.begin(), work.reticles.end(),
                                    [&](const api::ReticleEntry& entry) { return entry.file == file; });
    return found == work.reticles.end() ? nullptr : &*found;
}

// Falls back under the same conditions as marks_source, but picks the built-in grid by the form's
// scope units, not by a flag from the caller.
std::string profile_reticle_name(const Workspace& work) {
    if (work.form.reticle) {
        const api::ReticleEntry* named = reticle_entry(work, *work.form.reticle);
        if (named != nullptr && named->reticle) {
            return fmt::format("{} · {}", named->reticle->name,
                               named->reticle->plane == api::FocalPlane::first ? "FFP" : "SFP");
        }
    }
    const api::BuiltinPattern& grid =
        api::builtin_pattern(work.form.scope_units == api::AngleUnit::moa ? 1 : 0);
    return fmt::format("{} · {}", grid.name, grid.plane);
}

// A truing that can't be worked out returns before anything but the toast has changed, so the
// clicks stay for another try. Velocity and wind are corrected independently, and either may be
// absent from the result.
void true_shot(ShootState& state, const api::Profile& profile, const TruingContext& context) {
    if (state.truing_elev == 0 && state.truing_wind == 0) {
        set_toast(state, "Drag the truing turrets to where the shot hit", context.now_s);
        return;
    }
    // Taken before the corrections are written, since the log entry needs the shot as it was
    // fired.
    const api::Shot before = shoot_screen::shot_of(state);
    const double unit = shoot_screen::angle_unit(state.moa);
    const double click = profile.scope.click_rad;
    auto trued = api::true_shot(profile, before, context.units, state.truing_elev, state.truing_wind);
    if (!trued) {
        set_toast(state, trued.error(), context.now_s);
        return;
    }

    if (trued->velocity) {
        // A factor of 1.02 becomes 2 percent. It replaces the earlier adjustment and is not added
        // to it.
        const double adjust = (trued->velocity->factor - 1) * 100;
        if (!state.velocity_note) {
            state.velocity_note = VelocityNote{trued->velocity->note, adjust};
        } else {
            // The first truing's text names the value the user started from; a hand-made change since
            // starts a new note.
            if (std::abs(state.velocity_note->adjust_pct - state.velocity_adjust_pct) >=
                shoot_screen::kSameInput) {
                // The note holds the percentage the last truing set, so a different one in the
                // state means an edit by hand. With 2 in the note and 3 in the state the text is
                // replaced; with 2 in both, only the number moves on. The comparison works only
                // while the state still has its old value, so the assignment comes after it.
                state.velocity_note->text = trued->velocity->note;
            }
            state.velocity_note->adjust_pct = adjust;
        }
        state.velocity_adjust_pct = adjust;
    }
    if (trued->wind) {
        const api::WindTruing& wind = *trued->wind;
        if (!state.wind_note) {
            state.wind_note = WindNote{wind.note, wind.speed_mps, wind.from_deg};
        } else {
            // Speed and direction belong to one note, so a change by hand to either starts a new
            // text.
            const bool untouched =
                std::abs(state.wind_note->speed_mps - state.wind_speed_mps) < shoot_screen::kSameInput &&
                std::abs(state.wind_note->from_deg - state.wind_from_deg) < shoot_screen::kSameInput;
            if (!untouched) state.wind_note->text = wind.note;
            state.wind_note->speed_mps = wind.speed_mps;
            state.wind_note->from_deg = wind.from_deg;
        }
        state.wind_speed_mps = wind.speed_mps;
        state.wind_from_deg = wind.from_deg;
    }

    api::shot_log::TruingValues record;
    if (trued->velocity) record.trued_velocity_mps = trued->velocity->mv_mps;
    // Clicks become the shown angle unit: 5 clicks of 0.0001 rad with a unit of 0.001 are recorded
    // as 0.5. This has to happen before the counts are cleared below.
    record.hit_elevation = static_cast<double>(state.truing_elev) * click / unit;
    record.hit_windage = static_cast<double>(state.truing_wind) * click / unit;
    // With both counts at 0, another call stops at the first test and shows its hint, so the same
    // correction isn't applied twice.
    state.truing_elev = 0;
    state.truing_wind = 0;
    state.drag_rest[2] = 0;
    state.drag_rest[3] = 0;

    // The corrections are already in the state here, so a missing store or a failed write costs
    // only the log entry, and the toast says so.
    if (context.store == nullptr) {
        set_toast(state, "Trued; not logged: choose a storage first", context.now_s);
        return;
    }
    // Gets the uncorrected shot and the profile as passed in; the outcome of the truing travels in
    // the record.
    auto logged = api::shot_log::log_truing(*context.store, profile, before, state.moa, context.units,
                                            context.stamp, record);
    if (logged) {
        set_toast(state, fmt::format("Trued · {}", logged->message), context.now_s);
    } else {
        set_toast(state, fmt::format("Trued; not logged: {}", logged.error().message()), context.now_s);
    }
}

// Gathers the context from the running program. The two times differ in kind: now_s is ImGui's
// running time in seconds, used for the toast, while stamp is the local calendar time for the log.
void true_shot(ShootState& state, const Workspace& work, platform::Shell&, const api::Profile& profile) {
    TruingContext context;
    context.store = work.session.store.get();
    context.units = work.form.units;
    context.now_s = ImGui::GetTime();
    context.stamp = local_now();
    true_shot(state, profile, context);
}

api::shot_log::LocalStamp local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    api::shot_log::LocalStamp stamp;
    // std::tm counts years from 1900 and months from 0, so May arrives as 4 and is stored as 5.
    stamp.year = local.tm_year + 1900;
    stamp.month = static_cast<std::uint32_t>(local.tm_mon + 1);
    stamp.day = static_cast<std::uint32_t>(local.tm_mday);
    stamp.hour = static_cast<std::uint32_t>(local.tm_hour);
    stamp.minute = static_cast<std::uint32_t>(local.tm_min);
    // tm_sec can be 60 in a leap second; it is held at 59 so the stamp stays an ordinary clock
    // time.
    stamp.second = static_cast<std::uint32_t>(std::min(local.tm_sec, 59));
    return stamp;
}

}  // namespace vesk::ui::scope_kit
