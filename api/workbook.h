#pragma once
// Spreadsheet workbooks (.xlsx) in memory: a writer over libxlsxwriter and a reader of our own over libzip
// and pugixml. Every workbook of the program (profiles, bullet models, change logs, shot logs) goes through
// here.
//
// Writing: describe the workbook as a `WorkbookPlan` (sheets, cells with optional formats, column widths,
// single-cell validations, frozen panes) and call `write_workbook`, which gives the bytes of the .xlsx file.
//
// Reading: `read_workbook` opens the bytes of an .xlsx file and gives every sheet, in workbook order, with
// its stored cells typed as `CellValue`. The reader expects untrusted input: every part's decompressed size
// is capped, a document type declaration is refused, no entity is expanded, and malformed input gives an
// error text instead of a crash or a hang.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::api {

/// Held around every call into the spreadsheet and zip writers that reaches the C library's time functions
/// (gmtime, localtime, mktime), which share one buffer and the time zone between threads.
[[nodiscard]] std::mutex& libc_time_lock();

// ---------------------------------------------------------------------------------------------------------------
// Writing

/// A cell format. Formats that compare equal share one style in the written file.
struct CellFormat {
    bool bold = false;
    bool bottom_border = false;             // a thin line under the cell
    bool wrap = false;                      // wrapped text
    std::optional<std::uint32_t> font_rgb;  // font colour as 0xRRGGBB; none = automatic
    std::string num_format;                 // e.g. "0.00"; empty = General

    friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

/// A data validation on one cell.
struct Validation {
    enum class Type : std::uint8_t { List, Decimal };
    enum class Style : std::uint8_t { Stop, Warning, Information };

    Type type = Type::List;
    std::vector<std::string>
        list;            // List: the allowed words, in order (at most 255 characters joined by ",")
    double minimum = 0;  // Decimal: the allowed range, both ends included
    double maximum = 0;
    Style style = Style::Stop;
    bool allow_blank = true;
    std::string error_title;  // empty = the spreadsheet program's own title and message
    std::string error_message;
    std::string input_title;  // empty = no input message
    std::string input_message;

    [[nodiscard]] static Validation one_of(std::vector<std::string> words, Style style, bool allow_blank);
    [[nodiscard]] static Validation decimal(double minimum, double maximum, Style style, bool allow_blank);
};

/// One cell to write; rows and columns count from 0 (A1 is row 0, column 0).
struct PlannedCell {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    std::variant<double, std::string, bool> value;
    std::optional<CellFormat> format;
};

struct PlannedValidation {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    Validation rule;
};

/// One sheet to write. Cells are written in the order given; a later cell at the same place replaces an
/// earlier one.
struct SheetPlan {
    std::string name;
    std::vector<PlannedCell> cells;
    std::vector<std::pair<std::uint16_t, double>> widths;  // (column, width in character units)
    std::vector<PlannedValidation> validations;
    std::optional<std::pair<std::uint32_t, std::uint16_t>> freeze;  // first scrolling (row, column)

    /// A text cell. An empty text without a format writes no cell; with a format it writes a formatted blank.
    void text(std::uint32_t row, std::uint16_t col, std::string value, std::optional<CellFormat> format = {});
    /// A number cell; the number must be finite (the writer refuses NaN and infinities).
    void number(std::uint32_t row, std::uint16_t col, double value, std::optional<CellFormat> format = {});
    void boolean(std::uint32_t row, std::uint16_t col, bool value, std::optional<CellFormat> format = {});
    void width(std::uint16_t col, double characters);
    void validate(std::uint32_t row, std::uint16_t col, Validation rule);
    /// Freezes the rows above `row` and the columns left of `col` (1, 0 = the top row).
    void freeze_panes(std::uint32_t row, std::uint16_t col);
};

struct WorkbookPlan {
    std::vector<SheetPlan> sheets;

