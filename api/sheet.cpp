/*
 * Turns a profile into a workbook and reads a workbook back into a form, with one field table,
 * kProfileFields, driving both directions. On the way out the profile becomes a form in the chosen
 * units, get() supplies the text for a label, and stored_number or stored_diameter adds decimals
 * where that text would round the profile's value. On the way back rows are found by the label in
 * their first column, not by position; apply_row moves them into a blank form, and a Custom drag
 * choice then brings in the curve sheet. Problems collect in one ProblemList, and a single one
 * means that no form is returned. Exceptions derived from std::exception become error texts in
 * write_profile and read_form.
 */
#include "api/sheet.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>

#include "api/field_words.h"
#include "api/problem_list.h"
#include "api/strings.h"
#include "engine/unit_constants.h"

namespace vesk::api::sheet {

namespace {

// The writer names its sheets with these two constants and the reader looks them up by the same
// ones, so a changed name also changes which existing workbooks are found.
constexpr std::string_view kProfileSheet = "Profile";
constexpr std::string_view kCurveSheet = "Drag curve";
constexpr std::string_view kWindFromUnit = "° (from; 360 = from the target)";
// The reader addresses label, value and unit as literal columns 0, 1 and 2, so moving a column
// here means changing read_impl as well. The section column is written but not read back.
constexpr std::uint16_t kLabelCol = 0, kValueCol = 1, kUnitCol = 2, kSectionCol = 3;

CellFormat header_format() {
    CellFormat f;
    f.bold = true;
    f.bottom_border = true;
    return f;
}

CellFormat section_format() {
    CellFormat f;
    f.bold = true;
    f.font_rgb = 0x6B747Cu;
    return f;
}

// The wide range makes this a test for being a number, not for a plausible value. It only warns,
// so text can still end up in the cell and the reader has to cope with it.
Validation number_rule() {
    Validation v = Validation::decimal(-1'000'000'000.0, 1'000'000'000.0, Validation::Style::Warning, true);
    v.error_title = "Not a number";
    v.error_message = "This field takes a number.";
    return v;
}

std::vector<std::string> strings(std::span<const std::string_view> words) {
    return {words.begin(), words.end()};
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& diameter_labels() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> out;
        for (DiaUnit u : all_units<DiaUnit>()) out.emplace_back(label(u));
        return out;
    }();
    return labels;
}

// A number cell when the text reads as a number, else a text cell (an empty text writes no cell).
void number_or_text(SheetPlan& s, std::uint32_t row, const std::string& text) {
    if (auto n = parse(text)) {
        s.number(row, kValueCol, *n);
    } else {
        s.text(row, kValueCol, text);
    }
}

// A text that reads as a whole number but is written with a decimal mark ("1.0", "2.").
bool whole_with_point(std::string_view text) {
    // "1.0" and "2." give true; "1" has no mark, and ".308" is not equal to its whole part 0, so
    // both give false.
    const auto n = parse(text);
    return n && *n == std::trunc(*n) && text.find_first_of(".,") != std::string_view::npos;
}

std::string join(std::span<const std::string_view> words, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += sep;
        out += words[i];
    }
    return out;
}

// The words go into apply_row's message about a bad measured value. The switch has no default, so
// a compiler can point out a quantity added later without a name.
std::string_view quantity_name(Quantity q) {
    switch (q) {
        case Quantity::Temperature:
            return "temperature";
        case Quantity::Altitude:
            return "altitude";
        case Quantity::Length:
            return "length";
        case Quantity::Distance:
            return "distance";
        case Quantity::Velocity:
            return "velocity";
        case Quantity::Wind:
            return "wind";
        case Quantity::Pressure:
            return "pressure";
        case Quantity::Weight:
            return "weight";
    }
    return "";
}

// A stored number reads back as its value within this part of it, where the text the form shows would
// round it further; the reader takes a cell with 9 decimals, so no more are written.
constexpr double kKeptRelative = 1e-9;
// Has to match the decimals cell_text uses for a number cell; digits written beyond those would be
// dropped on reading.
constexpr int kCellDecimals = 9;

