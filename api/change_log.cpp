#include "api/change_log.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <span>
#include <variant>

#include "api/strings.h"
#include "api/units.h"
#include "api/workbook.h"

namespace vesk::api::change_log {

namespace {

constexpr std::string_view kSheet = "Change log";
constexpr std::array<std::string_view, 6> kHeaders = {"Date",      "Time",      "Field",
                                                      "Old value", "New value", "Device"};
constexpr std::array<double, 6> kWidths = {12, 12, 26, 26, 26, 26};
constexpr std::size_t kShortTableRows = 40;

// Cell texts kept for one sheet, the empty places left of a row's last cell included. A sheet of ours has no
// gaps, so its texts are its cells; a sheet with cells scattered far apart is taken as unreadable instead.
constexpr std::size_t kMaxSheetTexts = 2 * kLogCells;

// One sheet of a read workbook: its name, the width of its used range and the cell texts of each row of the
// range that holds cells, up to the row's last cell (the first column of the range counts as the first cell
// of each row; rows without cells are left out); none when its cells can't be read.
struct SheetText {
    std::string name;
    std::uint32_t cols = 0;
    std::optional<std::vector<std::vector<std::string>>> rows;
};

// ---- Workbook access (shared spreadsheet layer) ----------------------------------------------------

std::expected<std::vector<SheetText>, std::string> read_sheets(const Bytes& bytes);
std::expected<Bytes, std::string> write_log(const std::vector<std::vector<std::string>>& rows);
std::expected<std::vector<std::vector<std::string>>, std::string> log_rows(const Bytes& log);

void add_rows(std::vector<std::vector<std::string>>& rows, const std::vector<Change>& changes,
              std::string_view date, std::string_view time, std::string_view device_text) {
    for (const auto& change : changes) {
        rows.push_back({std::string(date), std::string(time), change.field, change.old_value,
                        change.new_value, std::string(device_text)});
    }
}

// `table_hash` of a text fed piece by piece.
struct TableHash {
    std::uint32_t h = 0;

    void add(std::string_view text) {
        for (char c : text) h = h * 31u + static_cast<unsigned char>(c);
    }
    // `n` bytes `c` in O(log n) steps: h·31^n + c·(31^(n-1) + … + 1), by squaring.
    void repeat(char c, std::uint64_t n) {
        std::uint32_t pow = 1, sum = 0;               // for the bytes taken so far
        std::uint32_t block_pow = 31, block_sum = 1;  // for a block of 2^k bytes
        for (; n > 0; n >>= 1) {
            if ((n & 1) != 0) {
                sum = sum * block_pow + block_sum;
                pow *= block_pow;
            }
            block_sum = block_sum * block_pow + block_sum;
            block_pow *= block_pow;
        }
        h = h * pow + static_cast<unsigned char>(c) * sum;
    }
};

bool all_empty(const std::vector<std::string>& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& s) { return s.empty(); });
}

bool equals_field_ignoring_case(std::string_view s) {
    constexpr std::string_view word = "field";
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

struct DeviceLabel {
    std::once_flag once;
    std::string text;
    std::atomic<bool> set{false};
};

DeviceLabel& device_label() {
    static DeviceLabel label;
    return label;
}

}  // namespace

std::string log_name(std::string_view file_name) {
    std::string name = change_log_name(file_name);
    if (name.size() <= kMaxFileNameBytes) return name;
    // A file stored under a name too long for its log beside it (new ones are refused such a name): the log
    // takes a shortened name, kept apart from other such files' by the hash of the whole name.
    constexpr std::string_view kEnding = ".log.xlsx";
    const std::string mark = fmt::format("~{:08x}", table_hash(file_name));
    std::string stem = name.substr(0, name.size() - kEnding.size());
    stem.resize(utf8_floor(stem, kMaxFileNameBytes - kEnding.size() - mark.size()));
    return stem + mark + std::string(kEnding);
}

void set_device(std::string_view label) {
    auto& d = device_label();
    std::call_once(d.once, [&] {
        d.text = std::string(trim_ws(label));
        d.set.store(true, std::memory_order_release);
    });
}

std::string device() {
    auto& d = device_label();
    if (d.set.load(std::memory_order_acquire) && !d.text.empty()) return d.text;
    return "unknown device";
}

namespace {

// Unix seconds every entry is stamped with; 0: the local time of writing.
std::atomic<std::int64_t> fixed_now{0};

std::pair<std::string, std::string> texts_of(const std::tm& tm) {
    std::array<char, 16> date{};
    std::array<char, 16> time{};
    std::strftime(date.data(), date.size(), "%Y-%m-%d", &tm);
    std::strftime(time.data(), time.size(), "%H:%M:%S", &tm);
    return {date.data(), time.data()};
}

}  // namespace

