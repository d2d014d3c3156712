// The dope card: holds for 51 ranges, one every 20 yards, over a 1,000-yard window around the target, with a
// header of profile, load, weather, wind and click value. Its texts are English only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/shoot.h"
#include "api/units.h"

namespace vesk::api {

struct DopeRequest {
    Shot shot;
    std::int32_t year = 0;  ///< today's local date
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    DisplayUnits units;  ///< only temperature, velocity, wind and pressure are read
    AngleUnit angle_unit = AngleUnit::mil;
};

struct DopeRow {
    std::optional<double>
        hold_rad;  ///< elevation hold, positive up; none where the range has no trajectory point
    std::optional<double> wind_rad;  ///< wind hold, positive right, lead included
    std::string range;               ///< whole yards
    std::string hold;                ///< one decimal in the hold unit, or an em dash
    std::string wind;                ///< "R0.3", "L1.1", "0.0", or an em dash
    std::string clicks;              ///< "+12", "−3", "0", or an em dash
    double range_m = 0;
    bool is_target = false;
    bool is_zero = false;
    bool first_subsonic = false;
};

struct DopeCard {
    std::string name;
    std::string bullet;
    std::string gun;
    std::string temperature;
    std::string pressure;
    std::string humidity;
    std::string wind;
    std::string range_unit;
    std::string hold_unit;
    std::vector<DopeRow> rows;  ///< 51, nearest first
    std::string note;
    std::string click;
    std::string date;
};

/// The card for a profile and today's shot, or the solver's error (no partial card).
[[nodiscard]] engine::SolverResult<DopeCard> dope_card(const Profile& profile, const DopeRequest& request);

/// The 51 window ranges, in yards, for a target in whole yards.
[[nodiscard]] std::vector<std::int64_t> range_window(std::int64_t target_yd);

/// A hold in the hold unit with one decimal; negative with U+2212, never "−0.0".
[[nodiscard]] std::string hold_text(double hold);
/// A wind hold: "R0.3", "L1.1" or "0.0".
[[nodiscard]] std::string wind_text(double hold);
/// "+12", "−3" (U+2212) or "0".
[[nodiscard]] std::string clicks_signed(std::int64_t clicks);

/// The 16-point compass name of a wind direction in degrees (0 = from the target = "N", 90 = "E").
[[nodiscard]] std::string_view compass_point(double degrees);

}  // namespace vesk::api
