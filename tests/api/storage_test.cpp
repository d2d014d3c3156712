/*
 * Exercises profile storage from the naming rule up to cached listings, mostly against real files
 * in a scratch folder. The early tests call the pure functions for names, listings and folder
 * state. The fixture tests then drive a local folder store and check both what it returns and what
 * is left on disk, since a failed operation must keep the old files. A store held in memory
 * repeats the state and save rules with injected errors, which shows that they don't depend on a
 * file system. Profiles, their change logs, shot logs and the folder's state file share one base
 * folder, so many tests check that an operation on one leaves the others consistent.
 */
#include "api/storage.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/change_log.h"
#include "api/sheet.h"
#include "api/shot_log.h"
#include "api/workbook.h"
#include "tests/api/store_fixtures.h"
#include "tests/support/files.h"

namespace vesk::api {
namespace {

using ::vesk::test::put;
using ::vesk::test::slurp;

namespace fs = std::filesystem;
using test::sample_profile;
using test::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The message of a failed result; empty for a success.
template <class Result>
std::string problem_of(const Result& result) {
    // Turns success and failure into one comparable string, so a table of cases can use an empty
    // expected text for "read without error". The result type only has to test as a bool and have
    // an error with a message().
    return result ? std::string() : result.error().message();
}

// The kernel checks the effective user id, and root passes permission checks on a folder of mode
// 0555. A test that needs a write to be denied has to be skipped then, as no error would come.
bool running_as_root() {
    return ::geteuid() == 0;
}

// ---- File rules ------------------------------------------------------------------------------------

TEST(FileRules, FileNameForFollowsTheNamingRule) {
    // Letters are lower-cased, each run of other characters becomes one '-', and dashes at the
    // ends go: ".308 Win. — Match!" loses its leading dot, and the dot, blanks and long dash
    // before "Match" fold into one '-'. When nothing is left the name is "profile". Some literals
    // are split after a hex escape because a following 'b' or 'e' would be read as another hex
    // digit of it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My Load", "my-load.xlsx"},
        {"  My   Load  ", "my-load.xlsx"},
        {"6.5 Creedmoor 140gr ELD-M", "6-5-creedmoor-140gr-eld-m.xlsx"},
        {".308 Win. \xE2\x80\x94 Match!", "308-win-match.xlsx"},
        {"\xC3\x9C"
         "berlauf",
         "berlauf.xlsx"},
        {"a--b", "a-b.xlsx"},
        {"A-B", "a-b.xlsx"},
        {"Load 2", "load-2.xlsx"},
        {"load-2", "load-2.xlsx"},
        {"", "profile.xlsx"},
        {"?!.", "profile.xlsx"},
        {"\xF0\x9F\x98\x80", "profile.xlsx"},  // an emoji is no letter
        {"\xE2\x84\xAA"
         "elvin",
         "kelvin.xlsx"},                        // the Kelvin sign lower-cases to k
        {"\xC4\xB0stanbul", "i-stanbul.xlsx"},  // dotted capital I: i and a combining dot
        {"x\xFFy", "x-y.xlsx"},                 // a stray byte is just another character
    };
    // The name is printed on failure because all the cases share this one line.
    for (const auto& [name, file] : cases) EXPECT_EQ(file_name_for(name).text(), file) << name;
}

// Without this rule a name written wholly in Greek or Cyrillic would have no usable character
// left, and all such names would end up in the one fallback file.
TEST(FileRules, ANameWithoutAsciiLettersKeepsItsOwnLetters) {
    // Two spellings of a Greek capital alpha with an accent are listed: the single character CE
    // 86, and the plain letter CE 91 followed by the combining accent CC 81. Both must end as CE
    // AC, or the same name typed on two systems would make two profiles.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\xB1\xCE\xB2\xCE\xB3.xlsx"},        // a Greek word
        {"\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0",  // Винтовка
         "\xD0\xB2\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0.xlsx"},
        {"\xE6\xAD\xA5\xE6\x9E\xAA", "\xE6\xAD\xA5\xE6\x9E\xAA.xlsx"},  // 步枪
        // Separators, dots, blanks, controls, a right-to-left override and an emoji each become one '-'.
        {"  ../\xD0\xA4/\\\xD0\xA4\t\n\xE2\x80\xAE\xD0\xA4\xF0\x9F\x98\x80\xD0\xA4. ",
         "\xD1\x84-\xD1\x84-\xD1\x84-\xD1\x84.xlsx"},
        // Composed and decomposed accents give one file.
        {"\xCE\x86\xCE\xBB\xCF\x86\xCE\xB1", "\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1.xlsx"},
        {"\xCE\x91\xCC\x81\xCE\xBB\xCF\x86\xCE\xB1", "\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1.xlsx"},
        // Arabic-Indic digits are digits; a Devanagari vowel sign stays with its letter.
        {"\xD9\xA3\xD9\xA0\xD9\xA8", "\xD9\xA3\xD9\xA0\xD9\xA8.xlsx"},
        {"\xE0\xA4\xB0\xE0\xA4\xBE", "\xE0\xA4\xB0\xE0\xA4\xBE.xlsx"},
        // Accented Latin letters beside an ASCII one are still dropped, as they always were.
        {"\xC3\x89\xC3\xA9 x", "x.xlsx"},
    };
    for (const auto& [name, file] : cases) {
        // The two checks after this one matter as much as the text: the store refuses names that
        // are not plain, and a listing skips names that are not profile files, so a generated name
        // failing either would be lost.
        EXPECT_EQ(file_name_for(name).text(), file) << name;
        EXPECT_TRUE(is_plain_file_name(file)) << name;
        EXPECT_TRUE(is_profile_file(file)) << name;
    }
}

TEST(FileRules, NamesThatDifferInLettersOfAnotherScriptGiveDifferentFiles) {
    // Each case pairs the full file name with the one that keeps only ASCII characters. The second
    // is nullopt when both are the same, as for "My Load 2", and also when no ASCII letter or
    // digit is there to build it from, as for "Карабин".
    struct Case {
        std::string name;
        std::string file;
        std::optional<std::string> ascii_file;  // what earlier versions named it, when that differs
    };
    const std::vector<Case> cases = {
        {"My Load 2", "my-load-2.xlsx", std::nullopt},
        {"\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 2",  // Винтовка 2
         "\xD0\xB2\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0-2.xlsx", "2.xlsx"},
        {"\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD 2",  // Карабин 2
         "\xD0\xBA\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD-2.xlsx", "2.xlsx"},
        {"\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD",  // Карабин
         "\xD0\xBA\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD.xlsx", std::nullopt},
        // Τουφέκι .308: the Greek letters, the accent composed, and the digits.
        {"\xCE\xA4\xCE\xBF\xCF\x85\xCF\x86\xCE\xAD\xCE\xBA\xCE\xB9 .308",
         "\xCF\x84\xCE\xBF\xCF\x85\xCF\x86\xCE\xAD\xCE\xBA\xCE\xB9-308.xlsx", "308.xlsx"},
        // A Latin name with one Cyrillic letter keeps every letter, the accented Latin ones too.
        {"CZ 457 \xC3\x9C\xD0\x96", "cz-457-\xC3\xBC\xD0\xB6.xlsx", "cz-457.xlsx"},
        // 步枪 22LR: letters of another script beside ASCII letters.
        {"\xE6\xAD\xA5\xE6\x9E\xAA 22LR", "\xE6\xAD\xA5\xE6\x9E\xAA-22lr.xlsx", "22lr.xlsx"},
        // Accented Latin names keep the files they have.
        {"\xC3\x9C"
         "berlauf 7",
         "berlauf-7.xlsx", std::nullopt},
        {"Caf\xC3\xA9 .22", "caf-22.xlsx", std::nullopt},
        // Separators and dots between letters of another script stay single '-'.
        {"../\xD0\xA4/2/..", "\xD1\x84-2.xlsx", "2.xlsx"},
    };
    // Collecting the names in a set shows that no two cases collide. "Винтовка 2" and "Карабин 2"
    // are the pair to watch: both reduce to 2.xlsx when only ASCII characters are kept.
    std::set<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = file_name_for(c.name).text();
        EXPECT_EQ(file, c.file);
        EXPECT_TRUE(is_plain_file_name(file));
        EXPECT_TRUE(is_profile_file(file));
        // A leading dot would make the file hidden, and is_profile_file refuses such names, so the
        // profile would be saved but not listed.
        EXPECT_NE(file.front(), '.');
        const auto ascii = ascii_file_name_for(c.name);
        // The id is converted to an optional string first, so that "no ASCII name" and a wrong
        // ASCII name both show up in a single comparison.
        EXPECT_EQ(ascii ? std::optional<std::string>(ascii->text()) : std::nullopt, c.ascii_file);
        files.insert(file);
    }
    EXPECT_EQ(files.size(), cases.size());
}

TEST(FileRules, ProfileFilesAreToldFromEverythingElse) {
    // Both formats count, and the name need not be one that file_name_for would produce: "My
    // Load.xlsx" has capitals and a blank, as a file copied in by hand may have.
    for (std::string_view yes : {"a.xlsx", "a.json", "My Load.xlsx"})
        EXPECT_TRUE(is_profile_file(yes)) << yes;
    // The names that must not be listed are hidden files, the "~$" owner files an office program
    // leaves beside an open workbook, models, change logs, temporary files and other extensions.
    // The extension is matched in lower case only, so "a.XLSX" is out too.
    for (std::string_view no : {".x.xlsx", "~$a.xlsx", "a.model.xlsx", "a.log.xlsx", "a.xls", "a.XLSX",
                                ".vesk-ballistic-state.json", "a.xlsx.123-abc.tmp"}) {
        EXPECT_FALSE(is_profile_file(no)) << no;
    }
}