void fix_now(std::int64_t when) {
    fixed_now.store(when, std::memory_order_relaxed);
}

std::pair<std::string, std::string> stamp_texts(std::time_t instant) {
    std::tm tm{};
    localtime_r(&instant, &tm);
    return texts_of(tm);
}

std::pair<std::string, std::string> now() {
    if (const std::int64_t fixed = fixed_now.load(std::memory_order_relaxed); fixed != 0) {
        std::tm tm{};
        const auto t = static_cast<std::time_t>(fixed);
        gmtime_r(&t, &tm);
        return texts_of(tm);
    }
    return stamp_texts(std::time(nullptr));
}

std::uint32_t table_hash(std::string_view text) {
    TableHash hash;
    hash.add(text);
    return hash.h;
}

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A field table: a header whose first cell says "Field", then one field per row, its value the row's other
// cells.
void add_field_rows(const Rows& rows, std::vector<Field>& out) {
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::string value;
        for (std::size_t c = 1; c < row.size(); ++c) {
            if (row[c].empty()) continue;
            if (!value.empty()) value += ' ';
            value += row[c];
        }
        out.push_back({row.empty() ? std::string() : row.front(), std::move(value)});
    }
}

// A short table: one field per row, named by the sheet and the row, each cell with its column's header.
void add_short_table_rows(const std::string& sheet_name, const Rows& rows, std::vector<Field>& out) {
    const auto& header = rows.front();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::string value;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row[c].empty()) continue;
            if (!value.empty()) value += ", ";
            const std::string& head = c < header.size() ? header[c] : std::string();
            value += head.empty() ? row[c] : fmt::format("{} {}", head, row[c]);
        }
        out.push_back({fmt::format("{} row {}", sheet_name, r), std::move(value)});
    }
}

// A long table: one field for the sheet, its row count and the hash of every row's texts across the whole
// width of the range, without building that text.
Field long_table_field(const std::string& sheet_name, std::size_t cols, const Rows& rows) {
    TableHash hash;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (r > 1) hash.add(";");
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) hash.add(",");
            hash.add(rows[r][c]);
        }
        if (rows[r].size() < cols) hash.repeat(',', cols - rows[r].size());
    }
    return {sheet_name, fmt::format("{} rows (#{:08x})", rows.size() - 1, hash.h)};
}

}  // namespace

std::vector<Field> fields(const Bytes& workbook) {
    std::vector<Field> out;
    auto sheets = read_sheets(workbook);
    if (!sheets) return out;
    for (auto& sheet : *sheets) {
        if (sheet.name == "Solved curve" || !sheet.rows) continue;
        Rows rows;
        for (auto& row : *sheet.rows) {
            if (!all_empty(row)) rows.push_back(std::move(row));
        }
        if (rows.empty()) continue;
        const auto& header = rows.front();
        if (!header.empty() && equals_field_ignoring_case(header.front())) {
            add_field_rows(rows, out);
        } else if (rows.size() - 1 <= kShortTableRows) {
            add_short_table_rows(sheet.name, rows, out);
        } else {
            out.push_back(long_table_field(sheet.name, sheet.cols, rows));
        }
    }
    return out;
}

std::vector<Change> diff(const std::vector<Field>& before, const std::vector<Field>& after) {
    std::vector<Change> changes;
    auto first_in = [](const std::vector<Field>& list, const std::string& field) -> const Field* {
        for (const auto& f : list) {
            if (f.field == field) return &f;
        }
        return nullptr;
    };
    for (const auto& f : after) {
        const Field* old = first_in(before, f.field);
        const std::string old_value = old ? old->value : std::string();
        if (old_value != f.value) changes.push_back({f.field, old_value, f.value});
    }
    for (const auto& f : before) {
        if (!first_in(after, f.field) && !f.value.empty()) changes.push_back({f.field, f.value, {}});
    }
    return changes;
}

std::expected<Bytes, std::string> append(const std::optional<Bytes>& present,
                                         const std::vector<Change>& changes, std::string_view date,
                                         std::string_view time, std::string_view device_text) {
    std::vector<std::vector<std::string>> rows;
    if (present) {
        auto earlier = log_rows(*present);
        if (!earlier) return std::unexpected(earlier.error());
        rows = std::move(*earlier);
    }
    add_rows(rows, changes, date, time, device_text);
    return write_log(rows);
}

