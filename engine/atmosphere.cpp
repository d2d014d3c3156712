/*
 * Turns temperature, pressure and humidity at the firing point into a moist-air density and keeps
 * it as a ratio to 1.225 kg/m^3, the base from which the header's height functions scale.
 */
#include "engine/atmosphere.h"

#include "engine/unit_constants.h"

namespace vesk::engine {

double moist_air_density(double temperature_k, double pressure_pa, double humidity) {
    // CIPM-2007 (Picard et al., Metrologia 45, 2008), with the saturation vapour pressure of Davis (1992).
    const double T = temperature_k;
    const double p = pressure_pa;
    const double h = std::clamp(humidity, 0.0, 1.0);
    const double t = T - kZeroCelsiusK;
    const double psv = std::exp(1.2378847e-5 * T * T - 1.9121316e-2 * T + 33.93711047 - 6343.1645 / T);
    const double f = 1.00062 + 3.14e-8 * p + 5.6e-7 * t * t;
    // Mole fraction of water vapour: zero for dry air, which makes the last factor of the result
    // 1. Vapour is lighter than dry air, so humidity lowers the density.
    const double xv = h * f * psv / p;
    constexpr double a0 = 1.58123e-6, a1 = -2.9331e-8, a2 = 1.1043e-10;
    constexpr double b0 = 5.707e-6, b1 = -2.051e-8;
    constexpr double c0 = 1.9898e-4, c1 = -2.376e-6;
    constexpr double d = 1.83e-11, e = -7.65e-9;
    const double pt = p / T;
    const double z = 1.0 - pt * (a0 + a1 * t + a2 * t * t + (b0 + b1 * t) * xv + (c0 + c1 * t) * xv * xv) +
                     pt * pt * (d + e * xv * xv);
    // Molar mass of dry air 0.02896546 kg/mol, gas constant 8.314472 J/(mol K), 1 - Mv/Ma = 0.378...
    return p * 0.02896546 / (z * 8.314472 * T) * (1.0 - 0.37804267565576366 * xv);
}

AirModel AirModel::make(const Atmosphere& atmosphere) {
    // Dry air at 288.15 K and 101325 Pa gives about 1.2255 kg/m^3, a ratio near 1.0004 rather than
    // exactly 1.
    return AirModel{atmosphere.altitude_m, atmosphere.temperature_k, atmosphere.pressure_pa,
                    moist_air_density(atmosphere.temperature_k, atmosphere.pressure_pa, atmosphere.humidity) /
                        kReferenceDensityKgpm3};
}

}  // namespace vesk::engine