TEST(FileRules, ProfilesDirAndLegacyIdAndPlainNames) {
    // Blanks around the word and its letter case are ignored, but the rest must match in full:
    // "profile" is too short and "profiles2" too long.
    EXPECT_TRUE(is_profiles_dir("Profiles"));
    EXPECT_TRUE(is_profiles_dir("  PROFILES \t"));
    EXPECT_FALSE(is_profiles_dir("profile"));
    EXPECT_FALSE(is_profiles_dir("profiles2"));

    // Only the ending is swapped, so even a bare ".xlsx" has a twin. A name that doesn't end in
    // lower-case ".xlsx" has none, which keeps a ".json" file from being taken for its own older
    // twin.
    EXPECT_EQ(legacy_id(ProfileId("my-load.xlsx")), ProfileId("my-load.json"));
    EXPECT_EQ(legacy_id(ProfileId(".xlsx")), ProfileId(".json"));
    EXPECT_EQ(legacy_id(ProfileId("a.json")), std::nullopt);
    EXPECT_EQ(legacy_id(ProfileId("a.XLSX")), std::nullopt);

    // The last entry is given its length of 3 because a view made from the literal alone would end
    // at the zero byte and test the harmless name "a".
    for (std::string_view bad :
         std::vector<std::string_view>{"", ".", "..", "a/b", "../x", std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(is_plain_file_name(bad)) << bad;
    }
    // Only the exact names "." and ".." are refused, not everything that begins with dots; the
    // state file's own name starts with one and has to pass.
    EXPECT_TRUE(is_plain_file_name("..a"));
    EXPECT_TRUE(is_plain_file_name(".vesk-ballistic-state.json"));
}

TEST(FileRules, StoreErrorTexts) {
    // These texts reach the user, so they are pinned word for word. The kind decides the wording
    // around the detail: an io error gets "storage error: " in front, a cloud error "online
    // storage: ".
    EXPECT_EQ(StoreError::io("x: boom").message(), "storage error: x: boom");
    EXPECT_EQ(StoreError::not_found(ProfileId("a.xlsx")).message(), "profile file a.xlsx not found");
    EXPECT_EQ(StoreError::exists(ProfileId("a.xlsx")).message(),
              "a profile named like this already exists (a.xlsx)");
    EXPECT_EQ(StoreError::invalid(ProfileId("a.xlsx"), "why").message(),
              "a.xlsx is not a valid profile: why");
    EXPECT_EQ(StoreError::cloud("can't reach x").message(), "online storage: can't reach x");
    EXPECT_EQ(StoreError::shot_log(ProfileId("a.xlsx")).message(), "a.xlsx is a shot log, not a profile");
    // A name of one blank counts as no name. The profile is refused before a file is made from it,
    // with kind Profile, and the message stands without a file name or a "storage error" prefix.
    auto nameless = sample_profile("x");
    nameless.name = " ";
    auto refused = profile_file(nameless, DisplayUnits{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoreError::Kind::Profile);
    EXPECT_EQ(refused.error().message(), "profile has no name");
}

TEST(FileRules, ParseProfileByName) {
    // The pair holds the file name and the bytes made for it. Reading them back with the same name
    // closes the circle and shows that the name as typed is kept inside the workbook, not taken
    // from "my-load.xlsx".
    auto file = profile_file(sample_profile("My Load"), DisplayUnits{});
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->first.text(), "my-load.xlsx");
    auto back = parse_profile(file->first, file->second);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->name, "My Load");

    // A ".json" name holding a workbook is read as JSON and refused with the JSON reader's message.
    auto as_json = parse_profile(ProfileId("my-load.json"), file->second);
    // The ending alone picks the reader. The bytes are a sound workbook here, yet under a ".json"
    // name they go to the JSON reader and fail, so a workbook must not be renamed to ".json".
    ASSERT_FALSE(as_json);
    EXPECT_EQ(as_json.error().kind, StoreError::Kind::Invalid);
    EXPECT_THAT(as_json.error().message(), HasSubstr("my-load.json is not a valid profile: "));

    auto junk = parse_profile(ProfileId("junk.xlsx"), to_bytes("not a workbook"));
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind, StoreError::Kind::Invalid);
    EXPECT_THAT(junk.error().message(), HasSubstr("junk.xlsx is not a valid profile: "));
}

// ---- Listing ---------------------------------------------------------------------------------------

TEST(Listing, SortsPicksTheProfileInUseAndTheTickedOnes) {
    // Six results go in and five come out: three profiles and two problems. The shot log is left
    // out of both lists, since it is a known kind of file rather than a damaged profile.
    ProfileListing listing;
    listing.push(ProfileId("c.xlsx"), sample_profile("c"));
    listing.push(ProfileId("b.xlsx"), sample_profile("B"));
    listing.push(ProfileId("z.xlsx"), std::unexpected(StoreError::invalid(ProfileId("z.xlsx"), "bad")));
    listing.push(ProfileId("log.xlsx"), std::unexpected(StoreError::shot_log(ProfileId("log.xlsx"))));
    listing.push(ProfileId("a.xlsx"), sample_profile("a"));
    listing.push(ProfileId("y.xlsx"), std::unexpected(StoreError::not_found(ProfileId("y.xlsx"))));
    // Sorting has to come before in_use and for_set are asked, as "the first profile" means the
    // first in this order.
    listing.sort();

    std::vector<std::string> names;
    for (const auto& p : listing.profiles) names.push_back(p.profile.name);
    EXPECT_THAT(names, ElementsAre("B", "a", "c"));  // byte order: upper case first
    ASSERT_EQ(listing.problems.size(), 2u);
    // Problems are sorted too: z.xlsx was pushed before y.xlsx and comes after it here.
    EXPECT_EQ(listing.problems[0].id.text(), "y.xlsx");
    EXPECT_EQ(listing.problems[1].error, "z.xlsx is not a valid profile: bad");

    // With nothing marked as active the first profile is used, which is "B" in byte order. The
    // same fallback applies when the marked file could not be read, and only an empty listing
    // gives a null pointer.
    EXPECT_EQ(listing.in_use(std::nullopt)->id.text(), "b.xlsx");
    EXPECT_EQ(listing.in_use(ProfileId("c.xlsx"))->id.text(), "c.xlsx");
    EXPECT_EQ(listing.in_use(ProfileId("z.xlsx"))->id.text(), "b.xlsx");  // a problem file: the first
    EXPECT_EQ(ProfileListing{}.in_use(ProfileId("a.xlsx")), nullptr);

    // No ticks, or only ticks for files that are gone, means the whole listing. A leftover tick
    // can't therefore leave the user with an empty set.
    EXPECT_EQ(listing.for_set({"gone.xlsx"}).size(), 3u);
    EXPECT_EQ(listing.for_set({}).size(), 3u);
    // The ticks are given as c, z, a, and the answer is a, c: the order is that of the listing,
    // and z is dropped because it is a problem file.
    auto ticked = listing.for_set({"c.xlsx", "z.xlsx", "a.xlsx"});
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(ticked[0].id.text(), "a.xlsx");
    EXPECT_EQ(ticked[1].id.text(), "c.xlsx");
}

// ---- Folder state ----------------------------------------------------------------------------------

TEST(FolderStateText, WritesTheExactLayout) {
    // Fields that still have their default value are left out, so an untouched state is just an
    // empty object.
    EXPECT_EQ(FolderState{}.to_text(), "{}");
    // Each field set here shows up once in the text below, in a fixed order with two blanks per
    // level. A fixed layout means that the same state gives the same bytes.
    FolderState s;
    s.starter_profiles_added = true;
    s.starter_format = 2;
    s.starter_reticles_added = true;
    s.selected_profiles = {"a.xlsx", "b.xlsx"};
    EXPECT_EQ(s.to_text(),
              "{\n"
              "  \"starter_profiles_added\": true,\n"
              "  \"starter_format\": 2,\n"
              "  \"starter_reticles_added\": true,\n"
              "  \"selected_profiles\": [\n"
              "    \"a.xlsx\",\n"
              "    \"b.xlsx\"\n"
              "  ]\n"
              "}");

    FolderState t;
    // The name holds a letter outside ASCII and two quotes: the letter goes into the text as plain
    // UTF-8, while the quotes need a backslash to keep the JSON valid.
    t.active_profile = ProfileId("\xC3\xBC \"q\".xlsx");
    t.units = DisplayUnits{};
    const std::string text = t.to_text();
    EXPECT_THAT(text,
                HasSubstr("  \"active_profile\": \"\xC3\xBC \\\"q\\\".xlsx\",\n  \"units\": {\n    \""));
    // The state must survive the trip through text unchanged, since each change is made by reading
    // the file, altering the state and writing it again.
    EXPECT_EQ(FolderState::from_text(text), t);
    EXPECT_EQ(FolderState::from_text(s.to_text()), s);
}

TEST(FolderStateText, UnusableTextsReadAsTheDefault) {
    // One bad field spoils the whole text; the good ones beside it are not kept. The number must
    // be a plain integer from 0 to 4294967295, so 4294967296 is one too many, and 2.0 or 2e0 fail
    // although they equal 2. A key given twice, text after the object and a byte order mark are
    // refused as well.
    for (std::string_view text :
         {"", "{", "[]", "null", "{} x", "{\"starter_format\": -1}", "{\"starter_format\": 2.0}",
          "{\"starter_format\": 2e0}", "{\"starter_format\": 4294967296}", "{\"selected_profiles\": null}",
          "{\"selected_profiles\": [1]}", "{\"active_profile\": \"a\", \"active_profile\": \"b\"}",
          "{\"units\": 3}", "{\"starter_reticles_added\": 1}", "\xEF\xBB\xBF{\"starter_format\": 2}"}) {
        // parse reports that the text was unusable, while from_text turns the same failure into a
        // default state. The two are checked together because "{}" also reads as the default, so
        // from_text alone can't tell a damaged file from an empty one.
        EXPECT_FALSE(FolderState::parse(text).has_value()) << text;
        EXPECT_EQ(FolderState::from_text(text), FolderState{}) << text;
    }
    EXPECT_EQ(FolderState::from_text(" { \n } "), FolderState{});
    // A null is taken as "not set" for these two fields, unlike for selected_profiles, where it
    // makes the text unusable.
    EXPECT_EQ(FolderState::from_text("{\"active_profile\": null, \"units\": null}"), FolderState{});
    // Unknown keys are skipped, whatever is nested in them, and 4294967295 is the largest value
    // that still fits in 32 bits.
    auto kept = FolderState::from_text("{\"other\": [1, {\"x\": 2}], \"starter_format\": 4294967295}");
    EXPECT_EQ(kept.starter_format, 4294967295u);
    // An unknown key doesn't survive a write: it is gone from the text made of the state that was
    // read.
    EXPECT_EQ(FolderState::from_text("{\"other\": 1, \"starter_format\": 2}").to_text(),
              "{\n  \"starter_format\": 2\n}");
    // Deep nesting is refused without going deep.
    EXPECT_EQ(FolderState::from_text(std::string(100000, '[')), FolderState{});
}

TEST(FolderStateText, MovedFollowsARenamedFile) {
    FolderState s;
    s.active_profile = ProfileId("a.json");
    s.selected_profiles = {"b.xlsx", "a.json"};
    // The active mark and the tick change in one call, and the tick keeps its place in the list.
    // Both must follow the file, or the state would go on pointing to a name that no longer
    // exists.
    s.moved(ProfileId("a.json"), ProfileId("a.xlsx"));
    EXPECT_EQ(s.active_profile, ProfileId("a.xlsx"));
    EXPECT_THAT(s.selected_profiles, ElementsAre("b.xlsx", "a.xlsx"));

    FolderState t;
    // The new name is already ticked here, so one "a.json" entry is taken out instead of being
    // turned into a second "a.xlsx". One call deals with one entry, which is why three become two
    // and the other "a.json" stays.
    t.selected_profiles = {"a.xlsx", "a.json", "a.json"};
    t.moved(ProfileId("a.json"), ProfileId("a.xlsx"));
    EXPECT_THAT(t.selected_profiles, ElementsAre("a.xlsx", "a.json"));

    // A file that is neither active nor ticked changes nothing, not even when the new name is
    // unknown too.
    FolderState u = s;
    u.moved(ProfileId("zzz.xlsx"), ProfileId("q.xlsx"));
    EXPECT_EQ(u, s);
}

// ---- Atomic writes ---------------------------------------------------------------------------------

