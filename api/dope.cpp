/*
 * Turns a profile and a shot into the finished texts of a range card. `dope_card` validates the
 * input, picks a window of yardages, solves the zero once, flies a trajectory over the window and
 * formats one row per range. Angles stay in radians until a row's texts are made. Solver output is
 * joined to the rows by comparing distances in metres, so both sides have to compute those the
 * same way. The small text helpers keep no state between calls.
 */
#include "api/dope.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::api {

namespace {

constexpr std::string_view kDash = "\u2014";
constexpr std::string_view kMinus = "\u2212";
constexpr std::int64_t kWindowYd = 1000;
constexpr std::int64_t kRowYd = 20;

// Whole rows of 20 yd; the count is held where its yards fit in 64 bits (such a row is in no window anyway).
std::int64_t round_to_row(double yards) {
    constexpr std::int64_t most_rows = std::numeric_limits<std::int64_t>::max() / kRowYd;
    // A distance of 1,013 yd is 50.65 rows, which rounds to 51 and gives the 1,020 yd row.
    const auto rows = engine::saturating_round<std::int64_t>(yards / kRowYd);
    return std::clamp(rows, -most_rows, most_rows) * kRowYd;
}

std::string date_text(const DopeRequest& r) {
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Keeps the index inside the table: month 0 reads as "Jan" and 13 as "Dec". Day and year are
    // printed as given.
    const std::uint32_t month = std::clamp<std::uint32_t>(r.month, 1, 12);
    return fmt::format("{} {} {}", r.day, months[month - 1], r.year);
}

// The fewest decimals (0, 1 or 2, else 3) that write a click value exactly.
int click_decimals(double x) {
    for (int k = 0; k <= 2; ++k) {
        // For 0.25 the scaled values are 0.25, 2.5 and 25, so two decimals are enough. The
        // tolerance absorbs the binary error of a click value that was itself got by division.
        const double scaled = x * std::pow(10.0, k);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6) return k;
    }
    return 3;
}

std::string wind_header(const DopeRequest& r) {
    const double speed = from_si(r.units.wind, r.shot.wind_speed_mps);
    // Halves round up, and the 1e-9 lifts a speed that unit conversion left a hair under the half:
    // 4.4999999999 still gives 5.
    const auto n = engine::saturating_cast<std::int64_t>(std::floor(speed + 0.5 + 1e-9));
    const std::string_view unit = label(r.units.wind);
    // A wind that rounds to 0 is shown without a direction.
    if (n == 0) return fmt::format("0 {}", unit);
    return fmt::format("{} {} \u00b7 {}", n, unit, compass_point(r.shot.wind_from_deg));
}

std::string temperature_header(const AtmosphereSettings& air, TempUnit unit) {
    if (unit == TempUnit::c) return num(1, air.temperature_k - kZeroCelsiusK) + std::string(label(unit));
    return num(0, (air.temperature_k - kZeroCelsiusK) * 9 / 5 + 32) + std::string(label(unit));
}

std::string pressure_header(const AtmosphereSettings& air, PressUnit unit) {
    const int decimals = unit == PressUnit::inhg ? 2 : 1;
    return fmt::format("{} {}", num(decimals, from_si(unit, air.pressure_pa)), label(unit));
}

}  // namespace

std::vector<std::int64_t> range_window(std::int64_t target_yd) {
    // Every target from 2,100 yd on gets the last window, every one up to 600 yd the first: held to 0 ...
    // 2,500 first, the sum below can't overflow and the window is the same.
    const std::int64_t target = std::clamp<std::int64_t>(target_yd, 0, 2500);
    // A target at 1,013 yd gives 1,413 / 20 = 70.65, so 70 rows, and the window runs from 400 to
    // 1,400 yd.
    const double end_rows = std::floor(static_cast<double>(target + 400) / kRowYd + 1e-9);
    // The lower bound keeps the window from starting below 0. Both bounds are multiples of 20, so
    // each range stays on a whole row and can equal the rounded target or zero row.
    const std::int64_t end =
        std::clamp<std::int64_t>(engine::saturating_cast<std::int64_t>(end_rows) * kRowYd, kWindowYd, 2500);
    std::vector<std::int64_t> ranges;
    for (std::int64_t y = end - kWindowYd; y <= end; y += kRowYd) ranges.push_back(y);
    return ranges;
}

std::string hold_text(double hold) {
    std::string s = fixed(1, std::fabs(hold));
    // The sign is decided after rounding, so -0.04 gives "0.0" without a minus.
    if (hold < 0 && s != "0.0") return std::string(kMinus) + s;
    return s;
}

std::string wind_text(double hold) {
    std::string s = fixed(1, std::fabs(hold));
    if (s == "0.0") return s;
    return (hold > 0 ? "R" : "L") + s;
}

std::string clicks_signed(std::int64_t clicks) {
    if (clicks == 0) return "0";
    if (clicks > 0) return fmt::format("+{}", clicks);
    // |INT64_MIN| doesn't fit: write its digits without the sign instead of negating.
    return std::string(kMinus) + std::to_string(clicks).substr(1);
}

