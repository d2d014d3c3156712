/*
 * Keeps a bullet model as editable texts and turns it into SI inputs and back. `blank`,
 * `from_model`, `take_paste` and `apply_bullet` write the texts; `inputs` parses those of the
 * current tab, and `solve` hands them to `BulletModel::solve` and remembers the outcome. The texts
 * carry no unit of their own, so `display_units` has to name the units they were written in;
 * `cycle` changes both together. `result_line` words a solved model in one sentence, and the
 * `lerp` overloads read values off curves, among them the G7 table it compares a shape with.
 */
#include "api/model_form.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/model_text.h"
#include "api/strings.h"
#include "engine/drag.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::api {
namespace {

// Stands for a number that couldn't be read, so that `inputs` can fill a whole structure and leave
// the verdict to the solver. `lerp_in` also gives it when there are no points.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Decimals of the texts the form writes.
constexpr int kWeightDecimals = 1;
// `from_model` and `cycle` both write with these decimals, so `inputs` afterwards reads the
// rounded text and not the full SI value.
constexpr int kLengthDecimals = 4;
constexpr int kBcDecimals = 3;
constexpr int kVelocityDecimals = 0;
constexpr int kDistanceDecimals = 0;
constexpr int kTemperatureDecimals = 1;
constexpr int kPressureDecimals = 2;
constexpr int kHumidityDecimals = 0;
constexpr int kAltitudeDecimals = 0;
constexpr int kMachDecimals = 3;
constexpr int kCdDecimals = 4;
constexpr int kRtRDecimals = 2;

// The quantity text of a positive SI value, else empty.
std::string positive_text(Quantity q, const DisplayUnits& units, int decimals, double si) {
    // Zero, negative, infinite and NaN values all give an empty text, so the field looks unfilled
    // instead of showing a number that can't be a weight or a diameter.
    return engine::is_finite_positive(si) ? fmt_quantity(q, units, decimals, si) : std::string();
}

// The text is read in `units`, which must be the ones it was written in; the result is in SI.
double quantity(std::string_view text, const DisplayUnits& units, Quantity q) {
    return parse_quantity(text, units, q).value_or(kNaN);
}

double plain(std::string_view text) {
    return parse(text).value_or(kNaN);
}

// Sectional density in lb/in^2 of a mass (kg) and diameter (m).
double sectional_density(double mass_kg, double diameter_m) {
    // The square is taken in inches. A 168 grain bullet of 0.308 in weighs 0.024 lb, and 0.024 /
    // (0.308 * 0.308) is about 0.253.
    const double d_in = diameter_m * kInchesPerMetre;
    return mass_kg * kPoundsPerKilogram / (d_in * d_in);
}

std::string velocity_text(double mps, const DisplayUnits& units) {
    return fmt::format("{} {}", fmt_quantity(Quantity::Velocity, units, 0, mps),
                       units.label(Quantity::Velocity));
}

// Rewrites a text of quantity `q` from one unit to another, when it can be read.
void convert(std::string& text, Quantity q, const DisplayUnits& from, const DisplayUnits& to, int decimals) {
    // A text that doesn't parse is left as typed. One that does goes through SI, so 2800 in fps
    // becomes 853 in m/s at 0 decimals (853.44 rounded).
    if (const std::optional<double> si = parse_quantity(text, from, q))
        text = fmt_quantity(q, to, decimals, *si);
}

// Only the view shrinks; the characters still belong to the caller. "1.2," becomes "1.2", and a
// piece of nothing but commas becomes empty, which `take_paste` then drops.
std::string_view trim_commas(std::string_view piece) {
    while (!piece.empty() && piece.front() == ',') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ',') piece.remove_suffix(1);
    return piece;
}

}  // namespace

std::string_view tab_label(ModelTab tab) {
    // There is no default label, so a compiler can warn when a new tab isn't handled. One case
    // breaks out to the final return, which gives every path a result.
    switch (tab) {
        case ModelTab::Chronograph:
            return "Chronograph";
        case ModelTab::CdCurve:
            return "Cd curve";
        case ModelTab::Shape:
            return "Bullet shape";
        case ModelTab::BandedBc:
            break;
    }
    return "Banded BC";
}

