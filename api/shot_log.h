// Shot logs: one workbook per profile with a row per logged shot and per truing (when, the whole profile
// as it stood, the shot's conditions, the firing solution and, for a truing, the observed hit). Columns
// are matched by their header text, so a log keeps working when fields, units or the angular unit
// change between entries: new headers become new columns at the right. Logs are reached only through
// the store's `names_in`, `read_in` and `write_in`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/profile.h"
#include "api/shoot.h"
#include "api/storage.h"
#include "api/units.h"

namespace vesk::api::shot_log {

/// Name of the one sheet of a shot-log workbook.
inline constexpr std::string_view kSheetName = "Shot log";

/// One cell of a row: a number, or a text (an empty text is a blank cell and is never written).
struct Cell {
    std::variant<double, std::string> value;

    [[nodiscard]] static Cell number(double v) { return Cell{v}; }
    [[nodiscard]] static Cell text(std::string t) { return Cell{std::move(t)}; }
    [[nodiscard]] bool is_number() const { return std::holds_alternative<double>(value); }
    [[nodiscard]] bool is_blank() const;

    friend bool operator==(const Cell&, const Cell&) = default;
};

/// A row: (full column header, cell) pairs in column order.
using Row = std::vector<std::pair<std::string, Cell>>;

/// The local wall-clock moment of an entry.
struct LocalStamp {
    std::int32_t year = 1970;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
};

/// What a truing adds to its row. The hit offsets are in the entry's angular unit (MIL or MOA).
struct TruingValues {
    std::optional<double> trued_velocity_mps;  // only when the truing changed the muzzle velocity
    double hit_elevation = 0;
    double hit_windage = 0;
};

/// A written entry.
struct Logged {
    std::string file;              // the log's file name in its area
    std::string message;           // "Shot {} logged" or "Truing logged (row {})"
    std::uint32_t row_number = 0;  // data rows in the written sheet; the new row is the last
};

/// The new workbook of an append and the number of its data rows.
struct Appended {
    Bytes bytes;
    std::uint32_t row_number = 0;
};

/// Logs one shot of the Shoot screen. `moa` picks the angular unit of the entry; `units` are the Set
/// form's display units.
[[nodiscard]] StoreResult<Logged> log_shot(ProfileStore& store, const Profile& profile, const Shot& shot,
                                           bool moa, const DisplayUnits& units, const LocalStamp& stamp);

/// Logs one truing; `shot` is the shot as it stood before the truing changed it.
[[nodiscard]] StoreResult<Logged> log_truing(ProfileStore& store, const Profile& profile, const Shot& shot,
                                             bool moa, const DisplayUnits& units, const LocalStamp& stamp,
                                             const TruingValues& truing);

/// The common work of both: solves, finds or starts the profile's log, appends the row and writes it.
/// A shot without a solution is the solver's error (the `Profile` form, shown with the solver's text).
[[nodiscard]] StoreResult<Logged> log_entry(ProfileStore& store, const Profile& profile, const Shot& shot,
                                            bool moa, const DisplayUnits& units, const LocalStamp& stamp,
                                            const std::optional<TruingValues>& truing);

/// The row of one entry: Date, Time, Entry, the profile block, the shot and its solution, the truing.
[[nodiscard]] StoreResult<Row> row(const Profile& profile, const Shot& shot, bool moa,
                                   const DisplayUnits& units, const LocalStamp& stamp,
                                   const std::optional<TruingValues>& truing);

/// Reads an existing log (none: a new one), merges the row under matching headers (new headers at the
/// right) and renders the whole workbook; or the reason it can't.
[[nodiscard]] std::expected<Appended, std::string> append(const std::optional<Bytes>& existing,
                                                          const Row& row);

/// Whether the bytes are a workbook holding a sheet named exactly "Shot log".
using api::is_shot_log;

/// The names of existing logs of a profile ("{safe name} YYYY-MM-DD.xlsx"), in byte order.
[[nodiscard]] std::vector<std::string> candidates(const std::vector<std::string>& names,
                                                  std::string_view profile_name);

/// "{safe name} {date}.xlsx" for a new log.
[[nodiscard]] std::string log_file_name(std::string_view profile_name, const LocalStamp& stamp);

/// The profile's name made safe for a file name: trimmed, control characters and \ / : * ? " < > |
/// turned into '-', points and blanks at both ends removed; "Shot log" when nothing is left.
[[nodiscard]] std::string safe_name(std::string_view profile_name);

/// "YYYY-MM-DD" and "HH:MM:SS" of a stamp.
[[nodiscard]] std::string date_text(const LocalStamp& stamp);
[[nodiscard]] std::string time_text(const LocalStamp& stamp);

/// Width of a column in character units: the header's length × 0.9, clamped to 10–28.
[[nodiscard]] double column_width(std::string_view header);

/// The 16-point compass name of a wind direction in degrees (N, NNE, … NNW; halfway goes clockwise).
[[nodiscard]] std::string_view compass_name(double degrees);

}  // namespace vesk::api::shot_log