TEST(WriteAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "a.xlsx";
    // The first write creates the file and the second replaces it, so both ways through the
    // function are covered. The mode is narrowed in between to see whether it survives.
    ASSERT_TRUE(write_atomic(target, to_bytes("one")));
    ::chmod(target.c_str(), 0600);
    // A replacement made by renaming a new file over the old one takes the new file's permissions
    // unless they are copied first. Without that step a private file of mode 0600 could become
    // readable to others on its first save.
    ASSERT_TRUE(write_atomic(target, to_bytes("two")));
    EXPECT_EQ(slurp(target), "two");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file's permissions stay
    // One entry in the folder means the temporary file was renamed into place and not left beside
    // the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteAtomic, FailuresNameTheFileAndKeepWhatWasThere) {
    ScratchFolder dir;
    // The parent folder doesn't exist and is not created here: making folders is left to the
    // store's own writes, which a later test covers.
    auto missing = write_atomic(dir.path() / "nowhere" / "a.xlsx", to_bytes("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, StoreError::Kind::Io);
    EXPECT_THAT(missing.error().message(), HasSubstr("nowhere"));
    EXPECT_THAT(missing.error().message(), HasSubstr("No such file or directory"));

    // A folder where the file should be: the rename fails, the folder and its content stay, no leftovers.
    put(dir.path() / "b.xlsx" / "inside.txt", "keep");
    auto blocked = write_atomic(dir.path() / "b.xlsx", to_bytes("x"));
    ASSERT_FALSE(blocked);
    EXPECT_THAT(blocked.error().message(), HasSubstr("b.xlsx"));
    // The user's file is named, never the temporary one.
    for (const auto& failed : {missing, blocked}) {
        // Both failures are checked alike, though one happens before a temporary file can be made
        // and the other after. An error naming the temporary file would tell the user about
        // something they never saw.
        EXPECT_THAT(failed.error().message(), Not(HasSubstr(".tmp")));
        EXPECT_THAT(failed.error().message(), HasSubstr(".xlsx: "));
    }
    EXPECT_EQ(slurp(dir.path() / "b.xlsx" / "inside.txt"), "keep");
    // The one entry is the folder b.xlsx itself, so neither failed write left a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteAtomic, ALinkPlantedAtTheTargetIsReplacedNotFollowed) {
    ScratchFolder dir;
    put(dir.path() / "elsewhere.txt", "secret");
    fs::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "a.xlsx");
    // Renaming over a link replaces the link itself. Opening the target for writing would have
    // followed it and overwritten elsewhere.txt, a file the caller never named.
    ASSERT_TRUE(write_atomic(dir.path() / "a.xlsx", to_bytes("new")));
    EXPECT_EQ(slurp(dir.path() / "elsewhere.txt"), "secret");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "a.xlsx"));
    EXPECT_EQ(slurp(dir.path() / "a.xlsx"), "new");
}

TEST(WriteAtomic, TwoProcessesWritingOneFileNeverMixTheirBytes) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "state.json";
    // Each text is one letter repeated, so a file with bytes from both writers, or one cut short,
    // equals neither of them. The size of 100000 makes a write long enough for the other process
    // to come in between.
    const std::string a(100000, 'a');
    const std::string b(100000, 'b');
    ASSERT_TRUE(write_atomic(target, to_bytes(a)));
    // The file was written once before the fork, so the reads below find a whole file from the
    // first round on.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, as the parent can't see assertions failing in
    // another process. It leaves by _exit so that it neither goes on with the remaining tests nor
    // flushes output buffers copied from the parent.
    if (child == 0) {
        int failures = 0;
        for (int i = 0; i < 100; ++i) failures += write_atomic(target, to_bytes(b)) ? 0 : 1;
        ::_exit(failures == 0 ? 0 : 1);
    }
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        failures += write_atomic(target, to_bytes(a)) ? 0 : 1;
        const std::string seen = slurp(target);
        // Whichever process renamed last wins, so either text is right; only a mixture or a part
        // would show that a write is visible before it is complete.
        EXPECT_TRUE(seen == a || seen == b);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After 201 writes by two processes only the target is left, which also shows that each
    // cleaned up its own temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// ---- Local folder: layout and required operations --------------------------------------------------

TEST(LocalFolder, BaseFolderRule) {
    // If the last part of the path reads "profiles", its parent is the base, whatever the letter
    // case, the blanks around it or a slash at the end. Any other folder is its own base. The bare
    // "profiles" stays as it is because the path has no parent to go up to.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/x/VeskBallistic/Profiles", "/x/VeskBallistic"},
        {"/x/y/profiles", "/x/y"},
        {"/x/y/ PROFILES ", "/x/y"},
        {"/x/y/profiles/", "/x/y"},
        {"/x/y/Profiles2", "/x/y/Profiles2"},
        {"/x/y/MyProfiles", "/x/y/MyProfiles"},
        {"profiles", "profiles"},
        {"/", "/"},
    };
    for (const auto& [folder, base] : cases) {
        EXPECT_EQ(LocalFolderStore(folder).base(), fs::path(base)) << folder;
    }
    LocalFolderStore store("/x/VeskBallistic/Profiles");
    // Only the profiles are in the folder the store was given; the other areas are its siblings
    // below the base. A wrong base would therefore move models, reticles and shot logs to another
    // place without touching the profiles.
    EXPECT_EQ(store.area_path(Area::Profiles), fs::path("/x/VeskBallistic/Profiles"));
    EXPECT_EQ(store.area_path(Area::Models), fs::path("/x/VeskBallistic/Models"));
    EXPECT_EQ(store.area_path(Area::Reticles), fs::path("/x/VeskBallistic/Reticles"));
    EXPECT_EQ(store.area_path(Area::ShotLogs), fs::path("/x/VeskBallistic/Shot logs"));
    EXPECT_EQ(store.describe(), "/x/VeskBallistic/Profiles");
}

// Gives each test its own empty scratch folder with the usual layout and a store on it. The tests
// reach the same files both through the store and directly by path, so they can place files the
// store would refuse and check what it really wrote.
class LocalStoreTest : public ::testing::Test {
  protected:
    ScratchFolder dir;
    // The members are initialised in the order they are declared, and each path is built from the
    // one before it. Moving one up would build it from a member that is not constructed yet.
    fs::path base = dir.path() / "VeskBallistic";
    fs::path profiles = base / "Profiles";
    // The store is constructed before SetUp runs, so it is opened on a folder that doesn't exist
    // yet. Opening must not fail on that or depend on the folder being there.
    test::LoggedLocalStore store{profiles};

    void SetUp() override { fs::create_directories(profiles); }

    // Saves a sample profile for tests where saving is only the preparation. It uses EXPECT
    // because a fatal ASSERT can't be used in a function that returns a value; on failure the
    // caller gets an empty id.
    ProfileId save(const std::string& name) {
        auto id = store.save(sample_profile(name));
        EXPECT_TRUE(id) << id.error().message();
        return id.value_or(ProfileId());
    }
};

TEST_F(LocalStoreTest, MissingFoldersListEmptyButAMissingProfilesFolderIsAnError) {
    // A missing profiles folder is an error for list() but simply empty for file_names() and
    // names_in(). The other areas are made on their first write, so their absence is normal.
    fs::remove(profiles);
    auto listed = store.list();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, StoreError::Kind::Io);
    EXPECT_THAT(listed.error().message(), HasSubstr("Profiles"));
    EXPECT_TRUE(store.file_names().value().empty());
    EXPECT_TRUE(store.names_in(Area::Reticles).value().empty());
    // A file where the area's folder should be can't be listed: an error, not an empty list.
    put(base / "Reticles", "not a folder");
    auto blocked = store.names_in(Area::Reticles);
    ASSERT_FALSE(blocked);
    EXPECT_THAT(blocked.error().message(), HasSubstr("Reticles"));
}

TEST_F(LocalStoreTest, ListsRegularProfileFilesOnly) {
    // Alpha and beta are the only two real profiles. What follows are things with a fitting name
    // that are not regular files, a left-over temporary file, a damaged workbook and a file of
    // another kind.
    const ProfileId a = save("Alpha");
    save("beta");
    fs::create_directories(profiles / "x.xlsx");
    fs::create_symlink(profiles / a.text(), profiles / "link.xlsx");
    put(profiles / "a.xlsx.1-2.tmp", "left over");
    put(profiles / "broken.xlsx", "PK not really");
    put(profiles / "notes.txt", "hello");

    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->profiles.size(), 2u);
    EXPECT_EQ(listed->profiles[0].profile.name, "Alpha");
    EXPECT_EQ(listed->profiles[1].profile.name, "beta");
    // Only broken.xlsx counts as a problem. The folder, the link, the temporary file and the note
    // are passed over silently, as are the change logs the two saves wrote.
    ASSERT_EQ(listed->problems.size(), 1u);
    EXPECT_EQ(listed->problems[0].id.text(), "broken.xlsx");
    EXPECT_THAT(listed->problems[0].error, HasSubstr("broken.xlsx is not a valid profile: "));

    // file_names() is broader than list(): it gives regular files of any kind, so the temporary
    // file is in it, but it leaves out the folder and the link just the same.
    auto names = store.file_names().value();
    EXPECT_TRUE(std::find(names.begin(), names.end(), "a.xlsx.1-2.tmp") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "link.xlsx") == names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "x.xlsx") == names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// A folder's problems are told in its own units, from a workbook and from an older JSON file alike; a
// folder without units of its own tells them in the first units.
TEST_F(LocalStoreTest, ProblemsAreToldInTheFoldersUnits) {
    Profile thin = sample_profile("Thin air");
    // 5000 Pa is 50 hPa, half of the lowest pressure allowed, which is 100 hPa or 2.953 inches of
    // mercury. Both limits appear in the messages below.
    thin.conditions.atmosphere.pressure_pa = 5000;
    DisplayUnits metric;
    metric.temperature = TempUnit::c;
    metric.altitude = AltUnit::m;
    metric.length = LenUnit::mm;
    metric.distance = DistUnit::m;
    metric.velocity = SpeedUnit::mps;
    metric.pressure = PressUnit::hpa;
    metric.weight = MassUnit::g;
    auto bytes = sheet::write_profile(thin, metric);
    ASSERT_TRUE(bytes) << bytes.error();
    // The file is placed directly because a save refuses a workbook that doesn't read back.
    put(profiles / "thin.xlsx", std::string(bytes->begin(), bytes->end()));
    put(profiles / "thin.json", thin.to_json_value().dump());

    // Lists anew on each call, since the messages are worded while the files are read. A kept
    // listing would show the units that were set at the time.
    const auto problems = [&] {
        auto listed = store.list();
        EXPECT_TRUE(listed) << listed.error().message();
        std::vector<std::string> texts;
        for (const auto& problem : listed->problems) texts.push_back(problem.error);
        return texts;
    };
    // thin.json sorts before thin.xlsx, so its message comes first. The workbook was written in
    // metric units and is still described in inches of mercury here: the folder's units decide,
    // not those inside the file.
    EXPECT_EQ(problems(),
              (std::vector<std::string>{
                  "Pressure at the rifle must be from 2.953 to 59.06 inches of mercury",
                  "thin.xlsx is not a valid profile: Pressure at the rifle must be from 2.953 to 59.06 "
                  "inches of mercury"}));
    // Only the folder's state changes here, not the two files, and yet both messages change their
    // units.
    ASSERT_TRUE(store.set_units(metric));
    EXPECT_EQ(problems(),
              (std::vector<std::string>{
                  "Pressure at the rifle must be from 100 to 2000 hectopascals",
                  "thin.xlsx is not a valid profile: Pressure at the rifle must be from 100 to 2000 "
                  "hectopascals"}));
    auto loaded = store.load(ProfileId("thin.json"));
    // Loading one file words its error in the folder's units as well, so the user reads the same
    // text in the listing and on opening the file.
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "Pressure at the rifle must be from 100 to 2000 hectopascals");
}

TEST_F(LocalStoreTest, AFileNameThatIsNotUtf8IsListedAsAProblemThatSaysSo) {
    save("Alpha");
    const std::string odd = "caf\xE9.xlsx";  // Latin-1, as an older system or a zip may leave it
    // The bytes are a copy of a sound profile, so the name is the only thing wrong with this file
    // and the problem can't come from its content.
    ASSERT_TRUE(write_atomic(profiles / odd, store.read_file("alpha.xlsx").value().value()));

    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->profiles.size(), 1u);
    ASSERT_EQ(listed->problems.size(), 1u);
    // The byte E9 is shown as the replacement character EF BF BD. This id is therefore no longer
    // the name on disk and can't be used to open the file, which is why the message asks for a
    // rename.
    EXPECT_EQ(listed->problems[0].id.text(), "caf\xEF\xBF\xBD.xlsx");
    EXPECT_EQ(listed->problems[0].error,
              "the file name is not UTF-8 text, so it can't be opened: rename the file");
}

