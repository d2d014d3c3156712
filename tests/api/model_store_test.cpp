/*
 * Checks how drag models are read, moved and saved as workbooks in a store with two areas, Models
 * and Profiles. Most tests put raw bytes straight into an in-memory store, call one of the
 * functions that read, locate, save or rename, and then compare the returned library and problems
 * with the files left behind. Damaged or clashing files are expected back as problems beside a
 * usable library, while a failing store operation is expected to fail the whole call. The last
 * test repeats the move and a rename on real folders.
 */
#include "api/model_store.h"

#include <gtest/gtest.h>

#include <string>

#include "api/change_log.h"
#include "api/model_sheet.h"
#include "api/workbook.h"
#include "store_fixtures.h"

namespace vesk::api {
namespace {

using model_sheet::model_file_name;
using test::sample_profile;
using test::ScratchFolder;

// The curve has three points, with the middle one 0.1 higher: the default cd gives 0.3, 0.4, 0.3,
// the same points older_library writes. Passing another cd makes an edited model that differs from
// the stored one under the same name. EXPECT is used because ASSERT can't return from a function
// that gives a value; on failure a default model comes back and the test goes on.
BulletModel curve_model(const std::string& name, double cd = 0.3) {
    auto model = BulletModel::solve(name, CdCurve{{{0.5, cd}, {1.0, cd + 0.1}, {2.0, cd}}});
    EXPECT_TRUE(model.has_value());
    return model ? *model : BulletModel{};
}

// Gives workbook bytes to place directly in store.files. This goes round save_model, so no change
// log appears and no name check runs, which lets a test set up states that saving would refuse.
Bytes model_workbook(const BulletModel& model) {
    auto bytes = model_sheet::write_model(model, DisplayUnits{});
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
}

// Builds the JSON of an older library, giving every model the same curve. Names are pasted in
// unescaped, so a name with a quote or a backslash would break the JSON.
std::string older_library(const std::vector<std::string>& names) {
    std::string models;
    for (const auto& name : names) {
        // The text is empty only before the first model, so commas fall between entries; no names
        // at all gives an empty array.
        if (!models.empty()) models += ",";
        models +=
            R"({"version": 1, "name": ")" + name +
            R"(", "curve": [[0.5, 0.3], [1, 0.4], [2, 0.3]], "inputs": {"kind": "cd_curve", "points": [[0.5, 0.3], [1, 0.4], [2, 0.3]]}})";
    }
    return R"({"version": 1, "models": [)" + models + "]}";
}

// Keeps the library's order, so comparing the result checks the order of the models as well as
// their names.
std::vector<std::string> names_of(const ModelLibrary& library) {
    std::vector<std::string> out;
    for (const auto& m : library.models) out.push_back(m.name);
    return out;
}

