/*
 * Tests the workbook writer and reader against each other and against an outside judge. Plans
 * built in memory go through write_workbook, and the bytes come back through read_workbook or
 * through openpyxl in a Python process. The reading tests build packages from raw XML instead,
 * which lets them place each fault and odd form exactly. Failures are expected at two levels: the
 * whole read returns an error, or the book reads and one sheet carries an error and no cells.
 * Positions given to a sheet's at() and row() count from the start of its used range, not from A1.
 */
#include "api/workbook.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/api/xlsx_fixtures.h"

namespace vesk::api {
namespace {

using test::make_zip;

// Expected value for a date stored as a serial number. The ISO text keeps its default, so a cell
// that carries such a text is checked member by member instead.
CellValue date_cell(double serial) {
    DateTimeCell d;
    d.serial = serial;
    return d;
}
using test::package;
using test::sheet_xml;

// The openpyxl test looks for this format on A1, as bold type and a "thin" bottom border; a change
// here needs the same change there.
CellFormat header_format() {
    CellFormat f;
    f.bold = true;
    f.bottom_border = true;
    return f;
}
CellFormat grey_format() {
    CellFormat f;
    f.bold = true;
    // Red, green and blue without an alpha byte. openpyxl reports the colour with alpha in front,
    // so this one comes back as FF6B747C.
    f.font_rgb = 0x6B747Cu;
    return f;
}
const CellFormat kHeader = header_format();
const CellFormat kGrey = grey_format();

// The plan shared by the round trip, the openpyxl test, the temporary-folder test and the damage
// test. Its cell positions and counts are repeated in their expectations, so a cell added here
// changes those numbers: Profile spans 7 rows and 4 columns with 12 filled cells.
WorkbookPlan sample_spec() {
    WorkbookPlan spec;
    // This reference is used only until the second sheet is added. Keep that order unless the
    // plan's container is known to leave its elements in place when it grows.
    SheetPlan& a = spec.add_sheet("Profile");
    a.width(0, 26);
    a.width(2, 12);
    // Row comes first, then column, both from zero: (1, 2) below is cell C2.
    a.text(0, 0, "Field", kHeader);
    a.text(0, 1, "Value", kHeader);
    a.text(1, 0, "Sight height");
    a.number(1, 1, 1.75);
    a.text(1, 2, "in");
    a.text(1, 3, "Rifle", kGrey);
    a.text(2, 0, "Note");
    // Covers leading and doubled spaces, letters of two to four UTF-8 bytes, and the characters
    // that XML has to escape.
    a.text(2, 1, "  spaced  é ✓ 🎯 <&> \"q\"");
    a.text(3, 0, "Flag");
    a.boolean(3, 1, true);
    a.number(4, 1, -123456789.125);
    a.text(5, 1, "");  // writes nothing
    // In the file format _x0041_ is an escape for the letter A. The writer has to escape the text
    // itself, or a reader would give back "A" in its place.
    a.text(6, 1, "_x0041_ stays as typed");
    // The last argument says whether a blank is allowed. It is true here and false for B4 below,
    // and the openpyxl test checks both.
    a.validate(1, 1, Validation::decimal(-1e9, 1e9, Validation::Style::Warning, true));
    a.validate(1, 2, Validation::one_of({"in", "mm"}, Validation::Style::Warning, true));
    a.validate(3, 1, Validation::one_of({"Right", "Left"}, Validation::Style::Stop, false));
    SheetPlan& b = spec.add_sheet("Drag curve");
    b.text(0, 0, "Mach", kHeader);
    b.text(0, 1, "Cd", kHeader);
    b.number(1, 0, 0.5);
    b.number(1, 1, 0.2305);
    // One row and no columns are frozen, so the first cell that scrolls is A2, which is how
    // openpyxl names the setting.
    b.freeze_panes(1, 0);
    return spec;
}

TEST(WorkbookTest, WrittenWorkbookReadsBackWithTypesAndUsedRange) {
    auto bytes = write_workbook(sample_spec());
    // Each write or read is asserted before it is dereferenced, because an expected that holds an
    // error has no value to look at.
    ASSERT_TRUE(bytes) << bytes.error().message;
    ASSERT_GT(bytes->size(), 100u);
    // A workbook is a zip archive, and a zip starts with the letters PK.
    EXPECT_EQ((*bytes)[0], 'P');

    auto book = read_workbook(*bytes);
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Profile", "Drag curve"}));
    const SheetData* p = book->find("Profile");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->readable()) << *p->error;
    EXPECT_EQ(p->first_row, 0u);
    EXPECT_EQ(p->first_col, 0u);
    EXPECT_EQ(p->rows, 7u);  // row 6 (0-based) holds the last value; the empty text wrote nothing
    EXPECT_EQ(p->cols, 4u);
    EXPECT_EQ(p->at(0, 0), CellValue{std::string("Field")});
    EXPECT_EQ(p->at(1, 1), CellValue{1.75});
    EXPECT_EQ(p->at(1, 3), CellValue{std::string("Rifle")});
    EXPECT_EQ(p->at(2, 1), CellValue{std::string("  spaced  é ✓ 🎯 <&> \"q\"")});
    EXPECT_EQ(p->at(3, 1), CellValue{true});
    EXPECT_EQ(p->at(4, 1), CellValue{-123456789.125});
    EXPECT_EQ(p->at(5, 1), CellValue{});
    EXPECT_EQ(p->at(6, 1), CellValue{std::string("_x0041_ stays as typed")});
    // Row 40 and column 40 lie far outside the 7 by 4 range. Such a lookup gives an empty cell, so
    // callers need no bounds check of their own.
    EXPECT_EQ(p->at(40, 40), CellValue{});
    EXPECT_EQ(p->row(1).size(), 4u);
    // Lookup by name minds letter case, although the writer refuses two sheets whose names differ
    // only in case.
    EXPECT_EQ(book->find("profile"), nullptr);
    const SheetData* d = book->find("Drag curve");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->at(1, 1), CellValue{0.2305});
}

