/*
 * Turns four kinds of bullet input (Cd points, BCs by velocity, chronograph readings, dimensions)
 * into a drag curve, keeps the resulting models in a library and reads both from JSON.
 * BulletModel::solve picks a solver by the kind of input, and all of them add to one message list;
 * a model comes back only if that list is still empty at the end. The JSON readers check the form
 * of a record, not its physical ranges, and take a stored curve as written without solving it
 * again. Library lookups go through same_name. Applying a model copies its curve into the drag
 * setting, so a later change to the model reaches that setting only when it is applied again.
 */
#include "api/bullet_model.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "api/control_chars.h"
#include "api/form.h"
#include "api/strings.h"
#include "api/units.h"
#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/shape.h"

namespace vesk::api {
namespace {

using json::Error;
using json::Value;
using Step = std::expected<void, Error>;

// The solver's speed of sound at 288.15 K, 20.0467 x sqrt(288.15): banded BC velocities are divided by it to
// give Mach, and fitted Mach numbers multiplied by it to give velocities.
constexpr double kSpeedOfSound_mps = 340.29236345156716;

// Zero passes, NaN and infinity don't. It serves values where 0 has a meaning, such as a reading
// at distance 0 or a flat base.
bool non_negative(double v) {
    return engine::is_finite(v) && v >= 0.0;
}

std::string solver_failed(const engine::SolverError& e) {
    return fmt::format("The model couldn't be solved: {}.", e.text());
}

// Full Unicode upper-casing (the reference is shown as typed, in capitals).
std::string upper(std::string_view text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // pass as ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return ascii_upper(text);
    }
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result the same on every system; under Turkish rules "i" would
    // become a dotted capital.
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

engine::BulletShape estimate_shape(const ShapeInputs& s) {
    const double d = s.diameter_m;
    engine::BulletShape shape;
    shape.diameter_m = d;
    shape.length_cal = s.length_m / d;
    shape.nose_cal = s.nose_m / d;
    shape.boattail_cal = s.boattail_m / d;
    shape.base_cal = s.base_m / d;
    shape.meplat_cal = s.meplat_m / d;
    shape.rt_r = s.rt_r;
    shape.band_cal = 1.0;
    shape.boundary_layer = engine::BoundaryLayer::TurbulentTurbulent;
    return shape;
}

// What a solver hands back. Only the chronograph solver fills `fitted`, with the BCs it found on
// the way to the curve; the other kinds leave it empty.
struct Solved {
    std::vector<engine::MachCd> curve;
    std::vector<BcBand> fitted;
};

// Gathers every input problem before giving up, so the user sees them together, and calls the
// engine only when there are none. The bands go to the engine in the order typed; sorting is done
// on a copy of the velocities, just to find duplicates.
std::optional<Solved> solve_banded(const BandedBc& in, ModelMessages& msgs) {
    check_bullet(in.reference, msgs, in.mass_kg, in.diameter_m);
    if (in.bands.empty()) msgs.emplace_back("Enter at least one BC.");
    // NaN and infinity are refused along with 0 and negatives; exactly 2 is allowed.
    if (std::any_of(in.bands.begin(), in.bands.end(),
                    [](const BcBand& b) { return !engine::is_finite_positive(b.bc) || b.bc > 2.0; })) {
        msgs.emplace_back("Each BC must be above 0 and at most 2.");
    }
    if (std::any_of(in.bands.begin(), in.bands.end(),
                    [](const BcBand& b) { return !engine::is_finite_positive(b.velocity_mps); })) {
        msgs.emplace_back("Each BC needs the velocity it is for.");
    }
    std::vector<double> velocities;
    velocities.reserve(in.bands.size());
    for (const BcBand& b : in.bands) velocities.push_back(b.velocity_mps);
    // The checks above only add messages, so a NaN can still be in this list. A plain < would then
    // break the ordering that std::sort requires.
    std::sort(velocities.begin(), velocities.end(), engine::TotalLess{});
    // Sorting has put equal velocities side by side, so comparing neighbours finds every repeat.
    // The comparison is exact: 800 and 800.1 count as two velocities.
    if (std::adjacent_find(velocities.begin(), velocities.end()) != velocities.end()) {
        msgs.emplace_back("Each velocity can appear only once.");
    }
    // The list is shared with the caller, so a bad model name also stops the work here. Passing
    // this point also means check_bullet accepted the reference, which is what allows the
    // reference_table result to be dereferenced below.
    if (!msgs.empty()) return std::nullopt;

    std::vector<engine::BcAt> points;
    points.reserve(in.bands.size());
    // A band at 680.58 m/s becomes Mach 680.58 / 340.29 = 2.0.
    for (const BcBand& b : in.bands) points.push_back({b.velocity_mps / kSpeedOfSound_mps, b.bc});
    auto curve = engine::cd_from_bc(*reference_table(in.reference), points, in.mass_kg, in.diameter_m);
    if (!curve) {
        msgs.push_back(solver_failed(curve.error()));
        return std::nullopt;
    }
    return Solved{std::move(*curve), {}};
}

// Works in two stages: the readings and their air give BCs at certain Mach numbers, then those BCs
// give the Cd curve in the same way as for typed bands. The BCs are also kept as velocity bands
// for the model's `fitted` list.
std::optional<Solved> solve_chronograph(const Chronograph& in, ModelMessages& msgs) {
    check_bullet(in.reference, msgs, in.mass_kg, in.diameter_m);
    const ModelAir& air = in.air;
    // Humidity is a fraction, so 0.5 passes and 50 is refused. NaN needs its own test, because it
    // is neither below 0 nor above 1 and would slip through both comparisons.
    if (!engine::is_finite_positive(air.temperature_k) || !engine::is_finite_positive(air.pressure_pa) ||
        std::isnan(air.humidity) || air.humidity < 0.0 || air.humidity > 1.0) {
        msgs.emplace_back("Enter the temperature, pressure and humidity the readings were taken in.");
    }
    // A BC comes from speed lost between two distances, so one reading says nothing. Only the
    // count is tested here; readings that share a distance are left to the engine call below.
    if (in.readings.size() < 2) msgs.emplace_back("Enter at least two readings, at different distances.");
    if (std::any_of(in.readings.begin(), in.readings.end(), [](const Reading& r) {
            return !non_negative(r.distance_m) || !engine::is_finite_positive(r.velocity_mps);
        })) {
        msgs.emplace_back("Each reading needs a distance and a velocity.");
    }
    if (!msgs.empty()) return std::nullopt;

    // Never empty here: an unknown reference has added a message in check_bullet, and the return
    // above has taken it.
    const engine::DragKind table = *reference_table(in.reference);
    std::vector<engine::VelocityAt> readings;
    readings.reserve(in.readings.size());
    for (const Reading& r : in.readings) readings.push_back({r.distance_m, r.velocity_mps});
    const engine::Atmosphere atmosphere{air.temperature_k, air.pressure_pa, air.humidity, air.altitude_m};
    auto bcs = engine::bc_from_velocities(table, atmosphere, readings);
    if (!bcs) {
        // Every failure of the fit gets this one text, whatever reason the engine gave.
        msgs.emplace_back(
            "The readings must be at different distances and slow down with distance, by an amount a bullet "
            "can "
            "lose in that air.");
        return std::nullopt;
    }
    Solved out;
    out.fitted.reserve(bcs->size());
    // Undoes the division made in solve_banded with the same constant, whatever air the readings
    // were taken in. A BC fitted at Mach 2 is listed at 680.58 m/s, and typing that band into a
    // banded BC leads back to Mach 2.
    for (const engine::BcAt& p : *bcs) out.fitted.push_back({p.mach * kSpeedOfSound_mps, p.bc});
    auto curve = engine::cd_from_bc(table, *bcs, in.mass_kg, in.diameter_m);
    if (!curve) {
        msgs.push_back(solver_failed(curve.error()));
        return std::nullopt;
    }
    out.curve = std::move(*curve);
    return out;
}

// Checks in two rounds. The first looks at each dimension alone, the second compares dimensions
// with each other, which makes sense only once they are known to be finite numbers. Each round
// reports all its problems before returning.
std::optional<Solved> solve_shape(const ShapeInputs& s, ModelMessages& msgs) {
    // Counting from here, instead of testing for an empty list, lets the shape be checked and
    // estimated even if the caller has already complained about the name.
    const std::size_t before = msgs.size();
    if (!engine::is_finite_positive(s.diameter_m)) msgs.emplace_back("Enter the bullet diameter.");
    if (!engine::is_finite_positive(s.length_m)) msgs.emplace_back("Enter the bullet length.");
    if (!engine::is_finite_positive(s.nose_m)) msgs.emplace_back("Enter the nose length.");
    if (!non_negative(s.boattail_m))
        msgs.emplace_back("The boat-tail length can't be negative (0 for a flat base).");
    if (!non_negative(s.meplat_m)) msgs.emplace_back("The meplat diameter can't be negative.");
    if (!engine::is_finite(s.rt_r) || s.rt_r < 0.0 || s.rt_r > 1.0) {
        msgs.emplace_back("Ogive RT/R must be from 0 to 1 (1 for a tangent ogive).");
    }
    if (msgs.size() != before) return std::nullopt;

    // Equality is refused too: some length must remain between the nose and the boat tail.
    if (!(s.nose_m + s.boattail_m < s.length_m)) {
        msgs.emplace_back("The nose and boat tail together must be shorter than the bullet.");
    }
    // A base equal to the bullet diameter is allowed, being the flat base; a base of 0 is not.
    if (!engine::is_finite_positive(s.base_m) || s.base_m > s.diameter_m) {
        msgs.emplace_back(
            "The base diameter must be above 0 and no larger than the bullet diameter (equal for a flat "
            "base).");
    }
    // Strictly smaller, so the nose has to narrow at least a little. A meplat of 0, a sharp point,
    // passes.
    if (!(s.meplat_m < s.diameter_m))
        msgs.emplace_back("The meplat must be smaller than the bullet diameter.");
    if (msgs.size() != before) return std::nullopt;

    // The estimate runs even without a name, so that its own failure is reported with the name's message.
    auto curve = engine::cd_from_shape(estimate_shape(s));
    if (!curve) msgs.push_back(solver_failed(curve.error()));
    // Tests the whole list, unlike the rounds above: a curve that was found is dropped if the name
    // was refused. A failed estimate has just added its message, so the dereference below is
    // reached only with a curve.
    if (!msgs.empty()) return std::nullopt;
    return Solved{std::move(*curve), {}};
}

// ---- JSON reading ----------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 4> kKindTags = {"cd_curve", "banded_bc", "chronograph", "shape"};
// read_inputs casts the position of a tag straight to NoseKind, so this order must follow that
// enum.
constexpr std::array<std::string_view, 3> kNoseTags = {"tangent", "secant", "hybrid"};

// Returns the position of the tag in `names`, which the callers switch on or cast. The match is
// exact, so "Tangent" is refused where "tangent" is read.
template <std::size_t N>
std::expected<std::size_t, Error> variant_index(const Value& v,
                                                const std::array<std::string_view, N>& names) {
    if (v.kind != json::Kind::String) {
        return std::unexpected(json::invalid_type(v, "a variant name"));
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (v.text == names[i]) return i;
    }
    return std::unexpected(json::unknown_variant(v, names));
}

Step put_number(double& out, const Value& v) {
    return json::Fields::put_number(out, v);
}
// A text of the record; `field` names it in an error (a control character is refused).
Step put_text(std::string& out, const Value& v, std::string_view field) {
    return json::Fields::put_text(out, v, field);
}

// `out` is written only once the value has been read, so a failure leaves it as it was.
Step put_u32(std::uint32_t& out, const Value& v) {
    auto r = json::Fields::u32(v);
    if (!r) return std::unexpected(r.error());
    out = *r;
    return {};
}

// The first key, in declared order, that is required and was not given.
template <std::size_t N>
Step check_required(const Value& object, const std::array<std::string_view, N>& keys,
                    const std::vector<bool>& seen, std::initializer_list<std::size_t> optional = {}) {
    // `seen` runs parallel to `keys`, and `optional` holds positions in `keys`, not names.
    // Reordering a key list therefore means changing the positions its caller passes: with {4},
    // the fifth key may be absent.
    for (std::size_t i = 0; i < N; ++i) {
        if (seen[i] || std::find(optional.begin(), optional.end(), i) != optional.end()) continue;
        return std::unexpected(json::missing_field(keys[i], object));
    }
    return {};
}

// Reads an array item by item with `read_one` and stops at the first bad item. `out` then holds
// the items read so far, which does no harm because the readers in this file return the error and
// drop the unfinished record.
template <class T, class ReadOne>
Step put_list(std::vector<T>& out, const Value& v, std::string_view expected, ReadOne read_one) {
    if (v.kind != json::Kind::Array) return std::unexpected(json::invalid_type(v, expected));
    out.clear();
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
        auto r = read_one(item);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
    return {};
}

std::expected<engine::MachCd, Error> read_pair(const Value& v) {
    if (v.kind != json::Kind::Array) return std::unexpected(json::invalid_type(v, "a [Mach, Cd] pair"));
    // The length is tested before the items are touched, as both are read by index below.
    if (v.items.size() != 2) {
        return std::unexpected(
            Error{fmt::format("invalid length {}, expected a [Mach, Cd] pair of two numbers", v.items.size()),
                  v.end});
    }
    auto mach = json::Fields::number(v.items[0]);
    if (!mach) return std::unexpected(mach.error());
    auto cd = json::Fields::number(v.items[1]);
    if (!cd) return std::unexpected(cd.error());
    return engine::MachCd{*mach, *cd};
}

Step put_pairs(std::vector<engine::MachCd>& out, const Value& v) {
    return put_list(out, v, "a list of [Mach, Cd] pairs", read_pair);
}

// The pattern shared by the object readers: read_members calls back with a key's position in
// `keys` and its value, then reports which keys it saw, and check_required refuses the record if
// one is missing. Here position 0 is the velocity and the other is the BC.
std::expected<BcBand, Error> read_band(const Value& v) {
    static constexpr std::array<std::string_view, 2> keys = {"velocity_mps", "bc"};
    BcBand b;
    auto seen = json::read_members(v, keys, "a BC object", [&](std::size_t i, const Value& m) -> Step {
        return put_number(i == 0 ? b.velocity_mps : b.bc, m);
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto r = check_required(v, keys, *seen); !r) return std::unexpected(r.error());
    return b;
}

Step put_bands(std::vector<BcBand>& out, const Value& v) {
    return put_list(out, v, "a list of BC objects", read_band);
}

// Only the form is checked. A negative distance is read here and is refused when solve_chronograph
// runs on the inputs.
std::expected<Reading, Error> read_reading(const Value& v) {
    static constexpr std::array<std::string_view, 2> keys = {"distance_m", "velocity_mps"};
    Reading r;
    auto seen = json::read_members(v, keys, "a reading object", [&](std::size_t i, const Value& m) -> Step {
        return put_number(i == 0 ? r.distance_m : r.velocity_mps, m);
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto c = check_required(v, keys, *seen); !c) return std::unexpected(c.error());
    return r;
}

// Fills the caller's air directly, so an error can leave it half read. All four members are
// required, the altitude included.
Step put_air(ModelAir& air, const Value& v) {
    static constexpr std::array<std::string_view, 4> keys = {"temperature_k", "pressure_pa", "humidity",
                                                             "altitude_m"};
    auto seen = json::read_members(v, keys, "an air object", [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0:
                return put_number(air.temperature_k, m);
            case 1:
                return put_number(air.pressure_pa, m);
            case 2:
                return put_number(air.humidity, m);
            default:
                return put_number(air.altitude_m, m);
        }
    });
    if (!seen) return std::unexpected(seen.error());
    return check_required(v, keys, *seen);
}

// Reads the members twice: once for `kind` alone, then with the key list of that kind. Each of
// those lists starts with "kind", which the callback accepts without reading it again, so a kind's
// own members begin at position 1 and the case numbers must be kept in step with the list.
std::expected<ModelInputs, Error> read_inputs(const Value& v) {
    constexpr std::string_view expected = "a model inputs object with a `kind`";
    // The tag may stand anywhere among the members: find it first, then read the kind's own members.
    static constexpr std::array<std::string_view, 1> kind_key = {"kind"};
    const Value* kind_value = nullptr;
    auto tagged = json::read_members(v, kind_key, expected, [&](std::size_t, const Value& m) -> Step {
        // Keeps a pointer instead of a copy, which relies on `m` being the member inside `v` and
        // not a temporary.
        kind_value = &m;
        return {};
    });
    if (!tagged) return std::unexpected(tagged.error());
    if (kind_value == nullptr) return std::unexpected(json::missing_field("kind", v));
    auto kind = variant_index(*kind_value, kKindTags);
    if (!kind) return std::unexpected(kind.error());

    // The cases follow the order of kKindTags. Shape is the default because variant_index yields 0
    // to 3 only; a fifth tag would end up there too unless it gets a case of its own.
    switch (*kind) {
        case 0: {
            static constexpr std::array<std::string_view, 2> keys = {"kind", "points"};
            CdCurve c;
            auto seen = json::read_members(v, keys, expected, [&](std::size_t i, const Value& m) -> Step {
                return i == 0 ? Step{} : put_pairs(c.points, m);
            });
            if (!seen) return std::unexpected(seen.error());
            if (auto r = check_required(v, keys, *seen); !r) return std::unexpected(r.error());
            return c;
        }
        case 1: {
            static constexpr std::array<std::string_view, 5> keys = {"kind", "reference", "mass_kg",
                                                                     "diameter_m", "bands"};
            BandedBc b;
            auto seen = json::read_members(v, keys, expected, [&](std::size_t i, const Value& m) -> Step {
                switch (i) {
                    case 0:
                        return {};
                    case 1:
                        return put_text(b.reference, m, "reference");
                    case 2:
                        return put_number(b.mass_kg, m);
                    case 3:
                        return put_number(b.diameter_m, m);
                    default:
                        return put_bands(b.bands, m);
                }
            });
            if (!seen) return std::unexpected(seen.error());
            if (auto r = check_required(v, keys, *seen); !r) return std::unexpected(r.error());
            return b;
        }
        case 2: {
            static constexpr std::array<std::string_view, 6> keys = {"kind",       "reference", "mass_kg",
                                                                     "diameter_m", "air",       "readings"};
            Chronograph c;
            auto seen = json::read_members(v, keys, expected, [&](std::size_t i, const Value& m) -> Step {
                switch (i) {
                    case 0:
                        return {};
                    case 1:
                        return put_text(c.reference, m, "reference");
                    case 2:
                        return put_number(c.mass_kg, m);
                    case 3:
                        return put_number(c.diameter_m, m);
                    case 4:
                        return put_air(c.air, m);
                    default:
                        return put_list(c.readings, m, "a list of reading objects", read_reading);
                }
            });
            if (!seen) return std::unexpected(seen.error());
            if (auto r = check_required(v, keys, *seen); !r) return std::unexpected(r.error());
            return c;
        }
        default: {
            static constexpr std::array<std::string_view, 10> keys = {
                "kind",       "mass_kg", "diameter_m", "length_m", "nose_m",
                "boattail_m", "base_m",  "meplat_m",   "nose",     "rt_r"};
            ShapeInputs s;
            auto seen = json::read_members(v, keys, expected, [&](std::size_t i, const Value& m) -> Step {
                switch (i) {
                    case 0:
                        return {};
                    case 1:
                        return put_number(s.mass_kg, m);
                    case 2:
                        return put_number(s.diameter_m, m);
                    case 3:
                        return put_number(s.length_m, m);
                    case 4:
                        return put_number(s.nose_m, m);
                    case 5:
                        return put_number(s.boattail_m, m);
                    case 6:
                        return put_number(s.base_m, m);
                    case 7:
                        return put_number(s.meplat_m, m);
                    case 8: {
                        auto nose = variant_index(m, kNoseTags);
                        if (!nose) return std::unexpected(nose.error());
                        s.nose = static_cast<NoseKind>(*nose);
                        return {};
                    }
                    default:
                        return put_number(s.rt_r, m);
                }
            });
            if (!seen) return std::unexpected(seen.error());
            // Position 1 is mass_kg: a shape record may leave it out, since the estimate doesn't
            // use the mass. rt_r is required even though `nose` is given, as it isn't filled in
            // from the nose kind here.
            if (auto r = check_required(v, keys, *seen, {1}); !r) return std::unexpected(r.error());
            return s;
        }
    }
}

// Reads a solved model as it was stored. The curve comes from the record and isn't compared with
// what the inputs would give.
std::expected<BulletModel, Error> read_model(const Value& v) {
    static constexpr std::array<std::string_view, 5> keys = {"version", "name", "inputs", "curve", "fitted"};
    BulletModel model;
    auto seen =
        json::read_members(v, keys, "a bullet model object", [&](std::size_t i, const Value& m) -> Step {
            switch (i) {
                case 0:
                    return put_u32(model.version, m);
                case 1:
                    return put_text(model.name, m, "name");
                case 2: {
                    auto in = read_inputs(m);
                    if (!in) return std::unexpected(in.error());
                    model.inputs = std::move(*in);
                    return {};
                }
                case 3:
                    return put_pairs(model.curve, m);
                default:
                    return put_bands(model.fitted, m);
            }
        });
    if (!seen) return std::unexpected(seen.error());
    // Position 4 is `fitted`, which may be absent; the list then stays empty, as it does for kinds
    // that fit no BCs.
    if (auto r = check_required(v, keys, *seen, {4}); !r) return std::unexpected(r.error());
    return model;
}

// No member is required: an empty object reads as a library of format 1 without models.
std::expected<ModelLibrary, Error> read_library(const Value& v) {
    static constexpr std::array<std::string_view, 2> keys = {"version", "models"};
    ModelLibrary library;
    library.version = 1;
    auto seen =
        json::read_members(v, keys, "a model library object", [&](std::size_t i, const Value& m) -> Step {
            if (i == 0) return put_u32(library.version, m);
            return put_list(library.models, m, "a list of bullet model objects", read_model);
        });
    if (!seen) return std::unexpected(seen.error());
    return library;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------------------

std::string_view nose_label(NoseKind kind) {
    // With no default case, compilers can warn when a kind is added and not handled. Tangent
    // shares the final return with a value outside the enum.
    switch (kind) {
        case NoseKind::Secant:
            return "Secant";
        case NoseKind::Hybrid:
            return "Hybrid";
        case NoseKind::Tangent:
            break;
    }
    return "Tangent";
}

// The ratio runs from 0 to 1, with 1 for a tangent ogive, the range solve_shape accepts. Hybrid
// sits midway between secant and tangent.
double default_rt_r(NoseKind kind) {
    switch (kind) {
        case NoseKind::Secant:
            return 0.5;
        case NoseKind::Hybrid:
            return 0.75;
        case NoseKind::Tangent:
            break;
    }
    return 1.0;
}

std::vector<std::string> ShapeInputs::warnings() const {
    std::vector<std::string> out;
    // Without a usable diameter the ratios in estimate_shape would be infinite or NaN, so there is
    // nothing to warn about yet; solve_shape reports the diameter itself.
    if (!engine::is_finite_positive(diameter_m)) return out;
    for (std::string_view w : estimate_shape(*this).warnings()) out.emplace_back(w);
    return out;
}

// ---- Solving ---------------------------------------------------------------------------------------------

std::optional<engine::DragKind> reference_table(std::string_view reference) {
    // Empty for a code that isn't known and for the custom choice, which stands for no standard
    // table. Callers that dereference the result must have run check_bullet first.
    const std::optional<DragChoice> choice = DragChoice::from_code(reference);
    if (!choice || choice->value == DragChoice::Custom) return std::nullopt;
    // The form's choices list the standard tables in the engine's table order.
    return static_cast<engine::DragKind>(choice->value);
}

// Shared by the two solvers that work from BCs. It returns nothing: callers learn of a problem
// from the message list no longer being empty.
void check_bullet(std::string_view reference, ModelMessages& messages, double mass_kg, double diameter_m) {
    if (!reference_table(reference))
        messages.emplace_back("Pick the reference drag model the BCs are on (G1 or G7).");
    if (!engine::is_finite_positive(mass_kg)) messages.emplace_back("Enter the bullet weight.");
    if (!engine::is_finite_positive(diameter_m)) messages.emplace_back("Enter the bullet diameter.");
}

// Returns the points in order of Mach number, or nothing if the list holds any message, including
// one the caller had put there. Fewer than two points ends the check at once; the other problems
// are gathered and reported together.
std::optional<std::vector<engine::MachCd>> solve_curve(std::span<const engine::MachCd> points,
                                                       ModelMessages& messages) {
    if (points.size() < 2) {
        messages.emplace_back("A Cd curve needs at least two points.");
        return std::nullopt;
    }
    // Mach 10 itself is allowed, whereas a Cd of exactly 2 is refused below.
    if (std::any_of(points.begin(), points.end(), [](const engine::MachCd& p) {
            return !engine::is_finite_positive(p.mach) || p.mach > 10.0;
        })) {
        messages.emplace_back("Each Mach number must be above 0 and at most 10.");
    }
    if (std::any_of(points.begin(), points.end(), [](const engine::MachCd& p) {
            return !engine::is_finite_positive(p.cd) || p.cd >= 2.0;
        })) {
        messages.emplace_back("Each Cd must be above 0 and below 2.");
    }
    // Sorts a copy, so a model's inputs keep the order in which the points were typed and only its
    // curve is in Mach order.
    std::vector<engine::MachCd> sorted(points.begin(), points.end());
    // Bad points have only been reported so far, so a NaN may still be here and needs an ordering
    // that can place it.
    std::stable_sort(sorted.begin(), sorted.end(), [](const engine::MachCd& a, const engine::MachCd& b) {
        return engine::total_less(a.mach, b.mach);
    });
    // Typed as 1.2, 0.9, 1.2 the points now stand as 0.9, 1.2, 1.2, and the equal neighbours show
    // the repeat.
    if (std::adjacent_find(sorted.begin(), sorted.end(),
                           [](const engine::MachCd& a, const engine::MachCd& b) {
                               return a.mach == b.mach;
                           }) != sorted.end()) {
        messages.emplace_back("Each Mach number can appear only once.");
    }
    if (!messages.empty()) return std::nullopt;
    return sorted;
}

// A bad name doesn't end the work early: the solver still checks the inputs, so its messages join
// those about the name. On failure the caller gets the whole list, on success a model of format 1
// with the trimmed name.
std::expected<BulletModel, ModelMessages> BulletModel::solve(std::string_view name, ModelInputs inputs) {
    ModelMessages msgs;
    std::string trimmed(trim_ws(name));
    if (trimmed.empty()) msgs.emplace_back("Give the model a name.");
    // The name is stored in the model's workbook and in every profile that flies on it.
    if (control_character(trimmed)) msgs.emplace_back("The model name holds a control character.");

    // The solvers only borrow `inputs`, which is moved into the model after they have finished. A
    // new kind of input needs its own branch here, since anything unmatched goes to solve_shape.
    std::optional<Solved> solved = std::visit(
        [&](const auto& in) -> std::optional<Solved> {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, CdCurve>) {
                auto points = solve_curve(in.points, msgs);
                if (!points) return std::nullopt;
                return Solved{std::move(*points), {}};
            } else if constexpr (std::is_same_v<T, BandedBc>) {
                return solve_banded(in, msgs);
            } else if constexpr (std::is_same_v<T, Chronograph>) {
                return solve_chronograph(in, msgs);
            } else {
                return solve_shape(in, msgs);
            }
        },
        inputs);
    // The solvers already return nothing while the list holds a message. The second test keeps
    // that rule in place for a solver that might not.
    if (!solved || !msgs.empty()) return std::unexpected(std::move(msgs));
    return BulletModel{1, std::move(trimmed), std::move(inputs), std::move(solved->curve),
                       std::move(solved->fitted)};
}

// Describes the inputs, not the curve, so the counts are of points, bands or readings as entered.
std::string BulletModel::summary() const {
    return std::visit(
        [](const auto& in) -> std::string {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, CdCurve>) {
                return fmt::format("Cd curve, {} points", in.points.size());
            } else if constexpr (std::is_same_v<T, BandedBc>) {
                return fmt::format("Banded BC on {}, {} band{}", upper(in.reference), in.bands.size(),
                                   in.bands.size() == 1 ? "" : "s");
            } else if constexpr (std::is_same_v<T, Chronograph>) {
                // No singular is needed, as solve_chronograph asks for at least two readings.
                return fmt::format("Chronograph on {}, {} readings", upper(in.reference), in.readings.size());
            } else {
                return fmt::format("Bullet shape, {} nose (estimate)", to_lower(nose_label(in.nose)));
            }
        },
        inputs);
}

// ---- The library -----------------------------------------------------------------------------------------

bool same_name(std::string_view a, std::string_view b) {
    // Ignores letter case and outer blanks, so " My Load" and "my load" are one model. Lookup,
    // replacing and the choice of a copy's name all rest on this test, so changing it changes
    // which names can stand side by side.
    return ascii_iequal(trim_ws(a), trim_ws(b));
}

// The pointer leads into `models`, so use it before the list changes: adding a model may move them
// all. If several names match, the first in stored order wins.
const BulletModel* ModelLibrary::get(std::string_view name) const {
    for (const BulletModel& m : models) {
        if (same_name(m.name, name)) return &m;
    }
    return nullptr;
}

std::expected<void, std::string> ModelLibrary::put(BulletModel model,
                                                   std::optional<std::string_view> replacing) {
    // All names are checked before anything is changed, so a refusal leaves the library as it was.
    // The model being replaced doesn't count as a clash: "A" can be saved over "A", or renamed to
    // "B" as long as no other model is called "B".
    for (const BulletModel& m : models) {
        if (same_name(m.name, model.name) && !(replacing && same_name(m.name, *replacing))) {
            return std::unexpected(fmt::format("A model named \"{}\" already exists.", model.name));
        }
    }
    // Replacing keeps the model's place in the list. If `replacing` names no model, the search
    // ends at end() and the new one is appended.
    auto old = replacing ? std::find_if(models.begin(), models.end(),
                                        [&](const BulletModel& m) { return same_name(m.name, *replacing); })
                         : models.end();
    if (old != models.end()) {
        *old = std::move(model);
    } else {
        models.push_back(std::move(model));
    }
    // A library read with format 0 becomes format 1 with its first successful put.
    version = 1;
    return {};
}

// Copies the named model's curve into the setting and reports what happened. A setting that isn't
// custom, or names no model, is left untouched and gets the default outcome.
ApplyOutcome ModelLibrary::apply(DragModelSetting& setting) const {
    if (!setting.is_custom() || !setting.model) return {};
    const BulletModel* m = get(*setting.model);
    // The points aren't cleared in this case, so the setting keeps the curve it had before.
    if (m == nullptr) return {ApplyOutcome::Kind::Missing, *setting.model};
    setting.points.clear();
    setting.points.reserve(m->curve.size());
    for (const engine::MachCd& p : m->curve) setting.points.emplace_back(p.mach, p.cd);
    // Takes over the library's spelling, as the lookup may have matched a name that differs in
    // case or blanks.
    setting.model = m->name;
    return {ApplyOutcome::Kind::Applied, m->name};
}

// Lower-cases each name once and sorts those keys with their positions, leaving `models` in stored
// order. The order is by bytes, so "load 10" comes before "load 9", and equal keys keep their
// stored order. The references are valid only until the list changes.
std::vector<std::reference_wrapper<const BulletModel>> ModelLibrary::sorted() const {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) keys.emplace_back(to_lower(models[i].name), i);
    // std::string compares bytes as unsigned char: a shorter key that is a prefix of a longer one comes
    // first.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::reference_wrapper<const BulletModel>> out;
    out.reserve(models.size());
    for (const auto& k : keys) out.emplace_back(models[k.second]);
    return out;
}

// Tries "X copy", then "X copy 2", "X copy 3" and so on until a name is free. Numbering starts at
// 2 because the plain "X copy" counts as the first. The name is only proposed, not reserved.
std::string ModelLibrary::copy_name(std::string_view name) const {
    std::string candidate = fmt::format("{} copy", trim_ws(name));
    if (get(candidate) == nullptr) return candidate;
    // At most models.size() names are taken, so a free number is found within that many steps.
    for (std::size_t n = 2;; ++n) {
        std::string numbered = fmt::format("{} {}", candidate, n);
        if (get(numbered) == nullptr) return numbered;
    }
}

std::expected<ModelLibrary, std::string> ModelLibrary::from_text(std::string_view text) {
    auto library = library_from_json(text);
    if (!library)
        return std::unexpected(fmt::format("the model library is damaged: {}", library.error().text()));
    // Formats 0 and 1 pass, and so does a text without a version, which was read as 1.
    if (library->version >= 2) {
        return std::unexpected(fmt::format(
            "the model library was written by a newer app (format {}); update this app", library->version));
    }
    return std::move(*library);
}

// ---- JSON ------------------------------------------------------------------------------------------------

std::expected<ModelLibrary, json::Error> library_from_json(std::string_view text) {
    // Syntax errors and errors in the record's form come back as the same type. The format number
    // isn't judged here; ModelLibrary::from_text does that.
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error());
    return read_library(*value);
}

std::expected<ModelInputs, json::Error> inputs_from_json(const json::Value& value) {
    return read_inputs(value);
}

std::expected<ModelInputs, json::Error> inputs_from_json(const nlohmann::json& value) {
    // Converting first sends both overloads through the same reader, so the same rules apply to
    // either source.
    auto converted = json::from_nlohmann(value);
    if (!converted) return std::unexpected(converted.error());
    return read_inputs(*converted);
}

}  // namespace vesk::api
