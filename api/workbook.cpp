/*
 * Writes planned sheets to .xlsx bytes with libxlsxwriter and reads .xlsx bytes back with libzip
 * and pugixml. For writing, the plan's methods just collect cells, widths and rules;
 * write_workbook checks them, emits them through a scratch file and returns its bytes. For
 * reading, read_workbook follows the relationships to the workbook part, loads shared strings and
 * date styles, then the sheets, which depend on both. One Zip and one Context run through a read
 * and carry its totals. A fault in a sheet's part is kept with that sheet; a fault in the common
 * parts ends the read.
 */
#include "api/workbook.h"

#include <fmt/format.h>
#include <locale.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <system_error>
#include <tuple>

#include "api/file_read.h"
#include "api/file_write.h"
#include "api/strings.h"

namespace vesk::api {

namespace {

// Limits of the .xlsx format itself.
constexpr std::uint32_t kMaxRows = 1'048'576;
// Both limits are counts, while rows and columns are zero-based in this code: the last valid ones
// are 1,048,575 and 16,383.
constexpr std::uint32_t kMaxCols = 16'384;
// Compared with utf16_length and not with the byte count, so a text of many-byte characters isn't
// refused too early.
constexpr std::size_t kMaxStringChars = 32'767;

// ---------------------------------------------------------------------------------------------------------------
// Text helpers

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when s[i..] is "_xHHHH_", the escape form of a character in OOXML text.
bool escape_at(std::string_view s, std::size_t i) {
    // The length test comes first, so the seven characters can be read without a check for each.
    // Both letter cases of the x and of the hex digits count.
    return i + 7 <= s.size() && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && is_hex(s[i + 2]) &&
           is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_';
}

// A literal "_xHHHH_" in our text would be read back as one character by spreadsheet programs: its underscore
// is escaped itself (_x005F_), which every reader turns back into "_".
std::string escape_literal_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Each position is tested, also inside a match, as two escapes can share an underscore:
    // "_x0041_x0042_" becomes "_x005F_x0041_x005F_x0042_". Skipping a whole match at once would
    // leave the second one to be read as a character.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (escape_at(s, i)) {
            out += "_x005F_";
        } else {
            out += s[i];
        }
    }
    return out;
}

// Value of the four hex digits from s[i] on. The caller must have matched them with escape_at, as
// neither the length nor the digits are checked here. `c | 0x20` folds a letter to lower case, so
// 'F' and 'f' both give 15; "00e9" gives 0xE9.
char32_t hex4(std::string_view s, std::size_t i) {
    char32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const char c = s[i + k];
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = (v << 4) | static_cast<char32_t>(d);
    }
    return v;
}

// Undoes the "_xHHHH_" escapes of OOXML text (ECMA-376, ST_Xstring).
std::string unescape_text(std::string s) {
    // A text without the first two characters of an escape goes back as it came, without building
    // a second string.
    if (s.find("_x") == std::string::npos && s.find("_X") == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (!escape_at(s, i)) {
            out += s[i++];
            continue;
        }
        char32_t cp = hex4(s, i + 2);
        i += 7;
        // A character beyond U+FFFF is written as two escapes, a high and a low surrogate:
        // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second escape is
        // consumed only when it is a low surrogate; otherwise the loop reads it on its own in the
        // next round.
        if (cp >= 0xD800 && cp <= 0xDBFF && escape_at(s, i)) {
            const char32_t low = hex4(s, i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 7;
            }
        }
        // A surrogate left without its partner has no UTF-8 form and becomes the replacement
        // character U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        append_utf8(out, cp);
    }
    return out;
}

// The name after its namespace prefix: "x:row" gives "row". A file may bind the spreadsheet
// namespace to a prefix of its choice, so the reader compares local names and doesn't look at the
// namespace itself.
std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// True when the C string `name` is `local` (which holds no colon). Most names have no prefix and differ
// from `local` in their first bytes: no length is taken.
bool is_name(const char* name, std::string_view local) {
    for (const char c : local) {
        if (*name != c) return false;
        ++name;
    }
    return *name == '\0';
}

// The type test keeps out other nodes that carry a name, such as processing instructions. The
// whole name is tried first; "x:c" matches "c" on the second try.
bool named(const pugi::xml_node& node, std::string_view local) {
    if (node.type() != pugi::node_element) return false;
    const char* name = node.name();
    if (is_name(name, local)) return true;
    const char* colon = std::strchr(name, ':');  // the prefix ends at the first colon
    return colon != nullptr && is_name(colon + 1, local);
}

// The walks below step from node to node by hand: pugixml's ranges and iterators are calls into the library
// of their own, and a sheet walks a few nodes for every cell.
pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (named(c, local)) return c;
    // A null node is a usable result: pugixml gives no children and empty values for it, so
    // callers chain lookups on an absent element without a test in between.
    return {};
}

// The attribute with this local name; `prefixed` asks for one written with a namespace prefix (r:id).
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view local, bool prefixed = false) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (!prefixed) {
            // Without a prefix the whole name is the local name.
            if (is_name(a.name(), local)) return a;
            continue;
        }
        // With `prefixed`, a plain `id` doesn't match while `r:id` does, whatever the prefix is
        // called.
        const std::string_view n = a.name();
        if (n.find(':') != std::string_view::npos && local_name(n) == local) return a;
    }
    return {};
}

// A cell's own attributes, each the first of its name without a prefix, found in one pass: a sheet asks every
// cell for all three.
struct CellAttributes {
    pugi::xml_attribute r;  // its place
    pugi::xml_attribute t;  // its type
    pugi::xml_attribute s;  // its style
};