TEST(WorkbookTest, NumbersWithFifteenDigitsSurviveExactly) {
    // Zeros, a very small and a large magnitude, fractions with no exact binary form, and a value
    // that uses all 53 bits of a double's precision.
    const std::vector<double> values{0.0,   -0.0, 1e-300,          123456.789012345,           2.5e15,
                                     -1e-7, 0.1,  1.0 / 3.0 * 3.0, 9007199254740991.0 / 1024.0};
    WorkbookPlan spec;
    SheetPlan& s = spec.add_sheet("N");
    for (std::size_t i = 0; i < values.size(); ++i) s.number(static_cast<std::uint32_t>(i), 0, values[i]);
    auto bytes = write_workbook(spec);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto book = read_workbook(*bytes);
    ASSERT_TRUE(book);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The first value sits in A1, so the used range starts there and index i is also the row
        // to ask for. The tolerance is relative: rounding to 16 significant digits moves a value
        // by at most 5e-16 of its size, within the 1e-15 allowed. For the two zeros the tolerance
        // is zero, and the sign of -0.0 isn't compared.
        const auto* v = std::get_if<double>(&book->sheets[0].at(static_cast<std::uint32_t>(i), 0));
        ASSERT_NE(v, nullptr) << i;
        // Stored with 16 significant digits.
        EXPECT_NEAR(*v, values[i], std::abs(values[i]) * 1e-15) << i;
    }
}

// A round trip through our own reader can't show a mistake that writer and reader share. Here an
// independent library opens the file and reports what it found as JSON.
TEST(WorkbookTest, OpenpyxlReadsWhatWeWrite) {
    auto bytes = write_workbook(sample_spec());
    ASSERT_TRUE(bytes) << bytes.error().message;
    test::ScratchDir dir;
    const auto file = dir.path() / "sample.xlsx";
    test::write_file(file, bytes->data(), bytes->size());

    // Each cell becomes a list that is indexed by number below: 0 type, 1 value, 2 bold, 3 font
    // colour, 4 bottom border. Each validation is a list too: 0 range, 1 type, 2 and 3 the
    // formulas, 4 error style, 5 blank allowed, 6 title, 7 message. A colour that isn't a plain
    // string is given as None.
    const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"names": wb.sheetnames, "sheets": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                color = c.font.color.rgb if c.font.color is not None else None
                cells[c.coordinate] = [type(c.value).__name__, c.value, bool(c.font.b),
                                       color if isinstance(color, str) else None,
                                       c.border.bottom.style]
    dvs = []
    for dv in ws.data_validations.dataValidation:
        dvs.append([str(dv.sqref), dv.type, dv.formula1, dv.formula2, dv.errorStyle, bool(dv.allow_blank),
                    dv.errorTitle, dv.error])
    widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
    out["sheets"][ws.title] = {"cells": cells, "dv": dvs, "widths": widths, "freeze": ws.freeze_panes}
print(json.dumps(out))
)";
    auto [status, output] = test::run_python(script, {file.string()});
    // Stops here with the script's output when Python fails, as that output would not be the JSON
    // that the next line parses.
    ASSERT_EQ(status, 0) << output;
    const auto j = nlohmann::json::parse(output);
    EXPECT_EQ(j["names"], nlohmann::json::array({"Profile", "Drag curve"}));
    const auto& p = j["sheets"]["Profile"];
    EXPECT_EQ(p["cells"]["A1"][1], "Field");
    EXPECT_EQ(p["cells"]["A1"][2], true);
    EXPECT_EQ(p["cells"]["A1"][4], "thin");
    EXPECT_EQ(p["cells"]["B2"][1], 1.75);
    EXPECT_EQ(p["cells"]["D2"][2], true);
    EXPECT_EQ(p["cells"]["D2"][3], "FF6B747C");
    EXPECT_EQ(p["cells"]["B3"][1], "  spaced  é ✓ 🎯 <&> \"q\"");
    EXPECT_EQ(p["cells"]["B4"][0], "bool");
    EXPECT_EQ(p["cells"]["B5"][1], -123456789.125);
    EXPECT_EQ(p["cells"]["B7"][1], "_x0041_ stays as typed");
    // B6 was given an empty text, which must leave no cell behind, not even a blank string.
    EXPECT_FALSE(p["cells"].contains("B6"));
    EXPECT_EQ(p["cells"].size(), 12u);
    ASSERT_EQ(p["dv"].size(), 3u);
    bool saw_decimal = false, saw_stop = false;
    // Validations are found by their range, so the order in which they stand in the file doesn't
    // matter.
    for (const auto& dv : p["dv"]) {
        if (dv[0] == "B2") {
            saw_decimal = true;
            EXPECT_EQ(dv[1], "decimal");
            EXPECT_EQ(dv[4], "warning");
            EXPECT_EQ(dv[5], true);
        }
        if (dv[0] == "B4") {
            saw_stop = true;
            EXPECT_EQ(dv[1], "list");
            // A list of choices is stored as one formula: the entries joined by commas, inside
            // quotes that belong to the stored text.
            EXPECT_EQ(dv[2], "\"Right,Left\"");
            EXPECT_EQ(dv[4], nullptr);  // stop is the file format's default
            EXPECT_EQ(dv[5], false);
        }
    }
    // Without this check a missing range would pass unnoticed, as neither branch of the loop would
    // run for it.
    EXPECT_TRUE(saw_decimal && saw_stop);
    // The width in a file may differ a little from the one asked for, so a difference of up to one
    // unit is accepted.
    EXPECT_NEAR(p["widths"]["A"].get<double>(), 26.0, 1.0);
    EXPECT_NEAR(p["widths"]["C"].get<double>(), 12.0, 1.0);
    EXPECT_TRUE(p["freeze"].is_null());
    EXPECT_EQ(j["sheets"]["Drag curve"]["freeze"], "A2");
}

TEST(WorkbookTest, ValidationMessagesAndTitlesAreWritten) {
    WorkbookPlan spec;
    SheetPlan& s = spec.add_sheet("S");
    // The preset fills in the rule, and the title and message are then set on this copy before it
    // is handed to the sheet.
    Validation v = Validation::decimal(-1e9, 1e9, Validation::Style::Warning, true);
    v.error_title = "Not a number";
    v.error_message = "This field takes a number.";
    s.validate(0, 1, v);
    auto bytes = write_workbook(spec);
    ASSERT_TRUE(bytes) << bytes.error().message;
    test::ScratchDir dir;
    const auto file = dir.path() / "v.xlsx";
    test::write_file(file, bytes->data(), bytes->size());
    auto [status, output] = test::run_python(R"(
import sys, openpyxl
dv = openpyxl.load_workbook(sys.argv[1]).active.data_validations.dataValidation[0]
print(dv.errorTitle + "|" + dv.error + "|" + str(dv.formula1) + "|" + str(dv.formula2) + "|" + str(dv.prompt))
)",
                                             {file.string()});
    ASSERT_EQ(status, 0) << output;
    // The bounds given as 1e9 must appear as plain digits, not in exponent form. The prompt was
    // never set and comes back as None; the line break is the one print adds.
    EXPECT_EQ(output, "Not a number|This field takes a number.|-1000000000|1000000000|None\n");
}

