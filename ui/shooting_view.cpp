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
#include "engine/numeric.h"
#include "ui/platform/context.h"
#include "ui/platform/fonts.h"
#include "ui/platform/keys.h"
#include "ui/reticles.h"
#include "ui/scope_picture.h"
#include "ui/shoot_controls.h"
#include "ui/shoot_screen.h"
#include "ui/theme.h"
#include "ui/truing.h"

namespace vesk::ui::shooting_view {

namespace {

using namespace std::chrono_literals;

constexpr double kMoaRad = 0.0002908882086657216;
constexpr double kMaxZoom = 35;
// The panel's height spans 0.38 rad at zoom 1.
constexpr double kFieldRad = 0.38;

// Fixed colours of the view.
constexpr std::uint32_t kLens = 0xC6CFBF;
constexpr std::uint32_t kRed = 0xD23A26;
constexpr std::uint32_t kOrange = 0xE0661F;
constexpr std::uint32_t kGreen = 0x1F9A44;
constexpr std::uint32_t kLightGreen = 0x8FE08A;
constexpr std::uint32_t kDark = 0x101418;
constexpr std::uint32_t kLight = 0xECECEC;
constexpr std::uint32_t kGrey = 0xAAAAAA;
constexpr std::uint8_t kShade = 140;  // black behind texts and buttons
// The compact lead slider: header 18, slider 30, labels 16, two gaps of 6 and 8 of padding above and below.
constexpr float kLeadAreaHeight = 18 + 30 + 16 + 2 * 6 + 2 * 8 + 4;

ImU32 shade(std::uint8_t alpha = kShade) {
    return IM_COL32(0, 0, 0, alpha);
}

std::int64_t clicks(double angle_rad, double click_rad) {
    return engine::saturating_round<std::int64_t>(angle_rad / click_rad);
}

ImFont* sans(float size) {
    return platform::font(platform::Family::Proportional, size);
}
ImFont* mono(float size) {
    return platform::font(platform::Family::Mono, size);
}

ImVec2 text_size(ImFont* font, float size, std::string_view text, float wrap = 0) {
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void text(ImDrawList& painter, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view s,
          float wrap = 0) {
    painter.AddText(font, size, at, colour, s.data(), s.data() + s.size(), wrap);
}

void text_centred(ImDrawList& painter, ImFont* font, float size, ImVec2 centre, ImU32 colour,
                  std::string_view s) {
    const ImVec2 extent = text_size(font, size, s);
    text(painter, font, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), colour, s);
}

// A text on a shaded box of the text's size plus `pad`; `at` is the box's top-left corner.
void boxed(ImDrawList& painter, ImFont* font, float size, ImVec2 at, ImVec2 pad, float radius, ImU32 colour,
           std::string_view s, float wrap = 0) {
    const ImVec2 extent = text_size(font, size, s, wrap);
    painter.AddRectFilled(at, ImVec2(at.x + extent.x + pad.x, at.y + extent.y + pad.y), shade(), radius);
    text(painter, font, size, ImVec2(at.x + pad.x / 2, at.y + pad.y / 2), colour, s, wrap);
}

// A label chip: the translated text on a shaded rounded box; `anchor` 0 puts the box's left edge at x, 1
// its right edge, 0.5 its centre; `bottom` is the box's bottom edge.
void chip(ImDrawList& painter, std::string_view english, ImU32 colour, float x, float bottom, float anchor) {
    const std::string s = api::tr(english);
    ImFont* font = sans(13);
    const ImVec2 extent = text_size(font, 13, s);
    const ImVec2 size(extent.x + 12, extent.y + 4);
    const ImVec2 at(x - anchor * size.x, bottom - size.y);
    painter.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), shade(), 6);
    text(painter, font, 13, ImVec2(at.x + 6, at.y + 2), colour, s);
}