CellAttributes cell_attributes(const pugi::xml_node& cell) {
    CellAttributes out;
    for (pugi::xml_attribute a = cell.first_attribute(); a; a = a.next_attribute()) {
        const char* n = a.name();
        if (n[0] == '\0' || n[1] != '\0') continue;  // all three names are one letter long
        pugi::xml_attribute* slot = n[0] == 'r'   ? &out.r
                                    : n[0] == 't' ? &out.t
                                    : n[0] == 's' ? &out.s
                                                  : nullptr;
        // The first of a repeated name is kept, as attribute() does. A slot that finds no
        // attribute stays null, which reads as an empty value.
        if (slot != nullptr && !*slot) *slot = a;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

// The spreadsheet writer writes to a file name: a private scratch file in the temporary folder, read back
// whole and removed when it goes. (Files the program keeps go through api/file_write's TempFile instead.)
class ScratchFile {
  public:
    ScratchFile() = default;
    // One object for each file: a copy would unlink the same path when it goes, perhaps while the
    // other still needs the file.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    std::optional<std::string> create() {
        std::error_code ec;
        auto dir = std::filesystem::temp_directory_path(ec);
        if (ec) dir = "/tmp";
        std::string pattern = (dir / "vesk-workbook-XXXXXX").string();
        // Only the name is wanted: the writer opens the file itself.
        UniqueFd made;
        // mkstemp creates the file under a name that wasn't in use and writes that name over the
        // X's of `pattern`.
        made.fd = ::mkstemp(pattern.data());
        if (made.fd < 0)
            return fmt::format("can't make a temporary file in {}: {}", dir.string(), std::strerror(errno));
        // Set only once the file exists, so a failed create() leaves the destructor nothing to
        // remove.
        path_ = pattern;
        return std::nullopt;
    }

    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string lxw_text(lxw_error e) {
    return lxw_strerror(e);
}

// Common check for the plan's texts: sheet names, cell texts, number formats and the words and
// messages of validations. None means the text can be written. The message holds no place, so
// write_cell adds the cell's name to it.
std::optional<WriteError> check_text(std::string_view text) {
    if (!is_valid_utf8(text)) return WriteError{"text is not valid UTF-8"};
    if (utf16_length(text) > kMaxStringChars)
        return WriteError{lxw_text(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)};
    return std::nullopt;
}

// libxlsxwriter writes numbers with printf("%.16G"), which follows the numeric locale: a comma locale would
// give "1,75" and a file no spreadsheet program reads. The writing thread uses "C" numbers while it writes.
class CNumbers {
  public:
    // The new locale differs in its numeric category, and uselocale applies to the calling thread
    // alone, so other threads keep their number format. If newlocale fails, c_ is null and the
    // thread stays as it was.
    CNumbers() : c_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (c_ != static_cast<locale_t>(nullptr)) old_ = uselocale(c_);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;
    ~CNumbers() {
        if (c_ != static_cast<locale_t>(nullptr)) {
            // The old locale goes back in before the "C" one is freed: a locale must not be freed
            // while a thread uses it.
            uselocale(old_);
            freelocale(c_);
        }
    }

  private:
    locale_t c_;
    locale_t old_ = static_cast<locale_t>(nullptr);
};

// Frees the workbook's memory when the build stops before workbook_close.
struct Book {
    lxw_workbook* wb = nullptr;
    bool closed = false;
    ~Book() {
        // workbook_close frees the workbook too, so `closed` has to be set by then, or the memory
        // would be freed twice.
        if (wb != nullptr && !closed) lxw_workbook_free(wb);
    }
};

class Writer {
  public:
    explicit Writer(lxw_workbook* wb) : wb_(wb) {}

    // Turns a planned format into one of the workbook's own, once for each distinct value: the
    // search returns the known pointer for an equal CellFormat. No format gives a null pointer,
    // which libxlsxwriter takes as the default format. The formats belong to the workbook and go
    // with it, so the pointers must not be used after workbook_close.
    std::expected<lxw_format*, WriteError> format(const std::optional<CellFormat>& f) {
        if (!f) return nullptr;
        for (auto& [known, fmt_ptr] : formats_)
            if (known == *f) return fmt_ptr;
        lxw_format* x = workbook_add_format(wb_);
        if (x == nullptr) return std::unexpected(WriteError{lxw_text(LXW_ERROR_MEMORY_MALLOC_FAILED)});
        if (f->bold) format_set_bold(x);
        if (f->bottom_border) format_set_bottom(x, LXW_BORDER_THIN);
        if (f->wrap) format_set_text_wrap(x);
        // The mask drops what lies above the 24 bits of RGB: 0xFF336699 gives 0x336699.
        if (f->font_rgb) format_set_font_color(x, static_cast<lxw_color_t>(*f->font_rgb & 0xFFFFFFu));
        if (!f->num_format.empty()) {
            if (auto bad = check_text(f->num_format)) return std::unexpected(*bad);
            format_set_num_format(x, f->num_format.c_str());
        }
        // Remembered only when complete: a refused number format returns earlier, and the build
        // stops on it.
        formats_.emplace_back(*f, x);
        return x;
    }

  private:
    lxw_workbook* wb_;
    std::vector<std::pair<CellFormat, lxw_format*>> formats_;
};

// Writes one cell by the type its value holds: number, text or truth value. Messages name the cell
// as a user sees it, such as "cell B12". The format may be null.
std::optional<WriteError> write_cell(lxw_worksheet* ws, const PlannedCell& cell, lxw_format* format) {
    lxw_error e = LXW_NO_ERROR;
    if (const auto* d = std::get_if<double>(&cell.value)) {
        // libxlsxwriter would write "NAN" or "INF", which no spreadsheet program opens.
        if (!std::isfinite(*d))
            return WriteError{
                fmt::format("cell {}: the number is not finite", cell_name(cell.row, cell.col))};
        e = worksheet_write_number(ws, cell.row, cell.col, *d, format);
    } else if (const auto* s = std::get_if<std::string>(&cell.value)) {
        if (auto bad = check_text(*s)) {
            bad->message = fmt::format("cell {}: {}", cell_name(cell.row, cell.col), bad->message);
            return bad;
        }
        const std::string escaped = escape_literal_escapes(*s);
        // Measured again, because each escaped underscore adds six characters: a text of 32,765
        // with one literal "_x0041_" passes the first check and comes to 32,771 here.
        if (utf16_length(escaped) > kMaxStringChars)
            return WriteError{fmt::format("cell {}: {}", cell_name(cell.row, cell.col),
                                          lxw_text(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED))};
        e = worksheet_write_string(ws, cell.row, cell.col, escaped.c_str(), format);
    } else {
        e = worksheet_write_boolean(ws, cell.row, cell.col, std::get<bool>(cell.value) ? 1 : 0, format);
    }
    if (e != LXW_NO_ERROR)
        return WriteError{fmt::format("cell {}: {}", cell_name(cell.row, cell.col), lxw_text(e))};
    return std::nullopt;
}

// Translates one planned rule to libxlsxwriter's struct and attaches it to one cell. The struct
// holds bare pointers, so the strings and the pointer array behind them are locals of the whole
// function and live until the call at its end has returned.
std::optional<WriteError> write_validation(lxw_worksheet* ws, const PlannedValidation& v) {
    const Validation& rule = v.rule;
    for (const std::string* t :
         {&rule.error_title, &rule.error_message, &rule.input_title, &rule.input_message})
        if (auto bad = check_text(*t)) return bad;

    lxw_data_validation dv{};
    std::vector<std::string> words;
    std::vector<char*> word_ptrs;
    if (rule.type == Validation::Type::List) {
        if (rule.list.empty()) return WriteError{"a list validation needs at least one word"};
        std::size_t joined = 0;
        for (const auto& w : rule.list) {
            if (auto bad = check_text(w)) return bad;
            // In the file the list is one quoted formula text: its quotes are doubled.
            std::string q;
            for (char c : w) {
                q += c;
                if (c == '"') q += '"';
            }
            // The limit of 255 is for the joined list with its commas, counted here before the
            // quotes are doubled. "Yes" and "No" add 4 + 3; without the comma after the last word
            // that is 6, the length of "Yes,No".
            joined += utf16_length(w) + 1;
            words.push_back(std::move(q));
        }
        if (joined - 1 > 255) return WriteError{lxw_text(LXW_ERROR_255_STRING_LENGTH_EXCEEDED)};
        // Pointers are taken only when `words` is complete: a later push_back could move the
        // strings and leave earlier pointers dangling. The null entry added next marks the end of
        // the array for libxlsxwriter.
        for (auto& w : words) word_ptrs.push_back(w.data());
        word_ptrs.push_back(nullptr);
        dv.validate = LXW_VALIDATION_TYPE_LIST;
        dv.value_list = word_ptrs.data();
    } else {
        if (!std::isfinite(rule.minimum) || !std::isfinite(rule.maximum))
            return WriteError{"a number validation needs finite limits"};
        dv.validate = LXW_VALIDATION_TYPE_DECIMAL;
        dv.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
        dv.minimum_number = rule.minimum;
        dv.maximum_number = rule.maximum;
    }
    switch (rule.style) {
        case Validation::Style::Stop:
            dv.error_type = LXW_VALIDATION_ERROR_TYPE_STOP;
            break;
        case Validation::Style::Warning:
            dv.error_type = LXW_VALIDATION_ERROR_TYPE_WARNING;
            break;
        case Validation::Style::Information:
            dv.error_type = LXW_VALIDATION_ERROR_TYPE_INFORMATION;
            break;
    }
    dv.ignore_blank = rule.allow_blank ? LXW_VALIDATION_ON : LXW_VALIDATION_OFF;
    std::string error_title = rule.error_title, error_message = rule.error_message;
    std::string input_title = rule.input_title, input_message = rule.input_message;
    // An empty text leaves the null pointer of the zeroed struct in place, which stands for no
    // such text.
    if (!error_title.empty()) dv.error_title = error_title.data();
    if (!error_message.empty()) dv.error_message = error_message.data();
    if (!input_title.empty()) dv.input_title = input_title.data();
    if (!input_message.empty()) dv.input_message = input_message.data();
    const lxw_error e = worksheet_data_validation_cell(ws, v.row, v.col, &dv);
    if (e != LXW_NO_ERROR)
        return WriteError{fmt::format("validation on {}: {}", cell_name(v.row, v.col), lxw_text(e))};
    return std::nullopt;
}

// Puts the whole plan into the open workbook, sheet by sheet: name, widths, cells, rules, panes.
// The first fault ends it and leaves the workbook half built; the caller then frees it instead of
// closing it. One Writer serves all sheets, so equal formats are shared across the workbook.
std::optional<WriteError> build(lxw_workbook* wb, const WorkbookPlan& plan) {
    if (plan.sheets.empty()) return WriteError{"a workbook needs at least one sheet"};
    Writer formats(wb);
    for (const SheetPlan& sheet : plan.sheets) {
        if (auto bad = check_text(sheet.name)) return bad;
        // These are libxlsxwriter's own rules for a name, among them its length, forbidden
        // characters and a repeat of an earlier sheet. The last one works because each sheet is
        // added right after its test, before the next name is looked at.
        if (const lxw_error e = workbook_validate_sheet_name(wb, sheet.name.c_str()); e != LXW_NO_ERROR)
            return WriteError{fmt::format("sheet \"{}\": {}", sheet.name, lxw_text(e))};
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.c_str());
        if (ws == nullptr) return WriteError{fmt::format("sheet \"{}\": can't be added", sheet.name)};
        for (const auto& [col, w] : sheet.widths) {
            // NaN is neither below 0 nor above 255, so the range test alone would let it through.
            if (!std::isfinite(w) || w < 0 || w > 255)
                return WriteError{fmt::format("column width {} is out of range", w)};
            if (const lxw_error e = worksheet_set_column(ws, col, col, w, nullptr); e != LXW_NO_ERROR)
                return WriteError{lxw_text(e)};
        }
        for (const PlannedCell& cell : sheet.cells) {
            auto f = formats.format(cell.format);
            if (!f) return f.error();
            if (auto bad = write_cell(ws, cell, *f)) return bad;
        }
        for (const PlannedValidation& v : sheet.validations)
            if (auto bad = write_validation(ws, v)) return bad;
        if (sheet.freeze) {
            // worksheet_freeze_panes returns nothing, so a place outside the sheet has to be
            // caught here.
            if (sheet.freeze->first >= kMaxRows || sheet.freeze->second >= kMaxCols)
                return WriteError{lxw_text(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)};
            worksheet_freeze_panes(ws, sheet.freeze->first, sheet.freeze->second);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading: the zip container

// Why a part or a sheet can't be read; `over_cap` when it is one of the read's caps.
struct PartError {
    std::string message;
    bool over_cap = false;
};

// The first buffer of a part whose size the zip directory doesn't give.
constexpr std::size_t kUnsizedPartBytes = std::size_t{64} * 1024;
// Deflate packs at most about 1032 bytes into one; a directory that claims more for a part lies, and its
// claim is not trusted with memory.
constexpr std::size_t kMaxDeflateRatio = 1032;

// The archive of one read, with the running total of unpacked bytes and the set of parts already
// taken. It works on the caller's bytes without copying them, so they must outlive it.
class Zip {
  public:
    Zip() = default;
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;
    ~Zip() {
        if (za_ != nullptr) zip_discard(za_);
    }

    std::optional<std::string> open(std::span<const std::uint8_t> bytes) {
        zip_error_t err;
        zip_error_init(&err);
        // The 0 tells libzip not to free the buffer, which stays the caller's.
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (src == nullptr) {
            std::string msg = zip_error_strerror(&err);
            zip_error_fini(&err);
            return msg;
        }
        za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
        if (za_ == nullptr) {
            // A successful open takes over the source; after a failed one it is still ours to
            // free.
            zip_source_free(src);
            std::string msg = zip_error_strerror(&err);
            zip_error_fini(&err);
            return msg;
        }
        zip_error_fini(&err);
        archive_bytes_ = bytes.size();
        return std::nullopt;
    }

    // The zip's own number of a part, or -1 when it has no such part.
    [[nodiscard]] zip_int64_t index_of(const std::string& name) const { return locate(name); }

    // The part's bytes, nothing when the zip has no such part, or an error. A part is read at most once, so
    // that parts named many times cost their bytes only once.
    std::expected<std::optional<std::string>, PartError> read(const std::string& name,
                                                              const ReadLimits& limits) {
        const zip_int64_t index = locate(name);
        if (index < 0) return std::optional<std::string>{};
        // Marked by number and not by name, as locate() can find one entry under names that differ
        // in letter case. The mark is set before the read, so a failed attempt counts too.
        if (!read_.insert(index).second)
            return std::unexpected(PartError{fmt::format("{} is read twice", name)});
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return std::unexpected(PartError{fmt::format("{}: {}", name, zip_strerror(za_))});
        // What remains of the total; the min keeps the subtraction from wrapping below zero. With
        // 100 bytes allowed in all, 70 used and 50 allowed for a part, both `left` and `cap` are
        // 30.
        const std::size_t left = limits.max_total_bytes - std::min(total_, limits.max_total_bytes);
        const std::size_t cap = std::min(limits.max_part_bytes, left);
        // A part whose stated size is already over the cap ends here, before anything is inflated.
        // The loop below enforces the cap on what really comes out.
        if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > cap)
            return std::unexpected(too_big(name, cap, limits));
        zip_file_t* f = zip_fopen_index(za_, static_cast<zip_uint64_t>(index), 0);
        if (f == nullptr) return std::unexpected(PartError{fmt::format("{}: {}", name, zip_strerror(za_))});
        // The part is inflated straight into its string, sized from the zip directory: one read fills it and
        // a second, one byte long, proves the end. A size the directory doesn't give, or gives wrongly, is
        // grown into step by step up to one byte past the cap, which ends the read.
        const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
        // The extra byte leaves room behind a part of the stated size. Without it the buffer would
        // be full after the first read, and there would be no space to ask whether more follows.
        std::size_t want =
            sized ? std::min(static_cast<std::size_t>(st.size), plausible_size(st)) + 1 : kUnsizedPartBytes;
        std::string data;
        for (;;) {
            // `want - have` stays at least 1 in each round: a full buffer is either doubled at the
            // end of the loop or, at cap + 1 bytes, refused.
            want = std::min(want, cap + 1);
            zip_int64_t n = 0;
            const std::size_t have = data.size();
            // resize_and_overwrite hands out the space without zeroing it first, and the returned
            // count becomes the string's length. A failed read gives a negative count, which the
            // max turns into "nothing added".
            data.resize_and_overwrite(want, [&](char* p, std::size_t) {
                n = zip_fread(f, p + have, want - have);
                return have + static_cast<std::size_t>(std::max<zip_int64_t>(n, 0));
            });
            if (n < 0) {
                std::string msg = fmt::format("{}: {}", name, zip_file_strerror(f));
                zip_fclose(f);
                return std::unexpected(PartError{std::move(msg)});
            }
            if (n == 0) break;
            // Stop decompressing as soon as the part passes its cap, whatever its header claims.
            if (data.size() > cap) {
                zip_fclose(f);
                return std::unexpected(too_big(name, cap, limits));
            }
            // Grown only when full; after a short read the next one goes on in the same buffer.
            // Without a stated size the steps are 65,536, 131,072, 262,144 bytes and so on, held
            // to cap + 1.
            if (data.size() == want) want = 2 * want;
        }
        zip_fclose(f);
        // The stated size only chose the first buffer; here it must agree with what came out,
        // whether it was too small or too large.
        if (sized && data.size() != st.size)
            return std::unexpected(
                PartError{fmt::format("{}: its size doesn't match the zip directory", name)});
        // Counted once the part is complete, so a refused part takes nothing from the total.
        total_ += data.size();
        return std::optional<std::string>{std::move(data)};
    }

  private:
    // The most a part can unpack to, going by its packed size (itself no more than the whole archive).
    [[nodiscard]] std::size_t plausible_size(const zip_stat_t& st) const {
        // The stated packed size is held to the size of the archive, which is known for certain.
        // 100 packed bytes allow a first buffer of 100 * 1032 + 65,536 = 168,736 bytes. This
        // bounds the first buffer only: a part that turns out larger is read on in growing steps.
        std::size_t packed = archive_bytes_;
        if ((st.valid & ZIP_STAT_COMP_SIZE) != 0)
            packed = std::min(packed, static_cast<std::size_t>(st.comp_size));
        return packed * kMaxDeflateRatio + kUnsizedPartBytes;
    }

    static PartError too_big(const std::string& name, std::size_t cap, const ReadLimits& limits) {
        // A cap below the part limit can only come from the total, so this message speaks of the
        // whole workbook. Both messages set over_cap, by which listed_sheet knows a sheet that is
        // too large from one that is broken.
        if (cap < limits.max_part_bytes)
            return {fmt::format("the workbook is larger than {} bytes when unpacked (at {})",
                                limits.max_total_bytes, name),
                    true};
        return {fmt::format("{} is larger than {} bytes when unpacked", name, limits.max_part_bytes), true};
    }

    [[nodiscard]] zip_int64_t locate(const std::string& name) const {
        // An exact match goes before one that differs in letter case, so the second search can't
        // hide a part that is spelled as asked.
        zip_int64_t i = zip_name_locate(za_, name.c_str(), ZIP_FL_ENC_GUESS);
        if (i < 0) i = zip_name_locate(za_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
        return i;
    }

    zip_t* za_ = nullptr;
    std::size_t archive_bytes_ = 0;
    std::size_t total_ = 0;
    std::set<zip_int64_t> read_;
};

// ---------------------------------------------------------------------------------------------------------------
// Reading: XML parts

std::expected<void, std::string> parse_xml(pugi::xml_document& doc, std::string& text,
                                           const std::string& part) {
    // parse_doctype makes a document type declaration visible so that it can be refused; pugixml expands no
    // entity but the five predefined ones and character references.
    // parse_embed_pcdata keeps an element's text in the element itself rather than in a node of its own: a
    // cell's <v> then costs one node, not two.
    const unsigned options =
        pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
    // The text is parsed in place: pugixml changes it and its nodes point into it, so `text` must
    // outlive `doc`. Callers declare the data before the document, which destroys them in the
    // right order. parse_ws_pcdata_single keeps blanks that are an element's sole content, so `<t>
    // </t>` stays one space.
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_auto);
    if (!r) return std::unexpected(fmt::format("{}: {} at offset {}", part, r.description(), r.offset));
    for (auto n : doc.children())
        if (n.type() == pugi::node_doctype)
            return std::unexpected(fmt::format("{}: document type declarations are not allowed", part));
    if (!doc.document_element()) return std::unexpected(fmt::format("{}: no root element", part));
    return {};
}

// All character data below `node`, in document order (text and CDATA sections).
std::string node_text(const pugi::xml_node& node) {
    // pugixml puts text into the element only while it has no child yet, so this piece is the
    // first. `a<![CDATA[b]]>c` arrives as the value "a" and the children "b" and "c", and is
    // joined to "abc".
    std::string out = node.value();  // text kept in the element (parse_embed_pcdata)
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return out;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of every rich-text run; phonetic runs are
// left out.
std::string string_item(const pugi::xml_node& item) {
    std::string out;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (named(c, "t")) {
            out += node_text(c);
        } else if (named(c, "r")) {
            if (auto t = child(c, "t")) out += node_text(t);
        }
    }
    // Unescaped after joining, so that an escaped surrogate pair split between two runs still
    // makes one character.
    return unescape_text(std::move(out));
}

// "xl/workbook.xml" gives "xl". A part at the top of the zip gives an empty text, which resolve()
// takes as the root.
std::string dir_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

// The zip name a relationship target points to, relative to the folder of the part that names it.
std::optional<std::string> resolve(const std::string& base_dir, std::string_view target) {
    std::string joined;
    // A leading slash starts at the root of the zip and leaves the folder out: "/xl/styles.xml"
    // gives "xl/styles.xml" from anywhere.
    if (!target.empty() && target.front() == '/') {
        joined = std::string(target.substr(1));
    } else {
        joined = base_dir.empty() ? std::string(target) : base_dir + "/" + std::string(target);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const auto slash = joined.find('/', start);
        const std::string seg =
            joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // With the folder "xl", "../custom/a.xml" goes through xl, back up, custom and a.xml, and
        // gives "custom/a.xml". A step above the root gives none. Empty and "." segments are
        // dropped, so doubled slashes do no harm.
        if (seg == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved zip name
};

// Reads the relationships of one part, in file order. A missing .rels part gives an empty list,
// and callers then fall back to the usual names. Targets outside the package and those that
// resolve() refuses are skipped without a message; whoever needs one later finds that its id has
// no target.
std::expected<std::vector<Relationship>, std::string> read_rels(Zip& zip, const std::string& part,
                                                                const std::string& base_dir,
                                                                const ReadLimits& limits) {
    auto data = zip.read(part, limits);
    if (!data) return std::unexpected(data.error().message);
    std::vector<Relationship> out;
    if (!*data) return out;
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, **data, part); !ok) return std::unexpected(ok.error());
    for (auto rel : doc.document_element().children()) {
        if (!named(rel, "Relationship")) continue;
        if (std::string_view(attribute(rel, "TargetMode").value()) == "External") continue;
        auto target = resolve(base_dir, attribute(rel, "Target").value());
        if (!target) continue;
        out.push_back({attribute(rel, "Id").value(), attribute(rel, "Type").value(), *target});
    }
    return out;
}

// Only the end of the type is compared, because transitional and strict OOXML use different URIs
// that end in the same word.
bool type_is(const Relationship& r, std::string_view suffix) {
    return r.type.size() >= suffix.size() &&
           r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Number formats that show a date, a time or a duration.
bool builtin_date_format(unsigned id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool custom_date_format(std::string_view code) {
    // Only the first section decides; quoted text, escaped characters and [colour]/[$-locale] brackets are
    // not date tokens, while [h], [m] and [s] (elapsed time) are.
    bool in_quote = false;
    // The scan stops at the first date letter. `[h]:mm` and `d/m/yy` are dates; `"days" 0`,
    // `[Red]0.00` and `0;yyyy` are not, because their letters lie in quotes, in a bracket or
    // behind the first section.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (in_quote) {
            if (c == '"') in_quote = false;
            continue;
        }
        switch (c) {
            case '"':
                in_quote = true;
                break;
            // Each of these three takes the character after it as its own, so that one is skipped:
            // `0\d` is no date.
            case '\\':
            case '_':
            case '*':
                ++i;
                break;
            case ';':
                return false;
            case '[': {
                const auto close = code.find(']', i);
                if (close == std::string_view::npos) return false;
                const std::string_view inner = code.substr(i + 1, close - i - 1);
                // The first letter alone isn't enough: `[magenta]` starts with m as well, but its
                // other letters show that it is no elapsed time.
                if (!inner.empty() &&
                    (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                     inner[0] == 's' || inner[0] == 'S') &&
                    inner.find_first_not_of("hHmMsS") == std::string_view::npos)
                    return true;
                i = close;
                break;
            }
            case 'd':
            case 'D':
            case 'm':
            case 'M':
            case 'y':
            case 'Y':
            case 'h':
            case 'H':
            case 's':
            case 'S':
                return true;
            default:
                break;
        }
    }
    return false;
}

// The white space of XML.
constexpr std::string_view kXmlBlanks = " \t\n\r";

std::string_view trim_blanks(std::string_view s) {
    return trim_bytes(s, kXmlBlanks, kXmlBlanks);
}

// The whole text must be an unsigned decimal number that fits 32 bits. from_chars skips no blanks
// and takes no sign here, and the comparison with the end refuses anything left over, so " 12",
// "-1", "12a" and 4294967296 all give none.
std::optional<std::uint32_t> parse_uint(std::string_view s) {
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> parse_number(std::string_view s) {
    s = trim_blanks(s);
    // from_chars accepts a minus but no leading plus, so the plus is taken off first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    // from_chars knows no locale: the point is the decimal mark whatever the process has set.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (p != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Denormal-small values read as 0; huge ones are not numbers a spreadsheet holds.
        const auto e = s.find_first_of("eE");
        // Both ends of the range come back as the same error, and the sign of the exponent tells
        // them apart: "1e-400" reads as 0, "1e400" is refused.
        if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') return 0.0;
        return std::nullopt;
    }
    // from_chars also reads "inf" and "nan" without an error; isfinite turns them away.
    if (ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "B12" → (row 11, column 1).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
    std::size_t i = 0;
    std::uint32_t col = 0;
    while (i < ref.size() && i < 3 &&
           ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        // Base 26 with digits 1 to 26: "B" is 2, and "XFD" is 24 * 676 + 6 * 26 + 4 = 16,384, the
        // last column. A fourth letter ends the loop and then fails as part of the row number.
        col = col * 26 + static_cast<std::uint32_t>((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == 0 || col > kMaxCols) return std::nullopt;
    auto row = parse_uint(ref.substr(i));
    if (!row || *row == 0 || *row > kMaxRows) return std::nullopt;
    return std::pair{*row - 1, col - 1};
}

// ISO 8601 date and time text of a "d" cell → serial day number, or none.
std::optional<double> iso_serial(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > s.size()) return false;
        auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, out);
        return ec == std::errc{} && p == s.data() + pos + len;
    };
    // Each field has a fixed place. A date such as "2024-01-01" is the least; "T" with hours and
    // minutes may follow, then seconds with a fraction. `num` checks that the field lies inside
    // the text and that all its characters were digits it could use. What comes after these fields
    // isn't looked at.
    if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    if (s.size() > 10) {
        if (s[10] != 'T' || !num(11, 2, h) || s.size() < 16 || s[13] != ':' || !num(14, 2, mi))
            return std::nullopt;
        if (s.size() > 16 && s[16] == ':') {
            std::size_t end = 17;
            while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.')) ++end;
            auto [p, ec] = std::from_chars(s.data() + 17, s.data() + end, sec);
            if (ec != std::errc{} || p != s.data() + end) return std::nullopt;
        }
    }
    // Days from 1970-01-01 (H. Hinnant's days_from_civil), then onto the 1899-12-30 epoch.
    const int yy = y - (mo <= 2 ? 1 : 0);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468;
    // 25,569 is the serial of 1970-01-01. 2024-01-01 is day 19,723 from there and gets 45,292; a
    // time of 12:00 adds 0.5.
    return static_cast<double>(days + 25569) + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
}

// What the sheets of one read share. Strings and styles are filled before the first sheet and only
// looked up from then on. `cells` grows across sheets, so max_cells bounds the whole workbook and
// not each sheet.
struct Context {
    std::vector<std::string> shared;
    std::vector<bool> date_styles;  // per cellXfs index
    bool date1904 = false;
    std::size_t cells = 0;  // read so far, all sheets
};

// A cell's place in the messages about it: the part and the cell's name.
struct CellPlace {
    // A reference, so that the place made for each cell copies no string; the name must outlive
    // it.
    const std::string& part;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
};

PartError cell_error(const CellPlace& at, std::string_view what) {
    return PartError{fmt::format("{}: cell {}: {}", at.part, cell_name(at.row, at.col), what)};
}

// A number cell is a date when its style shows one.
void set_number(CellValue& value, double n, const CellAttributes& attrs, const Context& ctx) {
    std::uint32_t style = 0;
    // A cell without a style, or with one that isn't a number, counts as style 0. An index past
    // the end of the table makes a plain number, not an error.
    if (attrs.s) style = parse_uint(attrs.s.value()).value_or(0);
    if (style < ctx.date_styles.size() && ctx.date_styles[style]) {
        // Serials of the 1904 system start 1,462 days later. A stored 43,830 becomes 45,292, which
        // is 2024-01-01 in the other system, so users of the value needn't know which one the file
        // had.
        value = DateTimeCell{n + (ctx.date1904 ? 1462.0 : 0.0), {}};
    } else {
        value = n;
    }
}

// The value of a cell's stored text, read as its type says. The value is written in place: a sheet reads
// one per cell.
std::expected<void, PartError> typed_value(std::string_view type, std::string_view text,
                                           const CellAttributes& attrs, const Context& ctx,
                                           const CellPlace& at, CellValue& value) {
    // A cell without a type is a number, the format's default.
    if (type.empty() || type == "n") {
        auto n = parse_number(text);
        if (!n) return std::unexpected(cell_error(at, fmt::format("\"{}\" is not a number", text)));
        set_number(value, *n, attrs, ctx);
    } else if (type == "s") {
        auto index = parse_uint(text);
        if (!index || *index >= ctx.shared.size())
            return std::unexpected(cell_error(at, fmt::format("shared string {} doesn't exist", text)));
        // A copy and not a move, since further cells may name the same entry.
        value = ctx.shared[*index];
    } else if (type == "str") {
        value = unescape_text(std::string(text));
    } else if (type == "b") {
        if (text == "1" || text == "true") {
            value = true;
        } else if (text == "0" || text == "false") {
            value = false;
        } else {
            return std::unexpected(cell_error(at, fmt::format("\"{}\" is not a truth value", text)));
        }
    } else if (type == "e") {
        value = ErrorCell{std::string(text)};
    } else if (type == "d") {
        // A date text that iso_serial can't read isn't refused: the serial is 0 and the text is
        // kept, which display_text then shows.
        value = DateTimeCell{iso_serial(text).value_or(0.0), std::string(text)};
    } else {
        return std::unexpected(cell_error(at, fmt::format("unknown cell type \"{}\"", type)));
    }
    return {};
}

// Reads one <c> into `value`: false when it holds nothing to read.
std::expected<bool, PartError> cell_value(const pugi::xml_node& c, const CellAttributes& attrs,
                                          const Context& ctx, const CellPlace& at, CellValue& value) {
    const std::string_view type = attrs.t.value();
    // An inline string has its text in <is> and doesn't go through typed_value.
    if (type == "inlineStr") {
        const pugi::xml_node is = child(c, "is");
        if (!is) return false;
        value = string_item(is);
        return true;
    }
    const pugi::xml_node v = child(c, "v");
    if (!v) return false;  // a formatted blank, or a formula without a cached result
    // The text is most often kept in the element alone and is read where it lies.
    std::string joined;
    // The element has children only when its text came in pieces. `joined` is declared outside the
    // test because `text` may point into it until typed_value is done.
    if (v.first_child()) joined = node_text(v);
    const std::string_view text = v.first_child() ? std::string_view(joined) : v.value();
    // A formula that was never calculated (openpyxl writes <v></v> for one) has no value yet.
    if (trim_blanks(text).empty() && child(c, "f")) return false;
    // An empty <v> without a formula gets here as well: with the type "str" it is an empty text,
    // as a number it is refused.
    if (auto ok = typed_value(type, text, attrs, ctx, at, value); !ok)
        return std::unexpected(std::move(ok.error()));
    return true;
}

// The row's number from its "r", else the one after the row before.
std::expected<std::uint32_t, PartError> row_number(const pugi::xml_node& row, std::uint32_t next_row,
                                                   const std::string& part) {
    // This default can itself be past the end: a row without a number after row 1,048,576 gets
    // index 1,048,576 and fails the last test.
    std::uint32_t r = next_row;
    if (auto ra = attribute(row, "r")) {
        auto v = parse_uint(ra.value());
        if (!v || *v == 0 || *v > kMaxRows)
            return std::unexpected(
                PartError{fmt::format("{}: row number \"{}\" is not valid", part, ra.value())});
        r = *v - 1;
    }
    if (r >= kMaxRows) return std::unexpected(PartError{fmt::format("{}: too many rows", part)});
    return r;
}

std::expected<void, PartError> read_row(const pugi::xml_node& row, std::uint32_t r, const std::string& part,
                                        Context& ctx, const ReadLimits& limits,
                                        std::vector<ReadCell>& cells) {
    std::uint32_t next_col = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (!named(c, "c")) continue;
        const CellAttributes attrs = cell_attributes(c);
        std::uint32_t col = next_col;
        std::uint32_t cell_row = r;
        if (const pugi::xml_attribute ref = attrs.r) {
            auto pos = parse_ref(ref.value());
            if (!pos)
                return std::unexpected(
                    PartError{fmt::format("{}: cell reference \"{}\" is not valid", part, ref.value())});
            // The reference decides the row as well, even where it differs from the number of the
            // row element. Such a cell breaks the order of `cells`, which keep_last_at_each_place
            // restores.
            cell_row = pos->first;
            col = pos->second;
        }
        if (col >= kMaxCols)
            return std::unexpected(PartError{fmt::format("{}: too many columns in row {}", part, r + 1)});
        // Moved on before the cell is read, so that a blank cell uses up its column: after a blank
        // in A, a cell without a reference lands in B.
        next_col = col + 1;
        CellValue value;
        const auto read = cell_value(c, attrs, ctx, {part, cell_row, col}, value);
        if (!read) return std::unexpected(read.error());
        if (!*read) continue;
        // Cells with a value count, also those a later duplicate replaces; blanks were skipped
        // above. The count is not taken back, so once it is over the limit, later sheets with a
        // value fail here too.
        if (++ctx.cells > limits.max_cells)
            return std::unexpected(
                PartError{fmt::format("the workbook holds more than {} cells", limits.max_cells), true});
        cells.push_back({cell_row, col, std::move(value)});
    }
    return {};
}

std::expected<void, PartError> read_rows(const pugi::xml_node& sheet_data, const std::string& part,
                                         Context& ctx, const ReadLimits& limits,
                                         std::vector<ReadCell>& cells) {
    std::uint32_t next_row = 0;
    for (pugi::xml_node row = sheet_data.first_child(); row; row = row.next_sibling()) {
        if (!named(row, "row")) continue;
        auto r = row_number(row, next_row, part);
        if (!r) return std::unexpected(std::move(r.error()));
        // A numbered row moves the count for those after it: row 5 followed by one without a
        // number gives 5 and 6.
        next_row = *r + 1;
        if (auto ok = read_row(row, *r, part, ctx, limits, cells); !ok) return ok;
    }
    return {};
}

// Sorted by place (as written, rows and cells already are); of two cells at one place the later one counts.
void keep_last_at_each_place(std::vector<ReadCell>& cells) {
    const auto before = [](const ReadCell& a, const ReadCell& b) {
        return std::tie(a.row, a.col) < std::tie(b.row, b.col);
    };
    // The sort must be stable: cells of one place stay in file order, and the loop below lets the
    // later one win. SheetData's at(), row() and stored_rows() rest on the result, which is sorted
    // by row and column and has one cell for each place.
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    std::size_t kept = 0;
    // Compacts in place, with `kept` as the number of finished slots. For A1, A1, B1 the second A1
    // overwrites slot 0, B1 moves from slot 2 to slot 1, and two cells remain. The `kept != i`
    // test avoids moving a cell onto itself.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col) {
            cells[kept - 1] = std::move(cells[i]);
        } else {
            if (kept != i) cells[kept] = std::move(cells[i]);
            ++kept;
        }
    }
    cells.resize(kept);
}

