#pragma once
// The air: density of moist air (CIPM-2007), its change with height along the path (standard
// troposphere lapse), and the speed of sound.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/input.h"

namespace vesk::engine {

/// Density used as the reference of density ratios and of the standard drag constant, kg/m^3.
inline constexpr double kReferenceDensityKgpm3 = 1.225;
/// Temperature lapse of the troposphere, K/m.
inline constexpr double kLapseKPerM = 0.0065;
/// The lapse stops at this temperature.
inline constexpr double kTropopauseK = 183.15;
/// Exponent of the barometric formula, g*M/(R*L).
inline constexpr double kBarometricExponent = 5.255876;
/// Speed of sound in dry air per sqrt(kelvin), m/s.
inline constexpr double kSoundPerSqrtK = 20.0467;

/// Density of moist air in kg/m^3 by the CIPM-2007 equation; humidity is clamped to 0-1.
[[nodiscard]] double moist_air_density(double temperature_k, double pressure_pa, double humidity);

/// The air at the firing point.
struct AirModel {
    double altitude_m = 0.0;
    double temperature_k = 0.0;
    double pressure_pa = 0.0;
    double density_ratio = 0.0;  ///< density / 1.225 kg/m^3

    [[nodiscard]] static AirModel make(const Atmosphere& atmosphere);
};

/// The air at a height above the firing point.
struct AirAtHeight {
    double temperature_k = 0.0;
    double pressure_ratio = 0.0;  ///< p / p0
    double density_ratio = 0.0;   ///< density / 1.225 kg/m^3
    double speed_of_sound_mps = 0.0;
};

/// Temperature at `height_m` above a firing point at `t0_k`.
[[nodiscard]] inline double temperature_at(double t0_k, double height_m) {
    return std::max(t0_k - kLapseKPerM * height_m, kTropopauseK);
}

namespace detail {
// Binomial coefficients of (1 + x)^5.255876, for the series below.
inline constexpr std::array<double, 12> kBarometricSeries = [] {
    std::array<double, 12> a{};
    a[0] = 1.0;
    for (std::size_t k = 1; k < a.size(); ++k) {
        a[k] = a[k - 1] * (kBarometricExponent - static_cast<double>(k - 1)) / static_cast<double>(k);
    }
    return a;
}();
}  // namespace detail

/// base^5.255876, the barometric pressure ratio. Near 1 (within about 2 km of the firing point, where
/// nearly every flight stays) a binomial series, within 1 ulp of std::pow and under 1 ulp of the exact value
/// (the first term left out is below 2^-60 there); std::pow elsewhere. It runs four times per integration
/// step: std::pow was a third of a whole solve and the longest latency of each step. The series is summed
/// as 1 + (a1 x + x^2 Q(x)) with Q in Estrin's form, which keeps the accuracy of Horner's form at half the
/// latency.
[[nodiscard]] inline double barometric_power(double base) {
    const double x = base - 1.0;  // exact near 1
    if (!(x >= -0.05 && x <= 0.05)) return std::pow(base, kBarometricExponent);
    const auto& a = detail::kBarometricSeries;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double e0 = a[2] + a[3] * x;
    const double e1 = a[4] + a[5] * x;
    const double e2 = a[6] + a[7] * x;
    const double e3 = a[8] + a[9] * x;
    const double e4 = a[10] + a[11] * x;
    const double q = (e0 + e1 * x2) + ((e2 + e3 * x2) + e4 * x4) * x4;
    return 1.0 + (a[1] * x + x2 * q);
}

namespace detail {
// Binomial coefficients of (1 + x)^a, a[k] = a (a - 1) ... (a - k + 1) / k!.
template <std::size_t N>
constexpr std::array<double, N> binomial_series(double exponent) {
    std::array<double, N> a{};
    a[0] = 1.0;
    for (std::size_t k = 1; k < N; ++k) {
        a[k] = a[k - 1] * (exponent - static_cast<double>(k - 1)) / static_cast<double>(k);
    }
    return a;
}
inline constexpr auto kDensitySeries = binomial_series<9>(kBarometricExponent - 1.0);
inline constexpr auto kInverseRootSeries = binomial_series<10>(-0.5);
}  // namespace detail

/// Widest |x| for which `density_power` and `inverse_root` hold: 0.02 is about 890 m of height in
/// standard air.
inline constexpr double kPathSeriesReach = 0.02;

/// (1 + x)^4.255876 for |x| <= `kPathSeriesReach`: with x = -0.0065 h / T0 the density ratio at height h
/// over the one at the firing point, while the temperature lapses (the pressure power over the temperature
/// ratio). A binomial series (the first term left out is below 2^-61 there) in Estrin's form; within 2 ulps
/// of std::pow.
[[nodiscard]] inline double density_power(double x) {
    const auto& a = detail::kDensitySeries;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double q =
        ((a[1] + a[2] * x) + (a[3] + a[4] * x) * x2) + ((a[5] + a[6] * x) + (a[7] + a[8] * x) * x2) * x4;
    return 1.0 + x * q;
}

/// 1 / sqrt(1 + x) for |x| <= `kPathSeriesReach`: with x as above the speed of sound at the firing point
/// over the one at height h. A binomial series (the first term left out is below 2^-58) in Estrin's form;
/// within 2 ulps of 1 / std::sqrt.
[[nodiscard]] inline double inverse_root(double x) {
    const auto& a = detail::kInverseRootSeries;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double q = ((a[1] + a[2] * x) + (a[3] + a[4] * x) * x2) +
                     ((a[5] + a[6] * x) + (a[7] + a[8] * x) * x2) * x4 + a[9] * (x4 * x4);
    return 1.0 + x * q;
}

/// Air at `height_m` above a firing point of temperature `t0_k` and density ratio `r0`.
[[nodiscard]] inline AirAtHeight air_at_height(double t0_k, double r0, double height_m) {
    const double t = temperature_at(t0_k, height_m);
    const double pr = barometric_power(std::max(1.0 - kLapseKPerM * height_m / t0_k, 0.0));
    return AirAtHeight{t, pr, r0 * pr * t0_k / t, kSoundPerSqrtK * std::sqrt(t)};
}

/// Speed of sound at temperature `temperature_k`, m/s.
[[nodiscard]] inline double speed_of_sound(double temperature_k) {
    return kSoundPerSqrtK * std::sqrt(temperature_k);
}

}  // namespace vesk::engine