TEST_F(LocalStoreTest, ANameTooLongForItsChangeLogOrShotLogIsRefusedAndNothingIsWritten) {
    // A name of n letters gives a file name of n + 5 bytes, a change log name of n + 9 and shot logs named
    // n + 16 ("{name} YYYY-MM-DD.xlsx"): 239 letters is the longest name all of them take.
    struct Case {
        std::size_t letters;
        std::size_t shot_log_bytes;    // 0: saved
        std::size_t change_log_bytes;  // 0: its file name and change log fit
    };
    // The cases sit on both sides of each limit. 239 letters give a shot log of 255 bytes, which
    // fits; 240 give 256. The change log has 7 bytes more room: 246 + 9 is 255, while 247 + 9 is
    // 256.
    for (const Case c :
         {Case{239, 0, 0}, Case{240, 256, 0}, Case{246, 262, 0}, Case{247, 263, 256}, Case{300, 316, 309}}) {
        SCOPED_TRACE(c.letters);
        const std::string name(c.letters, 'a');
        const ProfileId id = file_name_for(name);
        auto saved = store.save(sample_profile(name));
        // taken() measures only the file and its change log, while a save also counts the shot
        // log. Names of 240 to 246 letters therefore pass this check and are still refused by the
        // save.
        auto taken = store.taken(id);
        if (c.shot_log_bytes == 0) {
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_TRUE(fs::exists(profiles / change_log::log_name(id.text())));
            EXPECT_TRUE(taken);
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, StoreError::Kind::LongName);
        EXPECT_EQ(
            saved.error().message(),
            fmt::format("the name is too long for a file name: its shot log's name would take {} bytes of "
                        "the 255 a file name may have; shorten it by {} bytes",
                        c.shot_log_bytes, c.shot_log_bytes - 255));
        // Creating a new profile has to apply the same limit as saving one, or the long name could
        // come in that way.
        EXPECT_FALSE(store.save_new(sample_profile(name)));
        if (c.change_log_bytes == 0) {
            EXPECT_TRUE(taken);
            continue;
        }
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().kind, StoreError::Kind::LongName);
        EXPECT_EQ(
            taken.error().message(),
            fmt::format("the name is too long for a file name: with its change log's name it would take "
                        "{} bytes of the 255 a file name may have; shorten it by {} bytes",
                        c.change_log_bytes, c.change_log_bytes - 255));
    }
    // Only the one that fits was written, with its log.
    EXPECT_EQ(store.file_names().value().size(), 2u);
}

TEST_F(LocalStoreTest, NamesInOtherScriptsAreSavedSideBySideListedAndLoadedBack) {
    const std::vector<std::string> names = {
        "\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0",  // Винтовка
        "\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD",          // Карабин
        "\xCE\xA4\xCE\xBF\xCF\x85\xCF\x86\xCE\xAD\xCE\xBA\xCE\xB9",          // Τουφέκι
        "\xE6\xAD\xA5\xE6\x9E\xAA",                                          // 步枪
    };
    // Four different names must give four different files; with the ASCII characters alone they
    // would all have nothing left and share one.
    std::set<std::string> ids;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const ProfileId id = file_name_for(name);
        // The check a new profile's save makes first: nothing is there yet under this name.
        auto there = store.exists(id);
        ASSERT_TRUE(there) << there.error().message();
        EXPECT_FALSE(*there);
        auto saved = store.save_new(sample_profile(name));
        ASSERT_TRUE(saved) << saved.error().message();
        // The id that comes back must be the one file_name_for gives, as the check for an existing
        // file was made with that id.
        EXPECT_EQ(*saved, id);
        EXPECT_TRUE(fs::is_regular_file(profiles / id.text()));
        ids.insert(id.text());
    }
    EXPECT_EQ(ids.size(), names.size());

    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_TRUE(listed->problems.empty());
    ASSERT_EQ(listed->profiles.size(), names.size());
    std::set<std::string> listed_names;
    for (const auto& entry : listed->profiles) {
        // The name read from inside each file leads back to the file's own name. Code that looks a
        // profile up by its name depends on this.
        EXPECT_EQ(entry.id, file_name_for(entry.profile.name));
        listed_names.insert(entry.profile.name);
        auto back = store.load(entry.id);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->name, entry.profile.name);
    }
    EXPECT_EQ(listed_names, std::set<std::string>(names.begin(), names.end()));

    // The same name in other letter case still finds the file it already has.
    auto twin =
        store.exists(file_name_for("\xD0\xB2\xD0\x98\xD0\x9D\xD0\xA2\xD0\x9E\xD0\x92\xD0\x9A\xD0\x90"));
    // The same word is typed here with its letter case reversed. Lower-casing has to work for
    // Cyrillic too, not only for ASCII, or a second profile would be made.
    ASSERT_TRUE(twin);
    EXPECT_TRUE(*twin);
}

TEST_F(LocalStoreTest, NamesThatShareTheirAsciiPartAreSavedAsTwoProfiles) {
    const std::string rifle = "\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 2";
    const std::string carbine = "\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD 2";
    for (const auto& name : {rifle, carbine}) {
        SCOPED_TRACE(name);
        // file_for names the file a profile of this name belongs in, and taken() then says whether
        // something else is there. In the second round the rifle is already saved, and the carbine
        // must still find its own place free.
        auto id = store.file_for(name);
        ASSERT_TRUE(id) << id.error().message();
        auto clash = store.taken(*id);
        ASSERT_TRUE(clash) << clash.error().message();
        EXPECT_EQ(*clash, std::nullopt);
        auto saved = store.save_new(sample_profile(name));
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(*saved, *id);
    }
    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->profiles.size(), 2u);
    // The order comes from the bytes: the rifle's name begins with D0 92 and the carbine's with D0
    // 9A.
    EXPECT_EQ(listed->profiles[0].profile.name, rifle);
    EXPECT_EQ(listed->profiles[1].profile.name, carbine);
    EXPECT_NE(listed->profiles[0].id, listed->profiles[1].id);
    // The ASCII-only name is used for a file that already has it, not for new ones.
    EXPECT_FALSE(fs::exists(profiles / "2.xlsx"));
}

TEST_F(LocalStoreTest, AProfileInItsOlderAsciiFileIsSavedAndRenamedInPlace) {
    const std::string rifle = "\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 2";
    const std::string carbine = "\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD 2";
    // As an earlier version left it: "Винтовка 2" in 2.xlsx.
    auto older = profile_file(sample_profile(rifle), DisplayUnits{});
    ASSERT_TRUE(older) << older.error().message();
    // The bytes are written past the store, under the ASCII-only name, because a save would choose
    // the full name.
    ASSERT_TRUE(write_atomic(profiles / "2.xlsx", older->second));

    const ProfileId in_place("2.xlsx");
    // The existing 2.xlsx is taken only because the profile inside it has this very name. Going by
    // the file name alone would hand the carbine the same file, and its first save would overwrite
    // the rifle.
    EXPECT_EQ(store.file_for(rifle).value(), in_place);
    // The same name in other letter case is the same profile; another name sharing "2" is not.
    EXPECT_EQ(store.file_for("\xD0\x92\xD0\x98\xD0\x9D\xD0\xA2\xD0\x9E\xD0\x92\xD0\x9A\xD0\x90 2").value(),
              in_place);
    EXPECT_EQ(store.file_for(carbine).value(), file_name_for(carbine));
    // A new profile of that name finds the file taken.
    auto clash = store.taken(store.file_for(rifle).value());
    ASSERT_TRUE(clash);
    EXPECT_EQ(*clash, std::optional<ProfileId>(in_place));

    auto changed = sample_profile(rifle);
    changed.rifle.sight_height_m = 0.061;
    // The save is told which file the profile came from and what its stamp was. The file keeps the
    // edit in 2.xlsx instead of starting a second one, and the stamp lets the store notice if
    // someone else has changed it since.
    auto saved = store.save(changed, SeenFile{in_place, store.stamp_of(in_place)});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, in_place);
    auto renamed =
        store.rename(in_place, "\xD0\x92\xD0\x98\xD0\x9D\xD0\xA2\xD0\x9E\xD0\x92\xD0\x9A\xD0\x90 2");
    ASSERT_TRUE(renamed) << renamed.error().message();
    // Only letter case changed, so the name still leads to 2.xlsx and the file stays where it is.
    EXPECT_EQ(*renamed, in_place);
    // The carbine goes to its own full name although 2.xlsx exists, so the two now sit side by
    // side.
    ASSERT_TRUE(store.save_new(sample_profile(carbine)));

    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->profiles.size(), 2u);
    EXPECT_EQ(listed->profiles[0].id, in_place);
    EXPECT_NEAR(listed->profiles[0].profile.rifle.sight_height_m, 0.061, 1e-9);
    EXPECT_EQ(listed->profiles[1].id, file_name_for(carbine));
    EXPECT_FALSE(fs::exists(profiles / file_name_for(rifle).text()));
    // Its change log stays beside it and holds the edit.
    EXPECT_TRUE(fs::is_regular_file(profiles / change_log::log_name("2.xlsx")));

    // A name given to it that makes a new file moves it there, leaving nothing behind.
    auto moved = store.rename(in_place, rifle + "0");
    ASSERT_TRUE(moved) << moved.error().message();
    // With "0" added the name ends in "20", so its ASCII-only form is 20.xlsx and no longer fits
    // 2.xlsx. The profile is then moved to its full name.
    EXPECT_EQ(*moved, file_name_for(rifle + "0"));
    EXPECT_FALSE(fs::exists(profiles / "2.xlsx"));
}

TEST_F(LocalStoreTest, ANameInAnotherScriptIsMeasuredInBytesAgainstTheFileNameLimit) {
    // A Cyrillic letter takes two bytes: 119 of them give shot logs named 254 bytes long, 120 one too many
    // (the profile's own file and change log would take them).
    const std::string fits = [] {
        std::string s;
        // 119 letters of two bytes make 238, and the 16 bytes of the date and ending bring the
        // shot log to 254. One more letter gives 256. Counted in letters instead of bytes, both
        // would look far below the limit.
        for (int i = 0; i < 119; ++i) s += "\xD1\x84";
        return s;
    }();
    ASSERT_TRUE(store.save(sample_profile(fits)));
    auto refused = store.save(sample_profile(fits + "\xD1\x84"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoreError::Kind::LongName);
    // Renaming a profile to it is refused as well, and leaves the profile as it was.
    auto renamed = store.rename(file_name_for(fits), fits + "\xD1\x84");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().kind, StoreError::Kind::LongName);
    // The refused rename must not have touched the old file: loading it still gives the old name.
    EXPECT_EQ(store.load(file_name_for(fits)).value().name, fits);
}

