#include "api/truing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "api/i18n.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::api {

namespace {

constexpr int kBisections = 60;
constexpr std::int64_t kMinCorrectionClicks = 10;
// A wind within about 9.8 degrees of the line of fire moves the windage too little to true.
constexpr double kMinCrossComponent = 0.17;

constexpr std::string_view kNoSolution = "No solution at this distance";
constexpr std::string_view kNoVelocity = "No velocity within \u00b120 % of the profile's fits";
constexpr std::string_view kAlongTheLine =
    "The wind is along the line of fire: set a crosswind direction first";

double round_tenth(double v) {
    return std::round(v * 10) / 10;
}

// Bisection of a monotone response between two bracketing inputs. `value(x)` solves a trial (none when it
// can't be solved); the target must lie between value(lo) and value(hi), and the final input must land
// within `tolerance` of it.
std::optional<double> bisect(double lo, double hi, double target, double tolerance,
                             const std::function<std::optional<double>(double)>& value) {
    const auto at_lo = value(lo);
    if (!at_lo) return std::nullopt;
    const auto at_hi = value(hi);
    if (!at_hi) return std::nullopt;
    const bool above_lo = target > *at_lo;
    if ((target <= *at_hi) != above_lo) return std::nullopt;
    for (int i = 0; i < kBisections; ++i) {
        const double mid = (lo + hi) / 2;
        const auto at_mid = value(mid);
        if (!at_mid) return std::nullopt;
        if ((target <= *at_mid) == above_lo) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    const double x = (lo + hi) / 2;
    const auto at_x = value(x);
    if (!at_x || !(std::fabs(*at_x - target) <= tolerance)) return std::nullopt;
    return x;
}

VelocityTruing velocity_result(double factor, double mv0_mps, SpeedUnit unit, std::string note) {
    VelocityTruing result;
    result.mv_display = round_tenth(from_si(unit, factor * mv0_mps));
    result.mv_mps = to_si(unit, result.mv_display);
    result.factor = result.mv_mps / mv0_mps;
    result.note = std::move(note);
    return result;
}

// The click value in the scope's hold unit.
double click_in_hold_unit(AngleUnit unit, double click_rad) {
    return click_rad / (unit == AngleUnit::moa ? kRadiansPerMoa : kRadiansPerMil);
}

}  // namespace

std::expected<VelocityTruing, std::string> true_velocity(const Profile& profile, const Shot& shot,
                                                         const DisplayUnits& units, std::int64_t n) {
    const double mv0 = profile.to_shot_input().bullet.muzzle_velocity_mps;
    const SpeedUnit unit = units.velocity;
    std::string note = fmt::format(
        "Trued from {} {}", fixed(1, round_tenth(from_si(unit, mv0 * shot.velocity_factor))), label(unit));
    const double click = profile.scope.click_rad;
    const auto base = shot.solve(profile);
    if (!base) return std::unexpected(std::string(kNoSolution));
    if (n == 0) return velocity_result(shot.velocity_factor, mv0, unit, std::move(note));

    const double target = base->elevation_rad - static_cast<double>(n) * click;
    const auto factor = bisect(0.8, 1.2, target, click / 2, [&](double f) -> std::optional<double> {
        Shot trial = shot;
        trial.velocity_factor = f;
        const auto solved = trial.solve(profile);
        if (!solved) return std::nullopt;
        return solved->elevation_rad;
    });
    if (!factor) return std::unexpected(std::string(kNoVelocity));
    return velocity_result(*factor, mv0, unit, std::move(note));
}

std::expected<WindTruing, std::string> true_wind(const Profile& profile, const Shot& shot,
                                                 const DisplayUnits& units, std::int64_t n,
                                                 double velocity_factor) {
    const WindUnit unit = units.wind;
    std::string note = fmt::format("Trued from {} {}",
                                   fixed(1, round_tenth(from_si(unit, shot.wind_speed_mps))), label(unit));
    if (std::fabs(std::sin(shot.wind_from_deg * kRadiansPerDegree)) < kMinCrossComponent) {
        return std::unexpected(std::string(kAlongTheLine));
    }
    const double click = profile.scope.click_rad;
    const auto base = shot.solve(profile);
    if (!base) return std::unexpected(std::string(kNoSolution));
    const double target = base->windage_rad - static_cast<double>(n) * click;

    // The search bound: the full-scale wind of the unit shown.
    const double bound_shown = wind_full_scale(unit);
    const double bound = to_si(unit, bound_shown);
    const double opposite = std::fmod(shot.wind_from_deg + 180, 360);

    // The wind is not part of zeroing: every trial has the zero angle of the first, found once. Each trial
    // is still the solution `Shot::solve` gives it, to the bit.
    Shot still = shot;
    still.velocity_factor = velocity_factor;
    const engine::ShotInput still_input = still.input(profile);
    std::optional<double> zero;
    if (still_input.validate()) {
        if (const auto found = engine::zero_elevation(still_input)) zero = *found;
    }

    // A signed speed: positive blows from the shot's direction, negative from the opposite one.
    const auto speed = bisect(-bound, bound, target, click / 2, [&](double sigma) -> std::optional<double> {
        if (!zero) return std::nullopt;
        Shot trial = still;
        trial.wind_speed_mps = std::fabs(sigma);
        trial.wind_from_deg = sigma >= 0 ? shot.wind_from_deg : opposite;
        const auto solved = trial.solve_zeroed(profile, *zero);
        if (!solved) return std::nullopt;
        return solved->windage_rad;
    });
    if (!speed)
        return std::unexpected(fmt::format("No wind up to {} {} fits", num(0, bound_shown), label(unit)));

    WindTruing result;
    result.speed_display = round_tenth(from_si(unit, std::fabs(*speed)));
    result.speed_mps = to_si(unit, result.speed_display);
    result.from_deg = *speed >= 0 ? shot.wind_from_deg : opposite;
    result.note = std::move(note);
    return result;
}

std::expected<Trued, std::string> true_shot(const Profile& profile, const Shot& shot,
                                            const DisplayUnits& units, std::int64_t elevation_offset,
                                            std::int64_t windage_offset) {
    Trued trued;
    double factor = shot.velocity_factor;
    if (elevation_offset != 0) {
        auto velocity = true_velocity(profile, shot, units, elevation_offset);
        if (!velocity) return std::unexpected(velocity.error());
        factor = velocity->factor;
        trued.velocity = std::move(*velocity);
    }
    if (windage_offset != 0) {
        auto wind = true_wind(profile, shot, units, windage_offset, factor);
        if (!wind) return std::unexpected(wind.error());
        trued.wind = std::move(*wind);
    }
    return trued;
}

namespace {

// The parts both turret views share: the offset held within +-`bound` clicks while truing is offered, its
// signed label in the hold unit, and the hint or the offset in words.
template <class View>
void fill_offset(View& view, AngleUnit unit, std::int64_t offset, std::int64_t bound, double click_rad,
                 std::string_view positive_word, std::string_view negative_word) {
    view.enabled = bound >= kMinCorrectionClicks;
    view.offset = view.enabled ? std::clamp(offset, -bound, bound) : 0;
    const double click = click_in_hold_unit(unit, click_rad);
    view.offset_units = click * static_cast<double>(view.offset);
    view.label = turret_reading(view.offset, click);
    if (!view.enabled) {
        view.message = tr("truing");
    } else if (view.offset != 0) {
        view.message = clicks_text(view.offset, positive_word, negative_word);
    } else {
        view.message = "drag to hit";
    }
    view.has_offset = view.enabled && view.offset != 0;
}

}  // namespace

TruingView truing_view(AngleUnit unit, std::int64_t offset, double elevation_rad, double click_rad) {
    TruingView view;
    view.correction = engine::saturating_round<std::int64_t>(std::fabs(elevation_rad / click_rad));
    fill_offset(view, unit, offset, view.correction, click_rad, "high", "low");
    return view;
}

// Windage truing is offered, and its offset held, by the elevation correction.
WindTruingView wind_truing_view(AngleUnit unit, std::int64_t offset, double elevation_rad, double click_rad) {
    const TruingView elevation = truing_view(unit, 0, elevation_rad, click_rad);
    WindTruingView view;
    fill_offset(view, unit, offset, elevation.correction, click_rad, "right", "left");
    return view;
}

}  // namespace vesk::api
