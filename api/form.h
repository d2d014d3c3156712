// The profile form: a profile held as the texts the user edits, switching typed texts between display units,
// and the zero-conditions fields. The table of the profile fields (api/profile_fields.h) is defined with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/profile.h"
#include "api/profile_fields.h"
#include "api/units.h"

namespace vesk::api {

/// English problem sentences, in the order they were found.
using Problems = std::vector<std::string>;

/// The writing rules of the fifteen measured form fields by name, as the field table has them.
namespace shown {
inline const Shown kSightHeight = profile_field("Sight height")->shown();
inline const Shown kTwist = profile_field("Twist, 1 turn in")->shown();
inline const Shown kZeroDistance = profile_field("Zero distance")->shown();
inline const Shown kWeight = profile_field("Weight")->shown();
inline const Shown kLength = profile_field("Length")->shown();
inline const Shown kMuzzleVelocity = profile_field("Muzzle velocity")->shown();
inline const Shown kPowderTemperature = profile_field("Powder temperature")->shown();
inline const Shown kTargetDistance = profile_field("Target distance")->shown();
inline const Shown kWindSpeed = profile_field("Wind speed")->shown();
inline const Shown kTemperature = profile_field("Temperature")->shown();
inline const Shown kPressure = profile_field("Pressure")->shown();
inline const Shown kAltitude = profile_field("Altitude")->shown();
inline const Shown kZeroTemperature = profile_field("Zero temperature")->shown();
inline const Shown kZeroPressure = profile_field("Zero pressure")->shown();
inline const Shown kZeroAltitude = profile_field("Zero altitude")->shown();
}  // namespace shown

/// The form's drag-curve choice: the ten standard tables in catalogue order, then Custom. One byte.
struct DragChoice {
    enum Value : std::uint8_t { G1, G7, G2, G5, G6, G8, GL, GS, RA4, GA, Custom };
    Value value = G7;

    constexpr DragChoice() = default;
    constexpr DragChoice(Value v) : value(v) {}  // NOLINT: a choice is its value
    /// The choice of a catalogue index 0–9, or none.
    [[nodiscard]] static std::optional<DragChoice> from_index(std::size_t index);

    /// "G1" … "GA", "Custom".
    [[nodiscard]] std::string_view code() const;
    /// "custom" in any letter case, or a catalogue code; blanks around it are ignored.
    [[nodiscard]] static std::optional<DragChoice> from_code(std::string_view text);

