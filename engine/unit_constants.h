// Exact factors from common shooting units to SI (SI value = value × factor), shared by the solver and
// everything that reads or shows values. The inch, foot, yard, pound and grain are exact by the 1959
// international yard and pound agreement.
#pragma once

namespace vesk {

inline constexpr double kMetresPerInch = 0.0254;
inline constexpr double kMetresPerFoot = 0.3048;
inline constexpr double kMetresPerYard = 0.9144;
inline constexpr double kKilogramsPerGrain = 6.479891e-5;
inline constexpr double kMetresPerSecondPerMph = 0.44704;
inline constexpr double kJoulesPerFootPound = 1.3558179483;
/// One minute of angle, π / 10,800.
inline constexpr double kRadiansPerMoa = 0.0002908882086657216;
inline constexpr double kRadiansPerMil = 0.001;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
/// The double nearest 1 / 0.0254, kept as written where code multiplies by it rather than divides.
inline constexpr double kInchesPerMetre = 39.37007874015748;

}  // namespace vesk