// A row with just one text filled isn't blank: `inputs` keeps it, and the empty half is parsed
// like any other text instead of the row vanishing unnoticed.
bool blank(const TextRow& row) {
    return is_blank(row[0]) && is_blank(row[1]);
}

// `from_model` starts from this form too, so what is set here is also what a loaded model shows in
// the fields its kind doesn't have.
ModelDraft ModelDraft::blank(const DisplayUnits& units, std::optional<double> weight_kg,
                             std::optional<double> diameter_m) {
    ModelDraft d;
    d.display_units = units;
    if (weight_kg) d.weight_text = positive_text(Quantity::Weight, units, kWeightDecimals, *weight_kg);
    if (diameter_m) d.diameter_text = positive_text(Quantity::Length, units, kLengthDecimals, *diameter_m);
    d.bc_rows.assign(1, TextRow{});
    d.reading_rows.assign(2, TextRow{});
    // 288.15 K and 101325 Pa are the sea-level values of the standard atmosphere, 15 °C and
    // 1013.25 hPa.
    d.air_texts = air_text(ModelAir{288.15, 101325.0, 0.0, 0.0}, units);
    // The default ratio belongs to a nose kind, so this argument and `nose_kind` below have to
    // name the same one.
    d.rt_r_text = num(kRtRDecimals, default_rt_r(NoseKind::Tangent));
    d.nose_kind = NoseKind::Tangent;
    d.tab = ModelTab::BandedBc;
    d.bcs_on_g7 = true;
    return d;
}

// The order of the four texts is fixed: `inputs` and `cycle` pick them by index. Humidity is a
// fraction in the model and a percentage in the text, so 0.5 is written as 50 and `inputs` divides
// by 100 again. Altitude isn't tested for being positive, since sea level and places below it are
// valid.
std::array<std::string, 4> ModelDraft::air_text(const ModelAir& air, const DisplayUnits& units) {
    return {
        engine::is_finite(air.temperature_k)
            ? fmt_quantity(Quantity::Temperature, units, kTemperatureDecimals, air.temperature_k)
            : std::string(),
        positive_text(Quantity::Pressure, units, kPressureDecimals, air.pressure_pa),
        num(kHumidityDecimals, air.humidity * 100.0),
        fmt_quantity(Quantity::Altitude, units, kAltitudeDecimals, air.altitude_m),
    };
}

