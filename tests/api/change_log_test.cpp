/*
 * Checks the change log from its small text helpers up to whole saves and renames. Workbooks built
 * in memory become lists of fields, two lists are compared into changes, and the changes are
 * appended as rows to a log workbook, which is read back as text. The store tests take the same
 * path through log_save and log_rename or through the logging stores, with a fault hook to make
 * chosen operations fail. The device label is shared by the whole process and can be set once, so
 * tests expecting "unknown device" need it never to have held a real label.
 */
#include "api/change_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "api/model_store.h"
#include "api/workbook.h"
#include "tests/api/store_fixtures.h"
#include "tests/api/xlsx_fixtures.h"

namespace vesk::api::change_log {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Rows = std::vector<std::vector<std::string>>;

// A workbook of text sheets: (sheet name, rows of texts); an empty text writes no cell.
Bytes book(const std::vector<std::pair<std::string, Rows>>& sheets) {
    WorkbookPlan spec;
    for (const auto& [name, rows] : sheets) {
        auto& sheet = spec.add_sheet(name);
        // The row index advances even for an empty row, so `{}` in the data leaves a blank row in
        // the sheet instead of closing the gap.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                sheet.text(static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(c), rows[r][c]);
            }
        }
    }
    auto bytes = write_workbook(spec);
    // A failed write is recorded as a test failure and the caller goes on with empty bytes;
    // ASSERT_TRUE can't be used in a function that returns a value.
    EXPECT_TRUE(bytes);
    return bytes.value_or(Bytes{});
}

Bytes profile_book(const Rows& data) {
    // With "Field" as its first header cell the sheet is read as names and values, not as a table,
    // so each data row becomes one field.
    Rows rows = {{"Field", "Value", "Unit", "Section"}};
    rows.insert(rows.end(), data.begin(), data.end());
    return book({{"Profile", rows}});
}

// The rows of a log's sheet "Change log", as the reader shows them.
Rows log_rows(const Bytes& bytes) {
    auto read = read_workbook(std::span<const std::uint8_t>(bytes));
    EXPECT_TRUE(read);
    if (!read) return {};
    // Every test that reads a log through here thereby also checks that the log has this one sheet
    // and no other.
    EXPECT_EQ(read->sheet_names(), std::vector<std::string>{"Change log"});
    const SheetData* sheet = read->find("Change log");
    Rows rows;
    // Row 0 is the header, so logged changes start at index 1. Each row spans the sheet's full
    // width, and a place without a cell comes back as an empty text.
    for (std::uint32_t r = 0; r < sheet->rows; ++r) {
        std::vector<std::string> row;
        for (const auto& cell : sheet->row(r)) row.push_back(display_text(cell));
        rows.push_back(row);
    }
    return rows;
}

// The column order that the index checks below rely on: 2 is the field, 3 the old value, 4 the new
// value and 5 the device.
const std::vector<std::string> kHeader = {"Date", "Time", "Field", "Old value", "New value", "Device"};

// Only an ending of exactly ".xlsx" is replaced, so "A.XLSX" and "old.json" keep their whole name
// in front of ".log.xlsx". An inner ".model" stays, which gives a model's log a name of its own.
TEST(ChangeLog, LogNames) {
    EXPECT_EQ(log_name("my-load.xlsx"), "my-load.log.xlsx");
    EXPECT_EQ(log_name("308-win.model.xlsx"), "308-win.model.log.xlsx");
    EXPECT_EQ(log_name("old.json"), "old.json.log.xlsx");
    EXPECT_EQ(log_name(".xlsx"), ".log.xlsx");
    EXPECT_EQ(log_name("A.XLSX"), "A.XLSX.log.xlsx");
}

TEST(ChangeLog, DeviceIsSetOnceAndFallsBackToUnknown) {
    EXPECT_EQ(device(), "unknown device");
    // A blank label still uses up the one setting: the real label given next is ignored and the
    // fallback stays. The label therefore remains "unknown device" for later tests in the same
    // process.
    set_device("   ");
    EXPECT_EQ(device(), "unknown device");
    set_device("Linux desktop (box)");
    EXPECT_EQ(device(), "unknown device");
}

