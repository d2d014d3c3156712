// The table of the forty profile fields: for each its workbook row (section, label, unit, words), how the
// form writes it (decimals), what it names in the form's sentences and the solver's checks, and where it
// lives in the form, in the profile record and in the record's JSON form. The workbook, the form, the JSON
// form, the profile's checks, the form's sentences and the Set screen all read it; a new field is a row of
// it (defined with the form, api/form.cpp) and its place on a screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "api/units.h"

namespace vesk::api {

struct Profile;
struct ProfileForm;
struct DragModelSetting;
enum class AngleUnit;
enum class FocalPlane;
enum class PressureKind;

/// The writing rule of one measured form field: its quantity and how many decimals it gets in the
/// quantity's first unit and in any other unit.
struct Shown {
    Quantity quantity;
    int first_decimals;
    int other_decimals;

    /// Decimals for the unit that `units` chooses for the quantity.
    [[nodiscard]] int decimals_in(const DisplayUnits& units) const;
    /// The SI value written in the unit that `units` chooses, at that unit's decimals.
    [[nodiscard]] std::string show(double si, const DisplayUnits& units) const;
};

/// The kind of a profile field's value and unit.
enum class Kind : std::uint8_t { Text, Fixed, Measured, Diameter, Sensitivity, Choice, WindFrom };

/// The objects of the profile's JSON form that hold fields of the table (the two atmospheres share their
/// keys; each has its own rows).
enum class JsonObject : std::uint8_t {
    None,
    Profile,
    Rifle,
    Scope,
    Bullet,
    Conditions,
    Atmosphere,
    ZeroAtmosphere
};

/// The record's own value behind a key of the JSON form, to read the key into. Its type says how the key is
/// written and read: a number; a number that may be absent (left out then, null read as none); a text; a
/// text that may be absent; one of the record's enumerations (by its JSON name); the drag model (an object).
using JsonSlot = std::variant<double*, std::optional<double>*, std::string*, std::optional<std::string>*,
                              AngleUnit*, FocalPlane*, PressureKind*, DragModelSetting*>;
/// The same value, to write the key from.
using JsonConstSlot = std::variant<const double*, const std::optional<double>*, const std::string*,
                                   const std::optional<std::string>*, const AngleUnit*, const FocalPlane*,
                                   const PressureKind*, const DragModelSetting*>;

/// Where a field stands in the profile's JSON form: the object and key that hold the record's value.
struct JsonPlace {
    JsonObject object = JsonObject::None;
    std::string_view key{};
    /// The members of an object are written (and a missing one named) in the order of their rank, then of
    /// the table; a rank puts a field where the JSON form keeps it when the workbook's order differs.
    int rank = 0;
    /// A text or a number the JSON form may leave out (`may_be_absent`): an absent one keeps the record's
    /// default (an empty text, 0), and an empty text is left out when written. Every other number and text
    /// is required; a value that may be absent (a `std::optional`) never is.
    bool optional = false;
    /// The record's value; the zero atmosphere's rows reach into a record that has one.
    JsonSlot (*slot)(Profile&) = nullptr;
    JsonConstSlot (*value)(const Profile&) = nullptr;
    /// A field kept inside another field's member instead of a key of its own ("Custom model" in the drag
    /// model, "Twist direction" in the twist's sign, the wind in the list of wind zones): that member's key.
    std::string_view within{};