// The sheet's used range from its sorted cells, which it then holds.
std::expected<void, PartError> set_used_range(std::vector<ReadCell>&& unique, const ReadLimits& limits,
                                              SheetData& sheet) {
    if (!unique.empty()) {
        // The rows can be read off the two ends of the sorted list; the columns need the pass
        // below.
        std::uint32_t min_row = unique.front().row, max_row = unique.back().row;
        std::uint32_t min_col = kMaxCols, max_col = 0;
        for (const auto& cell : unique) {
            min_col = std::min(min_col, cell.col);
            max_col = std::max(max_col, cell.col);
        }
        // Values in B2 and D5 give 4 rows by 3 columns, an area of 12. The product needs 64 bits:
        // two cells, A1 and XFD1048576, already span 2^34 places.
        const std::uint64_t area = static_cast<std::uint64_t>(max_row - min_row + 1) *
                                   static_cast<std::uint64_t>(max_col - min_col + 1);
        // A limit of 0 means none. The sheet is left untouched until this test is passed.
        if (limits.max_used_area > 0 && area > limits.max_used_area)
            return std::unexpected(
                PartError{fmt::format("it spans {}:{}, more than {} cells", cell_name(min_row, min_col),
                                      cell_name(max_row, max_col), limits.max_used_area),
                          true});
        sheet.first_row = min_row;
        sheet.first_col = min_col;
        sheet.rows = max_row - min_row + 1;
        sheet.cols = max_col - min_col + 1;
    }
    sheet.cells = std::move(unique);
    return {};
}

