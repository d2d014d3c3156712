// Units of measure, the display-unit choice, and the texts in which quantities are shown and typed.
//
// Everything inside the program is SI; these functions are the only place where a value turns into
// a text in the user's units or back. None of them depends on the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Typed numbers and unit words are read with the shared text helpers; callers of this header use them too.
#include "api/strings.h"

namespace toml {
inline namespace v3 {
class node;
}
}  // namespace toml

namespace vesk::api {

namespace json {
struct Value;
}

// ---------------------------------------------------------------------------------------------
// Quantities and units

enum class Quantity { Temperature, Altitude, Length, Distance, Velocity, Wind, Pressure, Weight };

inline constexpr std::array<Quantity, 8> kAllQuantities = {
    Quantity::Temperature, Quantity::Altitude, Quantity::Length,   Quantity::Distance,
    Quantity::Velocity,    Quantity::Wind,     Quantity::Pressure, Quantity::Weight};

enum class TempUnit { f, c };
enum class AltUnit { ft, m };
enum class LenUnit { in, mm };
enum class DistUnit { yd, m, ft };
enum class SpeedUnit { fps, mps };
enum class WindUnit { mph, kmh, mps };
enum class PressUnit { inhg, hpa, mmhg };
enum class MassUnit { gr, g };
enum class DiaUnit { in, mm, caliber, gauge };

/// Every unit of a unit type, in the type's order (the first is the default).
template <class Unit>
std::span<const Unit> all_units();

/// Screen label of a unit ("°F", "km/h", "inHg", "caliber").
[[nodiscard]] std::string_view label(TempUnit u);
[[nodiscard]] std::string_view label(AltUnit u);
[[nodiscard]] std::string_view label(LenUnit u);
[[nodiscard]] std::string_view label(DistUnit u);
[[nodiscard]] std::string_view label(SpeedUnit u);
[[nodiscard]] std::string_view label(WindUnit u);
/// The wind speed at full scale in `u` (30 mph, 50 km/h, 15 m/s): the wind compass's inner radius, the
/// fine wind slider's end and the bound of the wind truing's search.
[[nodiscard]] double wind_full_scale(WindUnit u);
[[nodiscard]] std::string_view label(PressUnit u);
[[nodiscard]] std::string_view label(MassUnit u);
[[nodiscard]] std::string_view label(DiaUnit u);

/// Recognition of a typed unit word: blanks around it removed, any letter case ("MBAR", " °F ").
/// Specialised for the nine unit types: named<TempUnit>("celsius") == TempUnit::c.
template <class Unit>
[[nodiscard]] std::optional<Unit> named(std::string_view text);

/// Code of a unit in stored files ("f", "kmh", "inhg"); kept apart from the screen labels.
[[nodiscard]] std::string_view serialize(TempUnit u);
[[nodiscard]] std::string_view serialize(AltUnit u);
[[nodiscard]] std::string_view serialize(LenUnit u);
[[nodiscard]] std::string_view serialize(DistUnit u);
[[nodiscard]] std::string_view serialize(SpeedUnit u);
[[nodiscard]] std::string_view serialize(WindUnit u);
[[nodiscard]] std::string_view serialize(PressUnit u);
[[nodiscard]] std::string_view serialize(MassUnit u);
[[nodiscard]] std::string_view serialize(DiaUnit u);

/// A stored code back to its unit, matched exactly; otherwise an error text listing the codes
/// ("unknown variant `C`, expected `f` or `c`").
template <class Unit>
[[nodiscard]] std::expected<Unit, std::string> deserialize(std::string_view code);

/// SI value of a number given in a unit, and back. Temperatures are in kelvin.
[[nodiscard]] double to_si(TempUnit u, double v);
[[nodiscard]] double to_si(AltUnit u, double v);
[[nodiscard]] double to_si(LenUnit u, double v);
[[nodiscard]] double to_si(DistUnit u, double v);
[[nodiscard]] double to_si(SpeedUnit u, double v);
[[nodiscard]] double to_si(WindUnit u, double v);
[[nodiscard]] double to_si(PressUnit u, double v);
[[nodiscard]] double to_si(MassUnit u, double v);
[[nodiscard]] double from_si(TempUnit u, double si);
[[nodiscard]] double from_si(AltUnit u, double si);
[[nodiscard]] double from_si(LenUnit u, double si);
[[nodiscard]] double from_si(DistUnit u, double si);
[[nodiscard]] double from_si(SpeedUnit u, double si);
[[nodiscard]] double from_si(WindUnit u, double si);
[[nodiscard]] double from_si(PressUnit u, double si);
[[nodiscard]] double from_si(MassUnit u, double si);

// ---------------------------------------------------------------------------------------------
// Display units

/// The unit chosen for each quantity, plus the bullet-diameter unit. The default is the first unit
/// of every type: °F, ft, in, yd, fps, mph, inHg, gr, in.
struct DisplayUnits {
    TempUnit temperature = TempUnit::f;
    AltUnit altitude = AltUnit::ft;
    LenUnit length = LenUnit::in;
    DistUnit distance = DistUnit::yd;
    SpeedUnit velocity = SpeedUnit::fps;
    WindUnit wind = WindUnit::mph;
    PressUnit pressure = PressUnit::inhg;
    MassUnit weight = MassUnit::gr;
    DiaUnit diameter = DiaUnit::in;

    friend bool operator==(const DisplayUnits&, const DisplayUnits&) = default;