// A turret window: the reading, the clicks and a title chip over it.
void window(ImDrawList& painter, const theme::Rect& rect, std::string_view title, std::string_view reading,
            std::string_view clicks_words) {
    const ImU32 accent = theme::colour(theme::Slot::accent);
    painter.AddRectFilled(rect.min, rect.max, shade(179), 9);
    painter.AddRect(rect.min, rect.max, accent, 9, 0, 2);
    const float cx = (rect.min.x + rect.max.x) / 2;
    text_centred(painter, mono(20), 20, ImVec2(cx, rect.min.y + 22), accent, reading);
    text_centred(painter, mono(11), 11, ImVec2(cx, rect.max.y - 12), theme::rgb(kGrey),
                 api::tr(clicks_words));
    const std::string caption = api::tr(title);
    ImFont* font = sans(12);
    const ImVec2 extent = text_size(font, 12, caption);
    const ImVec2 at(cx - (extent.x + 10) / 2, rect.min.y - 2 - (extent.y + 2));
    painter.AddRectFilled(at, ImVec2(at.x + extent.x + 10, at.y + extent.y + 2), shade(), 4);
    text(painter, font, 12, ImVec2(at.x + 5, at.y + 1), theme::rgb(kLight), caption);
    platform::label_rect(fmt::format("{} {}", title, reading), rect.min, rect.max);
}

// The label and value of a strip, centred as a pair. A translated label too long for the strip is set
// smaller rather than drawn over its edges.
void strip_text(ImDrawList& painter, const theme::Rect& rect, std::string_view label,
                std::string_view value) {
    const std::string caption = api::tr(label);
    const ImVec2 b = text_size(mono(18), 18, value);
    const float room = rect.max.x - rect.min.x - 16 - 8 - b.x;
    const float natural = text_size(sans(11), 11, caption).x;
    const float size = natural > room && natural > 0 ? std::max(11 * room / natural, 8.0f) : 11.0f;
    const ImVec2 a = text_size(sans(size), size, caption);
    const float middle = (rect.min.y + rect.max.y) / 2;
    const float left = (rect.min.x + rect.max.x) / 2 - (a.x + 8 + b.x) / 2;
    text(painter, sans(size), size, ImVec2(left, middle - a.y / 2), theme::rgb(kGrey), caption);
    text(painter, mono(18), 18, ImVec2(left + a.x + 8, middle - b.y / 2), theme::rgb(kLight), value);
}

void range_panel(ImDrawList& painter, const api::ShootingView& view, const std::array<float, 7>& rows,
                 float x, float top_limit) {
    const RangeLayout layout = range_layout(rows, top_limit);
    painter.AddRectFilled(ImVec2(x, layout.top), ImVec2(x + 76, layout.bottom), shade(), 10);
    text_centred(painter, sans(11), 11, ImVec2(x + 38, layout.top + 13), theme::rgb(kGrey),
                 api::label(view.unit));
    for (std::size_t i = 0; i < view.dots.size(); ++i) {
        const api::ViewDot& dot = view.dots[i];
        const float y = layout.rows[i];
        const std::string s = distance_text(dot.distance);
        if (dot.is_shot) {
            painter.AddRectFilled(ImVec2(x + 5, y - 10), ImVec2(x + 71, y + 10), theme::rgb(kRed, 217), 6);
            text_centred(painter, mono(15), 15, ImVec2(x + 38, y), IM_COL32_WHITE, s);
        } else {
            text_centred(painter, mono(13), 13, ImVec2(x + 38, y), theme::rgb(kLight), s);
        }
    }
}

// A button painted into a rectangle; `label` is the English text tests click it by.
struct Pressed {
    bool clicked = false;
    bool hovered = false;
};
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
        pressed.hovered = ImGui::ItemHoverable(box, item);
        if (pressed.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
    }
    platform::label_rect(label, box.Min, box.Max);
    return pressed;
}

void lead_slider(ShootState& state, const engine::Solution& solution, double lead_rad, double unit_rad) {
    shoot_screen::lead_slider(state, &solution, lead_rad, theme::rgb(kDark), true, unit_rad);
}

// Everything the panel shows, for one frame.
struct Frame {
    ShootState& state;
    const Workspace& work;
    platform::Shell& shell;
    ShootingViewState& view;
    const api::Profile* profile = nullptr;
    std::optional<api::Shot> shot;
    bool close = false;
    bool set_requested = false;
};