// The number to store for a field: the form's text when it reads back as x, within the kept part, else x
// with the fewest more decimals that do (at most the cell's). The number stored lies between the form's text
// and x: the form writes a value next to a limit on the side the profile check accepts (1e-10 K is not
// -273.15 °C), and whatever lies between two accepted values is accepted too.
std::string kept_number(const std::string& shown, double x) {
    const std::optional<double> shown_back = parse(shown);
    // Text that isn't a number, an empty one included, and a value that isn't finite leave nothing
    // to refine, so the form's text is stored as it is.
    if (!shown_back || !std::isfinite(x)) return shown;
    // The few units in the last place that a unit conversion leaves on x (7.8232 mm is 7.823199999999999).
    const double slack = 1e-14 * std::fabs(x);
    // The band between the form's number and x, widened by the slack. With x at 7.823199999999999
    // the text "7.8232" lies a hair above x, and without the slack it would be refused.
    const double low = std::min(*shown_back, x) - slack;
    const double high = std::max(*shown_back, x) + slack;
    // x at `d` decimals, rounded towards the form's text where the nearest would pass x.
    auto towards_shown = [&](int d) -> std::optional<std::pair<std::string, double>> {
        std::string text = num(d, x);
        std::optional<double> back = parse(text);
        if (back && (*back < low || *back > high)) {
            // Moves one unit of the last decimal back towards the form's number. With "1.2" shown
            // and x = 1.2345678, three decimals give 1.235, which passes x, so the step of 0.001
            // makes it 1.234.
            const double step = std::pow(10.0, -d);
            text = num(d, *shown_back < x ? *back - step : *back + step);
            back = parse(text);
        }
        // Checked again after the step: at few decimals one step can overshoot the other end of
        // the band, and then this number of decimals has no usable value.
        if (!back || *back < low || *back > high) return std::nullopt;
        return std::pair(std::move(text), *back);
    };
    // The tolerance scales with x, so for x = 0 only an exact zero counts as close.
    auto close = [x](double back) { return std::fabs(back - x) <= kKeptRelative * std::fabs(x); };
    if (close(*shown_back)) return shown;
    // Starts one decimal past those already shown and stops at the first that is close, which
    // keeps the cell as short as possible. For "1.2" and x = 1.2345678 the tries from two to six
    // decimals stay too far off, and seven give 1.2345678.
    for (int d = static_cast<int>(typed_decimals(shown)) + 1; d <= kCellDecimals; ++d) {
        if (auto kept = towards_shown(d); kept && close(kept->second)) return kept->first;
    }
    // Next to zero no decimals suffice: the closest the cell holds.
    if (auto kept = towards_shown(kCellDecimals)) return kept->first;
    // Reached when even nine decimals find no number inside the band; the form's text then stands.
    return shown;
}

// The profile's own value of a numeric field, in the unit the workbook writes it in; none for the other
// fields and for values the profile doesn't have.
std::optional<double> exact_shown(const Profile& p, const DisplayUnits& u, const ProfileField& f) {
    if (f.value == nullptr) return std::nullopt;
    const std::optional<double> value = f.value(p);
    if (!value) return std::nullopt;
    // The result must be in the same unit as the form's text, since kept_number compares the two
    // directly. Fixed fields have one unit and need no conversion; a Measured field must have its
    // quantity set, because it is dereferenced here.
    switch (f.kind) {
        case Kind::Measured:
            return from_si(*f.quantity, u, *value);
        case Kind::Fixed:
            return value;
        case Kind::Sensitivity:
            return sensitivity_from_si(*value, u);
        default:
            return std::nullopt;
    }
}

// A numeric field's text as stored: as the form shows it, with more decimals where those would round the
// profile's value.
std::string stored_number(const Profile& p, const DisplayUnits& u, const ProfileField& f,
                          const std::string& shown) {
    const std::optional<double> x = exact_shown(p, u, f);
    return x ? kept_number(shown, *x) : shown;
}

