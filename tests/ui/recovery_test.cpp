#include "ui/recovery.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "api/profile_fields.h"
#include "tests/support/temp_dir.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using ::vesk::test::TempDir;

// A form whose every field of the table holds a value of its own, none the blank form's: each text its label
// and place, each choice its last word; every display unit other than the first, and a drag curve.
api::ProfileForm every_field_set() {
    api::ProfileForm form = api::ProfileForm::blank("");
    std::size_t place = 0;
    for (const api::ProfileField& field : api::kProfileFields) {
        ++place;
        const std::string text = fmt::format("{} {} ș", field.label, place);
        if (field.text != nullptr) {
            form.*field.text = text;
        } else if (field.maybe_text != nullptr) {
            form.*field.maybe_text = text;
        } else {
            field.choose(form, field.words.size() - 1);
        }
    }
    form.units = {api::TempUnit::c,     api::AltUnit::m,     api::LenUnit::mm,
                  api::DistUnit::ft,    api::SpeedUnit::mps, api::WindUnit::mps,
                  api::PressUnit::mmhg, api::MassUnit::g,    api::DiaUnit::gauge};
    form.custom_points = {{0.5, 0.25}, {1.5, 0.3125}};
    return form;
}

// Every field of the table, the units and the drag curve hold the same in both forms, as written.
void expect_same_fields(const api::ProfileForm& got, const api::ProfileForm& want) {
    for (const api::ProfileField& field : api::kProfileFields) {
        SCOPED_TRACE(field.label);
        if (field.text != nullptr) {
            EXPECT_EQ(got.*field.text, want.*field.text);
        } else if (field.maybe_text != nullptr) {
            EXPECT_EQ(got.*field.maybe_text, want.*field.maybe_text);
        } else {
            EXPECT_EQ(field.chosen(got), field.chosen(want));
        }
    }
    EXPECT_EQ(got.units, want.units);
    EXPECT_EQ(got.custom_points, want.custom_points);
}

// Every row of the field table goes into the kept file and comes back from it: a field left out of the file
// would lose the user's edit of it across a logout.
TEST(KeptFile, EveryFieldOfTheTableComesBack) {
    const api::ProfileForm form = every_field_set();
    const api::ProfileForm blank = api::ProfileForm::blank("");
    for (const api::ProfileField& field : api::kProfileFields) {
        SCOPED_TRACE(field.label);
        if (field.text != nullptr) {
            EXPECT_NE(form.*field.text, blank.*field.text);
        } else if (field.maybe_text != nullptr) {
            EXPECT_NE(form.*field.maybe_text, blank.*field.maybe_text);
        } else {
            EXPECT_NE(field.chosen(form), field.chosen(blank)) << "the test's value is the blank form's";
        }
    }

    TempDir home;
    ASSERT_TRUE(recovery::keep(home.path(), recovery::Kept{api::ProfileId("alpha.xlsx"), form}));
    auto taken = recovery::take(home.path()).kept;
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->id, std::optional(api::ProfileId("alpha.xlsx")));
    expect_same_fields(taken->form, form);
    EXPECT_FALSE(recovery::take(home.path()).kept) << "taken once";

    // Reticle and custom model may be missing, and stay so.
    api::ProfileForm lacking = form;
    lacking.reticle.reset();
    lacking.custom_model.reset();
    auto back = recovery::from_text(recovery::to_text(recovery::Kept{std::nullopt, lacking}));
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->id.has_value());
    expect_same_fields(back->form, lacking);
}

// A kept file that the previous version wrote, with its own names for the fields, still gives back the form.
TEST(KeptFile, AFileOfThePreviousVersionIsReadThroughItsNames) {
    const std::string earlier = R"({
  "choices": {
    "focal_plane": 1, "pressure_kind": 1, "scope_units": 1, "unit_altitude": 1, "unit_diameter": 3,
    "unit_distance": 2, "unit_length": 1, "unit_pressure": 2, "unit_temperature": 1, "unit_velocity": 1,
    "unit_weight": 1, "unit_wind": 2, "zero_pressure_kind": 1
  },
  "custom_model": "Custom model 22 ș",
  "custom_points": [[0.5, 0.25], [1.5, 0.3125]],
  "drag": "Custom",
  "kind": "VeskBallistic unsaved edits",
  "profile": "alpha.xlsx",
  "reticle": "Reticle 16 ș",
  "texts": {
    "altitude": "Altitude 35 ș", "barrel_length": "Barrel length 7 ș", "bc": "Zozuvidez coefficient 23 ș",
    "bullet_name": "Bullet name 17 ș", "click_value": "Click value 14 ș", "diameter": "Diameter 19 ș",
    "gun_no": "Gun # 2 ș", "humidity": "Humidity 32 ș", "length": "Length 20 ș", "make": "Make 5 ș",
    "model": "Model 6 ș", "muzzle_device": "Muzzle device 8 ș", "muzzle_velocity": "Muzzle velocity 24 ș",
    "name": "Profile name 1 ș", "note": "Note 3 ș", "powder_sensitivity": "Powder sensitivity 26 ș",
    "powder_temperature": "Powder temperature 25 ș", "pressure": "Pressure 33 ș",
    "rifle_name": "Rifle name 4 ș", "shot_angle": "Shot angle 28 ș", "sight_height": "Sight height 9 ș",
    "target_distance": "Target distance 27 ș", "temperature": "Temperature 31 ș",
    "twist": "Twist, 1 turn in 10 ș", "weight": "Weight 18 ș", "wind_from": "Wind from 30 ș",
    "wind_speed": "Wind speed 29 ș", "zero_altitude": "Zero altitude 40 ș",
    "zero_distance": "Zero distance 12 ș", "zero_humidity": "Zero humidity 39 ș",
    "zero_pressure": "Zero pressure 37 ș", "zero_temperature": "Zero temperature 36 ș"
  },
  "twist_right": false
}
)";
    const api::ProfileForm want = every_field_set();
    auto kept = recovery::from_text(earlier);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->id, std::optional(api::ProfileId("alpha.xlsx")));
    expect_same_fields(kept->form, want);
}

