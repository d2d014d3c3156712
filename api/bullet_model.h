#pragma once
// Bullet models: a named custom drag curve (Mach, Cd) made from measured Mach-Cd pairs, banded ballistic
// coefficients, chronograph readings or the bullet's dimensions; solving the inputs into the curve; the
// library of models with its name rules; and the JSON form in which older libraries and conversion replies
// carry models.

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/json_reader.h"
#include "api/profile.h"
#include "engine/input.h"

namespace vesk::api {

/// Shape of the ogive. Each kind has a label and the RT/R it stands for when none is given.
enum class NoseKind : std::uint8_t { Tangent, Secant, Hybrid };

/// "Tangent", "Secant", "Hybrid".
[[nodiscard]] std::string_view nose_label(NoseKind kind);
/// 1.0, 0.5, 0.75.
[[nodiscard]] double default_rt_r(NoseKind kind);

/// One ballistic coefficient (lb/in^2) and the velocity it applies at; also a fitted pair of a chronograph
/// model.
struct BcBand {
    double velocity_mps = 0.0;
    double bc = 0.0;
    friend bool operator==(const BcBand&, const BcBand&) = default;
};

/// One chronograph reading.
struct Reading {
    double distance_m = 0.0;  ///< from the muzzle; 0 for a muzzle reading
    double velocity_mps = 0.0;
    friend bool operator==(const Reading&, const Reading&) = default;
};

/// The air the chronograph readings were taken in.
struct ModelAir {
    double temperature_k = 0.0;
    double pressure_pa = 0.0;  ///< station pressure
    double humidity = 0.0;     ///< fraction 0-1
    double altitude_m = 0.0;
    friend bool operator==(const ModelAir&, const ModelAir&) = default;
};

/// The bullet's dimensions for the shape-based drag estimate.
struct ShapeInputs {
    double mass_kg = 0.0;  ///< carried along; the estimate does not use it
    double diameter_m = 0.0;
    double length_m = 0.0;
    double nose_m = 0.0;
    double boattail_m = 0.0;  ///< 0 for a flat base
    double base_m = 0.0;      ///< equal to the diameter for a flat base
    double meplat_m = 0.0;
    NoseKind nose = NoseKind::Tangent;
    double rt_r = 1.0;  ///< 0-1; 1 for a tangent ogive

    /// Advisory texts for shapes outside the estimate's comfortable range (short or blunt nose, long or
    /// steep boat tail); none when the diameter is not a positive number.
    [[nodiscard]] std::vector<std::string> warnings() const;

    friend bool operator==(const ShapeInputs&, const ShapeInputs&) = default;
};

/// Measured (Mach, Cd) pairs, in the user's order.
struct CdCurve {
    std::vector<engine::MachCd> points;
    friend bool operator==(const CdCurve&, const CdCurve&) = default;
};

/// Ballistic coefficients by velocity band, on the reference table named by `reference` (as typed).
struct BandedBc {
    std::string reference;
    double mass_kg = 0.0;
    double diameter_m = 0.0;
    std::vector<BcBand> bands;
    friend bool operator==(const BandedBc&, const BandedBc&) = default;
};

/// Chronograph readings at two or more distances.
struct Chronograph {
    std::string reference;
    double mass_kg = 0.0;
    double diameter_m = 0.0;
    ModelAir air;
    std::vector<Reading> readings;
    friend bool operator==(const Chronograph&, const Chronograph&) = default;
};

/// What a model is made from: exactly one of the four kinds, in this order. Equal inputs compare equal value
/// by value (a NaN equals nothing).
using ModelInputs = std::variant<CdCurve, BandedBc, Chronograph, ShapeInputs>;

/// The messages of a refused model: fixed English sentences, in a fixed order.
using ModelMessages = std::vector<std::string>;

/// A named custom drag model.
struct BulletModel {
    std::uint32_t version = 1;
    std::string name;                   ///< trimmed, never empty when made by `solve`
    ModelInputs inputs;                 ///< as given to `solve`, unsorted and uncleaned
    std::vector<engine::MachCd> curve;  ///< Mach strictly increasing, Cd above 0 (when made by `solve`)
    std::vector<BcBand> fitted;         ///< chronograph models: one pair per neighbouring pair of readings