// Counts the stored cells, blanks included, so that read_sheet can reserve room in one go. The
// result may be higher than the number of cells kept, but not lower.
std::size_t stored_cells(const pugi::xml_node& sheet_data) {
    std::size_t stored = 0;
    for (pugi::xml_node row = sheet_data.first_child(); row; row = row.next_sibling())
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) stored += named(c, "c") ? 1 : 0;
    return stored;
}

// Reads one worksheet part into `sheet`, which is changed only in the last step, on success. A
// worksheet without <sheetData> is valid and gives an empty sheet. The over_cap mark of the inner
// steps is passed on unchanged, while faults of the XML carry none.
std::expected<void, PartError> read_sheet(Zip& zip, const std::string& part, Context& ctx,
                                          const ReadLimits& limits, SheetData& sheet) {
    const auto bad = [](std::string message) { return std::unexpected(PartError{std::move(message)}); };
    auto data = zip.read(part, limits);
    if (!data) return std::unexpected(data.error());
    if (!*data) return bad(fmt::format("{} is missing", part));
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, **data, part); !ok) return bad(ok.error());
    const pugi::xml_node root = doc.document_element();
    if (!named(root, "worksheet")) return bad(fmt::format("{} is not a worksheet", part));

    const pugi::xml_node sheet_data = child(root, "sheetData");
    std::vector<ReadCell> cells;
    // The room is held to max_cells, so a sheet full of blank cells doesn't claim memory beyond
    // what could be kept.
    cells.reserve(std::min(stored_cells(sheet_data), limits.max_cells));
    if (auto ok = read_rows(sheet_data, part, ctx, limits, cells); !ok) return ok;
    keep_last_at_each_place(cells);
    return set_used_range(std::move(cells), limits, sheet);
}