ModelDraft ModelDraft::from_model(const BulletModel& model, const DisplayUnits& units) {
    // Starting from a blank form gives defaults to whatever this kind of model lacks: a Cd curve
    // leaves weight and diameter empty and the air standard.
    ModelDraft d = blank(units);
    d.name_text = model.name;
    d.editing_name = model.name;
    const auto bullet = [&](std::string_view reference, double mass_kg, double diameter_m) {
        // Any reference other than G1, in upper or lower case, counts as G7, because the form
        // holds the choice as one flag.
        d.bcs_on_g7 = !ascii_iequal(reference, "G1");
        d.weight_text = positive_text(Quantity::Weight, units, kWeightDecimals, mass_kg);
        d.diameter_text = positive_text(Quantity::Length, units, kLengthDecimals, diameter_m);
    };
    if (const auto* b = std::get_if<BandedBc>(&model.inputs)) {
        d.tab = ModelTab::BandedBc;
        bullet(b->reference, b->mass_kg, b->diameter_m);
        // The blank form comes with an empty starter row, which would otherwise stay above the
        // model's bands.
        d.bc_rows.clear();
        for (const BcBand& band : b->bands) {
            // The text row has the BC first and the velocity second, while `BcBand` is built
            // velocity first; `inputs` swaps them back.
            d.bc_rows.push_back(
                {num(kBcDecimals, band.bc),
                 positive_text(Quantity::Velocity, units, kVelocityDecimals, band.velocity_mps)});
        }
    } else if (const auto* c = std::get_if<Chronograph>(&model.inputs)) {
        d.tab = ModelTab::Chronograph;
        bullet(c->reference, c->mass_kg, c->diameter_m);
        d.air_texts = air_text(c->air, units);
        // Drops the two empty starter rows of the blank form before the real readings go in.
        d.reading_rows.clear();
        for (const Reading& r : c->readings) {
            d.reading_rows.push_back(
                {fmt_quantity(Quantity::Distance, units, kDistanceDecimals, r.distance_m),
                 positive_text(Quantity::Velocity, units, kVelocityDecimals, r.velocity_mps)});
        }
    } else if (const auto* curve = std::get_if<CdCurve>(&model.inputs)) {
        d.tab = ModelTab::CdCurve;
        d.cd_rows.clear();
        for (const engine::MachCd& p : curve->points) {
            d.cd_rows.push_back({num(kMachDecimals, p.mach), num(kCdDecimals, p.cd)});
        }
    } else if (const auto* s = std::get_if<ShapeInputs>(&model.inputs)) {
        d.tab = ModelTab::Shape;
        d.weight_text = positive_text(Quantity::Weight, units, kWeightDecimals, s->mass_kg);
        d.diameter_text = positive_text(Quantity::Length, units, kLengthDecimals, s->diameter_m);
        // These lengths don't go through `positive_text`, so a zero stays visible as a zero. For
        // the base that matters: `inputs` reads a blank base as the full diameter, but a written 0
        // as 0.
        d.length_text = fmt_quantity(Quantity::Length, units, kLengthDecimals, s->length_m);
        d.nose_length_text = fmt_quantity(Quantity::Length, units, kLengthDecimals, s->nose_m);
        d.boat_tail_text = fmt_quantity(Quantity::Length, units, kLengthDecimals, s->boattail_m);
        d.base_text = fmt_quantity(Quantity::Length, units, kLengthDecimals, s->base_m);
        d.meplat_text = fmt_quantity(Quantity::Length, units, kLengthDecimals, s->meplat_m);
        d.rt_r_text = num(kRtRDecimals, s->rt_r);
        d.nose_kind = s->nose;
    }
    return d;
}

std::string_view ModelDraft::reference() const {
    return bcs_on_g7 ? "G7" : "G1";
}

ModelInputs ModelDraft::inputs() const {
    const DisplayUnits& u = display_units;
    // Weight and diameter are shared by three tabs, so they are read before the switch. The Cd
    // curve tab doesn't use them, and an unreadable text there has no effect.
    const double mass = quantity(weight_text, u, Quantity::Weight);
    const double diameter = quantity(diameter_text, u, Quantity::Length);
    switch (tab) {
        case ModelTab::BandedBc: {
            BandedBc b{std::string(reference()), mass, diameter, {}};
            for (const TextRow& row : bc_rows) {
                // The `api::` is needed: inside the class, plain `blank` finds the static member
                // that makes a new form and hides the row test.
                if (api::blank(row)) continue;
                b.bands.push_back({quantity(row[1], u, Quantity::Velocity), plain(row[0])});
            }
            return b;
        }
        case ModelTab::Chronograph: {
            Chronograph c{std::string(reference()), mass, diameter, {}, {}};
            c.air.temperature_k = quantity(air_texts[0], u, Quantity::Temperature);
            c.air.pressure_pa = quantity(air_texts[1], u, Quantity::Pressure);
            c.air.humidity = plain(air_texts[2]) / 100.0;
            // Altitude is the one air value with a fallback: a text that can't be read counts as 0
            // m, while the other three become NaN.
            c.air.altitude_m = parse_quantity(air_texts[3], u, Quantity::Altitude).value_or(0.0);
            for (const TextRow& row : reading_rows) {
                if (api::blank(row)) continue;
                c.readings.push_back(
                    {quantity(row[0], u, Quantity::Distance), quantity(row[1], u, Quantity::Velocity)});
            }
            return c;
        }
        case ModelTab::CdCurve: {
            CdCurve c;
            for (const TextRow& row : cd_rows) {
                if (api::blank(row)) continue;
                c.points.push_back({plain(row[0]), plain(row[1])});
            }
            return c;
        }
        case ModelTab::Shape:
            break;
    }
    // The Shape tab leaves the switch by break and is built here, so the function returns on every
    // path.
    ShapeInputs s;
    s.mass_kg = engine::is_finite(mass) ? mass : 0.0;  // a shape model needs no weight
    s.diameter_m = diameter;
    s.length_m = quantity(length_text, u, Quantity::Length);
    s.nose_m = quantity(nose_length_text, u, Quantity::Length);
    // Blank and unreadable are told apart for boat tail, base and meplat. A blank text takes the
    // default, while a mistyped one stays NaN and isn't quietly turned into a flat base or a sharp
    // tip.
    s.boattail_m = is_blank(boat_tail_text) ? 0.0 : quantity(boat_tail_text, u, Quantity::Length);
    // The fallback is the diameter as read above, so when that is NaN a blank base is NaN as well.
    s.base_m = is_blank(base_text) ? diameter : quantity(base_text, u, Quantity::Length);
    s.meplat_m = is_blank(meplat_text) ? 0.0 : quantity(meplat_text, u, Quantity::Length);
    s.nose = nose_kind;
    s.rt_r = plain(rt_r_text);
    return s;
}

