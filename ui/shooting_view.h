// The Shooting View: the scope picture filling the window, with hold dots for seven distances around the
// target, the turret readings, zoom, the Dial/Holdover rocker, a compact lead slider and the red mark that
// trues the solution from where a shot hit.
#pragma once

#include <imgui.h>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/reticle.h"
#include "api/shooting_view.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"
#include "ui/shoot_screen_state.h"
#include "ui/theme.h"

namespace vesk::ui {

namespace scope_kit {
struct MarksSource;
}

namespace shooting_view {

/// The view's glass, under the whole view, and the colour of the texts drawn straight on it (the lead
/// slider's).
[[nodiscard]] ImU32 glass();
/// The colours of the boxes the view draws its texts on (strips, turret windows, range panels, chips,
/// buttons, hints) and of those texts: dark plates in the dark themes, light ones in the light themes.
struct PlateLook {
    ImU32 fill = 0;       // the plate, laid over the glass
    ImU32 text = 0;       // values, titles, button captions, hints
    ImU32 caption = 0;    // strip labels, clicks lines, range units
    ImU32 reading = 0;    // the turret windows' readings
    ImU32 mode_chip = 0;  // "Dial" / "Holdover" over the nearest dot
    ImU32 lead_chip = 0;  // "Lead"
    ImU32 pill = 0;       // behind the target's distance (its text is white)
};
[[nodiscard]] PlateLook plate_look();

[[nodiscard]] ImU32 glass_text();

/// Draws the whole window for one frame while the view is open; Escape closes it when `keys` (nothing lies
/// over the view).
void show(ShootState& state, const Workspace& work, platform::Shell& shell, bool keys);

/// The compact lead slider's area: header 18, slider 30, labels 16, two gaps of 6 and 8 of padding above and
/// below.
inline constexpr float kLeadAreaHeight = 18 + 30 + 16 + 2 * 6 + 2 * 8 + 4;

/// Where the view's fixed parts lie in a panel at `pos` of `size` points: the buttons in the top corners,
/// the wind and zoom strips beside them, the turret readings either side of the centre, the rocker and the
/// lead slider under them, and the left edges of the two range panels.
struct ViewLayout {
    ImVec2 size;
    theme::Rect panel;
    ImVec2 centre;
    theme::Rect close, truing;
    theme::Rect elev_window, wind_window;
    theme::Rect wind_strip, zoom_strip;
    ImVec2 wind_arrow;  // the centre of the wind strip's arrow
    theme::Rect rocker, lead;
    float rocker_width = 1;
    float lead_width = 1;
    float left_range_x = 0;
    float right_range_x = 0;
    [[nodiscard]] float width() const { return size.x; }
    [[nodiscard]] float height() const { return size.y; }
};
[[nodiscard]] ViewLayout view_layout(ImVec2 pos, ImVec2 size);

/// A turret window's clicks line ("41 clicks right") laid out in `room` points: at its size, shrunk down to
/// the floor, and below that broken at blanks into two lines at the floor. `width` measures a text at a size.
inline constexpr float kClicksSize = 11;
inline constexpr float kClicksFloor = 9;
struct ClicksLines {
    float size = kClicksSize;
    std::vector<std::string> lines;
};
[[nodiscard]] ClicksLines clicks_lines(std::string_view text, float room,
                                       const std::function<float(std::string_view, float)>& width);

/// Points of scrolling that one wheel step stands for.
inline constexpr double kPointsPerWheelStep = 50;

/// The automatic zoom: the suggested one, lowered so that the largest lead angle spans at most 40 % of the
/// panel's width, never below 1. A panel of height 0 (a minimised window) counts as 1 point high.
[[nodiscard]] double fitted_zoom(int suggested, double max_lead_rad, float width, float height);

/// The zoom after a pinch `factor` and a scroll of `scroll_pt` points: from the user's zoom when set, else
/// from the suggested one; within 1 … 35.
[[nodiscard]] double zoomed(std::optional<double> zoom, int suggested, double factor, double scroll_pt);

/// The pinch factor and scroll amount of a frame's wheel steps: Ctrl+wheel is the zoom gesture, the plain
/// wheel scrolls; both change the zoom by 1.0015 per point.
struct ZoomInput {
    double factor = 1;
    double scroll_pt = 0;
};
[[nodiscard]] ZoomInput zoom_input(std::span<const float> wheel_steps, bool ctrl);

/// Where a range panel lies and where its rows are centred.
struct RangeLayout {
    bool follow = false;  // the rows sit at the dots' heights
    float top = 0;
    float bottom = 0;
    std::array<float, 7> rows{};
};
/// The rows follow the dots when they lie at least 18 points apart and low enough; otherwise they are a
/// compact list, 22 points a row, from the top limit.
[[nodiscard]] RangeLayout range_layout(const std::array<float, 7>& dot_rows, float top_limit);

/// A distance as the range panels show it: one decimal unless it is within 0.05 of a whole number.
[[nodiscard]] std::string distance_text(double distance);

/// The zoom as the ZOOM strip shows it, "{}×".
[[nodiscard]] std::string zoom_text(double zoom);

/// The reticle's marks for the view's radius and scale (points, and points per mil), with line weights that
/// don't grow with the radius.
[[nodiscard]] std::vector<api::Mark> weighted_marks(const scope_kit::MarksSource& source, double radius,
                                                    double per_mil);

/// The same, kept from the last call on this thread for a built-in pattern, which depends on nothing but the
/// pattern, the radius and the scale. A reticle file's marks are asked for afresh: the file can be read
/// again between frames.
[[nodiscard]] std::vector<api::Mark> view_marks(const scope_kit::MarksSource& source, double radius,
                                                double per_mil);

}  // namespace shooting_view
}  // namespace vesk::ui
