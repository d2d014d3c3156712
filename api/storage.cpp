#include "api/storage.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <span>
#include <system_error>
#include <thread>

#include "api/file_read.h"
#include "api/file_write.h"
#include "api/form.h"
#include "api/json_reader.h"
#include "api/sheet.h"
#include "api/strings.h"
#include "api/workbook.h"

namespace vesk::api {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// ---- What the store needs of the profile record, its units and its workbook -------------------------

namespace {

ordered_json units_json(const DisplayUnits& units) {
    return display_units_to_json(units);
}

std::optional<DisplayUnits> units_from(const json::Value& value) {
    auto read = display_units_from_json(value);
    if (!read) return std::nullopt;
    return *read;
}

std::optional<ProfileError> profile_problem(const Profile& profile) {
    auto checked = profile.validate();
    if (checked) return std::nullopt;
    return checked.error();
}

std::string error_text(const ProfileError& error, const DisplayUnits& told) {
    return error.text_in(told);
}

std::expected<Profile, std::string> read_json_profile(const Bytes& bytes) {
    return Profile::from_json(as_chars(bytes));
}

std::expected<Profile, std::string> read_workbook_profile(const Bytes& bytes, const DisplayUnits& told) {
    auto form = sheet::read_form(std::span<const std::uint8_t>(bytes));
    if (!form) return std::unexpected(joined(form.error(), "; "));
    auto profile = form->to_profile_told_in(told);
    if (!profile) return std::unexpected(joined(profile.error(), "; "));
    return std::move(*profile);
}

std::expected<Bytes, std::string> render_workbook(const Profile& profile, const DisplayUnits& units) {
    auto bytes = sheet::write_profile(profile, units);
    if (!bytes) return std::unexpected(bytes.error());
    return std::move(*bytes);
}

// ---- Small text helpers ----------------------------------------------------------------------------

// Names in store messages keep one U+FFFD for each stray byte.
std::string store_path_text(const fs::path& path) {
    return utf8_lossy_per_byte(path.native());
}

StoreError io_error(const fs::path& path, int err) {
    return StoreError::io(fmt::format("{}: {}", store_path_text(path), std::generic_category().message(err)));
}

StoreError io_error(const fs::path& path, const std::error_code& ec) {
    return StoreError::io(fmt::format("{}: {}", store_path_text(path), ec.message()));
}

}  // namespace

// ---- Vocabulary ------------------------------------------------------------------------------------

std::string_view area_folder_name(Area area) {
    switch (area) {
        case Area::Models:
            return "Models";
        case Area::Reticles:
            return "Reticles";
        case Area::ShotLogs:
            return "Shot logs";
        case Area::Base:
        case Area::Profiles:
            break;
    }
    return {};
}

StoreError StoreError::about(Kind kind, ProfileId id) {
    StoreError e;
    e.kind = kind;
    e.id = std::move(id);
    return e;
}

StoreError StoreError::io(std::string detail) {
    StoreError e;
    e.kind = Kind::Io;
    e.detail = std::move(detail);
    return e;
}

StoreError StoreError::not_found(ProfileId id) {
    return about(Kind::NotFound, std::move(id));
}

StoreError StoreError::exists(ProfileId id) {
    return about(Kind::Exists, std::move(id));
}

StoreError StoreError::invalid(ProfileId id, std::string why) {
    StoreError e;
    e.kind = Kind::Invalid;
    e.id = std::move(id);
    e.detail = std::move(why);
    return e;
}

StoreError StoreError::profile_error(ProfileError error) {
    StoreError e;
    e.kind = Kind::Profile;
    e.profile = std::move(error);
    return e;
}

StoreError StoreError::cloud(std::string message) {
    StoreError e;
    e.kind = Kind::Cloud;
    e.detail = std::move(message);
    return e;
}

StoreError StoreError::shot_log(ProfileId id) {
    return about(Kind::ShotLog, std::move(id));
}

StoreError StoreError::changed(ProfileId id) {
    return about(Kind::Changed, std::move(id));
}

StoreError StoreError::long_name(ProfileId id) {
    return about(Kind::LongName, std::move(id));
}

StoreError StoreError::long_shot_log_name(ProfileId id, std::string log_name) {
    StoreError e = about(Kind::LongName, std::move(id));
    e.detail = std::move(log_name);
    return e;
}

StoreError StoreError::busy(const fs::path& folder) {
    StoreError e;
    e.kind = Kind::Busy;
    e.detail = store_path_text(folder);
    return e;
}

std::string StoreError::message() const {
    switch (kind) {
        case Kind::Io:
            return fmt::format("storage error: {}", detail);
        case Kind::NotFound:
            return fmt::format("profile file {} not found", id.text());
        case Kind::Exists:
            return fmt::format("a profile named like this already exists ({})", id.text());
        case Kind::Invalid:
            return fmt::format("{} is not a valid profile: {}", id.text(), detail);
        case Kind::Profile:
            return profile ? error_text(*profile, told) : std::string();
        case Kind::Cloud:
            return fmt::format("online storage: {}", detail);
        case Kind::ShotLog:
            return fmt::format("{} is a shot log, not a profile", id.text());
        case Kind::Changed:
            return fmt::format("{} was changed by another program", id.text());
        case Kind::Busy:
            return fmt::format("{} is in use by another program", detail);
        case Kind::LongName: {
            if (!detail.empty()) {
                return fmt::format(
                    "the name is too long for a file name: its shot log's name would take {} bytes of the {} "
                    "a "
                    "file name may have; shorten it by {} bytes",
                    detail.size(), kMaxFileNameBytes,
                    detail.size() > kMaxFileNameBytes ? detail.size() - kMaxFileNameBytes : 0);
            }
            const std::size_t longest = change_log_name(id.text()).size();
            return fmt::format(
                "the name is too long for a file name: with its change log's name it would take {} bytes of "
                "the {} a file name may have; shorten it by {} bytes",
                longest, kMaxFileNameBytes, longest > kMaxFileNameBytes ? longest - kMaxFileNameBytes : 0);
        }
    }
    return {};
}

void ProfileListing::push(ProfileId id, StoreResult<Profile> read, std::optional<FileStamp> stamp) {
    if (read) {
        profiles.push_back({std::move(id), std::move(*read), stamp});
    } else if (read.error().kind != StoreError::Kind::ShotLog) {
        problems.push_back({std::move(id), read.error().message()});
    }
}

void ProfileListing::sort() {
    std::stable_sort(profiles.begin(), profiles.end(), [](const ListedProfile& a, const ListedProfile& b) {
        return a.profile.name < b.profile.name;
    });
    std::stable_sort(problems.begin(), problems.end(), [](const ListedProblem& a, const ListedProblem& b) {
        return a.id.text() < b.id.text();
    });
}

const ListedProfile* ProfileListing::in_use(const std::optional<ProfileId>& active) const {
    if (profiles.empty()) return nullptr;
    if (active) {
        for (const auto& entry : profiles) {
            if (entry.id == *active) return &entry;
        }
    }
    return &profiles.front();
}

std::vector<ListedProfile> ProfileListing::for_set(const std::vector<std::string>& ticked) const {
    std::vector<ListedProfile> out;
    for (const auto& entry : profiles) {
        if (std::find(ticked.begin(), ticked.end(), entry.id.text()) != ticked.end()) out.push_back(entry);
    }
    if (out.empty()) return profiles;
    return out;
}

// ---- Folder state ----------------------------------------------------------------------------------

std::string FolderState::to_text() const {
    ordered_json j = ordered_json::object();
    if (active_profile) j["active_profile"] = active_profile->text();
    if (starter_profiles_added) j["starter_profiles_added"] = true;
    if (starter_format != 0) j["starter_format"] = starter_format;
    if (starter_reticles_added) j["starter_reticles_added"] = true;
    if (!selected_profiles.empty()) j["selected_profiles"] = selected_profiles;
    if (units) j["units"] = units_json(*units);
    // Names may come from listings with replacement characters; never let an odd byte stop the write.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

constexpr int kMaxStateDepth = 32;

}  // namespace

std::optional<FolderState> FolderState::parse(std::string_view text) {
    // The strict reader refuses a byte-order mark, invalid UTF-8 and trailing text, and bounds nesting.
    auto doc = json::parse(text, kMaxStateDepth);
    if (!doc || doc->kind != json::Kind::Object) return std::nullopt;

    FolderState state;
    std::vector<std::string_view> seen;
    for (const auto& member : doc->members) {
        const std::string& key = member.key;
        const json::Value& value = member.value;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return std::nullopt;
        seen.push_back(key);
        if (key == "active_profile") {
            if (value.kind == json::Kind::Null) continue;
            if (value.kind != json::Kind::String) return std::nullopt;
            state.active_profile = ProfileId(value.text);
        } else if (key == "starter_profiles_added" || key == "starter_reticles_added") {
            if (value.kind != json::Kind::Bool) return std::nullopt;
            (key == "starter_profiles_added" ? state.starter_profiles_added : state.starter_reticles_added) =
                value.boolean;
        } else if (key == "starter_format") {
            // Only a plain integer: 2.0 and 2e0 are refused like -1 and 2^32.
            if (value.kind == json::Kind::Integer && value.integer == 0) continue;  // "-0"
            if (value.kind != json::Kind::Unsigned || value.unsigned_integer > 0xFFFFFFFFull)
                return std::nullopt;
            state.starter_format = static_cast<std::uint32_t>(value.unsigned_integer);
        } else if (key == "selected_profiles") {
            if (value.kind != json::Kind::Array) return std::nullopt;
            for (const auto& item : value.items) {
                if (item.kind != json::Kind::String) return std::nullopt;
                state.selected_profiles.push_back(item.text);
            }
        } else if (key == "units") {
            if (value.kind == json::Kind::Null) continue;
            auto units = units_from(value);
            if (!units) return std::nullopt;
            state.units = *units;
        }
    }
    return state;
}

FolderState FolderState::from_text(std::string_view text) {
    return parse(text).value_or(FolderState{});
}

void FolderState::moved(const ProfileId& from, const ProfileId& to) {
    if (active_profile && *active_profile == from) active_profile = to;
    auto it = std::find(selected_profiles.begin(), selected_profiles.end(), from.text());
    if (it == selected_profiles.end()) return;
    if (std::find(selected_profiles.begin(), selected_profiles.end(), to.text()) != selected_profiles.end()) {
        selected_profiles.erase(it);
    } else {
        *it = to.text();
    }
}

// ---- File rules ------------------------------------------------------------------------------------

namespace {

// The name lower-cased with the full Unicode mapping (ICU, root locale), so the Kelvin sign gives 'k' and a
// dotted capital I gives 'i' and a combining dot; invalid UTF-8 reads as U+FFFD.
std::u16string lower_name(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t wide_len = 0;
    u_strFromUTF8WithSub(nullptr, 0, &wide_len, name.data(), static_cast<int32_t>(name.size()), 0xFFFD,
                         nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(wide_len), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), wide_len, nullptr, name.data(), static_cast<int32_t>(name.size()),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    status = U_ZERO_ERROR;
    const int32_t need = u_strToLower(nullptr, 0, wide.data(), wide_len, "", &status);
    std::u16string lower(static_cast<std::size_t>(need), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), need, wide.data(), wide_len, "", &status);
    if (U_FAILURE(status)) return {};
    // One spelling per name, so a name typed with combining accents finds the file of its composed twin.
    status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return lower;
    status = U_ZERO_ERROR;
    const int32_t composed_len =
        unorm2_normalize(nfc, lower.data(), static_cast<int32_t>(lower.size()), nullptr, 0, &status);
    std::u16string composed(static_cast<std::size_t>(composed_len), u'\0');
    status = U_ZERO_ERROR;
    unorm2_normalize(nfc, lower.data(), static_cast<int32_t>(lower.size()), composed.data(), composed_len,
                     &status);
    return U_SUCCESS(status) ? composed : lower;
}

// Letters, combining marks and digits of any script: never a separator, a dot, a blank or a control, format
// or private-use character, so the file name they make stays inside its folder and shows as typed.
bool is_name_character(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

// Kept characters in order, each run of others after a kept one turned into one '-', no trailing '-'.
template <class Keep>
std::string stem_of(const std::u16string& lower, Keep keep) {
    std::string out;
    for (int32_t i = 0; i < static_cast<int32_t>(lower.size());) {
        UChar32 c = 0;
        U16_NEXT(lower.data(), i, static_cast<int32_t>(lower.size()), c);
        if (keep(c)) {
            char buffer[U8_MAX_LENGTH];
            int32_t n = 0;
            UBool error = false;
            U8_APPEND(buffer, n, U8_MAX_LENGTH, c, error);
            if (!error) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (!out.empty() && out.back() != '-') out.push_back('-');
    }
    if (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

bool is_ascii_name_character(UChar32 c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string ascii_name_stem(std::string_view name) {
    return stem_of(lower_name(name), is_ascii_name_character);
}

namespace {

// A letter the ASCII rule would drop and that no shooter would spell without: any letter outside the
// Latin script. Accented Latin letters are still dropped, so the many files named that way keep their names.
bool has_letter_of_another_script(const std::u16string& lower) {
    for (int32_t i = 0; i < static_cast<int32_t>(lower.size());) {
        UChar32 c = 0;
        U16_NEXT(lower.data(), i, static_cast<int32_t>(lower.size()), c);
        if ((U_GET_GC_MASK(c) & U_GC_L_MASK) == 0) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_SUCCESS(status) && script != USCRIPT_LATIN) return true;
    }
    return false;
}

}  // namespace

ProfileId file_name_for(std::string_view name) {
    const std::u16string lower = lower_name(name);
    std::string out = stem_of(lower, is_ascii_name_character);
    // A name with letters of another script keeps them all: otherwise "Винтовка 2" and "Карабин 2" would
    // share 2.xlsx, and Cyrillic, Greek or Chinese names without digits would all share profile.xlsx.
    if (out.empty() || has_letter_of_another_script(lower)) out = stem_of(lower, is_name_character);
    if (out.empty()) out = "profile";
    out += ".xlsx";
    return ProfileId(std::move(out));
}

std::optional<ProfileId> ascii_file_name_for(std::string_view name) {
    std::string stem = ascii_name_stem(name);
    if (stem.empty()) return std::nullopt;
    ProfileId older(stem + ".xlsx");
    if (older == file_name_for(name)) return std::nullopt;
    return older;
}

bool is_profile_file(std::string_view name) {
    if (name.starts_with(".") || name.starts_with("~$")) return false;
    if (name.ends_with(".model.xlsx") || name.ends_with(".log.xlsx")) return false;
    return name.ends_with(".xlsx") || name.ends_with(".json");
}

bool is_profiles_dir(std::string_view name) {
    return ascii_iequal(trim_ascii_ws(name), "profiles");
}

std::optional<ProfileId> legacy_id(const ProfileId& id) {
    const auto& text = id.text();
    if (!text.ends_with(".xlsx")) return std::nullopt;
    return ProfileId(text.substr(0, text.size() - 5) + ".json");
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string change_log_name(std::string_view file_name) {
    std::string name(file_name);
    if (name.size() >= 5 && name.ends_with(".xlsx")) name.resize(name.size() - 5);
    return name + ".log.xlsx";
}

std::string shot_log_safe_name(std::string_view profile_name) {
    const std::string valid = utf8_lossy(trim_ws(profile_name));
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t start = i;
        const char32_t cp = decode_utf8(valid, i);
        const bool control = cp < 32 || (cp >= 127 && cp <= 159);
        const bool reserved = cp == U'\\' || cp == U'/' || cp == U':' || cp == U'*' || cp == U'?' ||
                              cp == U'"' || cp == U'<' || cp == U'>' || cp == U'|';
        if (control || reserved) {
            out.push_back('-');
        } else {
            out.append(valid, start, i - start);
        }
    }
    const auto edge = [](char c) { return c == '.' || c == ' '; };
    std::size_t b = 0;
    std::size_t e = out.size();
    while (b < e && edge(out[b])) ++b;
    while (e > b && edge(out[e - 1])) --e;
    out = out.substr(b, e - b);
    if (out.empty()) return "Shot log";
    return out;
}

std::string shot_log_stem(std::string_view profile_name) {
    std::string stem = shot_log_safe_name(profile_name);
    if (stem.size() <= kMaxShotLogStemBytes) return stem;
    stem.resize(utf8_floor(stem, kMaxShotLogStemBytes));
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
    return stem.empty() ? std::string("Shot log") : stem;
}

std::optional<StoreError> shot_log_name_problem(std::string_view profile_name) {
    const std::string safe = shot_log_safe_name(profile_name);
    if (safe.size() <= kMaxShotLogStemBytes) return std::nullopt;
    return StoreError::long_shot_log_name(file_name_for(profile_name), safe + " YYYY-MM-DD.xlsx");
}

std::optional<StoreError> long_name_problem(const ProfileId& id) {
    // The change log's name is the longer one; a profile saved without it would keep no history.
    if (std::max(id.text().size(), change_log_name(id.text()).size()) <= kMaxFileNameBytes)
        return std::nullopt;
    return StoreError::long_name(id);
}

bool is_shot_log(const Bytes& bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return false;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return false;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, "xl/workbook.xml", 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    constexpr zip_uint64_t kCap = 16u << 20;  // a workbook part far beyond any real one is refused
    if (st.size > kCap) return false;
    zip_file_t* file = zip_fopen(archive, "xl/workbook.xml", 0);
    if (!file) return false;
    std::string xml(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(file, xml.data(), st.size);
    const bool read_ok = zip_fclose(file) == 0 && got == static_cast<zip_int64_t>(st.size);
    if (!read_ok) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype)) return false;
    for (auto node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype) return false;
    }
    auto local = [](const char* name) {
        std::string_view n(name);
        auto colon = n.rfind(':');
        return colon == std::string_view::npos ? n : n.substr(colon + 1);
    };
    for (auto root = doc.first_child(); root; root = root.next_sibling()) {
        if (root.type() != pugi::node_element || local(root.name()) != "workbook") continue;
        for (auto sheets : root.children()) {
            if (local(sheets.name()) != "sheets") continue;
            for (auto sheet : sheets.children()) {
                if (local(sheet.name()) == "sheet" &&
                    std::string_view(sheet.attribute("name").value()) == "Shot log")
                    return true;
            }
        }
    }
    return false;
}

StoreResult<Profile> parse_profile(const ProfileId& id, const Bytes& bytes, const DisplayUnits& told) {
    Profile profile;
    if (id.text().ends_with(".json")) {
        auto read = read_json_profile(bytes);
        if (!read) return std::unexpected(StoreError::invalid(id, read.error()));
        profile = std::move(*read);
    } else {
        if (is_shot_log(bytes)) return std::unexpected(StoreError::shot_log(id));
        auto read = read_workbook_profile(bytes, told);
        if (!read) return std::unexpected(StoreError::invalid(id, read.error()));
        profile = std::move(*read);
    }
    if (auto problem = profile_problem(profile)) {
        StoreError e = StoreError::profile_error(*problem);
        e.told = told;
        return std::unexpected(std::move(e));
    }
    return profile;
}

StoreResult<std::pair<ProfileId, Bytes>> profile_file(const Profile& profile, const DisplayUnits& units) {
    if (auto problem = profile_problem(profile)) return std::unexpected(StoreError::profile_error(*problem));
    ProfileId id = file_name_for(profile.name);
    if (auto too_long = long_name_problem(id)) return std::unexpected(std::move(*too_long));
    auto bytes = render_workbook(profile, units);
    if (!bytes) return std::unexpected(StoreError::invalid(id, bytes.error()));
    // What is written must read back: a profile the workbook reader would refuse is not saved at all, so a
    // save never turns a readable profile into a file that lists as a problem.
    if (auto back = parse_profile(id, *bytes); !back) {
        const StoreError& e = back.error();
        return std::unexpected(
            StoreError::invalid(std::move(id), e.kind == StoreError::Kind::Invalid ? e.detail : e.message()));
    }
    return std::pair{std::move(id), std::move(*bytes)};
}

namespace {

// Writes the whole file through a temporary one and moves it to `path`: over whatever is there when
// `replace`, else only when nothing is (false then, with nothing written). Every error names the file being
// written, never the temporary one.
StoreResult<bool> place_atomic(const fs::path& path, const Bytes& bytes, bool replace,
                               Temporary temporary = Temporary::Named) {
    const std::string leaf = path.filename().native();
    if (!is_plain_file_name(leaf)) {
        return std::unexpected(StoreError::io(fmt::format("{}: not a file name", store_path_text(path))));
    }
    const int written =
        write_file(path, bytes, replace ? Existing::Replace : Existing::KeepIt, 0666, temporary);
    if (written == EEXIST && !replace) return false;
    if (written != 0) return std::unexpected(io_error(path, written));
    return true;
}

}  // namespace

StoreStatus write_atomic(const fs::path& path, const Bytes& bytes, Temporary temporary) {
    auto placed = place_atomic(path, bytes, true, temporary);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return {};
}

StoreResult<bool> create_atomic(const fs::path& path, const Bytes& bytes) {
    return place_atomic(path, bytes, false);
}

// ---- Shared operations -----------------------------------------------------------------------------

namespace {

constexpr std::string_view kAsidePrefix = ".vesk-ballistic-state.damaged-";

// Whether state-file bytes hold something that would be lost by writing a fresh state over them.
bool damaged_state(std::string_view text) {
    if (!is_valid_utf8(text)) return true;
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return false;
    return !FolderState::parse(text).has_value();
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::array<char, 32> buf{};
    std::strftime(buf.data(), buf.size(), "%Y%m%d-%H%M%S", &tm);
    return buf.data();
}

std::string damaged_notice(std::string_view where, std::string_view kept_as) {
    return fmt::format(
        "The folder state file {} couldn't be read and was kept as {}; the profile in use, ticks and "
        "units start afresh.",
        where, kept_as);
}

}  // namespace

std::string ProfileStore::aside_state_name(const std::vector<std::string>& present) {
    const std::string stamp = local_stamp();
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? fmt::format("{}{}.json", kAsidePrefix, stamp)
                                  : fmt::format("{}{}-{}.json", kAsidePrefix, stamp, n);
        if (std::find(present.begin(), present.end(), name) == present.end()) return name;
    }
}

std::vector<std::string> ProfileStore::take_notices() {
    return std::exchange(notices_, {});
}

void ProfileStore::saved(Area, std::string_view, const std::optional<Bytes>&, const Bytes&) {}

void ProfileStore::renamed(Area, std::string_view, std::string_view) {}

LocalFolderStore* local_folder_store(ProfileStore& store) {
    return dynamic_cast<LocalFolderStore*>(&store.underlying());
}

ProfileStore::WriterLock& ProfileStore::WriterLock::operator=(WriterLock&& other) noexcept {
    if (this != &other) {
        WriterLock dropped(std::move(*this));
        store_ = std::exchange(other.store_, nullptr);
    }
    return *this;
}

ProfileStore::WriterLock::~WriterLock() {
    if (store_ != nullptr && --store_->writer_lock_depth_ == 0) store_->drop_writer_lock();
}

StoreResult<ProfileStore::WriterLock> ProfileStore::lock_writers() {
    if (writer_lock_depth_ == 0) {
        if (auto taken = take_writer_lock(); !taken) return std::unexpected(taken.error());
    }
    ++writer_lock_depth_;
    return WriterLock(this);
}

std::optional<FileStamp> ProfileStore::stamp_of(const ProfileId&) {
    return std::nullopt;
}

StoreResult<FolderState> ProfileStore::read_state() {
    auto bytes = read_in(Area::Base, kStateFileName);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) {
        bytes = read_in(Area::Profiles, kStateFileName);
        if (!bytes) return std::unexpected(bytes.error());
    }
    if (!*bytes) return FolderState{};
    return FolderState::from_text(utf8_lossy_per_byte(to_text(**bytes)));
}

StoreStatus ProfileStore::write_state(const FolderState& state) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    // A damaged state file is copied aside before it is replaced, so what it held can still be recovered.
    auto present = read_in(Area::Base, kStateFileName);
    if (!present) return std::unexpected(present.error());
    if (*present && damaged_state(to_text(**present))) {
        auto names = names_in(Area::Base);
        if (!names) return std::unexpected(names.error());
        const std::string aside = aside_state_name(*names);
        if (auto kept = write_in(Area::Base, aside, **present, kJsonContentType); !kept) return kept;
        add_notice(damaged_notice(kStateFileName, aside));
    }
    return write_in(Area::Base, kStateFileName, to_bytes(state.to_text()), kJsonContentType);
}