// The version of the file the edits were made on and the form as read from it go through the file too.
TEST(KeptFile, TheStampAndTheFormAsReadComeBack) {
    const api::ProfileForm form = every_field_set();
    api::ProfileForm read = api::ProfileForm::blank("As read");
    read.custom_model = "model";
    const api::FileStamp stamp{1, 18'446'744'073'709'551'615u, 3, -4, 9'223'372'036'854'775'807};
    auto back = recovery::from_text(
        recovery::to_text(recovery::Kept{api::ProfileId("alpha.xlsx"), form, stamp, read}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->stamp, std::optional(stamp));
    ASSERT_TRUE(back->read.has_value());
    expect_same_fields(*back->read, read);
    expect_same_fields(back->form, form);
}

// Only what the user changed goes onto the profile as its file is now: every other field keeps the file's
// value, the one behind its text included; the form takes the units the edits were made in.
TEST(KeptEdits, OnlyTheEditedFieldsGoOntoTheFileAsItIsNow) {
    api::ProfileForm read = api::ProfileForm::blank("Alpha");
    read.note = "as read";
    read.muzzle_velocity = "900";
    read.bc = "0.25";
    read.switch_display(
        {api::TempUnit::c, api::AltUnit::m, api::LenUnit::mm, api::DistUnit::m, api::SpeedUnit::mps});
    recovery::Kept kept{api::ProfileId("alpha.xlsx"), read, std::nullopt, read};
    kept.form.note = "mine";

    // The file now, in other units.
    api::ProfileForm current = api::ProfileForm::blank("Alpha");
    current.note = "as read";
    current.muzzle_velocity = "3000";
    current.gun_no = "7";
    current.bc = "0.25";
    current.bare[1] = api::ExactBare{"0.25", 0.2512345};  // the file's own coefficient behind "0.25"

    const auto edited = recovery::edited_fields(kept, current);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0]->label, "Note");
    EXPECT_EQ(recovery::edit_lines(kept, current), std::vector<std::string>{"Note: “mine”"});

    const api::ProfileForm merged = recovery::with_edits(kept, current);
    EXPECT_EQ(merged.units, kept.form.units);
    EXPECT_EQ(merged.note, "mine");
    EXPECT_EQ(merged.gun_no, "7");
    EXPECT_EQ(merged.muzzle_velocity, "914.4");
    ASSERT_TRUE(merged.bare[1].has_value());
    EXPECT_EQ(merged.bare[1]->value, 0.2512345);

    // A custom drag curve picked goes with the drag model, and is said as it.
    kept.form.drag_choice = api::DragChoice::Custom;
    kept.form.custom_model = "Mine";
    kept.form.custom_points = {{0.5, 0.3}, {1.0, 0.4}};
    const api::ProfileForm with_curve = recovery::with_edits(kept, current);
    EXPECT_EQ(with_curve.drag_choice, api::DragChoice::Custom);
    EXPECT_EQ(with_curve.custom_model, std::optional<std::string>("Mine"));
    EXPECT_EQ(with_curve.custom_points, kept.form.custom_points);
    EXPECT_EQ(recovery::edit_lines(kept, current),
              (std::vector<std::string>{"Note: “mine”", "Drag model: Custom", "Custom model: “Mine”"}));
}

// Each window keeps its edits in a file of its own and writes over that file alone; a start takes the
// oldest and tells how many wait.
TEST(KeptFile, EachWindowKeepsItsOwnFile) {
    TempDir home;
    recovery::Kept first{std::nullopt, api::ProfileForm::blank("First")};
    const recovery::Kept second{std::nullopt, api::ProfileForm::blank("Second")};
    auto first_file = recovery::keep(home.path(), first);
    ASSERT_TRUE(first_file) << first_file.error();
    EXPECT_EQ(first_file->filename(), recovery::kFileName);
    auto second_file = recovery::keep(home.path(), second);
    ASSERT_TRUE(second_file) << second_file.error();
    EXPECT_EQ(second_file->filename(), "vesk-ballistic-unsaved-2.json");
    first.form.name = "First again";
    EXPECT_EQ(recovery::keep(home.path(), first, *first_file), *first_file);
    // Files of other names are none of them.
    std::ofstream(home.path() / "vesk-ballistic-unsaved-x.json") << "{}";
    std::ofstream(home.path() / "vesk-ballistic-unsaved.json.damaged") << "{}";
    EXPECT_EQ(recovery::kept_files(home.path()),
              (std::vector<std::filesystem::path>{*second_file, *first_file}));

    const recovery::Taken oldest = recovery::take(home.path());
    ASSERT_TRUE(oldest.kept);
    EXPECT_EQ(oldest.kept->form.name, "Second");
    EXPECT_EQ(oldest.waiting, 1u);
    const recovery::Taken next = recovery::take(home.path());
    ASSERT_TRUE(next.kept);
    EXPECT_EQ(next.kept->form.name, "First again");
    EXPECT_EQ(next.waiting, 0u);
    EXPECT_FALSE(next.unreadable);
}

}  // namespace
}  // namespace vesk::ui