// A profile stored under such a name before it was refused (by an older version, or in a store that takes
// longer file names) keeps saving and logs its shots under a shortened file name; nothing fails.
TEST_F(LocalStoreTest, AProfileAlreadyStoredUnderATooLongNameStillSavesAndLogs) {
    std::string name;
    // 240 bytes would give a shot log of 256, one over the limit, while the profile's own file
    // still fits with 245.
    for (int i = 0; i < 120; ++i) name += "\xD0\xB6";  // 240 bytes
    Profile stored = sample_profile(name);
    // The profile is written by the lower-level call because save() refuses a new profile with
    // this name. That sets up the state this test is about.
    auto written = store.write_profile(stored, DisplayUnits{});
    ASSERT_TRUE(written) << written.error().message();
    stored.note = "edited";
    // The same name is accepted now because its file already exists; refusing it would leave the
    // user unable to store any edit.
    auto saved = store.save(stored);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(store.load(*saved).value().note, "edited");

    const shot_log::LocalStamp march7{2026, 3, 7, 8, 5, 9};
    Shot shot;
    shot.distance_m = 300;
    const auto first = shot_log::log_shot(store, stored, shot, false, DisplayUnits{}, march7);
    ASSERT_TRUE(first) << first.error().message();
    // The log's name has to be cut to fit, and the date and ending must survive the cut, since
    // they tell which file it is.
    EXPECT_LE(first->file.size(), kMaxFileNameBytes);
    EXPECT_TRUE(first->file.ends_with(" 2026-03-07.xlsx")) << first->file;
    // The ending " 2026-03-07.xlsx" is 16 bytes: a blank, ten for the date and five for the
    // extension. What is left before it must be the beginning of the profile's name.
    EXPECT_TRUE(name.starts_with(first->file.substr(0, first->file.size() - 16)));
    const auto second = shot_log::log_shot(store, stored, shot, false, DisplayUnits{},
                                           shot_log::LocalStamp{2026, 3, 8, 9, 0, 0});
    ASSERT_TRUE(second) << second.error().message();
    // The second shot is from the next day and still goes into the file dated the 7th, as its
    // second row. The existing log must therefore be found again by its shortened name.
    EXPECT_EQ(second->file, first->file);
    EXPECT_EQ(second->row_number, 2u);
}

TEST_F(LocalStoreTest, AbsenceAndNotFound) {
    // Reading a file that isn't there succeeds with an empty optional, so a caller can tell
    // absence from a failed read. Deleting or loading it is an error instead.
    EXPECT_EQ(store.read_file("none.xlsx").value(), std::nullopt);
    EXPECT_EQ(store.read_in(Area::Models, "none.model.xlsx").value(), std::nullopt);
    EXPECT_EQ(store.delete_file(ProfileId("none.xlsx")).error().message(),
              "profile file none.xlsx not found");
    EXPECT_EQ(store.delete_in(Area::Reticles, "x.reticle.svg").error().message(),
              "profile file x.reticle.svg not found");
    auto load = store.load(ProfileId("none.xlsx"));
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().kind, StoreError::Kind::NotFound);
    EXPECT_FALSE(store.exists(ProfileId("none.xlsx")).value());
    fs::create_directories(profiles / "dir.xlsx");
    // A folder counts as existing here although it is not a profile: the name is occupied, and a
    // file could not be put there.
    EXPECT_TRUE(store.exists(ProfileId("dir.xlsx")).value());
}

TEST_F(LocalStoreTest, NamesAreNeverPaths) {
    put(dir.path() / "outside.xlsx", "keep");
    // Each of these would lead outside the folder, to the folder itself or to another name than
    // the one given. The zero byte needs the explicit length, because system calls would end the
    // name there.
    for (std::string_view bad : std::vector<std::string_view>{"../outside.xlsx", "..", ".", "", "a/b.xlsx",
                                                              std::string_view("a\0b", 3)}) {
        // Reading, writing, deleting and testing for existence are checked one by one, as each
        // takes a name from the caller and has to refuse it.
        EXPECT_FALSE(store.read_file(bad)) << bad;
        EXPECT_FALSE(store.write_in(Area::Base, bad, to_bytes("x"), kJsonContentType)) << bad;
        EXPECT_FALSE(store.delete_in(Area::Profiles, bad)) << bad;
        EXPECT_FALSE(store.exists(ProfileId(std::string(bad)))) << bad;
    }
    auto refused = store.delete_file(ProfileId("../../outside.xlsx"));
    ASSERT_FALSE(refused);
    // The kind is Io, not NotFound: the name is refused as a name, and the answer doesn't tell
    // whether such a file exists.
    EXPECT_EQ(refused.error().kind, StoreError::Kind::Io);
    EXPECT_EQ(slurp(dir.path() / "outside.xlsx"), "keep");
}

TEST_F(LocalStoreTest, AreaWritesMakeTheirFolders) {
    // Nothing has made the "Shot logs" folder before this write, so the store must create it.
    // write_atomic alone would fail here.
    ASSERT_TRUE(store.write_in(Area::ShotLogs, "a 2026-01-01.xlsx", to_bytes("x"), kWorkbookContentType));
    EXPECT_EQ(slurp(base / "Shot logs" / "a 2026-01-01.xlsx"), "x");
    EXPECT_THAT(store.names_in(Area::ShotLogs).value(), ElementsAre("a 2026-01-01.xlsx"));
    // The first star takes the value out of the result, the second out of the optional that stands
    // for "no such file".
    EXPECT_EQ(to_text(**store.read_in(Area::ShotLogs, "a 2026-01-01.xlsx")), "x");
    ASSERT_TRUE(store.delete_in(Area::ShotLogs, "a 2026-01-01.xlsx"));
    EXPECT_TRUE(store.names_in(Area::ShotLogs).value().empty());
}

// ---- Local folder: state -----------------------------------------------------------------------------

TEST_F(LocalStoreTest, StateIsReadFromTheBaseFirstThenTheOlderPlace) {
    EXPECT_EQ(store.read_state().value(), FolderState{});
    // With no state file in the base, the one inside the profiles folder is read.
    put(profiles / std::string(kStateFileName), "{\"starter_format\": 1}");
    EXPECT_EQ(store.read_state()->starter_format, 1u);
    FolderState s;
    s.starter_format = 2;
    // Writes go to the base only. From then on both files exist, and the base must win, or each
    // change would seem to be lost on the next read.
    ASSERT_TRUE(store.write_state(s));
    EXPECT_EQ(slurp(base / std::string(kStateFileName)), "{\n  \"starter_format\": 2\n}");
    EXPECT_EQ(slurp(profiles / std::string(kStateFileName)), "{\"starter_format\": 1}");  // left in place
    EXPECT_EQ(store.read_state()->starter_format, 2u);
}

TEST_F(LocalStoreTest, TheOlderStarterMarkerCounts) {
    // The state says false and the empty marker file beside the profiles says otherwise: its mere
    // presence is enough to set the flag.
    put(base / std::string(kStateFileName), "{\"starter_profiles_added\": false}");
    put(profiles / ".starter-profiles-added", "");
    EXPECT_TRUE(store.read_state()->starter_profiles_added);
}

TEST_F(LocalStoreTest, ADamagedStateFileIsKeptAsideNotLostAndDoesNotBlockSaving) {
    // The object is not closed, so it can't be parsed, and it also holds a byte that is not UTF-8.
    // A copy made through decoded text would change that byte, which the comparison further down
    // would catch.
    const std::string damaged = "{\"active_profile\": \"a.xlsx\", \"selected_profiles\": [\"a\xFF.xlsx\"]";
    for (const std::string& text : {damaged, std::string("\xFF\xFE garbage")}) {
        SCOPED_TRACE(text);
        // Each text starts from an empty folder, otherwise the copy kept for the first one would
        // be counted in the second round.
        fs::remove_all(base);
        fs::create_directories(profiles);
        put(base / std::string(kStateFileName), text);

        auto state = store.read_state();
        ASSERT_TRUE(state) << state.error().message();  // a damaged file never blocks
        // Reading reports the default state without an error and leaves the file alone; putting it
        // aside is part of the write that replaces it.
        EXPECT_EQ(*state, FolderState{});
        ASSERT_TRUE(store.save(sample_profile("A")));
        ASSERT_TRUE(store.set_active(ProfileId("a.xlsx")));

        // The damaged file is kept under another name, byte for byte, and the user is told.
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(base)) {
            if (e.path().filename().string().starts_with(".vesk-ballistic-state.damaged-"))
                aside.push_back(e.path());
        }
        // Exactly one copy, although more than one operation ran on the folder: after the first
        // replacement the state file is sound, and nothing further needs keeping.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(slurp(aside[0]), text);
        auto notices = store.take_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_THAT(notices[0], HasSubstr(aside[0].filename().string()));
        // Taking the notices empties them, so the user is told once.
        EXPECT_TRUE(store.take_notices().empty());
        EXPECT_EQ(store.active().value(), ProfileId("a.xlsx"));
    }
}

TEST_F(LocalStoreTest, AStateFileThatCantBeOpenedIsAnErrorNamingIt) {
    // A folder can't be read as a file, which is unlike a damaged text: nothing is known about
    // what is in it.
    fs::create_directories(base / std::string(kStateFileName));  // a folder in its place
    auto state = store.read_state();
    ASSERT_FALSE(state);
    EXPECT_THAT(state.error().message(), HasSubstr(".vesk-ballistic-state.json"));
    // Changing the state needs the old one first. As it can't be read, the change is refused
    // rather than made on top of a default state, which would lose the other settings.
    EXPECT_FALSE(store.set_active(ProfileId("a.xlsx")));
    EXPECT_TRUE(fs::is_directory(base / std::string(kStateFileName)));
    // Saving a profile still works meanwhile.
    auto saved = store.save(test::sample_profile("A"));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_TRUE(fs::is_regular_file(profiles / "a.xlsx"));
}

// ---- Shared profile operations on the local folder --------------------------------------------------

TEST_F(LocalStoreTest, SaveWritesInTheDefaultUnitsWithoutStoringThem) {
    const ProfileId id = save("My Load");
    EXPECT_EQ(id.text(), "my-load.xlsx");
    EXPECT_TRUE(fs::is_regular_file(profiles / "my-load.xlsx"));
    // The profile is written in the default units, but the folder must not record them as the
    // user's choice; a state file appearing here would show that it did.
    EXPECT_EQ(store.units().value(), std::nullopt);
    EXPECT_FALSE(fs::exists(base / std::string(kStateFileName)));
    EXPECT_EQ(store.load(id)->name, "My Load");
}

TEST_F(LocalStoreTest, SaveMovesAnOlderJsonFileOfTheSameProfileOnly) {
    // Two older files: one holds the profile its name promises, the other a profile with a
    // different name. The state refers to both, so each mark can be followed separately.
    put(profiles / "my-load.json", test::profile_json("My Load"));
    put(profiles / "other.json", test::profile_json("Someone Else"));
    FolderState s;
    s.active_profile = ProfileId("my-load.json");
    s.selected_profiles = {"b.xlsx", "my-load.json", "other.json"};
    ASSERT_TRUE(store.write_state(s));

    // The save writes my-load.xlsx, then drops my-load.json because the profile inside has the
    // same name. The active mark and the tick move along, and the tick keeps its place between the
    // others.
    save("My Load");
    EXPECT_FALSE(fs::exists(profiles / "my-load.json"));
    auto after = store.read_state().value();
    EXPECT_EQ(after.active_profile, ProfileId("my-load.xlsx"));
    EXPECT_THAT(after.selected_profiles, ElementsAre("b.xlsx", "my-load.xlsx", "other.json"));

    // other.json holds a profile of another name: saving "Other" must not delete it.
    save("Other");
    EXPECT_EQ(slurp(profiles / "other.json"), test::profile_json("Someone Else"));
    EXPECT_THAT(store.read_state()->selected_profiles, ElementsAre("b.xlsx", "my-load.xlsx", "other.json"));

    // A damaged twin can't be shown to be the same profile: it stays too.
    put(profiles / "third.json", "{ damaged");
    // The name inside the damaged file can't be read, so deleting it could destroy a different
    // profile.
    save("Third");
    EXPECT_EQ(slurp(profiles / "third.json"), "{ damaged");
}

