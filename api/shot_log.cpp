/*
 * Keeps a profile's shot log, a workbook with one row per logged shot or truing. An entry is
 * solved and built as (header, cell) pairs, the profile's log is looked for in the shot log area
 * and then in the profile area, and the whole log sheet is written anew with the entry as its last
 * row. Cells are matched to columns by header text alone, so headers are the log's real format: a
 * changed header or unit starts a new column. `log_shot` and `log_truing` differ only in the
 * truing values they hand to `log_entry`.
 */
#include "api/shot_log.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/dope.h"
#include "api/form.h"
#include "api/sheet.h"
#include "api/strings.h"
#include "api/workbook.h"
#include "engine/unit_constants.h"

namespace vesk::api::shot_log {

namespace {

// A number as shown with `decimals`, read back, so the cell holds exactly what its text says; the plain
// value when that text doesn't read (it isn't finite then). -0 is stored as 0.
Cell rounded(double value, int decimals) {
    // Values that aren't finite become text here, so a number cell made by this function is always
    // finite.
    if (!std::isfinite(value)) return Cell::text(num(decimals, value));
    const auto back = parse(num(decimals, value));
    // Adding 0.0 turns -0 into 0 and changes no other number: -0.04 with one decimal would
    // otherwise be kept as -0.
    return Cell::number(back.value_or(value) + 0.0);
}

// Whole clicks, halves away from zero.
Cell clicks(double angle_rad, double click_rad) {
    // An angle of 0.001 rad with clicks of 0.0001 rad is 10 clicks; a quotient of -2.5 becomes -3.
    const double c = std::round(angle_rad / click_rad);
    // A click size of 0 makes the quotient infinite or NaN, and the cell is then left blank.
    if (!std::isfinite(c)) return Cell::text("");
    return Cell::number(c + 0.0);
}

// A profile field's text as a cell: a number when it reads as one, else the text unchanged.
Cell field_cell(const std::string& text) {
    // This goes by the text and not by the field, so a profile name that reads as a number is
    // stored as a number too.
    if (const auto n = parse(text)) return Cell::number(*n);
    return Cell::text(text);
}

// Only an empty cell or an empty text is blank. A zero or a truth value counts as content and
// keeps its row in the log.
bool blank_text(const CellValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
    return false;
}

// Brings a cell read from the log down to the two kinds `append` can write back, number or text. A
// date cell therefore returns to the file as text.
Cell read_cell(const CellValue& v) {
    if (const auto* d = std::get_if<double>(&v)) {
        if (std::isfinite(*d)) return Cell::number(*d);
        return Cell::text(display_text(v));
    }
    if (std::holds_alternative<std::monostate>(v)) return Cell::text("");
    if (const auto* s = std::get_if<std::string>(&v)) return Cell::text(*s);
    // Truth values, dates and error values keep the text they show.
    return Cell::text(sheet::cell_text(v));
}

// The log sheet in memory. A row may be shorter than `headers`, because `append` adds columns
// without padding the rows already there; the missing cells count as blank.
struct Table {
    std::vector<std::string> headers;
    std::vector<std::vector<Cell>> rows;
};

// Takes only the headers and cells of the log sheet; `append` builds the new workbook from these
// alone, with its own formats and widths.
std::expected<Table, std::string> read_log(const Bytes& bytes) {
    auto book = read_workbook(std::span<const std::uint8_t>(bytes));
    if (!book) return std::unexpected(fmt::format("not a spreadsheet: {}", book.error().message));
    const SheetData* data = book->find(kSheetName);
    // A log over the reader's caps says so, naming its sheet, rather than seeming to have no log sheet.
    if (data != nullptr && data->too_large && data->error) return std::unexpected(*data->error);
    if (data == nullptr || !data->readable())
        return std::unexpected(fmt::format("no sheet named \"{}\"", kSheetName));
    Table table;
    // An empty sheet gives a table without headers, which `append` then fills like a new log.
    if (data->rows == 0) return table;
    table.headers.reserve(data->cols);
    for (std::uint32_t c = 0; c < data->cols; ++c) {
        // Trimmed because `append` looks for exact header texts: a stray blank around a header
        // would otherwise start a second column of the same name.
        table.headers.emplace_back(trim_ws(sheet::cell_text(data->at(0, c))));
    }
    for (std::uint32_t r = 1; r < data->rows; ++r) {
        const auto cells = data->row(r);
        // Wholly blank rows are dropped, so the rows below them move up when the log is written,
        // and the row number counts filled rows only.
        if (std::all_of(cells.begin(), cells.end(), blank_text)) continue;
        std::vector<Cell> row;
        row.reserve(cells.size());
        for (const auto& v : cells) row.push_back(read_cell(v));
        table.rows.push_back(std::move(row));
    }
    return table;
}

std::string angle_label(bool moa) {
    return moa ? "MOA" : "MIL";
}

}  // namespace

bool Cell::is_blank() const {
    const auto* s = std::get_if<std::string>(&value);
    return s != nullptr && s->empty();
}

// Always padded, so for four-digit years the text has ten characters and sorts by date.
// `candidates` relies on both.
std::string date_text(const LocalStamp& stamp) {
    return fmt::format("{:04}-{:02}-{:02}", stamp.year, stamp.month, stamp.day);
}

std::string time_text(const LocalStamp& stamp) {
    return fmt::format("{:02}:{:02}:{:02}", stamp.hour, stamp.minute, stamp.second);
}

// Counts code points, not bytes, so a degree sign counts once. "Date" would get 3.6 and is raised
// to 10; a header of 24 characters gets 21.6.
double column_width(std::string_view header) {
    return std::clamp(static_cast<double>(code_points(header)) * 0.9, 10.0, 28.0);
}

std::string_view compass_name(double degrees) {
    return compass_point(degrees);
}

std::string safe_name(std::string_view profile_name) {
    return api::shot_log_safe_name(profile_name);
}

// The date is that of the entry that starts the log; later entries go on in the log found,
// whatever its date. `candidates` checks for this very pattern, so the two must change together.
std::string log_file_name(std::string_view profile_name, const LocalStamp& stamp) {
    return fmt::format("{} {}.xlsx", shot_log_stem(profile_name), date_text(stamp));
}

// Picks the names shaped like a log of this profile: a prefix, ten characters of date and ".xlsx".
// Only the name is judged here; `find_log` looks into the files.
std::vector<std::string> candidates(const std::vector<std::string>& names, std::string_view profile_name) {
    // A name too long for a log of its own logs under a shortened one; logs a store that takes longer file
    // names holds under the whole name are still this profile's.
    std::vector<std::string> prefixes = {shot_log_stem(profile_name) + " "};
    // Added only when it differs, else each matching name would be listed twice.
    if (const std::string whole = safe_name(profile_name) + " "; whole != prefixes.front())
        prefixes.push_back(whole);
    std::vector<std::string> kept;
    for (const auto& name : names) {
        for (const auto& prefix : prefixes) {
            // The 15 is the date (10) plus ".xlsx" (5). The exact length keeps a profile "Rifle"
            // from taking the log of "Rifle B", whose name is two characters longer, and makes
            // sure the positions read below exist.
            if (name.size() != prefix.size() + 15 || name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string_view rest = std::string_view(name).substr(prefix.size());
            bool ok = rest.substr(10) == ".xlsx" && rest[4] == '-' && rest[7] == '-';
            for (const std::size_t k : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) ok = ok && is_ascii_digit(rest[k]);
            if (ok) kept.push_back(name);
        }
    }
    // Logs under one prefix come out oldest first, so `find_log` settles on the earliest one that
    // is a shot log.
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Builds one entry as (header, cell) pairs in the order a new log shows its columns. Each header
// must occur once in a row, since `append` would let a later cell overwrite an earlier one of the
// same header.
StoreResult<Row> row(const Profile& profile, const Shot& shot, bool moa, const DisplayUnits& units,
                     const LocalStamp& stamp, const std::optional<TruingValues>& truing) {
    const auto solution = shot.solve(profile);
    // A shot the solver can't solve is the solver's error, shown with its own text.
    if (!solution) return std::unexpected(StoreError::profile_error(ProfileError{solution.error()}));

    const double unit_rad = moa ? kRadiansPerMoa : kRadiansPerMil;
    // A MIL is about 3.4 MOA, so it is shown with one more decimal.
    const int angle_decimals = moa ? 1 : 2;
    const std::string angle = angle_label(moa);
    const bool fps = units.velocity == SpeedUnit::fps;

    Row out;
    out.reserve(64);  // every column of a row; also spares GCC 12 a false bounds warning at -O3
    out.emplace_back("Date", Cell::text(date_text(stamp)));
    out.emplace_back("Time", Cell::text(time_text(stamp)));
    out.emplace_back("Entry", Cell::text(truing ? "Truing" : "Log Shot"));

    // The form is made in the display units, so the profile's columns and the shot's own columns
    // below share them.
    const ProfileForm form = ProfileForm::from_profile_in(profile, units);
    for (auto& [header, text] : sheet::log_columns(form))
        out.emplace_back(std::move(header), field_cell(text));

    out.emplace_back(fmt::format("Distance ({})", label(units.distance)),
                     rounded(from_si(units.distance, shot.distance_m), 1));
    // A factor of 1.02 is logged as 2, an unchanged velocity as 0.
    out.emplace_back("Velocity adjustment (%)", rounded((shot.velocity_factor - 1) * 100, 1));
    out.emplace_back(fmt::format("Wind speed ({})", label(units.wind)),
                     rounded(from_si(units.wind, shot.wind_speed_mps), 1));
    out.emplace_back("Wind from (\u00b0)", rounded(shot.wind_from_deg, 0));
    out.emplace_back(
        "Wind from (compass)",
        Cell::text(shot.wind_speed_mps > 0 ? std::string(compass_name(shot.wind_from_deg)) : ""));
    out.emplace_back(fmt::format("Elevation ({}, + up)", angle),
                     rounded(solution->elevation_rad / unit_rad, angle_decimals));
    // Counted from the unrounded angle, so it can differ by a click from what the rounded angle
    // beside it would give.
    out.emplace_back("Elevation (clicks, + up)", clicks(solution->elevation_rad, profile.scope.click_rad));
    // This angle includes the lead for a moving target. The "Drift" column below doesn't:
    // `with_lead` changes only the angle, not `windage_m`.
    out.emplace_back(fmt::format("Windage ({}, + right)", angle),
                     rounded(solution->windage_rad / unit_rad, angle_decimals));
    out.emplace_back("Windage (clicks, + right)", clicks(solution->windage_rad, profile.scope.click_rad));
    out.emplace_back("Time of flight (s)", rounded(solution->time_s, 3));
    out.emplace_back(fmt::format("Velocity ({})", label(units.velocity)),
                     rounded(from_si(units.velocity, solution->velocity_mps), 0));
    // Energy has no unit setting of its own and follows the velocity: foot-pounds with fps, joules
    // otherwise.
    out.emplace_back(fmt::format("Energy ({})", fps ? "ft\u00b7lb" : "J"),
                     rounded(fps ? solution->energy_j / kJoulesPerFootPound : solution->energy_j, 0));
    out.emplace_back(fmt::format("Drop ({})", label(units.length)),
                     rounded(from_si(units.length, solution->drop_m), 1));
    out.emplace_back(fmt::format("Drift ({})", label(units.length)),
                     rounded(from_si(units.length, solution->windage_m), 1));

    // These columns come last and only with a truing, so a log gets them at its first truing and
    // later shots leave them blank. The hit values are written unconverted and must already be in
    // the angle unit chosen by `moa`.
    if (truing) {
        out.emplace_back(fmt::format("Hit elevation ({}, + high)", angle),
                         rounded(truing->hit_elevation, angle_decimals));
        out.emplace_back(fmt::format("Hit windage ({}, + right)", angle),
                         rounded(truing->hit_windage, angle_decimals));
        // Without a trued velocity the column is still written, with a blank cell.
        out.emplace_back(fmt::format("Trued velocity ({})", label(units.velocity)),
                         truing->trued_velocity_mps
                             ? rounded(from_si(units.velocity, *truing->trued_velocity_mps), 1)
                             : Cell::text(""));
    }
    return out;
}

// Gives the bytes of a complete workbook holding the existing rows and the new one; without an
// existing log it starts from an empty table. Nothing is stored here, so on an error the log stays
// as it was.
std::expected<Appended, std::string> append(const std::optional<Bytes>& existing, const Row& row) {
    Table table;
    if (existing) {
        auto read = read_log(*existing);
        if (!read) return std::unexpected(read.error());
        table = std::move(*read);
    }

    // Starts with a blank for every existing column, so a column this entry doesn't have stays
    // blank in its row.
    std::vector<Cell> next(table.headers.size(), Cell::text(""));
    for (const auto& [header, cell] : row) {
        const auto at = std::find(table.headers.begin(), table.headers.end(), header);
        if (at != table.headers.end()) {
            next[static_cast<std::size_t>(at - table.headers.begin())] = cell;
        } else {
            // Unknown headers go on the right, which leaves the existing columns in place. Both
            // lists grow together, so a cell's index stays its header's index.
            table.headers.push_back(header);
            next.push_back(cell);
        }
    }
    table.rows.push_back(std::move(next));

    // Must come before the loops below, which cast column indexes to 16 bits: a larger index would
    // wrap and overwrite the first columns.
    if (table.headers.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(
            fmt::format("the log has more than {} columns", std::numeric_limits<std::uint16_t>::max()));
    }

    WorkbookPlan plan;
    SheetPlan& sheet = plan.add_sheet(std::string(kSheetName));
    CellFormat header_format;
    header_format.bold = true;
    header_format.wrap = true;
    for (std::size_t c = 0; c < table.headers.size(); ++c) {
        const auto col = static_cast<std::uint16_t>(c);
        sheet.text(0, col, table.headers[c], header_format);
        sheet.width(col, column_width(table.headers[c]));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Row 0 holds the headers, so entry 0 goes to row 1. The cap is applied before the cast,
        // which would otherwise wrap.
        const auto sheet_row = static_cast<std::uint32_t>(
            std::min<std::size_t>(r + 1, std::numeric_limits<std::uint32_t>::max()));
        const auto& cells = table.rows[r];
        for (std::size_t c = 0; c < cells.size() && c < table.headers.size(); ++c) {
            const auto col = static_cast<std::uint16_t>(c);
            if (const auto* d = std::get_if<double>(&cells[c].value)) {
                sheet.number(sheet_row, col, *d);
            } else {
                sheet.text(sheet_row, col, std::get<std::string>(cells[c].value));
            }
        }
    }
    // Keeps the header row and the first two columns in view, "Date" and "Time" in a log begun
    // here.
    sheet.freeze_panes(1, 2);

    auto bytes = write_workbook(plan);
    if (!bytes) return std::unexpected(bytes.error().message);
    // The row number counts entries without the header row: the first entry of a new log gives 1.
    return Appended{std::move(*bytes), static_cast<std::uint32_t>(table.rows.size())};
}

namespace {

// A log with its place and content. The area is kept so that the log is written back where it was
// found, and the bytes so that it needn't be read twice.
struct Found {
    Area area = Area::ShotLogs;
    std::string name;
    Bytes bytes;
};

// The first shot log of the profile among the candidates of an area. Reading failures end the search.
StoreResult<std::optional<Found>> find_log(ProfileStore& store, Area area, std::string_view profile_name,
                                           std::vector<std::string>* names_out) {
    auto names = store.names_in(area);
    if (!names) return std::unexpected(names.error());
    for (const auto& name : candidates(*names, profile_name)) {
        auto bytes = store.read_in(area, name);
        if (!bytes) return std::unexpected(bytes.error());
        // A candidate that yields no bytes or isn't a shot log is passed over, and the next one is
        // tried.
        if (!*bytes || !is_shot_log(**bytes)) continue;
        return Found{area, name, std::move(**bytes)};
    }
    // Handed out only when no log was found, the one case where `log_entry` needs the names, to
    // check the name of a new log.
    if (names_out != nullptr) *names_out = std::move(*names);
    return std::optional<Found>{};
}

}  // namespace

// The shared path of shots and trulings: solve, lock, find, append, write. The entry is built
// before the lock is asked for, so a shot that can't be solved ends here without touching the
// store.
StoreResult<Logged> log_entry(ProfileStore& store, const Profile& profile, const Shot& shot, bool moa,
                              const DisplayUnits& units, const LocalStamp& stamp,
                              const std::optional<TruingValues>& truing) {
    auto entry = row(profile, shot, moa, units, stamp, truing);
    if (!entry) return std::unexpected(entry.error());

    // The log is read, a row added and written back: another program's row in between would be lost.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    std::vector<std::string> log_names;
    auto found = find_log(store, Area::ShotLogs, profile.name, &log_names);
    if (!found) return std::unexpected(found.error());
    // The profile area is searched only when the shot log area has no log, so a log in the shot
    // log area wins if both have one.
    if (!*found) {
        found = find_log(store, Area::Profiles, profile.name, nullptr);
        if (!found) return std::unexpected(found.error());
    }

    Area area = Area::ShotLogs;
    std::string name;
    std::optional<Bytes> existing;
    // A log that was found keeps its area and name; a new one always goes to the shot log area
    // under the entry's date.
    if (*found) {
        area = (*found)->area;
        name = std::move((*found)->name);
        existing = std::move((*found)->bytes);
    } else {
        name = log_file_name(profile.name, stamp);
        // A file of that name is there but is no shot log (the search skipped it): it is the user's and is
        // never replaced.
        if (std::find(log_names.begin(), log_names.end(), name) != log_names.end()) {
            return std::unexpected(StoreError::io(fmt::format(
                "\"{}\" in \"{}\" is not a shot log; it is left as it is (rename or move it to log here)",
                name, area_folder_name(Area::ShotLogs))));
        }
    }

    auto appended = append(existing, *entry);
    // Nothing has been written at this point; the error carries the log's file name in place of a
    // profile's.
    if (!appended) return std::unexpected(StoreError::invalid(ProfileId(name), appended.error()));
    if (auto written = store.write_in(area, name, appended->bytes, kWorkbookContentType); !written) {
        return std::unexpected(written.error());
    }
    // Trulings count too: after two shots and a truing, the next shot is reported as "Shot 4
    // logged".
    const std::uint32_t n = appended->row_number;
    return Logged{name, truing ? fmt::format("Truing logged (row {})", n) : fmt::format("Shot {} logged", n),
                  n};
}

StoreResult<Logged> log_shot(ProfileStore& store, const Profile& profile, const Shot& shot, bool moa,
                             const DisplayUnits& units, const LocalStamp& stamp) {
    // No truing values: this is what makes the entry a "Log Shot" without the truing columns.
    return log_entry(store, profile, shot, moa, units, stamp, std::nullopt);
}

StoreResult<Logged> log_truing(ProfileStore& store, const Profile& profile, const Shot& shot, bool moa,
                               const DisplayUnits& units, const LocalStamp& stamp,
                               const TruingValues& truing) {
    return log_entry(store, profile, shot, moa, units, stamp, truing);
}

}  // namespace vesk::api::shot_log
