// The profile field table as the one list of a profile's fields: a profile with every field set comes back
// whole from each stored form, and a change of any one field is seen where profiles are compared.
#include "api/profile_fields.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/form.h"
#include "api/json_reader.h"
#include "api/profile.h"
#include "api/sheet.h"
#include "api/units.h"
#include "tests/support/every_field.h"
#include "tests/support/units.h"

namespace vesk::api {
namespace {

TEST(ProfileFieldTable, EveryFieldProfileSetsEveryRow) {
    // Set means away from what a blank form holds: a text not empty, a choice not its first word, a number
    // the profile has.
    const Profile p = test::every_field_profile();
    const ProfileForm form = ProfileForm::from_profile_in(p, DisplayUnits{});
    for (const ProfileField& f : kProfileFields) {
        SCOPED_TRACE(f.label);
        if (f.kind == Kind::Choice) {
            EXPECT_NE(f.chosen(form), 0u);
        } else if (f.text != nullptr) {
            EXPECT_FALSE(std::string(form.*f.text).empty());
        } else {
            ASSERT_NE(f.maybe_text, nullptr);
            EXPECT_TRUE((form.*f.maybe_text).has_value() && !(form.*f.maybe_text)->empty());
        }
        if (f.value != nullptr) {
            EXPECT_TRUE(f.value(p).has_value());
        }
    }
}

TEST(ProfileFieldTable, EveryFieldProfileComesBackFromItsJsonForm) {
    const Profile p = test::every_field_profile();
    const nlohmann::ordered_json j = p.to_json_value();
    const auto text = Profile::from_json(j.dump(2));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, p);
    const auto value = Profile::from_json_value(j);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, p);
    // Each row with a key of its own is written under it.
    for (const ProfileField& f : kProfileFields) {
        if (f.json.object == JsonObject::None) continue;
        const nlohmann::ordered_json* object = &j;
        switch (f.json.object) {
            case JsonObject::Rifle:
                object = &j["rifle"];
                break;
            case JsonObject::Scope:
                object = &j["scope"];
                break;
            case JsonObject::Bullet:
                object = &j["bullet"];
                break;
            case JsonObject::Conditions:
                object = &j["conditions"];
                break;
            case JsonObject::Atmosphere:
                object = &j["conditions"]["atmosphere"];
                break;
            case JsonObject::ZeroAtmosphere:
                object = &j["conditions"]["zero_atmosphere"];
                break;
            case JsonObject::Profile:
            case JsonObject::None:
                break;
        }
        EXPECT_TRUE(object->contains(f.json.key)) << f.label << ": " << f.json.key;
    }
}

TEST(ProfileFieldTable, EveryFieldProfileComesBackFromItsWorkbookInEveryUnitSystem) {
    const Profile p = test::every_field_profile();
    DisplayUnits gauge = test::metric_kmh_wind();
    gauge.diameter = DiaUnit::gauge;
    for (const DisplayUnits& units : {DisplayUnits{}, test::metric_kmh_wind(), gauge}) {
        // What the form shows in these units is what the workbook holds.
        const Profile shown = as_shown(p, units);
        const auto bytes = sheet::write_profile(shown, units);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        const auto form = sheet::read_form(*bytes);
        ASSERT_TRUE(form.has_value()) << form.error().front();
        const auto back = form->to_profile();
        ASSERT_TRUE(back.has_value()) << back.error().front();
        // Every row as the table shows it, in the units it was written in.
        EXPECT_EQ(sheet::log_columns(ProfileForm::from_profile_in(*back, units)),
                  sheet::log_columns(ProfileForm::from_profile_in(shown, units)));
        // And the record itself, but for the sensitivity, which the workbook keeps in fps per °F with 6
        // decimals.
        Profile got = *back;
        ASSERT_TRUE(got.bullet.powder_sensitivity_mps_per_k.has_value());
        EXPECT_NEAR(*got.bullet.powder_sensitivity_mps_per_k, *shown.bullet.powder_sensitivity_mps_per_k,
                    1e-6);
        got.bullet.powder_sensitivity_mps_per_k = shown.bullet.powder_sensitivity_mps_per_k;
        EXPECT_EQ(got.to_json_value().dump(), shown.to_json_value().dump());
        EXPECT_EQ(got, shown);
    }
}