// The workbook part the package relationships name; "xl/workbook.xml" is the usual place.
std::expected<std::string, std::string> workbook_part_of(Zip& zip, const ReadLimits& limits) {
    // The package's relationships are relative to the root of the zip, hence the empty folder. The
    // first one of the right type is taken.
    auto rels = read_rels(zip, "_rels/.rels", "", limits);
    if (!rels) return std::unexpected(std::move(rels.error()));
    for (const auto& r : *rels)
        if (type_is(r, "/officeDocument")) return r.target;
    return "xl/workbook.xml";
}

std::expected<void, std::string> read_shared_strings(Zip& zip, const std::string& strings_part,
                                                     const ReadLimits& limits,
                                                     std::vector<std::string>& shared) {
    auto data = zip.read(strings_part, limits);
    if (!data) return std::unexpected(std::move(data.error().message));
    // A missing part is no fault by itself; a cell that names a shared string then fails in
    // typed_value.
    if (!*data) return {};
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, **data, strings_part); !ok) return ok;
    for (auto si : doc.document_element().children()) {
        if (!named(si, "si")) continue;
        if (shared.size() >= limits.max_shared_strings)
            return std::unexpected(
                fmt::format("{} holds more than {} strings", strings_part, limits.max_shared_strings));
        // Cells name strings by position, so an <si> without text is stored as an empty string.
        // Skipping it would shift all the strings behind it.
        shared.push_back(string_item(si));
    }
    return {};
}

