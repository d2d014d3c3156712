/*
 * Saves a bullet model as a workbook and loads it again. `write_model` puts labelled value and
 * unit rows on a main sheet, the bands, readings or points on a sheet of their own, and the solved
 * curve on a last one. `read_model` finds the main rows by label, lets "Made from" choose which
 * rows and data sheet to read, and solves the model anew, so the saved curve is never read back.
 * Labels, sheet names and column orders are the contract between the two halves: the labels are
 * spelled out in each, and a change in one has to be made in the other.
 */
#include "api/model_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "api/problem_list.h"
#include "api/sheet.h"
#include "api/storage.h"
#include "api/strings.h"

namespace vesk::api::model_sheet {
namespace {

constexpr std::string_view kModelSheet = "Bullet model";
constexpr std::string_view kBcSheet = "BCs";
constexpr std::string_view kReadingSheet = "Readings";
constexpr std::string_view kCurveSheet = "Cd curve";
constexpr std::string_view kSolvedSheet = "Solved curve";

// `Reader` takes the same three columns by the plain numbers 0, 1 and 2, so moving one here means
// changing it there as well.
constexpr std::uint16_t kLabelCol = 0;
constexpr std::uint16_t kValueCol = 1;
constexpr std::uint16_t kUnitCol = 2;

// The "Made from" words, in the order the list offers them.
constexpr std::array<std::string_view, 4> kKindWords = {"Banded BC", "Chronograph", "Cd curve",
                                                        "Bullet shape"};
// `read_impl` puts the cell in upper case before use, so "g7" typed by hand also works.
constexpr std::array<std::string_view, 2> kReferenceWords = {"G1", "G7"};
// Reading compares the nose in lower case with "secant" and "hybrid" and takes anything else, an
// empty cell included, as tangent.
constexpr std::array<std::string_view, 3> kNoseWords = {"Tangent", "Secant", "Hybrid"};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CellFormat header_format() {
    CellFormat f;
    f.bold = true;
    f.bottom_border = true;
    return f;
}

std::vector<std::string> strings(std::span<const std::string_view> words) {
    return {words.begin(), words.end()};
}

// With the Stop style the spreadsheet refuses typed entries outside the list. Reading doesn't lean
// on that and matches the words itself.
Validation list_of(std::span<const std::string_view> words) {
    return Validation::one_of(strings(words), Validation::Style::Stop, true);
}

// A data sheet or "Solved curve": the header in the header style, each header column 14 wide.
SheetPlan& data_sheet(WorkbookPlan& book, std::string_view name, std::span<const std::string_view> header) {
    // The sheet belongs to `book`; callers fill it through the returned reference from row 1 on,
    // below the header.
    SheetPlan& s = book.add_sheet(std::string(name));
    for (std::size_t c = 0; c < header.size(); ++c) {
        const auto col = static_cast<std::uint16_t>(c);
        s.text(0, col, std::string(header[c]), header_format());
        s.width(col, 14);
    }
    return s;
}

void number_cell(SheetPlan& s, std::uint32_t row, std::uint16_t col, double value) {
    // A workbook cell can't hold NaN or infinity, so such a value leaves the cell empty, and an
    // empty cell reads back as NaN.
    if (std::isfinite(value)) s.number(row, col, value);
}

std::string_view kind_word(const ModelInputs& inputs) {
    // The numbers are the positions of the alternatives in the `ModelInputs` variant, which differ
    // from the order of `kKindWords`: index 0 is the Cd curve, the third word. Reordering the
    // variant without this switch would save models under the wrong kind.
    switch (inputs.index()) {
        case 0:
            return kKindWords[2];
        case 1:
            return kKindWords[0];
        case 2:
            return kKindWords[1];
        default:
            return kKindWords[3];
    }
}

// ---- Reading ---------------------------------------------------------------------------------------------

struct LabelledRow {
    std::string label;
    std::string value;
    std::string unit;
    std::uint32_t row = 0;  // as the spreadsheet numbers it, from 1
};

std::string text_at(const StoredRow& row, std::uint32_t col) {
    return sheet::cell_text(row.at(col));
}

// Holds the main sheet's rows as texts, so that they can stand in any order and be looked up by
// label. Unreadable measured values gather in `messages`, which `read_impl` checks before it
// solves.
class Reader {
  public:
    explicit Reader(const SheetData& sheet) {
        for (const StoredRow& r : sheet.stored_rows()) {
            if (r.row == 0) continue;  // the header, whatever it holds
            std::string label = text_at(r, 0);
            // A row without a label can't be looked up, so blank lines and loose notes in other
            // columns do no harm.
            if (label.empty()) continue;
            // `r.row` counts from the sheet's first used row, and people count from 1. With
            // `first_row` 0, the row just below the header has `r.row` 1 and is reported as row 2.
            rows_.push_back({std::move(label), text_at(r, 1), text_at(r, 2), sheet.first_row + r.row + 1});
        }
    }