TEST(ChangeLogDeathTest, ALabelIsKeptWithoutTheBlanksAroundIt) {
    // The label can't be reset, so a kept label can only be seen in a process where none was set
    // before. The child's setting also leaves this process, and the tests after it, untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no label set yet
    // The child reports through its exit code: 0 if the first label was kept and trimmed, 1
    // otherwise. The bytes C2 A0 are a no-break space in UTF-8, so trimming has to cover more than
    // ASCII blanks.
    EXPECT_EXIT(
        {
            set_device(" \tLinux desktop (box)\xC2\xA0 ");
            set_device("later");
            std::exit(device() == "Linux desktop (box)" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The stamp is read back as a date: a local wall-clock time made into an instant comes back as its own
// year, month and day, with days above 12 among them so that a day and a month swapped can't pass.
TEST(ChangeLog, StampTextsAreTheLocalDateAndTime) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::string date, time;
    };
    const std::vector<Case> cases = {
        {2026, 3, 17, 13, 45, 9, "2026-03-17", "13:45:09"},
        {2025, 12, 31, 23, 59, 58, "2025-12-31", "23:59:58"},
        {2026, 1, 13, 0, 0, 1, "2026-01-13", "00:00:01"},
        {2027, 11, 2, 9, 5, 30, "2027-11-02", "09:05:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so 2026-03-17 is stored as 126, 2 and
        // 17. The checks on `back` undo the same offsets.
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // A negative value lets mktime work out whether daylight saving time applies. A fixed 0
        // could move the instant by an hour on a summer date, and the wall-clock time would not
        // come back as given.
        local.tm_isdst = -1;
        const std::time_t instant = std::mktime(&local);
        // mktime returns -1 for a time it can't represent; going on would test the stamp of an
        // unrelated instant.
        ASSERT_NE(instant, static_cast<std::time_t>(-1));
        const auto [date, time] = stamp_texts(instant);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        // Read back as a date, field by field.
        std::tm back{};
        std::istringstream in(date + " " + time);
        in >> std::get_time(&back, "%Y-%m-%d %H:%M:%S");
        ASSERT_FALSE(in.fail()) << date;
        EXPECT_EQ(back.tm_year + 1900, c.year);
        EXPECT_EQ(back.tm_mon + 1, c.month);
        EXPECT_EQ(back.tm_mday, c.day);
    }
}

TEST(ChangeLog, NowGivesDateAndTimeTexts) {
    // The clock moves between calls, so only the shape of the texts is checked here; their content
    // is checked with fixed instants above.
    const auto [date, time] = now();
    EXPECT_THAT(date, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
    EXPECT_THAT(time, ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

TEST(ChangeLog, TableHash) {
    // The expected value fits a hash that starts at 0 and takes h * 31 + byte at each step: 97,
    // then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354, which is 0x17862. An empty text
    // leaves the start value 0.
    EXPECT_EQ(table_hash("abc"), 0x00017862u);
    EXPECT_EQ(table_hash(""), 0u);
}

TEST(ChangeLog, FieldsOfKeyValueSheets) {
    // A first header cell of "Field", in either case, makes each later row a field: column A is
    // the name, and the non-empty cells after it are joined with single spaces. Thus "100", "yd",
    // "Rifle" gives "100 yd Rifle", and the gaps in the "Note" row add no extra blanks. The blank
    // row is dropped, while a row with a value but no name is kept under an empty name.
    auto list = fields(book({{"Profile",
                              {{"Field", "Value", "Unit", "Section"},
                               {"Profile name", "My Load", "", "Profile"},
                               {},
                               {"Zero distance", "100", "yd", "Rifle"},
                               {"", "orphan", "", ""}}},
                             {"Other", {{"FIELD", "x"}, {"Note", "", "", "more", "text"}}},
                             {"Solved curve", {{"Mach", "Cd"}, {"1", "0.5"}}},
                             {"Only header", {{"A", "B"}}}}));
    std::vector<Field> want = {{"Profile name", "My Load Profile"},
                               {"Zero distance", "100 yd Rifle"},
                               {"", "orphan"},
                               {"Note", "more text"}};
    // The fields of all sheets form one flat list in sheet order, without sheet names. "Solved
    // curve" and the sheet that has only a header add nothing.
    EXPECT_EQ(list, want);
    // Only the exact name "Solved curve" is skipped.
    EXPECT_EQ(fields(book({{"solved curve", {{"Mach"}, {"2"}}}})),
              (std::vector<Field>{{"solved curve row 1", "Mach 2"}}));
    // Bytes that are no workbook give an empty list, not an error, so a caller can't tell them
    // from a workbook without fields.
    EXPECT_TRUE(fields(to_bytes("not a workbook")).empty());
}

TEST(ChangeLog, FieldsOfTablesShortAndLong) {
    Rows table = {{"Mach", "", "Cd"}};
    // Forty data rows is the most that is still listed row by row; the 41st, added below, turns
    // the whole table into one field.
    for (int i = 1; i <= 40; ++i)
        table.push_back({std::to_string(i), "x", i == 3 ? "" : "0." + std::to_string(i)});
    auto short_list = fields(book({{"Curve", table}}));
    ASSERT_EQ(short_list.size(), 40u);
    // Each cell is preceded by its column's header, and the cells are joined with commas. The
    // second column has no header, so its "x" stands alone; in row 3 the empty last cell is left
    // out together with its "Cd".
    EXPECT_EQ(short_list[0], (Field{"Curve row 1", "Mach 1, x, Cd 0.1"}));
    EXPECT_EQ(short_list[2], (Field{"Curve row 3", "Mach 3, x"}));

    table.push_back({"41", "x", "0.41"});
    auto long_list = fields(book({{"Curve", table}}));
    ASSERT_EQ(long_list.size(), 1u);
    EXPECT_EQ(long_list[0].field, "Curve");
    // The one value holds the row count and a hash of the cells as eight hex digits, so a long
    // table can add at most one line to the log per save.
    EXPECT_THAT(long_list[0].value, ::testing::MatchesRegex("41 rows \\(#[0-9a-f]{8}\\)"));

    // A blank row changes nothing; a changed cell changes the one value.
    Rows with_blank = table;
    // The header is at index 0, so this puts the blank row between data rows 4 and 5. Both the
    // count of 41 and the hash must ignore it.
    with_blank.insert(with_blank.begin() + 5, std::vector<std::string>{});
    EXPECT_EQ(fields(book({{"Curve", with_blank}})), long_list);
    // Index 7 is data row 7, whose last cell was 0.7. The number of rows stays 41, so only the
    // hash can tell the two tables apart.
    table[7][2] = "0.99";
    EXPECT_NE(fields(book({{"Curve", table}}))[0].value, long_list[0].value);
}

TEST(ChangeLog, CellTextsOfNumbersBooleansAndDates) {
    WorkbookPlan spec;
    auto& sheet = spec.add_sheet("Profile");
    // The sheet's name has no part in choosing how it is read; this single header cell is what
    // makes the rows below names and values.
    sheet.text(0, 0, "Field");
    const std::vector<std::pair<std::string, std::variant<double, bool>>> cells = {
        {"half", 2.5}, {"whole", 3.0}, {"negative", -3.0}, {"long", 1.0 / 3.0}, {"yes", true}};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Row 0 holds the header, so the five cells fill rows 1 to 5, and the padded text added
        // after the loop takes row 6.
        const auto row = static_cast<std::uint32_t>(i + 1);
        sheet.text(row, 0, cells[i].first);
        if (auto* d = std::get_if<double>(&cells[i].second)) {
            sheet.number(row, 1, *d);
        } else {
            sheet.boolean(row, 1, std::get<bool>(cells[i].second));
        }
    }
    sheet.text(6, 0, "padded");
    sheet.text(6, 1, "  text  ");
    auto list = fields(write_workbook(spec).value());
    // Numbers are shown with up to six significant digits and no trailing zeros: 3.0 becomes "3"
    // and 1/3 becomes "0.333333". Blanks around a text are trimmed, so padding alone can't show up
    // as a change.
    std::vector<Field> want = {{"half", "2.5"},      {"whole", "3"},  {"negative", "-3"},
                               {"long", "0.333333"}, {"yes", "true"}, {"padded", "text"}};
    EXPECT_EQ(list, want);
}

TEST(ChangeLog, DiffOrdersChangesThenVanishedFields) {
    std::vector<Field> before = {{"a", "1"}, {"gone", "x"}, {"b", "2"}, {"empty gone", ""}, {"dup", "d1"}};
    std::vector<Field> after = {{"b", "3"},        {"new", "n"},  {"a", "1"},
                                {"new empty", ""}, {"dup", "d1"}, {"dup", "d2"}};
    // Changes follow the order of the new list, and fields that vanished come last in the order of
    // the old one. A missing field counts as an empty text, so neither "new empty" nor "empty
    // gone" is a change. The second "dup" is compared with the one old value of that name and
    // gives d1 to d2.
    EXPECT_THAT(diff(before, after), ElementsAre(Change{"b", "2", "3"}, Change{"new", "", "n"},
                                                 Change{"dup", "d1", "d2"}, Change{"gone", "x", ""}));
    // A list compared with itself is free of changes only if its names are unique: both "dup"
    // entries are looked up by name and get the same old value, which can match just one of them.
    EXPECT_TRUE(diff(after, after).size() == 1u);  // the second "dup" differs from the first
    EXPECT_TRUE(diff(before, before).empty());
}

TEST(ChangeLog, AppendKeepsEarlierRowsAsText) {
    // With no earlier log, append starts a new one: the header row first, then one row per change,
    // all with the same date, time and device.
    auto first = append(std::nullopt, {{"File", "", "created"}}, "2026-01-02", "03:04:05", "dev");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(log_rows(*first), (Rows{kHeader, {"2026-01-02", "03:04:05", "File", "", "created", "dev"}}));

    // An earlier log holding numbers, a blank row and a seventh cell.
    WorkbookPlan spec;
    auto& sheet = spec.add_sheet("Change log");
    sheet.text(0, 0, "whatever");
    sheet.number(1, 0, 12.5);
    sheet.text(1, 6, "extra");
    sheet.number(3, 2, 7);
    auto second = append(write_workbook(spec).value(), {{"Zero", "100", "200"}}, "d", "t", "dev");
    ASSERT_TRUE(second) << second.error();
    // The first row of the earlier log is taken as its header and replaced, so "whatever" is gone.
    // The blank row 2 is dropped, which moves the row holding 7 up by one. The seventh cell is
    // kept, and it widens every row, the header included, to seven places.
    EXPECT_EQ(log_rows(*second), (Rows{{"Date", "Time", "Field", "Old value", "New value", "Device", ""},
                                       {"12.5", "", "", "", "", "", "extra"},
                                       {"", "", "7", "", "", "", ""},
                                       {"d", "t", "Zero", "100", "200", "dev", ""}}));
    // Earlier numbers come back as text cells.
    auto read = read_workbook(std::span<const std::uint8_t>(*second)).value();
    EXPECT_TRUE(std::holds_alternative<std::string>(read.sheets[0].at(1, 0)));

    auto not_book = append(to_bytes("junk"), {{"a", "", "b"}}, "d", "t", "dev");
    // Both kinds of unusable log, bytes that are no workbook and a workbook without the sheet
    // "Change log", are errors and not a reason to start afresh, as that would lose the earlier
    // rows.
    ASSERT_FALSE(not_book);
    EXPECT_THAT(not_book.error(), HasSubstr("not a spreadsheet: "));
    auto no_sheet = append(book({{"Other", {{"x"}}}}), {{"a", "", "b"}}, "d", "t", "dev");
    ASSERT_FALSE(no_sheet);
    EXPECT_THAT(no_sheet.error(), HasSubstr("Change log"));
}

TEST(ChangeLog, TheLogOpensInAnotherReader) {
    auto bytes =
        append(std::nullopt, {{"File", "", "created"}, {"Note", "a", "b"}}, "2026-01-02", "03:04:05", "dev");
    ASSERT_TRUE(bytes);
    vesk::test::ScratchDir dir;
    const auto path = dir.path() / "a.log.xlsx";
    vesk::test::write_file(path, bytes->data(), bytes->size());
    // This needs a Python with openpyxl. It checks what the project's own reader can't vouch for:
    // that another program accepts the file and sees the frozen header row, the bold header and
    // the column widths.
    const auto [status, out] = vesk::test::run_python(
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "ws = wb['Change log']\n"
        "print(wb.sheetnames, ws.freeze_panes, ws['A1'].font.b, ws['A2'].font.b)\n"
        "print([ws.column_dimensions[c].width for c in 'ABCDEF'])\n"
        "for row in ws.iter_rows(values_only=True): print(row)\n",
        {path.string()});
    ASSERT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("['Change log'] A2 True False"));
    // Only the whole part of each width is compared, since the decimals in the file may differ
    // from the round number.
    EXPECT_THAT(out, ::testing::ContainsRegex("\\[12\\.[0-9]*, 12\\.[0-9]*, 26\\.[0-9]*, 26\\.[0-9]*"));
    // None in place of the old value shows that an empty text is written as no cell at all, not as
    // a cell with an empty string.
    EXPECT_THAT(out, HasSubstr("('2026-01-02', '03:04:05', 'File', None, 'created', 'dev')"));
    EXPECT_THAT(out, HasSubstr("('2026-01-02', '03:04:05', 'Note', 'a', 'b', 'dev')"));
}

// ---- Logging through a store -----------------------------------------------------------------------

TEST(ChangeLogStore, FirstSaveChangesAndNoChange) {
    MemoryStore store;
    const Bytes v1 = profile_book({{"Profile name", "A"}, {"Note", "one"}});
    const std::string day_before = stamp_texts(std::time(nullptr)).first;
    // No earlier version means a first save: it is logged as the single row "File", "", "created",
    // not as one row for each field of the new file.
    log_save(store, Area::Profiles, "a.xlsx", std::nullopt, v1);
    const std::string day_after = stamp_texts(std::time(nullptr)).first;
    ASSERT_TRUE(store.files[Area::Profiles].contains("a.log.xlsx"));
    EXPECT_EQ(store.content_types.at("1/a.log.xlsx"), std::string(kWorkbookContentType));
    auto rows = log_rows(store.files[Area::Profiles]["a.log.xlsx"]);
    ASSERT_EQ(rows.size(), 2u);
    // The date and time in the first two columns are skipped, as they depend on the clock.
    EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 2, rows[1].end()),
              (std::vector<std::string>{"File", "", "created", "unknown device"}));
    // Stamped with the day of the save (the clock's day on either side of it, for a save at midnight).
    EXPECT_THAT(rows[1][0], ::testing::AnyOf(day_before, day_after));

    const Bytes v2 = profile_book({{"Profile name", "A"}, {"Gun no", "7"}});
    // "Gun no" is new in v2 and "Note" is gone from it, so the save adds two rows in the order
    // diff gives: the new field first, then the vanished one with an empty new value.
    log_save(store, Area::Profiles, "a.xlsx", v1, v2);
    rows = log_rows(store.files[Area::Profiles]["a.log.xlsx"]);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2][2], "Gun no");
    EXPECT_EQ(rows[3][2], "Note");
    EXPECT_EQ(rows[3][3], "one");
    EXPECT_EQ(rows[3][4], "");
    // All rows of one save carry one stamp, so they can be recognised as belonging together.
    EXPECT_EQ(rows[2][0], rows[3][0]);
    EXPECT_EQ(rows[2][1], rows[3][1]);

    // Nothing changed: no log is read, none written, none made.
    const Bytes before_log = store.files[Area::Profiles]["a.log.xlsx"];
    log_save(store, Area::Profiles, "a.xlsx", v2, v2);
    EXPECT_EQ(store.files[Area::Profiles]["a.log.xlsx"], before_log);
    log_save(store, Area::Models, "m.model.xlsx", v2, v2);
    EXPECT_TRUE(store.files[Area::Models].empty());
}