void body(Frame& f, const std::expected<api::ShootingView, std::string>* solved) {
    ShootState& state = f.state;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float Lx = viewport->Pos.x;
    const float Ty = viewport->Pos.y;
    const float W = viewport->Size.x;
    const float H = viewport->Size.y;
    const float Rx = Lx + W;
    const float By = Ty + H;
    const float cx = Lx + W / 2;
    const float cy = Ty + H / 2;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const theme::Rect close_rect{ImVec2(Lx + 16, Ty + 16), ImVec2(Lx + 126, Ty + 56)};
    const theme::Rect truing_rect{ImVec2(Rx - 126, Ty + 16), ImVec2(Rx - 16, Ty + 56)};

    const auto close_button = [&] {
        const theme::Rect& rect = close_rect;
        const Pressed pressed = painted_button("##close", rect, "Close", true);
        painter.AddRectFilled(rect.min, rect.max, shade(), 10);
        painter.AddRect(rect.min, rect.max, theme::rgb(kGrey), 10, 0, 1);
        const std::string caption = fmt::format("×  {}", api::tr("Close"));
        text_centred(painter, sans(16), 16,
                     ImVec2((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2), theme::rgb(kLight),
                     caption);
        if (pressed.hovered) theme::hover_text(api::tr("Back to Shoot (Esc)"));
        return pressed.clicked;
    };

    if (solved == nullptr || !*solved) {
        const std::string message =
            solved == nullptr ? api::tr("This profile isn't complete yet.") : solved->error();
        text_centred(painter, sans(18), 18, ImVec2(cx, cy), theme::colour(theme::Slot::ink), message);
        platform::label_rect(message, ImVec2(cx - 1, cy - 1), ImVec2(cx + 1, cy + 1));
        if (close_button()) f.close = true;
        return;
    }
    const api::ShootingView& sv = **solved;
    const api::Shot& shot = *f.shot;
    const double c = f.profile->scope.click_rad;
    const double u = state.moa ? kMoaRad : 0.001;
    const api::ViewDot& target = sv.dots[3];

    // Dial mode keeps the turrets on the solution.
    const double lead = shot.lead_of(sv.solution);
    const std::int64_t e = clicks(sv.solution.elevation_rad, c);
    const std::int64_t w = clicks(sv.solution.windage_rad - lead, c);
    if (state.dial_mode && state.last_auto_dial != std::pair(e, w)) {
        state.dialed_elev = e;
        state.dialed_wind = w;
        state.last_auto_dial = std::pair(e, w);
    }

    // Zoom by pinch or wheel over the panel.
    const ImGuiIO& io = ImGui::GetIO();
    const std::vector<float> steps = f.shell.take_wheel_steps();
    const bool over_panel = ImGui::IsMouseHoveringRect(ImVec2(Lx, Ty), ImVec2(Rx, By), false);
    if (over_panel) {
        const ZoomInput input = zoom_input(steps, io.KeyCtrl);
        if (input.factor != 1 || input.scroll_pt != 0) {
            f.view.zoom = zoomed(f.view.zoom, sv.zoom, input.factor, input.scroll_pt);
        }
    }
    double max_lead = 0;
    for (const api::ViewDot& dot : sv.dots) max_lead = std::max(max_lead, std::abs(dot.lead_rad));
    const double z = f.view.zoom ? *f.view.zoom : fitted_zoom(sv.zoom, max_lead, W, H);

    // Scale and positions; a panel without height (minimised) still gets a usable scale.
    const double k = std::max(static_cast<double>(H), 1.0) * z / kFieldRad;
    const float p = static_cast<float>(0.001 * k);
    std::array<float, 7> rows{};
    std::array<float, 7> plain{};
    std::array<float, 7> leads{};
    for (std::size_t i = 0; i < sv.dots.size(); ++i) {
        const api::ViewDot& dot = sv.dots[i];
        rows[i] = static_cast<float>(cy + k * (dot.elevation_rad - target.elevation_rad));
        plain[i] = static_cast<float>(cx + k * (dot.windage_rad - target.windage_rad));
        leads[i] = static_cast<float>(cx + k * (dot.windage_rad + dot.lead_rad - target.windage_rad));
    }
    const ImVec2 reticle_centre = state.dial_mode ? ImVec2(cx, cy)
                                                  : ImVec2(static_cast<float>(cx - k * target.windage_rad),
                                                           static_cast<float>(cy - k * target.elevation_rad));
    const ImVec2 origin(static_cast<float>(cx + k * target.lead_rad), cy);

    // The marking area: the whole panel but the buttons placed later, which take their own clicks (the
    // rocker and the slider lie in windows of their own). It claims the pointer in the very frame it
    // arrives, so a quick move and click lands.
    {
        const ImRect box(ImVec2(Lx, Ty), ImVec2(Rx, By));
        const ImGuiID id = ImGui::GetID("shooting_view_reticle");
        ImGui::ItemAdd(box, id);
        platform::label_rect("shooting_view_reticle", box.Min, box.Max);
        const auto inside = [&](const theme::Rect& r) {
            return ImGui::IsMouseHoveringRect(r.min, r.max, false);
        };
        bool hovered = false;
        bool held = false;
        bool pressed = false;
        if (ImGui::GetActiveID() == id || !(inside(close_rect) || inside(truing_rect))) {
            pressed = ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        }
        if (f.view.marking) {
            if (pressed || held) {
                f.view.hit = {(io.MousePos.x - origin.x) / k, (origin.y - io.MousePos.y) / k};
            }
            if (hovered || held) f.shell.set_cursor(platform::Cursor::Crosshair);
        }
    }

    // Reticle, with line weights that don't grow with its radius.
    {
        const float dx = reticle_centre.x - cx;
        const float dy = reticle_centre.y - cy;
        const double radius = std::sqrt(W * W + H * H) / 2 + std::sqrt(dx * dx + dy * dy);
        reticles::draw_marks(painter, view_marks(shoot_screen::marks_source(f.work, state.moa), radius, p),
                             reticle_centre, p);
    }

    // Row lines and hold dots.
    for (std::size_t i = 0; i < sv.dots.size(); ++i) {
        const bool is_target = sv.dots[i].is_shot;
        painter.AddLine(ImVec2(Lx, rows[i]), ImVec2(Rx, rows[i]),
                        is_target ? theme::rgb(kRed, 153) : theme::rgb(kDark, 115), is_target ? 1.0f : 0.8f);
    }
    const bool moving = api::lead_speed_at(state.lead_position) != 0;
    for (std::size_t i = 0; i < sv.dots.size(); ++i) {
        const bool is_target = sv.dots[i].is_shot;
        const float radius = is_target ? 5.0f : 3.5f;
        if (moving) {
            painter.AddCircleFilled(ImVec2(leads[i], rows[i]), radius,
                                    theme::rgb(is_target ? kGreen : kLightGreen));
        }
        painter.AddCircleFilled(ImVec2(plain[i], rows[i]), radius, theme::rgb(is_target ? kRed : kOrange));
    }

    // Labels over the nearest dot.
    {
        const std::string_view mode = state.dial_mode ? "Dial" : "Holdover";
        const float bottom = rows[0] - 14;
        if (!moving) {
            chip(painter, mode, theme::rgb(kOrange), plain[0], bottom, 0.5f);
        } else if (leads[0] >= plain[0]) {
            chip(painter, mode, theme::rgb(kOrange), plain[0] + 4, bottom, 1);
            chip(painter, "Lead", theme::rgb(kLightGreen), leads[0] - 4, bottom, 0);
        } else {
            chip(painter, mode, theme::rgb(kOrange), plain[0] - 4, bottom, 0);
            chip(painter, "Lead", theme::rgb(kLightGreen), leads[0] + 4, bottom, 1);
        }
    }

    // The hit mark.
    if (f.view.marking) {
        const ImVec2 hit(static_cast<float>(origin.x + k * f.view.hit[0]),
                         static_cast<float>(origin.y - k * f.view.hit[1]));
        const float dx = hit.x - origin.x;
        const float dy = hit.y - origin.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 0 && std::isfinite(length)) {
            for (float at = 0; at < length; at += 8) {
                const float end = std::min(at + 4, length);
                painter.AddLine(ImVec2(origin.x + dx * at / length, origin.y + dy * at / length),
                                ImVec2(origin.x + dx * end / length, origin.y + dy * end / length),
                                theme::rgb(kRed, 204), 2);
            }
        }
        painter.AddCircleFilled(hit, 11, theme::rgb(kRed));
        painter.AddCircleFilled(hit, 9, IM_COL32_WHITE);
        painter.AddCircleFilled(hit, 7, theme::rgb(kRed));
    }

    if (close_button()) f.close = true;

    // TRUING, then SET.
    {
        const api::AngleUnit unit = state.moa ? api::AngleUnit::moa : api::AngleUnit::mil;
        const bool offered = api::truing_view(unit, 0, sv.solution.elevation_rad, c).enabled;
        const theme::Rect& rect = truing_rect;
        const std::string_view english = f.view.marking ? "SET" : "TRUING";
        const Pressed pressed = painted_button("##truing", rect, english, offered);
        painter.AddRectFilled(rect.min, rect.max, f.view.marking ? theme::rgb(kRed) : shade(), 10);
        painter.AddRect(rect.min, rect.max, theme::rgb(kRed), 10, 0, 1.5f);
        text_centred(painter, sans(16), 16,
                     ImVec2((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2),
                     theme::rgb(kLight, offered ? 255 : 128), api::tr(english));
        if (pressed.hovered) {
            theme::hover_text(api::tr(
                !offered ? "Truing is off while the elevation is under 10 clicks: too little to measure"
                : f.view.marking ? "Set the velocity and the wind from where the shot hit"
                                 : "True the solution: put the red mark where the shot hit, then press SET"));
        }
        // While marking, the arrows move the mark a click at a time from the keyboard.
        if (const auto moves = platform::focus_moves(ImGui::GetID("##truing")); moves && f.view.marking) {
            f.view.hit[0] += moves->first * c;
            f.view.hit[1] += moves->second * c;
        }
        if (pressed.clicked) {
            if (f.view.marking) {
                f.set_requested = true;
            } else {
                f.view.marking = true;
                f.view.hit = {0, 0};
            }
        }
    }

    // Turret windows.
    {
        const std::int64_t elev = clicks(target.elevation_rad, c);
        const std::int64_t wind =
            clicks(state.dial_mode ? target.windage_rad : target.windage_rad + target.lead_rad, c);
        window(painter, {ImVec2(cx - 120, Ty + 34), ImVec2(cx - 8, Ty + 94)}, "ELEV",
               api::turret_reading(elev, c / u), api::clicks_text(elev, "up", "down"));
        window(painter, {ImVec2(cx + 8, Ty + 34), ImVec2(cx + 120, Ty + 94)}, "WIND",
               api::turret_reading(wind, c / u), api::clicks_text(wind, "right", "left"));
    }

    if (f.view.marking) {
        const std::string hint = api::tr("Click or drag where the shot hit, then press SET");
        const ImVec2 extent = text_size(sans(13), 13, hint, 240);
        const ImVec2 at(Rx - 16 - (extent.x + 20), Ty + 122);
        boxed(painter, sans(13), 13, at, ImVec2(20, 12), 8, theme::rgb(kLight), hint, 240);
        platform::label_rect(hint, at, ImVec2(at.x + extent.x + 20, at.y + extent.y + 12));
    }

    // WIND strip with its arrow.
    {
        const theme::Rect strip{ImVec2(Lx + 138, Ty + 16), ImVec2(Lx + 358, Ty + 56)};
        painter.AddRectFilled(strip.min, strip.max, shade(), 10);
        const api::WindUnit unit = state.display_units.wind;
        const std::string value =
            fmt::format("{} {}", api::num(1, api::from_si(unit, state.wind_speed_mps)), api::label(unit));
        // Its own key: "WIND" is the windage turret's title, which the tables translate as the side.
        strip_text(painter, {strip.min, ImVec2(strip.max.x - 34, strip.max.y)}, "WIND SPEED", value);
        platform::label_rect(fmt::format("WIND SPEED {}", value), strip.min, strip.max);
        const ImVec2 C(Lx + 338, Ty + 36);
        painter.AddCircle(C, 13, theme::rgb(kGrey), 0, 1);
        if (state.wind_speed_mps > 0) {
            const double a = state.wind_from_deg * 3.141592653589793 / 180;
            const float s = static_cast<float>(std::sin(a));
            const float co = static_cast<float>(std::cos(a));
            const ImVec2 d(-s, co);
            const ImVec2 B(C.x + 10 * d.x, C.y + 10 * d.y);
            const ImU32 accent = theme::colour(theme::Slot::accent);
            painter.AddLine(ImVec2(C.x + 10 * s, C.y - 10 * co), B, accent, 2.5f);
            painter.AddTriangleFilled(ImVec2(B.x + 2 * d.x, B.y + 2 * d.y),
                                      ImVec2(B.x - 7 * d.x + 5 * co, B.y - 7 * d.y + 5 * s),
                                      ImVec2(B.x - 7 * d.x - 5 * co, B.y - 7 * d.y - 5 * s), accent);
        } else {
            painter.AddCircleFilled(C, 2.5f, theme::rgb(kGrey));
        }
    }

    // Range panels on both sides.
    const float top_limit = std::max(rows[0] - 37, Ty + 70);
    range_panel(painter, sv, rows, Lx + 16, top_limit);
    range_panel(painter, sv, rows, Rx - 92, top_limit);

    // ZOOM strip.
    {
        const theme::Rect strip{ImVec2(Rx - 264, Ty + 16), ImVec2(Rx - 138, Ty + 56)};
        painter.AddRectFilled(strip.min, strip.max, shade(), 10);
        strip_text(painter, strip, "ZOOM", zoom_text(z));
        platform::label_rect(zoom_text(z), strip.min, strip.max);
    }

    // The rocker.
    {
        const float width = std::max(std::min(W - 32, 300.0f), 1.0f);
        ImGui::SetCursorScreenPos(ImVec2(Rx - 16 - width, Ty + 66));
        ImGui::BeginChild("##view rocker", ImVec2(width, 48), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse);
        if (const auto clicked = theme::rocker({"Dial", "Holdover"}, state.dial_mode ? 0 : 1)) {
            state.dial_mode = *clicked == 0;
            if (state.dial_mode) {
                state.dialed_elev = e;
                state.dialed_wind = w;
                state.last_auto_dial = std::pair(e, w);
            } else {
                state.dialed_elev = 0;
                state.dialed_wind = 0;
                state.last_auto_dial.reset();
            }
            state.truing_elev = 0;
            state.truing_wind = 0;
        }
        ImGui::EndChild();
    }

    // The compact lead slider, without a background.
    {
        const float left = Lx + 96;
        const float width = std::max(std::min(cx - 60 - left, std::min(W - 32, 420.0f)), 1.0f);
        ImGui::SetCursorScreenPos(ImVec2(left, Ty + 66));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 8));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
        // Down to Ty + 140 leaves the compact slider's label row outside the area; nothing is drawn behind
        // it, so the area reaches down to what the slider needs.
        ImGui::BeginChild("##view lead", ImVec2(width, kLeadAreaHeight), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding);
        lead_slider(state, sv.solution, lead, u);
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
    }

    // The toast, shown and cleared here while the view is open.
    if (state.toast) {
        const double age = ImGui::GetTime() - state.toast->time_s;
        if (age < 2.4) {
            const std::string& s = state.toast->text;
            const ImVec2 extent = text_size(sans(13), 13, s, 420);
            // At the foot of the picture, where it covers no reading: at the top it would hide the turret
            // windows that a SET has just changed.
            const float h = extent.y;
            const ImVec2 at(cx - (extent.x + 24) / 2, By - 16 - (h + 12));
            boxed(painter, sans(13), 13, at, ImVec2(24, 12), 8, theme::rgb(kLight), s, 420);
            platform::label_rect(s, at, ImVec2(at.x + extent.x + 24, at.y + h + 12));
            f.shell.request_repaint_after(250ms);
        } else {
            state.toast.reset();
        }
    }
}

}  // namespace