TEST(ReadModels, BothFoldersAndClashes) {
    MemoryStore store;
    EXPECT_TRUE(read_models(store)->library.models.empty());
    EXPECT_TRUE(read_models(store)->problems.empty());

    // The first two files have the same name but for case. The one in Models wins and the one in
    // the profiles folder is left out without a problem, although the model inside it has another
    // name.
    store.files[Area::Models]["a.model.xlsx"] = model_workbook(curve_model("A"));
    store.files[Area::Profiles]["A.model.xlsx"] = model_workbook(curve_model("A from the profiles folder"));
    store.files[Area::Profiles]["b.model.xlsx"] = model_workbook(curve_model("B"));
    // The file names differ here, but the models inside are "b" and "B", which count as one name.
    // The second one read is reported as a clash.
    store.files[Area::Profiles]["b-copy.model.xlsx"] = model_workbook(curve_model("b"));
    store.files[Area::Models]["broken.model.xlsx"] = to_bytes("not a workbook");
    // Names starting with "~$" or a dot are passed over without a problem. The dot file below
    // holds a valid workbook, so it is the file name that decides.
    store.files[Area::Models]["~$a.model.xlsx"] = to_bytes("lock");
    store.files[Area::Models][".c.model.xlsx"] = model_workbook(curve_model("Hidden"));
    // The ending is matched by exact case: this valid workbook gives neither a model nor a
    // problem.
    store.files[Area::Models]["d.model.XLSX"] = model_workbook(curve_model("Upper"));

    const auto read = read_models(store);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // The profiles folder is walked in the store's order: b-copy comes before b.
    EXPECT_EQ(names_of(read->library), (std::vector<std::string>{"A", "b"}));
    // ASSERT, because the lines below index both entries. The Models problem comes first, as that
    // folder is read before the profiles folder.
    ASSERT_EQ(read->problems.size(), 2u);
    EXPECT_EQ(read->problems[0].file, "broken.model.xlsx");
    // rfind with position 0 can match only at the start, so this tests the beginning of the text
    // and leaves the reader's own reason open.
    EXPECT_EQ(read->problems[0].text.rfind("not a spreadsheet: ", 0), 0u) << read->problems[0].text;
    EXPECT_EQ(read->problems[1], (ModelProblem{"b.model.xlsx", "A model named \"B\" already exists."}));

    MemoryStore failing;
    failing.files[Area::Models]["a.model.xlsx"] = model_workbook(curve_model("A"));
    // The store asks this hook about an operation by its name; nullopt lets it go on. A file that
    // can't be fetched fails the whole reading, unlike "broken.model.xlsx" above, which was
    // fetched but held no workbook.
    failing.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "read_in") return StoreError::io("unreadable");
        return std::nullopt;
    };
    EXPECT_EQ(read_models(failing).error().message(), "storage error: unreadable");
}