TEST(ChangeLogStore, ALogThatCantBeReadOrExtendedIsLeftAlone) {
    MemoryStore store;
    const Bytes v1 = profile_book({{"Note", "one"}});
    const Bytes v2 = profile_book({{"Note", "two"}});
    store.files[Area::Profiles]["a.log.xlsx"] = to_bytes("damaged");
    // The two versions must differ here: with nothing changed, log_save would leave the log alone
    // anyway and the test would prove nothing about damaged logs.
    log_save(store, Area::Profiles, "a.xlsx", v1, v2);
    EXPECT_EQ(to_text(store.files[Area::Profiles]["a.log.xlsx"]), "damaged");

    // A log the store fails to read is not replaced by one holding only this save's rows.
    auto good = append(std::nullopt, {{"File", "", "created"}}, "d", "t", "dev").value();
    store.files[Area::Profiles]["a.log.xlsx"] = good;
    // The hook is given the operation's name, the area and the file name. An error returned from
    // it makes that operation fail; nullopt lets it go ahead.
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "read_in") return StoreError::cloud("timed out");
        return std::nullopt;
    };
    log_save(store, Area::Profiles, "a.xlsx", v1, v2);
    EXPECT_EQ(store.files[Area::Profiles]["a.log.xlsx"], good);
}

