// Change logs: a workbook beside every profile and bullet-model workbook of a store, one row per field
// that a save changed (date, time, field, old value, new value, device), a "created" row for a file's
// first save and a "File name" row when the file is renamed. Logging is best effort: nothing here fails
// the save that it records.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/storage.h"

namespace vesk::api::change_log {

/// One change to log.
struct Change {
    std::string field;
    std::string old_value;
    std::string new_value;

    friend bool operator==(const Change&, const Change&) = default;
};

/// One (field, value) pair of a workbook's field list.
struct Field {
    std::string field;
    std::string value;

    friend bool operator==(const Field&, const Field&) = default;
};

/// The change log's name of a file: ".xlsx" replaced by ".log.xlsx", any other name with ".log.xlsx"
/// appended.
[[nodiscard]] std::string log_name(std::string_view file_name);

/// Sets the process's device label (trimmed) once; later calls change nothing.
void set_device(std::string_view label);
/// The label for the "Device" column: the stored label, or "unknown device" when none or empty.
[[nodiscard]] std::string device();

/// The local date ("%Y-%m-%d") and time ("%H:%M:%S") of one instant.
[[nodiscard]] std::pair<std::string, std::string> now();

/// The field list of a workbook: key-and-value sheets give their fields, short tables one field per
/// row, long tables one field with a hash. Empty for bytes that aren't a workbook.
[[nodiscard]] std::vector<Field> fields(const Bytes& workbook);

/// 32-bit h = h * 31 + byte over the UTF-8 bytes of the text.
[[nodiscard]] std::uint32_t table_hash(std::string_view text);

/// The changes from `before` to `after`: changed and new fields in the new order, then vanished fields.
[[nodiscard]] std::vector<Change> diff(const std::vector<Field>& before, const std::vector<Field>& after);

/// The log with `changes` appended below the earlier rows of `present`, or the reason it can't be made.
[[nodiscard]] std::expected<Bytes, std::string> append(const std::optional<Bytes>& present,
                                                       const std::vector<Change>& changes,
                                                       std::string_view date, std::string_view time,
                                                       std::string_view device_text);

/// Logs a save of `file_name` in `area` (best effort; never fails the caller).
void log_save(ProfileStore& store, Area area, std::string_view file_name, const std::optional<Bytes>& before,
              const Bytes& after);

/// Moves the log of a renamed file to its new name with a "File name" row (best effort). Call it once the
/// file is written under its new name. A log already under the new name keeps its rows, the moved ones
/// go below them; the former log is removed only after the new one is stored.
void log_rename(ProfileStore& store, Area area, std::string_view from, std::string_view to);

}  // namespace vesk::api::change_log