TEST(ReadModels, OlderLibraryIsMovedOnce) {
    MemoryStore store;
    store.files[Area::Models]["a.model.xlsx"] = model_workbook(curve_model("A"));
    // "a" is the same name as the stored "A", so only "New One" needs a workbook. Its file name is
    // in lower case with a hyphen for the space.
    store.files[Area::Profiles][std::string(kOlderModelLibrary)] = to_bytes(older_library({"a", "New One"}));
    const auto read = read_models(store);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_TRUE(read->problems.empty());
    EXPECT_EQ(names_of(read->library), (std::vector<std::string>{"A", "New One"}));
    EXPECT_TRUE(store.files[Area::Models].contains("new-one.model.xlsx"));
    EXPECT_FALSE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
    // No change log for moved models.
    EXPECT_FALSE(store.files[Area::Models].contains("new-one.model.log.xlsx"));
    // With the older library gone, this reading has only the workbooks to go by, so it shows that
    // the move lost nothing.
    const auto again = read_models(store);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(names_of(again->library), (std::vector<std::string>{"A", "New One"}));

    // All models already there: nothing written, the older file deleted.
    MemoryStore all_there;
    all_there.files[Area::Models]["a.model.xlsx"] = model_workbook(curve_model("A"));
    // The spaces around the name and its case are ignored, so " a " counts as the stored "A".
    all_there.files[Area::Profiles][std::string(kOlderModelLibrary)] = to_bytes(older_library({" a "}));
    // A copy of the whole area, so the comparison below would catch an added, removed or rewritten
    // file.
    const auto models_before = all_there.files[Area::Models];
    ASSERT_TRUE(read_models(all_there).has_value());
    EXPECT_EQ(all_there.files[Area::Models], models_before);
    EXPECT_FALSE(all_there.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
}

// The older library may be deleted only once each of its models can be read from a workbook. Each
// block sets up one reason why that fails, with a store of its own, and expects the library file
// to stay.
TEST(ReadModels, OlderLibraryIsNeverDeletedBeforeEveryModelIsSafe) {
    {
        // "Load 2" and "load-2" are different model names, but both give load-2.model.xlsx. The
        // first gets the file and the second is reported against the older library, which then
        // holds its only copy.
        SCOPED_TRACE("two names that give one file name");
        MemoryStore store;
        store.files[Area::Profiles][std::string(kOlderModelLibrary)] =
            to_bytes(older_library({"Load 2", "load-2"}));
        const auto read = read_models(store);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(names_of(read->library), (std::vector<std::string>{"Load 2"}));
        ASSERT_EQ(read->problems.size(), 1u);
        EXPECT_EQ(read->problems[0].file, kOlderModelLibrary);
        EXPECT_NE(read->problems[0].text.find("\"load-2\""), std::string::npos) << read->problems[0].text;
        EXPECT_TRUE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
        // The workbook written holds the first model, not the second written over it.
        const auto back = model_sheet::read_model(
            std::span<const std::uint8_t>(store.files[Area::Models]["load-2.model.xlsx"]));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->name, "Load 2");
        // The next reading finds the same, and still keeps the file.
        const auto again = read_models(store);
        ASSERT_TRUE(again.has_value());
        // Still one problem: "Load 2" now counts as already moved, while "load-2" finds its file
        // name taken again.
        EXPECT_EQ(again->problems.size(), 1u);
        EXPECT_TRUE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
    }
    {
        SCOPED_TRACE("a file of that name in Models that can't be read is not replaced");
        MemoryStore store;
        store.files[Area::Models]["x.model.xlsx"] = to_bytes("the user's damaged file");
        store.files[Area::Profiles][std::string(kOlderModelLibrary)] = to_bytes(older_library({"X"}));
        const auto read = read_models(store);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(store.files[Area::Models]["x.model.xlsx"], to_bytes("the user's damaged file"));
        EXPECT_TRUE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
        // One problem is for the workbook that can't be read, the other for the model that could
        // not be moved because its file name is taken.
        EXPECT_EQ(read->problems.size(), 2u);
    }
    {
        SCOPED_TRACE("a workbook of that name in the profiles folder is not hidden");
        MemoryStore store;
        store.files[Area::Profiles]["x.model.xlsx"] = model_workbook(curve_model("X"));
        // "x!" gives the file name x.model.xlsx too. Writing it to Models would hide the workbook
        // of "X" in the profiles folder, since a file in Models wins over one of the same name
        // there.
        store.files[Area::Profiles][std::string(kOlderModelLibrary)] = to_bytes(older_library({"x!"}));
        const auto read = read_models(store);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(names_of(read->library), (std::vector<std::string>{"X"}));
        EXPECT_FALSE(store.files[Area::Models].contains("x.model.xlsx"));
        EXPECT_TRUE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
        EXPECT_EQ(read->problems.size(), 1u);
    }
    {
        SCOPED_TRACE("a damaged older library is kept and reported");
        MemoryStore store;
        // JSON cut off in the middle. The damage comes back as a problem, not as an error, so the
        // reading itself still succeeds.
        store.files[Area::Profiles][std::string(kOlderModelLibrary)] = to_bytes("{\"models\": [");
        const auto read = read_models(store);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->problems.size(), 1u);
        EXPECT_EQ(read->problems[0].file, kOlderModelLibrary);
        EXPECT_EQ(read->problems[0].text.rfind("the model library is damaged: ", 0), 0u)
            << read->problems[0].text;
        EXPECT_TRUE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
    }
    {
        SCOPED_TRACE("a failed write keeps the older library; the next reading finishes the move");
        MemoryStore store;
        store.files[Area::Profiles][std::string(kOlderModelLibrary)] =
            to_bytes(older_library({"One", "Two"}));
        store.fault = [](std::string_view op, Area, std::string_view name) -> std::optional<StoreError> {
            // Only the second write fails, which leaves the move half done: "One" has its
            // workbook, "Two" does not, and the older library must still be there.
            if (op == "write_in" && name == "two.model.xlsx") return StoreError::io("disk full");
            return std::nullopt;
        };
        EXPECT_EQ(read_models(store).error().message(), "storage error: disk full");
        EXPECT_TRUE(store.files[Area::Models].contains("one.model.xlsx"));
        EXPECT_TRUE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
        // With the fault cleared, the next reading takes "One" as already moved, writes "Two" and
        // only then deletes the older library.
        store.fault = nullptr;
        const auto read = read_models(store);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(names_of(read->library), (std::vector<std::string>{"One", "Two"}));
        EXPECT_FALSE(store.files[Area::Profiles].contains(std::string(kOlderModelLibrary)));
    }
}

