/*
 * Loads the TOML settings file into an AppConfig and edits it in place, keeping the text around an
 * edit as it was. Loading clears left-over temporary files, creates the default file when there is
 * none, reads it back, parses it and copies the tables into fields, stopping at the first error.
 * Saving goes through edit_file: a callback changes the text through a TomlEditor, the result must
 * pass the same readers, and only then is the file replaced. The editor keeps no positions between
 * edits, since a splice would make them wrong; each edit parses the text again. Absent tables and
 * optional keys leave AppConfig's defaults standing.
 */
#include "api/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "api/build_settings.h"
#include "api/file_read.h"
#include "api/storage.h"
#include "api/strings.h"

namespace vesk::api {

namespace fs = std::filesystem;

namespace {

// Written on first launch and then read back through the same strict readers as a hand-edited
// file, so a key added here must also be in the matching reader's key list or the first launch
// fails. There is no [look] table in it: save_look appends one when it is first needed.
constexpr std::string_view kDefaultText =
    "# VeskBallistic settings.\n"
    "# Created on first launch. The app reads this file and never overwrites it.\n"
    "# No passwords or tokens go here: cloud sign-in tokens live in the system's secure store.\n"
    "\n"
    "[storage]\n"
    "# Where profiles are saved: \"local\", \"onedrive\", \"google_drive\" or (Mac only) \"icloud\".\n"
    "location = \"local\"\n"
    "# true: when the profiles folder is new and empty, fill it with 12 starter profiles\n"
    "# (common target loads). Done once per folder; false: start with an empty folder.\n"
    "starter_profiles = true\n"
    "\n"
    "[storage.local]\n"
    "# The profiles folder. Beside it, in VeskBallistic, are Models, Reticles and Shot logs.\n"
    "# A relative path is relative to the folder this file is in.\n"
    "folder = \"VeskBallistic/Profiles\"\n"
    "\n"
    "[storage.onedrive]\n"
    "# \"personal\" or \"work\" (both can sign in; this is only a reminder of which you use)\n"
    "account = \"personal\"\n"
    "# Folder inside the app's own OneDrive folder, Apps/VeskBallistic (the app can't see anything else).\n"
    "folder = \"Profiles\"\n"
    "# Application (client) ID of an app registration in Microsoft Entra. Not a secret.\n"
    "# Empty: the VeskBallistic registration built into the app.\n"
    "client_id = \"\"\n"
    "\n"
    "[storage.google_drive]\n"
    "# \"folder\" (a folder you can see in My Drive) or \"app_data\" (hidden)\n"
    "mode = \"folder\"\n"
    "folder = \"VeskBallistic/Profiles\"\n"
    "# OAuth client of type \"Desktop app\" in Google Cloud. Empty client_id: the VeskBallistic\n"
    "# client built into the app. Google calls the second value a secret (for desktop apps it is not\n"
    "# confidential); empty: taken from KWT_GOOGLE_CLIENT_SECRET, else Google Drive sign-in is off.\n"
    "client_id = \"\"\n"
    "client_secret = \"\"\n"
    "\n"
    "[display]\n"
    "# The units Set and Shoot show; a press on a unit cycles it. temperature \"f\" | \"c\",\n"
    "# altitude \"ft\" | \"m\", length (sight height, twist, bullet diameter and length, drop, drift)\n"
    "# \"in\" | \"mm\", distance \"yd\" | \"m\", velocity \"fps\" | \"mps\", wind \"mph\" | \"kmh\" | "
    "\"mps\",\n"
    "# pressure \"inhg\" | \"hpa\" | \"mmhg\", weight \"gr\" | \"g\".\n"
    "temperature = \"f\"\n"
    "altitude = \"ft\"\n"
    "length = \"in\"\n"
    "distance = \"yd\"\n"
    "velocity = \"fps\"\n"
    "wind = \"mph\"\n"
    "pressure = \"inhg\"\n"
    "weight = \"gr\"\n";

// ---------------------------------------------------------------------------------------------------------
// Reading

using ReadResult = std::expected<void, std::string>;

// Keys are joined bare, the way they are typed in the file: {"mode", "folder"} gives mode, folder.
std::string key_list(std::span<const std::string_view> keys) {
    std::string out;
    for (auto k : keys) {
        if (!out.empty()) out += ", ";
        out += k;
    }
    return out;
}

// Like key_list, but in quotes, because these words are string values in the file: {"personal",
// "work"} gives "personal", "work".
std::string quoted_list(std::span<const std::string_view> words) {
    std::string out;
    for (auto w : words) {
        if (!out.empty()) out += ", ";
        out += fmt::format("\"{}\"", w);
    }
    return out;
}

// Gives the place where the node itself begins. For a key with a value that is the value, not the
// key, which is why the unknown-key messages use key.source() instead.
std::string position(const toml::node& node) {
    const auto& at = node.source().begin;
    return fmt::format("line {}, column {}", at.line, at.column);
}

// Every key of `table` must be one of `allowed`.
ReadResult check_keys(const toml::table& table, std::string_view name,
                      std::span<const std::string_view> allowed) {
    // Stops at the first unknown key and points at the key, so a misspelt setting is reported
    // instead of being silently ignored.
    for (auto&& [key, value] : table) {
        if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
            return std::unexpected(
                fmt::format("unknown key `{}` in {} at line {}, column {} (expected one of: {})", key.str(),
                            name, key.source().begin.line, key.source().begin.column, key_list(allowed)));
        }
    }
    return {};
}

// The pointer is borrowed from the parsed document and must not outlive it. An inline table passes
// as well as one with a header; `storage = "local"` at the top level fails with "[storage] must be
// a table".
std::expected<const toml::table*, std::string> table_of(const toml::node& node, std::string_view name) {
    if (const auto* table = node.as_table()) return table;
    return std::unexpected(fmt::format("{} must be a table ({})", name, position(node)));
}

// An absent key is a success that leaves `out` alone, which is how defaults survive. A caller that
// needs the key must test for it first, as require_folder does.
ReadResult read_text(const toml::table& table, std::string_view table_name, std::string_view key,
                     std::string& out) {
    const auto* node = table.get(key);
    if (!node) return {};
    const auto* text = node->as_string();
    if (!text) {
        return std::unexpected(
            fmt::format("`{}` in {} must be a text ({})", key, table_name, position(*node)));
    }
    out = text->get();
    return {};
}

// Follows read_text's rule for an absent key. Only a TOML boolean is accepted: 1 or "true" in
// quotes is an error.
ReadResult read_bool(const toml::table& table, std::string_view table_name, std::string_view key, bool& out) {
    const auto* node = table.get(key);
    if (!node) return {};
    const auto* value = node->as_boolean();
    if (!value) {
        return std::unexpected(
            fmt::format("`{}` in {} must be true or false ({})", key, table_name, position(*node)));
    }
    out = value->get();
    return {};
}

// The position of a word in `words` is the value of the enumerator, so the array must keep the
// order of the enum. With kModeWords, "app_data" matches at i = 1 and gives static_cast<Enum>(1).
// The comparison is exact, so "App_Data" is refused.
template <typename Enum, size_t N>
ReadResult read_word(const toml::table& table, std::string_view table_name, std::string_view key,
                     const std::array<std::string_view, N>& words, Enum& out) {
    std::string word;
    // Must come before read_text, which also succeeds for an absent key: the empty `word` would
    // then match nothing, and the error message would dereference a null node.
    if (!table.contains(key)) return {};
    if (auto read = read_text(table, table_name, key, word); !read) return read;
    for (size_t i = 0; i < N; ++i) {
        if (words[i] == word) {
            out = static_cast<Enum>(i);
            return {};
        }
    }
    return std::unexpected(fmt::format("unknown {} \"{}\" in {} ({}); expected one of: {}", key, word,
                                       table_name, position(*table.get(key)), quoted_list(words)));
}

// Once a storage table is written, its folder has to be given; leaving out the whole table keeps
// the default folder. Only presence and type are checked here, so an empty text passes.
ReadResult require_folder(const toml::table& table, std::string_view table_name, std::string& folder) {
    if (!table.contains("folder")) {
        return std::unexpected(fmt::format("missing key `folder` in {} ({})", table_name, position(table)));
    }
    return read_text(table, table_name, "folder", folder);
}

// These three arrays serve both directions: read_word turns an index into an enumerator, and
// location_word, account_word and mode_word index them with one. Reordering an array or its enum
// without the other would change the meaning of existing files.
constexpr std::array<std::string_view, 4> kLocationWords{"local", "onedrive", "google_drive", "icloud"};
constexpr std::array<std::string_view, 2> kAccountWords{"personal", "work"};
constexpr std::array<std::string_view, 2> kModeWords{"folder", "app_data"};

// The storage readers share one order: the shape of the table, then its key names, then the
// values. An unknown key is therefore reported before a bad value in the same table.
ReadResult read_local(const toml::node& node, LocalConfig& local) {
    constexpr std::string_view name = "[storage.local]";
    auto table = table_of(node, name);
    if (!table) return std::unexpected(table.error());
    constexpr std::array<std::string_view, 1> keys{"folder"};
    if (auto ok = check_keys(**table, name, keys); !ok) return ok;
    return require_folder(**table, name, local.folder);
}

// `account` and `client_id` may be left out, `folder` may not. An empty client_id is stored as it
// is; effective_client_id picks the fallback when the value is asked for.
ReadResult read_onedrive(const toml::node& node, OneDriveConfig& onedrive) {
    constexpr std::string_view name = "[storage.onedrive]";
    auto table = table_of(node, name);
    if (!table) return std::unexpected(table.error());
    constexpr std::array<std::string_view, 3> keys{"account", "folder", "client_id"};
    if (auto ok = check_keys(**table, name, keys); !ok) return ok;
    if (auto ok = read_word(**table, name, "account", kAccountWords, onedrive.account); !ok) return ok;
    if (auto ok = require_folder(**table, name, onedrive.folder); !ok) return ok;
    return read_text(**table, name, "client_id", onedrive.client_id);
}

// Fields are filled as they are read, so an error half-way leaves `google` partly changed. That
// has no effect, because read_config returns the error and drops the whole config.
ReadResult read_google_drive(const toml::node& node, GoogleDriveConfig& google) {
    constexpr std::string_view name = "[storage.google_drive]";
    auto table = table_of(node, name);
    if (!table) return std::unexpected(table.error());
    constexpr std::array<std::string_view, 4> keys{"mode", "folder", "client_id", "client_secret"};
    if (auto ok = check_keys(**table, name, keys); !ok) return ok;
    if (auto ok = read_word(**table, name, "mode", kModeWords, google.mode); !ok) return ok;
    if (auto ok = require_folder(**table, name, google.folder); !ok) return ok;
    if (auto ok = read_text(**table, name, "client_id", google.client_id); !ok) return ok;
    return read_text(**table, name, "client_secret", google.client_secret);
}

// The sub-tables are checked whichever location is chosen, so a mistake in [storage.onedrive]
// stops a file with location = "local" from loading. "icloud" is a location without a table of its
// own: a [storage.icloud] header is reported as an unknown key.
ReadResult read_storage(const toml::node& node, StorageConfig& storage) {
    constexpr std::string_view name = "[storage]";
    auto table = table_of(node, name);
    if (!table) return std::unexpected(table.error());
    constexpr std::array<std::string_view, 5> keys{"location", "starter_profiles", "local", "onedrive",
                                                   "google_drive"};
    if (auto ok = check_keys(**table, name, keys); !ok) return ok;
    if (auto ok = read_word(**table, name, "location", kLocationWords, storage.location); !ok) return ok;
    if (auto ok = read_bool(**table, name, "starter_profiles", storage.starter_profiles); !ok) return ok;
    if (const auto* local = (*table)->get("local")) {
        if (auto ok = read_local(*local, storage.local); !ok) return ok;
    }
    if (const auto* onedrive = (*table)->get("onedrive")) {
        if (auto ok = read_onedrive(*onedrive, storage.onedrive); !ok) return ok;
    }
    if (const auto* google = (*table)->get("google_drive")) {
        if (auto ok = read_google_drive(*google, storage.google_drive); !ok) return ok;
    }
    return {};
}

// Only the key names and the text type are checked; which themes or languages exist is not decided
// here.
ReadResult read_look(const toml::node& node, LookConfig& look) {
    constexpr std::string_view name = "[look]";
    auto table = table_of(node, name);
    if (!table) return std::unexpected(table.error());
    constexpr std::array<std::string_view, 2> keys{"theme", "language"};
    if (auto ok = check_keys(**table, name, keys); !ok) return ok;
    // Pairs each key with the field it fills. A key that is absent skips the assignment, so the
    // field keeps its default.
    for (auto [key, field] : {std::pair{"theme", &look.theme}, std::pair{"language", &look.language}}) {
        if (!(*table)->contains(key)) continue;
        std::string text;
        if (auto ok = read_text(**table, name, key, text); !ok) return ok;
        *field = std::move(text);
    }
    return {};
}

// Key and value checks are left to display_units_from_toml, and its message gets the table name
// put in front. `display` is assigned only after success, so it is never half changed.
ReadResult read_display(const toml::node& node, DisplayUnits& display) {
    auto units = display_units_from_toml(node);
    if (!units) return std::unexpected(fmt::format("[display]: {}", units.error()));
    display = *units;
    return {};
}

// An empty document is valid and gives a config of defaults. Dotted keys need no special care:
// `display.temperature = "c"` at the top level reaches read_display as a table, just like a
// [display] header.
std::expected<AppConfig, std::string> read_config(const toml::table& root) {
    constexpr std::array<std::string_view, 3> keys{"storage", "display", "look"};
    for (auto&& [key, value] : root) {
        if (std::find(keys.begin(), keys.end(), key.str()) == keys.end()) {
            return std::unexpected(fmt::format("unknown key `{}` at line {}, column {} (expected one of: {})",
                                               key.str(), key.source().begin.line, key.source().begin.column,
                                               key_list(keys)));
        }
    }
    AppConfig config;
    if (const auto* storage = root.get("storage")) {
        if (auto ok = read_storage(*storage, config.storage); !ok) return std::unexpected(ok.error());
    }
    if (const auto* display = root.get("display")) {
        if (auto ok = read_display(*display, config.display); !ok) return std::unexpected(ok.error());
    }
    if (const auto* look = root.get("look")) {
        if (auto ok = read_look(*look, config.look); !ok) return std::unexpected(ok.error());
    }
    return config;
}

// Turns the parser's exception into an error value, so that the callers can pass every failure on
// in the same way. The position in the message comes from the parser.
std::expected<toml::table, std::string> parse_toml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        return std::unexpected(fmt::format("TOML error at line {}, column {}: {}", e.source().begin.line,
                                           e.source().begin.column, e.description()));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Files

ConfigError io_error(const fs::path& path, int err) {
    // Takes the errno value as an argument and gives the system's wording for it; read_whole uses
    // it with EILSEQ for text that is not UTF-8.
    return {ConfigError::Kind::Io, path, std::generic_category().message(err)};
}

// Content means that the file could be read but its text, or an edit of it, is not acceptable; Io
// is for failures of reading and writing.
ConfigError content_error(const fs::path& path, std::string message) {
    return {ConfigError::Kind::Content, path, std::move(message)};
}

// The whole settings text. Only a regular file within the cap is read: a FIFO, a device or a folder in its
// place is refused at once rather than waited on or read without end.
std::expected<std::string, ConfigError> read_whole(const fs::path& path) {
    auto text = read_capped<std::string>(path, kMaxSettingsFileBytes);
    if (!text) return std::unexpected(ConfigError{ConfigError::Kind::Io, path, text.error().text()});
    // Checked before anything else uses the text. The editor depends on it as well: offset_of
    // steps over code points to turn the parser's columns into byte offsets.
    if (!is_valid_utf8(*text)) return std::unexpected(io_error(path, EILSEQ));
    return std::move(*text);
}

// The system's text of a failed write, without the path the store's writer puts in front of it.
std::string write_failure(const fs::path& written, const StoreError& error) {
    // ConfigError::text puts the path in front of the message, so a path left here would show
    // twice: "/a/b: disk full" becomes "disk full". An error without a detail falls back to its
    // general message.
    std::string text = error.detail.empty() ? error.message() : error.detail;
    const std::string named = path_text(written) + ": ";
    if (text.starts_with(named)) text.erase(0, named.size());
    return text;
}

// Creates `path` holding `text` only when no file of that name exists, all at once: the text goes to a
// temporary file first, which is then moved into place without replacing anything. Gives false when the
// file already existed.
std::expected<bool, ConfigError> create_whole(const fs::path& path, std::string_view text) {
    // Spares the temporary file on the usual launch, when the settings already exist. It does not
    // decide the outcome: should a file appear after this test, create_atomic leaves it in place
    // and gives false.
    if (::access(path.c_str(), F_OK) == 0) return false;
    auto created = create_atomic(path, Bytes(text.begin(), text.end()));
    if (!created) {
        return std::unexpected(
            ConfigError{ConfigError::Kind::Io, path, write_failure(path, created.error())});
    }
    return *created;
}

// The file an edit replaces: a link in the settings file's place stays, and the file it points to gets the
// new text.
std::expected<fs::path, ConfigError> edit_target(const fs::path& path) {
    std::error_code ec;
    // When the test itself fails, as for a missing file, is_symlink gives false and the path is
    // used unchanged; the write that follows then reports the trouble.
    if (!fs::is_symlink(path, ec)) return path;
    // Follows a chain of links to its end. It needs an existing target, so a dangling link is an
    // error here instead of a new file in an unexpected place.
    fs::path target = fs::canonical(path, ec);
    if (ec) return std::unexpected(ConfigError{ConfigError::Kind::Io, path, ec.message()});
    return target;
}

// Replaces the file's text all at once, keeping its permissions (it may hold a client secret).
std::expected<void, ConfigError> replace_whole(const fs::path& path, std::string_view text) {
    auto target = edit_target(path);
    if (!target) return std::unexpected(target.error());
    if (auto written = write_atomic(*target, Bytes(text.begin(), text.end())); !written) {
        // The error names the settings path the caller knows, while the prefix to strip is the
        // resolved target, because that is the name the writer was given.
        return std::unexpected(
            ConfigError{ConfigError::Kind::Io, path, write_failure(*target, written.error())});
    }
    return {};
}

// Whether `name` is a temporary file of the settings edits of earlier versions, "{settings file
// name}.{process id}-{12 hex digits}.tmp"; gives the process id.
std::optional<pid_t> old_edit_temp(std::string_view name) {
    // For a name whose middle is "412-0123456789ab", the dash is at 3 and 16 - 3 - 1 = 12 digits
    // follow, which gives process id 412. If the head and ".tmp" share their dot, the length below
    // wraps round to a huge count; substr then stops at the end of the name, leaving "tmp", which
    // has no dash and is refused.
    const std::string head = std::string(kSettingsFileName) + ".";
    constexpr std::string_view kTail = ".tmp";
    constexpr std::size_t kTagDigits = 12;
    if (!name.starts_with(head) || !name.ends_with(kTail)) return std::nullopt;
    const std::string_view middle = name.substr(head.size(), name.size() - head.size() - kTail.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos || middle.size() - dash - 1 != kTagDigits) return std::nullopt;
    const std::string_view tag = middle.substr(dash + 1);
    if (!std::all_of(tag.begin(), tag.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    pid_t pid = 0;
    // The number has to reach exactly to the dash, so "12x" is refused, and so is one too large
    // for pid_t. Zero and below must not get through: kill would take them for process groups
    // instead of one process.
    const auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
    if (error != std::errc() || end != middle.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Removes what settings writes killed part-way left beside the file: the store writer's temporary files
// that no write holds, and the older kind whose process is gone. Best effort.
void remove_left_over_edits(const fs::path& settings_dir) {
    remove_left_over_temps(settings_dir);
    std::error_code ec;
    // An edit of a linked settings file is written to the link's target, so the folder of the
    // target is cleaned too.
    if (fs::is_symlink(settings_dir / kSettingsFileName, ec)) {
        const fs::path target = fs::canonical(settings_dir / kSettingsFileName, ec);
        if (!ec && target.has_parent_path()) remove_left_over_temps(target.parent_path());
    }
    fs::directory_iterator it(settings_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto pid = old_edit_temp(it->path().filename().native());
        if (!pid) continue;
        // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
        // exists but belongs to another user. An id that has since gone to another process keeps
        // the file until a later launch.
        if (::kill(*pid, 0) == 0 || errno == EPERM) continue;  // its writer may still be at work
        struct stat st {};
        // lstat looks at the entry itself and not through a link, so a link or a folder that
        // happens to bear such a name stays.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Editing the text of the file, table by table, keeping everything else byte for byte.

// Byte offset of a (line, column) source position; columns count code points from 1.
size_t offset_of(std::string_view text, const toml::source_position& at) {
    size_t offset = 0;
    for (toml::source_index line = 1; line < at.line; ++line) {
        const size_t eol = text.find('\n', offset);
        if (eol == std::string_view::npos) return text.size();
        offset = eol + 1;
    }
    return at.column > 1 ? utf8_advance(text, offset, at.column - 1) : offset;
}

// Offset just past the end of the line holding `offset` (after its '\n', or the end of the text).
size_t end_of_line(std::string_view text, size_t offset) {
    // Ends are exclusive, so callers looking for the line of a value's last character pass its end
    // minus one; the end itself could already lie on the next line.
    const size_t eol = text.find('\n', offset);
    return eol == std::string_view::npos ? text.size() : eol + 1;
}

// A TOML basic string in double quotes. Besides values, it also writes the keys that cannot stand
// bare.
std::string basic_string(std::string_view value) {
    // g++ 12 at -O2 and above takes the copies inside std::string's operator+ here for overlapping ones
    // (-Wrestrict, GCC bug 105651), a false positive: silenced for this line alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    return "\"" + backslash_escaped(value, ControlEscape::hex4) + "\"";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

// The dotted path named by the table header at `offset` (such as `[ storage . "local" ]`).
std::optional<std::vector<std::string>> header_path(std::string_view text, size_t offset) {
    // The line is cut out so that the rest of the document has no influence; a comment behind the
    // header is dropped by the parser.
    const std::string line(text.substr(offset, end_of_line(text, offset) - offset));
    // Let the TOML reader take the header apart: the line alone is a valid document.
    toml::table doc;
    // A line that starts with '[' but is no header, such as a piece of some other construct, fails
    // to parse and gives none.
    try {
        doc = toml::parse(line);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    std::vector<std::string> path;
    const toml::node* at = &doc;
    // A header alone parses into tables nested one in another, each with a single key, down to an
    // empty one. For [storage.local] the walk takes `storage`, then `local`, and stops at the
    // table of size 0. In a [[...]] header the last key holds an array with one table, which is
    // stepped into in the same way.
    while (at) {
        const toml::table* table = at->as_table();
        if (!table) {
            const auto* array = at->as_array();
            table = array && array->size() == 1 ? (*array)[0].as_table() : nullptr;
        }
        if (!table || table->size() != 1) break;
        auto it = table->begin();
        path.emplace_back(it->first.str());
        at = &it->second;
    }
    return path;
}

// A half-open range of byte offsets, [begin, end). For a value it covers the value alone, not its
// key or a comment behind it.
struct Span {
    size_t begin;
    size_t end;
};

// The text spans of every value in the document (inline tables and arrays as a whole), so that a '[' inside a
// multi-line string or array is not taken for a header.
void collect_value_spans(std::string_view text, const toml::table& table, std::vector<Span>& spans) {
    // Tables with headers or dotted keys are entered rather than recorded, since their extent
    // would cover the headers being looked for. An array of tables counts only when its elements
    // have [[...]] headers; `x = [{a = 1}]` is one value and is recorded whole.
    for (auto&& [key, value] : table) {
        const auto* sub = value.as_table();
        const auto* array = value.as_array();
        if (sub && !sub->is_inline()) {
            collect_value_spans(text, *sub, spans);
        } else if (array && array->is_array_of_tables() && !array->empty() &&
                   !array->front().as_table()->is_inline()) {
            for (auto&& element : *array) collect_value_spans(text, *element.as_table(), spans);
        } else {
            spans.push_back({offset_of(text, value.source().begin), offset_of(text, value.source().end)});
        }
    }
}

// `offset` is that of the '[' itself, after any indentation. The parser's start position of a
// table maps to the same byte, which is what the comparisons with `offset` in TomlEditor rely on.
struct Header {
    size_t offset;
    std::vector<std::string> path;
    bool array;  // [[...]]
};

// Goes through the text line by line, so the headers come out in the order of the file. `spans`
// must have been collected from this same text.
std::vector<Header> find_headers(std::string_view text, const std::vector<Span>& spans) {
    std::vector<Header> headers;
    for (size_t line = 0; line < text.size(); line = end_of_line(text, line)) {
        size_t at = line;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size() || text[at] != '[') continue;
        // Without this test, a last array element on a line of its own, such as `["a"]`, would
        // parse as the header of a table named a.
        const bool inside = std::any_of(spans.begin(), spans.end(),
                                        [&](const Span& s) { return s.begin <= at && at < s.end; });
        if (inside) continue;
        if (auto path = header_path(text, at)) {
            headers.push_back({at, std::move(*path), at + 1 < text.size() && text[at + 1] == '['});
        }
    }
    return headers;
}

// Valid only within one edit: `table` points into the document just parsed, and `insert_point` is
// an offset in the text before it is changed.
struct Section {
    const toml::table* table;
    size_t insert_point;  // just after its last key/value line, else just after the header line
    // The keys that lead from the table whose lines hold the entries to this table: empty under the table's
    // own header; `display` for `display.temperature = "c"` at the top level.
    std::vector<std::string> key_prefix;
};

// Each editing method parses the text, lets find() locate the table and makes its change only
// after the checks have passed, so a failed call leaves the text as it was. Several calls in a row
// add up in the same text; edit_file drops all of them when one fails. The text must come without
// a byte-order mark, or the parser's positions would not fit it.
class TomlEditor {
  public:
    explicit TomlEditor(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }

    // Makes sure the standard table `path` has a header, appending an empty table at the end of the text
    // when there is none. Fails with "[a.b] is not a table" when the entry is something else.
    std::expected<void, std::string> ensure_table(const std::vector<std::string>& path) {
        // The parent must already be in the document: asking for storage.local without any storage
        // is an error, so callers ensure the outer table first. A table made by dotted keys counts
        // as present, because TOML does not allow it a header as well.
        auto doc = parse_toml(text_);
        if (!doc) return std::unexpected(doc.error());
        auto found = find(*doc, path);
        if (!found) return std::unexpected(found.error());
        if (*found) return {};
        // First ends an unfinished last line, then adds a blank one: "a = 1" becomes "a =
        // 1\n\n[look]\n". An empty text gets the header alone.
        if (!text_.empty() && text_.back() != '\n') text_ += '\n';
        if (!text_.empty()) text_ += '\n';
        text_ += fmt::format("[{}]\n", dotted(path));
        return {};
    }

    // Sets `key` of the standard table `path` to a string: in place when the key is there, else on a new line
    // after the table's last entry.
    std::expected<void, std::string> set(const std::vector<std::string>& path, std::string_view key,
                                         std::string_view value) {
        // The table has to be there, by its own header or by dotted keys; one that is only implied
        // by a sub-table's header is refused, which is why ensure_table is called first.
        auto doc = parse_toml(text_);
        if (!doc) return std::unexpected(doc.error());
        auto found = find(*doc, path);
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::unexpected(fmt::format("[{}] is not a table", dotted(path)));
        const Section& section = **found;
        if (const auto* node = section.table->get(key)) {
            // An inline table is a value and may be replaced like any other. A table with a header
            // or dotted keys has its entries spread over lines, so there is no single stretch of
            // text to replace.
            if (node->is_table() && !node->as_table()->is_inline()) {
                return std::unexpected(fmt::format("[{}.{}] is a table, not a value", dotted(path), key));
            }
            // Only the bytes of the value are exchanged, so spacing and a comment on the line
            // stay: `location = "local"  # mine` becomes `location = "onedrive"  # mine`.
            const size_t begin = offset_of(text_, node->source().begin);
            const size_t end = offset_of(text_, node->source().end);
            text_.replace(begin, end - begin, basic_string(value));
            return {};
        }
        // Under the table's own header the prefix is empty and the line is just the key. For a
        // table made by `display.temperature = "c"` at the top level, adding `wind` gives
        // `display.wind = ...`, which keeps it in the same table.
        std::vector<std::string> dotted_key = section.key_prefix;
        dotted_key.emplace_back(key);
        std::string line = dotted(dotted_key) + " = " + basic_string(value) + "\n";
        // When the last line has no line break, the new entry would be glued to it. In the middle
        // of the text this cannot happen, because the insert point follows a '\n'.
        if (section.insert_point == text_.size() && !text_.empty() && text_.back() != '\n')
            line.insert(0, "\n");
        text_.insert(section.insert_point, line);
        return {};
    }

    // Removes the line of `key` in the standard table `path`, when it is there.
    std::expected<void, std::string> remove(const std::vector<std::string>& path, std::string_view key) {
        // A missing table or key is a success, since the result asked for is already there.
        auto doc = parse_toml(text_);
        if (!doc) return std::unexpected(doc.error());
        auto found = find(*doc, path);
        if (!found) return std::unexpected(found.error());
        if (!*found) return {};
        auto it = (*found)->table->find(key);
        if (it == (*found)->table->end()) return {};
        // Starts at the key and walks back to the beginning of its line, so indentation, or the
        // front part of a dotted key, goes with it.
        size_t begin = offset_of(text_, it->first.source().begin);
        while (begin > 0 && text_[begin - 1] != '\n') --begin;
        // The end is just past the value, so one less lies on its last character. A value over
        // several lines is thus removed up to its last line, along with any comment behind it.
        const size_t end_value = offset_of(text_, it->second.source().end);
        text_.erase(begin, end_of_line(text_, end_value == 0 ? 0 : end_value - 1) - begin);
        return {};
    }

  private:
    // Writes a path so that it parses back to the same parts: {"storage", "my key"} gives
    // storage."my key", and a dot inside a part is kept apart from the separators by quotes.
    static std::string dotted(const std::vector<std::string>& path) {
        std::string out;
        for (const auto& part : path) {
            if (!out.empty()) out += '.';
            out += bare_or_quoted(part);
        }
        return out;
    }

    // TOML allows bare keys of ASCII letters, digits, '_' and '-'; everything else, the empty key
    // included, needs quotes. The explicit ranges keep the locale out of the decision.
    static std::string bare_or_quoted(std::string_view key) {
        const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-';
        });
        return bare ? std::string(key) : basic_string(key);
    }

    // The standard table at `path`; none when it has no header of its own yet (absent, or only implied by the
    // header of a sub-table such as a lone [storage.local], which TOML lets us give a header later); an error
    // when the entry is a value, an inline table or an array of tables.
    std::expected<std::optional<Section>, std::string> find(const toml::table& root,
                                                            const std::vector<std::string>& path) const {
        const toml::table* at = &root;
        for (size_t i = 0; i < path.size(); ++i) {
            const auto* node = at->get(path[i]);
            // The part of the path reached so far, for the messages: with `storage = 1`, looking
            // for storage.local reports "[storage] is not a table".
            const std::vector<std::string> prefix(path.begin(), path.begin() + static_cast<long>(i) + 1);
            if (!node) {
                // Only the last part of a path may be missing. A missing outer part is an error,
                // because ensure_table creates one level at a time.
                if (i + 1 < path.size())
                    return std::unexpected(fmt::format("[{}] is not a table", dotted(prefix)));
                return std::optional<Section>{};
            }
            const auto* table = node->as_table();
            if (!table || table->is_inline()) {
                return std::unexpected(fmt::format("[{}] is not a table", dotted(prefix)));
            }
            at = table;
        }
        std::vector<Span> spans;
        collect_value_spans(text_, root, spans);
        const auto headers = find_headers(text_, spans);
        auto own = std::find_if(headers.begin(), headers.end(),
                                [&](const Header& h) { return !h.array && h.path == path; });
        if (own == headers.end()) {
            const size_t begin = offset_of(text_, at->source().begin);
            // A table that exists only through the header of a sub-table starts at that header, so
            // its offset equals one in the list. A table made by dotted keys starts at its first
            // key, where there is no header.
            const bool implied_by_sub_table = std::any_of(headers.begin(), headers.end(),
                                                          [&](const Header& h) { return h.offset == begin; });
            if (implied_by_sub_table) return std::optional<Section>{};
            return dotted_section(*at, path, headers);
        }
        size_t next_header = text_.size();
        for (const auto& h : headers) {
            if (h.offset > own->offset) next_header = std::min(next_header, h.offset);
        }
        size_t insert = end_of_line(text_, own->offset);
        // The entry goes after the last value, not right before the next header, so that blank
        // lines and comments above that header stay with it. In "[a]\nx = 1\n\n[b]\n" the value
        // ends at 9, its line at 10, and 10 is the insert point. A table without values takes the
        // line after its header.
        for (const auto& span : spans) {
            if (span.begin > own->offset && span.begin < next_header && span.end > 0) {
                insert = std::max(insert, end_of_line(text_, span.end - 1));
            }
        }
        return std::optional<Section>{Section{at, insert, {}}};
    }

    // A table made by dotted keys (`display.temperature = "c"` at the top level, `local.folder = "x"` under
    // [storage]). TOML keeps all of them under one header, the last one before the table's first key, or at
    // the top level before any header; a new key goes on a line of its own after the table's last entry
    // there.
    std::expected<std::optional<Section>, std::string> dotted_section(
        const toml::table& table, const std::vector<std::string>& path,
        const std::vector<Header>& headers) const {
        // For `local.folder = "x"` under [storage], the nearest header above names {"storage"},
        // and the path is {"storage", "local"}. The remaining {"local"} becomes the key prefix, so
        // a new entry is written as `local.` and its key.
        const size_t first_key = offset_of(text_, table.source().begin);
        const Header* above = nullptr;
        for (const auto& h : headers) {
            if (h.offset <= first_key && (!above || h.offset > above->offset)) above = &h;
        }
        const std::vector<std::string> outer = above ? above->path : std::vector<std::string>{};
        // The header above has to name a true front part of the path. The length test comes first
        // because std::equal reads as many parts of `path` as `outer` has. Under a [[...]] header
        // the path alone does not tell which element is meant, so that is refused.
        if ((above && above->array) || outer.size() >= path.size() ||
            !std::equal(outer.begin(), outer.end(), path.begin())) {
            return std::unexpected(fmt::format("[{}] is not a table", dotted(path)));
        }
        size_t next_header = text_.size();
        for (const auto& h : headers) {
            if (h.offset > first_key) next_header = std::min(next_header, h.offset);
        }
        // The new line follows the table's last entry; sub-tables with headers of their own lie past
        // `next_header` and don't count.
        size_t insert = end_of_line(text_, first_key);
        std::vector<Span> own;
        collect_dotted_spans(table, headers, own);
        for (const auto& span : own) {
            if (span.begin >= first_key && span.begin < next_header && span.end > 0) {
                insert = std::max(insert, end_of_line(text_, span.end - 1));
            }
        }
        return std::optional<Section>{
            Section{&table, insert, {path.begin() + static_cast<long>(outer.size()), path.end()}}};
    }

    // The value spans of a dotted-key table, its dotted sub-tables included, leaving out sub-tables that have
    // a header of their own.
    void collect_dotted_spans(const toml::table& table, const std::vector<Header>& headers,
                              std::vector<Span>& spans) const {
        // Unlike collect_value_spans this stays with entries that can share one header, so that a
        // value in a sub-table further down does not pull the insert point into another section.
        for (auto&& [key, value] : table) {
            const auto* sub = value.as_table();
            const auto* array = value.as_array();
            if (sub && !sub->is_inline()) {
                const size_t begin = offset_of(text_, sub->source().begin);
                const bool has_header = std::any_of(headers.begin(), headers.end(),
                                                    [&](const Header& h) { return h.offset == begin; });
                if (!has_header) collect_dotted_spans(*sub, headers, spans);
            } else if (array && array->is_array_of_tables() && !array->empty() &&
                       !array->front().as_table()->is_inline()) {
                continue;  // [[...]] entries live under their own headers
            } else {
                spans.push_back(
                    {offset_of(text_, value.source().begin), offset_of(text_, value.source().end)});
            }
        }
    }

    std::string text_;
};

// The file is replaced only when the edited text loads as a complete AppConfig, so a save cannot
// leave settings that the next launch refuses. It also means that a mistake elsewhere in the file
// makes a save fail with that error, the file untouched. The config returned is the one read from
// the text just written.
std::expected<AppConfig, ConfigError> edit_file(
    const fs::path& path, const std::function<std::expected<void, std::string>(TomlEditor&)>& change) {
    auto text = read_whole(path);
    if (!text) return std::unexpected(text.error());
    if (auto doc = parse_toml(*text); !doc) return std::unexpected(content_error(path, doc.error()));
    // The TOML reader skips a byte-order mark and counts its positions after it: edit the text behind the
    // mark and put the mark back in front.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text->starts_with(kByteOrderMark);
    if (marked) text->erase(0, kByteOrderMark.size());
    TomlEditor editor(std::move(*text));
    if (auto changed = change(editor); !changed) return std::unexpected(content_error(path, changed.error()));
    const std::string edited = marked ? std::string(kByteOrderMark) + editor.text() : editor.text();
    auto config = AppConfig::parse(edited, path);
    if (!config) return std::unexpected(config.error());
    if (auto written = replace_whole(path, edited); !written) return std::unexpected(written.error());
    return config;
}

// A setting of blanks counts as empty. Whichever value is chosen comes back trimmed, so a stray
// space pasted with an id does no harm.
std::string builtin_or(std::string_view setting, std::string_view builtin) {
    const auto trimmed = trim_ws(setting);
    return std::string(trimmed.empty() ? trim_ws(builtin) : trimmed);
}

}  // namespace

// The reverse of read_word, with the enumerator as index; account_word and mode_word work the same
// way. The view points to constant data and stays valid for the whole run.
std::string_view location_word(LocationKind kind) {
    return kLocationWords[static_cast<size_t>(kind)];
}
std::string_view account_word(OneDriveAccount account) {
    return kAccountWords[static_cast<size_t>(account)];
}
std::string_view mode_word(GoogleDriveMode mode) {
    return kModeWords[static_cast<size_t>(mode)];
}

// Puts the path in front, so `message` should not begin with it; write_failure takes care of that
// for failed writes.
std::string ConfigError::text() const {
    return fmt::format("{}: {}", path_text(path), message);
}

// Resolved on each call and not while loading, so that the config keeps what the file says, an
// empty id included.
std::string OneDriveConfig::effective_client_id() const {
    return builtin_or(client_id, build::kOneDriveClientId);
}

std::string GoogleDriveConfig::effective_client_id() const {
    return builtin_or(client_id, build::kGoogleClientId);
}

// The settings file comes first, then the environment, then the built-in value; a blank one passes
// the turn to the next. A variable that is not UTF-8 is treated as unset. Its text is copied at
// once, because a pointer from getenv may not outlast a later change to the environment.
std::string GoogleDriveConfig::effective_client_secret() const {
    if (auto own = trim_ws(client_secret); !own.empty()) return std::string(own);
    if (const char* env = std::getenv("KWT_GOOGLE_CLIENT_SECRET"); env && is_valid_utf8(env)) {
        if (auto value = trim_ws(env); !value.empty()) return std::string(value);
    }
    return std::string(trim_ws(build::kGoogleClientSecret));
}

// Works on the text alone: `path` is only there for the error messages, and no file is touched.
// Both loading and the check before a save go through here.
std::expected<AppConfig, ConfigError> AppConfig::parse(std::string_view text, const fs::path& path) {
    auto doc = parse_toml(text);
    if (!doc) return std::unexpected(content_error(path, doc.error()));
    auto config = read_config(*doc);
    if (!config) return std::unexpected(content_error(path, config.error()));
    return *config;
}

// The default text is read back from disk instead of being parsed from memory, so new and existing
// files take the same path and meet the same checks. If another process creates the file first,
// its contents are used and the flag in the result is false.
std::expected<LoadedConfig, ConfigError> AppConfig::load_or_create(const fs::path& settings_dir) {
    const fs::path path = settings_dir / kSettingsFileName;
    remove_left_over_edits(settings_dir);
    auto created = create_whole(path, kDefaultText);
    if (!created) return std::unexpected(created.error());
    auto text = read_whole(path);
    if (!text) return std::unexpected(text.error());
    auto config = parse(*text, path);
    if (!config) return std::unexpected(config.error());
    return LoadedConfig{std::move(*config), path, *created};
}

// ICloud shares the local branch and gives the folder set under [storage.local]. The cloud
// branches pass their folder on as written, without relating it to `settings_dir`.
StorageLocation AppConfig::storage_location(const fs::path& settings_dir) const {
    switch (storage.location) {
        case LocationKind::OneDrive:
            return OneDriveLocation{storage.onedrive.folder, storage.onedrive.account};
        case LocationKind::GoogleDrive:
            return GoogleDriveLocation{storage.google_drive.folder, storage.google_drive.mode};
        case LocationKind::Local:
        case LocationKind::ICloud:
            break;
    }
    return LocalLocation{config::local_folder(settings_dir, storage.local.folder)};
}

namespace config {

std::string_view default_text() {
    return kDefaultText;
}

// Avoids naming the app's folder twice. With settings in /home/u/VeskBallistic, the setting
// "VeskBallistic/Profiles" gives /home/u/VeskBallistic/Profiles; with settings in /srv/conf it
// gives /srv/conf/VeskBallistic/Profiles.
fs::path local_folder(const fs::path& settings_dir, std::string_view folder_setting) {
    fs::path setting{std::string(folder_setting)};
    // A path with a slash at its end has an empty filename(), so the name is then taken from its
    // parent path.
    const std::string last = path_text(settings_dir.filename().empty() ? settings_dir.parent_path().filename()
                                                                       : settings_dir.filename());
    const bool app_named = ascii_iequal(last, "VeskBallistic");
    if (app_named && setting.is_relative()) {
        auto it = setting.begin();
        // Only a whole first component counts, so "VeskBallisticOld/x" is left as it is. The
        // setting "VeskBallistic" alone leaves nothing in `rest` and gives the settings folder
        // itself.
        if (it != setting.end() && *it == "VeskBallistic") {
            fs::path rest;
            for (++it; it != setting.end(); ++it) rest /= *it;
            return rest.empty() ? settings_dir : settings_dir / rest;
        }
    }
    return settings_dir / setting;  // an absolute setting replaces the folder
}

// The changes are made to one text in memory and written together, so the file never holds only
// some of the new units. The table is ensured first because set() refuses a missing one; a `temp`
// key is taken out when present.
std::expected<AppConfig, ConfigError> save_display_units(const fs::path& file, const DisplayUnits& units) {
    return edit_file(file, [&](TomlEditor& editor) -> std::expected<void, std::string> {
        const std::vector<std::string> display{"display"};
        if (auto ok = editor.ensure_table(display); !ok) return ok;
        if (auto ok = editor.remove(display, "temp"); !ok) return ok;
        for (const auto& [key, code] : display_units_toml_entries(units)) {
            if (auto ok = editor.set(display, key, code); !ok) return ok;
        }
        return {};
    });
}

// Without `local_folder` only the location changes and the saved folder stays. The order matters:
// [storage] has to exist before [storage.local] can be ensured. A [storage.local] just appended
// has no folder and would not load, but the text is checked only after the folder has been set.
std::expected<AppConfig, ConfigError> save_storage_choice(const fs::path& file, LocationKind kind,
                                                          const std::optional<fs::path>& local_folder) {
    return edit_file(file, [&](TomlEditor& editor) -> std::expected<void, std::string> {
        const std::vector<std::string> storage{"storage"};
        if (auto ok = editor.ensure_table(storage); !ok) return ok;
        if (auto ok = editor.set(storage, "location", location_word(kind)); !ok) return ok;
        if (!local_folder) return {};
        const std::vector<std::string> local{"storage", "local"};
        if (auto ok = editor.ensure_table(local); !ok) return ok;
        return editor.set(local, "folder", path_text(*local_folder));
    });
}

// Both texts are saved as given, without a check against known names. On a file without [look] the
// table is appended at the end; after that the values are replaced in place.
std::expected<AppConfig, ConfigError> save_look(const fs::path& file, std::string_view theme,
                                                std::string_view language) {
    return edit_file(file, [&](TomlEditor& editor) -> std::expected<void, std::string> {
        const std::vector<std::string> look{"look"};
        if (auto ok = editor.ensure_table(look); !ok) return ok;
        if (auto ok = editor.set(look, "theme", theme); !ok) return ok;
        return editor.set(look, "language", language);
    });
}

}  // namespace config
}  // namespace vesk::api
