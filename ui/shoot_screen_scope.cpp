#include "ui/shoot_screen_scope.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/i18n.h"
#include "api/units.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/reticles.h"
#include "ui/shoot_screen_controls.h"
#include "ui/theme_draw.h"
#include "ui/truing.h"

namespace vesk::ui::shoot_screen {

namespace {

constexpr float kClickPitch = 7;  // points of tape (and of drag) per click
constexpr float kLoupeWidth = 80;
constexpr float kLoupeHeight = 46;
constexpr float kBottomRow = 44;
constexpr float kTurretMargin = 4;  // at least this between a side turret and the picture's edge

// The fixed colours of the first theme ("ballistic").
constexpr std::uint32_t kTurretFirstTheme = 0x2B3238;
constexpr std::uint32_t kGlassBodyFirstTheme = 0x1C2126;
constexpr std::uint32_t kLensFirstTheme = 0xC6CFBF;
constexpr std::uint32_t kAimOffFirstTheme = 0xE8590C;
constexpr std::uint32_t kCentred = 0x1E6B3D;

ImU32 themed(std::uint32_t first_theme, theme::Slot slot) {
    return theme::current_index() == 0 ? theme::rgb(first_theme) : theme::colour(slot);
}

ImU32 with_opacity(ImU32 colour, float opacity) {
    const auto alpha =
        static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(opacity, 0.0f, 1.0f);
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha + 0.5f) << IM_COL32_A_SHIFT);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

theme::Rect centred_rect(ImVec2 centre, float width, float height) {
    return {ImVec2(centre.x - width / 2, centre.y - height / 2),
            ImVec2(centre.x + width / 2, centre.y + height / 2)};
}

// A triangle 12 wide and 8 deep whose tip touches `tip`, pointing along (dx, dy).
void index_mark(ImDrawList& list, ImVec2 tip, float dx, float dy, ImU32 colour) {
    const ImVec2 base(tip.x - dx * 8, tip.y - dy * 8);
    const ImVec2 across(dy * 6, dx * 6);
    list.AddTriangleFilled(tip, ImVec2(base.x + across.x, base.y + across.y),
                           ImVec2(base.x - across.x, base.y - across.y), colour);
}

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

std::vector<api::Mark> MarksSource::marks(double radius, double per_mil) const {
    if (file != nullptr) return file->marks(radius, per_mil);
    return api::marks(builtin, radius, per_mil);
}

ScopeGeometry scope_geometry(ImVec2 top_left, float width, float height) {
    ScopeGeometry g;
    // The side turrets reach 1.1806 R + 0.21 R = 1.3906 R either side of the centre: past a radius of
    // about 233 the 49-point left margin no longer holds the truing-windage turret, so the margin grows
    // with it and the radius is held to what the width then allows.
    const float R = std::max(
        std::min({(width - 61) / 2.6f, (width - 2 * kTurretMargin) / 2.7812f, (height - 198) / 2.8f}), 60.0f);
    g.radius = R;
    g.picture = {top_left, ImVec2(top_left.x + width, top_left.y + 2.7812f * R + 186)};
    const float left_margin = std::max(49.0f, 0.21f * R + kTurretMargin);
    g.centre = ImVec2(top_left.x + left_margin + 1.1806f * R, top_left.y + 64 + 1.3906f * R);
    g.lens_radius = 0.91f * R;
    const float d = 1.1806f * R;
    const float thin = 0.42f * R;
    const ImVec2 c = g.centre;
    g.elev_turret = centred_rect(ImVec2(c.x, c.y - d), R, thin);
    g.wind_turret = centred_rect(ImVec2(c.x + d, c.y), thin, R);
    g.truing_elev_turret = centred_rect(ImVec2(c.x, c.y + d), R, thin);
    g.truing_wind_turret = centred_rect(ImVec2(c.x - d, c.y), thin, R);
    g.bottom_row = {ImVec2(g.picture.min.x, g.picture.max.y - kBottomRow), g.picture.max};
    return g;
}

BottomButtons bottom_buttons(const theme::Rect& row, float log_caption_width) {
    const float width = row.max.x - row.min.x;
    const float wanted = std::max(kRowButtonWidth, log_caption_width + kFlatCaptionMargin + 8);
    const float log_width =
        std::max(std::min(wanted, width - kRowButtonWidth - kRowButtonGap), std::min(kRowButtonWidth, width));
    return {{row.min, ImVec2(row.min.x + kRowButtonWidth, row.max.y)},
            {ImVec2(row.max.x - log_width, row.min.y), row.max}};
}

double scope_extent(double m, bool moa) {
    if (!std::isfinite(m)) m = 0;
    return moa ? std::max(15.0, m + 4) : std::max(5.0, m + 1.5);
}

theme::Rect shrunk(theme::Rect rect, float by) {
    return {ImVec2(rect.min.x + by, rect.min.y + by), ImVec2(rect.max.x - by, rect.max.y - by)};
}

void turn(const TurretInput& input, std::int64_t& clicks, double& rest, std::int64_t double_click_value) {
    if (input.double_clicked) {
        clicks = double_click_value;
        rest = 0;
        return;
    }
    if (input.dragged) {
        const double b = -static_cast<double>(input.delta) / kClickPitch + rest;
        const double whole = std::isfinite(b) ? std::trunc(b) : 0.0;
        clicks = saturating_add(clicks, engine::saturating_cast<std::int64_t>(whole));
        rest = std::isfinite(b) ? b - whole : 0.0;
    } else {
        rest = 0;
    }
    if (input.hovered) {
        for (const float step : input.wheel) clicks = saturating_add(clicks, step < 0 ? -1 : 1);
    }
}

TurretState turret_input(std::string_view id, theme::Rect rect, bool horizontal, std::int64_t& clicks,
                         double& rest, std::int64_t double_click_value, platform::Shell& shell) {
    const ImGuiID key = ImGui::GetID(id.data(), id.data() + id.size());
    const ImRect box(rect.min, rect.max);
    TurretState state;
    if (!ImGui::ItemAdd(box, key)) return state;
    ImGui::ButtonBehavior(box, key, &state.hovered, &state.held, ImGuiButtonFlags_PressedOnClick);
    ImGui::SetItemUsingMouseWheel();
    const ImGuiIO& io = ImGui::GetIO();
    TurretInput input;
    input.double_clicked = state.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    input.dragged = state.held;
    input.hovered = state.hovered;
    input.delta = horizontal ? io.MouseDelta.x : io.MouseDelta.y;
    if (!std::isfinite(input.delta) || !ImGui::IsMousePosValid()) input.delta = 0;
    std::vector<float> wheel;
    if (state.hovered) wheel = shell.take_wheel_steps();
    input.wheel = wheel;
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
    double v = std::fmod(reading, revolution);
    if (v < 0) v += revolution;
    if (v >= revolution - 0.5 || v == 0) v = 0;  // also a negative zero, or a whole revolution rounded up
    return api::num(0, v);
}

void tape(ImDrawList& painter, theme::Rect rect, bool horizontal, bool glass_side, std::int64_t clicks,
          bool wraps, double click_units, double revolution) {
    painter.AddRectFilled(rect.min, rect.max, theme::colour(theme::Slot::scope), 3);
    painter.PushClipRect(rect.min, rect.max, true);
    const auto major = std::max<std::int64_t>(
        click_units > 0 ? engine::saturating_round<std::int64_t>(1 / click_units) : 1, 1);
    const std::int64_t half = std::max<std::int64_t>(major / 2, 1);
    const float length = horizontal ? rect.max.x - rect.min.x : rect.max.y - rect.min.y;
    const ImVec2 mid((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    const TapeSpan span = tape_span(clicks, length);
    const ImU32 text = theme::colour(theme::Slot::text);
    const ImU32 muted = theme::colour(theme::Slot::muted);
    // The ticks start at the edge nearest the glass and run across the tape by `depth`.
    const float sign = glass_side ? 1.0f : -1.0f;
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
    const std::size_t characters = code_points(text);
    if (characters == 0) return largest;  // nothing to fit; never divide by an empty text's length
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
    float widest = 0;
    for (const std::string& line : laid.lines) widest = std::max(widest, measure(line, kCaptionSize));
    laid.size = theme::fitted_size(widest, kCaptionSize, room, kSmallest);
    return laid;
}

void loupe(ImDrawList& painter, theme::Rect rect, std::string_view value, std::string_view caption,
           float opacity, ImU32 border, ImU32 value_colour, ImU32 caption_colour, ImU32 fill) {
    painter.AddRectFilled(rect.min, rect.max, with_opacity(fill, opacity), 8);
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
    float y = two ? rect.max.y - 4 - 1.5f * line_height : rect.max.y - 10;
    for (const std::string& line : laid.lines) {
        theme::text_centred(painter, laid.size, ImVec2(centre_x, y), caption_colour, line);
        y += line_height;
    }
}

namespace {

// Turret input comes first, so the picture shows this frame's clicks.
void dial_turrets_input(ShootState& state, platform::Shell& shell, const ScopeGeometry& g, std::int64_t e,
                        std::int64_t w) {
    const TurretState elev_input =
        turret_input("elev_turret", g.elev_turret, true, state.dialed_elev, state.drag_rest[0], e, shell);
    if (elev_input.hovered || elev_input.held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (elev_input.hovered) {
        theme::hover_text(api::tr("Drag or scroll to dial elevation; double-click to dial the solution"));
    }
    const TurretState wind_input =
        turret_input("wind_turret", g.wind_turret, false, state.dialed_wind, state.drag_rest[1], w, shell);
    if (wind_input.hovered || wind_input.held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    if (wind_input.hovered) {
        theme::hover_text(api::tr("Drag or scroll to dial windage; double-click to dial the solution"));
    }
}

// Turret bodies and the glass, which opens the Shooting View; true when it was clicked.
bool glass(ImDrawList& list, const ScopeGeometry& g) {
    const ImVec2 c = g.centre;
    const float lens = g.lens_radius;
    const ImU32 body = themed(kTurretFirstTheme, theme::Slot::border);
    for (const theme::Rect& turret :
         {g.elev_turret, g.wind_turret, g.truing_elev_turret, g.truing_wind_turret}) {
        list.AddRectFilled(turret.min, turret.max, body, 6);
        list.AddRect(turret.min, turret.max, IM_COL32(0, 0, 0, 255), 6, 0, 1.5f);
    }
    list.AddCircleFilled(c, g.radius, themed(kGlassBodyFirstTheme, theme::Slot::panel), 96);
    list.AddCircle(c, g.radius, IM_COL32(0, 0, 0, 255), 96, 3);
    list.AddCircleFilled(c, lens, themed(kLensFirstTheme, theme::Slot::glass), 96);

    bool clicked = false;
    const theme::Rect rect = centred_rect(c, 1.4f * lens, 1.4f * lens);
    const ImRect box(rect.min, rect.max);
    const ImGuiID id = ImGui::GetID("scope_glass");
    if (ImGui::ItemAdd(box, id)) {
        bool hovered = false;
        bool held = false;
        if (ImGui::ButtonBehavior(box, id, &hovered, &held)) clicked = true;
        platform::focus_stop(id, box);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        theme::hover_text(api::tr("Open the Shooting View"));
    }
    platform::label_rect("scope_glass", rect.min, rect.max);
    return clicked;
}

// The reticle stays put; the aim point moves. Gives where the aim point was drawn.
ImVec2 reticle_and_aim(ImDrawList& list, const ScopeGeometry& g, const MarksSource& marks, double per_mil,
                       ImVec2 aim, bool on_solution) {
    const ImVec2 c = g.centre;
    const float lens = g.lens_radius;
    // Within the lens's square: a mark that reaches past the glass must not paint over the screen.
    list.PushClipRect(ImVec2(c.x - lens, c.y - lens), ImVec2(c.x + lens, c.y + lens), true);
    reticles::draw_marks(list, marks.marks(0.98 * lens, per_mil), c, static_cast<float>(per_mil));
    list.PopClipRect();
    const bool aim_finite = std::isfinite(aim.x) && std::isfinite(aim.y);
    const ImVec2 aim_drawn = aim_finite ? aim : c;
    list.AddCircleFilled(
        aim_drawn, 6,
        on_solution ? theme::colour(theme::Slot::ok) : themed(kAimOffFirstTheme, theme::Slot::marker), 24);
    list.AddCircle(aim_drawn, 6, IM_COL32(255, 255, 255, 255), 24, 1.5f);
    platform::label_rect("aim point", ImVec2(aim_drawn.x - 6, aim_drawn.y - 6),
                         ImVec2(aim_drawn.x + 6, aim_drawn.y + 6));
    if (on_solution) {
        const std::string centred = api::tr("CENTRED");
        const ImVec2 at(c.x, c.y + 0.72f * lens);
        theme::text_centred(list, 13, at, theme::rgb(kCentred), centred);
        platform::label_rect("CENTRED", at, at);
    }
    return aim_drawn;
}

// Tapes, index marks and loupes of the dialling turrets.
void dial_readings(ImDrawList& list, const ShootState& state, const ScopeGeometry& g, std::int64_t e,
                   std::int64_t w, double click_units, bool moa) {
    const ImVec2 c = g.centre;
    const double revolution = moa ? 25 : 10;
    const theme::Rect elev_tape = shrunk(g.elev_turret, 5);
    const theme::Rect wind_tape = shrunk(g.wind_turret, 5);
    tape(list, elev_tape, true, false, state.dialed_elev, true, click_units, revolution);
    tape(list, wind_tape, false, false, state.dialed_wind, false, click_units, revolution);
    const ImU32 elev_index = theme::colour(state.dialed_elev == e ? theme::Slot::ok : theme::Slot::accent);
    const ImU32 wind_index = theme::colour(state.dialed_wind == w ? theme::Slot::ok : theme::Slot::accent);
    index_mark(list, ImVec2(c.x, elev_tape.max.y), 0, -1, elev_index);
    index_mark(list, ImVec2(wind_tape.min.x, c.y), 1, 0, wind_index);

    const ImU32 scope_fill = theme::colour(theme::Slot::scope);
    const ImU32 muted = theme::colour(theme::Slot::muted);
    const float loupe_top = g.elev_turret.min.y - 42;
    const theme::Rect elev_loupe{ImVec2(c.x - kLoupeWidth / 2, loupe_top),
                                 ImVec2(c.x + kLoupeWidth / 2, loupe_top + kLoupeHeight)};
    loupe(list, elev_loupe, api::turret_reading(state.dialed_elev, click_units),
          api::clicks_text(state.dialed_elev, "up", "down"), 0.82f, elev_index, elev_index, muted,
          scope_fill);
    theme::text_centred(list, 11, ImVec2(c.x, loupe_top - 3 - theme::text_size(11, "ELEV").y / 2), muted,
                        api::tr("ELEV"));
    platform::label_rect("ELEV loupe", elev_loupe.min, elev_loupe.max);

    const float wind_x =
        std::min((g.wind_turret.min.x + g.wind_turret.max.x) / 2, g.picture.max.x - 4 - kLoupeWidth / 2);
    const theme::Rect wind_loupe{ImVec2(wind_x - kLoupeWidth / 2, loupe_top),
                                 ImVec2(wind_x + kLoupeWidth / 2, loupe_top + kLoupeHeight)};
    loupe(list, wind_loupe, api::turret_reading(state.dialed_wind, click_units),
          api::clicks_text(state.dialed_wind, "right", "left"), 0.82f, wind_index, wind_index, muted,
          scope_fill);
    theme::text_centred(list, 11, ImVec2(wind_x, loupe_top - 3 - theme::text_size(11, "WIND").y / 2), muted,
                        api::tr("WIND"));
    platform::label_rect("WIND loupe", wind_loupe.min, wind_loupe.max);
}

// The toast, for 2.4 s after it was set, over the bottom row's right end.
void scope_toast(ImDrawList& list, ShootState& state, platform::Shell& shell, const theme::Rect& row) {
    if (!state.toast) return;
    const double now = ImGui::GetTime();
    if (!(now - state.toast->time_s < kToastSeconds)) {
        state.toast.reset();
        return;
    }
    const std::string& text = state.toast->text;
    const ImVec2 text_extent = theme::text_size(13, text, 320);
    const ImVec2 max(row.max.x, row.min.y - 10);
    const ImVec2 min(max.x - text_extent.x - 24, max.y - text_extent.y - 16);
    list.AddRectFilled(min, max, theme::colour(theme::Slot::panel), 8);
    list.AddRect(min, max, theme::colour(theme::Slot::border), 8, 0, 1);
    theme::text_at(list, theme::sans(13), 13, ImVec2(min.x + 12, min.y + 8), theme::colour(theme::Slot::text),
                   text, 320);
    platform::label_rect("toast " + text, min, max);
    shell.request_repaint_after(std::chrono::milliseconds(250));
}

}  // namespace

ScopeRequests scope(ShootState& state, platform::Shell& shell, const engine::Solution& solution,
                    const MarksSource& marks, double unit_rad, double click_rad, std::int64_t e,
                    std::int64_t w, float height) {
    ScopeRequests requests;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ScopeGeometry g = scope_geometry(start, width, height);
    const ImVec2 c = g.centre;
    const float lens = g.lens_radius;
    ImDrawList& list = *ImGui::GetWindowDrawList();

    dial_turrets_input(state, shell, g, e, w);

    // Hold and scale: what the turrets leave to be held, and the picture's extent around it.
    const double hold_elev =
        (solution.elevation_rad - static_cast<double>(state.dialed_elev) * click_rad) / unit_rad;
    const double hold_wind =
        (solution.windage_rad - static_cast<double>(state.dialed_wind) * click_rad) / unit_rad;
    const bool moa = unit_rad < 0.0005;
    const double extent = scope_extent(std::max(std::abs(hold_elev), std::abs(hold_wind)), moa);
    const double s = lens * 0.95 / extent;
    const double per_mil = s * kRadiansPerMil / unit_rad;
    const bool on_solution = state.dialed_elev == e && state.dialed_wind == w;

    if (glass(list, g)) requests.shooting_view = true;
    const ImVec2 aim(c.x + static_cast<float>(hold_wind * s), c.y + static_cast<float>(hold_elev * s));
    const ImVec2 aim_drawn = reticle_and_aim(list, g, marks, per_mil, aim, on_solution);

    // The truing turrets, their mark and buttons.
    truing::ScopeFrame frame;
    frame.picture = g.picture;
    frame.elev_turret = g.truing_elev_turret;
    frame.wind_turret = g.truing_wind_turret;
    frame.centre = c;
    frame.lens_radius = lens;
    frame.scale = static_cast<float>(s);
    frame.aim = aim_drawn;
    frame.bottom_row_top = g.bottom_row.min.y;
    frame.elevation_rad = solution.elevation_rad;
    frame.unit_rad = unit_rad;
    frame.click_rad = click_rad;
    const truing::TurretRequests truing_requests = truing::turrets(state, shell, frame);
    requests.set = truing_requests.set;
    requests.truing_help = truing_requests.help;

    dial_readings(list, state, g, e, w, click_rad / unit_rad, moa);

    // The bottom row. Translations of "Log Shot" run to twice the English: the button widens rather than
    // set them tiny.
    const theme::Rect& row = g.bottom_row;
    const BottomButtons buttons = bottom_buttons(row, theme::text_size(15, api::tr("Log Shot")).x);
    if (flat_button(buttons.dope, "Dope", true, "The dope card for this shot", "Ctrl+D")) {
        requests.dope = true;
    }
    if (flat_button(buttons.log_shot, "Log Shot", true, "Add this shot to the profile's shot log")) {
        requests.log_shot = true;
    }
    scope_toast(list, state, shell, row);

    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, g.picture.max.y - g.picture.min.y));
    return requests;
}

}  // namespace vesk::ui::shoot_screen
