/*
 * Draws the Shooting View, a scope picture over the whole window, and takes the input that zooms
 * it, marks a hit and trues the shot from that mark. show takes the view's state out of
 * ShootState, solves the shot, runs body for the frame, acts on a SET and puts the state back
 * unless the view was closed. body settles the zoom first, derives a Scene of screen positions
 * from it, and then reads the mark and paints with that Scene. Angles are held in radians and
 * become points through the one scale in Scene, so a mark keeps its place in the picture when the
 * zoom changes. The drawing relies on seven dots with the target at index 3.
 */
#include "ui/shooting_view.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/i18n.h"
#include "api/reticle.h"
#include "api/shoot.h"
#include "api/truing.h"
#include "api/units.h"
#include "engine/unit_constants.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/reticles.h"
#include "ui/scope_kit.h"
#include "ui/shoot_screen_state.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::shooting_view {

namespace {

using namespace std::chrono_literals;

// Caps both the user's zoom and the automatic one.
constexpr double kMaxZoom = 35;
// The panel's height spans 0.38 rad at zoom 1.
constexpr double kFieldRad = 0.38;

// Fixed colours of the view.
constexpr std::uint32_t kLens = 0xC6CFBF;
// On the dots, red and orange show the hold without lead, green and light green the hold with it;
// the first of each pair is the target's.
constexpr std::uint32_t kRed = 0xD23A26;
constexpr std::uint32_t kOrange = 0xE0661F;
constexpr std::uint32_t kGreen = 0x1F9A44;
constexpr std::uint32_t kLightGreen = 0x8FE08A;
constexpr std::uint32_t kDark = 0x101418;
constexpr std::uint32_t kLight = 0xECECEC;
constexpr std::uint32_t kGrey = 0xAAAAAA;
constexpr std::uint8_t kShade = 230;       // black behind texts and buttons in the dark themes
constexpr std::uint8_t kLightPlate = 235;  // the panel colour behind them in the light ones
constexpr std::uint32_t kSetFill =
    0xB3261E;  // SET while marking, darker than the marks' red under a light caption

// A text on a shaded box of the text's size plus `pad`; `at` is the box's top-left corner.
void boxed(ImDrawList& painter, ImFont* font, float size, ImVec2 at, ImVec2 pad, float radius, ImU32 colour,
           std::string_view s, float wrap = 0) {
    const ImVec2 extent = theme::text_size(font, size, s, wrap);
    painter.AddRectFilled(at, ImVec2(at.x + extent.x + pad.x, at.y + extent.y + pad.y), plate_look().fill,
                          radius);
    // `pad` counts both sides together: a pad of 20 by 12 sets the text 10 points in and 6 down.
    theme::text_at(painter, font, size, ImVec2(at.x + pad.x / 2, at.y + pad.y / 2), colour, s, wrap);
}

// A label chip: the translated text on a shaded rounded box; `anchor` 0 puts the box's left edge at x, 1
// its right edge, 0.5 its centre; `bottom` is the box's bottom edge.
void chip(ImDrawList& painter, std::string_view english, ImU32 colour, float x, float bottom, float anchor) {
    const std::string s = api::tr(english);
    ImFont* font = theme::sans(13);
    const ImVec2 extent = theme::text_size(font, 13, s);
    const ImVec2 size(extent.x + 12, extent.y + 4);
    // With x at 100 and a box 60 wide, anchor 0 starts it at 100, 0.5 at 70 and 1 at 40.
    const ImVec2 at(x - anchor * size.x, bottom - size.y);
    painter.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), plate_look().fill, 6);
    theme::text_at(painter, font, 13, ImVec2(at.x + 6, at.y + 2), colour, s);
}

// A turret window: the reading, the clicks and a title chip over it.
void window(ImDrawList& painter, const theme::Rect& rect, std::string_view title, std::string_view reading,
            std::string_view clicks_words) {
    const PlateLook look = plate_look();
    const ImU32 accent = theme::colour(theme::Slot::accent);
    painter.AddRectFilled(rect.min, rect.max, look.fill, 9);
    painter.AddRect(rect.min, rect.max, accent, 9, 0, 2);
    const float cx = (rect.min.x + rect.max.x) / 2;
    theme::text_centred(painter, theme::mono(20), 20, ImVec2(cx, rect.min.y + 22), look.reading, reading);
    // The clicks line fits the window: shrunk down to the floor, then on two lines under the reading.
    const ClicksLines clicks = clicks_lines(
        api::tr(clicks_words), rect.max.x - rect.min.x - 8,
        [](std::string_view line, float size) { return theme::text_size(theme::mono(size), size, line).x; });
    const float line_height = clicks.size + 1;
    float y = rect.max.y - 12 - line_height * static_cast<float>(clicks.lines.size() - 1) / 2;
    for (const std::string& line : clicks.lines) {
        theme::text_centred(painter, theme::mono(clicks.size), clicks.size, ImVec2(cx, y), look.caption,
                            line);
        const float half = theme::text_size(theme::mono(clicks.size), clicks.size, line).x / 2;
        platform::label_rect(fmt::format("{} clicks {}", title, line), ImVec2(cx - half, y - line_height / 2),
                             ImVec2(cx + half, y + line_height / 2));
        y += line_height;
    }
    const std::string caption = api::tr(title);
    ImFont* font = theme::sans(12);
    const ImVec2 extent = theme::text_size(font, 12, caption);
    // The title chip lies outside the window, its foot 2 points above the top edge, so a layout
    // has to leave space there.
    const ImVec2 at(cx - (extent.x + 10) / 2, rect.min.y - 2 - (extent.y + 2));
    painter.AddRectFilled(at, ImVec2(at.x + extent.x + 10, at.y + extent.y + 2), plate_look().fill, 4);
    theme::text_at(painter, font, 12, ImVec2(at.x + 5, at.y + 1), look.text, caption);
    platform::label_rect(fmt::format("{} {}", title, reading), rect.min, rect.max);
}

