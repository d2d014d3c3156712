// Factors between common shooting units and SI, each named for its direction (kMetresPerInch: SI value =
// value × factor), shared by the solver and everything that reads or shows values. The inch, foot, yard and
// grain are exact by the 1959 international yard and pound agreement.
#pragma once

namespace vesk {

inline constexpr double kMetresPerInch = 0.0254;
inline constexpr double kMetresPerFoot = 0.3048;
inline constexpr double kMetresPerYard = 0.9144;
inline constexpr double kKilogramsPerGrain = 6.479891e-5;
inline constexpr double kMetresPerSecondPerMph = 0.44704;
/// The double nearest 1 / 3.6.
inline constexpr double kMetresPerSecondPerKmh = 0.2777777777777778;
/// The double nearest 1852 / 3600.
inline constexpr double kMetresPerSecondPerKnot = 0.5144444444444445;
inline constexpr double kPascalsPerInchOfMercury = 3386.389;
inline constexpr double kPascalsPerHectopascal = 100;
inline constexpr double kPascalsPerMmOfMercury = 133.322387415;
inline constexpr double kPascalsPerPsi = 6894.757293;
inline constexpr double kPoundsPerKilogram = 2.2046226218;
/// Kelvin at 0 °C, and the size of a kelvin in degrees Fahrenheit.
inline constexpr double kZeroCelsiusK = 273.15;
inline constexpr double kFahrenheitPerKelvin = 1.8;
inline constexpr double kJoulesPerFootPound = 1.3558179483;
/// One minute of angle, π / 10,800.
inline constexpr double kRadiansPerMoa = 0.0002908882086657216;
inline constexpr double kRadiansPerMil = 0.001;
/// One minute of angle in mil, the double nearest π / 10.8 (and equal to kRadiansPerMoa / kRadiansPerMil).
inline constexpr double kMilPerMoa = 0.29088820866572157;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
/// The double nearest 1 / 0.0254, kept as written where code multiplies by it rather than divides.
inline constexpr double kInchesPerMetre = 39.37007874015748;

}  // namespace vesk