// Points TMPDIR at a fresh folder for one test, so that leftovers of the writer show.
class WriterTempTest : public ::testing::Test {
  protected:
    // The old value is copied before setenv, since the pointer that getenv returns may not outlive
    // a change to the environment.
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // Runs even when an assertion ends the test early, so later tests in this process get the
    // earlier TMPDIR back. A variable that wasn't set is removed again, not set to an empty text.
    void TearDown() override {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Tells something only about files the writer puts under TMPDIR. That is why the folder is
    // fresh for each test and nothing else here writes to it.
    bool folder_empty() const { return std::filesystem::is_empty(dir_.path()); }

    // As a member it exists before SetUp takes its path, and it is destroyed only after TearDown
    // has stopped TMPDIR from naming it.
    test::ScratchDir dir_;
    // Empty when TMPDIR wasn't set at the start, which is not the same as a variable set to an
    // empty text.
    std::optional<std::string> old_;
};

TEST_F(WriterTempTest, FailuresAreReportedAndLeaveNoFileBehind) {
    // fill puts one fault into an empty plan, and message_part is a piece of the error that must
    // name that fault.
    struct Case {
        const char* what;
        std::function<void(WorkbookPlan&)> fill;
        const char* message_part;
    };
    // The sizes sit just past a limit where they can: 32,768 letters against 32,767, and
    // zero-based row 1,048,576, which would be A1048577. The infinity at (2, 1) must be reported
    // as B3, so messages use sheet names for cells and not indexes. "S" and "s" count as the same
    // sheet name.
    const std::vector<Case> cases{
        {"NaN", [](WorkbookPlan& w) { w.add_sheet("S").number(0, 0, std::nan("")); }, "not finite"},
        {"infinity", [](WorkbookPlan& w) { w.add_sheet("S").number(2, 1, HUGE_VAL); }, "B3"},
        {"long text", [](WorkbookPlan& w) { w.add_sheet("S").text(0, 0, std::string(32768, 'x')); },
         "32,767"},
        {"bad UTF-8", [](WorkbookPlan& w) { w.add_sheet("S").text(0, 0, "a\xff"); }, "UTF-8"},
        {"sheet name", [](WorkbookPlan& w) { w.add_sheet("a/b"); }, "a/b"},
        {"twice", [](WorkbookPlan& w) { w.add_sheet("S"), w.add_sheet("s"); }, "\"s\""},
        {"no sheet", [](WorkbookPlan&) {}, "at least one sheet"},
        {"row", [](WorkbookPlan& w) { w.add_sheet("S").number(1'048'576, 0, 1); }, "A1048577"},
        {"list",
         [](WorkbookPlan& w) {
             w.add_sheet("S").validate(
                 0, 0, Validation::one_of({std::string(300, 'a')}, Validation::Style::Stop, true));
         },
         "255"},
    };
    for (const auto& c : cases) {
        WorkbookPlan spec;
        c.fill(spec);
        // Filling the plan reports nothing; the faults come out here, when the whole plan is
        // written.
        auto r = write_workbook(spec);
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().message.find(c.message_part), std::string::npos)
            << c.what << ": " << r.error().message;
        EXPECT_EQ(xerr(r.error()), "spreadsheet: " + r.error().message);
        // Checked inside the loop so that a leftover file is blamed on the case that made it.
        EXPECT_TRUE(folder_empty()) << c.what;
    }
    // The same folder must also be empty after a write that succeeds.
    ASSERT_TRUE(write_workbook(sample_spec()));
    EXPECT_TRUE(folder_empty());
}

TEST(WorkbookTest, ACommaLocaleStillWritesPointNumbers) {
    // In a child process: glibc keeps loaded locale data for good, which the leak checker would report.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to leave through _exit and never return into the test framework, which would
    // otherwise run on in two processes. Its code is the answer: 0 for a good round trip, 1 for a
    // bad one, 2 when no suitable locale is installed.
    if (child == 0) {
        locale_t comma = static_cast<locale_t>(nullptr);
        // Several names are tried because systems differ in which locales they have and how they
        // spell the encoding. The mask limits the change to number formatting.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
            comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
            if (comma != static_cast<locale_t>(nullptr)) break;
        }
        if (comma == static_cast<locale_t>(nullptr)) ::_exit(2);
        // Sets the locale of the calling thread, so the write and the read below both run under
        // the decimal comma.
        uselocale(comma);
        WorkbookPlan spec;
        spec.add_sheet("S").number(0, 0, 1.75);
        auto bytes = write_workbook(spec);
        // A failed write is turned into a read error, so one test of book covers both steps and
        // gives exit code 1.
        auto book = bytes ? read_workbook(*bytes) : std::unexpected(ReadError{"not written"});
        const bool ok = book && book->sheets[0].at(0, 0) == CellValue{1.75};
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, in which case there is no exit code to look at.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1.75 didn't come back under a comma locale";
}

TEST(WorkbookTest, NumbersIgnoreTheLocaleAndTextKeepsControlCharacters) {
    WorkbookPlan spec;
    spec.add_sheet("S").number(0, 0, 1.75);
    spec.sheets[0].text(1, 0, "tab\there\nline");
    auto bytes = write_workbook(spec);
    ASSERT_TRUE(bytes);
    auto book = read_workbook(*bytes);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheets[0].at(0, 0), CellValue{1.75});
    EXPECT_EQ(book->sheets[0].at(1, 0), CellValue{std::string("tab\there\nline")});
    // With a null name setlocale only asks. The answer shows that writing and reading left the
    // process's number locale as it was.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// ----- reading hand-made packages -----