    friend constexpr bool operator==(DragChoice, DragChoice) = default;
};

struct ZeroFields;

/// What the user typed into one text that unit switches re-write: given back when the text returns,
/// unedited, to the unit it was typed in.
struct TypedText {
    /// The text as typed, surrounding blanks removed.
    std::string text;
    /// The units it was typed in.
    DisplayUnits typed_in;
    /// The text the last switch left in the field, and its units; a field holding anything else was edited.
    std::string written;
    DisplayUnits written_in;
    /// The profile's own SI value behind a text the form wrote from a profile, which the text may round;
    /// it stands for the value while the field holds what was written, and goes with the first edit.
    std::optional<double> si;
};

/// A bare number the form wrote from a profile, and the profile's own value behind it (a click value in
/// radians, a ballistic coefficient, a shot angle in radians, a humidity as a fraction), which the text may
/// round; it stands for the value while the field holds what was written.
struct ExactBare {
    std::string written;
    double value = 0;
    /// For the click value: the adjustment unit it was written in.
    AngleUnit scope = AngleUnit::mil;
};

/// The bare numbers that keep a profile's own value, in the order `ProfileForm::bare` keeps them: the
/// `Fixed` fields of the field table in table order (the table's definition checks the count).
inline constexpr std::size_t kBareTexts = 5;

/// The form's texts that unit switches re-write, in the order `ProfileForm::typed` keeps them: the
/// `Measured` fields of the field table in table order, then the diameter and the powder sensitivity (the
/// table's definition checks the count).
inline constexpr std::size_t kSwitchedTexts = 17;

/// A profile as editable texts, every number written in the form's own `units`.
struct ProfileForm {
    std::string name;
    std::string gun_no;
    std::string note;
    std::string rifle_name;
    std::string sight_height;
    std::string twist;
    bool twist_right = true;
    std::string zero_distance;
    std::string make;
    std::string model;
    std::string barrel_length;
    std::string muzzle_device;
    AngleUnit scope_units = AngleUnit::mil;
    std::string click_value;
    FocalPlane focal_plane = FocalPlane::first;
    std::optional<std::string> reticle;
    std::string bullet_name;
    std::string weight;
    std::string diameter;
    std::string length;
    DragChoice drag_choice = DragChoice::G7;
    std::vector<std::pair<double, double>> custom_points;
    std::optional<std::string> custom_model;
    std::string bc;
    std::string muzzle_velocity;
    std::string powder_temperature;
    std::string powder_sensitivity;
    std::string target_distance;
    std::string shot_angle;
    std::string wind_speed;
    std::string wind_from;
    std::string temperature;
    std::string humidity;
    std::string pressure;
    PressureKind pressure_kind = PressureKind::station;
    std::string altitude;
    std::string zero_temperature;
    std::string zero_pressure;
    std::string zero_humidity;
    std::string zero_altitude;
    PressureKind zero_pressure_kind = PressureKind::station;
    DisplayUnits units;
    /// What was typed into each re-written text (see `kSwitchedTexts`); none until its first switch, except
    /// for the texts written from a profile, which keep the profile's exact values.
    std::array<std::optional<TypedText>, kSwitchedTexts> typed{};
    /// The profile's own values behind the bare numbers written from it (see `kBareTexts`).
    std::array<std::optional<ExactBare>, kBareTexts> bare{};

    /// A new form in the first units with default zero conditions (59 °F, 29.92 inHg, 50 %, 0 ft).
    [[nodiscard]] static ProfileForm blank(std::string_view name);
    /// The profile's values as texts in the given units.
    [[nodiscard]] static ProfileForm from_profile_in(const Profile& profile, const DisplayUnits& units);
    /// Reads the texts back: a profile that `Profile::validate` accepted, or the non-empty list of problems.
    [[nodiscard]] std::expected<Profile, Problems> to_profile() const;
    /// `to_profile`, with a refusal of the profile's check told in `told` (the units of the folder a stored
    /// profile is read from) rather than the form's.
    [[nodiscard]] std::expected<Profile, Problems> to_profile_told_in(const DisplayUnits& told) const;
    /// What Save asks of the texts: `to_profile`, with every measured value also inside the range a rifle,
    /// a load and the weather can have (each value outside tells its own problem, in the unit it is typed
    /// in) and a zero the bullet reaches. Files are read with `to_profile` alone, so a stored profile with
    /// such a value still opens.
    [[nodiscard]] std::expected<Profile, Problems> to_saved_profile() const;
    /// The problems `to_saved_profile` finds; none when Save would take the form as it is.
    [[nodiscard]] Problems save_problems() const;
    /// Whether both forms stand for the same profile, whatever units each is written in: the same choices,
    /// texts and numbers, each measured text standing for the same value (a text that reads as no number
    /// compares as written).
    [[nodiscard]] bool same_values(const ProfileForm& other) const;
    /// Whether both forms hold the same value in one field of the table (`same_values` of that field alone;
    /// a drag model's curve is not part of any field).
    [[nodiscard]] bool same_field(const ProfileField& field, const ProfileForm& other) const;
    /// Takes one field of the table from a form written in the same units: its text, with what was typed
    /// and the profile's value behind it, or its choice.
    void take_field(const ProfileField& field, const ProfileForm& from);

