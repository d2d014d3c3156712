// The Shooting View's geometry: seven hold points at nearby distances around the shot, the distance step
// between them, and the zoom and field of view that show them.
#pragma once

#include <array>
#include <vector>

#include "api/shoot.h"
#include "api/units.h"

namespace vesk::api {

struct ViewDot {
    double distance_m = 0;     ///< the distance solved (at least 1 m)
    double distance = 0;       ///< the listed distance in the display unit
    double elevation_rad = 0;  ///< the solver's corrections, without lead
    double windage_rad = 0;
    double lead_rad = 0;   ///< the lead at this distance
    bool is_shot = false;  ///< the fourth dot: the shot itself

    friend bool operator==(const ViewDot&, const ViewDot&) = default;
};

struct ShootingView {
    std::array<ViewDot, 7> dots;  ///< nearest first
    double step = 0;              ///< between neighbouring dots, in `unit`
    int zoom = 1;                 ///< 1 ... 35
    double fov_rad = 0;           ///< 0.38 / zoom
    engine::Solution solution;    ///< the shot's own solution, lead included
    DistUnit unit = DistUnit::yd;
};

/// The view for a shot, or the first solver error met (the shot's own, or a dot's).
[[nodiscard]] engine::SolverResult<ShootingView> shooting_view(const Shot& shot, const Profile& profile,
                                                               DistUnit unit);

/// The distance steps tried, in order, for a shot `distance` away in the display unit.
[[nodiscard]] std::vector<double> candidate_steps(double distance);

/// The seven listed distances for a step: three on whole steps below, the shot's own, three above, never
/// nearer than half a step to the shot.
[[nodiscard]] std::array<double, 7> dots_at_step(double distance, double step);

}  // namespace vesk::api
