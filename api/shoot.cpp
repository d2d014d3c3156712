/*
 * Turns one shot into solver input, has the engine solve it and adds the moving target's lead to
 * the windage. Both solving methods take the same path: `check`, then the engine on
 * `input(profile)`, then `with_lead`, so a refused shot never reaches the engine. The free
 * functions hold the lead arithmetic and the curve of the lead slider.
 */
#include "api/shoot.h"

#include <algorithm>
#include <cmath>

#include "engine/unit_constants.h"

namespace vesk::api {

namespace {
constexpr double kLeadSpanMph = 30;                  // the slider's ends
constexpr double kLeadCurve = 3.9;                   // steepness of the slider's curve
constexpr double kLeadCurveEnd = 48.40244910553017;  // e^3.9 - 1
constexpr double kWindReach_m = 100'000;             // the Shoot wind blows over the whole flight
}  // namespace

// Works on the input made from the profile, whose winds are replaced, not added to.
engine::ShotInput Shot::input(const Profile& profile) const {
    engine::ShotInput in = profile.to_shot_input();
    in.target.distance_m = distance_m;
    in.bullet.muzzle_velocity_mps *= velocity_factor;
    in.winds.clear();
    if (wind_speed_mps > 0) {
        in.winds.push_back({wind_speed_mps, wind_from_deg * kRadiansPerDegree, kWindReach_m});
    }
    return in;
}

std::expected<void, engine::SolverError> Shot::check() const {
    const auto bad = [](std::string_view field) {
        return std::unexpected(engine::SolverError(engine::InvalidInput{field}));
    };
    // A wind speed that is not a number would fly as still air; its range is the wind zone's.
    if (!engine::is_finite(wind_speed_mps)) return bad("shot.wind_speed_mps");
    // Negated so that NaN, which fails the comparison, is refused too.
    if (!(std::fabs(target_speed_mps) <= engine::limits::kMaxTargetSpeedMps))
        return bad("shot.target_speed_mps");
    return {};
}

engine::SolverResult<engine::Solution> Shot::solve(const Profile& profile) const {
    if (auto ok = check(); !ok) return std::unexpected(ok.error());
    auto solution = engine::solve(input(profile));
    if (!solution) return solution;
    return with_lead(*solution);
}

engine::SolverResult<engine::Solution> Shot::solve_zeroed(const Profile& profile, double zero_rad) const {
    if (auto ok = check(); !ok) return std::unexpected(ok.error());
    auto solution = engine::solve_zeroed(input(profile), zero_rad);
    if (!solution) return solution;
    return with_lead(*solution);
}

engine::SolverResult<engine::Solution> Shot::with_lead(engine::Solution solution) const {
    solution.windage_rad += lead_of(solution);
    // Checked after the addition, so a lead that isn't finite is caught as well.
    if (auto ok = engine::check_finite(solution); !ok) return std::unexpected(ok.error());
    return solution;
}

double Shot::lead_of(const engine::Solution& solution) const {
    return lead_angle(target_speed_mps, solution.time_s, distance_m);
}

double lead_angle(double target_speed_mps, double time_s, double distance_m) {
    if (target_speed_mps == 0 || !(distance_m > 0)) return 0;
    // 5 m/s over 0.5 s at 500 m gives atan(0.005), about 0.005 rad.
    return std::atan(target_speed_mps * time_s / distance_m);
}

double lead_speed_at(double position) {
    const double x = std::clamp(position, -1.0, 1.0);  // NaN stays NaN and gives NaN below
    // Position 0.5 gives (e^1.95 - 1) / 48.4 x 30, about 3.7 mph: half the travel covers an eighth
    // of the range.
    const double magnitude =
        (std::exp(kLeadCurve * std::fabs(x)) - 1) / kLeadCurveEnd * kLeadSpanMph * kMetresPerSecondPerMph;
    return x < 0 ? -magnitude : (x > 0 ? magnitude : 0.0);
}

}  // namespace vesk::api