StoreResult<ProfileId> ProfileStore::file_for(std::string_view name) {
    ProfileId id = file_name_for(name);
    const auto older = ascii_file_name_for(name);
    if (!older) return id;
    auto there = exists(id);
    if (!there) return std::unexpected(there.error());
    if (*there) return id;
    auto older_there = exists(*older);
    if (!older_there) return std::unexpected(older_there.error());
    if (!*older_there) return id;
    // The older file is this profile's only while it holds a profile of this very name; one that can't
    // be read, or holds "Карабин 2" when "Винтовка 2" is saved, is another profile's and stays as it is.
    auto held = load(*older);
    if (held && file_name_for(held->name) == id) return *older;
    return id;
}

StoreResult<std::vector<std::string>> ProfileStore::file_names() {
    return names_in(Area::Profiles);
}

StoreResult<std::optional<Bytes>> ProfileStore::read_file(std::string_view name) {
    return read_in(Area::Profiles, name);
}

StoreStatus ProfileStore::write_file(std::string_view name, const Bytes& bytes,
                                     std::string_view content_type) {
    return write_in(Area::Profiles, name, bytes, content_type);
}

StoreResult<ProfileId> ProfileStore::save(const Profile& profile, const std::optional<SeenFile>& seen,
                                          const std::optional<SaveFrom>& from) {
    return save_impl(profile, true, std::nullopt, seen, from);
}