// Which cell formats show dates, by cellXfs index.
std::expected<void, std::string> read_date_styles(Zip& zip, const std::string& styles_part,
                                                  const ReadLimits& limits, std::vector<bool>& date_styles) {
    auto data = zip.read(styles_part, limits);
    if (!data) return std::unexpected(std::move(data.error().message));
    if (!*data) return {};
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, **data, styles_part); !ok) return ok;
    const pugi::xml_node root = doc.document_element();
    // The file's own formats are collected first, because the cell formats refer to them by id.
    // Such a definition goes before the built-in meaning of the same id.
    std::map<std::uint32_t, bool> custom;
    for (auto nf : child(root, "numFmts").children())
        if (named(nf, "numFmt"))
            if (auto id = parse_uint(attribute(nf, "numFmtId").value()))
                custom[*id] = custom_date_format(attribute(nf, "formatCode").value());
    for (auto xf : child(root, "cellXfs").children()) {
        if (!named(xf, "xf")) continue;
        const auto id = parse_uint(attribute(xf, "numFmtId").value()).value_or(0);
        const auto it = custom.find(id);
        // One entry for each <xf>, in order, because a cell's style is an index into this list. An
        // <xf> without a usable id counts as format 0.
        date_styles.push_back(it != custom.end() ? it->second : builtin_date_format(id));
    }
    return {};
}

using SheetTargets = std::map<std::string, std::string, std::less<>>;

