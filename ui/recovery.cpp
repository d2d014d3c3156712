#include "ui/recovery.h"

#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/file_read.h"

namespace vesk::ui::recovery {

namespace {

using nlohmann::json;

// The form's texts by name; each is kept and read back under that name.
template <class Visit>
void each_text(api::ProfileForm& form, Visit visit) {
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

// The form's choices (enumerations, the display units among them) by name, as their numbers, each with the
// count of its values.
template <class Visit>
void each_choice(api::ProfileForm& form, Visit visit) {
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

}  // namespace

std::string to_text(const Kept& kept) {
    api::ProfileForm form = kept.form;
    json doc = json::object();
    doc["kind"] = "VeskBallistic unsaved edits";
    if (kept.id) doc["profile"] = kept.id->text();
    each_text(form, [&](const char* name, const std::string& text) { doc["texts"][name] = text; });
    each_choice(form, [&](const char* name, const auto& choice, int) {
        doc["choices"][name] = static_cast<int>(choice);
    });
    doc["drag"] = std::string(form.drag_choice.code());
    doc["twist_right"] = form.twist_right;
    if (form.reticle) doc["reticle"] = *form.reticle;
    if (form.custom_model) doc["custom_model"] = *form.custom_model;
    doc["custom_points"] = json::array();
    for (const auto& [mach, cd] : form.custom_points) doc["custom_points"].push_back({mach, cd});
    // Names and notes are kept as they were typed, bytes that aren't UTF-8 replaced.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<Kept> from_text(std::string_view text) {
    const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || doc.value("kind", std::string()) != "VeskBallistic unsaved edits")
        return std::nullopt;
    const json& texts = doc.contains("texts") ? doc["texts"] : json::object();
    const json& choices = doc.contains("choices") ? doc["choices"] : json::object();
    if (!texts.is_object() || !choices.is_object()) return std::nullopt;
    Kept kept{std::nullopt, api::ProfileForm::blank("")};
    if (doc.contains("profile") && doc["profile"].is_string())
        kept.id = api::ProfileId(doc["profile"].get<std::string>());
    bool whole = true;
    each_text(kept.form, [&](const char* name, std::string& field) {
        if (texts.contains(name) && texts[name].is_string()) {
            field = texts[name].get<std::string>();
        } else {
            whole = false;
        }
    });
    each_choice(kept.form, [&](const char* name, auto& choice, int count) {
        using Choice = std::remove_reference_t<decltype(choice)>;
        // Only the enumeration's own values are taken; anything else keeps the blank form's.
        if (choices.contains(name) && choices[name].is_number_integer()) {
            const auto value = choices[name].get<long long>();
            if (value >= 0 && value < count) choice = static_cast<Choice>(value);
        }
    });
    if (doc.contains("drag") && doc["drag"].is_string()) {
        if (auto drag = api::DragChoice::from_code(doc["drag"].get<std::string>()))
            kept.form.drag_choice = *drag;
    }
    if (doc.contains("twist_right") && doc["twist_right"].is_boolean())
        kept.form.twist_right = doc["twist_right"].get<bool>();
    if (doc.contains("reticle") && doc["reticle"].is_string())
        kept.form.reticle = doc["reticle"].get<std::string>();
    if (doc.contains("custom_model") && doc["custom_model"].is_string()) {
        kept.form.custom_model = doc["custom_model"].get<std::string>();
    }
    if (doc.contains("custom_points") && doc["custom_points"].is_array()) {
        for (const json& point : doc["custom_points"]) {
            if (point.is_array() && point.size() == 2 && point[0].is_number() && point[1].is_number()) {
                kept.form.custom_points.emplace_back(point[0].get<double>(), point[1].get<double>());
            }
        }
    }
    if (!whole) return std::nullopt;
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