StoreResult<ProfileId> ProfileStore::save_impl(const Profile& profile, bool move_older_twin,
                                               const std::optional<ProfileId>& renamed_from,
                                               const std::optional<SeenFile>& seen,
                                               const std::optional<SaveFrom>& from) {
    // The file read before the write and the log row written after it belong to this save alone only while
    // no other program saves in between.
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    if (seen && stamp_of(seen->id) != seen->stamp) return std::unexpected(StoreError::changed(seen->id));

    // A state that can't be read doesn't stop the save: the profile is written in the default units and
    // an older ".json" file is left alone, so the state file can't block saving until mended by hand.
    auto state = read_state();

    auto target = from && from->in_place ? StoreResult<ProfileId>(from->id) : file_for(profile.name);
    if (!target) return target;
    std::optional<Bytes> before;
    if (auto present = read_file(target->text()); present) before = std::move(*present);
    // A profile that moves from the file it was read from is logged as a change of that file.
    std::optional<ProfileId> moved_from = renamed_from;
    if (from && !from->in_place && from->id != *target) {
        moved_from = from->id;
        if (!before) {
            if (auto former = read_file(from->id.text()); former) before = std::move(*former);
        }
    }
    // A name whose shot logs couldn't be named is refused where it is given; a profile already stored under
    // it keeps saving, and logs under a shortened name.
    if (auto too_long = shot_log_name_problem(profile.name)) {
        const ProfileId former = moved_from.value_or(*target);
        std::optional<Profile> stored;
        if (before) {
            if (auto read = parse_profile(former, *before)) stored = std::move(*read);
        }
        if (!stored || trim_ws(stored->name) != trim_ws(profile.name))
            return std::unexpected(std::move(*too_long));
    }

    const DisplayUnits units = state && state->units ? *state->units : DisplayUnits{};
    auto id = *target == file_name_for(profile.name) ? write_profile(profile, units)
                                                     : write_older_file(profile, units, *target);
    if (!id) return id;

    // The log moves only once the profile is safe under its new name, so a save that fails (or a process
    // killed before it ends) leaves the earlier rows where they were.
    if (moved_from && *moved_from != *id) {
        renamed(Area::Profiles, moved_from->text(), id->text());
    }
    if (auto after = read_file(id->text()); after && *after) {
        saved(Area::Profiles, id->text(), before, **after);
    }

    if (!move_older_twin || !state) return id;
    const auto twin = legacy_id(*id);
    if (!twin) return id;
    auto twin_exists = exists(*twin);
    if (!twin_exists) return std::unexpected(twin_exists.error());
    if (!*twin_exists) return id;
    // Only an older file of this very profile is replaced by the workbook: a ".json" file that can't be
    // read, or that holds a profile of another name, stays.
    auto twin_profile = load(*twin);
    if (!twin_profile || file_name_for(twin_profile->name) != *id) return id;
    if (auto removed = delete_file(*twin); !removed) return std::unexpected(removed.error());

    FolderState next = *state;
    next.moved(*twin, *id);
    if (next != *state) {
        if (auto written = write_state(next); !written) return std::unexpected(written.error());
    }
    return id;
}