TEST(ChangeLogStore, RenameMovesTheLog) {
    MemoryStore store;
    // A rename to the same name does nothing: it moves no log and starts none.
    log_rename(store, Area::Profiles, "a.xlsx", "a.xlsx");
    EXPECT_TRUE(store.files[Area::Profiles].empty());

    // There is no log under "a.xlsx" yet, so the move starts one under the new name that holds
    // only the rename itself.
    log_rename(store, Area::Profiles, "a.xlsx", "b.xlsx");
    auto rows = log_rows(store.files[Area::Profiles]["b.log.xlsx"]);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 2, rows[1].end() - 1),
              (std::vector<std::string>{"File name", "a.xlsx", "b.xlsx"}));

    // The earlier rows go along, the rename is added below them and the log under the former name
    // is removed, so the history forms a chain: a to b, then b to c.
    log_rename(store, Area::Profiles, "b.xlsx", "c.xlsx");
    EXPECT_FALSE(store.files[Area::Profiles].contains("b.log.xlsx"));
    rows = log_rows(store.files[Area::Profiles]["c.log.xlsx"]);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][3], "a.xlsx");
    EXPECT_EQ(rows[2][3], "b.xlsx");
}

TEST(ChangeLogStore, AFailedMoveKeepsTheEarlierRowsUnderTheFormerName) {
    MemoryStore store;
    const Bytes earlier = append(std::nullopt, {{"File", "", "created"}}, "d", "t", "dev").value();
    store.files[Area::Models]["m.model.log.xlsx"] = earlier;
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_in") return StoreError::io("disk full");
        return std::nullopt;
    };
    log_rename(store, Area::Models, "m.model.xlsx", "n.model.xlsx");
    // The former log may be removed only after the new one is written. In the other order a failed
    // write would lose all earlier rows.
    EXPECT_EQ(store.files[Area::Models]["m.model.log.xlsx"], earlier);
    EXPECT_FALSE(store.files[Area::Models].contains("n.model.log.xlsx"));
}