void log_save(ProfileStore& store, Area area, std::string_view file_name, const std::optional<Bytes>& before,
              const Bytes& after) {
    std::vector<Change> changes;
    if (!before) {
        changes.push_back({"File", {}, "created"});
    } else {
        changes = diff(fields(*before), fields(after));
    }
    if (changes.empty()) return;
    auto held = store.lock_writers();
    if (!held) return;
    const std::string name = log_name(file_name);
    auto present = store.read_in(area, name);
    // A log that can't be read now is not replaced by one holding only this save's rows: its earlier rows
    // would be lost. This save's rows are dropped instead.
    if (!present) return;
    const auto [date, time] = now();
    auto bytes = append(*present, changes, date, time, device());
    if (!bytes) return;
    (void)store.write_in(area, name, *bytes, kWorkbookContentType);
}

void log_rename(ProfileStore& store, Area area, std::string_view from, std::string_view to) {
    if (from == to) return;
    const std::string old_name = log_name(from);
    const std::string new_name = log_name(to);
    auto held = store.lock_writers();
    if (!held) return;
    // A log already under the new name (its file was deleted, or a move was cut short) keeps its rows;
    // the moved rows and the rename row go below them. Neither log is ever replaced by fewer rows: when
    // either can't be read, nothing is written and the former log stays where it is.
    auto present = store.read_in(area, new_name);
    if (!present) return;
    std::vector<std::vector<std::string>> rows;
    if (*present) {
        auto kept = log_rows(**present);
        if (!kept) return;
        rows = std::move(*kept);
    }
    auto former = store.read_in(area, old_name);
    const bool moving = former && *former;
    if (moving) {
        auto moved = log_rows(**former);
        if (!moved) return;
        rows.insert(rows.end(), std::make_move_iterator(moved->begin()),
                    std::make_move_iterator(moved->end()));
    }
    const auto [date, time] = now();
    add_rows(rows, {{"File name", std::string(from), std::string(to)}}, date, time, device());
    auto bytes = write_log(rows);
    if (!bytes) return;
    if (!store.write_in(area, new_name, *bytes, kWorkbookContentType)) return;
    // Killed between the write and the removal, the moved rows are in both logs: kept twice, never lost.
    if (moving) (void)store.delete_in(area, old_name);
}

namespace {

// The text of one read cell: whole numbers as integers, other numbers with at most six decimals, empty
// cells empty, anything else as the reader shows it, trimmed.
std::string cell_text(const CellValue& cell) {
    if (std::holds_alternative<std::monostate>(cell)) return {};
    if (const double* n = std::get_if<double>(&cell)) {
        if (std::isfinite(*n) && std::trunc(*n) == *n && std::fabs(*n) < 9.2e18) {
            return fmt::format("{}", static_cast<std::int64_t>(*n));
        }
        return num(6, *n);
    }
    return std::string(trim_ws(display_text(cell)));
}

std::expected<std::vector<SheetText>, std::string> read_sheets(const Bytes& bytes) try {
    // Rows are taken as the file holds them, so the reader needs no bound on the range's area.
    ReadLimits limits;
    limits.max_used_area = 0;
    auto book = read_workbook(std::span<const std::uint8_t>(bytes), limits);
    if (!book) return std::unexpected(book.error().message);
    std::vector<SheetText> out;
    for (const auto& sheet : book->sheets) {
        SheetText text{sheet.name, sheet.cols, std::nullopt};
        if (sheet.readable()) {
            const auto stored = sheet.stored_rows();
            std::size_t texts = 0;
            for (const auto& row : stored) texts += row.cells.back().col - sheet.first_col + 1;
            if (texts <= kMaxSheetTexts) {
                std::vector<std::vector<std::string>> rows;
                rows.reserve(stored.size());
                for (const auto& row : stored) {
                    std::vector<std::string> cells(row.cells.back().col - sheet.first_col + 1);
                    for (const auto& cell : row.cells)
                        cells[cell.col - sheet.first_col] = cell_text(cell.value);
                    rows.push_back(std::move(cells));
                }
                text.rows = std::move(rows);
            }
        }
        out.push_back(std::move(text));
    }
    return out;
} catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory while reading the workbook"));
}

// The rows of a log below its header row, blank rows left out.
std::expected<std::vector<std::vector<std::string>>, std::string> log_rows(const Bytes& log) {
    auto sheets = read_sheets(log);
    if (!sheets) return std::unexpected(fmt::format("not a spreadsheet: {}", sheets.error()));
    auto it =
        std::find_if(sheets->begin(), sheets->end(), [](const SheetText& s) { return s.name == kSheet; });
    if (it == sheets->end()) return std::unexpected(fmt::format("no sheet \"{}\"", kSheet));
    if (!it->rows) return std::unexpected(fmt::format("sheet \"{}\" can't be read", kSheet));
    std::vector<std::vector<std::string>> rows;
    for (std::size_t r = 1; r < it->rows->size(); ++r) {
        if (!all_empty((*it->rows)[r])) rows.push_back(std::move((*it->rows)[r]));
    }
    return rows;
}