const SolveResult& ModelDraft::solve() {
    ModelInputs now = inputs();
    // Failures are kept like successes, so a form with errors isn't solved again on each call. The
    // returned reference points into `solve_cache`, and the next call that solves anew replaces
    // what it refers to.
    if (solve_cache && solve_cache->name_text == name_text && solve_cache->inputs == now)
        return solve_cache->result;
    // A curve can be shown before the model has a name.
    const std::string_view name =
        is_blank(name_text) ? std::string_view("model") : std::string_view(name_text);
    // `now` isn't moved here, because the cache still needs it in the next statement.
    SolveResult result = BulletModel::solve(name, now);
    solve_cache = SolveCache{name_text, std::move(now), std::move(result)};
    return solve_cache->result;
}

// Texts of all tabs are rewritten, not just those in view. They share `display_units`, so a text
// left out would be read in the wrong unit once its tab is opened.
void ModelDraft::cycle(Quantity q) {
    const DisplayUnits from = display_units;
    const DisplayUnits to = from.cycled(q);
    switch (q) {
        case Quantity::Weight:
            convert(weight_text, q, from, to, kWeightDecimals);
            break;
        case Quantity::Length:
            for (std::string* t : {&diameter_text, &length_text, &nose_length_text, &boat_tail_text,
                                   &base_text, &meplat_text}) {
                convert(*t, q, from, to, kLengthDecimals);
            }
            break;
        case Quantity::Velocity:
            for (TextRow& row : bc_rows) convert(row[1], q, from, to, kVelocityDecimals);
            for (TextRow& row : reading_rows) convert(row[1], q, from, to, kVelocityDecimals);
            break;
        case Quantity::Distance:
            for (TextRow& row : reading_rows) convert(row[0], q, from, to, kDistanceDecimals);
            break;
        case Quantity::Temperature:
            convert(air_texts[0], q, from, to, kTemperatureDecimals);
            break;
        case Quantity::Pressure:
            convert(air_texts[1], q, from, to, kPressureDecimals);
            break;
        case Quantity::Altitude:
            convert(air_texts[3], q, from, to, kAltitudeDecimals);
            break;
        // The form has no wind text, but the unit itself still moves on below.
        case Quantity::Wind:
            break;
    }
    // Set last, once the readable texts are in the new unit. A text that couldn't be converted
    // keeps its characters and is read in the new unit from here on.
    display_units = to;
}