TEST(ChangeLogStore, SavesAndRenamesOfProfilesAreLogged) {
    test::ScratchFolder dir;
    test::LoggedLocalStore store(dir.path() / "Profiles");
    auto a = test::sample_profile("Alpha");
    ASSERT_TRUE(store.save(a));
    a.note = "windy day";
    ASSERT_TRUE(store.save(a));
    // The outer value() is for a read that worked, the inner one for a file that exists. A missing
    // file is a successful read of nullopt, as the check after the rename shows.
    auto rows = log_rows(store.read_file("alpha.log.xlsx").value().value());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][2], "File");
    EXPECT_THAT(rows[2][4], ::testing::StartsWith("windy day"));  // value, unit and section

    ASSERT_TRUE(store.rename(ProfileId("alpha.xlsx"), "Beta"));
    EXPECT_EQ(store.read_file("alpha.log.xlsx").value(), std::nullopt);
    rows = log_rows(store.read_file("beta.log.xlsx").value().value());
    // The header, the two earlier rows, the move, and then "created", because the file saved under
    // the new name is logged as a first save. That row comes after the move, so the history stays
    // in order.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3][2], "File name");
    EXPECT_EQ(rows[4][2], "File");
    EXPECT_EQ(rows[4][4], "created");
}

TEST(ChangeLogStore, RenameOntoAnExistingLogAddsBelowItsRows) {
    MemoryStore store;
    auto& folder = store.files[Area::Profiles];
    folder["a.log.xlsx"] = append(std::nullopt, {{"Note", "", "a1"}}, "d", "t", "dev").value();
    folder["b.log.xlsx"] = append(std::nullopt, {{"Note", "", "b1"}}, "d", "t", "dev").value();
    // Both names have a log. The rows already under the new name come first, those of the moved
    // log follow and the rename is last; the rows are not sorted by date.
    log_rename(store, Area::Profiles, "a.xlsx", "b.xlsx");
    EXPECT_FALSE(folder.contains("a.log.xlsx"));
    auto rows = log_rows(folder["b.log.xlsx"]);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][4], "b1");
    EXPECT_EQ(rows[2][4], "a1");
    EXPECT_EQ(std::vector<std::string>(rows[3].begin() + 2, rows[3].end() - 1),
              (std::vector<std::string>{"File name", "a.xlsx", "b.xlsx"}));

    // A log under the new name that can't be read, or that the store fails to read, is never replaced:
    // both logs stay as they were.
    folder["c.log.xlsx"] = append(std::nullopt, {{"Note", "", "c1"}}, "d", "t", "dev").value();
    // This copy is taken before the damaged log is added and serves as the reference for
    // "c.log.xlsx" in both failed moves below.
    const auto before = folder;
    folder["d.log.xlsx"] = to_bytes("damaged");
    log_rename(store, Area::Profiles, "c.xlsx", "d.xlsx");
    EXPECT_EQ(folder["c.log.xlsx"], before.at("c.log.xlsx"));
    EXPECT_EQ(to_text(folder["d.log.xlsx"]), "damaged");
    store.fault = [](std::string_view op, Area, std::string_view name) -> std::optional<StoreError> {
        // No log exists under this name, but the read fails instead of saying so. A failed read
        // must not be taken for a missing log, or the move could overwrite rows it never saw.
        if (op == "read_in" && name == "e.log.xlsx") return StoreError::cloud("timed out");
        return std::nullopt;
    };
    log_rename(store, Area::Profiles, "c.xlsx", "e.xlsx");
    EXPECT_EQ(folder["c.log.xlsx"], before.at("c.log.xlsx"));
    EXPECT_FALSE(folder.contains("e.log.xlsx"));
}