    [[nodiscard]] const LabelledRow* find(std::string_view label) const {
        // Case doesn't matter, and the first of two equal labels wins. The pointer stays valid
        // because `rows_` isn't changed after the constructor.
        for (const LabelledRow& r : rows_) {
            if (ascii_iequal(r.label, label)) return &r;
        }
        return nullptr;
    }

    [[nodiscard]] std::string value(std::string_view label) const {
        const LabelledRow* r = find(label);
        return r != nullptr ? r->value : std::string();
    }

    // A measured value: a bare number is in the first (default) units, whatever the folder's units are.
    double measured(std::string_view label, Quantity quantity) {
        const LabelledRow* r = find(label);
        // A missing row or an empty value is no error here: it gives NaN without a message, and
        // the caller decides whether a default applies.
        if (r == nullptr || r->value.empty()) return kNaN;
        // The unit cell is joined to the value, so "168" and "gr" are parsed as "168 gr". With an
        // empty unit cell the value may carry its own unit.
        const std::string text = r->unit.empty() ? r->value : fmt::format("{} {}", r->value, r->unit);
        if (const std::optional<double> si = parse_quantity(text, DisplayUnits{}, quantity)) return *si;
        // Reading goes on after a bad value, so one attempt can report several rows at once.
        messages.push_back(
            fmt::format("row {}: {} \"{}\" in \"{}\" isn't readable", r->row, label, r->value, r->unit));
        return kNaN;
    }

    // Unlike `measured`, this leaves no message: a missing row and a value that isn't a number
    // both come back as NaN.
    [[nodiscard]] double plain(std::string_view label) const {
        const LabelledRow* r = find(label);
        if (r == nullptr) return kNaN;
        return parse(r->value).value_or(kNaN);
    }

    // Public because `read_impl` tests it and then moves it into the failure result.
    ModelMessages messages;

