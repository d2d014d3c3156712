/*
 * Saves a window's unsaved profile edits as a JSON file and brings them back onto the profile as
 * it stands later. keep turns a Kept into text and writes it under a free name or over the
 * window's own file, and take goes through the kept files from the oldest, returns the first that
 * parses and sets aside unreadable ones met before it. The edits themselves are not stored: a file
 * holds the whole form and, where there is one, the form as first read, and edited_fields compares
 * the two when asked. with_edits and edit_lines both build on that comparison, so what is listed
 * and what is applied agree. The functions share no state in memory, only the files in the folder.
 */
#include "ui/recovery.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/file_read.h"
#include "api/i18n.h"
#include "api/json_reader.h"
#include "api/profile_fields.h"
#include "api/strings.h"
#include "api/units.h"

namespace vesk::ui::recovery {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// from_text refuses a document whose kind differs from this text, so changing it makes the files
// already written unreadable.
constexpr std::string_view kKind = "VeskBallistic unsaved edits";
// The other windows' kept files: "{stem}-{n}{extension}" from 2 on.
constexpr std::string_view kStem = "vesk-ballistic-unsaved";
constexpr std::string_view kExtension = ".json";
// The highest number keep tries when it looks for a free name. is_kept_name sets no such limit
// when reading.
constexpr std::size_t kMostWindows = 100;

// The form as a kept file's member: each field of the profile field table under its label (a text, a choice's
// word, or null for a text the form lacks), the display units and the custom drag curve.
ordered_json form_json(const api::ProfileForm& form) {
    ordered_json fields = ordered_json::object();
    for (const api::ProfileField& field : api::kProfileFields) {
        // The label doubles as the JSON key. If a label in the table changes, form_from no longer
        // finds that field in files written before and leaves it at the blank form's value.
        const std::string label(field.label);
        if (field.text != nullptr) {
            fields[label] = form.*field.text;
        } else if (field.maybe_text != nullptr) {
            const auto& text = form.*field.maybe_text;
            fields[label] = text ? ordered_json(*text) : ordered_json(nullptr);
        } else {
            // A field with neither text pointer is a choice. Its word is written, not its index,
            // so a kept file still means the same if the table's words are reordered.
            fields[label] = std::string(field.words[field.chosen(form)]);
        }
    }
    ordered_json points = ordered_json::array();
    // Each point becomes an array of two numbers, [mach, cd], the shape form_from insists on.
    for (const auto& [mach, cd] : form.custom_points) points.push_back({mach, cd});
    ordered_json doc = ordered_json::object();
    doc["fields"] = std::move(fields);
    doc["units"] = api::display_units_to_json(form.units);
    doc["custom_points"] = std::move(points);
    return doc;
}

// The form a kept file's member holds, on a blank form: a field that is missing keeps the blank form's value;
// none when a field holds what it can't (a number for a text, a word that isn't the choice's).
std::optional<api::ProfileForm> form_from(const json& doc) {
    if (!doc.is_object()) return std::nullopt;
    // The conditional makes a temporary, which the const reference keeps alive to the end of the
    // function. An absent member acts as an empty object, so every field stays blank.
    const json& fields = doc.contains("fields") ? doc["fields"] : json::object();
    if (!fields.is_object()) return std::nullopt;
    api::ProfileForm form = api::ProfileForm::blank("");
    for (const api::ProfileField& field : api::kProfileFields) {
        const std::string label(field.label);
        // operator[] on a const json must not be given a missing key, so contains is asked first
        // here and before the other lookups.
        if (!fields.contains(label)) continue;
        const json& value = fields[label];
        // Null is accepted only for a field that may lack its text; for any other it falls through
        // to the string check and the whole form is refused.
        if (field.maybe_text != nullptr && value.is_null()) {
            form.*field.maybe_text = std::nullopt;
            continue;
        }
        if (!value.is_string()) return std::nullopt;
        const auto text = value.get<std::string>();
        if (field.text != nullptr) {
            form.*field.text = text;
        } else if (field.maybe_text != nullptr) {
            form.*field.maybe_text = text;
        } else {
            const auto word = std::find(field.words.begin(), field.words.end(), text);
            if (word == field.words.end()) return std::nullopt;
            // The position in the word list is the choice's index: a match on the third word
            // passes 2.
            field.choose(form, static_cast<std::size_t>(word - field.words.begin()));
        }
    }
    if (doc.contains("units")) {
        auto units = api::display_units_from_json(doc["units"]);
        if (!units) return std::nullopt;
        // The units are simply assigned, not switched to with a conversion: the texts read above
        // were kept together with these units and already fit them.
        form.units = *units;
    }
    if (doc.contains("custom_points")) {
        const json& points = doc["custom_points"];
        if (!points.is_array()) return std::nullopt;
        for (const json& point : points) {
            // The size is tested before either element is touched. One malformed point refuses the
            // whole form, so a curve is never restored with a gap.
            if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
                return std::nullopt;
            form.custom_points.emplace_back(point[0].get<double>(), point[1].get<double>());
        }
    }
    return form;
}

// The kept file of the earlier version: the form's texts and choices under names of its own, every text
// required. Only read, so that edits kept by that version still come back.
template <class Visit>
void earlier_texts(api::ProfileForm& form, Visit visit) {
    visit("name", form.name);
    visit("gun_no", form.gun_no);
    visit("note", form.note);
    visit("rifle_name", form.rifle_name);
    visit("sight_height", form.sight_height);
    visit("twist", form.twist);
    visit("zero_distance", form.zero_distance);
    visit("make", form.make);
    visit("model", form.model);
    visit("barrel_length", form.barrel_length);
    visit("muzzle_device", form.muzzle_device);
    visit("click_value", form.click_value);
    visit("bullet_name", form.bullet_name);
    visit("weight", form.weight);
    visit("diameter", form.diameter);
    visit("length", form.length);
    visit("bc", form.bc);
    visit("muzzle_velocity", form.muzzle_velocity);
    visit("powder_temperature", form.powder_temperature);
    visit("powder_sensitivity", form.powder_sensitivity);
    visit("target_distance", form.target_distance);
    visit("shot_angle", form.shot_angle);
    visit("wind_speed", form.wind_speed);
    visit("wind_from", form.wind_from);
    visit("temperature", form.temperature);
    visit("humidity", form.humidity);
    visit("pressure", form.pressure);
    visit("altitude", form.altitude);
    visit("zero_temperature", form.zero_temperature);
    visit("zero_pressure", form.zero_pressure);
    visit("zero_humidity", form.zero_humidity);
    visit("zero_altitude", form.zero_altitude);
}

// Pairs each choice's key with its member and the number of values it accepts, so a stored number
// is valid from 0 to that count less one.
template <class Visit>
void earlier_choices(api::ProfileForm& form, Visit visit) {
    visit("scope_units", form.scope_units, 2);
    visit("focal_plane", form.focal_plane, 2);
    visit("pressure_kind", form.pressure_kind, 2);
    visit("zero_pressure_kind", form.zero_pressure_kind, 2);
    visit("unit_temperature", form.units.temperature, 2);
    visit("unit_altitude", form.units.altitude, 2);
    visit("unit_length", form.units.length, 2);
    visit("unit_distance", form.units.distance, 3);
    visit("unit_velocity", form.units.velocity, 2);
    visit("unit_wind", form.units.wind, 3);
    visit("unit_pressure", form.units.pressure, 3);
    visit("unit_weight", form.units.weight, 2);
    visit("unit_diameter", form.units.diameter, 4);
}

// The caller must have checked that doc is an object with a "texts" member, as that member is
// looked up without a test.
std::optional<api::ProfileForm> earlier_form(const json& doc) {
    const json& texts = doc["texts"];
    const json& choices = doc.contains("choices") ? doc["choices"] : json::object();
    if (!texts.is_object() || !choices.is_object()) return std::nullopt;
    api::ProfileForm form = api::ProfileForm::blank("");
    // Cleared by any text that is missing or not a string. The visitor can't return from this
    // function itself, so the flag is tested at the end.
    bool whole = true;
    earlier_texts(form, [&](const char* name, std::string& field) {
        if (texts.contains(name) && texts[name].is_string()) {
            field = texts[name].get<std::string>();
        } else {
            whole = false;
        }
    });
    // The choice is taken as auto& because the members have different types, and the cast needs
    // the type of the one at hand.
    earlier_choices(form, [&](const char* name, auto& choice, int count) {
        using Choice = std::remove_reference_t<decltype(choice)>;
        // Only the enumeration's own values are taken; anything else keeps the blank form's.
        if (choices.contains(name) && choices[name].is_number_integer()) {
            const auto value = choices[name].get<long long>();
            // With a count of 3, the numbers 0, 1 and 2 are taken, while -1 or 3 leaves the blank
            // form's choice in place.
            if (value >= 0 && value < count) choice = static_cast<Choice>(value);
        }
    });
    if (doc.contains("drag") && doc["drag"].is_string()) {
        if (auto drag = api::DragChoice::from_code(doc["drag"].get<std::string>())) form.drag_choice = *drag;
    }
    if (doc.contains("twist_right") && doc["twist_right"].is_boolean())
        form.twist_right = doc["twist_right"].get<bool>();
    if (doc.contains("reticle") && doc["reticle"].is_string())
        form.reticle = doc["reticle"].get<std::string>();
    if (doc.contains("custom_model") && doc["custom_model"].is_string())
        form.custom_model = doc["custom_model"].get<std::string>();
    if (doc.contains("custom_points") && doc["custom_points"].is_array()) {
        for (const json& point : doc["custom_points"]) {
            // A malformed point is passed over here and the rest are kept, unlike in form_from,
            // where it refuses the form.
            if (point.is_array() && point.size() == 2 && point[0].is_number() && point[1].is_number()) {
                form.custom_points.emplace_back(point[0].get<double>(), point[1].get<double>());
            }
        }
    }
    if (!whole) return std::nullopt;
    return form;
}

// A file stamp as a kept file's member, and back; none for a member that isn't one.
ordered_json stamp_json(const api::FileStamp& stamp) {
    ordered_json doc = ordered_json::object();
    doc["device"] = stamp.device;
    doc["inode"] = stamp.inode;
    doc["size"] = stamp.size;
    doc["modified_ns"] = stamp.modified_ns;
    doc["changed_ns"] = stamp.changed_ns;
    return doc;
}

std::optional<api::FileStamp> stamp_from(const json& doc) {
    if (!doc.is_object()) return std::nullopt;
    api::FileStamp stamp;
    // Reads one integer member into a field of whatever integer type that field has. The calls
    // below are joined by ||, so the first failure ends the reading and the half-filled stamp is
    // dropped.
    const auto whole = [&](const char* name, auto& into) {
        if (!doc.contains(name) || !doc[name].is_number_integer()) return false;
        into = doc[name].get<std::remove_reference_t<decltype(into)>>();
        return true;
    };
    if (!whole("device", stamp.device) || !whole("inode", stamp.inode) || !whole("size", stamp.size) ||
        !whole("modified_ns", stamp.modified_ns) || !whole("changed_ns", stamp.changed_ns))
        return std::nullopt;
    return stamp;
}

// The form with the texts alone, as a kept file holds it: without the profile's exact values behind the
// texts written from it, which the kept file doesn't keep.
api::ProfileForm as_kept(api::ProfileForm form) {
    // A form freshly built from a profile goes through here before it is compared with one from a
    // kept file, so that both sides are judged by their texts.
    form.typed = {};
    form.bare = {};
    return form;
}

// The name of the kept file of the `n`th window (from 1).
std::string kept_name(std::size_t n) {
    // The first window gets the plain name; for 2 the result is "vesk-ballistic-unsaved-2.json".
    if (n == 1) return std::string(kFileName);
    return fmt::format("{}-{}{}", kStem, n, kExtension);
}

// Accepts the names kept_name makes. "vesk-ballistic-unsaved-12.json" is cut to "-12", then to
// "12", which is all digits. Without a number only "-" is left, which the length test refuses. The
// stem has no dot, so stem and extension can't overlap and both cuts stay within the name.
bool is_kept_name(std::string_view name) {
    if (name == kFileName) return true;
    if (!name.starts_with(kStem) || !name.ends_with(kExtension)) return false;
    name.remove_prefix(kStem.size());
    name.remove_suffix(kExtension.size());
    if (name.size() < 2 || name.front() != '-') return false;
    name.remove_prefix(1);
    return std::all_of(name.begin(), name.end(), [](char c) { return api::is_ascii_digit(c); });
}

// The field is recognised by its label alone. If the table's label changes, this must change with
// it, or an edited custom curve is no longer noticed or carried over.
bool is_drag_model(const api::ProfileField& field) {
    return field.label == "Drag model";
}

}  // namespace