StoreResult<ProfileId> ProfileStore::write_older_file(const Profile& profile, const DisplayUnits& units,
                                                      const ProfileId& id) {
    auto file = profile_file(profile, units);
    if (!file) return std::unexpected(file.error());
    if (auto written = write_file(id.text(), file->second, kWorkbookContentType); !written)
        return std::unexpected(written.error());
    return id;
}

StoreResult<ProfileId> ProfileStore::save_new(const Profile& profile) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    // A new profile is not the one an older ".json" file of the same name holds: that file stays.
    auto id = save_impl(profile, false, std::nullopt, std::nullopt);
    if (!id) return id;
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    auto& ticks = state->selected_profiles;
    if (!ticks.empty() && std::find(ticks.begin(), ticks.end(), id->text()) == ticks.end()) {
        ticks.push_back(id->text());
        if (auto written = write_state(*state); !written) return std::unexpected(written.error());
    }
    return id;
}

StoreStatus ProfileStore::delete_profile(const ProfileId& id) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    if (auto removed = delete_file(id); !removed) return removed;
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    FolderState next = *state;
    if (next.active_profile && *next.active_profile == id) next.active_profile.reset();
    std::erase(next.selected_profiles, id.text());
    if (next != *state) return write_state(next);
    return {};
}

StoreResult<std::vector<std::string>> ProfileStore::selected() {
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    return std::move(state->selected_profiles);
}