// The diameter cell's text with more decimals where the shown ones round the profile's diameter; a gauge
// name is the bore itself, and caliber notation keeps its leading point.
std::string stored_diameter(const DiameterCell& d, double diameter_m) {
    // The diameter is held in metres, so it is first converted to the unit of the cell's text,
    // which may differ from the unit the user chose.
    switch (d.unit) {
        case DiaUnit::in:
            return kept_number(d.text, diameter_m / kMetresPerInch);
        case DiaUnit::mm:
            return kept_number(d.text, diameter_m * 1000.0);
        case DiaUnit::caliber: {
            const double inches = diameter_m / kMetresPerInch;
            // Only a bore under one inch written with a leading point is refined. The negated
            // comparison also sends a diameter that is not a number down the path that keeps the
            // text.
            if (!(inches < 1) || !d.text.starts_with('.')) return d.text;
            // The zero is put in front so that the text reads as a plain decimal, and taken off
            // again afterwards. For ".308" and a bore of 0.30825 in, "0.308" is refined to
            // "0.30825" and stored as ".30825".
            std::string text = kept_number("0" + d.text, inches);
            if (text.starts_with("0.")) text.erase(0, 1);
            return text;
        }
        case DiaUnit::gauge:
            return d.text;
    }
    return d.text;
}

std::expected<std::vector<std::uint8_t>, std::string> write_impl(const Profile& profile,
                                                                 const DisplayUnits& units) {
    const ProfileForm form = ProfileForm::from_profile_in(profile, units);
    const CellFormat header = header_format();
    const CellFormat section = section_format();

    WorkbookPlan book;
    SheetPlan& s = book.add_sheet(std::string(kProfileSheet));
    s.width(kLabelCol, 26);
    s.width(kValueCol, 26);
    s.width(kUnitCol, 12);
    s.width(kSectionCol, 14);
    s.text(0, kLabelCol, "Field", header);
    s.text(0, kValueCol, "Value", header);
    s.text(0, kUnitCol, "Unit", header);
    s.text(0, kSectionCol, "Section", header);

    // Row 0 holds the headings. A field takes up its row even when its value is empty, so the
    // sheet shows all the fields that can be filled in.
    std::uint32_t row = 1;
    for (const ProfileField& f : kProfileFields) {
        s.text(row, kLabelCol, std::string(f.label));
        s.text(row, kSectionCol, std::string(f.section), section);
        std::string value = get(form, f.label);
        // Diameter is refined in its own case below, because its unit can change there. The
        // remaining kinds are written just as the form has them.
        if (f.kind == Kind::Fixed || f.kind == Kind::Measured || f.kind == Kind::Sensitivity) {
            value = stored_number(profile, units, f, value);
        }
        switch (f.kind) {
            case Kind::Text:
                s.text(row, kValueCol, value);
                break;
            case Kind::Choice:
                s.text(row, kValueCol, value);
                // The list offers the same words that apply_row accepts. It stops other input
                // instead of warning, because the reader refuses a word outside the list.
                s.validate(row, kValueCol,
                           Validation::one_of(strings(f.words), Validation::Style::Stop, false));
                break;
            case Kind::Fixed:
                number_or_text(s, row, value);
                // This unit is only for the person reading the sheet: apply_row doesn't look at
                // the unit cell of a Fixed field, so it gets no list to choose from.
                s.text(row, kUnitCol, std::string(fixed_unit(f, form.scope_units)));
                s.validate(row, kValueCol, number_rule());
                break;
            case Kind::Measured:
                number_or_text(s, row, value);
                s.text(row, kUnitCol, std::string(units.label(*f.quantity)));
                s.validate(row, kValueCol, number_rule());
                // The unit cell gets a list because it counts on reading: changing it changes what
                // the number means.
                s.validate(
                    row, kUnitCol,
                    Validation::one_of(strings(unit_labels(*f.quantity)), Validation::Style::Warning, true));
                break;
            case Kind::Diameter: {
                // The unit returned in d can be inches although another was asked for, so the code
                // below uses d.unit and not units.diameter.
                DiameterCell d = diameter_cell(form, units.diameter);
                d.text = stored_diameter(d, profile.bullet.diameter_m);
                // A gauge such as ".410" stays text. So does a whole inch in caliber notation ("1.0"): as a
                // number it would read back as "1", which caliber notation takes for .1 inch.
                if (d.unit == DiaUnit::gauge || (d.unit == DiaUnit::caliber && whole_with_point(d.text))) {
                    s.text(row, kValueCol, d.text);
                } else {
                    number_or_text(s, row, d.text);
                }
                s.text(row, kUnitCol, std::string(label(d.unit)));
                s.validate(row, kUnitCol,
                           Validation::one_of(diameter_labels(), Validation::Style::Warning, true));
                break;
            }
            case Kind::Sensitivity:
                number_or_text(s, row, value);
                s.text(row, kUnitCol, units.sens_label());
                s.validate(row, kValueCol, number_rule());
                break;
            case Kind::WindFrom:
                number_or_text(s, row, value);
                // Also not read back: apply_row stores the value of a WindFrom field without its
                // unit.
                s.text(row, kUnitCol, std::string(kWindFromUnit));
                s.validate(row, kValueCol, number_rule());
                break;
        }
        ++row;
    }

    // The second sheet exists only when the form has curve points. The reader opens it only for a
    // Custom drag choice.
    if (!form.custom_points.empty()) {
        SheetPlan& c = book.add_sheet(std::string(kCurveSheet));
        c.text(0, 0, "Mach", header);
        c.text(0, 1, "Cd", header);
        std::uint32_t r = 1;
        for (const auto& [mach, cd] : form.custom_points) {
            c.number(r, 0, mach);
            c.number(r, 1, cd);
            ++r;
        }
    }

    auto bytes = write_workbook(book);
    if (!bytes) return std::unexpected(xerr(bytes.error()));
    return std::move(*bytes);
}