std::string to_text(const Kept& kept) {
    ordered_json doc = ordered_json::object();
    doc["kind"] = std::string(kKind);
    // The optional members are left out when empty, and from_text reads their absence as none.
    if (kept.id) doc["profile"] = kept.id->text();
    if (kept.stamp) doc["stamp"] = stamp_json(*kept.stamp);
    if (kept.read) doc["read"] = form_json(*kept.read);
    doc["form"] = form_json(kept.form);
    // Names and notes are kept as they were typed, bytes that aren't UTF-8 replaced.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::optional<Kept> from_text(std::string_view text) {
    // With exceptions off, text that isn't JSON gives a discarded value, which is not an object
    // and so is refused by the next test.
    const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || doc.value("kind", std::string()) != kKind) return std::nullopt;
    Kept kept{std::nullopt, api::ProfileForm::blank("")};
    if (doc.contains("profile") && doc["profile"].is_string())
        kept.id = api::ProfileId(doc["profile"].get<std::string>());
    // A "texts" member marks the earlier layout. In the present one, a missing "form" becomes
    // null, which form_from refuses.
    auto form = doc.contains("texts") ? earlier_form(doc) : form_from(doc.value("form", json()));
    if (!form) return std::nullopt;
    kept.form = std::move(*form);
    // A stamp that can't be read counts as none: the file is then taken as changed since, and asked about.
    if (doc.contains("stamp")) kept.stamp = stamp_from(doc["stamp"]);
    // A missing "read" is allowed, but one that can't be understood refuses the file:
    // edited_fields would otherwise compare with the current profile and could report differences
    // the user never typed.
    if (doc.contains("read")) {
        kept.read = form_from(doc["read"]);
        if (!kept.read) return std::nullopt;
    }
    return kept;
}