StoreStatus ProfileStore::set_selected(const std::vector<ProfileId>& ids) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    state->selected_profiles.clear();
    for (const auto& id : ids) state->selected_profiles.push_back(id.text());
    return write_state(*state);
}

DisplayUnits ProfileStore::told_units() {
    auto chosen = units();
    return chosen && *chosen ? **chosen : DisplayUnits{};
}

StoreResult<std::optional<DisplayUnits>> ProfileStore::units() {
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    return state->units;
}

StoreStatus ProfileStore::set_units(const DisplayUnits& units) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    if (state->units && *state->units == units) return {};
    state->units = units;
    return write_state(*state);
}

StoreResult<std::optional<ProfileId>> ProfileStore::active() {
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    return state->active_profile;
}

StoreStatus ProfileStore::set_active(const std::optional<ProfileId>& id) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    state->active_profile = id;
    return write_state(*state);
}

StoreResult<std::optional<ProfileId>> ProfileStore::taken(const ProfileId& id,
                                                          const std::optional<ProfileId>& own) {
    // Refused here already, so a name too long for its change log is told as such rather than as a
    // file system error.
    if (auto too_long = long_name_problem(id)) return std::unexpected(std::move(*too_long));
    auto present = [&](const ProfileId& candidate) -> StoreResult<bool> {
        if (own && candidate == *own) return false;
        return exists(candidate);
    };
    auto direct = present(id);
    if (!direct) return std::unexpected(direct.error());
    if (*direct) return std::optional<ProfileId>(id);
    // An older ".json" file under the same name holds another profile; saving would replace it.
    if (auto twin = legacy_id(id)) {
        auto older = present(*twin);
        if (!older) return std::unexpected(older.error());
        if (*older) return std::optional<ProfileId>(*twin);
    }
    return std::optional<ProfileId>{};
}

StoreResult<ProfileId> ProfileStore::rename(const ProfileId& id, std::string_view new_name) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    auto profile = load(id);
    if (!profile) return std::unexpected(profile.error());
    profile->name = std::string(trim_ws(new_name));
    // A profile that can't be saved is refused before anything is looked up.
    if (auto problem = profile_problem(*profile)) return std::unexpected(StoreError::profile_error(*problem));
    auto found = file_for(profile->name);
    if (!found) return std::unexpected(found.error());
    const ProfileId new_id = std::move(*found);

    if (new_id != id) {
        auto clash = taken(new_id, id);
        if (!clash) return std::unexpected(clash.error());
        if (*clash) return std::unexpected(StoreError::exists(**clash));
    }

    auto before = read_state();
    if (!before) return std::unexpected(before.error());

    auto saved = save_impl(*profile, true, id, std::nullopt);
    if (!saved) return saved;
    if (*saved == id) return id;

    auto still = exists(id);
    if (!still) return std::unexpected(still.error());
    if (*still) {
        if (auto removed = delete_file(id); !removed) return std::unexpected(removed.error());
    }

    auto state = read_state();
    if (!state) return std::unexpected(state.error());
    state->active_profile = before->active_profile;
    state->selected_profiles = before->selected_profiles;
    state->moved(id, *saved);
    if (auto written = write_state(*state); !written) return std::unexpected(written.error());
    return saved;
}

// ---- Local folder ----------------------------------------------------------------------------------

