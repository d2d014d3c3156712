// Truing of muzzle velocity and wind from where a shot actually hit, and the texts shown at the turrets
// while the shooter drags the observed impact.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "api/shoot.h"
#include "api/units.h"

namespace vesk::api {

struct VelocityTruing {
    std::string note;       ///< "Trued from 2650.0 fps"
    double factor = 1;      ///< new velocity factor, relative to the profile's muzzle velocity
    double mv_mps = 0;      ///< the trued muzzle velocity, rounded to 0.1 in the display unit
    double mv_display = 0;  ///< the same in fps or m/s
};

struct WindTruing {
    std::string note;          ///< "Trued from 10.0 mph"
    double speed_mps = 0;      ///< rounded to 0.1 in the display unit
    double speed_display = 0;  ///< the same in the display wind unit
    double from_deg = 0;       ///< the shot's direction, or its opposite
};

struct Trued {
    std::optional<VelocityTruing> velocity;  ///< when the elevation offset was not 0
    std::optional<WindTruing> wind;          ///< when the windage offset was not 0
};

/// The elevation turret's truing state.
struct TruingView {
    bool has_offset = false;
    double offset_units = 0;  ///< the clamped offset in the hold unit
    std::string label;        ///< "+0.3", "−1.25"
    std::string message;
    std::int64_t correction = 0;  ///< the current elevation correction in whole clicks, never negative
    std::int64_t offset = 0;      ///< clicks, after clamping
    bool enabled = false;         ///< offered from a correction of 10 clicks
};

/// The windage turret's truing state: offered, and its offset clamped, by the elevation correction.
struct WindTruingView {
    bool has_offset = false;
    double offset_units = 0;
    std::string label;
    std::string message;
    std::int64_t offset = 0;
    bool enabled = false;
};

/// Trues velocity from the elevation offset and wind from the windage offset (clicks; positive = hit
/// high / right). Gives an English error text when no value fits.
[[nodiscard]] std::expected<Trued, std::string> true_shot(const Profile& profile, const Shot& shot,
                                                          const DisplayUnits& units,
                                                          std::int64_t elevation_offset,
                                                          std::int64_t windage_offset);

[[nodiscard]] std::expected<VelocityTruing, std::string> true_velocity(const Profile& profile,
                                                                       const Shot& shot,
                                                                       const DisplayUnits& units,
                                                                       std::int64_t elevation_offset);

/// Trues the wind speed, flying with `velocity_factor`; the observed windage is taken from the shot as it is.
[[nodiscard]] std::expected<WindTruing, std::string> true_wind(const Profile& profile, const Shot& shot,
                                                               const DisplayUnits& units,
                                                               std::int64_t windage_offset,
                                                               double velocity_factor);

[[nodiscard]] TruingView truing_view(AngleUnit unit, std::int64_t offset, double elevation_rad,
                                     double click_rad);
[[nodiscard]] WindTruingView wind_truing_view(AngleUnit unit, std::int64_t offset, double elevation_rad,
                                              double click_rad);

}  // namespace vesk::api