    /// Appends a sheet and gives it for filling (the reference is valid until the next `add_sheet`).
    SheetPlan& add_sheet(std::string name);
};

/// The spreadsheet writer's own text of a failure, such as "String exceeds Excel's limit of 32,767
/// characters.".
struct WriteError {
    std::string message;
};

/// The bytes of the .xlsx file, or the writer's failure. Goes through a private temporary file (libxlsxwriter
/// writes only to files), which is removed before returning. Numbers are stored with 16 significant digits.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, WriteError> write_workbook(const WorkbookPlan& plan);

/// Every workbook written after this call says it was created at `when` (Unix seconds) instead of the time
/// of writing, so that the same plan always gives the same bytes: for the fuzz targets' seeds.
void fix_creation_time(std::int64_t when);

/// A writer failure as the message shown to the user: "spreadsheet: {}".
[[nodiscard]] std::string xerr(const WriteError& error);

// ---------------------------------------------------------------------------------------------------------------
// Reading

/// A number cell whose style shows it as a date, time or duration. `serial` counts days from 1899-12-30 (the
/// 1900 date system; a 1904 workbook is moved onto it), the time of day as the fraction. A cell stored as ISO
/// 8601 text (type "d") keeps that text in `iso` and has serial 0.
struct DateTimeCell {
    double serial = 0;
    std::string iso;
    friend bool operator==(const DateTimeCell&, const DateTimeCell&) = default;
};

/// An error value, by its code: "#N/A", "#DIV/0!", "#VALUE!" …
struct ErrorCell {
    std::string code;
    friend bool operator==(const ErrorCell&, const ErrorCell&) = default;
};

/// A cell as read: empty, number, text (shared, inline, rich or a formula's text result), boolean, date-time
/// or error. Formula cells give their cached result; one without a cached result (as openpyxl writes them)
/// is empty.
using CellValue = std::variant<std::monostate, double, std::string, bool, DateTimeCell, ErrorCell>;

/// The reader's own text of a cell: numbers in plain decimal notation with the fewest digits that read back
/// exactly (no exponent), texts unchanged, "true"/"false", a date-time as its serial number (or its ISO
/// text), an error value as its code, "" for an empty cell.
[[nodiscard]] std::string display_text(const CellValue& cell);

/// One stored cell of a sheet; rows and columns count from 0.
struct ReadCell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    CellValue value;
};

/// One row of a sheet that holds cells: its place in the used range (0 = the range's top row) and its
/// cells, left to right.
struct StoredRow {
    std::uint32_t row = 0;
    std::uint32_t first_col = 0;  // the used range's first column
    std::span<const ReadCell> cells;

    /// The cell in column `col` counted from the used range's first column; empty when the row has none.
    [[nodiscard]] const CellValue& at(std::uint32_t col) const;
};

/// One sheet as read. The used range is the smallest rectangle holding every cell that has a value (cells
/// that only carry a format don't count); it is empty (0 rows, 0 columns) for a sheet without values. Only
/// the stored cells are kept, so a far-away cell costs no more than a near one; callers walk
/// `stored_rows` rather than every place of the range.
struct SheetData {
    std::string name;
    std::optional<std::string> error;  // set when the sheet's cells couldn't be read; it then has no cells
    bool too_large = false;            // the error is one of the read's caps (`ReadLimits`)
    std::vector<ReadCell> cells;       // sorted by row, then column; one entry per place
    std::uint32_t first_row = 0;       // top-left corner of the used range
    std::uint32_t first_col = 0;
    std::uint32_t rows = 0;  // size of the used range
    std::uint32_t cols = 0;

    [[nodiscard]] bool readable() const { return !error.has_value(); }
    /// The cell at (row, col) counted from the used range's top-left corner; empty outside the used range.
    [[nodiscard]] const CellValue& at(std::uint32_t row, std::uint32_t col) const;
    /// Row `row` of the used range, `cols` cells wide.
    [[nodiscard]] std::vector<CellValue> row(std::uint32_t row) const;
    /// The rows that hold cells, top to bottom; rows without cells are left out.
    [[nodiscard]] std::vector<StoredRow> stored_rows() const;
};

struct Workbook {
    std::vector<SheetData> sheets;  // in workbook order

