#include "api/shooting_view.h"

#include <algorithm>
#include <cmath>

namespace vesk::api {

namespace {

// Holds must spread over at least 0.228 of the 70-unit scope picture to be told apart.
constexpr double kMinSpreadRad = 0.228 / 70;
constexpr double kFovAtZoomOne = 0.38;  // rad
constexpr int kMaxZoom = 35;

double metres_per(DistUnit unit) {
    switch (unit) {
        case DistUnit::yd: return 0.9144;
        case DistUnit::ft: return 0.3048;
        case DistUnit::m: break;
    }
    return 1.0;
}

// Every dot's flight shares the shot's zeroing: the zero angle depends on the rifle, the load and the zero
// air, not on the distance or today's wind. So one zeroing serves all dots, and the seven dots of a step are
// flown in one pass; each row is the same number `engine::solve` gives for that distance alone.
struct DotFlight {
    engine::ShotInput input;
    double bore_rad;  // zero angle plus the look angle
};

engine::SolverResult<std::array<ViewDot, 7>> view_dots(const DotFlight& flight, const Shot& shot, DistUnit unit,
                                                       double step) {
    const auto listed = dots_at_step(shot.distance_m / metres_per(unit), step);
    std::array<double, 7> metres{};
    for (size_t i = 0; i < listed.size(); ++i) {
        metres[i] = i == 3 ? shot.distance_m : std::max(listed[i] * metres_per(unit), 1.0);
    }
    auto rows = engine::trajectory(flight.input, metres, flight.bore_rad);
    if (!rows) return std::unexpected(rows.error());
    std::array<ViewDot, 7> dots{};
    for (size_t i = 0; i < dots.size(); ++i) {
        const engine::Row& row = (*rows)[i];
        dots[i] = ViewDot{metres[i],
                          listed[i],
                          -std::atan(row.drop_m / metres[i]),
                          -std::atan(row.windage_m / metres[i]),
                          lead_angle(shot.target_speed_mps, row.time_s, metres[i]),
                          i == 3};
    }
    return dots;
}

}  // namespace

std::vector<double> candidate_steps(double distance) {
    const double first = std::max(5 * std::round(0.01 * distance / 5), 5.0);
    std::vector<double> steps{first};
    for (double s : {5.0, 10.0, 25.0, 50.0, 100.0, 250.0, 500.0}) {
        if (s > first && s <= 0.1 * distance) steps.push_back(s);
    }
    return steps;
}

std::array<double, 7> dots_at_step(double d, double s) {
    double c = std::floor(d / s) * s;
    if (d - c < s / 2) c -= s;
    double f = std::ceil(d / s) * s;
    if (f - d < s / 2) f += s;
    return {c - 2 * s, c - s, c, d, f, f + s, f + 2 * s};
}

engine::SolverResult<ShootingView> shooting_view(const Shot& shot, const Profile& profile, DistUnit unit) {
    ShootingView view;
    view.unit = unit;
    auto solution = shot.solve(profile);
    if (!solution) return std::unexpected(solution.error());
    view.solution = *solution;

    const engine::ShotInput input = shot.input(profile);
    const auto zero = engine::zero_elevation(input);
    if (!zero) return std::unexpected(zero.error());
    const DotFlight flight{input, *zero + input.target.look_angle_rad};

    // Keep the first step whose holds spread wide enough to tell apart, else the last one tried.
    double spread = 0;
    for (double step : candidate_steps(shot.distance_m / metres_per(unit))) {
        auto dots = view_dots(flight, shot, unit, step);
        if (!dots) return std::unexpected(dots.error());
        view.dots = *dots;
        view.step = step;
        spread = std::fabs(view.dots[6].elevation_rad - view.dots[0].elevation_rad);
        if (spread >= kMinSpreadRad) break;
    }
    const double zoom = std::round(kFovAtZoomOne / std::max(spread / 0.6, 1e-9));
    view.zoom = static_cast<int>(std::clamp(zoom, 1.0, static_cast<double>(kMaxZoom)));
    view.fov_rad = kFovAtZoomOne / view.zoom;
    return view;
}

}  // namespace vesk::api