// Returns pointers into the field table, in table order. The baseline is the form as read when the
// edits began. Without one it is the current form, so every field that differs from it counts as
// edited.
std::vector<const api::ProfileField*> edited_fields(const Kept& kept, const api::ProfileForm& current) {
    const api::ProfileForm before = kept.read ? *kept.read : as_kept(current);
    std::vector<const api::ProfileField*> edited;
    for (const api::ProfileField& field : api::kProfileFields) {
        // The custom drag curve goes with the drag model: a picked model changes both, or the curve alone.
        const bool curve = is_drag_model(field) && kept.form.custom_points != before.custom_points;
        // The curve test comes on top of same_field because the points are not a field of the
        // table. With the same model and a changed curve, the drag model is still listed, and that
        // is how with_edits learns to copy the points.
        if (curve || !kept.form.same_field(field, before)) edited.push_back(&field);
    }
    return edited;
}

api::ProfileForm with_edits(const Kept& kept, api::ProfileForm current) {
    // The comparison comes before current is altered, since without a form as read, current itself
    // is the baseline.
    const std::vector<const api::ProfileField*> edited = edited_fields(kept, current);
    // The units change before any text is taken over. A “100” typed under one distance unit would
    // otherwise stand in a form that shows another, and mean a different distance.
    current.switch_display(kept.form.units);
    for (const api::ProfileField* field : edited) {
        current.take_field(*field, kept.form);
        if (is_drag_model(*field)) current.custom_points = kept.form.custom_points;
    }
    return current;
}