// The contents are no workbooks, so the answer rests on file names alone. A name found in neither
// area is a successful result that holds nullopt, not an error.
TEST(ModelArea, FindsTheFile) {
    MemoryStore store;
    store.files[Area::Models]["a.model.xlsx"] = to_bytes("x");
    store.files[Area::Profiles]["b.model.xlsx"] = to_bytes("x");
    EXPECT_EQ(*model_area(store, "a.model.xlsx"), Area::Models);
    EXPECT_EQ(*model_area(store, "b.model.xlsx"), Area::Profiles);
    EXPECT_EQ(*model_area(store, "c.model.xlsx"), std::nullopt);
}

TEST(SaveModel, NewEditedRenamedAndMoved) {
    test::LoggedMemoryStore store;
    // The last argument is the name the model was stored under until now; nullopt means a new
    // model, which must not take over an existing file.
    ASSERT_TRUE(save_model(store, curve_model("My Model"), std::nullopt).has_value());
    ASSERT_TRUE(store.files[Area::Models].contains("my-model.model.xlsx"));
    EXPECT_EQ(store.content_types["2/my-model.model.xlsx"], kWorkbookContentType);
    EXPECT_TRUE(store.files[Area::Models].contains("my-model.model.log.xlsx"));

    // A new model whose file is taken, in Models or in the profiles folder.
    EXPECT_EQ(save_model(store, curve_model("my model"), std::nullopt).error().message(),
              "a profile named like this already exists (my-model.model.xlsx)");
    // Placed in the profiles folder only: a new model must not take this name either, although
    // Models has no such file.
    store.files[Area::Profiles]["p.model.xlsx"] = model_workbook(curve_model("P"));
    EXPECT_EQ(save_model(store, curve_model("P"), std::nullopt).error().kind, StoreError::Kind::Exists);

    // Edited under a name with the same file: replaced, change rows logged.
    const Bytes log_before = store.files[Area::Models]["my-model.model.log.xlsx"];
    // Two spaces still give one hyphen, so "My  Model" keeps the file my-model.model.xlsx. The
    // save replaces that workbook, and the name inside it takes the new spelling.
    ASSERT_TRUE(save_model(store, curve_model("My  Model", 0.35), "My Model").has_value());
    EXPECT_NE(store.files[Area::Models]["my-model.model.log.xlsx"], log_before);
    EXPECT_EQ(model_sheet::read_model(
                  std::span<const std::uint8_t>(store.files[Area::Models]["my-model.model.xlsx"]))
                  ->name,
              "My  Model");

    // Given another name: new workbook, log moved, former workbook gone.
    ASSERT_TRUE(save_model(store, curve_model("Renamed"), "My  Model").has_value());
    EXPECT_TRUE(store.files[Area::Models].contains("renamed.model.xlsx"));
    EXPECT_TRUE(store.files[Area::Models].contains("renamed.model.log.xlsx"));
    EXPECT_FALSE(store.files[Area::Models].contains("my-model.model.xlsx"));
    EXPECT_FALSE(store.files[Area::Models].contains("my-model.model.log.xlsx"));

    // A given name whose file another model holds.
    EXPECT_EQ(save_model(store, curve_model("P"), "Renamed").error().kind, StoreError::Kind::Exists);

    // A model whose only workbook lies in the profiles folder moves to Models.
    ASSERT_TRUE(save_model(store, curve_model("P", 0.32), "P").has_value());
    // The former name is "P" itself, so the file in the profiles folder is the model's own and
    // doesn't count as taken. The save writes to Models and removes the old copy, leaving one
    // workbook of that name.
    EXPECT_TRUE(store.files[Area::Models].contains("p.model.xlsx"));
    EXPECT_FALSE(store.files[Area::Profiles].contains("p.model.xlsx"));
}