TEST(WorkbookReadTest, ReadsEveryCellType) {
    // Cells refer to these strings by position. String 1 joins its two runs into "rich  text" with
    // two spaces and leaves out the phonetic guide. String 2 is unescaped exactly once: _x000D_
    // becomes a carriage return and _x005F_ an underscore, so the _x0041_ that results stays as
    // text. String 3 is blanks only and must not be trimmed away.
    const std::string shared =
        std::string("<sst xmlns=\"") + test::kMainNs +
        "\"><si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\"> text</t></r>"
        "<rPh><t>PHONETIC</t></rPh></si>"
        "<si><t>a_x000D_b_x005F_x0041_</t></si><si><t xml:space=\"preserve\">  </t></si></sst>";
    // A cell's s attribute counts into cellXfs: 1 is a built-in date format, 2 a custom date
    // format, 3 a number format. The last has the letters of "Red" in brackets and "day" in
    // quotes, which must not make it look like a date.
    const std::string styles =
        std::string("<styleSheet xmlns=\"") + test::kMainNs +
        "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[Red]0.00;&quot;day&quot;\"/></numFmts>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf "
        "numFmtId=\"165\"/>"
        "</cellXfs></styleSheet>";
    // The last row and most of its cells carry no reference. The row follows row 5 and so is row
    // 6; its cells take A and B, then E6 is named outright, and the one after it takes F.
    const std::string rows =
        "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"s\"><v>1</v></c><c r=\"D2\" "
        "t=\"s\"><v>2</v></c>"
        "<c r=\"E2\" t=\"s\"><v>3</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><v>42</v></c><c r=\"C3\" t=\"n\"><v> -1.5E3 </v></c><c r=\"D3\" "
        "t=\"b\"><v>1</v></c>"
        "<c r=\"E3\" t=\"b\"><v>0</v></c><c r=\"F3\" t=\"e\"><v>#N/A</v></c></row>"
        "<row r=\"4\"><c r=\"B4\" s=\"1\"><v>46088</v></c><c r=\"C4\" s=\"2\"><v>46088.5</v></c>"
        "<c r=\"D4\" s=\"3\"><v>2.5</v></c><c r=\"E4\" t=\"d\"><v>2026-03-07T08:05:09</v></c></row>"
        "<row r=\"5\"><c r=\"B5\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"C5\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>rich</t></r></is></c>"
        "<c r=\"D5\" t=\"str\"><f>A1&amp;\"x\"</f><v>formula text</v></c><c r=\"E5\" s=\"2\"/>"
        "<c r=\"F5\"><f>1+1</f><v>2</v></c></row>"
        "<row><c><v>7</v></c><c><v>8</v></c><c r=\"E6\"><v>9</v></c><c><v>10</v></c></row>";
    const auto bytes = make_zip(package({{"Mixed", sheet_xml(rows)}}, shared, styles));
    auto book = read_workbook(bytes);
    ASSERT_TRUE(book) << book.error().message;
    const SheetData& s = book->sheets.at(0);
    ASSERT_TRUE(s.readable()) << *s.error;
    EXPECT_EQ(s.first_row, 1u);
    EXPECT_EQ(s.first_col, 0u);  // row 6's first cell follows row 5 into column A
    // The used range runs from row 2 to row 6 and from column A to column F.
    EXPECT_EQ(s.rows, 5u);
    EXPECT_EQ(s.cols, 6u);
    // Turns a name such as "C4" into an offset in the used range: column 2 and row 3 from zero,
    // less the first row 1 and first column 0, gives at(2, 2). It handles a single column letter
    // only, which is enough for A to F.
    auto at = [&](const char* ref) -> const CellValue& {
        const std::uint32_t col = static_cast<std::uint32_t>(ref[0] - 'A');
        const std::uint32_t row = static_cast<std::uint32_t>(std::atoi(ref + 1) - 1);
        return s.at(row - s.first_row, col - s.first_col);
    };
    EXPECT_EQ(at("B2"), CellValue{std::string("plain")});
    EXPECT_EQ(at("C2"), CellValue{std::string("rich  text")});
    EXPECT_EQ(at("D2"), CellValue{std::string("a\rb_x0041_")});
    EXPECT_EQ(at("E2"), CellValue{std::string("  ")});
    EXPECT_EQ(at("B3"), CellValue{42.0});
    // The blanks around the stored -1.5E3 are ignored.
    EXPECT_EQ(at("C3"), CellValue{-1500.0});
    EXPECT_EQ(at("D3"), CellValue{true});
    EXPECT_EQ(at("E3"), CellValue{false});
    EXPECT_EQ(at("F3"), CellValue{ErrorCell{"#N/A"}});
    EXPECT_EQ(at("B4"), date_cell(46088));
    EXPECT_EQ(at("C4"), date_cell(46088.5));
    EXPECT_EQ(at("D4"), CellValue{2.5});  // a coloured number format is no date
    const auto* iso = std::get_if<DateTimeCell>(&at("E4"));
    ASSERT_NE(iso, nullptr);
    EXPECT_EQ(iso->iso, "2026-03-07T08:05:09");
    // The serial is worked out from the ISO text: 46088 whole days, and 08:05:09 as 29,109 of the
    // day's 86,400 seconds.
    EXPECT_NEAR(iso->serial, 46088 + (8 * 3600 + 5 * 60 + 9) / 86400.0, 1e-9);
    EXPECT_EQ(at("B5"), CellValue{std::string("inline")});
    EXPECT_EQ(at("C5"), CellValue{std::string("inrich")});
    EXPECT_EQ(at("D5"), CellValue{std::string("formula text")});
    EXPECT_EQ(at("E5"), CellValue{});  // formatted blank
    EXPECT_EQ(at("F5"), CellValue{2.0});
    EXPECT_EQ(at("A6"), CellValue{7.0});
    EXPECT_EQ(at("B6"), CellValue{8.0});
    EXPECT_EQ(at("E6"), CellValue{9.0});
    EXPECT_EQ(at("F6"), CellValue{10.0});

    EXPECT_EQ(display_text(at("B3")), "42");
    EXPECT_EQ(display_text(at("C3")), "-1500");
    EXPECT_EQ(display_text(CellValue{0.1}), "0.1");
    // Numbers are shown in plain digits even where a shorter exponent form exists.
    EXPECT_EQ(display_text(CellValue{1e20}), "100000000000000000000");
    EXPECT_EQ(display_text(at("D3")), "true");
    EXPECT_EQ(display_text(at("F3")), "#N/A");
    // A date stored as a serial shows that number, while one stored as ISO text shows its text.
    EXPECT_EQ(display_text(at("C4")), "46088.5");
    EXPECT_EQ(display_text(at("E4")), "2026-03-07T08:05:09");
    EXPECT_EQ(display_text(CellValue{}), "");
}