std::size_t ModelDraft::take_paste(std::string_view text) {
    std::vector<TextRow> rows;
    for (std::string_view line : model_text::lines_of(text)) {
        // The pieces below are views into this copy, so it has to live until the end of the pass;
        // the rows store strings of their own.
        std::string spaced(line);
        std::replace_if(
            spaced.begin(), spaced.end(), [](char c) { return c == '\t' || c == ';'; }, ' ');
        std::vector<std::string_view> pieces = model_text::split_ws(spaced);
        // A line without white space, such as "1.2,0.35", comes out as one piece and is split at
        // its commas instead.
        if (pieces.size() == 1) pieces = model_text::split_at_commas(pieces.front());
        std::vector<std::string_view> kept;
        for (std::string_view p : pieces) {
            // In "1.2, 0.35" the white space splits first and leaves a comma on "1.2,", which has
            // to go before parsing.
            p = trim_commas(p);
            if (!p.empty()) kept.push_back(p);
        }
        // Columns after the second are ignored, and a line with fewer than two is passed over.
        if (kept.size() < 2) continue;
        const std::optional<double> mach = parse(kept[0]);
        const std::optional<double> cd = parse(kept[1]);
        // Both pieces must be numbers, so a heading such as "Mach Cd" is skipped without ending
        // the paste. The values are kept at the form's decimals, 3 for Mach and 4 for Cd.
        if (mach && cd) rows.push_back({num(kMachDecimals, *mach), num(kCdDecimals, *cd)});
    }
    // A paste without a usable row leaves the present curve alone, and the count of 0 tells the
    // caller so.
    if (!rows.empty()) cd_rows = rows;
    return rows.size();
}

void ModelDraft::apply_bullet(const Bullet& b) {
    const DisplayUnits& u = display_units;
    const auto length = [&](double inches) {
        return engine::is_finite_positive(inches)
                   ? fmt_quantity(Quantity::Length, u, kLengthDecimals, inches * kMetresPerInch)
                   : std::string();
    };
    // An entry without a weight leaves the weight text as it is; the dimensions below are
    // overwritten in any case, and come out blank where the entry has no positive value.
    if (b.weight_gr) {
        weight_text =
            engine::is_finite_positive(*b.weight_gr)
                ? fmt_quantity(Quantity::Weight, u, kWeightDecimals, *b.weight_gr * kKilogramsPerGrain)
                : std::string();
    }
    diameter_text = length(b.caliber_in);
    length_text = length(b.overall_length_in);
    nose_length_text = length(b.nose_length_in);
    meplat_text = length(b.meplat_in);
    if (b.boat_tail_in > 0.0) {
        boat_tail_text = length(b.boat_tail_in);
        base_text = length(b.base_in);
    } else {
        // A flat base: blank texts read as no boat tail and a base as wide as the bullet.
        boat_tail_text.clear();
        base_text.clear();
    }
    nose_kind = b.nose_kind;
    // The ratio is reset to the default of the new nose kind, since one typed for another kind
    // wouldn't fit.
    rt_r_text = num(kRtRDecimals, default_rt_r(b.nose_kind));
    // A name already in the form is kept, while `filled_from` follows the entry applied last.
    if (is_blank(name_text)) name_text = b.title();
    filled_from = b.title();
    tab = ModelTab::Shape;
}

// ---- The result line -------------------------------------------------------------------------------------