// Applies one profile row to the form; a problem adds its message.
void apply_row(ProfileForm& form, const ProfileField& f, std::uint32_t row, const std::string& value,
               const std::string& unit, ProblemList& messages) {
    const std::string_view label = f.label;
    switch (f.kind) {
        case Kind::Measured: {
            std::string& text = form.*f.text;
            // An empty value clears the field even if a unit stands beside it, and a value without
            // a unit is stored bare, with no check at this stage.
            if (value.empty() || unit.empty()) {
                text = value;
                return;
            }
            std::string joined = fmt::format("{} {}", value, unit);
            // The parse is only a test. The form keeps the joined text, such as "100 yd", so the
            // unit from the sheet survives without conversion. On failure the field is left as it
            // was and a message is added.
            if (parse_quantity(joined, DisplayUnits{}, *f.quantity)) {
                text = std::move(joined);
            } else {
                messages.add(fmt::format("row {}: {} \"{}\" in \"{}\" is not a {} value ({})", row, label,
                                         value, unit, quantity_name(*f.quantity),
                                         join(unit_labels(*f.quantity), ", ")));
            }
            return;
        }
        case Kind::Diameter: {
            if (value.empty()) {
                form.diameter.clear();
                return;
            }
            // Without a unit cell the value may carry its own unit or notation; dia_parse is given
            // inches as the unit to fall back on.
            std::string test = unit.empty() ? value : fmt::format("{} {}", value, unit);
            if (dia_parse(test, DiaUnit::in)) {
                form.diameter = std::move(test);
            } else {
                messages.add(
                    fmt::format("row {}: Diameter \"{}\" in \"{}\" is not a diameter (in, mm, caliber, or a "
                                "gauge: 10, 12, 16, 20, 28, .410)",
                                row, value, unit));
            }
            return;
        }
        case Kind::Sensitivity: {
            std::string& text = form.*f.text;
            if (value.empty() || unit.empty()) {
                text = value;
                return;
            }
            const auto n = parse(value);
            // Splits at the last slash because a speed unit can hold one itself: "m/s/°C" must
            // give "m/s" and "°C", where the first slash would give "m" and "s/°C".
            const auto slash = unit.rfind('/');
            std::optional<SpeedUnit> speed;
            std::optional<TempUnit> temp;
            if (slash != std::string::npos) {
                speed = named<SpeedUnit>(std::string_view(unit).substr(0, slash));
                temp = named<TempUnit>(std::string_view(unit).substr(slash + 1));
            }
            // A unit without a slash leaves both parts unset and ends up here too. The message
            // names the unit even when it is the value that doesn't read as a number.
            if (!n || !speed || !temp) {
                messages.add(fmt::format(
                    "row {}: Powder sensitivity unit \"{}\" is not like fps/°F or m/s/°C", row, unit));
                return;
            }
            // To fps per °F: velocity to m/s, per °C to per °F, then m/s to fps.
            double v = *n;
            if (*speed == SpeedUnit::fps) v *= kMetresPerFoot;
            if (*temp == TempUnit::c) v /= kFahrenheitPerKelvin;
            v /= kMetresPerFoot;
            // Stored without a unit, unlike a measured field, so it has to be in one agreed unit.
            // A cell of 0.5 with m/s/°C is divided by 1.8 and then by 0.3048, which gives
            // 0.911344.
            text = num(6, v);
            return;
        }
        case Kind::Choice: {
            // Letter case is ignored, and the position of the word is what sets the choice. An
            // empty cell gets no special treatment: unless the field has an empty word, it is
            // reported as a problem.
            for (std::size_t i = 0; i < f.words.size(); ++i) {
                if (ascii_iequal(f.words[i], value)) {
                    f.choose(form, i);
                    return;
                }
            }
            messages.add(fmt::format("row {}: {} must be one of {}", row, label, join(f.words, ", ")));
            return;
        }
        case Kind::Text:
        case Kind::Fixed:
        case Kind::WindFrom:
            break;
    }
    // For an optional field a blank cell means no value at all, which is kept apart from an empty
    // text.
    if (f.maybe_text != nullptr) {
        const std::string_view trimmed = trim_ws(value);
        form.*f.maybe_text = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        return;
    }
    if (f.text != nullptr) form.*f.text = value;
}