// The (field, old value, new value) of every row of a profile's log in the store.
Rows logged(ProfileStore& store, const std::string& log) {
    Rows out;
    auto bytes = store.read_file(log);
    // Two things are checked: that the read worked and that the file exists.
    EXPECT_TRUE(bytes && *bytes) << log;
    if (!bytes || !*bytes) return out;
    auto rows = log_rows(**bytes);
    for (std::size_t r = 1; r < rows.size(); ++r) out.push_back({rows[r][2], rows[r][3], rows[r][4]});
    return out;
}

TEST(ChangeLogStore, ARenameOntoTheNameOfADeletedProfileKeepsBothHistories) {
    test::ScratchFolder dir;
    test::LoggedLocalStore store(dir.path() / "Profiles");
    auto alpha = test::sample_profile("Alpha");
    auto bravo = test::sample_profile("Bravo");
    ASSERT_TRUE(store.save(alpha));
    ASSERT_TRUE(store.save(bravo));
    alpha.gun_no = "7";
    bravo.gun_no = "9";
    ASSERT_TRUE(store.save(alpha));
    ASSERT_TRUE(store.save(bravo));
    // Deleting a profile leaves its log in place, which is why the rename below finds rows under
    // the name "bravo".
    ASSERT_TRUE(store.delete_profile(ProfileId("bravo.xlsx")));

    auto renamed = store.rename(ProfileId("alpha.xlsx"), "Bravo");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(store.read_file("alpha.log.xlsx").value(), std::nullopt);
    // Bravo's two rows come first, then Alpha's two, then the rename and the new file. The old
    // value of "Gun #" is "Profile" and not empty, because the section is part of the value's
    // text: an empty number gives "Profile", and 9 gives "9 Profile".
    EXPECT_THAT(logged(store, "bravo.log.xlsx"),
                ElementsAre(ElementsAre("File", "", "created"), ElementsAre("Gun #", "Profile", "9 Profile"),
                            ElementsAre("File", "", "created"), ElementsAre("Gun #", "Profile", "7 Profile"),
                            ElementsAre("File name", "alpha.xlsx", "bravo.xlsx"),
                            ElementsAre("File", "", "created")));
}

