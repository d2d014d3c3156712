#pragma once
// Drag estimated from the bullet's dimensions alone: the semi-empirical zero-yaw method MC DRAG (McCoy,
// BRL report ARBRL-TR-02293), summing head, skin-friction, rotating-band, boattail and base drag.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"

namespace vesk::engine {

/// Boundary layer over nose and body.
enum class BoundaryLayer : std::uint8_t {
    LaminarLaminar = 0,      ///< L/L
    LaminarTurbulent = 1,    ///< L/T
    TurbulentTurbulent = 2,  ///< T/T
};

/// A bullet's shape; lengths in calibres (divided by the diameter) except the diameter itself.
struct BulletShape {
    double diameter_m = 0.0;    ///< used only for the Reynolds number
    double length_cal = 0.0;    ///< total length L
    double nose_cal = 0.0;      ///< ogive length LN
    double rt_r = 0.0;          ///< head-shape parameter RT/R, 0-1
    double boattail_cal = 0.0;  ///< boattail length LBT, 0 for a flat base
    double base_cal = 1.0;      ///< base diameter DB
    double meplat_cal = 0.0;    ///< meplat diameter DM
    double band_cal = 1.0;      ///< rotating-band diameter DBND, 1 = no band
    BoundaryLayer boundary_layer = BoundaryLayer::TurbulentTurbulent;

    /// Up to four advisory texts for shapes outside the method's comfortable range.
    [[nodiscard]] std::vector<std::string_view> warnings() const;

    friend bool operator==(const BulletShape&, const BulletShape&) = default;
};

/// The drag components at one Mach number.
struct DragParts {
    double mach = 0.0;
    double total = 0.0;
    double head = 0.0;  ///< meplat plus nose wave drag
    double skin_friction = 0.0;
    double band = 0.0;
    double boattail = 0.0;
    double base = 0.0;
    double base_pressure = 0.0;  ///< base pressure ratio PB
};

/// The Mach numbers the estimate is given at.
inline constexpr std::array<double, 26> kShapeMachGrid{0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.925, 0.95, 0.975,
                                                       1.0, 1.1, 1.2, 1.3, 1.4,  1.5, 1.6,   1.7,  1.8,
                                                       2.0, 2.2, 2.5, 3.0, 3.5,  4.0, 4.5,   5.0};

/// The drag components of `shape` at `mach`; no checks.
[[nodiscard]] DragParts shape_drag(const BulletShape& shape, double mach);

/// The checked shape's drag at the 26 Mach numbers of `kShapeMachGrid`. Errors name the field in plain
/// words: "diameter", "nose length", "boattail length", "length", "base diameter", "meplat diameter",
/// "ogive RT/R", "band diameter", or "shape" when a total is not finite and positive.
[[nodiscard]] SolverResult<std::vector<MachCd>> cd_from_shape(const BulletShape& shape);

}  // namespace vesk::engine