// Makes one line for each edited field, as label, colon and new value. Free texts are quoted, so
// that an emptied one shows as “” and not as nothing, while numbers are trimmed and followed by
// the unit they were typed in.
std::vector<std::string> edit_lines(const Kept& kept, const api::ProfileForm& current) {
    std::vector<std::string> lines;
    const api::ProfileForm& form = kept.form;
    for (const api::ProfileField* field : edited_fields(kept, current)) {
        std::string value;
        if (field->kind == api::Kind::Choice) {
            value = std::string(field->words[field->chosen(form)]);
        } else if (field->maybe_text != nullptr) {
            // A text the form lacks looks the same here as an empty one.
            value = fmt::format("“{}”", (form.*field->maybe_text).value_or(""));
        } else if (field->kind == api::Kind::Text) {
            value = fmt::format("“{}”", form.*field->text);
        } else if (field->quantity) {
            value = fmt::format("{} {}", api::trim_ws(form.*field->text), form.units.label(*field->quantity));
        } else {
            value = std::string(api::trim_ws(form.*field->text));
        }
        lines.push_back(fmt::format("{}: {}", api::tr(field->label), value));
    }
    return lines;
}

// Looks for the profile that still has the values the edits started from, whatever its name is
// now, and gives its index in listed. If only entry 4 matches, the result is 4; if entries 1 and 4
// both match, or no entry does, it is none.
std::optional<std::size_t> renamed_to(const api::ProfileForm& read,
                                      const std::vector<api::ListedProfile>& listed) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Each profile is written out in the units of the form as read, so that the texts can be
        // compared, and then given that form's name so that the name can't make a difference.
        api::ProfileForm now = as_kept(api::ProfileForm::from_profile_in(listed[i].profile, read.units));
        now.name = read.name;
        if (!now.same_values(read)) continue;
        // Two profiles alike but for their names: which one the edits were made on can't be told.
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

