// Change logs: a workbook beside every profile and bullet-model workbook of a store, one row per field
// that a save changed (date, time, field, old value, new value, device), a "created" row for a file's
// first save and a "File name" row when the file is renamed. Logging is best effort: nothing here fails
// the save that it records. A store keeps logs only behind `ChangeLoggingStore`, the layer that writes
// them for whatever store it is laid over.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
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
[[nodiscard]] std::pair<std::string, std::string> stamp_texts(std::time_t instant);
/// `stamp_texts` of the clock's instant now.
[[nodiscard]] std::pair<std::string, std::string> now();

/// Every entry written after this call is stamped with `when` (Unix seconds, as UTC) instead of the local
/// time of writing, so that the same changes always give the same bytes: for the fuzz targets' seeds.
void fix_now(std::int64_t when);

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

namespace vesk::api {

/// A store that keeps the change logs of another: every operation goes to the store below, and each
/// save and rename that the shared operations (or a caller moving files itself) announce is logged
/// through this layer, so the log's reads and writes take the same writer lock as the save.
class ChangeLoggingStore : public ProfileStore {
  public:
    explicit ChangeLoggingStore(std::unique_ptr<ProfileStore> inner);
    ChangeLoggingStore(const ChangeLoggingStore&) = delete;
    ChangeLoggingStore& operator=(const ChangeLoggingStore&) = delete;

    [[nodiscard]] ProfileStore& underlying() override { return inner_->underlying(); }

    [[nodiscard]] StoreResult<ProfileListing> list() override;
    [[nodiscard]] StoreResult<Profile> load(const ProfileId& id) override;
    [[nodiscard]] StoreResult<bool> exists(const ProfileId& id) override;
    [[nodiscard]] StoreResult<ProfileId> write_profile(const Profile& profile,
                                                       const DisplayUnits& units) override;
    [[nodiscard]] StoreStatus delete_file(const ProfileId& id) override;
    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] StoreResult<std::vector<std::string>> file_names() override;
    [[nodiscard]] StoreResult<std::optional<Bytes>> read_file(std::string_view name) override;
    [[nodiscard]] StoreStatus write_file(std::string_view name, const Bytes& bytes,
                                         std::string_view content_type) override;
    [[nodiscard]] StoreResult<std::vector<std::string>> names_in(Area area) override;
    [[nodiscard]] StoreResult<std::optional<Bytes>> read_in(Area area, std::string_view name) override;
    [[nodiscard]] StoreStatus write_in(Area area, std::string_view name, const Bytes& bytes,
                                       std::string_view content_type) override;
    [[nodiscard]] StoreStatus delete_in(Area area, std::string_view name) override;

    [[nodiscard]] StoreResult<FolderState> read_state() override;
    [[nodiscard]] StoreStatus write_state(const FolderState& state) override;
    [[nodiscard]] std::optional<FileStamp> stamp_of(const ProfileId& id) override;
    [[nodiscard]] std::vector<std::string> take_notices() override;

    void saved(Area area, std::string_view name, const std::optional<Bytes>& before,
               const Bytes& after) override;
    void renamed(Area area, std::string_view from, std::string_view to) override;

  protected:
    [[nodiscard]] StoreStatus take_writer_lock() override;
    void drop_writer_lock() override;

  private:
    std::unique_ptr<ProfileStore> inner_;
    WriterLock inner_lock_;  // the store below's lock while this layer holds its own; goes before it
};

/// A store of the local folder with its change logs, as the programs open it.
[[nodiscard]] std::unique_ptr<ProfileStore> logged_local_store(std::filesystem::path folder);

}  // namespace vesk::api