TEST_F(LocalStoreTest, SaveNewTicksOnlyWhenTheFolderHasTicks) {
    save("Old");
    ASSERT_TRUE(store.save_new(sample_profile("First")));
    // No ticks means that all profiles are used. Ticking the new one here would shrink the set
    // from all of them to just this one.
    EXPECT_TRUE(store.selected().value().empty());
    ASSERT_TRUE(store.set_selected({ProfileId("old.xlsx")}));
    ASSERT_TRUE(store.save_new(sample_profile("Second")));
    // Saving the same new profile again must not add its tick twice.
    ASSERT_TRUE(store.save_new(sample_profile("Second")));
    // Once there are ticks, a new profile has to be added to them, or it would be missing from the
    // set the user sees.
    EXPECT_THAT(store.selected().value(), ElementsAre("old.xlsx", "second.xlsx"));
    // A new profile never replaces an older ".json" file that happens to have its name.
    put(profiles / "third.json", test::profile_json("Third"));
    ASSERT_TRUE(store.save_new(sample_profile("Third")));
    EXPECT_TRUE(fs::exists(profiles / "third.json"));
}

TEST_F(LocalStoreTest, DeleteClearsTheMarksAndWritesStateOnlyWhenNeeded) {
    const ProfileId a = save("A");
    const ProfileId b = save("B");
    ASSERT_TRUE(store.delete_profile(a));
    // Deleting reads the state but writes it only if the profile was marked in it. A folder
    // without a state file stays without one.
    EXPECT_FALSE(fs::exists(base / std::string(kStateFileName)));  // neither active nor ticked: no write

    ASSERT_TRUE(store.set_active(b));
    // c.xlsx doesn't exist; it is ticked to see that deleting b leaves other ticks alone, even
    // those without a file.
    ASSERT_TRUE(store.set_selected({b, ProfileId("c.xlsx")}));
    // The file is already gone, so this fails with "not found" and must not touch the marks that
    // belong to b.
    auto missing = store.delete_profile(a);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "profile file a.xlsx not found");
    ASSERT_TRUE(store.delete_profile(b));
    auto s = store.read_state().value();
    EXPECT_EQ(s.active_profile, std::nullopt);
    EXPECT_THAT(s.selected_profiles, ElementsAre("c.xlsx"));
}

TEST_F(LocalStoreTest, UnitsAreWrittenOnlyWhenTheyChange) {
    DisplayUnits units = test::other_units();
    ASSERT_TRUE(store.set_units(units));
    EXPECT_EQ(store.units().value(), units);
    fs::remove(base / std::string(kStateFileName));
    ASSERT_TRUE(store.set_units(units));  // a missing state file is created
    ASSERT_TRUE(fs::exists(base / std::string(kStateFileName)));
    FolderState kept;
    kept.units = units;
    // The blank at the end is not something to_text would write. If the file were rewritten with
    // equal units it would vanish, so its presence later shows that no write took place.
    put(base / std::string(kStateFileName), kept.to_text() + " ");
    ASSERT_TRUE(store.set_units(units));  // equal units: the file is not touched
    EXPECT_EQ(slurp(base / std::string(kStateFileName)), kept.to_text() + " ");
}

TEST_F(LocalStoreTest, RenameMovesFileTickAndProfileInUse) {
    const ProfileId a = save("Alpha");
    save("Beta");
    ASSERT_TRUE(store.set_active(a));
    // The renamed profile is ticked second, so a rename that removed the tick and put it elsewhere
    // would show in the order.
    ASSERT_TRUE(store.set_selected({ProfileId("beta.xlsx"), a}));

    // The blanks around the new name are dropped both in the file name and in the name stored
    // inside.
    auto renamed = store.rename(a, "  Gamma  ");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->text(), "gamma.xlsx");
    EXPECT_FALSE(fs::exists(profiles / "alpha.xlsx"));
    EXPECT_EQ(store.load(*renamed)->name, "Gamma");
    EXPECT_EQ(store.active().value(), ProfileId("gamma.xlsx"));
    EXPECT_THAT(store.selected().value(), ElementsAre("beta.xlsx", "gamma.xlsx"));
}

TEST_F(LocalStoreTest, RenameKeepingTheFileNameChangesOnlyTheName) {
    const ProfileId a = save("Alpha");
    ASSERT_TRUE(store.set_active(a));
    // Both spellings lead to alpha.xlsx. The file must not be found "taken" by itself, nor be
    // deleted as the old file after it was written under the same name.
    auto renamed = store.rename(a, "ALPHA");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(*renamed, a);
    EXPECT_EQ(store.load(a)->name, "ALPHA");
    EXPECT_EQ(store.active().value(), a);
}

TEST_F(LocalStoreTest, RenameRefusesATakenNameAndWritesNothing) {
    const ProfileId a = save("Alpha");
    save("Beta");
    // This older file has no workbook beside it, so only a check that also looks for the ".json"
    // twin can find the name taken.
    put(profiles / "gamma.json", test::profile_json("Gamma"));
    const std::string alpha_before = slurp(profiles / "alpha.xlsx");
    const auto names_before = store.file_names().value();

    auto taken = store.rename(a, "beta");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "a profile named like this already exists (beta.xlsx)");
    // An older ".json" profile under the new name is taken too: the save would have deleted it.
    auto twin = store.rename(a, "Gamma");
    ASSERT_FALSE(twin);
    EXPECT_EQ(twin.error().message(), "a profile named like this already exists (gamma.json)");
    auto nameless = store.rename(a, "   ");
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().message(), "profile has no name");

    // The names are checked before anything is written, so after three refusals the file has the
    // same bytes and the folder the same files.
    EXPECT_EQ(slurp(profiles / "alpha.xlsx"), alpha_before);
    EXPECT_EQ(store.file_names().value(), names_before);
}

TEST_F(LocalStoreTest, TakenNamesTheFileOrItsOlderTwin) {
    put(profiles / "a.xlsx", "x");
    put(profiles / "b.json", "x");
    EXPECT_EQ(store.taken(ProfileId("a.xlsx")).value(), ProfileId("a.xlsx"));
    EXPECT_EQ(store.taken(ProfileId("b.xlsx")).value(), ProfileId("b.json"));
    // The second argument is the file being renamed. Without it an older profile that moves to its
    // own workbook name would be stopped by itself.
    EXPECT_EQ(store.taken(ProfileId("b.xlsx"), ProfileId("b.json")).value(), std::nullopt);  // its own file
    EXPECT_EQ(store.taken(ProfileId("c.xlsx")).value(), std::nullopt);
}

TEST_F(LocalStoreTest, RenameOfAnOlderJsonProfileMovesItToAWorkbook) {
    put(profiles / "old.json", test::profile_json("Old"));
    ASSERT_TRUE(store.set_active(ProfileId("old.json")));
    // Renaming writes the profile under the new name as a workbook, so an older JSON profile
    // changes its format along the way and its old file is removed.
    auto renamed = store.rename(ProfileId("old.json"), "Old one");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->text(), "old-one.xlsx");
    EXPECT_FALSE(fs::exists(profiles / "old.json"));
    EXPECT_EQ(store.active().value(), ProfileId("old-one.xlsx"));
}

// ---- Failures on disk ------------------------------------------------------------------------------

TEST_F(LocalStoreTest, AFileWhereTheProfilesFolderShouldBeFailsTheSaveAndKeepsTheState) {
    FolderState s;
    s.active_profile = ProfileId("keep.xlsx");
    ASSERT_TRUE(store.write_state(s));
    fs::remove_all(profiles);
    // The state lives in the base, beside this file, so it can still be read while the profiles
    // can't be written.
    put(profiles, "a file, not a folder");

    auto saved = store.save(sample_profile("A"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Io);
    EXPECT_THAT(saved.error().message(), HasSubstr("Profiles"));
    EXPECT_EQ(slurp(profiles), "a file, not a folder");
    // The failed save must not have changed which profile is in use.
    EXPECT_EQ(store.active().value(), ProfileId("keep.xlsx"));
    EXPECT_FALSE(store.list());
}

TEST_F(LocalStoreTest, AFolderWhereTheProfileFileShouldBeFailsTheSaveAndLeavesNoTemporaryFile) {
    const ProfileId a = save("A");
    const std::string before = slurp(profiles / a.text());
    // The temporary file can be written, and only the rename onto the folder fails. This is the
    // late failure, where something is left to clean up.
    fs::create_directories(profiles / "b.xlsx");
    auto saved = store.save(sample_profile("B"));
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error().message(), HasSubstr("b.xlsx"));
    EXPECT_EQ(slurp(profiles / a.text()), before);
    for (const auto& e : fs::directory_iterator(profiles)) {
        EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
    }
}

TEST_F(LocalStoreTest, AReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
    if (running_as_root()) GTEST_SKIP() << "root can write into a read-only folder";
    const ProfileId a = save("A");
    const std::string before = slurp(profiles / a.text());
    auto changed = sample_profile("A");
    changed.note = "changed";
    ::chmod(profiles.c_str(), 0555);
    // The mode is put back right after the save and before any assertion, because a failing ASSERT
    // returns at once and would leave a folder the scratch cleanup can't empty. A replacement
    // makes a new entry in the folder, so it is the folder's mode that counts, not the file's.
    auto saved = store.save(changed);
    ::chmod(profiles.c_str(), 0755);
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error().message(), HasSubstr("Permission denied"));
    EXPECT_EQ(slurp(profiles / a.text()), before);
}

TEST_F(LocalStoreTest, ADamagedWorkbookInTheListingIsAProblemNotAFailure) {
    save("Good");
    // The first four bytes are the signature of a zip archive, which a workbook is. The file
    // passes for one at first glance and fails only when it is read further.
    put(profiles / "bad.xlsx", "PK\x03\x04 truncated");
    put(profiles / "empty.json", "");
    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->profiles.size(), 1u);
    // One damaged file must not hide the others: the good profile is still listed, and each bad
    // file gets a problem of its own.
    ASSERT_EQ(listed->problems.size(), 2u);
    EXPECT_THAT(listed->problems[0].error, HasSubstr("bad.xlsx is not a valid profile"));
    EXPECT_THAT(listed->problems[1].error, HasSubstr("empty.json is not a valid profile"));
}

// ---- Shared state operations on any store ------------------------------------------------------------

TEST(SharedState, BaseFirstReplacementCharactersAndContentType) {
    MemoryStore store;
    EXPECT_EQ(store.read_state().value(), FolderState{});
    // The order of the two places is part of the shared code and not of the local folder, so it
    // must hold for a store in memory as well.
    store.files[Area::Profiles][std::string(kStateFileName)] = to_bytes("{\"starter_format\": 1}");
    EXPECT_EQ(store.read_state()->starter_format, 1u);
    // The byte FF is turned into the replacement character before parsing, and the text is sound
    // JSON otherwise. It is therefore used, unlike the unclosed object in the damaged-file tests.
    store.files[Area::Base][std::string(kStateFileName)] = to_bytes("{\"active_profile\": \"a\xFF.xlsx\"}");
    EXPECT_EQ(store.read_state()->active_profile, ProfileId("a\xEF\xBF\xBD.xlsx"));

    FolderState s;
    s.starter_reticles_added = true;
    ASSERT_TRUE(store.write_state(s));
    EXPECT_EQ(store.content_types.at("0/" + std::string(kStateFileName)), "application/json");
    EXPECT_TRUE(store.read_state()->starter_reticles_added);
}