// A model name whose change log couldn't be named beside its workbook is refused, with why; a model already
// stored under such a name keeps saving, and logs its changes under a shortened name.
TEST(SaveModel, ANameTooLongForItsChangeLogIsRefusedUnlessAlreadyStored) {
    test::LoggedMemoryStore store;
    // 241 letters: a workbook name of 252 bytes, a change log name of 256.
    const std::string name(241, 'a');
    // ".model.xlsx" adds 11 bytes, 241 + 11 = 252, which fits. ".model.log.xlsx" adds 15, 241 + 15
    // = 256, one over the limit of 255, so 240 letters is the longest name a new model may have.
    const std::string file = name + ".model.xlsx";
    const auto refused = save_model(store, curve_model(name), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error().message(),
        "the name is too long for a file name: with its change log's name it would take 256 bytes of the "
        "255 a file name may have; shorten it by 1 bytes");
    // The refusal comes before anything is written, so neither a workbook nor a log is left
    // behind.
    EXPECT_TRUE(store.files[Area::Models].empty());
    // Renaming a model to it is refused the same way.
    ASSERT_TRUE(save_model(store, curve_model("Short"), std::nullopt).has_value());
    EXPECT_EQ(save_model(store, curve_model(name), "Short").error().kind, StoreError::Kind::LongName);
    EXPECT_TRUE(store.files[Area::Models].contains("short.model.xlsx"));

    // Put in place directly, because save_model would refuse the name. Saving it under its own
    // name must then work, or a model already stored this way could no longer be edited.
    store.files[Area::Models][file] = model_workbook(curve_model(name));
    ASSERT_TRUE(save_model(store, curve_model(name, 0.35), name).has_value());
    const std::string log = change_log::log_name(file);
    EXPECT_LE(log.size(), kMaxFileNameBytes);
    EXPECT_TRUE(log.ends_with(".log.xlsx")) << log;
    EXPECT_TRUE(store.files[Area::Models].contains(log));
    // Both names begin with the same 241 letters, so merely cutting them to length would give one
    // log for two models.
    EXPECT_NE(log, change_log::log_name(name + "b.model.xlsx")) << "another long name has a log of its own";
}

// Only "30" of either name is ASCII, so both would have had the older file name 30.model.xlsx. The
// file belongs to the model whose name is inside it; the other model gets the name model_file_name
// gives.
TEST(SaveModel, AModelInItsOlderAsciiWorkbookIsSavedInPlaceAndAnotherNameGetsItsOwn) {
    const std::string bullet = "\xD0\x9F\xD1\x83\xD0\xBB\xD1\x8F 30";                 // Пуля 30
    const std::string other = "\xD0\x94\xD1\x80\xD1\x83\xD0\xB3\xD0\xB0\xD1\x8F 30";  // Другая 30
    test::LoggedMemoryStore store;
    // As an earlier version left it.
    store.files[Area::Models]["30.model.xlsx"] = model_workbook(curve_model(bullet));
    EXPECT_EQ(model_file_for(store, bullet).value(), "30.model.xlsx");
    EXPECT_EQ(model_file_for(store, other).value(), model_file_name(other));

    ASSERT_TRUE(save_model(store, curve_model(bullet, 0.35), bullet).has_value());
    ASSERT_TRUE(save_model(store, curve_model(other), std::nullopt).has_value());
    EXPECT_EQ(store.files[Area::Models].size(), 4u);  // two workbooks, two logs
    // A second workbook under the newer name would leave two files holding one model name, which
    // read_models reports as a clash.
    EXPECT_FALSE(store.files[Area::Models].contains(model_file_name(bullet)));
    auto read = read_models(store);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->problems.empty());
    EXPECT_EQ(read->library.models.size(), 2u);

    // A new model of the same name finds its workbook taken.
    EXPECT_EQ(save_model(store, curve_model(bullet), std::nullopt).error().kind, StoreError::Kind::Exists);
}