// Fills the form's curve points from the second sheet. Rows where neither cell is a number, such
// as blank lines or notes, are passed over; a row with just one number is reported, since half a
// point is probably a typing error.
void read_curve(const Workbook& book, ProfileForm& form, ProblemList& messages) {
    const SheetData* curve = book.find(kCurveSheet);
    if (curve == nullptr || !curve->readable()) {
        messages.add(fmt::format("Drag model is Custom but there is no \"{}\" sheet", kCurveSheet));
        return;
    }
    std::size_t pairs = 0;
    for (const StoredRow& row : curve->stored_rows()) {
        if (row.row == 0) continue;  // the header, whatever it holds
        const auto mach = parse(cell_text(row.at(0)));
        const auto cd = parse(cell_text(row.at(1)));
        if (mach && cd) {
            form.custom_points.emplace_back(*mach, *cd);
            ++pairs;
        } else if (mach || cd) {
            // Stored rows count from 0 and spreadsheet programs show them from 1, hence the added
            // one.
            messages.add(fmt::format("{} row {}: Mach and Cd must be numbers", kCurveSheet, row.row + 1));
        }
    }
    // Only complete pairs count, so a sheet with one good row and one half row gives two messages.
    if (pairs < 2) messages.add(fmt::format("{}: needs at least 2 points", kCurveSheet));
}