TEST(SharedState, ADamagedStateIsCopiedAsideBeforeItIsReplaced) {
    MemoryStore store;
    store.files[Area::Base][std::string(kStateFileName)] = to_bytes("{\"active_profile\": ");
    ASSERT_TRUE(store.set_active(ProfileId("a.xlsx")));
    ASSERT_EQ(store.files[Area::Base].size(), 2u);
    // The copy is expected first because the names differ after the common start: 'd' of "damaged"
    // sorts before 'j' of "json".
    const auto& [aside, bytes] = *store.files[Area::Base].begin();
    EXPECT_THAT(aside, ::testing::StartsWith(".vesk-ballistic-state.damaged-"));
    EXPECT_EQ(to_text(bytes), "{\"active_profile\": ");
    EXPECT_EQ(store.take_notices().size(), 1u);
    // A sound file is simply replaced.
    ASSERT_TRUE(store.set_active(std::nullopt));
    // Still two entries: the state written a moment ago was readable, so this write makes no
    // second copy.
    EXPECT_EQ(store.files[Area::Base].size(), 2u);
}

TEST(SharedState, ErrorsOfTheStoreComeBackUnchanged) {
    MemoryStore store;
    // The hook is asked with the name of an operation and makes it fail by returning an error.
    // Reads go through here, so the failure comes when the new state is written.
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_in") return StoreError::cloud("no space left");
        return std::nullopt;
    };
    auto set = store.set_active(ProfileId("a.xlsx"));
    ASSERT_FALSE(set);
    // The store's error is handed on as it is, with its own prefix, and not wrapped in a second
    // one.
    EXPECT_EQ(set.error().message(), "online storage: no space left");
    // The profile itself was written before the state failed: save_new reports the failure, the file stays.
    ASSERT_TRUE(store.set_selected({}).error().kind == StoreError::Kind::Cloud);
}

TEST(SharedState, AFullStoreFailsTheSaveAndKeepsWhatWasThere) {
    MemoryStore store;
    ASSERT_TRUE(store.save(test::sample_profile("A")));
    ASSERT_TRUE(store.set_active(ProfileId("a.xlsx")));
    const auto before = store.files;
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        // The test goes by the start of the operation's name, so each kind of write fails and none
        // can slip through under another name.
        if (op.starts_with("write")) return StoreError::io("a.xlsx: No space left on device");
        return std::nullopt;
    };
    auto changed = test::sample_profile("A");
    changed.note = "changed";
    auto saved = store.save(changed);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "storage error: a.xlsx: No space left on device");
    EXPECT_FALSE(store.save_new(test::sample_profile("B")));
    EXPECT_FALSE(store.rename(ProfileId("a.xlsx"), "C"));
    // The whole content is compared, so a change log entry, a new file or a changed state from any
    // of the three failed calls would be noticed.
    EXPECT_EQ(store.files, before);
}

TEST(SharedState, SaveCarriesOnWhenTheOldFileCantBeRead) {
    MemoryStore store;
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        // Only whole-file reads of profiles fail here; writes work. The save can't learn what was
        // there before, and that must not stop the user from storing the profile.
        if (op == "read_file") return StoreError::cloud("timed out");
        return std::nullopt;
    };
    auto id = store.save(sample_profile("A"));
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_TRUE(store.files[Area::Profiles].contains("a.xlsx"));
    // A normal save writes a change log beside the profile. Here the old log could not be read
    // either, and writing a fresh one could replace the entries it holds.
    EXPECT_FALSE(store.files[Area::Profiles].contains("a.log.xlsx"));
}

// ---- Temporary files ------------------------------------------------------------------------------

TEST(TempFiles, OnlyTheExactPatternIsOurs) {
    // The pattern is ".vesk-", eight lower-case hex digits and ".tmp". The names below miss it by
    // one thing each, such as seven or nine digits or a capital, because a name that fits may be
    // deleted when a store is opened.
    EXPECT_TRUE(is_temp_file_name(".vesk-0a1b2c3d.tmp"));
    for (std::string_view no : {".vesk-0a1b2c3.tmp", ".vesk-0a1b2c3d4.tmp", ".vesk-0A1B2C3D.tmp",
                                ".vesk-0a1b-c3d.tmp", "vesk-0a1b2c3d.tmp", ".vesk-0a1b2c3d.tmp~",
                                "a.xlsx.123-0a1b2c3d4e5f.tmp", ".vesk-ballistic-state.json"}) {
        EXPECT_FALSE(is_temp_file_name(no)) << no;
    }
}

TEST_F(LocalStoreTest, AnyFileNameTheFileSystemTakesCanBeSaved) {
    // 239 letters: the shot logs' names ("{name} YYYY-MM-DD.xlsx") take the file system's last byte of 255;
    // the file itself takes 244 bytes and its change log 248.
    const std::string name(239, 'a');
    auto id = store.save(sample_profile(name));
    ASSERT_TRUE(id) << id.error().message();
    // 239 letters and the five bytes of ".xlsx".
    EXPECT_EQ(id->text().size(), 244u);
    EXPECT_EQ(store.load(*id).value().name, name);
    EXPECT_TRUE(fs::is_regular_file(profiles / change_log::log_name(id->text())));

    // A name beyond what the file system takes is refused before the file system is asked, saying what to
    // shorten, and leaves nothing behind.
    auto refused = store.save(sample_profile(std::string(251, 'b')));
    ASSERT_FALSE(refused);
    // 251 letters and 16 bytes for the date and ending make 267, which is 12 over 255.
    EXPECT_EQ(
        refused.error().message(),
        "the name is too long for a file name: its shot log's name would take 267 bytes of the 255 a file "
        "name may have; shorten it by 12 bytes");
    EXPECT_EQ(store.file_names().value().size(), 2u);
}

TEST_F(LocalStoreTest, OpeningRemovesOnlyTemporaryFilesNoWriteHolds) {
    const std::string stale = ".vesk-0a1b2c3d.tmp";
    // A write can be cut off in any area, so the sweep must cover the base and all the folders
    // below it.
    const std::vector<fs::path> folders = {base, profiles, base / "Models", base / "Reticles",
                                           base / "Shot logs"};
    for (const auto& folder : folders) put(folder / stale, "left by a killed write");
    // Look-alikes stay: other names, a folder, a link, and a file that a write still holds.
    const std::vector<fs::path> kept = {profiles / ".vesk-0A1B2C3D.tmp", profiles / ".vesk-0a1b2c3.tmp",
                                        profiles / "a.xlsx.1-2.tmp", base / "Models" / "vesk-0a1b2c3d.tmp"};
    for (const auto& path : kept) put(path, "not ours");
    put(dir.path() / "elsewhere.txt", "keep");
    fs::create_symlink(dir.path() / "elsewhere.txt", profiles / ".vesk-11111111.tmp");
    fs::create_directories(profiles / ".vesk-22222222.tmp");
    const fs::path in_use = profiles / ".vesk-33333333.tmp";
    put(in_use, "being written");
    // This lock belongs to the file as opened here. The store opens the file on its own, so the
    // lock holds against it although both are in one process, just as it would between two
    // programs.
    const int held = ::open(in_use.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Constructing the store does the cleaning. The handle must stay open until this is done, as
    // closing it gives up the lock and the file would then look abandoned.
    LocalFolderStore opened(profiles);
    ::close(held);

    for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder / stale)) << folder;
    for (const auto& path : kept) EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_TRUE(fs::is_symlink(profiles / ".vesk-11111111.tmp"));
    EXPECT_EQ(slurp(dir.path() / "elsewhere.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(profiles / ".vesk-22222222.tmp"));
    EXPECT_EQ(slurp(in_use), "being written");
}

// ---- Bounded reads ---------------------------------------------------------------------------------

TEST_F(LocalStoreTest, WholeFileReadsTakeOnlyRegularFilesUpToTheirCap) {
    const fs::path state = base / std::string(kStateFileName);
    const fs::path reticle = base / "Reticles" / "r.reticle.svg";
    const fs::path profile = profiles / "p.xlsx";
    // Any workbook is taken up to the largest file a workbook reader takes in.
    const std::size_t kWorkbookCap = ReadLimits{}.max_file_bytes;
    // Shifting by 20 bits divides by 1048576, the bytes in one MiB, so the expected text follows
    // the limit if that is changed.
    const std::string workbook_cap_text = fmt::format(" is larger than {} MiB", kWorkbookCap >> 20);
    // Opening a FIFO for reading normally waits until someone writes to it. A read that doesn't
    // look at the type of file first would hang here instead of failing.
    auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; };
    // A device reports no useful size and never ends, so a check of the size alone would let it
    // through. The link also shows that the type is judged at the place it leads to.
    auto zero = [](const fs::path& path) { fs::create_symlink("/dev/zero", path); };
    // Returns a maker for a file of the given size, so the table can place a file exactly at a cap
    // or one byte above it.
    auto sized = [](std::uintmax_t size) {
        return [size](const fs::path& path) {
            std::ofstream(path, std::ios::binary) << "{}";
            fs::resize_file(path, size);  // sparse beyond the first bytes: nothing big is written
        };
    };
    auto read_state = [this] { return problem_of(store.read_state()); };
    auto load = [this] { return problem_of(store.load(ProfileId("p.xlsx"))); };
    auto read_reticle = [this] { return problem_of(store.read_in(Area::Reticles, "r.reticle.svg")); };
    // Each case makes one odd file, reads it through the store and compares the text of the error.
    // "make" and "read" are functions so that nothing is created before its turn.
    struct Case {
        const char* what;
        fs::path path;
        std::function<void(const fs::path&)> make;
        std::function<std::string()> read;
        std::string problem;  // empty: read without error
    };
    // The state file of exactly 1048576 bytes is read without an error even though the zero bytes
    // after "{}" make it unusable as JSON: damaged content gives a default state, and only the
    // size or the type of file is refused.
    const std::vector<Case> cases = {
        {"a FIFO is not waited on", state, fifo, read_state, " is not a regular file"},
        {"an endless device is not read", state, zero, read_state, " is not a regular file"},
        {"a folder", state, [](const fs::path& p) { fs::create_directories(p); }, read_state,
         " is not a regular file"},
        {"the state file at its cap", state, sized(1u << 20), read_state, ""},
        {"the state file over its cap", state, sized((1u << 20) + 1), read_state, " is larger than 1 MiB"},
        {"a workbook over the reader's cap", profile, sized(kWorkbookCap + 1), load, workbook_cap_text},
        {"a profile linked to a device", profile, zero, load, " is not a regular file"},
        {"a profile FIFO", profile, fifo, load, " is not a regular file"},
        {"a reticle over its cap", reticle, sized(512u * 1024 + 1), read_reticle, " is larger than 512 kB"},
    };
    // The files are made directly and not by a store write, so their folder has to be there first.
    fs::create_directories(base / "Reticles");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(c.path);
        const std::string problem = c.read();
        EXPECT_EQ(problem, c.problem.empty() ? "" : "storage error: " + c.path.string() + c.problem);
        // Several cases use the same path, and making a FIFO or a link fails when something is
        // already there.
        fs::remove_all(c.path);
    }

    // A listing shows such a file as a problem and goes on; a state write refuses to replace a FIFO.
    save("Good");
    // sized() returns the maker, which is then called with the path.
    sized(kWorkbookCap + 1)(profile);
    auto listed = store.list();
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(listed->profiles.size(), 1u);
    ASSERT_EQ(listed->problems.size(), 1u);
    EXPECT_THAT(listed->problems[0].error, HasSubstr("p.xlsx" + workbook_cap_text));
    fifo(state);
    // The old state can't be read, so the change is refused before a rename could put a regular
    // file in the FIFO's place.
    EXPECT_FALSE(store.set_active(ProfileId("good.xlsx")));
    EXPECT_EQ(fs::status(state).type(), fs::file_type::fifo);
}