double fitted_zoom(int suggested, double max_lead_rad, float width, float height) {
    double fit = kMaxZoom;
    if (max_lead_rad > 0) {
        // Kept in floating point: a huge or infinite fit is simply above the suggested zoom.
        const double h = std::max(static_cast<double>(height), 1.0);
        fit = std::floor(kFieldRad * std::max(static_cast<double>(width), 1.0) / (2.5 * max_lead_rad * h));
    }
    const double chosen = std::min(static_cast<double>(suggested), fit);
    return std::max(std::isnan(chosen) ? 1.0 : chosen, 1.0);
}

double zoomed(std::optional<double> zoom, int suggested, double factor, double scroll_pt) {
    const double base = zoom ? *zoom : static_cast<double>(suggested);
    const double next = base * factor * std::pow(1.0015, scroll_pt);
    if (std::isnan(next)) return base;
    return std::min(std::max(next, 1.0), kMaxZoom);
}

ZoomInput zoom_input(std::span<const float> wheel_steps, bool ctrl) {
    double steps = 0;
    for (const float step : wheel_steps) steps += step;
    ZoomInput input;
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
    layout.follow = dot_rows[0] - 37 >= top_limit - 0.5f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!(dot_rows[i + 1] - dot_rows[i] >= 18)) layout.follow = false;
    }
    if (layout.follow) {
        layout.top = dot_rows[0] - 37;
        layout.bottom = dot_rows[n - 1] + 17;
        layout.rows = dot_rows;
    } else {
        layout.top = top_limit;
        layout.bottom = top_limit + 22 * static_cast<float>(n) + 32;
        for (std::size_t i = 0; i < n; ++i) {
            layout.rows[i] = top_limit + 26 + (static_cast<float>(i) + 0.5f) * 22;
        }
    }
    return layout;
}