std::string_view compass_point(double degrees) {
    static constexpr std::array<std::string_view, 16> points{
        "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    // `fmod` keeps the sign of its first argument, so -10 has to be lifted to 350 before it can
    // index the table.
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360;
    // Each point covers 22.5 degrees centred on its own direction. For 350 the sum is 16.06,
    // floored to 16, and the remainder wraps it back to 0, "N".
    const auto index = engine::saturating_cast<std::int64_t>(std::floor(a / 22.5 + 0.5 + 1e-9)) % 16;
    return points[static_cast<size_t>(index)];
}

engine::SolverResult<DopeCard> dope_card(const Profile& profile, const DopeRequest& request) {
    const engine::ShotInput input = request.shot.input(profile);
    if (auto valid = input.validate(); !valid) return std::unexpected(valid.error());
    if (auto valid = request.shot.check(); !valid) return std::unexpected(valid.error());

    const auto target_yd = engine::saturating_round<std::int64_t>(request.shot.distance_m / kMetresPerYard);
    const std::vector<std::int64_t> window = range_window(target_yd);
    const std::int64_t target_row = round_to_row(static_cast<double>(target_yd));
    // A zero or target row outside the window matches no range, and then no row carries that mark.
    const std::int64_t zero_row = round_to_row(profile.rifle.zero_distance_m / kMetresPerYard);

    const auto zero = engine::zero_elevation(input);
    if (!zero) return std::unexpected(zero.error());
    const double bore = *zero + input.target.look_angle_rad;

    std::vector<double> flown;
    for (std::int64_t y : window) {
        // Range 0 is not flown, since the holds divide by the distance; its row shows dashes.
        if (const double m = static_cast<double>(y) * kMetresPerYard; m > 0) flown.push_back(m);
    }
    auto rows = engine::trajectory(input, flown, bore);
    if (!rows && rows.error().is_beyond_max_range()) {
        // The bullet stops short of the window's end: fly again to the ranges it reaches.
        const double reach = std::get<engine::BeyondMaxRange>(rows.error().value).max_m;
        // Written as a negation so that a range equal to the limit goes too, and so would every
        // range if the limit were not a number. A second failure is returned as the error.
        std::erase_if(flown, [&](double m) { return !(m < reach); });
        rows = engine::trajectory(input, flown, bore);
    }
    if (!rows) return std::unexpected(rows.error());

    const double unit = request.angle_unit == AngleUnit::moa ? kRadiansPerMoa : kRadiansPerMil;
    const double click = profile.scope.click_rad;
    DopeCard card;
    bool subsonic_seen = false;
    for (std::int64_t y : window) {
        const double m = static_cast<double>(y) * kMetresPerYard;
        DopeRow row;
        row.range = num(0, static_cast<double>(y));
        row.range_m = m;
        row.is_target = y == target_row;
        row.is_zero = y == zero_row;
        // An exact comparison of doubles: it relies on `m` coming from the same expression that
        // filled `flown`. A different order of operations could miss by the last bit and turn a
        // reached row into dashes.
        auto found =
            std::find_if(rows->begin(), rows->end(), [&](const engine::Row& r) { return r.range_m == m; });
        if (found == rows->end()) {
            row.hold = row.wind = row.clicks = std::string(kDash);
        } else {
            // Drop is negative below the line of sight, so the sign is turned to make "up"
            // positive: -1 m at 500 m is a hold of about +0.002 rad.
            const double hold = -std::atan(found->drop_m / m);
            // Drift to the right needs a hold to the left, hence the subtraction; the lead for a
            // moving target is added in the same angle.
            const double wind =
                lead_angle(request.shot.target_speed_mps, found->time_s, m) - std::atan(found->windage_m / m);
            row.hold_rad = hold;
            row.wind_rad = wind;
            // Must be read before `subsonic_seen` is updated, or no row would ever be marked.
            row.first_subsonic = found->mach < 1 && !subsonic_seen;
            subsonic_seen = subsonic_seen || found->mach < 1;
            row.hold = hold_text(hold / unit);
            row.wind = wind_text(wind / unit);
            // Counted from the unrounded angle, not from the one-decimal hold text: 0.00204 rad at
            // 0.0001 rad per click is 20.4, so 20 clicks.
            row.clicks = clicks_signed(engine::saturating_round<std::int64_t>(hold / click));
        }
        card.rows.push_back(std::move(row));
    }

    card.date = date_text(request);
    card.name = profile.name;
    card.bullet = profile.bullet.name;
    card.gun = std::string(trim_ws(profile.gun_no));
    // A note of blanks counts as none and is replaced by muzzle velocity, zero distance and date.
    if (const auto note = trim_ws(profile.note); !note.empty()) {
        card.note = std::string(note);
    } else {
        const SpeedUnit v = request.units.velocity;
        card.note = fmt::format("{} {} \u00b7 {} yd zero \u00b7 {}",
                                num(0, from_si(v, input.bullet.muzzle_velocity_mps)), label(v),
                                num(0, profile.rifle.zero_distance_m / kMetresPerYard), card.date);
    }
    const AtmosphereSettings& air = profile.conditions.atmosphere;
    card.temperature = temperature_header(air, request.units.temperature);
    card.pressure = pressure_header(air, request.units.pressure);
    card.humidity = num(0, air.humidity * 100) + "%";
    card.wind = wind_header(request);
    card.range_unit = "yd";
    card.hold_unit = request.angle_unit == AngleUnit::moa ? "MOA" : "MIL";
    // The click is stored in radians, so dividing by the unit gives it in the hold unit of the
    // card.
    const double x = click / unit;
    card.click = fmt::format("{} \u00b7 {} / click", card.hold_unit, num(click_decimals(x), x));
    return card;
}

}  // namespace vesk::api
