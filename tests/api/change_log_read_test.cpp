// The change log's reading of workbooks whose cells lie far apart: rows are taken as the file holds them,
// and a long table's hash still covers every place of the used range.

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "api/change_log.h"
#include "api/workbook.h"
#include "tests/api/xlsx_fixtures.h"
#include "tests/support/files.h"

namespace vesk::api::change_log {
namespace {

using ::vesk::test::bytes_of;

std::string number_cell(const std::string& ref, int value) {
    return "<c r=\"" + ref + "\"><v>" + std::to_string(value) + "</v></c>";
}

TEST(ChangeLogRead, ALongTablesHashCoversTheWholeWidthOfTheRange) {
    // A header of three columns, 45 data rows of which some end early, and a stray cell far right in
    // `stray_col` (none when empty): the hash is that of the texts across the range's full width.
    for (const std::string stray_col : {"", "XFD"}) {
        std::string rows = "<row r=\"1\">" + number_cell("A1", 100) + number_cell("B1", 101) +
                           number_cell("C1", 102) + "</row>";
        const std::size_t width = stray_col.empty() ? 3 : 16'384;
        std::string text;
        for (int r = 2; r <= 46; ++r) {
            const std::string n = std::to_string(r);
            std::vector<std::string> cells(width);
            rows += "<row r=\"" + n + "\">" + number_cell("A" + n, r);
            cells[0] = std::to_string(r);
            if (r % 3 != 0) {  // every third row holds column A only
                rows += number_cell("C" + n, r * 10);
                cells[2] = std::to_string(r * 10);
            }
            if (r == 20 && !stray_col.empty()) {
                rows += number_cell(stray_col + n, 7);
                cells.back() = "7";
            }
            rows += "</row>";
            if (r > 2) text += ';';
            for (std::size_t c = 0; c < cells.size(); ++c) text += (c > 0 ? "," : "") + cells[c];
        }
        const auto got = fields(bytes_of(test::make_zip(test::package({{"Table", test::sheet_xml(rows)}}))));
        char hash[9];
        std::snprintf(hash, sizeof hash, "%08x", table_hash(text));
        EXPECT_EQ(got, (std::vector<Field>{{"Table", std::string("45 rows (#") + hash + ")"}})) << stray_col;
    }
}

TEST(ChangeLogRead, ALogWithCellsAMillionRowsApartIsExtended) {
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Date</t></is></c></row>"
        "<row r=\"1048575\"><c r=\"F1048575\" t=\"inlineStr\"><is><t>far</t></is></c></row>";
    const Bytes log = bytes_of(test::make_zip(test::package({{"Change log", test::sheet_xml(rows)}})));
    auto next = append(log, {{"Note", "a", "b"}}, "2026-03-07", "10:00:00", "here");
    ASSERT_TRUE(next) << next.error();
    auto book = read_workbook(std::span<const std::uint8_t>(*next));
    ASSERT_TRUE(book);
    const SheetData& s = book->sheets[0];
    ASSERT_EQ(s.rows, 3u);  // the header, the earlier row moved up, the new row
    EXPECT_EQ(s.at(1, 5), CellValue{std::string("far")});
    EXPECT_EQ(s.at(2, 2), CellValue{std::string("Note")});
    EXPECT_EQ(s.at(2, 5), CellValue{std::string("here")});
}

}  // namespace
}  // namespace vesk::api::change_log