TEST(ChangeLogStore, ARenameThatFailsAndIsRetriedKeepsEveryRow) {
    test::LoggedMemoryStore store;
    auto alpha = test::sample_profile("Alpha");
    ASSERT_TRUE(store.save(alpha));
    alpha.gun_no = "7";
    ASSERT_TRUE(store.save(alpha));
    const Rows history = logged(store, "alpha.log.xlsx");
    ASSERT_EQ(history.size(), 2u);

    // The new file can't be written: nothing moves, the log stays whole under the old name.
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_profile") return StoreError::cloud("timed out");
        return std::nullopt;
    };
    // The profile's own write comes before any move of the log, so a rename that fails there
    // leaves both the profile's history and its log name as they were.
    EXPECT_FALSE(store.rename(ProfileId("alpha.xlsx"), "Bravo"));
    EXPECT_EQ(logged(store, "alpha.log.xlsx"), history);
    EXPECT_FALSE(store.files[Area::Profiles].contains("bravo.log.xlsx"));

    // Retried, every row arrives.
    store.fault = nullptr;
    ASSERT_TRUE(store.rename(ProfileId("alpha.xlsx"), "Bravo"));
    EXPECT_FALSE(store.files[Area::Profiles].contains("alpha.log.xlsx"));
    // The expected log is the history from before the failure plus the two rows of one rename: the
    // failed attempt must leave no row of its own.
    Rows rows = history;
    rows.push_back({"File name", "alpha.xlsx", "bravo.xlsx"});
    rows.push_back({"File", "", "created"});
    EXPECT_EQ(logged(store, "bravo.log.xlsx"), rows);

    // The log can't be written under the next name: the profile moves, its rows stay under the old name.
    store.fault = [](std::string_view op, Area, std::string_view name) -> std::optional<StoreError> {
        if (op == "write_in" && name == "charlie.log.xlsx") return StoreError::cloud("timed out");
        return std::nullopt;
    };
    // Trouble with the log doesn't make the rename of the profile fail. The cost is that the rows
    // are then found only under the former name.
    ASSERT_TRUE(store.rename(ProfileId("bravo.xlsx"), "Charlie"));
    EXPECT_EQ(logged(store, "bravo.log.xlsx"), rows);
}