    /// The model of these inputs, or everything the user must fix. Checks every input of the kind and
    /// computes only when they pass.
    [[nodiscard]] static std::expected<BulletModel, ModelMessages> solve(std::string_view name,
                                                                         ModelInputs inputs);

    /// One line for the Set screen: "Cd curve, 5 points", "Banded BC on G7, 3 bands", …
    [[nodiscard]] std::string summary() const;

    friend bool operator==(const BulletModel&, const BulletModel&) = default;
};

/// The bullet checks shared by banded BCs and chronograph readings: the reference table, the weight and the
/// diameter. Appends its messages.
void check_bullet(std::string_view reference, ModelMessages& messages, double mass_kg, double diameter_m);

/// The Cd-curve step of `solve`: the messages of the points are appended; the curve (the points sorted by
/// Mach) is given when `messages` is then empty.
[[nodiscard]] std::optional<std::vector<engine::MachCd>> solve_curve(std::span<const engine::MachCd> points,
                                                                     ModelMessages& messages);

/// The standard table of a reference code typed in any letter case with blanks around it; none for
/// "custom" and every other text.
[[nodiscard]] std::optional<engine::DragKind> reference_table(std::string_view reference);

// ---- The model library --------------------------------------------------------------------------------

/// Two model names are the same name when, trimmed of white space, they are equal ignoring ASCII case.
[[nodiscard]] bool same_name(std::string_view a, std::string_view b);

/// What `ModelLibrary::apply` did to a profile's drag setting.
struct ApplyOutcome {
    enum class Kind : std::uint8_t { NotCustom, Applied, Missing };
    Kind kind = Kind::NotCustom;
    std::string name;  ///< Applied: the model's name as stored; Missing: the name the setting gave
    friend bool operator==(const ApplyOutcome&, const ApplyOutcome&) = default;
};

/// The bullet models the application knows, in insertion order.
struct ModelLibrary {
    std::uint32_t version = 0;  ///< 0 when new; 1 after a `put`
    std::vector<BulletModel> models;

    /// The first model of that name (`same_name`), or null.
    [[nodiscard]] const BulletModel* get(std::string_view name) const;

    /// Adds the model, or replaces the model named `replacing` in place. Fails, changing nothing, when
    /// another model already has the new model's name: "A model named \"{}\" already exists.".
    [[nodiscard]] std::expected<void, std::string> put(
        BulletModel model, std::optional<std::string_view> replacing = std::nullopt);

    /// Refreshes a profile's custom drag setting from the model it names.
    ApplyOutcome apply(DragModelSetting& setting) const;

    /// Every model ordered for display: by the lower-cased name, byte by byte; equal keys keep their order.
    [[nodiscard]] std::vector<std::reference_wrapper<const BulletModel>> sorted() const;

    /// A free name for a copy: "{} copy", then "{} copy 2", "{} copy 3" …
    [[nodiscard]] std::string copy_name(std::string_view name) const;

    /// Reads the older JSON library text: "the model library is damaged: {}", or "the model library was
    /// written by a newer app (format {}); update this app" for a format of 2 or more.
    [[nodiscard]] static std::expected<ModelLibrary, std::string> from_text(std::string_view text);

    friend bool operator==(const ModelLibrary&, const ModelLibrary&) = default;
};

// ---- The JSON form (read only) -------------------------------------------------------------------------

/// A whole library from JSON text, with nothing but white space after the value; nothing is validated. The
/// error is the reader's text, ending in " at line {} column {}".
[[nodiscard]] std::expected<ModelLibrary, json::Error> library_from_json(std::string_view text);

/// One `ModelInputs` from a value already parsed (the "inputs" of a conversion-service reply).
[[nodiscard]] std::expected<ModelInputs, json::Error> inputs_from_json(const json::Value& value);
[[nodiscard]] std::expected<ModelInputs, json::Error> inputs_from_json(const nlohmann::json& value);

}  // namespace vesk::api