    [[nodiscard]] constexpr JsonPlace ranked(int r) const {
        JsonPlace place = *this;
        place.rank = r;
        return place;
    }
    [[nodiscard]] constexpr JsonPlace may_be_absent() const {
        JsonPlace place = *this;
        place.optional = true;
        return place;
    }
};

/// What the profile's check asks of a number of the record beyond the solver's own check, so that a record
/// that comes from elsewhere (an older JSON file, the conversion service) saves as a workbook the form reads
/// back. Every number must be one the workbook can hold, and one that may be absent must be when given.
enum class Rule : std::uint8_t {
    storable,
    /// Also above 0 (a turret that clicks 0 can't dial).
    positive,
    /// Only with a standard drag table, which flies with it (a custom curve carries it unused).
    standard_table_only,
    /// Checked after the other required numbers: written with 4 decimals of an inch it must stay above 0.
    diameter,
};

/// One row of the profile field table.
struct ProfileField {
    std::string_view section{};
    std::string_view label{};
    Kind kind = Kind::Text;
    /// The measured quantity of a `Measured` field.
    std::optional<Quantity> quantity{};
    /// The fixed unit text of a `Fixed` field ("lb/in²", "°", "%"); empty for "Click value", whose unit
    /// follows the form's adjustment units ("mil" or "MOA").
    std::string_view unit{};
    /// The words of a `Choice` field, in order.
    std::span<const std::string_view> words{};
    /// The decimals the form writes: of a `Measured` field in its quantity's first unit, and in any other
    /// unit; of a `Fixed` field and the powder sensitivity, in its one unit.
    int first_decimals = 0;
    int other_decimals = 0;
    /// A measured value that may lie at or below zero (a sight below the bore, a place below sea level) is
    /// written as it is; any other is kept on its side of zero.
    bool signed_value = false;
    /// The field's name in the form's sentences where it differs from the label ("Bullet weight").
    std::string_view said_as{};
    /// The solver's name of the value ("rifle.sight_height_m"), for its refusals; empty when it checks none.
    std::string_view solver_key{};

    /// The form's text of the field; null for a choice and for the two texts a form may lack.
    std::string ProfileForm::*text = nullptr;
    /// "Reticle" and "Custom model": texts the form may lack.
    std::optional<std::string> ProfileForm::*maybe_text = nullptr;
    /// A choice: the index in `words` of the form's choice, and setting the form's choice by that index.
    std::size_t (*chosen)(const ProfileForm&) = nullptr;
    void (*choose)(ProfileForm&, std::size_t) = nullptr;

    /// The profile's own value behind the field, none where it has none: SI for a measured field, the
    /// diameter and the powder sensitivity; the field's own unit for a fixed one (a click value in the
    /// adjustment unit, degrees, percent).
    std::optional<double> (*value)(const Profile&) = nullptr;
    /// The profile's own text behind a text field, null where it has none (no reticle).
    const std::string* (*profile_text)(const Profile&) = nullptr;

    /// Where the record's value stands in the profile's JSON form.
    JsonPlace json{};
    /// What the profile's check asks of the record's number.
    Rule rule = Rule::storable;

    /// The writing rule of a `Measured` field.
    [[nodiscard]] constexpr Shown shown() const {
        return Shown{quantity.value_or(Quantity::Length), first_decimals, other_decimals};
    }
    /// The name in the form's sentences.
    [[nodiscard]] constexpr std::string_view said() const { return said_as.empty() ? label : said_as; }
};

inline constexpr std::array<std::string_view, 2> kTwistWords{"Right", "Left"};
inline constexpr std::array<std::string_view, 2> kAdjustmentWords{"MIL", "MOA"};
inline constexpr std::array<std::string_view, 2> kPlaneWords{"FFP", "SFP"};
inline constexpr std::array<std::string_view, 11> kDragWords{"G1", "G7", "G2",  "G5", "G6",    "G8",
                                                             "GL", "GS", "RA4", "GA", "Custom"};
inline constexpr std::array<std::string_view, 2> kPressureKindWords{"Station", "Sea level"};

/// The forty profile fields in order: rows of the profile workbook, texts of the form, profile columns of
/// the shot log.
extern const std::array<ProfileField, 40> kProfileFields;

/// The table entry with exactly this label (byte for byte), or none.
[[nodiscard]] const ProfileField* profile_field(std::string_view label);

}  // namespace vesk::api