TEST(WorkbookReadTest, PrefixedNamesThe1904SystemAndOddPlacesAreRead) {
    // The elements carry a namespace prefix, so a reader that compared raw tag names would find no
    // cells. A1 appears twice, first as a date and then as a plain 5, and the date must leave no
    // trace.
    const std::string sheet = std::string("<x:worksheet xmlns:x=\"") + test::kMainNs +
                              "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" s=\"1\"><x:v>0</x:v></x:c>"
                              "<x:c r=\"A1\"><x:v>5</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    const std::string styles = std::string("<styleSheet xmlns=\"") + test::kMainNs +
                               "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>";
    // The second name is put into the XML as it stands, so its ampersand is escaped here and comes
    // back as a plain one.
    auto parts =
        package({{"One", sheet},
                 {"Two &amp; more", sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>")}},
                {}, styles, "<workbookPr date1904=\"1\"/>");
    auto book = read_workbook(make_zip(parts));
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"One", "Two & more"}));
    EXPECT_EQ(book->sheets[0].at(0, 0), CellValue{5.0});  // the later cell at one place counts
    // Serials of the 1904 system are moved to the usual one by adding 1,462 days, so the stored 1
    // reads as 1463.
    EXPECT_EQ(book->sheets[1].at(0, 0), date_cell(1463));
}

TEST(WorkbookReadTest, RowsAndCellsOutOfOrderAreSorted) {
    // Row 3 comes before row 2, and cells run from right to left within both rows. C2 is given
    // twice, with 2 and then 9.
    auto book = read_workbook(make_zip(
        package({{"S", sheet_xml("<row r=\"3\"><c r=\"B3\"><v>4</v></c><c r=\"A3\"><v>3</v></c></row>"
                                 "<row r=\"2\"><c r=\"C2\"><v>2</v></c><c r=\"C2\"><v>9</v></c>"
                                 "<c r=\"B2\"><v>1</v></c></row>")}})));
    ASSERT_TRUE(book);
    const SheetData& s = book->sheets[0];
    ASSERT_TRUE(s.readable());
    EXPECT_EQ(s.first_row, 1u);
    EXPECT_EQ(s.rows, 2u);
    EXPECT_EQ(s.cols, 3u);
    EXPECT_EQ(s.row(0), (std::vector<CellValue>{CellValue{}, 1.0, 9.0}));  // of two C2 cells the later counts
    // A row is filled up to the sheet's width: row 3 has nothing in C, so its third place is an
    // empty cell.
    EXPECT_EQ(s.row(1), (std::vector<CellValue>{3.0, 4.0, CellValue{}}));
    // Five cells were written, and the two at C2 became one.
    ASSERT_EQ(s.cells.size(), 4u);
    // A stored cell keeps its place in the sheet and not in the used range: B2 has row 1 here,
    // though at() would find it in row 0.
    EXPECT_EQ(s.cells.front().row, 1u);
    EXPECT_EQ(s.cells.front().col, 1u);
}

TEST(WorkbookReadTest, AnEmptySheetHasAnEmptyUsedRange) {
    auto book =
        read_workbook(make_zip(package({{"Empty", sheet_xml("<row r=\"3\"><c r=\"B3\" s=\"0\"/></row>")}})));
    // The single cell in the sheet has a style but no value, so it neither counts as a cell nor
    // stretches the range to B3.
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->sheets[0].readable());
    EXPECT_EQ(book->sheets[0].rows, 0u);
    EXPECT_EQ(book->sheets[0].cols, 0u);
    EXPECT_TRUE(book->sheets[0].cells.empty());
}

// ----- damaged and hostile input -----

std::string laughs() {
    // Only the declarations; each caller adds a root element that never uses the entities. The
    // error must therefore come from the document type declaration itself and not from the size of
    // an expansion.
    return "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
           "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>";
}

TEST(WorkbookReadTest, WholeWorkbookFailuresGiveAClearMessage) {
    const std::string good_sheet = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Builds a sound one-sheet package with one part's content swapped. A name the package doesn't
    // hold yet is added as a new part.
    auto with = [&](const std::string& name, const std::string& data) {
        auto parts = package({{"S", good_sheet}});
        bool replaced = false;
        for (auto& [n, d] : parts)
            if (n == name) d = data, replaced = true;
        if (!replaced) parts.emplace_back(name, data);
        return make_zip(parts);
    };
    // The same package with one part left out.
    auto without = [&](const std::string& name) {
        auto parts = package({{"S", good_sheet}});
        std::erase_if(parts, [&](const auto& p) { return p.first == name; });
        return make_zip(parts);
    };
    // Three megabytes of blanks are well-formed XML and pack down to little, so it is the cap on
    // the unpacked part that has to stop them.
    const std::string big_strings =
        std::string("<sst xmlns=\"") + test::kMainNs + "\">" + std::string(3u << 20, ' ') + "</sst>";
    ReadLimits limits;
    // This is the 1048576 that the message about shared strings must quote.
    limits.max_part_bytes = 1u << 20;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message_part;
    };
    // The damaged parts here serve the whole workbook, so the read fails as a whole; damage inside
    // one sheet is covered by the next test. The binary styles pass a length of 4 because the data
    // begins with a NUL.
    const std::vector<Case> cases{
        {"empty", "", "the file is empty"},
        {"text", "Field,Value\nProfile name,x\n", "Not a zip archive"},
        {"no workbook part", without("xl/workbook.xml"), "no workbook part"},
        {"doctype in workbook", with("xl/workbook.xml", laughs() + "<workbook/>"),
         "document type declarations"},
        {"doctype in rels", with("_rels/.rels", laughs() + "<Relationships/>"), "_rels/.rels: document type"},
        {"malformed workbook", with("xl/workbook.xml", "<workbook><sheets>"), "xl/workbook.xml: "},
        {"wrong root", with("xl/workbook.xml", "<html/>"), "is not a workbook"},
        {"huge shared strings", with("xl/sharedStrings.xml", big_strings),
         "xl/sharedStrings.xml is larger than 1048576 bytes"},
        {"doctype in strings", with("xl/sharedStrings.xml", laughs() + "<sst/>"),
         "sharedStrings.xml: document type"},
        {"binary styles", with("xl/styles.xml", std::string("\x00\x01\x02<", 4)), "xl/styles.xml: "},
    };
    for (const auto& c : cases) {
        auto r = read_workbook(c.bytes, limits);
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().message.find(c.message_part), std::string::npos)
            << c.what << ": " << r.error().message;
    }
}