TEST(SaveModel, ARenameOntoALeftOverLogKeepsItsRows) {
    test::LoggedMemoryStore store;
    // This reference is used across the saves below, so it relies on the store changing this
    // area's map in place.
    auto& models = store.files[Area::Models];
    // The log of a model workbook that was removed by hand stays under its name.
    models["b.model.log.xlsx"] =
        change_log::append(std::nullopt, {{"File", "", "created"}}, "2020-01-01", "00:00:00", "old").value();
    ASSERT_TRUE(save_model(store, curve_model("A"), std::nullopt).has_value());
    // Only a log is left under "b", not a workbook, so the name is free. The log of "A" must be
    // joined to the rows already there, not replace them.
    ASSERT_TRUE(save_model(store, curve_model("B"), "A").has_value());
    EXPECT_FALSE(models.contains("a.model.log.xlsx"));
    auto book = read_workbook(std::span<const std::uint8_t>(models["b.model.log.xlsx"]));
    ASSERT_TRUE(book);
    const SheetData* sheet = book->find("Change log");
    ASSERT_NE(sheet, nullptr);
    std::vector<std::string> devices;
    std::vector<std::string> fields;
    // Starts at 1 to pass over the heading row. Column 2 holds the field and column 5 the device,
    // the last argument given to append above.
    for (std::uint32_t r = 1; r < sheet->rows; ++r) {
        devices.push_back(display_text(sheet->at(r, 5)));
        fields.push_back(display_text(sheet->at(r, 2)));
    }
    EXPECT_EQ(devices.front(), "old");
    // The first "File" is the left-over row, the second is the creation of "A", and the last two
    // come from the rename. The old rows stay in front.
    EXPECT_EQ(fields, (std::vector<std::string>{"File", "File", "File name", "Model name"}));
}

TEST(RenameModelInProfiles, OnlyProfilesNamingTheModel) {
    MemoryStore store;
    // The same points go into each custom model, so only the model name can decide which profiles
    // are changed.
    const std::vector<std::pair<double, double>> points{{0.5, 0.3}, {1.0, 0.4}, {2.0, 0.3}};
    Profile a = sample_profile("A");
    a.bullet.drag_model = DragModelSetting::custom(points, "My Model");
    Profile b = sample_profile("B");
    b.bullet.drag_model = DragModelSetting::custom(points, "Other");
    Profile c = sample_profile("C");
    Profile d = sample_profile("D");
    d.bullet.drag_model = DragModelSetting::custom(points, "MY MODEL");
    for (const auto& p : {a, b, c, d}) ASSERT_TRUE(store.save(p).has_value());
    const auto before_b = store.files[Area::Profiles]["b.xlsx"];
    const auto before_c = store.files[Area::Profiles]["c.xlsx"];

    // Spaces around the name and its case are ignored, so it matches both "My Model" and "MY
    // MODEL". The result counts the profiles saved: A and D.
    const auto saved = rename_model_in_profiles(store, "  my model ", "New Name");
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    EXPECT_EQ(*saved, 2u);
    EXPECT_EQ(store.load(ProfileId("a.xlsx"))->bullet.drag_model.model, "New Name");
    // Only the name changes; the profile keeps its own copy of the curve's points.
    EXPECT_EQ(store.load(ProfileId("d.xlsx"))->bullet.drag_model.points.size(), points.size());
    EXPECT_EQ(store.files[Area::Profiles]["b.xlsx"], before_b);
    EXPECT_EQ(store.files[Area::Profiles]["c.xlsx"], before_c);
}

TEST(ModelStore, LocalFolder) {
    ScratchFolder scratch;
    // Models is created beside the profiles folder, not in it, so profiles is made one level down
    // to keep both inside the scratch folder.
    const auto profiles = scratch.path() / "profiles";
    std::filesystem::create_directories(profiles);
    LocalFolderStore store(profiles);
    ASSERT_TRUE(
        store.write_file(kOlderModelLibrary, to_bytes(older_library({"Old"})), kJsonContentType).has_value());
    const auto read = read_models(store);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(names_of(read->library), (std::vector<std::string>{"Old"}));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "Models" / "old.model.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(profiles / kOlderModelLibrary));
    // A rename on disk: the new workbook is written and the former one is gone afterwards, as with
    // the in-memory store.
    ASSERT_TRUE(save_model(store, curve_model("Newer"), "Old").has_value());
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "Models" / "newer.model.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "Models" / "old.model.xlsx"));
}

}  // namespace
}  // namespace vesk::api