// ---- What is written reads back --------------------------------------------------------------------

TEST_F(LocalStoreTest, AProfileThatWouldNotReadBackIsNotSaved) {
    // A drag curve longer than the profile workbook reader takes in: the profile's own checks pass, but its
    // workbook would list as a problem.
    Profile odd = sample_profile("Profile");
    std::vector<std::pair<double, double>> curve;
    // 60,000 points from 0.01 in steps of 0.0001, so the first values keep rising and end at
    // 6.0099. The curve is well formed and only its length is unusual.
    for (int i = 0; i < 60'000; ++i) curve.emplace_back(0.01 + i * 0.0001, 0.3);
    odd.bullet.drag_model = DragModelSetting::custom(std::move(curve));
    ASSERT_TRUE(odd.validate());
    const ProfileId id("profile.xlsx");
    auto rendered = sheet::write_profile(odd, DisplayUnits{});
    ASSERT_TRUE(rendered);
    auto read_back = parse_profile(id, *rendered);
    ASSERT_FALSE(read_back);
    ASSERT_EQ(read_back.error().kind, StoreError::Kind::Invalid);
    // The expected text is built from what the reader itself says, so the test shows that the save
    // reports the reader's reason without repeating that wording here.
    const std::string problem = "profile.xlsx is not a valid profile: " + read_back.error().detail;

    // The file it would replace, its ".json" twin and its log stay as they were.
    save("Profile");
    put(profiles / "profile.json", test::profile_json("Profile"));
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(profiles)) before[e.path().filename()] = slurp(e.path());
    // The workbook, its change log and the ".json" twin. A successful save would alter the first
    // two and delete the third, so the later comparison covers all its steps.
    ASSERT_EQ(before.size(), 3u);
    auto saved = store.save(odd);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Invalid);
    EXPECT_EQ(saved.error().message(), problem);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(profiles)) after[e.path().filename()] = slurp(e.path());
    EXPECT_EQ(after, before);

    MemoryStore memory;
    // The check is made before any write and in a store without a file system too, so a failed
    // save leaves the memory store with no entry at all.
    EXPECT_EQ(problem_of(memory.save_new(odd)), problem);
    EXPECT_TRUE(memory.files[Area::Profiles].empty());
}

// ---- Listings that keep what they read -----------------------------------------------------------------

// A folder read only as far as it takes to know it holds more profiles than a number: the window lists no
// further on its drawing thread before it hands a large folder to a worker.
TEST(ProfileFiles, AReadToldWhereToStopEndsOneNamePastIt) {
    ScratchFolder dir;
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx", "notes.txt"})
        put(dir.path() / name, "x");
    struct Case {
        std::size_t stop_past;
        std::size_t names;
    };
    // Reading ends as soon as there is one name more than asked: with 2 it stops at the third,
    // which is enough to say "more than two". With 4 or 100 the folder runs out first, and
    // notes.txt is not counted.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{3, 4}, Case{4, 4}, Case{100, 4}}) {
        auto files = profile_files_in(dir.path(), c.stop_past);
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->names.size(), c.names) << "stopping past " << c.stop_past;
    }
    EXPECT_EQ(profile_files_in(dir.path())->names.size(), 4u);
}

TEST(ListingCache, UnchangedFilesComeFromTheCacheAndChangedOnesAreReadAgain) {
    ScratchFolder dir;
    LocalFolderStore store{dir.path()};
    ASSERT_TRUE(store.save(sample_profile("Alpha")).has_value());
    ASSERT_TRUE(store.save(sample_profile("Bravo")).has_value());
    ListingCache cache(dir.path());

    auto files = profile_files_in(dir.path());
    ASSERT_TRUE(files.has_value());
    const ProfileListing first = read_profile_files(dir.path(), *files, &cache);
    ASSERT_EQ(first.profiles.size(), 2u);

    // What the cache holds for a file that kept its stamp is what the next listing gives.
    const ProfileId alpha("alpha.xlsx");
    auto stamp = store.stamp_of(alpha);
    ASSERT_TRUE(stamp.has_value());
    // A profile with another name is planted under the file's current stamp. If it turns up in the
    // next listing, the file itself was not read again.
    cache.keep(alpha.text(), *stamp, sample_profile("Kept"));
    const ProfileListing second = read_profile_files(dir.path(), *files, &cache);
    ASSERT_EQ(second.profiles.size(), 2u);
    // The order follows the names in the profiles, planted one included: "Bravo" comes before
    // "Kept", although alpha.xlsx comes before bravo.xlsx.
    EXPECT_EQ(second.profiles[0].profile.name, "Bravo");
    EXPECT_EQ(second.profiles[1].profile.name, "Kept");

    // A file written since is read again, and a file gone is gone.
    auto changed = sample_profile("Alpha");
    changed.conditions.target_distance_m = 321;
    // The save gives the file a new stamp, so the planted entry no longer fits and the listing has
    // to return to the real name.
    ASSERT_TRUE(store.save(changed).has_value());
    ASSERT_TRUE(store.delete_profile(ProfileId("bravo.xlsx")).has_value());
    auto now = profile_files_in(dir.path());
    ASSERT_TRUE(now.has_value());
    const ProfileListing third = read_profile_files(dir.path(), *now, &cache);
    ASSERT_EQ(third.profiles.size(), 1u);
    EXPECT_EQ(third.profiles[0].profile.name, "Alpha");
    EXPECT_NEAR(third.profiles[0].profile.conditions.target_distance_m, 321, 1e-6);
    // The listing carries the stamp of the content it read, which a later save can hand back to
    // find out whether the file was changed in between.
    EXPECT_EQ(third.profiles[0].stamp, store.stamp_of(alpha));
    EXPECT_FALSE(cache.find("bravo.xlsx", *stamp).has_value());
}

// Another tool rewrites a profile in place at the same size and sets its modification time back: the stamp
// still changes, so the listing reads the file again and a save from the old stamp asks before writing over
// it.
TEST(ListingCache, AnInPlaceRewriteAtTheSameSizeWithItsTimeSetBackIsStillAChange) {
    ScratchFolder dir;
    LocalFolderStore store{dir.path()};
    auto note_of = [](const std::string& note) {
        Profile p = sample_profile("Alpha");
        p.note = note;
        return p;
    };
    ASSERT_TRUE(store.save(note_of("n000")).has_value());
    const ProfileId alpha("alpha.xlsx");
    const fs::path file = dir.path() / alpha.text();
    const Bytes before = to_bytes(slurp(file));
    // Another version of the same size.
    Bytes after;
    std::string note;
    // A workbook is compressed, so two notes of equal length need not give files of equal size.
    // The loop tries n001, n002 and so on until one does, and the check after it makes sure that
    // one was found.
    for (int n = 1; n < 1000 && after.size() != before.size(); ++n) {
        note = fmt::format("n{:03}", n);
        auto made = profile_file(note_of(note), DisplayUnits{});
        ASSERT_TRUE(made.has_value());
        after = made->second;
    }
    ASSERT_EQ(after.size(), before.size());

    ListingCache cache(dir.path());
    auto files = profile_files_in(dir.path());
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(read_profile_files(dir.path(), *files, &cache).profiles.at(0).profile.note, "n000");
    // This is what a window holding the profile would remember. It must be taken before the
    // rewrite, as it stands for the last content the user saw.
    const auto seen = store.stamp_of(alpha);
    ASSERT_TRUE(seen.has_value());

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    {
        // Opening for both reading and writing keeps the file and its length, so the bytes are
        // overwritten in place. The block closes the stream before the times are set; a later
        // flush would move the modification time again.
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.write(reinterpret_cast<const char*>(after.data()), static_cast<std::streamsize>(after.size()));
    }
    // Access and modification time go back to what they were. The system also keeps a change time,
    // which this call can't set and instead moves forward.
    const std::array<struct timespec, 2> times = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Size and modification time are confirmed to equal the remembered ones, so the stamp can
    // differ only through something else in it. Otherwise the test could pass for the wrong
    // reason.
    ASSERT_EQ(static_cast<std::uint64_t>(st.st_size), seen->size);
    ASSERT_EQ(st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec, seen->modified_ns);

    EXPECT_NE(store.stamp_of(alpha), seen);
    EXPECT_EQ(read_profile_files(dir.path(), *files, &cache).profiles.at(0).profile.note, note);
    // The save carries the old stamp, finds another one on disk and stops, so the other tool's
    // content is still there at the end.
    auto saved = store.save(note_of("mine"), SeenFile{alpha, seen});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Changed);
    EXPECT_EQ(to_bytes(slurp(file)), after);
}

TEST(ListingCache, AListingTellsItsProgressAndStopsWhenAsked) {
    ScratchFolder dir;
    LocalFolderStore store{dir.path()};
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(store.save(sample_profile(name)).has_value());
    auto files = profile_files_in(dir.path());
    ASSERT_TRUE(files.has_value());

    std::vector<std::pair<std::size_t, std::size_t>> told;
    const ProfileListing whole =
        read_profile_files(dir.path(), *files, nullptr, [&](std::size_t done, std::size_t total) {
            told.emplace_back(done, total);
            return true;
        });
    EXPECT_EQ(whole.profiles.size(), 3u);
    // The callback runs once before the first file and once after each, so three files give four
    // calls and the last one says 3 of 3.
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    ListingCache cache(dir.path());
    // The answer is true at 0 and false at 1, so one file is read and the listing ends there.
    const ProfileListing stopped = read_profile_files(dir.path(), *files, &cache,
                                                      [](std::size_t done, std::size_t) { return done < 1; });
    EXPECT_EQ(stopped.profiles.size(), 1u);
    // A stopped listing forgets nothing it kept: the file it read stays kept.
    const ProfileId first = files->names.front();
    // A full listing drops entries for files it didn't meet. A stopped one hasn't seen the rest,
    // so doing the same would throw away entries that are still good.
    EXPECT_TRUE(cache.find(first.text(), *store.stamp_of(first)).has_value());
}

TEST(ListingCache, ListGivesWhatTheCachedListingGives) {
    ScratchFolder dir;
    LocalFolderStore store{dir.path()};
    for (const char* name : {"b", "A", "c"}) ASSERT_TRUE(store.save(sample_profile(name)).has_value());
    std::ofstream(dir.path() / "broken.xlsx") << "not a workbook";
    auto listed = store.list();
    ASSERT_TRUE(listed.has_value());
    ListingCache cache(dir.path());
    auto files = profile_files_in(dir.path());
    ASSERT_TRUE(files.has_value());
    // The first listing fills the cache and the second one draws on it. Both must agree with
    // list(), which uses no cache.
    const ProfileListing read = read_profile_files(dir.path(), *files, &cache);
    const ProfileListing again = read_profile_files(dir.path(), *files, &cache);
    for (const ProfileListing* other : {&read, &again}) {
        ASSERT_EQ(other->profiles.size(), listed->profiles.size());
        for (std::size_t i = 0; i < listed->profiles.size(); ++i) {
            EXPECT_EQ(other->profiles[i].id, listed->profiles[i].id);
            // The stamps are compared too: one that came back wrong from the cache would make a
            // later save report a change that never happened.
            EXPECT_EQ(other->profiles[i].stamp, listed->profiles[i].stamp);
        }
        ASSERT_EQ(other->problems.size(), 1u);
        // A problem must read the same whether the listing was cached or not.
        EXPECT_EQ(other->problems[0].error, listed->problems[0].error);
    }
    // A missing folder is reported as a failure and not as a folder without profiles.
    EXPECT_FALSE(profile_files_in(dir.path() / "missing").has_value());
}

}  // namespace
}  // namespace vesk::api