TEST(WorkbookReadTest, ASheetThatCantBeReadKeepsItsNameAndAnError) {
    const std::string ok = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Holds a single string, so index 0 is the one valid reference and both 7 and -1 must be
    // refused.
    const std::string shared = std::string("<sst xmlns=\"") + test::kMainNs + "\"><si><t>x</t></si></sst>";
    struct Case {
        const char* what;
        std::string sheet;
        const char* message_part;
    };
    // NaN and 1e999 would get past many number parsers, as not-a-number and infinity. The last
    // case has just two cells, but the range between them takes in the whole sheet.
    const std::vector<Case> cases{
        {"text as a number", sheet_xml("<row r=\"1\"><c r=\"B1\"><v>abc</v></c></row>"),
         "cell B1: \"abc\" is not a number"},
        {"NaN", sheet_xml("<row r=\"1\"><c r=\"B1\"><v>NaN</v></c></row>"), "is not a number"},
        {"huge number", sheet_xml("<row r=\"1\"><c r=\"B1\"><v>1e999</v></c></row>"), "is not a number"},
        {"string index", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"), "shared string 7"},
        {"negative index", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>"),
         "shared string -1"},
        {"cell reference", sheet_xml("<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>"), "\"ZZZZ1\""},
        {"row zero", sheet_xml("<row r=\"0\"><c><v>1</v></c></row>"), "row number \"0\""},
        {"row beyond", sheet_xml("<row r=\"1048577\"><c><v>1</v></c></row>"), "row number"},
        {"boolean", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>yes</v></c></row>"), "truth value"},
        {"cell type", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"zz\"><v>1</v></c></row>"), "unknown cell type"},
        {"doctype", laughs() + "<worksheet><sheetData/></worksheet>", "document type declarations"},
        {"malformed", "<worksheet><sheetData><row>", "xl/worksheets/sheet2.xml: "},
        {"not a worksheet", "<chartsheet/>", "is not a worksheet"},
        {"huge used range",
         sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                   "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"),
         "A1:XFD1048576"},
    };
    for (const auto& c : cases) {
        auto book = read_workbook(make_zip(package({{"Good", ok}, {"Bad", c.sheet}}, shared)));
        ASSERT_TRUE(book) << c.what << ": " << book.error().message;
        ASSERT_EQ(book->sheets.size(), 2u);
        // The sheet beside the damaged one must still read.
        EXPECT_TRUE(book->sheets[0].readable()) << c.what;
        const SheetData& bad = book->sheets[1];
        EXPECT_EQ(bad.name, "Bad");
        ASSERT_FALSE(bad.readable()) << c.what;
        EXPECT_NE(bad.error->find(c.message_part), std::string::npos) << c.what << ": " << *bad.error;
        // The bad sheet keeps no half-read cells: its range is empty, and a lookup gives an empty
        // cell and not a failure.
        EXPECT_TRUE(bad.cells.empty());
        EXPECT_EQ(bad.rows, 0u);
        EXPECT_EQ(bad.at(0, 0), CellValue{});
    }
    // A sheet named in the workbook without a part of its own.
    auto parts = package({{"Good", ok}});
    // Replacing no characters just before the closing tag inserts the extra entry. The loop takes
    // references, so the list of parts itself is changed.
    for (auto& [n, d] : parts)
        if (n == "xl/workbook.xml")
            d.replace(d.find("</sheets>"), 0, "<sheet name=\"Ghost\" sheetId=\"9\" r:id=\"rId9\"/>");
    auto book = read_workbook(make_zip(parts));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheets.size(), 2u);
    EXPECT_EQ(book->sheets[1].name, "Ghost");
    EXPECT_FALSE(book->sheets[1].readable());
}

TEST(WorkbookReadTest, ASheetWithSeveralFaultsNamesTheFirstInDocumentOrder) {
    const std::string ok = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    const std::string shared = std::string("<sst xmlns=\"") + test::kMainNs + "\"><si><t>x</t></si></sst>";
    struct Case {
        const char* what;
        std::string rows;
        const char* message;
    };
    // Each case pairs two faults, or a fault with something to pass over, and the message shows
    // which one was met first. The empty inline string in the fifth case stores nothing but still
    // takes column A, so the bad index is reported at B1.
    const std::vector<Case> cases{
        {"a bad number before a bad reference",
         "<row r=\"1\"><c r=\"B1\"><v>abc</v></c></row><row r=\"2\"><c r=\"ZZZZ2\"><v>1</v></c></row>",
         "xl/worksheets/sheet2.xml: cell B1: \"abc\" is not a number"},
        {"the reference of a cell before its value", "<row r=\"1\"><c r=\"ZZZZ1\"><v>abc</v></c></row>",
         "xl/worksheets/sheet2.xml: cell reference \"ZZZZ1\" is not valid"},
        {"the row number before its cells", "<row r=\"x\"><c t=\"zz\"><v>1</v></c></row>",
         "xl/worksheets/sheet2.xml: row number \"x\" is not valid"},
        {"an uncalculated formula of any type is passed over",
         "<row r=\"1\"><c r=\"A1\" t=\"zz\"><f>1+1</f><v></v></c><c r=\"B1\" t=\"b\"><v>yes</v></c></row>",
         "xl/worksheets/sheet2.xml: cell B1: \"yes\" is not a truth value"},
        {"a cell passed over still takes its column",
         "<row r=\"1\"><c t=\"inlineStr\"/><c t=\"s\"><v>9</v></c></row>",
         "xl/worksheets/sheet2.xml: cell B1: shared string 9 doesn't exist"},
        {"a row without a number follows the one before", "<row r=\"2\"/><row><c t=\"zz\"><v>1</v></c></row>",
         "xl/worksheets/sheet2.xml: cell A3: unknown cell type \"zz\""},
        {"a bad value before the cap on cells", "<row r=\"1\"><c><v>1</v></c><c><v>abc</v></c></row>",
         "xl/worksheets/sheet2.xml: cell B1: \"abc\" is not a number"},
        {"the cap on cells before a bad value later on",
         "<row r=\"1\"><c><v>1</v></c><c><v>2</v></c><c><v>abc</v></c></row>",
         "sheet \"Bad\" is too large: the workbook holds more than 2 cells"},
    };
    ReadLimits limits;
    // That leaves room for one cell in the bad sheet. A second cell that fails to parse is
    // reported as a bad value; a second one that is sound goes over the cap, and the "abc" after
    // it is not reached.
    limits.max_cells = 2;  // the good sheet takes one
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto book =
            read_workbook(make_zip(package({{"Good", ok}, {"Bad", sheet_xml(c.rows)}}, shared)), limits);
        ASSERT_TRUE(book) << book.error().message;
        ASSERT_EQ(book->sheets.size(), 2u);
        ASSERT_FALSE(book->sheets[1].readable());
        // Compares the whole message, since a part of it could match while another cell or part
        // was named.
        EXPECT_EQ(*book->sheets[1].error, c.message);
    }
}

