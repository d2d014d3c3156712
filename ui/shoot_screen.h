// The Shoot screen: its state, held by the App, and its drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "api/units.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

/// The Shooting View while it is open.
struct ShootingViewState {
    std::optional<double> zoom;   // the user's magnification, 1 … 35; none = automatic
    std::array<double, 2> hit{};  // radians from the hold point, x right, y up
    bool marking = false;
};

struct VelocityNote {
    std::string text;
    double adjust_pct = 0;
};

struct WindNote {
    std::string text;
    double speed_mps = 0;
    double from_deg = 0;
};

struct Toast {
    std::string text;
    double time_s = 0;  // on the toolkit's input clock
};

/// The Shoot screen's inputs and turret state.
struct ShootState {
    std::optional<std::pair<std::int64_t, std::int64_t>> last_auto_dial;
    std::optional<VelocityNote> velocity_note;
    std::optional<WindNote> wind_note;
    std::optional<Toast> toast;
    double distance_m = 91.44;
    double wind_speed_mps = 0;
    double wind_from_deg = 90;
    double velocity_adjust_pct = 0;
    double lead_position = 0;
    std::int64_t dialed_elev = 0;
    std::int64_t dialed_wind = 0;
    std::int64_t truing_elev = 0;
    std::int64_t truing_wind = 0;
    std::array<double, 4> drag_rest{};
    bool moa = false;
    api::DisplayUnits display_units;
    bool dial_mode = false;
    bool truing_help_open = false;
    std::optional<ShootingViewState> view;  // none = closed
};

namespace shoot_screen {

/// Draws the Shoot screen into the current column.
void show(App& app, platform::Shell& shell);

}  // namespace shoot_screen
}  // namespace vesk::ui