std::expected<Bytes, std::string> write_log(const std::vector<std::vector<std::string>>& rows) {
    WorkbookPlan plan;
    SheetPlan& sheet = plan.add_sheet(std::string(kSheet));
    CellFormat bold;
    bold.bold = true;
    for (std::uint16_t c = 0; c < static_cast<std::uint16_t>(kHeaders.size()); ++c) {
        sheet.text(0, c, std::string(kHeaders[c]), bold);
        sheet.width(c, kWidths[c]);
    }
    constexpr std::size_t kMaxRows = 1'048'576;
    constexpr std::size_t kMaxCols = 16'384;
    if (rows.size() + 1 > kMaxRows) return std::unexpected(std::string("too many rows for a worksheet"));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() > kMaxCols)
            return std::unexpected(std::string("too many columns for a worksheet"));
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].empty()) continue;
            sheet.text(static_cast<std::uint32_t>(r + 1), static_cast<std::uint16_t>(c), rows[r][c]);
        }
    }
    sheet.freeze_panes(1, 0);
    auto bytes = write_workbook(plan);
    if (!bytes) return std::unexpected(bytes.error().message);
    return std::move(*bytes);
}

}  // namespace

}  // namespace vesk::api::change_log

namespace vesk::api {

ChangeLoggingStore::ChangeLoggingStore(std::unique_ptr<ProfileStore> inner) : inner_(std::move(inner)) {}

StoreResult<ProfileListing> ChangeLoggingStore::list() {
    return inner_->list();
}

StoreResult<Profile> ChangeLoggingStore::load(const ProfileId& id) {
    return inner_->load(id);
}

StoreResult<bool> ChangeLoggingStore::exists(const ProfileId& id) {
    return inner_->exists(id);
}

StoreResult<ProfileId> ChangeLoggingStore::write_profile(const Profile& profile, const DisplayUnits& units) {
    return inner_->write_profile(profile, units);
}

StoreStatus ChangeLoggingStore::delete_file(const ProfileId& id) {
    return inner_->delete_file(id);
}

std::string ChangeLoggingStore::describe() const {
    return inner_->describe();
}

StoreResult<std::vector<std::string>> ChangeLoggingStore::file_names() {
    return inner_->file_names();
}

StoreResult<std::optional<Bytes>> ChangeLoggingStore::read_file(std::string_view name) {
    return inner_->read_file(name);
}

StoreStatus ChangeLoggingStore::write_file(std::string_view name, const Bytes& bytes,
                                           std::string_view content_type) {
    return inner_->write_file(name, bytes, content_type);
}

StoreResult<std::vector<std::string>> ChangeLoggingStore::names_in(Area area) {
    return inner_->names_in(area);
}

StoreResult<std::optional<Bytes>> ChangeLoggingStore::read_in(Area area, std::string_view name) {
    return inner_->read_in(area, name);
}

StoreStatus ChangeLoggingStore::write_in(Area area, std::string_view name, const Bytes& bytes,
                                         std::string_view content_type) {
    return inner_->write_in(area, name, bytes, content_type);
}

StoreStatus ChangeLoggingStore::delete_in(Area area, std::string_view name) {
    return inner_->delete_in(area, name);
}

StoreResult<FolderState> ChangeLoggingStore::read_state() {
    return inner_->read_state();
}

StoreStatus ChangeLoggingStore::write_state(const FolderState& state) {
    return inner_->write_state(state);
}

std::optional<FileStamp> ChangeLoggingStore::stamp_of(const ProfileId& id) {
    return inner_->stamp_of(id);
}

std::vector<std::string> ChangeLoggingStore::take_notices() {
    // The store below reads and writes the state file, so its notices are the ones that come up.
    std::vector<std::string> notices = inner_->take_notices();
    for (std::string& own : ProfileStore::take_notices()) notices.push_back(std::move(own));
    return notices;
}

void ChangeLoggingStore::saved(Area area, std::string_view name, const std::optional<Bytes>& before,
                               const Bytes& after) {
    change_log::log_save(*this, area, name, before, after);
}

void ChangeLoggingStore::renamed(Area area, std::string_view from, std::string_view to) {
    change_log::log_rename(*this, area, from, to);
}

StoreStatus ChangeLoggingStore::take_writer_lock() {
    auto held = inner_->lock_writers();
    if (!held) return std::unexpected(held.error());
    inner_lock_ = std::move(*held);
    return {};
}

void ChangeLoggingStore::drop_writer_lock() {
    inner_lock_ = WriterLock();
}

std::unique_ptr<ProfileStore> logged_local_store(std::filesystem::path folder) {
    return std::make_unique<ChangeLoggingStore>(std::make_unique<LocalFolderStore>(std::move(folder)));
}

}  // namespace vesk::api