// Picks the sheet, starts from a blank form, applies the rows and then reads the curve. A workbook
// that can't be opened or has no usable sheet ends the reading at once; after that, problems are
// gathered so that the user sees them together.
std::expected<ProfileForm, std::vector<std::string>> read_impl(
    const std::expected<Workbook, ReadError>& opened) {
    using Fail = std::unexpected<std::vector<std::string>>;
    if (!opened) return Fail(std::vector{fmt::format("not a spreadsheet: {}", opened.error().message)});
    const Workbook& book = *opened;

    // A sheet over the reader's caps is there: it is named as too large rather than missing or passed over.
    const SheetData* sheet = book.find(kProfileSheet);
    if (sheet != nullptr && sheet->too_large) return Fail(std::vector{*sheet->error});
    // Falls back to the first sheet, so a workbook whose sheet was renamed still reads. The size
    // check is repeated below because this may now be a different sheet.
    if (sheet == nullptr || !sheet->readable()) sheet = book.sheets.empty() ? nullptr : &book.sheets.front();
    if (sheet != nullptr && sheet->too_large) return Fail(std::vector{*sheet->error});
    if (sheet == nullptr || !sheet->readable())
        return Fail(std::vector{fmt::format("no sheet named \"{}\"", kProfileSheet)});

    // The blank form in the first units, with the zero conditions left for the sheet to give.
    ProfileForm form = ProfileForm::blank("");
    // Has to agree with the default units apply_row uses when it tests values, since a number
    // without a unit has only the form's units to give it meaning.
    form.units = DisplayUnits{};
    form.zero_temperature.clear();
    form.zero_pressure.clear();
    form.zero_humidity.clear();
    form.zero_altitude.clear();

    ProblemList messages;
    bool any_field = false;
    for (const StoredRow& stored : sheet->stored_rows()) {
        const std::uint32_t row = stored.row + 1;
        std::string label = cell_text(stored.at(0));
        if (ascii_iequal(label, "gun no")) label = "Gun #";
        if (label.empty()) continue;
        // The heading is skipped only in the first row; "Field" further down is reported as an
        // unknown label.
        if (row == 1 && ascii_iequal(label, "field")) continue;
        const ProfileField* entry = nullptr;
        for (const ProfileField& f : kProfileFields) {
            if (ascii_iequal(f.label, label)) {
                entry = &f;
                break;
            }
        }
        if (entry == nullptr) {
            messages.add(fmt::format("row {}: \"{}\" is not a profile field", row, label));
            continue;
        }
        // Set before the value is looked at, so a known field with a bad value isn't also reported
        // as a sheet without fields. A label that occurs twice is applied twice, and a later valid
        // value replaces the earlier one.
        any_field = true;
        apply_row(form, *entry, row, cell_text(stored.at(1)), cell_text(stored.at(2)), messages);
    }
    if (!any_field)
        messages.add(fmt::format("no profile fields found (sheet \"{}\", column A)", kProfileSheet));
    // Has to wait until the rows are done, because the drag model row may stand anywhere in the
    // sheet.
    if (form.drag_choice == DragChoice::Custom) read_curve(book, form, messages);

    if (!messages.empty()) return Fail(std::move(messages).take());
    return form;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_profile(const Profile& profile,
                                                                    const DisplayUnits& units) {
    try {
        return write_impl(profile, units);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("spreadsheet: {}", e.what()));
    }
}

// Opens the bytes under the reader's profile limits and hands the result, good or failed, to
// read_impl, which words the error.
std::expected<ProfileForm, std::vector<std::string>> read_form(std::span<const std::uint8_t> bytes) {
    try {
        return read_impl(read_workbook(bytes, ReadLimits::profile()));
    } catch (const std::exception& e) {
        return std::unexpected(std::vector{fmt::format("not a spreadsheet: {}", e.what())});
    }
}