    /// The sheet with exactly this name, or null.
    [[nodiscard]] const SheetData* find(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> sheet_names() const;
};

// Caps of one read. A hostile file costs no more than these allow (a sheet takes about eight times its
// unpacked bytes while it is parsed); the program's own workbooks stay far below them.
//
// Change and shot logs, the largest workbooks the program keeps: a shot-log row is about 70 cells of 33 bytes
// of sheet text, a change-log row 6 cells.
/// A shot log of 10,000 rows is 3 MB on disk; a file ten times that is no log of ours.
inline constexpr std::size_t kLogFileBytes = 32u << 20;
/// Unpacked sheet text of a shot log of 10,000 rows (23 MB) or a change log of 100,000 rows.
inline constexpr std::size_t kLogPartBytes = 24u << 20;
/// All parts of a log together: its one sheet plus shared strings and styles.
inline constexpr std::size_t kLogTotalBytes = 32u << 20;
/// Stored cells of a shot log of 10,000 rows of 70 columns, with room to spare.
inline constexpr std::size_t kLogCells = 750'000;
/// Distinct texts of a log: a date and a time per row, notes and names.
inline constexpr std::size_t kLogSharedStrings = 250'000;
/// Rows × columns of the range a shot log walks place by place: 10,000 rows of up to 200 columns.
inline constexpr std::uint64_t kLogUsedArea = 2'000'000;
//
// Profile and bullet-model workbooks: 41 field rows (or a model's dozen) and a drag curve, which a Doppler
// radar gives with at most a few thousand points.
/// A profile workbook is about 8 kB on disk.
inline constexpr std::size_t kProfileFileBytes = 4u << 20;
/// Unpacked text of one sheet: a drag curve of 50,000 points is 3 MB.
inline constexpr std::size_t kProfilePartBytes = 4u << 20;
/// All parts of a profile or model workbook together.
inline constexpr std::size_t kProfileTotalBytes = 8u << 20;
/// Stored cells: the field rows and a drag curve of 50,000 points.
inline constexpr std::size_t kProfileCells = 100'000;
/// Distinct texts: labels, units, sections and the texts a person adds.
inline constexpr std::size_t kProfileSharedStrings = 20'000;
//
/// Sheets of any workbook: ours have at most three; a person may add a few more.
inline constexpr std::size_t kMaxSheets = 64;

/// Bounds on what one read may take in. The defaults are those of a change or shot log; `profile()` gives the
/// tighter ones of a profile or bullet-model workbook.
struct ReadLimits {
    std::size_t max_file_bytes = kLogFileBytes;    // the .xlsx file itself
    std::size_t max_part_bytes = kLogPartBytes;    // decompressed size of any one part
    std::size_t max_total_bytes = kLogTotalBytes;  // all parts read, together
    std::size_t max_cells = kLogCells;             // stored cells of all sheets
    std::size_t max_shared_strings = kLogSharedStrings;
    std::size_t max_sheets = kMaxSheets;
    /// Rows × columns of one sheet's used range, for a caller that visits every place of the range (0 = no
    /// bound). A caller that walks `stored_rows` needs none: its cost follows the stored cells.
    std::uint64_t max_used_area = kLogUsedArea;

    /// The caps of a profile or bullet-model workbook, whose readers walk stored rows only.
    [[nodiscard]] static constexpr ReadLimits profile() {
        return ReadLimits{.max_file_bytes = kProfileFileBytes,
                          .max_part_bytes = kProfilePartBytes,
                          .max_total_bytes = kProfileTotalBytes,
                          .max_cells = kProfileCells,
                          .max_shared_strings = kProfileSharedStrings,
                          .max_sheets = kMaxSheets,
                          .max_used_area = 0};
    }
};

/// Why a workbook can't be opened, in the reader's words ("not a zip archive", "xl/workbook.xml: …").
struct ReadError {
    std::string message;
};

/// Opens the bytes of an .xlsx file. Fails only when the workbook as a whole can't be read (not a zip, no
/// workbook part, a malformed workbook, relationships, shared-strings or styles part, a file over the caps);
/// a single sheet that can't be read keeps its name and carries its `error`, which for a sheet over the caps
/// is "sheet \"{}\" is too large: {}". Each part is read at most once: a sheet that names the part of an
/// earlier sheet is refused. Never throws.
[[nodiscard]] std::expected<Workbook, ReadError> read_workbook(std::span<const std::uint8_t> bytes,
                                                               const ReadLimits& limits = {});
[[nodiscard]] std::expected<Workbook, ReadError> read_workbook(std::string_view bytes,
                                                               const ReadLimits& limits = {});

/// "A1"-style name of a cell; rows and columns count from 0.
[[nodiscard]] std::string cell_name(std::uint32_t row, std::uint32_t col);

}  // namespace vesk::api
