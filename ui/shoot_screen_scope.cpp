/*
 * Lays out and draws the scope picture for a solved shot, and turns input on it into changes of
 * ShootState and a set of requests for the caller. Each frame scope() derives the geometry from
 * the cursor position and the granted size, lets the two dialling turrets take their input and
 * works out the angle still to be held. That hold sets the scale of the reticle and the place of
 * the aim point, which the truing turrets then receive in a frame of plain values. Readings,
 * buttons and toast are painted last, over what is already there. The layout functions and
 * scope_extent work on numbers alone and need no ImGui frame.
 */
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

constexpr float kLoupeWidth = 80;
constexpr float kLoupeHeight = 46;
constexpr float kBottomRow = 44;
constexpr float kTurretMargin = 4;  // at least this between a side turret and the picture's edge

// The fixed colours of the first theme ("ballistic").
constexpr std::uint32_t kTurretFirstTheme = 0x2B3238;
constexpr std::uint32_t kGlassBodyFirstTheme = 0x1C2126;
constexpr std::uint32_t kLensFirstTheme = 0xC6CFBF;
constexpr std::uint32_t kAimOffFirstTheme = 0xE8590C;
constexpr std::uint32_t kCentred = 0x17552F;  // on the first theme's lens; the others take `ok`

theme::Rect centred_rect(ImVec2 centre, float width, float height) {
    return {ImVec2(centre.x - width / 2, centre.y - height / 2),
            ImVec2(centre.x + width / 2, centre.y + height / 2)};
}

// A triangle 12 wide and 8 deep whose tip touches `tip`, pointing along (dx, dy).
void index_mark(ImDrawList& list, ImVec2 tip, float dx, float dy, ImU32 colour) {
    const ImVec2 base(tip.x - dx * 8, tip.y - dy * 8);
    // Swapping dx and dy gives a vector across the mark only for directions along an axis, such as
    // (0, -1) or (1, 0). A slanted direction would skew the triangle.
    const ImVec2 across(dy * 6, dx * 6);
    list.AddTriangleFilled(tip, ImVec2(base.x + across.x, base.y + across.y),
                           ImVec2(base.x - across.x, base.y - across.y), colour);
}

}  // namespace

// The radius is the smallest of two limits from the width and one from the height, but not below
// 60. For a width of 581 and a height of 758 the limits are 200, about 206 and 200, so R is 200.
// The centre then lies about 285 right of the corner and 342 below it, and the picture is about
// 742 high.
ScopeGeometry scope_geometry(ImVec2 top_left, float width, float height) {
    ScopeGeometry g;
    // The side turrets reach 1.1806 R + 0.21 R = 1.3906 R either side of the centre: past a radius of
    // about 233 the 49-point left margin no longer holds the truing-windage turret, so the margin grows
    // with it and the radius is held to what the width then allows.
    const float R = std::max(
        std::min({(width - 61) / 2.6f, (width - 2 * kTurretMargin) / 2.7812f, (height - 198) / 2.8f}), 60.0f);
    g.radius = R;
    // The height follows from R, not from the height granted. At the floor of 60 the picture is
    // about 353 high, even where less was offered.
    g.picture = {top_left, ImVec2(top_left.x + width, top_left.y + 2.7812f * R + 186)};
    const float left_margin = std::max(49.0f, 0.21f * R + kTurretMargin);
    // The top turret reaches 1.3906 R above the centre, so the 64 stays free over it for the loupe
    // and its caption. The other 122 of the picture's 186 extra points lie under the lower turret
    // and include the bottom row.
    g.centre = ImVec2(top_left.x + left_margin + 1.1806f * R, top_left.y + 64 + 1.3906f * R);
    g.lens_radius = 0.91f * R;
    // With centres 1.1806 R out and a thickness of 0.42 R, the turrets' inner edges lie at 0.9706
    // R, slightly inside the glass body. glass() paints the body after the turrets and so covers
    // the seam.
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
    // The caption's wish is first cut to what Dope and the gap leave, then raised to the minimum
    // width, so the minimum wins on a narrow row. With a caption of 150 the wish is 170: a row of
    // 400 grants it, a row of 240 gives 118. The full gap needs a row of at least 232.
    const float log_width =
        std::max(std::min(wanted, width - kRowButtonWidth - kRowButtonGap), std::min(kRowButtonWidth, width));
    return {{row.min, ImVec2(row.min.x + kRowButtonWidth, row.max.y)},
            {ImVec2(row.max.x - log_width, row.min.y), row.max}};
}