    /// The bullet diameter in metres, read in the form's diameter unit, or none.
    [[nodiscard]] std::optional<double> diameter_m() const;
    /// Sets the diameter to a known gauge ("12", ".410"): the gauge's name in the gauge unit, its bore in
    /// any other diameter unit. An unknown gauge changes nothing; the diameter unit stays.
    void pick_gauge(std::string_view gauge);
    /// The gauge that the diameter matches, or none.
    [[nodiscard]] std::optional<std::string> diameter_gauge() const;
    /// The diameter in the three other diameter units, as "{value} {label}" texts.
    [[nodiscard]] std::vector<std::string> diameter_others() const;

    /// Re-writes every measured text in new display units, keeping what was typed, and takes them.
    void switch_display(const DisplayUnits& next);
    /// Advances the diameter unit (in, mm, caliber, gauge, in) and re-writes the form.
    void cycle_diameter_unit();

    /// The zero conditions as their own small form.
    [[nodiscard]] ZeroFields zero_fields() const;
    /// Writes zero-conditions fields back into the form, in the form's units.
    void set_zero_fields(const ZeroFields& fields);
    /// One line describing the zero conditions, e.g. "59 °F · 29.92 inHg station · 50 % · 0 ft".
    [[nodiscard]] std::string zero_summary() const;
};

/// Why the rifle of a solver input can't be zeroed, named as the zero's problem with its distance in
/// `units` ("Zero distance 2000 yards is beyond the bullet's reach"); none when it zeroes. Save, the Zero
/// Conditions box and the Shoot screen say it alike (the solver would blame the target).
[[nodiscard]] std::optional<std::string> zero_problem(const engine::ShotInput& input,
                                                      const DisplayUnits& units);

/// The profile as the form shows it in `units`: every value read back from its shown text, as a workbook
/// written with the shown decimals only would hold it; the profile itself when that reads as none.
[[nodiscard]] Profile as_shown(const Profile& profile, const DisplayUnits& units);

/// The unit of a `Fixed` field as the workbook, the shot log and the Set screen write it: the row's own, or
/// the adjustment unit of the click value ("mil" or "MOA"), whose row names none.
[[nodiscard]] std::string_view fixed_unit(const ProfileField& field, AngleUnit scope);

/// The diameter's text in a diameter unit; inches ("{} in") where the gauge unit has no name for it.
[[nodiscard]] std::string dia_text(DiaUnit unit, double diameter_m);

/// The number of digits typed after the first decimal mark ("," or ".") of a text.
[[nodiscard]] std::size_t typed_decimals(std::string_view text);
/// Re-writes a measured text from one set of display units to another without losing what was typed.
/// A text that can't be read stays as it is.
void convert_text(std::string& text, const Shown& shown, const DisplayUnits& from, const DisplayUnits& to);
/// The text written in the next unit of its quantity, chosen so that cycling on through every unit
/// gives back what was typed.
[[nodiscard]] std::string cycle_text(std::string_view text, const Shown& shown, const DisplayUnits& units);

/// The zero conditions edited apart from the rest of the form, with units of their own.
struct ZeroFields {
    std::string temperature;
    std::string humidity;
    std::string pressure;
    std::string altitude;
    PressureKind pressure_kind = PressureKind::station;
    DisplayUnits units;
    /// What was typed into the temperature, pressure and altitude texts; none until their first switch.
    std::array<std::optional<TypedText>, 3> typed{};
    /// The profile's own humidity behind the humidity text, while it is unedited.
    std::optional<ExactBare> humidity_exact;

    /// The atmosphere these texts describe, or the problems found.
    [[nodiscard]] std::expected<AtmosphereSettings, Problems> to_atmosphere() const;
    /// A copy of the profile with these zero conditions, validated, or the problems found.
    [[nodiscard]] std::expected<Profile, Problems> apply(const Profile& profile) const;
    /// One line, e.g. "59 °F · 29.92 inHg station · 50 % · 0 ft".
    [[nodiscard]] std::string summary() const;
    /// Advances the unit of one quantity and re-writes the texts.
    void cycle_unit(Quantity quantity);
};

}  // namespace vesk::api