// One <sheet> of the workbook with its cells, or with the reason it has none.
SheetData listed_sheet(Zip& zip, const pugi::xml_node& s, const SheetTargets& targets,
                       std::map<zip_int64_t, std::string>& sheet_parts, Context& ctx,
                       const ReadLimits& limits) {
    SheetData sheet;
    sheet.name = unescape_text(attribute(s, "name").value());
    const std::string id = attribute(s, "id", true).value();
    const auto target = targets.find(id);
    if (id.empty() || target == targets.end()) {
        sheet.error = fmt::format("sheet \"{}\" has no part in the workbook", sheet.name);
    } else if (const auto first = sheet_parts.find(zip.index_of(target->second));
               first != sheet_parts.end()) {
        // Spreadsheet programs give every sheet a part of its own; a second sheet on one part would only
        // multiply what the part costs.
        sheet.error =
            fmt::format("sheet \"{}\" has the same part as sheet \"{}\"", sheet.name, first->second);
    } else {
        // A part that isn't in the zip has number -1 and isn't recorded; two sheets with missing
        // parts are then each told that the part is missing, not that they share one. The entry is
        // made before the read, so a part that fails still counts as taken.
        if (const zip_int64_t index = zip.index_of(target->second); index >= 0)
            sheet_parts.emplace(index, sheet.name);
        if (auto ok = read_sheet(zip, target->second, ctx, limits, sheet); !ok) {
            sheet.error = ok.error().over_cap
                              ? fmt::format("sheet \"{}\" is too large: {}", sheet.name, ok.error().message)
                              : ok.error().message;
            sheet.too_large = ok.error().over_cap;
            // A failed sheet stays in the list, empty and with a zero range, so at() finds nothing
            // in it while `error` gives the reason. Cells counted before the fault stay counted in
            // ctx.cells.
            sheet.cells.clear();
            sheet.cells.shrink_to_fit();
            sheet.rows = sheet.cols = sheet.first_row = sheet.first_col = 0;
        }
    }
    return sheet;
}

std::expected<Workbook, ReadError> read_sheets(Zip& zip, const pugi::xml_node& wb_root,
                                               const SheetTargets& targets, Context& ctx,
                                               const ReadLimits& limits) {
    // Sheets keep the order of the workbook. A fault inside one is stored with it and the next is
    // read; only too many sheets end the read from here.
    Workbook book;
    std::map<zip_int64_t, std::string> sheet_parts;  // worksheet part → the first sheet that names it
    for (auto s : child(wb_root, "sheets").children()) {
        if (!named(s, "sheet")) continue;
        if (book.sheets.size() >= limits.max_sheets)
            return std::unexpected(
                ReadError{fmt::format("the workbook has more than {} sheets", limits.max_sheets)});
        book.sheets.push_back(listed_sheet(zip, s, targets, sheet_parts, ctx, limits));
    }
    return book;
}

std::expected<Workbook, ReadError> read_impl(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    auto fail = [](std::string m) { return std::unexpected(ReadError{std::move(m)}); };
    // libzip would take no bytes at all for a new, empty archive.
    if (bytes.empty()) return fail("the file is empty");
    if (bytes.size() > limits.max_file_bytes)
        return fail(fmt::format("the file is larger than {} bytes", limits.max_file_bytes));
    Zip zip;
    if (auto err = zip.open(bytes)) return fail(*err);

    auto workbook_part = workbook_part_of(zip, limits);
    if (!workbook_part) return fail(workbook_part.error());
    auto wb_data = zip.read(*workbook_part, limits);
    if (!wb_data) return fail(wb_data.error().message);
    if (!*wb_data) return fail("no workbook part in the zip (xl/workbook.xml)");
    pugi::xml_document wb_doc;
    if (auto ok = parse_xml(wb_doc, **wb_data, *workbook_part); !ok) return fail(ok.error());
    const pugi::xml_node wb_root = wb_doc.document_element();
    if (!named(wb_root, "workbook")) return fail(fmt::format("{} is not a workbook", *workbook_part));

    const std::string wb_dir = dir_of(*workbook_part);
    // A part's relationships lie in a _rels folder beside it: "xl/workbook.xml" has
    // "xl/_rels/workbook.xml.rels". For a part at the root rfind gives npos, npos + 1 wraps to 0,
    // and the whole name is used.
    const std::string rels_part = (wb_dir.empty() ? std::string{} : wb_dir + "/") + "_rels/" +
                                  workbook_part->substr(workbook_part->rfind('/') + 1) + ".rels";
    auto rels = read_rels(zip, rels_part, wb_dir, limits);
    if (!rels) return fail(rels.error());

    Context ctx;
    if (auto pr = child(wb_root, "workbookPr")) {
        const std::string_view d = attribute(pr, "date1904").value();
        ctx.date1904 = d == "1" || d == "true";
    }

    // The usual names serve when the relationships name no such part; if they do, the last one of
    // the type counts.
    std::string strings_part = wb_dir.empty() ? "sharedStrings.xml" : wb_dir + "/sharedStrings.xml";
    std::string styles_part = wb_dir.empty() ? "styles.xml" : wb_dir + "/styles.xml";
    for (const auto& r : *rels) {
        if (type_is(r, "/sharedStrings")) strings_part = r.target;
        if (type_is(r, "/styles")) styles_part = r.target;
    }
    // Both lists must be complete before a sheet is read, since typed_value and set_number look up
    // strings and styles by index. A fault here ends the whole read, as it concerns all sheets.
    if (auto ok = read_shared_strings(zip, strings_part, limits, ctx.shared); !ok) return fail(ok.error());
    if (auto ok = read_date_styles(zip, styles_part, limits, ctx.date_styles); !ok) return fail(ok.error());

    SheetTargets targets;
    // emplace keeps the first of two relationships with the same id.
    for (const auto& r : *rels) targets.emplace(r.id, r.target);
    return read_sheets(zip, wb_root, targets, ctx, limits);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

Validation Validation::one_of(std::vector<std::string> words, Style style, bool allow_blank) {
    // Fills the list side of the rule; the number limits keep their defaults and aren't looked at
    // for a list. An empty or overlong list is refused when the workbook is written, not here.
    Validation v;
    v.type = Type::List;
    v.list = std::move(words);
    v.style = style;
    v.allow_blank = allow_blank;
    return v;
}

Validation Validation::decimal(double minimum, double maximum, Style style, bool allow_blank) {
    // The limits are taken as given; write_validation refuses those that aren't finite.
    Validation v;
    v.type = Type::Decimal;
    v.minimum = minimum;
    v.maximum = maximum;
    v.style = style;
    v.allow_blank = allow_blank;
    return v;
}

void SheetPlan::text(std::uint32_t row, std::uint16_t col, std::string value,
                     std::optional<CellFormat> format) {
    // An empty text without a format would leave no trace in the sheet. With a format it is kept,
    // so that a bottom border, for example, also runs under an empty cell.
    if (value.empty() && !format) return;
    cells.push_back({row, col, std::move(value), std::move(format)});
}

void SheetPlan::number(std::uint32_t row, std::uint16_t col, double value, std::optional<CellFormat> format) {
    // Nothing is checked here: a NaN or an infinity makes write_workbook fail with the cell's name
    // in the message.
    cells.push_back({row, col, value, std::move(format)});
}

void SheetPlan::boolean(std::uint32_t row, std::uint16_t col, bool value, std::optional<CellFormat> format) {
    cells.push_back({row, col, value, std::move(format)});
}

void SheetPlan::width(std::uint16_t col, double characters) {
    // build() checks the range and applies the widths in this order, so the later of two for one
    // column holds.
    widths.emplace_back(col, characters);
}

void SheetPlan::validate(std::uint32_t row, std::uint16_t col, Validation rule) {
    validations.push_back({row, col, std::move(rule)});
}

void SheetPlan::freeze_panes(std::uint32_t row, std::uint16_t col) {
    // The pair says how many rows and columns stay in view: (1, 0) holds the first row. A second
    // call replaces the first.
    freeze = std::pair{row, col};
}

SheetPlan& WorkbookPlan::add_sheet(std::string name) {
    sheets.push_back(SheetPlan{});
    sheets.back().name = std::move(name);
    // The caller fills the sheet through this reference, which is valid only while `sheets` keeps
    // the element where it is.
    return sheets.back();
}

std::mutex& libc_time_lock() {
    // Made on first use, which C++ guarantees to happen once even with several threads. gmtime()
    // may hand out one buffer for the whole process, so the lock protects only against code that
    // takes it as well.
    static std::mutex lock;
    return lock;
}

namespace {
// Unix seconds every workbook says it was created at; 0: the time of writing.
std::atomic<std::int64_t> fixed_creation_time{0};
}  // namespace

void fix_creation_time(std::int64_t when) {
    // Relaxed order is enough: the number stands alone, and no other data is published with it.
    fixed_creation_time.store(when, std::memory_order_relaxed);
}

std::expected<std::vector<std::uint8_t>, WriteError> write_workbook(const WorkbookPlan& plan) {
    // The locals go in reverse order: first the book is freed if it wasn't closed, then the
    // thread's number locale is restored, then the scratch file is removed. The "C" numbers must
    // cover workbook_close too, as that call writes the sheets out.
    ScratchFile tmp;
    if (auto err = tmp.create()) return std::unexpected(WriteError{*err});

    const CNumbers c_numbers;
    Book book;
    book.wb = workbook_new(tmp.path().c_str());
    if (book.wb == nullptr) return std::unexpected(WriteError{lxw_text(LXW_ERROR_MEMORY_MALLOC_FAILED)});
    // When the time is 0, no properties are set and libxlsxwriter takes the current time.
    if (const std::int64_t created = fixed_creation_time.load(std::memory_order_relaxed); created != 0) {
        lxw_doc_properties properties{};
        properties.created = static_cast<std::time_t>(created);
        if (const lxw_error set = workbook_set_properties(book.wb, &properties); set != LXW_NO_ERROR) {
            return std::unexpected(WriteError{lxw_text(set)});
        }
    }
    if (auto bad = build(book.wb, plan)) return std::unexpected(*bad);
    book.closed = true;  // workbook_close frees the workbook, whatever it returns
    lxw_error closed = LXW_NO_ERROR;
    {
        // It writes the document's creation time with gmtime().
        const std::lock_guard<std::mutex> held(libc_time_lock());
        closed = workbook_close(book.wb);
    }
    if (closed != LXW_NO_ERROR) return std::unexpected(WriteError{lxw_text(closed)});

    // No workbook larger than the largest one this program reads is any use.
    auto bytes = read_capped<std::vector<std::uint8_t>>(tmp.path(), ReadLimits{}.max_file_bytes);
    // An empty result counts as a failure as well: a workbook is a zip with several parts and
    // can't have no bytes.
    if (!bytes || bytes->empty()) return std::unexpected(WriteError{"can't read back the written workbook"});
    return std::move(*bytes);
}

std::string xerr(const WriteError& error) {
    return fmt::format("spreadsheet: {}", error.message);
}

std::string display_text(const CellValue& cell) {
    struct Visitor {
        static std::string plain(double v) {
            if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
            char buf[400];
            // Gives the shortest digits that read back as the same number, without an exponent and
            // in any locale: 0.1 gives "0.1", and 1e21 a 1 with 21 zeros. The buffer is large
            // enough for both ends: the largest double has 309 digits, and the smallest ones stay
            // under 340 characters.
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
            if (ec != std::errc{}) return fmt::format("{}", v);
            return std::string(buf, p);
        }
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(double v) const { return plain(v); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const DateTimeCell& d) const {
            // A cell stored as a date text shows that text. One stored as a number shows its
            // serial, such as "45292", and not a calendar date.
            return d.iso.empty() ? plain(d.serial) : d.iso;
        }
        std::string operator()(const ErrorCell& e) const { return e.code; }
    };
    return std::visit(Visitor{}, cell);
}

namespace {
// Never destroyed: a detached worker may still be reading a workbook while the process exits.
const CellValue& empty_cell() {
    static const CellValue* const empty = new CellValue;
    return *empty;
}
}  // namespace

// Row and column count from the corner of the used range and not from A1: if the range starts at
// B2, at(0, 0) is B2. A place without a value, or outside the range, gives the shared empty cell.
// Other references last only as long as the sheet's cells do.
const CellValue& SheetData::at(std::uint32_t row, std::uint32_t col) const {
    const CellValue& empty = empty_cell();
    if (row >= rows || col >= cols) return empty;
    const std::uint32_t r = first_row + row, c = first_col + col;
    // A binary search by row, then column, which needs the order that keep_last_at_each_place has
    // made.
    const auto it =
        std::lower_bound(cells.begin(), cells.end(), std::pair{r, c}, [](const ReadCell& a, const auto& key) {
            return std::tie(a.row, a.col) < std::tie(key.first, key.second);
        });
    if (it == cells.end() || it->row != r || it->col != c) return empty;
    return it->value;
}

const CellValue& StoredRow::at(std::uint32_t col) const {
    const CellValue& empty = empty_cell();
    // `col` counts from the sheet's first used column, as in SheetData::at. The sum is taken in 64
    // bits, so a very large `col` can't wrap round and find a cell at a small column.
    const std::uint64_t c = static_cast<std::uint64_t>(first_col) + col;
    const auto it = std::lower_bound(cells.begin(), cells.end(), c,
                                     [](const ReadCell& a, std::uint64_t key) { return a.col < key; });
    if (it == cells.end() || it->col != c) return empty;
    return it->value;
}

// Groups the sorted cells into runs of one row. Rows without a value don't appear: cells in rows
// 2, 2 and 5 with first_row 2 give entry 0 with two cells and entry 3 with one. The spans point
// into `cells`, so the result must not outlive the sheet or a change to it.
std::vector<StoredRow> SheetData::stored_rows() const {
    std::vector<StoredRow> out;
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t end = i + 1;
        while (end < cells.size() && cells[end].row == cells[i].row) ++end;
        out.push_back({cells[i].row - first_row, first_col, std::span(cells).subspan(i, end - i)});
        i = end;
    }
    return out;
}