// Tells whether the profile still holds what the edits started from. Without a form as read this
// can't be known, and the answer is false.
bool same_as_read(const Kept& kept, const api::Profile& now) {
    if (!kept.read) return false;
    return as_kept(api::ProfileForm::from_profile_in(now, kept.read->units)).same_values(*kept.read);
}

// Returns the path written, which a later call can pass as own to replace the same file. Without
// own, a new file is made.
std::expected<std::filesystem::path, std::string> keep(const std::filesystem::path& folder, const Kept& kept,
                                                       const std::optional<std::filesystem::path>& own) {
    const std::string text = to_text(kept);
    const api::Bytes bytes(text.begin(), text.end());
    if (own) {
        if (auto written = api::write_atomic(*own, bytes); !written) {
            return std::unexpected(written.error().message());
        }
        return *own;
    }
    // Another window's kept file is never written over: each takes the first name that is free.
    for (std::size_t n = 1; n <= kMostWindows; ++n) {
        const std::filesystem::path path = folder / kept_name(n);
        // The result has three outcomes: an error ends the search at once, false means the name is
        // taken and the next is tried, and true means the file is now there. With the first two
        // names taken, the text goes to the one numbered 3.
        auto created = api::create_atomic(path, bytes);
        if (!created) return std::unexpected(created.error().message());
        if (*created) return path;
    }
    return std::unexpected(fmt::format("{} kept files of other windows are waiting in {}", kMostWindows,
                                       api::path_text(folder)));
}

// Lists the kept files from the oldest to the newest by the time they were last written. A folder
// that can't be opened gives an empty list, and an error midway ends the list with what was found
// so far.
std::vector<std::filesystem::path> kept_files(const std::filesystem::path& folder) {
    std::vector<std::pair<std::int64_t, std::filesystem::path>> found;
    std::error_code failed;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::filesystem::path& path = it->path();
        if (!is_kept_name(path.filename().string())) continue;
        struct stat st {};
        // lstat gives the time of the entry itself, even for a symbolic link. Seconds and
        // nanoseconds are joined into one number, so 2 s and 5 ns become 2000000005. A file whose
        // time can't be read gets 0 and sorts first.
        const std::int64_t written_ns =
            ::lstat(path.c_str(), &st) == 0
                ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec
                : 0;
        found.emplace_back(written_ns, path);
    }
    // Pairs compare by time first and by path second, so files with equal times still come in a
    // fixed order.
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> paths;
    paths.reserve(found.size());
    for (auto& [written_ns, path] : found) paths.push_back(std::move(path));
    return paths;
}

// Hands out at most one set of edits per call. With an unreadable file followed by two good ones,
// the first is set aside and reported, the second is returned and the third is counted in waiting.
Taken take(const std::filesystem::path& folder) {
    Taken taken;
    for (const std::filesystem::path& path : kept_files(folder)) {
        // Once edits are found, later files are counted without being opened, so waiting may
        // include some that would turn out unreadable. They stay in place for another call.
        if (taken.kept) {
            ++taken.waiting;
            continue;
        }
        auto read = api::read_capped<std::string>(path, kMaxBytes);
        std::optional<Kept> kept = read ? from_text(*read) : std::nullopt;
        std::error_code failed;
        if (kept) {
            // The file goes once its contents are in memory, as a later call would otherwise hand
            // out the same edits again.
            std::filesystem::remove(path, failed);
            taken.kept = std::move(kept);
            continue;
        }
        // Separates a file that was read but not understood from one that couldn't be read at all,
        // where the read error gives the reason.
        const std::string why =
            read ? std::string("it holds no edits this program can read") : read.error().text();
        std::filesystem::path aside = path;
        aside += kDamagedSuffix;
        std::filesystem::rename(path, aside, failed);
        std::string told;
        if (failed) {
            std::filesystem::remove(path, failed);
            told = fmt::format(
                "Unsaved edits kept when the program was ended can't be read ({}: {}); the file was removed.",
                api::path_text(path), why);
        } else {
            told = fmt::format(
                "Unsaved edits kept when the program was ended can't be read ({}: {}); the file is kept as "
                "{}.",
                api::path_text(path), why, api::path_text(aside));
        }
        // Only the first message is kept, though each unreadable file met before the edits is
        // dealt with in the same way.
        if (!taken.unreadable) taken.unreadable = std::move(told);
    }
    return taken;
}

}  // namespace vesk::ui::recovery