// The names of the change logs anywhere below a folder.
std::vector<std::string> logs_below(const std::filesystem::path& folder) {
    std::vector<std::string> logs;
    // The order in which the files are visited is unspecified, so callers must compare the result
    // without regard to order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".log.xlsx")) logs.push_back(name);
    }
    return logs;
}

// A save, a changed save and a rename of a profile, and a model saved twice under two names.
void save_change_and_rename(ProfileStore& store) {
    auto alpha = test::sample_profile("Alpha");
    // An ASSERT that fails here ends only this helper; the calling test carries on with its own
    // checks.
    ASSERT_TRUE(store.save(alpha));
    alpha.note = "windy day";
    ASSERT_TRUE(store.save(alpha));
    ASSERT_TRUE(store.rename(ProfileId("alpha.xlsx"), "Bravo"));
    auto model = BulletModel::solve("Tipped", CdCurve{{{0.5, 0.3}, {1.0, 0.4}, {2.0, 0.3}}});
    ASSERT_TRUE(model.has_value());
    ASSERT_TRUE(save_model(store, *model, std::nullopt));
    model->name = "Tipped 2";
    // The third argument is the name the model was saved under before. It makes this save a
    // rename, so the log moves to "tipped-2.model.log.xlsx".
    ASSERT_TRUE(save_model(store, *model, "Tipped"));
}

TEST(ChangeLoggingStore, AStoreAloneKeepsNoLogAndTheLayerLogsWhatIsSavedThroughIt) {
    test::ScratchFolder dir;
    {
        // The inner scope ends this store before its folders are removed, and the removal lets the
        // logged run start with no files left over from this one.
        LocalFolderStore bare(dir.path() / "Profiles");
        save_change_and_rename(bare);
    }
    EXPECT_THAT(logs_below(dir.path()), ::testing::IsEmpty());
    std::filesystem::remove_all(dir.path() / "Profiles");
    std::filesystem::remove_all(dir.path() / "Models");

    // The same rows through the layer, whatever the store below: a local folder and one in memory.
    test::LoggedLocalStore local(dir.path() / "Profiles");
    test::LoggedMemoryStore memory;
    std::vector<Rows> logs;
    // The list's type is spelled out because the two stores have different types, and a braced
    // list of their addresses would have no common type to deduce.
    for (ProfileStore* store : std::initializer_list<ProfileStore*>{&local, &memory}) {
        save_change_and_rename(*store);
        const Rows rows = logged(*store, "bravo.log.xlsx");
        ASSERT_EQ(rows.size(), 4u) << store->describe();
        EXPECT_EQ(rows[0], (std::vector<std::string>{"File", "", "created"}));
        EXPECT_THAT(rows[1][2], ::testing::StartsWith("windy day"));
        EXPECT_EQ(rows[2], (std::vector<std::string>{"File name", "alpha.xlsx", "bravo.xlsx"}));
        EXPECT_EQ(rows[3], (std::vector<std::string>{"File", "", "created"}));
        logs.push_back(rows);
        auto model_log = store->read_in(Area::Models, "tipped-2.model.log.xlsx");
        ASSERT_TRUE(model_log && *model_log) << store->describe();
        // Row 0 is the header and row 1 comes from the first save, so the rename to "Tipped 2" is
        // at row 2, with its field name in column 2.
        EXPECT_EQ(log_rows(**model_log).at(2).at(2), "File name") << store->describe();
    }
    // The rows can be compared whole, as logged() leaves out the date, time and device.
    EXPECT_EQ(logs[0], logs[1]);
    // Just one log for the profile and one for the model remain on disk: the logs under the former
    // names are gone, and the store in memory has written nothing here.
    EXPECT_THAT(logs_below(dir.path()),
                ::testing::UnorderedElementsAre("bravo.log.xlsx", "tipped-2.model.log.xlsx"));
}

}  // namespace
}  // namespace vesk::api::change_log