  private:
    std::vector<LabelledRow> rows_;
};

// Columns of a data sheet that reading looks at: "Readings" has four.
constexpr std::uint32_t kDataCols = 4;

// The non-blank rows of a data sheet below its header, as the texts of their first `kDataCols` cells; none
// when the sheet is absent. A row counts as non-blank by any of its cells, also those further right.
std::vector<std::vector<std::string>> data_rows(const Workbook& book, std::string_view name) {
    std::vector<std::vector<std::string>> out;
    const SheetData* sheet = book.find(name);
    // An unreadable data sheet is treated like a missing one: no rows, and it is left to the
    // solver to judge a model without them.
    if (sheet == nullptr || !sheet->readable()) return out;
    for (const StoredRow& r : sheet->stored_rows()) {
        if (r.row == 0) continue;
        // A row that holds just a note far to the right still counts, and its empty data cells
        // then become NaN values in the model.
        const bool any = std::any_of(r.cells.begin(), r.cells.end(),
                                     [](const ReadCell& c) { return !sheet::cell_text(c.value).empty(); });
        if (!any) continue;
        std::vector<std::string> texts;
        // A sheet narrower than four columns gives shorter rows, which `cell` makes up for.
        for (std::uint32_t c = 0; c < std::min(sheet->cols, kDataCols); ++c) texts.push_back(text_at(r, c));
        out.push_back(std::move(texts));
    }
    return out;
}

std::string_view cell(const std::vector<std::string>& texts, std::size_t col) {
    // A column past the end reads as empty, so callers can ask for any column without checking the
    // width.
    return col < texts.size() ? std::string_view(texts[col]) : std::string_view();
}

double data_plain(const std::vector<std::string>& texts, std::size_t col) {
    return parse(cell(texts, col)).value_or(kNaN);
}

// The data sheet's counterpart of `Reader::measured`: value and unit are joined the same way, but
// an unreadable value just becomes NaN and leaves no message.
double data_measured(const std::vector<std::string>& texts, std::size_t col, std::size_t unit_col,
                     Quantity q) {
    const std::string_view value = cell(texts, col);
    if (value.empty()) return kNaN;
    const std::string_view unit = cell(texts, unit_col);
    const std::string text = unit.empty() ? std::string(value) : fmt::format("{} {}", value, unit);
    return parse_quantity(text, DisplayUnits{}, q).value_or(kNaN);
}

double or_default(double value, double fallback) {
    // Just NaN is replaced, so a 0 in the sheet stays 0. An unreadable value from
    // `Reader::measured` gets the fallback too, but its message makes the whole read fail later.
    return std::isnan(value) ? fallback : value;
}

std::expected<BulletModel, ModelMessages> read_impl(const std::expected<Workbook, ReadError>& opened) {
    using Fail = std::unexpected<ModelMessages>;
    if (!opened) return Fail(ModelMessages{fmt::format("not a spreadsheet: {}", opened.error().message)});
    const Workbook& book = *opened;
    const SheetData* sheet = book.find(kModelSheet);
    // Tested before `readable`, so that the sheet's own error is passed on instead of a claim that
    // there is no such sheet.
    if (sheet != nullptr && sheet->too_large) return Fail(ModelMessages{*sheet->error});
    if (sheet == nullptr || !sheet->readable()) {
        return Fail(ModelMessages{fmt::format("no sheet named \"{}\"", kModelSheet)});
    }

    Reader rows(*sheet);
    const std::string name = rows.value("Model name");
    // Compared in lower case, so the kind can be typed in any case. A missing row gives an empty
    // text, which ends in the last branch with the list of allowed words.
    const std::string made_from = to_lower(rows.value("Made from"));
    const std::string reference = ascii_upper(rows.value("BCs are on"));

    ModelInputs inputs;
    if (made_from == "cd curve") {
        CdCurve c;
        for (const auto& t : data_rows(book, kCurveSheet))
            c.points.push_back({data_plain(t, 0), data_plain(t, 1)});
        inputs = std::move(c);
    } else if (made_from == "banded bc") {
        BandedBc b;
        b.reference = reference;
        for (const auto& t : data_rows(book, kBcSheet)) {
            // The sheet has BC, velocity and unit in columns 0 to 2, while a band is built
            // velocity first.
            b.bands.push_back({data_measured(t, 1, 2, Quantity::Velocity), data_plain(t, 0)});
        }
        b.mass_kg = rows.measured("Weight", Quantity::Weight);
        b.diameter_m = rows.measured("Diameter", Quantity::Length);
        inputs = std::move(b);
    } else if (made_from == "chronograph") {
        Chronograph c;
        c.reference = reference;
        for (const auto& t : data_rows(book, kReadingSheet)) {
            // Distance and its unit are in columns 0 and 1, velocity and its unit in 2 and 3; this
            // is the widest data sheet and the reason `kDataCols` is four.
            c.readings.push_back(
                {data_measured(t, 0, 1, Quantity::Distance), data_measured(t, 2, 3, Quantity::Velocity)});
        }
        c.mass_kg = rows.measured("Weight", Quantity::Weight);
        c.diameter_m = rows.measured("Diameter", Quantity::Length);
        c.air.temperature_k = rows.measured("Air temperature", Quantity::Temperature);
        c.air.pressure_pa = rows.measured("Air pressure (station)", Quantity::Pressure);
        // The sheet holds a percentage and the model a fraction, so 50 becomes 0.5. The "%" in the
        // unit column isn't looked at.
        c.air.humidity = rows.plain("Air humidity") / 100.0;
        c.air.altitude_m = or_default(rows.measured("Air altitude", Quantity::Altitude), 0.0);
        inputs = std::move(c);
    } else if (made_from == "bullet shape") {
        ShapeInputs s;
        s.diameter_m = rows.measured("Diameter", Quantity::Length);
        // A shape may come without a weight, and 0 is how the model says so; `write_model` leaves
        // the cell empty for it.
        s.mass_kg = or_default(rows.measured("Weight", Quantity::Weight), 0.0);
        const double base = rows.measured("Base diameter", Quantity::Length);
        const std::string nose = to_lower(rows.value("Nose"));
        s.nose = nose == "secant"   ? NoseKind::Secant
                 : nose == "hybrid" ? NoseKind::Hybrid
                                    : NoseKind::Tangent;
        // Has to follow the nose, because the default ratio depends on the nose kind.
        s.rt_r = or_default(rows.plain("Ogive RT/R"), default_rt_r(s.nose));
        s.length_m = rows.measured("Length", Quantity::Length);
        s.nose_m = rows.measured("Nose length", Quantity::Length);
        s.boattail_m = or_default(rows.measured("Boat tail length", Quantity::Length), 0.0);
        s.meplat_m = or_default(rows.measured("Meplat diameter", Quantity::Length), 0.0);
        // Without a base of its own the bullet counts as flat-based. This needs `diameter_m` from
        // above, and stays NaN if the diameter is NaN.
        s.base_m = or_default(base, s.diameter_m);
        inputs = s;
    } else {
        std::string words;
        for (std::string_view w : kKindWords) {
            if (!words.empty()) words += ", ";
            words += w;
        }
        return Fail(ModelMessages{fmt::format("\"Made from\" must be one of {}", words)});
    }

    // Checked once all rows of the kind are read and before solving, so that the user is told
    // which rows are at fault, not what the solver makes of the NaN values they left.
    if (!rows.messages.empty()) return Fail(listed(std::move(rows.messages)));
    // The curve is computed afresh from the inputs, so edits to the "Solved curve" sheet have no
    // effect.
    auto model = BulletModel::solve(name, std::move(inputs));
    if (!model) return Fail(listed(std::move(model.error())));
    return model;
}

}  // namespace

double rounded(double value, int decimals) {
    // NaN and infinity pass through unchanged, for `number_cell` to leave out.
    if (!std::isfinite(value)) return value;
    // Rounds by writing the number with its decimals and parsing that text, so the cell holds the
    // same value as the printed digits: 853.44 with 0 decimals becomes 853.
    return parse(num(decimals, value)).value_or(value);
}

std::string model_file_name(std::string_view name) {
    std::string file = file_name_for(name).text();
    constexpr std::string_view ext = ".xlsx";
    // Takes off a plain ".xlsx" ending first, so that "abc.xlsx" becomes "abc.model.xlsx" and the
    // extension isn't doubled.
    if (file.ends_with(ext)) file.resize(file.size() - ext.size());
    return file + ".model.xlsx";
}

// ---- Rows ------------------------------------------------------------------------------------------------

void Rows::text(std::string_view label, std::string_view value) {
    sheet_.text(row_, kLabelCol, std::string(label));
    sheet_.text(row_, kValueCol, std::string(value));
    // Each method of `Rows` ends by moving `row_` one down, directly or through another, so the
    // order of calls is the order on the sheet.
    ++row_;
}

void Rows::plain(std::string_view label, int decimals, std::string_view unit, double value) {
    sheet_.text(row_, kLabelCol, std::string(label));
    // A value that isn't finite leaves its cell empty, but the label and unit are still written
    // and the row is used up.
    number_cell(sheet_, row_, kValueCol, rounded(value, decimals));
    sheet_.text(row_, kUnitCol, std::string(unit));
    ++row_;
}

void Rows::choice(std::string_view label, std::string_view value, std::span<const std::string_view> options) {
    // The list has to be set before `text`, which moves `row_` on; afterwards it would land on the
    // next row.
    sheet_.validate(row_, kValueCol, list_of(options));
    text(label, value);
}

void Rows::measured(std::string_view label, Quantity quantity, int decimals, double si) {
    // Converted before rounding, so the decimals count in the unit shown and not in SI.
    const double shown = rounded(from_si(quantity, units_, si), decimals);
    // Also set before the row moves on. Picking another unit in the sheet doesn't convert the
    // number: reading takes the same digits in the new unit.
    sheet_.validate(row_, kUnitCol, list_of(sheet::unit_labels(quantity)));
    plain(label, decimals, units_.label(quantity), shown);
}

// ---- Writing ---------------------------------------------------------------------------------------------

std::expected<std::vector<std::uint8_t>, std::string> write_model(const BulletModel& model,
                                                                  const DisplayUnits& units) {
    WorkbookPlan book;
    SheetPlan& main = book.add_sheet(std::string(kModelSheet));
    main.width(0, 24);
    main.width(1, 26);
    main.width(2, 10);
    const std::array<std::string_view, 3> header = {"Field", "Value", "Unit"};
    for (std::size_t c = 0; c < header.size(); ++c) {
        main.text(0, static_cast<std::uint16_t>(c), std::string(header[c]), header_format());
    }

    // `rows` writes through `main`. In each branch below, the main rows are finished before
    // `data_sheet` adds another sheet, so nothing is written through `main` once the book has
    // grown.
    Rows rows(main, units);
    rows.text("Model name", model.name);
    rows.choice("Made from", kind_word(model.inputs), kKindWords);

    // Banded BC and Chronograph models share these three rows; the other two kinds have no
    // reference.
    const auto bullet_rows = [&](std::string_view reference, double mass_kg, double diameter_m) {
        rows.choice("BCs are on", ascii_upper(reference), kReferenceWords);
        rows.measured("Weight", Quantity::Weight, 1, mass_kg);
        rows.measured("Diameter", Quantity::Length, 4, diameter_m);
    };

    if (const auto* b = std::get_if<BandedBc>(&model.inputs)) {
        bullet_rows(b->reference, b->mass_kg, b->diameter_m);
        constexpr std::array<std::string_view, 3> head = {"BC", "Velocity", "Unit"};
        SheetPlan& s = data_sheet(book, kBcSheet, head);
        // Row 0 is the header, which reading skips whatever it holds.
        std::uint32_t r = 1;
        for (const BcBand& band : b->bands) {
            number_cell(s, r, 0, band.bc);
            // Velocities are saved as whole numbers of the display unit: 853.44 m/s is written as
            // 2800 when the unit is fps.
            number_cell(s, r, 1, rounded(from_si(Quantity::Velocity, units, band.velocity_mps), 0));
            s.text(r, 2, std::string(units.label(Quantity::Velocity)));
            ++r;
        }
    } else if (const auto* c = std::get_if<Chronograph>(&model.inputs)) {
        bullet_rows(c->reference, c->mass_kg, c->diameter_m);
        rows.measured("Air temperature", Quantity::Temperature, 1, c->air.temperature_k);
        rows.measured("Air pressure (station)", Quantity::Pressure, 2, c->air.pressure_pa);
        rows.plain("Air humidity", 0, "%", c->air.humidity * 100.0);
        rows.measured("Air altitude", Quantity::Altitude, 0, c->air.altitude_m);
        constexpr std::array<std::string_view, 4> head = {"Distance", "Unit", "Velocity", "Unit"};
        SheetPlan& s = data_sheet(book, kReadingSheet, head);
        std::uint32_t r = 1;
        for (const Reading& reading : c->readings) {
            number_cell(s, r, 0, rounded(from_si(Quantity::Distance, units, reading.distance_m), 1));
            s.text(r, 1, std::string(units.label(Quantity::Distance)));
            number_cell(s, r, 2, rounded(from_si(Quantity::Velocity, units, reading.velocity_mps), 0));
            s.text(r, 3, std::string(units.label(Quantity::Velocity)));
            ++r;
        }
    } else if (const auto* curve = std::get_if<CdCurve>(&model.inputs)) {
        constexpr std::array<std::string_view, 2> head = {"Mach", "Cd"};
        SheetPlan& s = data_sheet(book, kCurveSheet, head);
        std::uint32_t r = 1;
        for (const engine::MachCd& p : curve->points) {
            // The measured points go in unrounded, because they are the model's input and are read
            // back from here.
            number_cell(s, r, 0, p.mach);
            number_cell(s, r, 1, p.cd);
            ++r;
        }
    } else if (const auto* shape = std::get_if<ShapeInputs>(&model.inputs)) {
        if (shape->mass_kg > 0.0) {
            rows.measured("Weight", Quantity::Weight, 1, shape->mass_kg);
        } else {
            // The row keeps its label but gets no value, which reads back as no weight. A written
            // 0 would look like a real one.
            rows.text("Weight", "");
        }
        rows.measured("Diameter", Quantity::Length, 4, shape->diameter_m);
        rows.measured("Length", Quantity::Length, 4, shape->length_m);
        rows.measured("Nose length", Quantity::Length, 4, shape->nose_m);
        rows.measured("Boat tail length", Quantity::Length, 4, shape->boattail_m);
        rows.measured("Base diameter", Quantity::Length, 4, shape->base_m);
        rows.measured("Meplat diameter", Quantity::Length, 4, shape->meplat_m);
        rows.choice("Nose", nose_label(shape->nose), kNoseWords);
        rows.plain("Ogive RT/R", 3, "", shape->rt_r);
    }

    constexpr std::array<std::string_view, 2> solved_head = {"Mach", "Cd"};
    // Written for every kind of model and meant for looking at. Since reading ignores this sheet,
    // rounding Mach to 4 and Cd to 5 decimals loses nothing in the model.
    SheetPlan& solved = data_sheet(book, kSolvedSheet, solved_head);
    std::uint32_t r = 1;
    for (const engine::MachCd& p : model.curve) {
        number_cell(solved, r, 0, rounded(p.mach, 4));
        number_cell(solved, r, 1, rounded(p.cd, 5));
        ++r;
    }

    auto bytes = write_workbook(book);
    if (!bytes) return std::unexpected(xerr(bytes.error()));
    return std::move(*bytes);
}

std::expected<BulletModel, ModelMessages> read_model(std::span<const std::uint8_t> bytes) {
    // A standard exception from opening or reading the bytes becomes a message, so callers have
    // just the one kind of failure to handle.
    try {
        return read_impl(read_workbook(bytes, ReadLimits::profile()));
    } catch (const std::exception& e) {
        return std::unexpected(ModelMessages{fmt::format("not a spreadsheet: {}", e.what())});
    }
}

std::expected<BulletModel, ModelMessages> read_model(std::string_view bytes) {
    // Views the same bytes as unsigned without copying; they have to stay alive until the call
    // returns.
    return read_model(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vesk::api::model_sheet