// The label and value of a strip, centred as a pair. A translated label too long for the strip is set
// smaller rather than drawn over its edges.
void strip_text(ImDrawList& painter, const theme::Rect& rect, std::string_view label,
                std::string_view value) {
    const std::string caption = api::tr(label);
    const ImVec2 b = theme::text_size(theme::mono(18), 18, value);
    // What the label may take: the strip less 8 points at either end, the 8-point gap and the
    // value, which keeps its size. A strip of 126 with a value of 50 leaves 52.
    const float room = rect.max.x - rect.min.x - 16 - 8 - b.x;
    const float natural = theme::text_size(theme::sans(11), 11, caption).x;
    // Scales in proportion: a label 65 wide at 11 points with room for 52 is set at 11 × 52 ÷ 65 =
    // 8.8. Below 8 points it stops shrinking.
    const float size = natural > room && natural > 0 ? std::max(11 * room / natural, 8.0f) : 11.0f;
    const ImVec2 a = theme::text_size(theme::sans(size), size, caption);
    const float middle = (rect.min.y + rect.max.y) / 2;
    const float left = (rect.min.x + rect.max.x) / 2 - (a.x + 8 + b.x) / 2;
    const PlateLook look = plate_look();
    theme::text_at(painter, theme::sans(size), size, ImVec2(left, middle - a.y / 2), look.caption, caption);
    theme::text_at(painter, theme::mono(18), 18, ImVec2(left + a.x + 8, middle - b.y / 2), look.text, value);
}

void range_panel(ImDrawList& painter, const api::ShootingView& view, const std::array<float, 7>& rows,
                 float x, float top_limit, std::string_view label) {
    // Both range panels get their rows from here, matched to the dots by index, so the dots must
    // not outnumber the seven rows.
    const RangeLayout layout = range_layout(rows, top_limit);
    painter.AddRectFilled(ImVec2(x, layout.top), ImVec2(x + 76, layout.bottom), plate_look().fill, 10);
    platform::label_rect(label, ImVec2(x, layout.top), ImVec2(x + 76, layout.bottom));
    const PlateLook look = plate_look();
    theme::text_centred(painter, theme::sans(11), 11, ImVec2(x + 38, layout.top + 13), look.caption,
                        api::label(view.unit));
    for (std::size_t i = 0; i < view.dots.size(); ++i) {
        const api::ViewDot& dot = view.dots[i];
        const float y = layout.rows[i];
        const std::string s = distance_text(dot.distance);
        if (dot.is_shot) {
            painter.AddRectFilled(ImVec2(x + 5, y - 10), ImVec2(x + 71, y + 10), look.pill, 6);
            theme::text_centred(painter, theme::mono(15), 15, ImVec2(x + 38, y), IM_COL32_WHITE, s);
        } else {
            theme::text_centred(painter, theme::mono(13), 13, ImVec2(x + 38, y), look.text, s);
        }
    }
}