// Views the same memory as bytes without copying, so the text must stay alive for the length of
// the call.
std::expected<ProfileForm, std::vector<std::string>> read_form(std::string_view bytes) {
    return read_form(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Gives the text of a field whichever way the form holds it: plain, optional or as a choice. An
// unknown label and an unset optional both give an empty text. A field with neither text member
// must have a chooser whose index lies within its words.
std::string get(const ProfileForm& form, std::string_view label) {
    const ProfileField* f = profile_field(label);
    if (f == nullptr) return {};
    if (f->text != nullptr) return form.*f->text;
    if (f->maybe_text != nullptr) return (form.*f->maybe_text).value_or("");
    return std::string(f->words[f->chosen(form)]);
}

bool holds_lost_character(std::string_view text) {
    // These three bytes are the UTF-8 form of U+FFFD, the replacement character. One that the user
    // typed on purpose is found as well, as the two can't be told apart.
    return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

std::string lost_character_problem(std::string_view label) {
    return fmt::format(
        "{} holds characters that can't be kept: emoji and other characters beyond U+FFFF show as "
        "\xEF\xBF\xBD "
        "here; remove them",
        label);
}

// Goes through get(), so optional and choice fields are covered too. The result has at most one
// message per field, in table order, and is empty when nothing was lost.
std::vector<std::string> lost_characters(const ProfileForm& form) {
    std::vector<std::string> problems;
    for (const ProfileField& f : kProfileFields) {
        if (holds_lost_character(get(form, f.label))) problems.push_back(lost_character_problem(f.label));
    }
    return problems;
}

// Gives direct write access to a plain text field; the pointer leads into the form and lasts no
// longer than it does. Optional fields, choices and unknown labels give null, so the caller has to
// check.
std::string* field(ProfileForm& form, std::string_view label) {
    const ProfileField* f = profile_field(label);
    return f == nullptr || f->text == nullptr ? nullptr : &(form.*f->text);
}

// The arrays are static because the returned span only refers to them; ordinary locals would be
// gone by the time the caller reads it. The same lists feed the unit cells' choices and the
// reader's messages.
std::span<const std::string_view> unit_labels(Quantity quantity) {
    static constexpr std::array<std::string_view, 2> temperature{"°F", "°C"};
    static constexpr std::array<std::string_view, 2> altitude{"ft", "m"};
    static constexpr std::array<std::string_view, 2> length{"in", "mm"};
    static constexpr std::array<std::string_view, 3> distance{"yd", "m", "ft"};
    static constexpr std::array<std::string_view, 2> velocity{"fps", "m/s"};
    static constexpr std::array<std::string_view, 3> wind{"mph", "km/h", "m/s"};
    static constexpr std::array<std::string_view, 3> pressure{"inHg", "hPa", "mmHg"};
    static constexpr std::array<std::string_view, 2> weight{"gr", "g"};
    switch (quantity) {
        case Quantity::Temperature:
            return temperature;
        case Quantity::Altitude:
            return altitude;
        case Quantity::Length:
            return length;
        case Quantity::Distance:
            return distance;
        case Quantity::Velocity:
            return velocity;
        case Quantity::Wind:
            return wind;
        case Quantity::Pressure:
            return pressure;
        case Quantity::Weight:
            return weight;
    }
    return {};
}

// Pairs a heading with the form's text for each field, in table order. The unit goes into the
// heading, so the form's units decide the column names as well.
std::vector<std::pair<std::string, std::string>> log_columns(const ProfileForm& form) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(kProfileFields.size());
    for (const ProfileField& f : kProfileFields) {
        std::string unit;
        switch (f.kind) {
            case Kind::Text:
            case Kind::Choice:
                break;
            case Kind::Fixed:
                unit = fixed_unit(f, form.scope_units);
                break;
            case Kind::Measured:
                unit = form.units.label(*f.quantity);
                break;
            case Kind::Diameter:
                unit = label(form.units.diameter);
                break;
            case Kind::Sensitivity:
                unit = form.units.sens_label();
                break;
            case Kind::WindFrom:
                unit = "°";
                break;
        }
        std::string base(f.label);
        // These three get a prefix and a small first letter: "Wind speed" in mph becomes "Profile
        // wind speed (mph)".
        if (f.label == "Wind from" || f.label == "Wind speed" || f.label == "Target distance") {
            for (char& c : base) c = ascii_lower(c);
            base.insert(0, "Profile ");
        }
        out.emplace_back(unit.empty() ? base : fmt::format("{} ({})", base, unit), get(form, f.label));
    }
    return out;
}

// The one way cells become text for the reader, so typed numbers and typed text meet the same
// parsers: 100.0 gives "100", and " 100 " is trimmed to the same. The 9.2e18 bound keeps the cast
// within long long, whose largest value is about 9.22e18; larger and non-finite numbers go to num
// instead.
std::string cell_text(const CellValue& cell) {
    if (const auto* d = std::get_if<double>(&cell)) {
        // Whole numbers in digits (no "-0"); other numbers to 9 decimals, trimmed.
        if (std::isfinite(*d) && *d == std::trunc(*d) && std::abs(*d) < 9.2e18)
            return fmt::format("{}", static_cast<long long>(*d));
        return num(9, *d);
    }
    if (const auto* s = std::get_if<std::string>(&cell)) return std::string(trim_ws(*s));
    if (const auto* b = std::get_if<bool>(&cell)) return *b ? "Yes" : "No";
    if (std::holds_alternative<std::monostate>(cell)) return {};
    return std::string(trim_ws(display_text(cell)));
}

// Reads the diameter in the form's own unit and shows it in `unit`. Text that doesn't read is
// passed on unchanged under the unit asked for, so nothing the user typed is lost. A size that
// `unit` can't express is shown in inches instead, and the returned unit says so.
DiameterCell diameter_cell(const ProfileForm& form, DiaUnit unit) {
    const auto d = dia_parse(form.diameter, form.units.diameter);
    if (!d) return {form.diameter, unit};
    if (auto shown = dia_show(unit, *d)) return {std::move(*shown), unit};
    if (auto inches = dia_show(DiaUnit::in, *d)) return {std::move(*inches), DiaUnit::in};
    return {std::string{}, DiaUnit::in};
}

}  // namespace vesk::api::sheet