// A full copy of one row with `cols` entries, in which places without a value hold a default
// CellValue. A row outside the used range gives an empty vector, not one of blanks.
std::vector<CellValue> SheetData::row(std::uint32_t r) const {
    std::vector<CellValue> out(r < rows ? cols : 0);
    if (r >= rows) return out;
    const std::uint32_t abs = first_row + r;
    // Lands on the first cell of the row, or on that of a later one if the row has none; the loop
    // then ends at once. `col - first_col` stays inside `out`, because the used range covers all
    // the cells.
    auto it = std::lower_bound(cells.begin(), cells.end(), abs,
                               [](const ReadCell& a, std::uint32_t key) { return a.row < key; });
    for (; it != cells.end() && it->row == abs; ++it) out[it->col - first_col] = it->value;
    return out;
}

// The comparison is exact, letter case included, and of equal names the first is found. The sheet
// may be one that failed, so look at its `error` before its cells. The pointer lasts as long as
// `sheets` isn't changed.
const SheetData* Workbook::find(std::string_view name) const {
    for (const auto& s : sheets)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> Workbook::sheet_names() const {
    std::vector<std::string> out;
    out.reserve(sheets.size());
    // Sheets that couldn't be read are listed too, in the order of the workbook.
    for (const auto& s : sheets) out.push_back(s.name);
    return out;
}

std::expected<Workbook, ReadError> read_workbook(std::span<const std::uint8_t> bytes,
                                                 const ReadLimits& limits) {
    // Exceptions from the containers and libraries become a ReadError here, so callers have one
    // kind of failure to handle. bad_alloc derives from std::exception and has to be caught first
    // to get its own message.
    try {
        return read_impl(bytes, limits);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ReadError{"out of memory while reading the workbook"});
    } catch (const std::exception& e) {
        return std::unexpected(ReadError{e.what()});
    }
}

std::expected<Workbook, ReadError> read_workbook(std::string_view bytes, const ReadLimits& limits) {
    // The same bytes under another type: nothing is copied, so they must stay alive during the
    // call.
    return read_workbook(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                         limits);
}

std::string cell_name(std::uint32_t row, std::uint32_t col) {
    std::string letters;
    // The reverse of parse_ref: row 11, column 1 gives "B12". The letters have no zero, hence the
    // n - 1 in both steps: column 26 has n = 27, which gives A and leaves n = 1, which gives
    // another A, so "AA". 64 bits keep the + 1 from wrapping.
    std::uint64_t n = static_cast<std::uint64_t>(col) + 1;
    while (n > 0) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return fmt::format("{}{}", letters, static_cast<std::uint64_t>(row) + 1);
}

}  // namespace vesk::api