TEST(ProfileFieldTable, AKeyAnObjectDoesNotHoldIsSkippedThere) {
    // In every object of the JSON form a key it doesn't read is skipped, whatever it holds: one of no
    // object, and the keys of the other objects (a bullet's key in the rifle is no rifle field).
    const Profile p = test::every_field_profile();
    const nlohmann::ordered_json full = p.to_json_value();
    std::vector<std::string> keys{"unknown"};
    const std::vector<nlohmann::json::json_pointer> objects{
        nlohmann::json::json_pointer(""),
        nlohmann::json::json_pointer("/rifle"),
        nlohmann::json::json_pointer("/scope"),
        nlohmann::json::json_pointer("/bullet"),
        nlohmann::json::json_pointer("/bullet/drag_model"),
        nlohmann::json::json_pointer("/conditions"),
        nlohmann::json::json_pointer("/conditions/atmosphere"),
        nlohmann::json::json_pointer("/conditions/zero_atmosphere"),
        nlohmann::json::json_pointer("/conditions/wind/0"),
    };
    for (const auto& at : objects) {
        for (const auto& [key, value] : full[at].items()) keys.push_back(key);
    }
    for (const auto& at : objects) {
        for (const std::string& key : keys) {
            if (full[at].contains(key)) continue;
            SCOPED_TRACE(fmt::format("{} in {}", key, at.to_string()));
            nlohmann::ordered_json doc = full;
            doc[at][key] = nlohmann::ordered_json::parse(R"({"mass_kg": [1, {"name": null}]})");
            const auto back = Profile::from_json(doc.dump());
            ASSERT_TRUE(back.has_value()) << back.error();
            EXPECT_EQ(*back, p);
        }
    }
}

// A different text for a field: another number, a longer text, the next word of a choice.
void change(ProfileForm& form, const ProfileField& f) {
    if (f.kind == Kind::Choice) {
        f.choose(form, (f.chosen(form) + 1) % f.words.size());
    } else if (f.maybe_text != nullptr) {
        form.*f.maybe_text = (form.*f.maybe_text).value_or("") + " 2";
    } else if (f.kind == Kind::Text) {
        form.*f.text += " 2";
    } else if (f.kind == Kind::WindFrom) {
        form.*f.text = parse(form.*f.text) == 90.0 ? "180" : "90";
    } else {
        const std::optional<double> x = parse(form.*f.text);
        ASSERT_TRUE(x.has_value()) << f.label << ": " << form.*f.text;
        form.*f.text = num(6, *x + 1.0);
    }
}

TEST(ProfileFieldTable, OnlyZeroDiffersSeesAChangeOfEveryField) {
    // Save as asks whether a profile differs from the one it came from but for its zero conditions: a change
    // of any other field is a difference, a change of a zero condition is not.
    const ProfileForm form = ProfileForm::from_profile_in(test::every_field_profile(), DisplayUnits{});
    const auto before = form.to_profile();
    ASSERT_TRUE(before.has_value()) << before.error().front();
    for (const ProfileField& f : kProfileFields) {
        SCOPED_TRACE(f.label);
        ProfileForm changed_form = form;
        change(changed_form, f);
        const auto changed = changed_form.to_profile();
        ASSERT_TRUE(changed.has_value()) << changed.error().front();
        ASSERT_NE(*changed, *before) << "the change reached no field of the profile";
        EXPECT_EQ(changed->only_zero_differs(*before), f.section == "Zero conditions");
        EXPECT_EQ(before->only_zero_differs(*changed), f.section == "Zero conditions");
    }
}

}  // namespace
}  // namespace vesk::api