TEST(WorkbookReadTest, LimitsStopBombsEarly) {
    // 8 MiB of one letter deflate to a few kB; the reader stops at its cap (the default cap: see the sheet
    // tests).
    const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(8u << 20, 'a') +
                             "</t></is></c></row>";
    const std::string bomb = make_zip(package({{"Bomb", sheet_xml(rows)}}));
    // Confirms that the packed file really is small, so that what stops the read is the unpacked
    // size of the part.
    EXPECT_LT(bomb.size(), 256u << 10);
    ReadLimits part_cap;
    part_cap.max_part_bytes = 1u << 20;
    auto book = read_workbook(bomb, part_cap);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_FALSE(book->sheets[0].readable());
    EXPECT_NE(
        book->sheets[0].error->find("xl/worksheets/sheet1.xml is larger than 1048576 bytes when unpacked"),
        std::string::npos)
        << *book->sheets[0].error;

    // Many small cells or shared strings, with small limits.
    std::string many;
    // Each sheet holds 50 rows of two cells, so 100 cells.
    for (int i = 1; i <= 50; ++i)
        many += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c><c><v>2</v></c></row>";
    std::string strings = std::string("<sst xmlns=\"") + test::kMainNs + "\">";
    for (int i = 0; i < 50; ++i) strings += "<si><t>s</t></si>";
    strings += "</sst>";
    const auto small = make_zip(package({{"A", sheet_xml(many)}, {"B", sheet_xml(many)}}, strings));
    ReadLimits limits;
    // The cap counts over the whole workbook: the first sheet takes 100, and the second goes past
    // 150 with its 51st cell.
    limits.max_cells = 150;
    book = read_workbook(small, limits);
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->sheets[0].readable());
    ASSERT_FALSE(book->sheets[1].readable());
    EXPECT_NE(book->sheets[1].error->find("more than 150 cells"), std::string::npos);
    // Going back to the defaults keeps each check to a single lowered limit.
    limits = {};
    limits.max_shared_strings = 10;
    auto refused = read_workbook(small, limits);
    // Sheets refer to the strings by position, so too many strings refuse the whole workbook and
    // not one sheet.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("more than 10 strings"), std::string::npos);
    limits = {};
    limits.max_total_bytes = 1500;
    refused = read_workbook(small, limits);
    // Either outcome is accepted, a refused workbook or a second sheet that can't be read. Each
    // sheet's XML is already over 2,000 bytes, more than the 1,500 allowed for everything.
    ASSERT_FALSE(refused.has_value() && refused->sheets[1].readable());
}

TEST(WorkbookReadTest, FarApartCellsCostOnlyWhatTheFileHolds) {
    const auto bytes =
        make_zip(package({{"Profile", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                                "<c r=\"B1\"><v>2</v></c></row>"
                                                "<row r=\"1048576\"><c r=\"XFD1048576\"><v>3</v></c>"
                                                "</row>")}}));
    // These limits let the wide range through. It spans 1,048,576 by 16,384 places, about 17
    // thousand million, while the sheet keeps just three cells.
    auto book = read_workbook(bytes, ReadLimits::profile());
    ASSERT_TRUE(book) << book.error().message;
    const SheetData& s = book->sheets[0];
    ASSERT_TRUE(s.readable()) << *s.error;
    EXPECT_EQ(s.rows, 1'048'576u);
    EXPECT_EQ(s.cols, 16'384u);
    EXPECT_EQ(s.cells.size(), 3u);
    // The way to walk such a sheet: only rows that hold cells are listed, two here, each with its
    // own row number.
    const auto rows = s.stored_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row, 0u);
    EXPECT_EQ(rows[0].cells.size(), 2u);
    EXPECT_EQ(rows[0].at(1), CellValue{2.0});
    // Asking a stored row for a column it has no cell for gives an empty cell, as the sheet's own
    // at() does.
    EXPECT_EQ(rows[0].at(2), CellValue{});
    EXPECT_EQ(rows[1].row, 1'048'575u);
    EXPECT_EQ(rows[1].at(16'383), CellValue{3.0});
    EXPECT_EQ(rows[1].at(0), CellValue{});
    EXPECT_EQ(s.at(1'048'575, 16'383), CellValue{3.0});

    // With a bound on the range's area (for a caller that visits every place), the sheet is too large.
    book = read_workbook(bytes);
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->sheets[0].too_large);
    EXPECT_EQ(book->sheets[0].error,
              "sheet \"Profile\" is too large: it spans A1:XFD1048576, more than 2000000 cells");
    // A sheet refused for its range keeps none of its cells, though the three of them would have
    // fitted.
    EXPECT_TRUE(book->sheets[0].cells.empty());
}

TEST(WorkbookReadTest, AFormulaWithoutACachedValueIsAnEmptyCell) {
    struct Case {
        const char* cell;
        CellValue value;
    };
    // Each cell type is tried without a cached value, since an empty text would otherwise be a bad
    // number or truth value. The last two have a value and must keep it.
    const std::vector<Case> cases{
        {"<c r=\"B1\"><f>1+1</f><v></v></c>", CellValue{}},
        {"<c r=\"B1\"><f>1+1</f><v/></c>", CellValue{}},
        {"<c r=\"B1\"><f>1+1</f><v> </v></c>", CellValue{}},
        {"<c r=\"B1\"><f>1+1</f></c>", CellValue{}},
        {"<c r=\"B1\" t=\"b\"><f>TRUE()</f><v></v></c>", CellValue{}},
        {"<c r=\"B1\" t=\"e\"><f>1/0</f><v></v></c>", CellValue{}},
        {"<c r=\"B1\" t=\"str\"><f>A1</f><v></v></c>", CellValue{}},
        {"<c r=\"B1\" s=\"1\"><f>1+1</f><v></v></c>", CellValue{}},
        {"<c r=\"B1\"><f>1+1</f><v>2</v></c>", CellValue{2.0}},
        {"<c r=\"B1\" t=\"str\"><f>A1</f><v>x</v></c>", CellValue{std::string("x")}},
    };
    for (const auto& c : cases) {
        // A1 always holds a 7, so the sheet is never empty and B1 alone decides how wide it is.
        const std::string rows = std::string("<row r=\"1\"><c r=\"A1\"><v>7</v></c>") + c.cell + "</row>";
        auto book = read_workbook(make_zip(package({{"S", sheet_xml(rows)}})));
        ASSERT_TRUE(book) << c.cell;
        const SheetData& s = book->sheets[0];
        ASSERT_TRUE(s.readable()) << c.cell << ": " << *s.error;
        EXPECT_EQ(s.at(0, 1), c.value) << c.cell;
        // The width shows whether B1 was stored: one column when the formula gave nothing, two
        // when it gave a value.
        EXPECT_EQ(s.cols, std::holds_alternative<std::monostate>(c.value) ? 1u : 2u) << c.cell;
    }
    // Without a formula, an empty number is still no number.
    auto book =
        read_workbook(make_zip(package({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\"><v></v></c></row>")}})));
    ASSERT_TRUE(book);
    EXPECT_FALSE(book->sheets[0].readable());
}