namespace {

StoreResult<fs::path> join(const fs::path& folder, std::string_view name) {
    if (!is_plain_file_name(name)) {
        return std::unexpected(StoreError::io(fmt::format(
            "{}: \"{}\" is not a plain file name", store_path_text(folder), utf8_lossy_per_byte(name))));
    }
    return folder / fs::path(std::string(name));
}

// The most a whole-file read of the store takes in. Any workbook is taken up to the largest file a workbook
// reader takes in (a change or shot log's); the reader of each kind then applies its own caps.
constexpr std::size_t kStateFileCap = std::size_t{1} << 20;
constexpr std::size_t kWorkbookFileCap = ReadLimits{}.max_file_bytes;
constexpr std::size_t kJsonFileCap = std::size_t{16} << 20;  // older JSON profiles and model library

std::size_t read_cap(Area area, std::string_view name) {
    if (name == kStateFileName) return kStateFileCap;
    if (area == Area::Reticles) return kMaxReticleFileBytes;
    if (name.ends_with(".json")) return kJsonFileCap;
    return kWorkbookFileCap;
}

std::string size_text(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} kB", bytes / 1024);
}

StoreError too_large(const fs::path& path, std::size_t cap) {
    return StoreError::io(fmt::format("{} is larger than {}", store_path_text(path), size_text(cap)));
}

// The whole file, or none when it is absent. Only a regular file of at most `cap` bytes is read: a FIFO
// (opened without waiting for a writer), a device or a folder is refused, and so is a larger file, before
// anything is allocated.
StoreResult<std::optional<Bytes>> read_whole(const fs::path& path, std::size_t cap) {
    auto bytes = read_capped<Bytes>(path, cap);
    if (bytes) return std::optional<Bytes>{std::move(*bytes)};
    switch (bytes.error().kind) {
        case FileReadError::Kind::System:
            if (bytes.error().error == ENOENT) return std::optional<Bytes>{};
            return std::unexpected(io_error(path, bytes.error().error));
        case FileReadError::Kind::Folder:
        case FileReadError::Kind::NotRegular:
            return std::unexpected(
                StoreError::io(fmt::format("{} is not a regular file", store_path_text(path))));
        case FileReadError::Kind::TooLarge:
            break;
    }
    return std::unexpected(too_large(path, cap));
}

// Names of the regular files in a folder, sorted by bytes; empty when the folder doesn't exist.
StoreResult<std::vector<std::string>> regular_files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return names;
        return std::unexpected(io_error(folder, ec));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(io_error(folder, ec));
        const auto status = it->symlink_status(ec);
        if (ec) return std::unexpected(io_error(it->path(), ec));
        if (status.type() == fs::file_type::regular)
            names.push_back(utf8_lossy_per_byte(it->path().filename().native()));
    }
    if (ec) return std::unexpected(io_error(folder, ec));
    std::sort(names.begin(), names.end());
    return names;
}

StoreStatus make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(folder, ec));
    return {};
}

std::optional<FileStamp> file_stamp_in(const fs::path& folder, const ProfileId& id) {
    if (!is_plain_file_name(id.text())) return std::nullopt;
    const fs::path path = folder / fs::path(id.text());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto ns = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

StoreResult<Profile> load_local(const fs::path& folder, const ProfileId& id,
                                const DisplayUnits& told = DisplayUnits{}) {
    auto path = join(folder, id.text());
    if (!path) return std::unexpected(path.error());
    auto bytes = read_whole(*path, read_cap(Area::Profiles, id.text()));
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::unexpected(StoreError::not_found(id));
    return parse_profile(id, **bytes, told);
}

}  // namespace

namespace {

StoreStatus remove_file(const fs::path& path, std::string_view name) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return std::unexpected(StoreError::not_found(ProfileId(std::string(name))));
        return std::unexpected(io_error(path, errno));
    }
    return {};
}

}  // namespace

LocalFolderStore::LocalFolderStore(fs::path folder) : folder_(std::move(folder)) {
    for (const Area area : {Area::Base, Area::Profiles, Area::Models, Area::Reticles, Area::ShotLogs}) {
        if (area == Area::Profiles && folder_ == base()) continue;
        remove_left_over_temps(area_path(area));
    }
}

LocalFolderStore::~LocalFolderStore() = default;