std::string result_line(const BulletModel& model, const DisplayUnits& units) {
    if (const auto* c = std::get_if<CdCurve>(&model.inputs)) {
        // The count comes from the points entered, the Mach range from the solved curve. An empty
        // curve gives 0 to 0, because `front` and `back` need at least one element.
        const double first = model.curve.empty() ? 0.0 : model.curve.front().mach;
        const double last = model.curve.empty() ? 0.0 : model.curve.back().mach;
        return fmt::format("{} points, Mach {} to {}. Flies as measured.", c->points.size(), fixed(2, first),
                           fixed(2, last));
    }
    if (const auto* b = std::get_if<BandedBc>(&model.inputs)) {
        if (b->bands.empty()) return {};
        const std::string ref = ascii_upper(b->reference);
        const double sd = sectional_density(b->mass_kg, b->diameter_m);
        if (b->bands.size() == 1) {
            // Form factor is sectional density over BC: 0.253 / 0.218 gives 1.16.
            return fmt::format("Form factor on {}: {}.", ref, fixed(2, sd / b->bands.front().bc));
        }
        // Sorted in a copy, because the model is const and its bands may be in any order. The ends
        // of the sorted list are the fastest and slowest band; those between aren't mentioned.
        std::vector<BcBand> bands = b->bands;
        std::stable_sort(bands.begin(), bands.end(), [](const BcBand& x, const BcBand& y) {
            return engine::total_less(y.velocity_mps, x.velocity_mps);  // fastest first
        });
        const BcBand& fast = bands.front();
        const BcBand& slow = bands.back();
        const double f1 = sd / fast.bc;
        const double f2 = sd / slow.bc;
        // Equal factors are worded as rising.
        const std::string_view word = f2 >= f1 ? "rising" : "falling";
        return fmt::format("Form factor on {}: {} above {}, {} to {} at {}.", ref, fixed(2, f1),
                           velocity_text(fast.velocity_mps, units), word, fixed(2, f2),
                           velocity_text(slow.velocity_mps, units));
    }
    if (const auto* c = std::get_if<Chronograph>(&model.inputs)) {
        const std::string ref = ascii_upper(c->reference);
        std::string list;
        for (const BcBand& f : model.fitted) {
            if (!list.empty()) list += ", ";
            list += fmt::format("{} {} at {}", ref, fixed(3, f.bc), velocity_text(f.velocity_mps, units));
        }
        return fmt::format("Solved: {}.", list);
    }
    const auto& s = std::get<ShapeInputs>(model.inputs);
    const std::span<const engine::MachCd> g7 = engine::standard_table(engine::DragKind::G7);
    double sum = 0.0;
    std::size_t count = 0;
    for (const engine::MachCd& p : model.curve) {
        // Just the points from Mach 1.2 to 3.0, both included, count towards the mean ratio to G7,
        // so the subsonic and transonic parts of the curve don't shift it.
        if (p.mach < 1.2 || p.mach > 3.0) continue;
        sum += p.cd / lerp(g7, p.mach);
        ++count;
    }
    // Without a point in that range there is no mean, and the division below would be 0 / 0.
    if (count == 0) return "An estimate: confirm with drops.";
    const double r = sum / static_cast<double>(count);
    // `inputs` stores a missing shape weight as 0. A BC needs the weight, so in that case just the
    // form factor is given. With a sectional density of 0.253 and a ratio of 1.1 the BC is 0.230.
    if (s.mass_kg > 0.0) {
        return fmt::format("About G7 {} (form factor {}). An estimate: confirm with drops.",
                           fixed(3, sectional_density(s.mass_kg, s.diameter_m) / r), fixed(2, r));
    }
    return fmt::format("Form factor on G7 about {}. An estimate: confirm with drops.", fixed(2, r));
}

// ---- Interpolation ---------------------------------------------------------------------------------------

namespace {

// The two getters let one routine serve pairs and Mach-Cd points alike.
template <class Point, class X, class Y>
double lerp_in(std::span<const Point> points, double x, X get_x, Y get_y) {
    if (points.empty()) return kNaN;
    if (x <= get_x(points.front())) return get_y(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double x1 = get_x(points[i]);
        // Stops at the first point not below `x`. The point before it is below `x`, so `x1 - x0`
        // is above zero even when the list repeats an x. Between (1, 0.4) and (2, 0.3), an `x` of
        // 1.5 gives 0.4 - 0.1 * 0.5 = 0.35.
        if (x1 < x) continue;
        const double x0 = get_x(points[i - 1]);
        const double y0 = get_y(points[i - 1]);
        const double y1 = get_y(points[i]);
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return get_y(points.back());
}

}  // namespace

double lerp(std::span<const std::pair<double, double>> points, double x) {
    return lerp_in(
        points, x, [](const auto& p) { return p.first; }, [](const auto& p) { return p.second; });
}

double lerp(std::span<const engine::MachCd> points, double x) {
    return lerp_in(
        points, x, [](const auto& p) { return p.mach; }, [](const auto& p) { return p.cd; });
}

}  // namespace vesk::api