// A button painted into a rectangle; `label` is the English text tests click it by.
struct Pressed {
    bool clicked = false;
    bool hovered = false;
};
// Handles the input and the cursor but paints nothing: the caller draws the button afterwards,
// with the hover state already known.
Pressed painted_button(const char* id, const theme::Rect& rect, std::string_view label, bool enabled) {
    const ImRect box(rect.min, rect.max);
    const ImGuiID item = ImGui::GetID(id);
    Pressed pressed;
    if (!ImGui::ItemAdd(box, item)) return pressed;
    if (enabled) {
        bool held = false;
        pressed.clicked = ImGui::ButtonBehavior(box, item, &pressed.hovered, &held);
        if (pressed.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        platform::focus_stop(item, box);
    } else {
        // A disabled button still reports the pointer, so that the caller can explain in a hover
        // text why it is off. It can't be clicked and is no stop for the keyboard focus.
        pressed.hovered = ImGui::ItemHoverable(box, item);
        if (pressed.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
    }
    platform::label_rect(label, box.Min, box.Max);
    return pressed;
}

void lead_slider(ShootState& state, const engine::Solution& solution, double lead_rad, double unit_rad) {
    scope_kit::lead_slider(state, &solution, lead_rad, glass_text(), true, unit_rad);
}

// Everything the panel shows, for one frame.
struct Frame {
    ShootState& state;
    const Workspace& work;
    platform::Shell& shell;
    // The working copy that show holds for the frame. `state.view` is empty meanwhile, so changes
    // to the zoom or the mark have to go through this reference.
    ShootingViewState& view;
    // Points into the profile that show built for this frame; null when the form gave none, and
    // then `shot` is empty too.
    const api::Profile* profile = nullptr;
    std::optional<api::Shot> shot;
    // This and the next flag are requests: the drawing code sets them, and show acts on them once
    // the window has ended.
    bool close = false;
    bool set_requested = false;
};

bool close_button(ImDrawList& painter, const theme::Rect& rect) {
    const Pressed pressed = painted_button("##close", rect, "Close", true);
    painter.AddRectFilled(rect.min, rect.max, plate_look().fill, 10);
    painter.AddRect(rect.min, rect.max, theme::rgb(kGrey), 10, 0, 1);
    const std::string caption = fmt::format("×  {}", api::tr("Close"));
    theme::text_centred(painter, theme::sans(16), 16,
                        ImVec2((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2),
                        plate_look().text, caption);
    if (pressed.hovered) theme::hover_text(api::tr("Back to Shoot (Esc)"));
    return pressed.clicked;
}

// Zoom by pinch or wheel over the panel; gives the zoom the frame is drawn at.
double frame_zoom(Frame& f, const api::ShootingView& sv, const ViewLayout& layout) {
    const std::vector<float> steps = f.shell.take_wheel_steps();
    const bool over_panel = ImGui::IsMouseHoveringRect(layout.panel.min, layout.panel.max, false);
    if (over_panel && platform::wheel_is_mine()) {
        const ZoomInput input = zoom_input(steps, ImGui::GetIO().KeyCtrl);
        // Steps that cancel out, or none at all, must not store a zoom: a stored one ends the
        // automatic zoom, which otherwise goes on following the shot.
        if (input.factor != 1 || input.scroll_pt != 0) {
            f.view.zoom = zoomed(f.view.zoom, sv.zoom, input.factor, input.scroll_pt);
        }
    }
    double max_lead = 0;
    // The size of the lead counts, not its side: the picture is centred on the target, so a lead
    // to the left needs as much width as one to the right.
    for (const api::ViewDot& dot : sv.dots) max_lead = std::max(max_lead, std::abs(dot.lead_rad));
    return f.view.zoom ? *f.view.zoom : fitted_zoom(sv.zoom, max_lead, layout.width(), layout.height());
}

// Where the dots, the reticle and the hit mark's origin lie at one zoom.
struct Scene {
    double points_per_rad = 0;
    float per_mil = 0;
    std::array<float, 7> rows{};
    std::array<float, 7> plain{};
    std::array<float, 7> leads{};
    ImVec2 reticle_centre;
    ImVec2 origin;
};

Scene scene_of(const api::ShootingView& sv, bool dial_mode, const ViewLayout& layout, double zoom) {
    const float cx = layout.centre.x;
    const float cy = layout.centre.y;
    // The middle of the seven dots. Rows and dots are placed by their difference from it, which
    // puts the target's own row at the panel's centre.
    const api::ViewDot& target = sv.dots[3];
    Scene scene;
    // A panel without height (minimised) still gets a usable scale.
    const double k = std::max(static_cast<double>(layout.height()), 1.0) * zoom / kFieldRad;
    scene.points_per_rad = k;
    scene.per_mil = static_cast<float>(kRadiansPerMil * k);
    for (std::size_t i = 0; i < sv.dots.size(); ++i) {
        const api::ViewDot& dot = sv.dots[i];
        // Screen y grows downwards, so a dot that needs more elevation lies lower: 0.010 against
        // the target's 0.008 rad lies 40 points under the centre at 20000 points per radian.
        scene.rows[i] = static_cast<float>(cy + k * (dot.elevation_rad - target.elevation_rad));
        scene.plain[i] = static_cast<float>(cx + k * (dot.windage_rad - target.windage_rad));
        scene.leads[i] = static_cast<float>(cx + k * (dot.windage_rad + dot.lead_rad - target.windage_rad));
    }
    // With the solution dialled, the crosshair itself is on the target. In Holdover the reticle
    // moves by the whole hold instead: at 0.008 rad up and 20000 points per radian its centre goes
    // 160 points above the panel's, so the point 0.008 rad below it meets the target.
    scene.reticle_centre = dial_mode ? ImVec2(cx, cy)
                                     : ImVec2(static_cast<float>(cx - k * target.windage_rad),
                                              static_cast<float>(cy - k * target.elevation_rad));
    // A hit is measured from the target's hold with the lead, so the lead itself doesn't count as
    // a miss.
    scene.origin = ImVec2(static_cast<float>(cx + k * target.lead_rad), cy);
    return scene;
}

// The marking area: the whole panel but the buttons placed later, which take their own clicks (the rocker
// and the slider lie in windows of their own). It claims the pointer in the very frame it arrives, so a
// quick move and click lands.
void marking_area(Frame& f, const ViewLayout& layout, const Scene& scene) {
    const ImRect box(layout.panel.min, layout.panel.max);
    const ImGuiID id = ImGui::GetID("shooting_view_reticle");
    ImGui::ItemAdd(box, id);
    platform::label_rect("shooting_view_reticle", box.Min, box.Max);
    const auto inside = [&](const theme::Rect& r) { return ImGui::IsMouseHoveringRect(r.min, r.max, false); };
    bool hovered = false;
    bool held = false;
    bool pressed = false;
    // The area is submitted before the two buttons and would take their presses, so it stands back
    // while the pointer is over them. A drag already begun here stays with the area even when it
    // crosses a button.
    if (ImGui::GetActiveID() == id || !(inside(layout.close) || inside(layout.truing))) {
        pressed = ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    }
    // Comes after the button handling on purpose: the area claims its clicks outside marking too,
    // but then moves no mark.
    if (!f.view.marking) return;
    if (pressed || held) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const double k = scene.points_per_rad;
        // The mark is stored as an angle with y up: a pointer 40 points right of the origin and 20
        // above it, at 20000 points per radian, gives 0.002 and 0.001 rad.
        f.view.hit = {(mouse.x - scene.origin.x) / k, (scene.origin.y - mouse.y) / k};
    }
    if (hovered || held) f.shell.set_cursor(platform::Cursor::Crosshair);
}

// The reticle, with line weights that don't grow with its radius, the row lines and the hold dots.
void reticle_and_dots(ImDrawList& painter, const Frame& f, const api::ShootingView& sv,
                      const ViewLayout& layout, const Scene& scene) {
    const ShootState& state = f.state;
    {
        const float width = layout.width();
        const float height = layout.height();
        const float dx = scene.reticle_centre.x - layout.centre.x;
        const float dy = scene.reticle_centre.y - layout.centre.y;
        // Half the panel's diagonal plus the distance between the two centres, which reaches the
        // farthest corner wherever the reticle has moved. A panel of 800 by 600 with the reticle
        // 160 points up needs 500 + 160 = 660.
        const double radius = std::sqrt(width * width + height * height) / 2 + std::sqrt(dx * dx + dy * dy);
        reticles::draw_marks(painter,
                             view_marks(scope_kit::marks_source(f.work, state.moa), radius, scene.per_mil),
                             scene.reticle_centre, scene.per_mil);
    }
    for (std::size_t i = 0; i < sv.dots.size(); ++i) {
        const bool is_target = sv.dots[i].is_shot;
        painter.AddLine(ImVec2(layout.panel.min.x, scene.rows[i]), ImVec2(layout.panel.max.x, scene.rows[i]),
                        is_target ? theme::rgb(kRed, 153) : theme::rgb(kDark, 115), is_target ? 1.0f : 0.8f);
    }
    const bool moving = api::lead_speed_at(state.lead_position) != 0;
    for (std::size_t i = 0; i < sv.dots.size(); ++i) {
        const bool is_target = sv.dots[i].is_shot;
        const float radius = is_target ? 5.0f : 3.5f;
        // The lead dot goes down before the plain one, so with a small lead the plain dot stays
        // visible on top.
        if (moving) {
            painter.AddCircleFilled(ImVec2(scene.leads[i], scene.rows[i]), radius,
                                    theme::rgb(is_target ? kGreen : kLightGreen));
        }
        painter.AddCircleFilled(ImVec2(scene.plain[i], scene.rows[i]), radius,
                                theme::rgb(is_target ? kRed : kOrange));
    }

    // Labels over the nearest dot.
    const std::string_view mode = state.dial_mode ? "Dial" : "Holdover";
    const float bottom = scene.rows[0] - 14;
    const float plain = scene.plain[0];
    const float lead = scene.leads[0];
    const PlateLook look = plate_look();
    if (!moving) {
        chip(painter, mode, look.mode_chip, plain, bottom, 0.5f);
    } else if (lead >= plain) {
        chip(painter, mode, look.mode_chip, plain + 4, bottom, 1);
        chip(painter, "Lead", look.lead_chip, lead - 4, bottom, 0);
    } else {
        chip(painter, mode, look.mode_chip, plain - 4, bottom, 0);
        chip(painter, "Lead", look.lead_chip, lead + 4, bottom, 1);
    }
}

// The red mark where the shot hit, on a dashed line from the hold point.
void hit_mark(ImDrawList& painter, const ShootingViewState& view, const Scene& scene) {
    const ImVec2 origin = scene.origin;
    const double k = scene.points_per_rad;
    // The reverse of the conversion in marking_area; the two have to agree in scale and in the
    // sign of y, or the mark would leave the pointer.
    const ImVec2 hit(static_cast<float>(origin.x + k * view.hit[0]),
                     static_cast<float>(origin.y - k * view.hit[1]));
    const float dx = hit.x - origin.x;
    const float dy = hit.y - origin.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A mark right on the hold point has no line, and its length of 0 would be divided by below.
    // An infinite length would keep the loop from ending.
    if (length > 0 && std::isfinite(length)) {
        // Dashes of 4 points with gaps of 4; the last is cut at the mark. A line of 18 points gets
        // 0–4, 8–12 and 16–18.
        for (float at = 0; at < length; at += 8) {
            const float end = std::min(at + 4, length);
            painter.AddLine(ImVec2(origin.x + dx * at / length, origin.y + dy * at / length),
                            ImVec2(origin.x + dx * end / length, origin.y + dy * end / length),
                            theme::rgb(kRed, 204), 2);
        }
    }
    // Three discs, largest first, leave a red ring around a red spot with white between them.
    // Another order would hide the smaller ones.
    painter.AddCircleFilled(hit, 11, theme::rgb(kRed));
    painter.AddCircleFilled(hit, 9, IM_COL32_WHITE);
    painter.AddCircleFilled(hit, 7, theme::rgb(kRed));
}

// TRUING, then SET.
void truing_button(ImDrawList& painter, Frame& f, const api::ShootingView& sv, const theme::Rect& rect) {
    const ShootState& state = f.state;
    const double c = f.profile->scope.click_rad;
    const api::AngleUnit unit = state.moa ? api::AngleUnit::moa : api::AngleUnit::mil;
    // Asked with an offset of 0 clicks, since just the answer whether truing is on offer at this
    // elevation is wanted here.
    const bool offered = api::truing_view(unit, 0, sv.solution.elevation_rad, c).enabled;
    const std::string_view english = f.view.marking ? "SET" : "TRUING";
    const Pressed pressed = painted_button("##truing", rect, english, offered);
    const PlateLook look = plate_look();
    painter.AddRectFilled(rect.min, rect.max, f.view.marking ? theme::rgb(kSetFill) : look.fill, 10);
    painter.AddRect(rect.min, rect.max, theme::rgb(kRed), 10, 0, 1.5f);
    // Dimmed while truing is off.
    const ImU32 caption = f.view.marking ? theme::rgb(kLight) : look.text;
    theme::text_centred(
        painter, theme::sans(16), 16, ImVec2((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2),
        offered ? caption : (caption & ~IM_COL32_A_MASK) | IM_COL32(0, 0, 0, 128), api::tr(english));
    if (pressed.hovered) {
        theme::hover_text(api::tr(
            !offered         ? "Truing is off while the elevation is under 10 clicks: too little to measure"
            : f.view.marking ? "Set the velocity and the wind from where the shot hit"
                             : "True the solution: put the red mark where the shot hit, then press SET"));
    }
    // While marking, the arrows move the mark a click at a time from the keyboard.
    if (const auto moves = platform::focus_moves(ImGui::GetID("##truing")); moves && f.view.marking) {
        // `hit` is in radians, so a key step is one click of the scope at whatever zoom: ten steps
        // of 0.0001 rad move the mark by 0.001.
        f.view.hit[0] += moves->first * c;
        f.view.hit[1] += moves->second * c;
    }
    if (pressed.clicked) {
        // The first press starts marking with the mark on the hold point. The second merely raises
        // the flag; show does the truing after the window is finished, so the picture isn't
        // changed halfway through a frame.
        if (f.view.marking) {
            f.set_requested = true;
        } else {
            f.view.marking = true;
            f.view.hit = {0, 0};
        }
    }
}

void turret_windows(ImDrawList& painter, const Frame& f, const api::ShootingView& sv,
                    const ViewLayout& layout) {
    const ShootState& state = f.state;
    const double c = f.profile->scope.click_rad;
    const double u = shoot_screen::angle_unit(state.moa);
    const api::ViewDot& target = sv.dots[3];
    const std::int64_t elev = shoot_screen::clicks_of(target.elevation_rad, c);
    // The lead is held rather than dialled, so it counts in Holdover alone. A windage of 0.0005
    // and a lead of 0.002 rad at 0.0001 a click read 5 in Dial mode and 25 in Holdover.
    const std::int64_t wind = shoot_screen::clicks_of(
        state.dial_mode ? target.windage_rad : target.windage_rad + target.lead_rad, c);
    // `c / u` is the size of a click in the unit shown, so that the reading comes out in mil or
    // MOA while the line under it counts clicks.
    window(painter, layout.elev_window, "ELEV", api::turret_reading(elev, c / u),
           api::clicks_text(elev, "up", "down"));
    window(painter, layout.wind_window, "WIND", api::turret_reading(wind, c / u),
           api::clicks_text(wind, "right", "left"));
}

void marking_hint(ImDrawList& painter, const ViewLayout& layout) {
    const std::string hint = api::tr("Click or drag where the shot hit, then press SET");
    const ImVec2 extent = theme::text_size(theme::sans(13), 13, hint, 240);
    // Right-aligned with the rocker and 8 points under it. The lower bound of 122 points from the
    // top is where that falls with the rocker beside the WIND window; a rocker moved under that
    // window pushes the hint further down.
    const ImVec2 at(layout.rocker.max.x - (extent.x + 20),
                    std::max(layout.panel.min.y + 122, layout.rocker.max.y + 8));
    boxed(painter, theme::sans(13), 13, at, ImVec2(20, 12), 8, plate_look().text, hint, 240);
    platform::label_rect(hint, at, ImVec2(at.x + extent.x + 20, at.y + extent.y + 12));
}

// WIND strip with its arrow.
void wind_strip(ImDrawList& painter, const ShootState& state, const ViewLayout& layout) {
    const theme::Rect& strip = layout.wind_strip;
    painter.AddRectFilled(strip.min, strip.max, plate_look().fill, 10);
    const api::WindUnit unit = state.display_units.wind;
    const std::string value =
        fmt::format("{} {}", api::num(1, api::from_si(unit, state.wind_speed_mps)), api::label(unit));
    // Its own key: "WIND" is the windage turret's title, which the tables translate as the side.
    strip_text(painter, {strip.min, ImVec2(strip.max.x - 34, strip.max.y)}, "WIND SPEED", value);
    platform::label_rect(fmt::format("WIND SPEED {}", value), strip.min, strip.max);
    const ImVec2 centre = layout.wind_arrow;
    painter.AddCircle(centre, 13, theme::rgb(kGrey), 0, 1);
    // Written as a negated test so that a speed that isn't a number also gets the plain dot. Calm
    // air has no direction to draw.
    if (!(state.wind_speed_mps > 0)) {
        painter.AddCircleFilled(centre, 2.5f, theme::rgb(kGrey));
        return;
    }
    const double a = state.wind_from_deg * kRadiansPerDegree;
    const float s = static_cast<float>(std::sin(a));
    const float co = static_cast<float>(std::cos(a));
    // `d` points the way the wind blows, from its source through the centre. A wind from 0° gives
    // (0, 1), an arrow down the screen; one from 90° gives (−1, 0), an arrow from right to left.
    const ImVec2 d(-s, co);
    const ImVec2 tip(centre.x + 10 * d.x, centre.y + 10 * d.y);
    const ImU32 accent = theme::colour(theme::Slot::accent);
    painter.AddLine(ImVec2(centre.x + 10 * s, centre.y - 10 * co), tip, accent, 2.5f);
    // The head's point lies 2 beyond the tip and its base 7 behind it. (co, s) is at right angles
    // to `d`, so the base reaches 5 points to either side of the shaft.
    painter.AddTriangleFilled(ImVec2(tip.x + 2 * d.x, tip.y + 2 * d.y),
                              ImVec2(tip.x - 7 * d.x + 5 * co, tip.y - 7 * d.y + 5 * s),
                              ImVec2(tip.x - 7 * d.x - 5 * co, tip.y - 7 * d.y - 5 * s), accent);
}

void rocker(ShootState& state, const ViewLayout& layout, std::int64_t e, std::int64_t w) {
    ImGui::SetCursorScreenPos(layout.rocker.min);
    ImGui::BeginChild(
        "##view rocker", ImVec2(layout.rocker_width, 48), false,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (const auto clicked = theme::rocker({"Dial", "Holdover"}, state.dial_mode ? 0 : 1)) {
        shoot_screen::switch_mode(state, *clicked == 0, e, w);
    }
    ImGui::EndChild();
}

// The compact lead slider, without a background.
void lead_area(ShootState& state, const api::ShootingView& sv, const ViewLayout& layout, double lead) {
    ImGui::SetCursorScreenPos(layout.lead.min);
    theme::StyleGuard style;
    style.var(ImGuiStyleVar_WindowPadding, ImVec2(14, 8))
        .var(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    // Down to the top + 140 leaves the compact slider's label row outside the area; nothing is drawn
    // behind it, so the area reaches down to what the slider needs.
    ImGui::BeginChild("##view lead", ImVec2(layout.lead_width, kLeadAreaHeight), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding);
    lead_slider(state, sv.solution, lead, shoot_screen::angle_unit(state.moa));
    ImGui::EndChild();
}

// The toast, shown and cleared here while the view is open.
void toast(ImDrawList& painter, Frame& f, const ViewLayout& layout) {
    ShootState& state = f.state;
    if (!state.toast) return;
    // The time stamp must come from the toolkit's own clock, as in show's Toast, or the age would
    // mean nothing.
    const double age = ImGui::GetTime() - state.toast->time_s;
    if (!(age < 2.4)) {
        state.toast.reset();
        return;
    }
    const std::string& s = state.toast->text;
    const ImVec2 extent = theme::text_size(theme::sans(13), 13, s, 420);
    // At the foot of the picture, where it covers no reading: at the top it would hide the turret windows
    // that a SET has just changed.
    const float h = extent.y;
    const ImVec2 at(layout.centre.x - (extent.x + 24) / 2, layout.panel.max.y - 16 - (h + 12));
    boxed(painter, theme::sans(13), 13, at, ImVec2(24, 12), 8, plate_look().text, s, 420);
    platform::label_rect(s, at, ImVec2(at.x + extent.x + 24, at.y + h + 12));
    // Asks for more frames while the toast shows, so that it runs out even when the user does
    // nothing.
    f.shell.request_repaint_on_clock(250ms);
}

void body(Frame& f, const std::expected<api::ShootingView, std::string>* solved) {
    ShootState& state = f.state;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ViewLayout layout = view_layout(viewport->Pos, viewport->Size);
    ImDrawList& painter = *ImGui::GetWindowDrawList();

    // Null means the form gave no profile; a result holding an error brings its own text. Either
    // way the frame ends here with the message and the Close button, because the code below reads
    // the profile and the shot without checking.
    if (solved == nullptr || !*solved) {
        const std::string message =
            solved == nullptr ? api::tr("This profile isn't complete yet.") : solved->error();
        const ImVec2 centre = layout.centre;
        theme::text_centred(painter, theme::sans(18), 18, centre, theme::colour(theme::Slot::ink), message);
        platform::label_rect(message, ImVec2(centre.x - 1, centre.y - 1), ImVec2(centre.x + 1, centre.y + 1));
        if (close_button(painter, layout.close)) f.close = true;
        return;
    }
    const api::ShootingView& sv = **solved;
    const double c = f.profile->scope.click_rad;

    // Dial mode keeps the turrets on the solution.
    const double lead = f.shot->lead_of(sv.solution);
    const std::int64_t e = shoot_screen::clicks_of(sv.solution.elevation_rad, c);
    // The solution's windage contains the lead, which stays off the turrets: 0.0025 less a lead of
    // 0.002 rad leaves 0.0005, or 5 clicks of 0.0001.
    const std::int64_t w = shoot_screen::clicks_of(sv.solution.windage_rad - lead, c);
    shoot_screen::follow_solution(state, e, w);

    const double zoom = frame_zoom(f, sv, layout);
    const Scene scene = scene_of(sv, state.dial_mode, layout, zoom);
    marking_area(f, layout, scene);
    reticle_and_dots(painter, f, sv, layout, scene);
    if (f.view.marking) hit_mark(painter, f.view, scene);
    if (close_button(painter, layout.close)) f.close = true;
    truing_button(painter, f, sv, layout.truing);
    turret_windows(painter, f, sv, layout);
    if (f.view.marking) marking_hint(painter, layout);
    wind_strip(painter, state, layout);

    // Range panels on both sides.
    const float top_limit = std::max(scene.rows[0] - 37, layout.panel.min.y + 70);
    range_panel(painter, sv, scene.rows, layout.left_range_x, top_limit, "left range panel");
    range_panel(painter, sv, scene.rows, layout.right_range_x, top_limit, "right range panel");

    // ZOOM strip.
    painter.AddRectFilled(layout.zoom_strip.min, layout.zoom_strip.max, plate_look().fill, 10);
    strip_text(painter, layout.zoom_strip, "ZOOM", zoom_text(zoom));
    platform::label_rect(zoom_text(zoom), layout.zoom_strip.min, layout.zoom_strip.max);

    rocker(state, layout, e, w);
    lead_area(state, sv, layout, lead);
    toast(painter, f, layout);
}

}  // namespace

ClicksLines clicks_lines(std::string_view text, float room,
                         const std::function<float(std::string_view, float)>& width) {
    ClicksLines laid;
    // Shrinking comes first and wrapping second: the text is broken into lines only if it is still
    // too wide at the size chosen here, and the lines then keep that size.
    laid.size = theme::fitted_size(width(text, kClicksSize), kClicksSize, room, kClicksFloor);
    // Baked sizes don't scale exactly: half a point over still counts as fitting.
    if (width(text, laid.size) <= room + 0.5f) {
        laid.lines.emplace_back(text);
        return laid;
    }
    laid.lines =
        theme::wrapped_lines(text, room, [&](std::string_view line) { return width(line, laid.size); });
    // Callers count on at least one line: window subtracts 1 from the unsigned line count, which
    // would wrap round to a huge number at 0.
    if (laid.lines.empty()) laid.lines.emplace_back();
    // Two lines at most: the rest joins the second.
    while (laid.lines.size() > 2) {
        laid.lines[1] += " " + laid.lines[2];
        laid.lines.erase(laid.lines.begin() + 2);
    }
    return laid;
}

PlateLook plate_look() {
    PlateLook look;
    // The theme is asked at each call and nothing is kept, so a change of theme shows in the next
    // picture without any reset.
    if (theme::current().light) {
        // A light plate in the light themes, its texts in the theme's own colours.
        look.fill = theme::colour(theme::Slot::panel, kLightPlate);
        look.text = theme::colour(theme::Slot::text);
        look.caption = theme::colour(theme::Slot::muted);
        look.reading = theme::colour(theme::Slot::accent);
        look.mode_chip = theme::colour(theme::Slot::accent);
        look.lead_chip = theme::colour(theme::Slot::ok);
        look.pill = theme::colour(theme::Slot::danger);
        return look;
    }
    look.fill = IM_COL32(0, 0, 0, kShade);
    look.text = theme::rgb(kLight);
    look.caption = theme::rgb(kGrey);
    look.reading = theme::colour(theme::Slot::accent);
    look.mode_chip = theme::rgb(kOrange);
    look.lead_chip = theme::rgb(kLightGreen);
    look.pill = theme::rgb(kRed, 217);
    return look;
}

ImU32 glass() {
    return theme::themed(kLens, theme::Slot::glass);
}

ImU32 glass_text() {
    return theme::themed(kDark, theme::Slot::ink);
}

ViewLayout view_layout(ImVec2 pos, ImVec2 size) {
    ViewLayout l;
    const float left = pos.x;
    const float top = pos.y;
    const float right = left + size.x;
    l.size = size;
    l.panel = {pos, ImVec2(right, top + size.y)};
    l.centre = ImVec2(left + size.x / 2, top + size.y / 2);
    const float cx = l.centre.x;
    l.close = {ImVec2(left + 16, top + 16), ImVec2(left + 126, top + 56)};
    l.truing = {ImVec2(right - 126, top + 16), ImVec2(right - 16, top + 56)};
    l.wind_strip = {ImVec2(left + 138, top + 16), ImVec2(left + 358, top + 56)};
    l.wind_arrow = ImVec2(left + 338, top + 36);
    l.zoom_strip = {ImVec2(right - 264, top + 16), ImVec2(right - 138, top + 56)};
    // The two readings sit over the centre, moved aside as far as it takes to clear the strips beside them
    // in a narrow panel.
    const float readings_x = std::max(cx, l.wind_strip.max.x + 8 + 120);
    l.elev_window = {ImVec2(readings_x - 120, top + 34), ImVec2(readings_x - 8, top + 94)};
    l.wind_window = {ImVec2(readings_x + 8, top + 34), ImVec2(readings_x + 120, top + 94)};
    l.left_range_x = left + 16;
    l.right_range_x = right - 92;
    // Left of the right range panel, whose top rows it would cover; beside the WIND window where there is
    // room for it, else under it.
    const float rocker_right = l.right_range_x - 8;
    // At least 1 point, because ImGui reads a child window's width of 0 or less as the space that
    // remains. The same goes for the lead area below.
    l.rocker_width = std::max(std::min(rocker_right - (left + 16), 300.0f), 1.0f);
    const float rocker_left = rocker_right - l.rocker_width;
    // In a panel 1200 wide the rocker starts at 800, clear of the WIND window that ends at 720,
    // and sits beside it. At 1000 it would start at 600 against an end of 620, so it goes
    // underneath, 102 points from the top.
    const float rocker_top = rocker_left < l.wind_window.max.x + 8 ? l.wind_window.max.y + 8 : top + 66;
    l.rocker = {ImVec2(rocker_left, rocker_top), ImVec2(rocker_right, rocker_top + 48)};
    // Clears the left range panel, which spans 16 to 92.
    const float lead_left = left + 96;
    // Ends before the ELEV window and at least 60 points left of the centre. In a panel 1000 wide
    // ELEV starts at 380, so the width is 372 − 96 = 276; a wide panel stops at 420.
    l.lead_width = std::max(
        std::min(std::min(cx - 60, l.elev_window.min.x - 8) - lead_left, std::min(size.x - 32, 420.0f)),
        1.0f);
    l.lead = {ImVec2(lead_left, top + 66), ImVec2(lead_left + l.lead_width, top + 66 + kLeadAreaHeight)};
    return l;
}

double fitted_zoom(int suggested, double max_lead_rad, float width, float height) {
    double fit = kMaxZoom;
    if (max_lead_rad > 0) {
        // Kept in floating point: a huge or infinite fit is simply above the suggested zoom.
        const double h = std::max(static_cast<double>(height), 1.0);
        // Leaves the panel 2.5 times as wide as the largest lead, which puts that lead 0.4 of the
        // width from the centre. For 1200 by 800 and 0.02 rad: 0.38 × 1200 ÷ (2.5 × 0.02 × 800) =
        // 11.4, rounded down to 11.
        fit = std::floor(kFieldRad * std::max(static_cast<double>(width), 1.0) / (2.5 * max_lead_rad * h));
    }
    // The fit can lower the suggested zoom but not raise it. The next line lifts a result below 1,
    // or one that isn't a number, to 1.
    const double chosen = std::min(static_cast<double>(suggested), fit);
    return std::max(std::isnan(chosen) ? 1.0 : chosen, 1.0);
}

double zoomed(std::optional<double> zoom, int suggested, double factor, double scroll_pt) {
    const double base = zoom ? *zoom : static_cast<double>(suggested);
    // Zooming multiplies, so a notch feels the same at any magnification: 100 points of scroll are
    // a factor of 1.0015^100 = 1.16, which takes 10 to 11.6.
    const double next = base * factor * std::pow(1.0015, scroll_pt);
    // Keeps the zoom as it was when the product isn't a number. An infinite one needs no such
    // care, as the cap below brings it to 35.
    if (std::isnan(next)) return base;
    return std::min(std::max(next, 1.0), kMaxZoom);
}

ZoomInput zoom_input(std::span<const float> wheel_steps, bool ctrl) {
    double steps = 0;
    for (const float step : wheel_steps) steps += step;
    ZoomInput input;
    // Ctrl turns the wheel into a pinch factor, otherwise it stays a scroll distance. Both use the
    // same base as zoomed, so equal steps zoom equally either way; one of the two fields keeps its
    // default.
    if (ctrl) {
        input.factor = std::pow(1.0015, steps * kPointsPerWheelStep);
    } else {
        input.scroll_pt = steps * kPointsPerWheelStep;
    }
    return input;
}

RangeLayout range_layout(const std::array<float, 7>& dot_rows, float top_limit) {
    RangeLayout layout;
    const std::size_t n = dot_rows.size();
    // The panel lines up with the dots if its top fits under the limit and neighbouring rows are
    // at least 18 points apart. The half point absorbs rounding, since the limit is itself worked
    // out from the first row.
    layout.follow = dot_rows[0] - 37 >= top_limit - 0.5f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Written as a negated comparison so that a row that isn't a number also gives up
        // following, instead of slipping through.
        if (!(dot_rows[i + 1] - dot_rows[i] >= 18)) layout.follow = false;
    }
    if (layout.follow) {
        layout.top = dot_rows[0] - 37;
        layout.bottom = dot_rows[n - 1] + 17;
        layout.rows = dot_rows;
    } else {
        // Evenly spaced rows of 22 points when the dots lie too close or too high. From a limit of
        // 100 the rows run from 137 to 269 and the panel ends at 286, with the same margins of 37
        // above and 17 below as when it follows.
        layout.top = top_limit;
        layout.bottom = top_limit + 22 * static_cast<float>(n) + 32;
        for (std::size_t i = 0; i < n; ++i) {
            layout.rows[i] = top_limit + 26 + (static_cast<float>(i) + 0.5f) * 22;
        }
    }
    return layout;
}

std::string distance_text(double distance) {
    // Drops a decimal that would read .0: 100.04 prints as 100, while 91.44 prints as 91.4.
    return api::num(std::abs(distance - std::round(distance)) >= 0.05 ? 1 : 0, distance);
}

std::vector<api::Mark> weighted_marks(const scope_kit::MarksSource& source, double radius, double per_mil) {
    std::vector<api::Mark> marks = source.marks(radius, per_mil);
    // Widths and text sizes are taken as meant for a radius of 400 and scaled back to it: at 800 a
    // line of 2 becomes 1. A line of 1 would become 0.5 and is held at 0.6, so that thin lines
    // don't vanish; texts stop at 8.
    const double factor = radius > 0 ? 400 / radius : 1;
    for (api::Mark& mark : marks) {
        if (auto* line = std::get_if<api::Mark::Line>(&mark.kind)) {
            line->width_px = std::max(line->width_px * factor, 0.6);
        } else if (auto* ring = std::get_if<api::Mark::Ring>(&mark.kind)) {
            ring->width_px = std::max(ring->width_px * factor, 0.6);
        } else if (auto* label = std::get_if<api::Mark::Text>(&mark.kind)) {
            label->size_px = std::max(label->size_px * factor, 8.0);
        }
    }
    return marks;
}

// A grid of a few hundred lines and labels is a good part of a frame, and while nothing moves every frame
// asks for the same marks.
std::vector<api::Mark> view_marks(const scope_kit::MarksSource& source, double radius, double per_mil) {
    // A reticle from a file is worked out at each call: the key below holds just the built-in's
    // number and couldn't tell one file from another.
    if (source.file != nullptr) return weighted_marks(source, radius, per_mil);
    struct Kept {
        unsigned builtin = 0;
        double radius = 0;
        double per_mil = 0;
        std::vector<api::Mark> marks;
        bool valid = false;
    };
    thread_local Kept kept;
    // One set of marks is kept per thread, and the sizes are compared exactly, so the least change
    // of zoom or panel rebuilds it. The caller gets a copy and may alter it without touching the
    // kept set.
    if (!kept.valid || kept.builtin != source.builtin || kept.radius != radius || kept.per_mil != per_mil) {
        kept = Kept{source.builtin, radius, per_mil, weighted_marks(source, radius, per_mil), true};
    }
    return kept.marks;
}

std::string zoom_text(double zoom) {
    return fmt::format("{}×", api::num(std::abs(zoom - std::round(zoom)) >= 0.05 ? 1 : 0, zoom));
}

void show(ShootState& state, const Workspace& work, platform::Shell& shell, bool keys) {
    if (!state.view) return;
    // The view is moved out for the frame and put back at the end. Leaving it out is what closes
    // it, so an early return added between here and there would close the view.
    ShootingViewState view = *state.view;
    state.view.reset();

    Frame f{state, work, shell, view, nullptr, std::nullopt, false, false};
    // The last argument turns key repeat off, so a held Esc counts once. `keys` lets the caller
    // withhold the key from the view.
    f.close = keys && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);

    const auto made = work.form.to_profile();
    state.display_units = work.form.units;
    // Two layers: an empty optional means there is no profile to solve with, an error inside means
    // this shot can't be shown and says why.
    std::optional<std::expected<api::ShootingView, std::string>> solved;
    if (made) {
        // Points into `made`, which lives until show returns, longer than the frame's use of it.
        f.profile = &*made;
        // The unit is copied from the profile before the drawing starts, because the readings, the
        // reticle and the truing below take it from the state.
        state.moa = made->scope.units == api::AngleUnit::moa;
        if (state.distance_m < 1) {
            solved = std::unexpected(api::tr("Distance is 0"));
        } else {
            const api::Shot shot = shoot_screen::shot_of(state);
            f.shot = shot;
            auto geometry = api::shooting_view(shot, *made, state.display_units.distance);
            if (geometry) {
                solved = *geometry;
            } else {
                solved = std::unexpected(geometry.error().text());
            }
        }
    }

    // One panel over the whole window, without margins.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    {
        // The guard ends with this block, right after Begin has read the values. Otherwise the
        // zero margins would reach the child windows and hover texts that body opens.
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_WindowPadding, ImVec2(0, 0))
            .var(ImGuiStyleVar_WindowBorderSize, 0)
            .var(ImGuiStyleVar_WindowRounding, 0)
            .colour(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(glass()));
        ImGui::Begin("##shooting view", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
    }
    platform::label_rect("Shooting View", viewport->Pos,
                         ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    body(f, solved ? &*solved : nullptr);
    ImGui::End();

    // SET: the red mark becomes the truing clicks, and the shot is trued from them.
    if (f.set_requested && made && f.shot) {
        // Solved afresh to get the elevation that both truing calls take. If it fails, nothing is
        // changed and marking goes on.
        if (auto solution = f.shot->solve(*made)) {
            const api::AngleUnit unit = state.moa ? api::AngleUnit::moa : api::AngleUnit::mil;
            const double c = made->scope.click_rad;
            const double e = solution->elevation_rad;
            // The mark's angle becomes whole clicks first: 0.0012 rad up at 0.0001 a click is 12.
            // Height goes to the elevation turret, the sideways part to the windage one.
            state.truing_elev = api::truing_view(unit, shoot_screen::clicks_of(view.hit[1], c), e, c).offset;
            state.truing_wind =
                api::wind_truing_view(unit, shoot_screen::clicks_of(view.hit[0], c), e, c).offset;
            // A mark less than half a click off in both directions rounds to nothing and leaves
            // nothing to true from, so the user is told what to do and stays in marking. After a
            // truing the mark returns to the hold point.
            if (state.truing_elev != 0 || state.truing_wind != 0) {
                scope_kit::true_shot(state, work, shell, *made);
                view.hit = {0, 0};
                view.marking = false;
            } else {
                state.toast =
                    Toast{api::tr("Put the red mark where the shot hit, then press SET"), ImGui::GetTime()};
            }
        }
    }

    // Comes last, so that the zoom and the mark carry this frame's changes. Closing drops both,
    // and the next opening starts from whatever its opener sets.
    if (!f.close) state.view = view;
    shell.request_repaint_on_clock(500ms);
}

}  // namespace vesk::ui::shooting_view