namespace {

thread_local const LockWait* t_lock_wait = nullptr;

constexpr auto kLockPoll = std::chrono::milliseconds(10);

// Why the lock file can't be used, remedy first: a status line too narrow for the whole text still shows
// what to do.
enum class LockFault : std::uint8_t { Link, NotAFile, OtherUser };

StoreError foreign_lock(const fs::path& path, LockFault fault) {
    const std::string_view why = fault == LockFault::Link       ? "it is a link, not a file"
                                 : fault == LockFault::NotAFile ? "it is not a regular file"
                                                                : "it belongs to another user";
    return StoreError::io(fmt::format("remove {} from {}: {}, so this folder's writers can't be kept apart",
                                      kLockFileName, store_path_text(path.parent_path()), why));
}

LockFault fault_of(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return LockFault::Link;
    if (st.st_uid != ::geteuid()) return LockFault::OtherUser;
    return LockFault::NotAFile;
}

// Opens the folder's lock file, making it when it is missing: only a regular file of this user, never
// through a link. -1 with no error when the folder can't be written at all (nothing to keep apart then).
StoreResult<int> open_lock_file(const fs::path& folder) {
    const fs::path path = folder / std::string(kLockFileName);
    UniqueFd file;
    file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        const int err = errno;
        struct stat st {};
        const bool there = ::lstat(path.c_str(), &st) == 0;
        if (there && (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()))
            return std::unexpected(foreign_lock(path, fault_of(st)));
        // A folder this user can only read is written by nobody here: there is no writer to wait for.
        if (!there && (err == EACCES || err == EROFS || err == EPERM)) return -1;
        return std::unexpected(io_error(path, err));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(io_error(path, errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(foreign_lock(path, fault_of(st)));
    // Another user that could open it could hold it: only this user may.
    if ((st.st_mode & 077) != 0 && ::fchmod(file.fd, 0600) != 0)
        return std::unexpected(io_error(path, errno));
    return file.release();
}

}  // namespace

LockWaitScope::LockWaitScope(LockWait wait) : wait_(std::move(wait)), outer_(t_lock_wait) {
    t_lock_wait = &wait_;
}

LockWaitScope::~LockWaitScope() {
    t_lock_wait = outer_;
}

StoreStatus LocalFolderStore::take_writer_lock() {
    // The base folder holds the state file and every area, so one lock in it orders all the writers of this
    // folder, whichever profiles folder each was opened on. It is a file of this user that no one else can
    // open: a lock on the folder itself could be held by anyone who can read the folder.
    const fs::path folder = base();
    if (auto made = make_folder(folder); !made) return made;
    auto opened = open_lock_file(folder);
    if (!opened) return std::unexpected(opened.error());
    if (*opened < 0) return {};
    UniqueFd file;
    file.fd = *opened;
    const LockWait* wait = t_lock_wait;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (flock_retrying(file.fd, wait != nullptr ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) break;
        if (errno != EWOULDBLOCK) {
            // A file system without locks (some network ones) leaves writers as they were: go on without.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EBADF) return {};
            return std::unexpected(io_error(folder, errno));
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (!(*wait)(folder, waited)) return std::unexpected(StoreError::busy(folder));
        std::this_thread::sleep_for(kLockPoll);
    }
    lock_.fd = file.release();
    return {};
}

void LocalFolderStore::drop_writer_lock() {
    // Closing the only descriptor of the open lock file releases its lock.
    lock_.reset();
}

std::optional<FileStamp> LocalFolderStore::stamp_of(const ProfileId& id) {
    return file_stamp_in(folder_, id);
}

fs::path LocalFolderStore::base() const {
    fs::path folder = folder_;
    // "a/profiles/" names the folder "profiles" too.
    while (!folder.empty() && !folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();
    fs::path parent = folder.parent_path();
    if (folder.has_filename() && !parent.empty() && parent != folder &&
        is_profiles_dir(utf8_lossy_per_byte(folder.filename().native()))) {
        return parent;
    }
    return folder_;
}

fs::path LocalFolderStore::area_path(Area area) const {
    switch (area) {
        case Area::Base:
            return base();
        case Area::Profiles:
            return folder_;
        case Area::Models:
        case Area::Reticles:
        case Area::ShotLogs:
            return base() / std::string(area_folder_name(area));
    }
    return folder_;
}

StoreResult<ProfileListing> LocalFolderStore::list() {
    auto files = profile_files_in(folder_);
    if (!files) return std::unexpected(files.error());
    return read_profile_files(folder_, std::move(*files), nullptr, {}, told_units());
}

StoreResult<FolderFiles> profile_files_in(const fs::path& folder, std::size_t stop_past) {
    FolderFiles files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(io_error(folder, ec));
    for (; it != fs::directory_iterator() && files.names.size() <= stop_past; it.increment(ec)) {
        if (ec) return std::unexpected(io_error(folder, ec));
        const std::string native = it->path().filename().native();
        std::string name = utf8_lossy_per_byte(native);
        if (!is_profile_file(name)) continue;
        const auto status = it->symlink_status(ec);
        if (ec) return std::unexpected(io_error(it->path(), ec));
        if (status.type() != fs::file_type::regular) continue;
        ProfileId id(std::move(name));
        // The listing's name has replacement characters where the file's has other bytes: no file is found
        // under it, so the problem says what is wrong instead of "not found".
        if (!is_valid_utf8(native)) {
            files.problems.push_back(
                {std::move(id), "the file name is not UTF-8 text, so it can't be opened: rename the file"});
            continue;
        }
        files.names.push_back(std::move(id));
    }
    if (ec) return std::unexpected(io_error(folder, ec));
    return files;
}

ProfileListing read_profile_files(const fs::path& folder, FolderFiles files, ListingCache* cache,
                                  const ListingProgress& progress, const DisplayUnits& told) {
    ProfileListing listing;
    listing.problems = std::move(files.problems);
    const std::size_t total = files.names.size();
    for (std::size_t done = 0; done < total; ++done) {
        if (progress && !progress(done, total)) return listing;
        ProfileId& id = files.names[done];
        // Taken before the read: a write in between makes the stamp older than what was read, which a later
        // save takes for a change by another program rather than missing one.
        auto stamp = file_stamp_in(folder, id);
        if (cache != nullptr && stamp) {
            if (auto kept = cache->find(id.text(), *stamp)) {
                listing.push(id, std::move(*kept), stamp);
                continue;
            }
        }
        auto read = load_local(folder, id, told);
        // Kept only when the file didn't change during the read, so what is kept is what the stamp names.
        if (cache != nullptr && stamp && file_stamp_in(folder, id) == stamp)
            cache->keep(id.text(), *stamp, read);
        listing.push(id, std::move(read), stamp);
    }
    if (progress) (void)progress(total, total);
    if (cache != nullptr) cache->keep_only(files.names);
    listing.sort();
    return listing;
}

std::optional<StoreResult<Profile>> ListingCache::find(const std::string& name,
                                                       const FileStamp& stamp) const {
    const std::lock_guard<std::mutex> held(lock_);
    const auto found = files_.find(name);
    if (found == files_.end() || !(found->second.first == stamp)) return std::nullopt;
    return found->second.second;
}

void ListingCache::keep(const std::string& name, const FileStamp& stamp, const StoreResult<Profile>& read) {
    const std::lock_guard<std::mutex> held(lock_);
    files_.insert_or_assign(name, std::make_pair(stamp, read));
}

void ListingCache::keep_only(const std::vector<ProfileId>& names) {
    std::unordered_map<std::string, bool> present;
    for (const auto& id : names) present.emplace(id.text(), true);
    const std::lock_guard<std::mutex> held(lock_);
    std::erase_if(files_, [&](const auto& entry) { return !present.contains(entry.first); });
}

StoreResult<Profile> LocalFolderStore::load(const ProfileId& id) {
    return load_local(folder_, id, told_units());
}

StoreResult<bool> LocalFolderStore::exists(const ProfileId& id) {
    auto path = join(folder_, id.text());
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    const auto status = fs::status(*path, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) return std::unexpected(io_error(*path, ec));
    return true;
}

StoreResult<ProfileId> LocalFolderStore::write_profile(const Profile& profile, const DisplayUnits& units) {
    auto file = profile_file(profile, units);
    if (!file) return std::unexpected(file.error());
    if (auto made = make_folder(folder_); !made) return std::unexpected(made.error());
    if (auto written = write_atomic(folder_ / file->first.text(), file->second); !written) {
        return std::unexpected(written.error());
    }
    return std::move(file->first);
}

StoreStatus LocalFolderStore::delete_file(const ProfileId& id) {
    return delete_in(Area::Profiles, id.text());
}

std::string LocalFolderStore::describe() const {
    return store_path_text(folder_);
}

StoreResult<std::vector<std::string>> LocalFolderStore::names_in(Area area) {
    return regular_files(area_path(area));
}

StoreResult<std::optional<Bytes>> LocalFolderStore::read_in(Area area, std::string_view name) {
    auto path = join(area_path(area), name);
    if (!path) return std::unexpected(path.error());
    return read_whole(*path, read_cap(area, name));
}

StoreStatus LocalFolderStore::write_in(Area area, std::string_view name, const Bytes& bytes,
                                       std::string_view /*content_type*/) {
    const fs::path folder = area_path(area);
    auto path = join(folder, name);
    if (!path) return std::unexpected(path.error());
    if (auto made = make_folder(folder); !made) return made;
    return write_atomic(*path, bytes);
}

StoreStatus LocalFolderStore::delete_in(Area area, std::string_view name) {
    auto path = join(area_path(area), name);
    if (!path) return std::unexpected(path.error());
    return remove_file(*path, name);
}

StoreResult<FolderState> LocalFolderStore::read_state() {
    // The base folder first, then the older place in the profiles folder.
    auto bytes = read_whole(base() / std::string(kStateFileName), kStateFileCap);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) {
        bytes = read_whole(folder_ / std::string(kStateFileName), kStateFileCap);
        if (!bytes) return std::unexpected(bytes.error());
    }
    FolderState state;
    // A damaged file (bad UTF-8 or unusable JSON) reads as a fresh state; the next write keeps it aside
    // instead of overwriting it, so it never blocks saving and nothing it held is destroyed.
    if (*bytes) state = FolderState::from_text(to_text(**bytes));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder_ / ".starter-profiles-added", ec)) && !ec) {
        state.starter_profiles_added = true;
    }
    return state;
}