std::string distance_text(double distance) {
    return api::num(std::abs(distance - std::round(distance)) >= 0.05 ? 1 : 0, distance);
}

std::vector<api::Mark> weighted_marks(const shoot_screen::MarksSource& source, double radius,
                                      double per_mil) {
    std::vector<api::Mark> marks = source.marks(radius, per_mil);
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
std::vector<api::Mark> view_marks(const shoot_screen::MarksSource& source, double radius, double per_mil) {
    if (source.file != nullptr) return weighted_marks(source, radius, per_mil);
    struct Kept {
        unsigned builtin = 0;
        double radius = 0;
        double per_mil = 0;
        std::vector<api::Mark> marks;
        bool valid = false;
    };
    thread_local Kept kept;
    if (!kept.valid || kept.builtin != source.builtin || kept.radius != radius || kept.per_mil != per_mil) {
        kept = Kept{source.builtin, radius, per_mil, weighted_marks(source, radius, per_mil), true};
    }
    return kept.marks;
}

std::string zoom_text(double zoom) {
    return fmt::format("{}×", api::num(std::abs(zoom - std::round(zoom)) >= 0.05 ? 1 : 0, zoom));
}

void show(ShootState& state, const Workspace& work, platform::Shell& shell) {
    if (!state.view) return;
    ShootingViewState view = *state.view;
    state.view.reset();

    Frame f{state, work, shell, view, nullptr, std::nullopt, false, false};
    f.close = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);

    const auto made = work.form.to_profile();
    state.display_units = work.form.units;
    std::optional<std::expected<api::ShootingView, std::string>> solved;
    if (made) {
        f.profile = &*made;
        state.moa = made->scope.units == api::AngleUnit::moa;
        if (state.distance_m < 1) {
            solved = std::unexpected(api::tr("Distance is 0"));
        } else {
            const api::Shot shot = shoot_screen::shot_of(state);
            f.shot = shot;
            auto geometry = api::shooting_view(shot, *made, state.display_units.distance);
            if (geometry) {
                solved = std::move(*geometry);
            } else {
                solved = std::unexpected(geometry.error().text());
            }
        }
    }

    // One panel over the whole window, without margins.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::current_index() == 0
                                                 ? theme::rgb_vec(kLens)
                                                 : theme::colour_vec(theme::Slot::glass));
    ImGui::Begin("##shooting view", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    platform::label_rect("Shooting View", viewport->Pos,
                         ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    body(f, solved ? &*solved : nullptr);
    ImGui::End();

    // SET: the red mark becomes the truing clicks, and the shot is trued from them.
    if (f.set_requested && made && f.shot) {
        if (auto solution = f.shot->solve(*made)) {
            const api::AngleUnit unit = state.moa ? api::AngleUnit::moa : api::AngleUnit::mil;
            const double c = made->scope.click_rad;
            const double e = solution->elevation_rad;
            state.truing_elev = api::truing_view(unit, clicks(view.hit[1], c), e, c).offset;
            state.truing_wind = api::wind_truing_view(unit, clicks(view.hit[0], c), e, c).offset;
            if (state.truing_elev != 0 || state.truing_wind != 0) {
                truing::true_shot(state, work, shell, *made);
                view.hit = {0, 0};
                view.marking = false;
            } else {
                state.toast =
                    Toast{api::tr("Put the red mark where the shot hit, then press SET"), ImGui::GetTime()};
            }
        }
    }

    if (!f.close) state.view = view;
    shell.request_repaint_after(500ms);
}

}  // namespace vesk::ui::shooting_view