TEST(WorkbookReadTest, EachPartIsReadOnceHoweverManySheetsNameIt) {
    // Two cells, named by three sheets (one relationship in other letter case) and by the shared strings.
    const std::string shared = std::string("<sst xmlns=\"") + test::kMainNs + "\"><si><t>x</t></si></sst>";
    auto parts =
        package({{"First", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>")},
                 {"Second", sheet_xml("")},
                 {"Third", sheet_xml("")},
                 {"Strings", sheet_xml("")}},
                shared);
    // Points three of the four relationships at parts that already have a reader. Each name
    // replaced is 21 characters long; what takes its place may be longer or shorter.
    for (auto& [name, data] : parts) {
        if (name != "xl/_rels/workbook.xml.rels") continue;
        data.replace(data.find("worksheets/sheet2.xml"), 21, "worksheets/sheet1.xml");
        // Part names are matched without regard to letter case, so this is the first sheet's part
        // again.
        data.replace(data.find("worksheets/sheet3.xml"), 21, "WORKSHEETS/SHEET1.XML");
        data.replace(data.find("worksheets/sheet4.xml"), 21, "sharedStrings.xml");
    }
    ReadLimits limits;
    limits.max_cells = 2;  // the two cells once; counted again per sheet they would pass it
    auto book = read_workbook(make_zip(parts), limits);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheets.size(), 4u);
    ASSERT_TRUE(book->sheets[0].readable()) << *book->sheets[0].error;
    EXPECT_EQ(book->sheets[0].cells.size(), 2u);
    EXPECT_EQ(book->sheets[1].error, "sheet \"Second\" has the same part as sheet \"First\"");
    EXPECT_EQ(book->sheets[2].error, "sheet \"Third\" has the same part as sheet \"First\"");
    // The shared strings are taken first, so a sheet that names their part gets a message of its
    // own, with no other sheet to point to.
    EXPECT_EQ(book->sheets[3].error, "xl/sharedStrings.xml is read twice");
    // A repeated part is an error of its own kind and must not be reported as a matter of size.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(book->sheets[i].too_large) << i;
}

TEST(WorkbookReadTest, ASheetOverTheCapsIsReportedAsTooLargeNamingIt) {
    std::string many;
    // Sixty rows of one cell pass the cap of 50 cells but take only about 2,000 bytes, so the
    // 4,000-byte cap doesn't step in first.
    for (int i = 1; i <= 60; ++i) many += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
    // The opposite case: a single cell whose text alone is longer than the part cap.
    const std::string big =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(5000, 'a') + "</t></is></c></row>";
    ReadLimits limits;
    limits.max_cells = 50;
    limits.max_part_bytes = 4000;
    struct Case {
        const char* what;
        std::string sheet;
        std::string error;
        bool too_large;
    };
    const std::vector<Case> cases{
        {"cells", sheet_xml(many), "sheet \"Log\" is too large: the workbook holds more than 50 cells", true},
        {"part", sheet_xml(big),
         "sheet \"Log\" is too large: xl/worksheets/sheet1.xml is larger than 4000 bytes when unpacked",
         true},
        {"malformed", "<worksheet><sheetData><row>", "", false},
    };
    for (const auto& c : cases) {
        auto book = read_workbook(make_zip(package({{"Log", c.sheet}})), limits);
        ASSERT_TRUE(book) << c.what;
        const SheetData& s = book->sheets[0];
        ASSERT_FALSE(s.readable()) << c.what;
        EXPECT_EQ(s.too_large, c.too_large) << c.what;
        // An empty text means the case checks the flag only: malformed XML makes the sheet
        // unreadable but not too large.
        if (!c.error.empty()) {
            EXPECT_EQ(*s.error, c.error) << c.what;
        }
    }
    // A file larger than its cap isn't opened at all.
    limits = {};
    limits.max_file_bytes = 100;
    auto refused = read_workbook(make_zip(package({{"Log", sheet_xml(many)}})), limits);
    ASSERT_FALSE(refused);
    // This limit is about the file itself, so the message names neither a sheet nor a part.
    EXPECT_EQ(refused.error().message, "the file is larger than 100 bytes");
}

TEST(WorkbookReadTest, TruncatedAndCorruptedBytesNeverCrash) {
    auto bytes = write_workbook(sample_spec());
    ASSERT_TRUE(bytes);
    const std::string whole(bytes->begin(), bytes->end());
    // Every cut of the file: the zip directory sits at the end, so each cut is refused as a whole.
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        // The first cut is at zero, so empty input is among them; the view hands over each piece
        // without copying it.
        auto r = read_workbook(std::string_view(whole).substr(0, n));
        ASSERT_FALSE(r) << "cut at " << n;
        EXPECT_FALSE(r.error().message.empty());
    }
    // Flipped bytes anywhere: a clear error for the workbook or a sheet, or a workbook that still reads.
    std::mt19937 rng(20261217);
    // The generator starts from a fixed seed and is used directly, without a distribution, so the
    // same damage comes back on every run and platform.
    for (int i = 0; i < 400; ++i) {
        std::string damaged = whole;
        // The right side is evaluated first, so the new byte is drawn before its place. A place
        // may be hit twice or get the byte it already had, which is one reason an undamaged read
        // has to be accepted.
        for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
        auto r = read_workbook(damaged);
        if (!r) {
            EXPECT_FALSE(r.error().message.empty());
        } else {
            // When the workbook as a whole reads, the damage may still sit in one sheet, and that
            // sheet then has to say what is wrong.
            for (const auto& s : r->sheets)
                if (!s.readable()) {
                    EXPECT_FALSE(s.error->empty());
                }
        }
    }
}

TEST(WorkbookTest, CellNames) {
    EXPECT_EQ(cell_name(0, 0), "A1");
    EXPECT_EQ(cell_name(40, 3), "D41");
    EXPECT_EQ(cell_name(0, 25), "Z1");
    // Column letters have no zero digit: Z is 25 and AA follows as 26. The last column, XFD, is
    // 24*676 + 6*26 + 4 = 16,384 counted from one, so 16,383 from zero.
    EXPECT_EQ(cell_name(0, 26), "AA1");
    EXPECT_EQ(cell_name(1'048'575, 16'383), "XFD1048576");
}

}  // namespace
}  // namespace vesk::api