StoreStatus LocalFolderStore::write_state(const FolderState& state) {
    auto held = lock_writers();
    if (!held) return std::unexpected(held.error());
    const fs::path folder = base();
    if (auto made = make_folder(folder); !made) return made;
    const fs::path path = folder / std::string(kStateFileName);
    auto present = read_whole(path, kStateFileCap);
    if (!present) return std::unexpected(present.error());
    if (*present && damaged_state(to_text(**present))) {
        auto names = regular_files(folder);
        if (!names) return std::unexpected(names.error());
        const std::string aside = aside_state_name(*names);
        const fs::path aside_path = folder / aside;
        // link + unlink never replaces a file that appeared under the aside name meanwhile; a file system
        // without hard links (some sync clients, FAT) gets a plain rename to the fresh name instead.
        if (::link(path.c_str(), aside_path.c_str()) == 0) {
            if (::unlink(path.c_str()) != 0) return std::unexpected(io_error(path, errno));
        } else if (errno == EEXIST) {
            return std::unexpected(io_error(aside_path, EEXIST));
        } else if (::rename(path.c_str(), aside_path.c_str()) != 0) {
            return std::unexpected(io_error(aside_path, errno));
        }
        add_notice(damaged_notice(store_path_text(path), aside));
    }
    return write_atomic(path, to_bytes(state.to_text()));
}

// ---- In memory -------------------------------------------------------------------------------------

Area MemoryStore::resolve(Area area) const {
    return shared_base && area == Area::Base ? Area::Profiles : area;
}

std::optional<StoreError> MemoryStore::fail(std::string_view op, Area area, std::string_view name) const {
    if (!fault) return std::nullopt;
    return fault(op, area, name);
}

StoreResult<ProfileListing> MemoryStore::list() {
    if (auto e = fail("list", Area::Profiles, {})) return std::unexpected(*e);
    ProfileListing listing;
    for (const auto& [name, bytes] : files[Area::Profiles]) {
        if (!is_profile_file(name)) continue;
        ProfileId id(name);
        listing.push(id, load(id));
    }
    listing.sort();
    return listing;
}

StoreResult<Profile> MemoryStore::load(const ProfileId& id) {
    if (auto e = fail("load", Area::Profiles, id.text())) return std::unexpected(*e);
    const auto& folder = files[Area::Profiles];
    auto it = folder.find(id.text());
    if (it == folder.end()) return std::unexpected(StoreError::not_found(id));
    return parse_profile(id, it->second, told_units());
}

StoreResult<bool> MemoryStore::exists(const ProfileId& id) {
    if (auto e = fail("exists", Area::Profiles, id.text())) return std::unexpected(*e);
    return files[Area::Profiles].contains(id.text());
}

StoreResult<ProfileId> MemoryStore::write_profile(const Profile& profile, const DisplayUnits& units) {
    auto file = profile_file(profile, units);
    if (!file) return std::unexpected(file.error());
    if (auto e = fail("write_profile", Area::Profiles, file->first.text())) return std::unexpected(*e);
    files[Area::Profiles][file->first.text()] = std::move(file->second);
    content_types[fmt::format("1/{}", file->first.text())] = std::string(kWorkbookContentType);
    return std::move(file->first);
}

StoreStatus MemoryStore::delete_file(const ProfileId& id) {
    if (auto e = fail("delete_file", Area::Profiles, id.text())) return std::unexpected(*e);
    if (files[Area::Profiles].erase(id.text()) == 0) return std::unexpected(StoreError::not_found(id));
    return {};
}

std::string MemoryStore::describe() const {
    return "memory";
}

StoreResult<std::vector<std::string>> MemoryStore::file_names() {
    if (auto e = fail("file_names", Area::Profiles, {})) return std::unexpected(*e);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files[Area::Profiles]) names.push_back(name);
    return names;
}

StoreResult<std::optional<Bytes>> MemoryStore::read_file(std::string_view name) {
    if (auto e = fail("read_file", Area::Profiles, name)) return std::unexpected(*e);
    const auto& folder = files[Area::Profiles];
    auto it = folder.find(std::string(name));
    if (it == folder.end()) return std::optional<Bytes>{};
    return std::optional<Bytes>{it->second};
}

StoreStatus MemoryStore::write_file(std::string_view name, const Bytes& bytes,
                                    std::string_view content_type) {
    if (auto e = fail("write_file", Area::Profiles, name)) return std::unexpected(*e);
    files[Area::Profiles][std::string(name)] = bytes;
    content_types[fmt::format("1/{}", name)] = std::string(content_type);
    return {};
}

StoreResult<std::vector<std::string>> MemoryStore::names_in(Area area) {
    if (auto e = fail("names_in", area, {})) return std::unexpected(*e);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files[resolve(area)]) names.push_back(name);
    return names;
}

StoreResult<std::optional<Bytes>> MemoryStore::read_in(Area area, std::string_view name) {
    if (auto e = fail("read_in", area, name)) return std::unexpected(*e);
    const auto& folder = files[resolve(area)];
    auto it = folder.find(std::string(name));
    if (it == folder.end()) return std::optional<Bytes>{};
    return std::optional<Bytes>{it->second};
}

StoreStatus MemoryStore::write_in(Area area, std::string_view name, const Bytes& bytes,
                                  std::string_view content_type) {
    if (auto e = fail("write_in", area, name)) return std::unexpected(*e);
    const Area where = resolve(area);
    files[where][std::string(name)] = bytes;
    content_types[fmt::format("{}/{}", static_cast<int>(where), name)] = std::string(content_type);
    return {};
}

StoreStatus MemoryStore::delete_in(Area area, std::string_view name) {
    if (auto e = fail("delete_in", area, name)) return std::unexpected(*e);
    if (files[resolve(area)].erase(std::string(name)) == 0) {
        return std::unexpected(StoreError::not_found(ProfileId(std::string(name))));
    }
    return {};
}

Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string to_text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace vesk::api