    /// Label of the unit chosen for a quantity.
    [[nodiscard]] std::string_view label(Quantity q) const;
    /// Unit of a powder sensitivity: "fps/°F", "m/s/°C".
    [[nodiscard]] std::string sens_label() const;
    /// A copy with that quantity's unit moved to the next one of its type (the last wraps to the first).
    [[nodiscard]] DisplayUnits cycled(Quantity q) const;
    /// Whether the unit chosen for a quantity is the first (default) unit of its type.
    [[nodiscard]] bool is_first(Quantity q) const;
};

/// A number in the chosen unit of a quantity to SI, and back.
[[nodiscard]] double to_si(Quantity q, const DisplayUnits& units, double shown);
[[nodiscard]] double from_si(Quantity q, const DisplayUnits& units, double si);

// ---------------------------------------------------------------------------------------------
// Display units in stored files (the folder state's `units` member, the settings' [display] table)

/// The nine members with their codes, in the written order (temperature … diameter).
[[nodiscard]] nlohmann::ordered_json display_units_to_json(const DisplayUnits& units);

/// The same nine (member, code) pairs in ascending byte order of the member names, the order in which
/// the settings writer adds missing members to [display]; it removes a `temp` member first.
[[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> display_units_toml_entries(
    const DisplayUnits& units);

/// Reads a units object. Every member is optional (missing ones take the default), `temp` is a second
/// name of `temperature`, unknown members are skipped, a repeated field or a bad code is refused.
/// The strict reader's value carries positions, so its errors end with the line and column.
[[nodiscard]] std::expected<DisplayUnits, std::string> display_units_from_json(const json::Value& value);
[[nodiscard]] std::expected<DisplayUnits, std::string> display_units_from_json(const nlohmann::json& value);
/// Same rules for the settings file's `display` value (a [display] table or an inline table).
[[nodiscard]] std::expected<DisplayUnits, std::string> display_units_from_toml(const toml::node& value);

// ---------------------------------------------------------------------------------------------
// Quantity texts

/// The value with exactly `decimals` digits after the point (nearest, ties to even), then trailing
/// zeros and a trailing point removed: num(2, 1.5) == "1.5", num(2, -0.001) == "-0".
[[nodiscard]] std::string num(int decimals, double value);

/// The value with exactly `decimals` digits after the point, not trimmed ("0.0", "914.4").
[[nodiscard]] std::string fixed(int decimals, double value);

/// A typed number: blanks around it allowed, "," or "." as the decimal mark, optional sign and exponent.
/// None for anything else and for values that are not finite.
[[nodiscard]] std::optional<double> parse(std::string_view text);

/// A typed quantity, with or without a unit word ("100", "100 m", "0.5km", "-5 °C"), in SI units.
[[nodiscard]] std::optional<double> parse_quantity(std::string_view text, const DisplayUnits& units,
                                                   Quantity q);

/// An SI value written in the display unit of the quantity with `num`, without the label.
[[nodiscard]] std::string fmt_quantity(Quantity q, const DisplayUnits& units, int decimals, double si);

/// A direction as whole degrees 1 … 360 (0 is written "360").
[[nodiscard]] std::string fmt_deg(double degrees);

/// A typed wind direction, in degrees or as a clock position ("135", "90°", "4:30"): more than 0 and at
/// most 360.
[[nodiscard]] std::optional<double> parse_wind_dir(std::string_view text);

/// A clock position ("3", "4:30", "12:00") as hours from 0 up to but not including 12.
[[nodiscard]] std::optional<double> parse_clock(std::string_view text);

/// "3 clicks up", "1 click down", "0 clicks" in the current language; the words are given in English.
[[nodiscard]] std::string clicks_text(std::int64_t clicks, std::string_view positive_word,
                                      std::string_view negative_word);

/// A turret reading: sign ("+", U+2212 or nothing) and |click value × clicks| with 1 to 3 decimals.
[[nodiscard]] std::string turret_reading(std::int64_t clicks, double click_value);

struct CompassOffset {
    double x = 0;  // to the right
    double y = 0;  // downwards
};

struct CompassPick {
    double degrees = 360;  // whole degrees, 1 … 360
    double speed = 0;      // whole units, 0 … maximum
};

/// Where a wind of a direction (degrees) and speed sits on a compass of a radius; 0° points up.
[[nodiscard]] CompassOffset compass_point_in(double degrees, double speed, double radius, double max_speed);
/// The direction and speed picked at an offset from the compass centre.
[[nodiscard]] CompassPick compass_pick_in(double x, double y, double radius, double max_speed);

/// Shotgun gauges: name and bore in inches.
struct Gauge {
    std::string_view name;
    double bore_in;
};
inline constexpr std::array<Gauge, 6> kGauges = {Gauge{"10", 0.775}, Gauge{"12", 0.729},
                                                 Gauge{"16", 0.662}, Gauge{"20", 0.615},
                                                 Gauge{"28", 0.550}, Gauge{".410", 0.410}};

/// Bore of a gauge text ("12", "12 ga", "12gauge", ".410") in metres.
[[nodiscard]] std::optional<double> gauge_bore_m(std::string_view text);

/// The gauge whose bore lies within 0.0005 in of a diameter (metres).
[[nodiscard]] std::optional<std::string_view> gauge_for_diameter(double diameter_m);

/// A bullet diameter written in a diameter unit ("0.308", "7.823", ".308", "12"); none in gauges for a
/// bore that matches no gauge.
[[nodiscard]] std::optional<std::string> dia_show(DiaUnit unit, double diameter_m);

/// A typed diameter, with or without a diameter unit word ("308" in caliber, "7,62mm", "12 ga").
[[nodiscard]] std::optional<double> dia_parse(std::string_view text, DiaUnit unit);

/// The diameter in the other three units, "7.82 mm", ".308 caliber", "— gauge", in the order in, mm,
/// caliber, gauge.
[[nodiscard]] std::vector<std::string> dia_others(std::optional<double> diameter_m, DiaUnit current);

}  // namespace vesk::api