double scope_extent(double m, bool moa) {
    // An infinite hold would make the extent infinite and the scale in scope() zero, so a hold
    // that is not finite counts as none and the reticle keeps its normal size.
    if (!std::isfinite(m)) m = 0;
    // The floor holds up to 3.5 mil or 11 MOA. Beyond it the view widens with the hold: 6 mil
    // gives 7.5.
    return moa ? std::max(15.0, m + 4) : std::max(5.0, m + 1.5);
}

namespace {

// Turret input comes first, so the picture shows this frame's clicks.
void dial_turrets_input(ShootState& state, platform::Shell& shell, const ScopeGeometry& g, std::int64_t e,
                        std::int64_t w) {
    // The flag is true for the elevation turret, which runs left to right, and false for the
    // windage turret, which runs up and down; the cursor shapes match. Each turret has its own
    // entry in drag_rest, so a drag on one leaves the other's remainder alone.
    const TurretState elev_input =
        turret_input("elev_turret", g.elev_turret, true, state.dialed_elev, state.drag_rest[0], e, shell);
    // `held` counts too, so the cursor keeps its shape when a drag leaves the turret.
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
    const ImU32 body = theme::themed(kTurretFirstTheme, theme::Slot::border);
    for (const theme::Rect& turret :
         {g.elev_turret, g.wind_turret, g.truing_elev_turret, g.truing_wind_turret}) {
        list.AddRectFilled(turret.min, turret.max, body, 6);
        list.AddRect(turret.min, turret.max, IM_COL32(0, 0, 0, 255), 6, 0, 1.5f);
    }
    list.AddCircleFilled(c, g.radius, theme::themed(kGlassBodyFirstTheme, theme::Slot::panel), 96);
    list.AddCircle(c, g.radius, IM_COL32(0, 0, 0, 255), 96, 3);
    list.AddCircleFilled(c, lens, lens_colour(), 96);

    bool clicked = false;
    // A square of 1.4 lens radii has its corners at about 0.99 radii from the centre, so the whole
    // click area lies on the lens and stays clear of the turrets.
    const theme::Rect rect = centred_rect(c, 1.4f * lens, 1.4f * lens);
    const ImRect box(rect.min, rect.max);
    const ImGuiID id = ImGui::GetID("scope_glass");
    // ItemAdd gives false for a box that is clipped away. The glass then takes no input, but its
    // label below is still registered.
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
ImVec2 reticle_and_aim(ImDrawList& list, const ScopeGeometry& g, const scope_kit::MarksSource& marks,
                       double per_mil, ImVec2 aim, bool on_solution) {
    const ImVec2 c = g.centre;
    const float lens = g.lens_radius;
    // Within the lens's square: a mark that reaches past the glass must not paint over the screen.
    list.PushClipRect(ImVec2(c.x - lens, c.y - lens), ImVec2(c.x + lens, c.y + lens), true);
    reticles::draw_marks(list, marks.marks(0.98 * lens, per_mil), c, static_cast<float>(per_mil));
    list.PopClipRect();
    const bool aim_finite = std::isfinite(aim.x) && std::isfinite(aim.y);
    // A hold that is not finite has no place on the screen, so the aim point falls back to the
    // centre. The same point is returned, which keeps the truing frame's `aim` finite.
    const ImVec2 aim_drawn = aim_finite ? aim : c;
    list.AddCircleFilled(
        aim_drawn, 6,
        on_solution ? theme::colour(theme::Slot::ok) : theme::themed(kAimOffFirstTheme, theme::Slot::marker),
        24);
    list.AddCircle(aim_drawn, 6, IM_COL32(255, 255, 255, 255), 24, 1.5f);
    platform::label_rect("aim point", ImVec2(aim_drawn.x - 6, aim_drawn.y - 6),
                         ImVec2(aim_drawn.x + 6, aim_drawn.y + 6));
    if (on_solution) {
        const std::string centred = api::tr("CENTRED");
        const ImVec2 at(c.x, c.y + 0.72f * lens);
        theme::text_centred(list, 13, at, centred_colour(), centred);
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
    // Each index is judged by its own turret, so one can show `ok` while the other does not.
    // CENTRED needs both to match.
    const ImU32 elev_index = theme::colour(state.dialed_elev == e ? theme::Slot::ok : theme::Slot::accent);
    const ImU32 wind_index = theme::colour(state.dialed_wind == w ? theme::Slot::ok : theme::Slot::accent);
    // Both marks sit on the tape edge that faces the glass and point outwards, elevation from
    // below and windage from the left.
    index_mark(list, ImVec2(c.x, elev_tape.max.y), 0, -1, elev_index);
    index_mark(list, ImVec2(wind_tape.min.x, c.y), 1, 0, wind_index);

    const ImU32 scope_fill = theme::colour(theme::Slot::scope);
    const ImU32 muted = theme::colour(theme::Slot::muted);
    // The loupe starts 42 above the turret and is 46 high, so it overlaps the turret by 4. The
    // windage loupe uses the same top, which keeps the two read-outs level.
    const float loupe_top = g.elev_turret.min.y - 42;
    const theme::Rect elev_loupe{ImVec2(c.x - kLoupeWidth / 2, loupe_top),
                                 ImVec2(c.x + kLoupeWidth / 2, loupe_top + kLoupeHeight)};
    loupe(list, elev_loupe, api::turret_reading(state.dialed_elev, click_units),
          api::clicks_text(state.dialed_elev, "up", "down"), 0.82f, elev_index, elev_index, muted,
          scope_fill);
    theme::text_centred(list, 11, ImVec2(c.x, loupe_top - 3 - theme::text_size(11, "ELEV").y / 2), muted,
                        api::tr("ELEV"));
    platform::label_rect("ELEV loupe", elev_loupe.min, elev_loupe.max);

    // The loupe is centred over its turret unless that would bring it closer than 4 to the
    // picture's right edge. At R = 60 and a width of 217 the turret's centre is about 191 from the
    // left, but the loupe's is held at 173.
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
    // The box is anchored at its lower right corner, 10 above the row, so longer or wrapped text
    // grows to the left and upwards, away from the buttons.
    const ImVec2 max(row.max.x, row.min.y - 10);
    const ImVec2 min(max.x - text_extent.x - 24, max.y - text_extent.y - 16);
    list.AddRectFilled(min, max, theme::colour(theme::Slot::panel), 8);
    list.AddRect(min, max, theme::colour(theme::Slot::border), 8, 0, 1);
    theme::text_at(list, theme::sans(13), 13, ImVec2(min.x + 12, min.y + 8), theme::colour(theme::Slot::text),
                   text, 320);
    platform::label_rect("toast " + text, min, max);
    // The toast is removed only when a frame is drawn, so repaints are requested while it shows;
    // otherwise it could stay up until the next input.
    shell.request_repaint_on_clock(std::chrono::milliseconds(250));
}

}  // namespace

ImU32 lens_colour() {
    return theme::themed(kLensFirstTheme, theme::Slot::glass);
}

ImU32 centred_colour() {
    return theme::themed(kCentred, theme::Slot::ok);
}

ScopeRequests scope(ShootState& state, platform::Shell& shell, const engine::Solution& solution,
                    const scope_kit::MarksSource& marks, double unit_rad, double click_rad, std::int64_t e,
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
    // Both holds are in the display unit and keep their sign. With 1.24 mil needed and 12 clicks
    // of 0.1 mil dialled, 0.04 mil is left to hold.
    const double hold_wind =
        (solution.windage_rad - static_cast<double>(state.dialed_wind) * click_rad) / unit_rad;
    // The unit is told from its size: 1 MOA is about 0.00029 rad and 1 mil about 0.001 rad.
    const bool moa = unit_rad < 0.0005;
    const double extent = scope_extent(std::max(std::abs(hold_elev), std::abs(hold_wind)), moa);
    // Pixels per display unit. The extent is larger than the bigger hold, so on either axis the
    // aim point stays within 0.95 of the lens radius. A lens of 182 and an extent of 5 mil give
    // about 34.6.
    const double s = lens * 0.95 / extent;
    // The reticle is defined in mil, so the scale is converted: in MOA one mil spans about 3.44
    // units, in mil the factor is 1.
    const double per_mil = s * kRadiansPerMil / unit_rad;
    // Whole clicks are compared, not angles, so a remainder smaller than a click does not prevent
    // a match.
    const bool on_solution = state.dialed_elev == e && state.dialed_wind == w;

    if (glass(list, g)) requests.shooting_view = true;
    // Screen y grows downwards, so elevation still to be held puts the aim point below the centre,
    // and positive windage puts it to the right.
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
    // The caption is measured in translation because flat_button translates the English label
    // itself.
    const BottomButtons buttons = bottom_buttons(row, theme::text_size(15, api::tr("Log Shot")).x);
    if (flat_button(buttons.dope, "Dope", true, "The dope card for this shot", "Ctrl+D")) {
        requests.dope = true;
    }
    if (flat_button(buttons.log_shot, "Log Shot", true, "Add this shot to the profile's shot log")) {
        requests.log_shot = true;
    }
    scope_toast(list, state, shell, row);

    // Everything above was placed at absolute positions. Going back to the start and adding an
    // item of the picture's size makes the layout continue below the picture.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, g.picture.max.y - g.picture.min.y));
    return requests;
}

}  // namespace vesk::ui::shoot_screen
