#include "ui/recovery.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/file_read.h"
#include "api/json_reader.h"
#include "api/profile_fields.h"
#include "api/units.h"

namespace vesk::ui::recovery {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kKind = "VeskBallistic unsaved edits";

// The form as a kept file's member: each field of the profile field table under its label (a text, a choice's
// word, or null for a text the form lacks), the display units and the custom drag curve.
ordered_json form_json(const api::ProfileForm& form) {
    ordered_json fields = ordered_json::object();
    for (const api::ProfileField& field : api::kProfileFields) {
        const std::string label(field.label);
        if (field.text != nullptr) {
            fields[label] = form.*field.text;
        } else if (field.maybe_text != nullptr) {
            const auto& text = form.*field.maybe_text;
            fields[label] = text ? ordered_json(*text) : ordered_json(nullptr);
        } else {
            fields[label] = std::string(field.words[field.chosen(form)]);
        }
    }
    ordered_json points = ordered_json::array();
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
    const json& fields = doc.contains("fields") ? doc["fields"] : json::object();
    if (!fields.is_object()) return std::nullopt;
    api::ProfileForm form = api::ProfileForm::blank("");
    for (const api::ProfileField& field : api::kProfileFields) {
        const std::string label(field.label);
        if (!fields.contains(label)) continue;
        const json& value = fields[label];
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
            field.choose(form, static_cast<std::size_t>(word - field.words.begin()));
        }
    }
    if (doc.contains("units")) {
        auto units = api::display_units_from_json(doc["units"]);
        if (!units) return std::nullopt;
        form.units = *units;
    }
    if (doc.contains("custom_points")) {
        const json& points = doc["custom_points"];
        if (!points.is_array()) return std::nullopt;
        for (const json& point : points) {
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

std::optional<api::ProfileForm> earlier_form(const json& doc) {
    const json& texts = doc["texts"];
    const json& choices = doc.contains("choices") ? doc["choices"] : json::object();
    if (!texts.is_object() || !choices.is_object()) return std::nullopt;
    api::ProfileForm form = api::ProfileForm::blank("");
    bool whole = true;
    earlier_texts(form, [&](const char* name, std::string& field) {
        if (texts.contains(name) && texts[name].is_string()) {
            field = texts[name].get<std::string>();
        } else {
            whole = false;
        }
    });
    earlier_choices(form, [&](const char* name, auto& choice, int count) {
        using Choice = std::remove_reference_t<decltype(choice)>;
        // Only the enumeration's own values are taken; anything else keeps the blank form's.
        if (choices.contains(name) && choices[name].is_number_integer()) {
            const auto value = choices[name].get<long long>();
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
            if (point.is_array() && point.size() == 2 && point[0].is_number() && point[1].is_number()) {
                form.custom_points.emplace_back(point[0].get<double>(), point[1].get<double>());
            }
        }
    }
    if (!whole) return std::nullopt;
    return form;
}

}  // namespace

std::string to_text(const Kept& kept) {
    ordered_json doc = ordered_json::object();
    doc["kind"] = std::string(kKind);
    if (kept.id) doc["profile"] = kept.id->text();
    doc["form"] = form_json(kept.form);
    // Names and notes are kept as they were typed, bytes that aren't UTF-8 replaced.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::optional<Kept> from_text(std::string_view text) {
    const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || doc.value("kind", std::string()) != kKind) return std::nullopt;
    Kept kept{std::nullopt, api::ProfileForm::blank("")};
    if (doc.contains("profile") && doc["profile"].is_string())
        kept.id = api::ProfileId(doc["profile"].get<std::string>());
    auto form = doc.contains("texts") ? earlier_form(doc) : form_from(doc.value("form", json()));
    if (!form) return std::nullopt;
    kept.form = std::move(*form);
    return kept;
}

std::expected<void, std::string> keep(const std::filesystem::path& folder, const Kept& kept) {
    const std::string text = to_text(kept);
    const api::Bytes bytes(text.begin(), text.end());
    if (auto written = api::write_atomic(folder / kFileName, bytes); !written) {
        return std::unexpected(written.error().message());
    }
    return {};
}

std::optional<Kept> take(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kFileName;
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return std::nullopt;
    auto read = api::read_capped<std::string>(path, kMaxBytes);
    std::filesystem::remove(path, ignored);
    if (!read) return std::nullopt;
    return from_text(*read);
}

}  // namespace vesk::ui::recovery
