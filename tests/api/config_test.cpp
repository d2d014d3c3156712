/*
 * Checks how the settings file is created, read, refused and edited, working on real files in
 * temporary folders and on plain strings where only parsing matters. The reading tests go through
 * load_or_create for a folder or parse for a text, and compare the resulting AppConfig or the
 * exact error. The editing tests write a text, call one of the three save functions, and compare
 * the file byte for byte as well as the configuration handed back. Much of the expected text is
 * built from the default text, so a change to that text has to keep the lines these tests search
 * for.
 */
#include "api/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/units.h"

namespace vesk::api {
namespace {

using ::vesk::test::metric_kmh_wind;
using ::vesk::test::slurp;

namespace fs = std::filesystem;

using ::vesk::test::TempDir;

// Replaces the file's content, following a link if one stands there. The stream is a temporary
// that closes at the end of the statement, so the text is written out before the caller goes on.
// Binary mode keeps the bytes as given.
void spill(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

AppConfig defaults() {
    return AppConfig{};
}

TEST(Settings, FirstLaunchWritesTheDefaultTextAndReadsItAsDefaults) {
    TempDir dir;
    auto first = AppConfig::load_or_create(dir.path());
    ASSERT_TRUE(first) << first.error().text();
    // The created flag is what tells the two launches apart: true when the file had to be written,
    // false on the second call below, which finds it.
    EXPECT_TRUE(first->created);
    EXPECT_EQ(first->path, dir.path() / "vesk-ballistic.toml");
    EXPECT_EQ(slurp(first->path), config::default_text());
    EXPECT_EQ(first->config, defaults());
    EXPECT_EQ(first->config.display.diameter, DiaUnit::in);
    EXPECT_FALSE(first->config.look.theme);

    const std::string text = config::default_text().data();
    // The string above was built from a bare pointer, so it ends at the first zero byte. Counting
    // its line ends pins the length of the default text: adding or removing a line there means
    // changing this number.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 48);

    auto second = AppConfig::load_or_create(dir.path());
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_FALSE(second->created);
    EXPECT_EQ(slurp(second->path), config::default_text());
    // Nothing but the settings file is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Settings, AnExistingFileIsNeverRewritten) {
    TempDir dir;
    // The file leaves out most settings. Those get their defaults in memory only; the missing keys
    // are not written back.
    spill(dir.path() / "vesk-ballistic.toml", "# mine\n[look]\ntheme = \"night\"\n");
    auto loaded = AppConfig::load_or_create(dir.path());
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_FALSE(loaded->created);
    EXPECT_EQ(loaded->config.look.theme, "night");
    EXPECT_EQ(slurp(dir.path() / "vesk-ballistic.toml"), "# mine\n[look]\ntheme = \"night\"\n");
}

TEST(Settings, AMissingFolderIsAFileSystemError) {
    TempDir dir;
    // Only the file is made on first launch, not the folder it belongs in. The message carries the
    // full file path followed by the system's own wording.
    auto loaded = AppConfig::load_or_create(dir.path() / "missing");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Io);
    EXPECT_EQ(loaded.error().text(),
              (dir.path() / "missing" / "vesk-ballistic.toml").string() + ": No such file or directory");
}

TEST(Settings, TextThatIsNotUtf8IsAFileSystemError) {
    TempDir dir;
    // The byte 0xFF occurs nowhere in valid UTF-8. The file is refused with the Io kind, before
    // the question of whether its TOML is right, which would give Content.
    spill(dir.path() / "vesk-ballistic.toml", "[look]\ntheme = \"\xff\"\n");
    auto loaded = AppConfig::load_or_create(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Io);
}

// Neither the start-up read nor an edit waits on what stands in the file's place or reads it without end.
TEST(Settings, OnlyARegularUtf8FileWithinTheCapIsRead) {
    // Each kind gets a folder of its own, so that what one leaves in the file's place can't affect
    // the next. The start-up read and the edit must give the very same error: kind, path and
    // reason.
    for (const auto& hostile : test::hostile_files(kMaxSettingsFileBytes)) {
        SCOPED_TRACE(hostile.kind);
        TempDir dir;
        const fs::path file = dir.path() / "vesk-ballistic.toml";
        hostile.make(file, config::default_text());
        auto loaded = AppConfig::load_or_create(dir.path());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), (ConfigError{ConfigError::Kind::Io, file, hostile.reason}));
        auto edited = config::save_look(file, "day", "de");
        ASSERT_FALSE(edited);
        EXPECT_EQ(edited.error(), (ConfigError{ConfigError::Kind::Io, file, hostile.reason}));
    }

    // A file of exactly the cap is read.
    TempDir dir;
    std::string text(config::default_text());
    text += '#';
    // Pads to exactly the cap. With n bytes of default text and the '#', n + 1 are used; cap - (n
    // + 1) - 1 spaces leave room for the one line end added next. The padding is a TOML comment,
    // so the values stay the defaults. The subtraction is unsigned and needs a default text at
    // least two bytes shorter than the cap.
    text.append(kMaxSettingsFileBytes - text.size() - 1, ' ');
    text += '\n';
    spill(dir.path() / "vesk-ballistic.toml", text);
    auto loaded = AppConfig::load_or_create(dir.path());
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->config, defaults());
}

// Writes killed part-way leave temporary files beside the settings file; reading the settings removes those
// no writer is at work on, the store writer's and the older kind named after the settings file alike.
TEST(Settings, ReadingRemovesTheTemporaryFilesOfCutWrites) {
    TempDir dir;
    TempDir elsewhere;
    const fs::path target = elsewhere.path() / "shared.toml";
    spill(target, config::default_text());
    // The settings file is a link into another folder, so there are two places where temporary
    // files can lie: beside the link and beside its target. Both must be cleaned.
    fs::create_symlink(target, dir.path() / "vesk-ballistic.toml");
    const std::string own_pid = std::to_string(::getpid());
    // The older names carry the writer's process number. 999999999 and 999999998 are above what
    // Linux gives out, so no running process can own these files.
    const std::vector<std::string> cut = {".vesk-0a1b2c3d.tmp",
                                          "vesk-ballistic.toml.999999999-0123456789ab.tmp",
                                          "vesk-ballistic.toml.999999998-00ff00ff00ff.tmp"};
    const std::vector<std::string> kept = {
        "vesk-ballistic.toml." + own_pid + "-0123456789ab.tmp",  // its writer still runs
        ".vesk-held0000.tmp",                                    // a write is at work on it
        "vesk-ballistic.toml.999999999-0123.tmp",                // not a name of ours
        "notes.tmp",
    };
    for (const auto& name : cut) spill(dir.path() / name, "[storage");
    for (const auto& name : kept) spill(dir.path() / name, "[storage");
    spill(elsewhere.path() / ".vesk-4e5f6a7b.tmp", "[storage");
    // The lock stands for a writer at work. flock belongs to the open file description, not to the
    // process, so a second open of the same file within this test process still meets the lock.
    const int held = ::open((dir.path() / ".vesk-held0000.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The lock has to be held during this call and is dropped right after it. Closed any earlier,
    // the file would look like one left by a cut write.
    auto loaded = AppConfig::load_or_create(dir.path());
    ::close(held);
    ASSERT_TRUE(loaded) << loaded.error().text();
    for (const auto& name : cut) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    // The target's folder is swept too, though load_or_create was given only the folder of the
    // link.
    EXPECT_FALSE(fs::exists(elsewhere.path() / ".vesk-4e5f6a7b.tmp"));
    EXPECT_TRUE(fs::exists(target));
}

TEST(Settings, ReadsEveryFormOfTable) {
    // This path isn't opened. parse() takes the text itself and gets the path along with it, to
    // name the file in its errors.
    const fs::path path = "/x/vesk-ballistic.toml";
    struct Case {
        const char* name;
        const char* text;
    };
    // The same settings in three TOML spellings, which must give equal results. The first also
    // uses `temp`, the other two `temperature`, so both names of that key are covered.
    const Case cases[] = {
        {"headers",
         "[storage]\nlocation = \"onedrive\"\nstarter_profiles = false\n[storage.onedrive]\naccount = "
         "\"work\"\n"
         "folder = \"Loads\"\n[display]\ntemp = \"c\"\ndistance = \"m\"\n[look]\ntheme = \"day\"\n"},
        {"inline tables",
         "storage = { location = \"onedrive\", starter_profiles = false, onedrive = { account = \"work\", "
         "folder = \"Loads\" } }\ndisplay = { temperature = \"c\", distance = \"m\" }\nlook = { theme = "
         "\"day\" }\n"},
        {"dotted keys",
         "storage.location = \"onedrive\"\nstorage.starter_profiles = false\nstorage.onedrive.account = "
         "\"work\"\n"
         "storage.onedrive.folder = \"Loads\"\ndisplay.temperature = \"c\"\ndisplay.distance = \"m\"\n"
         "look.theme = \"day\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = AppConfig::parse(c.text, path);
        ASSERT_TRUE(config) << config.error().text();
        EXPECT_EQ(config->storage.location, LocationKind::OneDrive);
        EXPECT_FALSE(config->storage.starter_profiles);
        EXPECT_EQ(config->storage.onedrive.account, OneDriveAccount::Work);
        EXPECT_EQ(config->storage.onedrive.folder, "Loads");
        // None of the texts mentions the local folder, the wind unit or the language. The first
        // two must come out as defaults and the language as not set, even though their neighbours
        // in the same tables are given.
        EXPECT_EQ(config->storage.local, LocalConfig::defaults());
        EXPECT_EQ(config->display.temperature, TempUnit::c);
        EXPECT_EQ(config->display.distance, DistUnit::m);
        EXPECT_EQ(config->display.wind, WindUnit::mph);
        EXPECT_EQ(config->look.theme, "day");
        EXPECT_FALSE(config->look.language);
    }
}

TEST(Settings, LenientWhereTheFileMayBeLenient) {
    const fs::path path = "/x/vesk-ballistic.toml";
    auto empty = AppConfig::parse("", path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, defaults());

    // Unknown keys are passed over in [display], while [look] and [storage] refuse them. Key names
    // are case-sensitive: `Temperature` counts as unknown, so the unit stays at its default and
    // does not become Celsius.
    auto extra = AppConfig::parse("[display]\nbrightness = 3\nTemperature = \"c\"\n", path);
    ASSERT_TRUE(extra) << extra.error().text();
    EXPECT_EQ(extra->display, DisplayUnits{});

    auto icloud = AppConfig::parse("[storage]\nlocation = \"icloud\"\n", path);
    ASSERT_TRUE(icloud);
    EXPECT_EQ(icloud->storage.location, LocationKind::ICloud);
    // The choice of iCloud is kept as read, but the place it leads to is a local folder: the
    // default folder setting joined to the settings folder passed in.
    EXPECT_EQ(icloud->storage_location("/home/a/app"),
              StorageLocation{LocalLocation{"/home/a/app/VeskBallistic/Profiles"}});
}

TEST(Settings, RefusesWhatTheReaderDoesNotKnow) {
    const fs::path path = "/x/vesk-ballistic.toml";
    struct Case {
        const char* text;
        const char* needle;  // a part of the message
    };
    // Three rules show in these rows. A storage sub-table that is present must name its folder,
    // even if it is otherwise empty. Values are matched by exact case, so "Local" and "C" are
    // refused. Giving both `temp` and `temperature` is an error and not a matter of which comes
    // last.
    const Case cases[] = {
        {"[storage.local]\n# no folder\n", "missing key `folder` in [storage.local]"},
        {"[storage.onedrive]\naccount = \"work\"\n", "missing key `folder` in [storage.onedrive]"},
        {"[storage.google_drive]\nmode = \"app_data\"\n", "missing key `folder` in [storage.google_drive]"},
        {"[look]\ncolour = \"red\"\n", "unknown key `colour` in [look]"},
        {"[storage.onedrive]\nfolder = \"x\"\ntenant = \"y\"\n",
         "unknown key `tenant` in [storage.onedrive]"},
        {"[storage]\nlocation = \"Local\"\n", "unknown location \"Local\""},
        {"[storage.google_drive]\nfolder = \"x\"\nmode = \"appdata\"\n", "unknown mode \"appdata\""},
        {"[storage]\nstarter_profiles = \"yes\"\n", "`starter_profiles` in [storage] must be true or false"},
        {"[storage.local]\nfolder = 3\n", "`folder` in [storage.local] must be a text"},
        {"theme = \"day\"\n", "unknown key `theme`"},
        {"[display]\ntemperature = \"C\"\n", "[display]"},
        {"[display]\ntemp = \"c\"\ntemperature = \"f\"\n", "temperature"},
        {"[look]\ntheme = \"a\"\ntheme = \"b\"\n", "TOML error at line 3"},
        {"storage = 3\n", "[storage] must be a table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto config = AppConfig::parse(c.text, path);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().kind, ConfigError::Kind::Content);
        EXPECT_NE(config.error().text().find(c.needle), std::string::npos) << config.error().text();
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the message begins with the file's path.
        EXPECT_EQ(config.error().text().rfind("/x/vesk-ballistic.toml: ", 0), 0u);
    }
}

TEST(Settings, LocalFolderDropsTheAppFolderName) {
    struct Case {
        const char* settings_dir;
        const char* setting;
        const char* expected;
    };
    // A leading VeskBallistic in the setting is dropped when the settings folder already has that
    // name, which avoids VeskBallistic/VeskBallistic. The folder's name is compared without regard
    // to case, the setting's first part exactly: "veskballistic/Profiles" is kept whole. If
    // nothing is left after the drop, the settings folder itself is the result. An absolute
    // setting is used as it is.
    const Case cases[] = {
        {"/home/a/Apps", "VeskBallistic/Profiles", "/home/a/Apps/VeskBallistic/Profiles"},
        {"/home/a/veskballistic", "VeskBallistic/Profiles", "/home/a/veskballistic/Profiles"},
        {"/home/a/VeskBallistic", "veskballistic/Profiles", "/home/a/VeskBallistic/veskballistic/Profiles"},
        {"/home/a/VeskBallistic", "VeskBallistic", "/home/a/VeskBallistic"},
        {"/home/a/VeskBallistic", "/data/loads", "/data/loads"},
        {"/home/a/Apps", "/data/loads", "/data/loads"},
        {"/home/a/Apps", "loads", "/home/a/Apps/loads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings_dir) + " + " + c.setting);
        EXPECT_EQ(config::local_folder(c.settings_dir, c.setting), fs::path(c.expected));
    }
}

TEST(Settings, EffectiveCredentialsFallBackWhenBlank) {
    // The built-in values are empty in builds made from the tree.
    GoogleDriveConfig google;
    // A space, a tab and a no-break space: blank goes by Unicode white space, not only ASCII. The
    // em space used for OneDrive further down checks the same.
    google.client_id = " \t\u00a0";
    EXPECT_EQ(google.effective_client_id(), "");
    google.client_id = "  my-id.apps.example  ";
    EXPECT_EQ(google.effective_client_id(), "my-id.apps.example");

    ::setenv("KWT_GOOGLE_CLIENT_SECRET", "   ", 1);
    // A variable holding only spaces counts as not set. The order for the secret is the file's own
    // value, then the environment, then the built-in one, each trimmed before it is judged.
    EXPECT_EQ(google.effective_client_secret(), "");
    ::setenv("KWT_GOOGLE_CLIENT_SECRET", " from-env ", 1);
    EXPECT_EQ(google.effective_client_secret(), "from-env");
    google.client_secret = "  own  ";
    EXPECT_EQ(google.effective_client_secret(), "own");
    ::unsetenv("KWT_GOOGLE_CLIENT_SECRET");

    OneDriveConfig onedrive;
    onedrive.client_id = "\u2003";
    EXPECT_EQ(onedrive.effective_client_id(), "");
}

// ---------------------------------------------------------------------------------------------------------
// Edits

class SettingsEdit : public ::testing::Test {
  protected:
    // The path is built from the fixture's own temporary folder. gtest makes a new fixture for
    // each test, so an edit can't reach another test's file.
    fs::path file() const { return dir_.path() / "vesk-ballistic.toml"; }
    void write(std::string_view text) const { spill(file(), text); }
    std::string text() const { return slurp(file()); }

  private:
    TempDir dir_;
};

TEST_F(SettingsEdit, DisplayUnitsOnTheDefaultTextChangeValuesInPlace) {
    write(config::default_text());
    auto saved = config::save_display_units(file(), metric_kmh_wind());
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->display, metric_kmh_wind());

    std::string expected(config::default_text());
    for (auto [from, to] : {std::pair{"temperature = \"f\"", "temperature = \"c\""},
                            {"altitude = \"ft\"", "altitude = \"m\""},
                            {"length = \"in\"", "length = \"mm\""},
                            {"distance = \"yd\"", "distance = \"m\""},
                            {"velocity = \"fps\"", "velocity = \"mps\""},
                            {"wind = \"mph\"", "wind = \"kmh\""},
                            {"pressure = \"inhg\"", "pressure = \"hpa\""},
                            {"weight = \"gr\"", "weight = \"g\""}}) {
        // The line end is part of the search, so only a value that closes its line matches, but it
        // is not part of the length replaced and therefore stays. If the default text loses one of
        // these lines, find() gives npos and replace() throws.
        expected.replace(expected.find(std::string(from) + "\n"), std::string_view(from).size(), to);
    }
    // The default text sets no diameter, so that key has to be added. It lands at the very end of
    // the file because [display] is the last table there.
    expected += "diameter = \"mm\"\n";
    EXPECT_EQ(text(), expected);

    // Saving the same units again must find the keys now present, the added diameter included, and
    // leave the text alone. An edit that always appended would fail here.
    const std::string once = text();
    ASSERT_TRUE(config::save_display_units(file(), metric_kmh_wind()));
    EXPECT_EQ(text(), once);
}

TEST_F(SettingsEdit, DisplayUnitsReplaceTempAndKeepUnknownKeys) {
    write("[display] # mine\ntemp = \"c\"   # old name\nbrightness = 3\n\n[look]\ntheme = \"day\"\n");
    auto saved = config::save_display_units(file(), DisplayUnits{});
    ASSERT_TRUE(saved) << saved.error().text();
    // The old `temp` line goes together with its comment, and the unit comes back under
    // `temperature`. The nine units are written even where they equal the defaults, in
    // alphabetical order, after the last key of the table and before the blank line that parts it
    // from [look].
    EXPECT_EQ(
        text(),
        "[display] # mine\nbrightness = 3\naltitude = \"ft\"\ndiameter = \"in\"\ndistance = \"yd\"\n"
        "length = \"in\"\npressure = \"inhg\"\ntemperature = \"f\"\nvelocity = \"fps\"\nweight = \"gr\"\n"
        "wind = \"mph\"\n\n[look]\ntheme = \"day\"\n");
}

TEST_F(SettingsEdit, DisplayUnitsMakeTheTableWhenMissing) {
    // The text has no line end on purpose. The edit must supply one before it adds a blank line
    // and the header, or the header would become part of the comment.
    write("# only a comment");
    ASSERT_TRUE(config::save_display_units(file(), metric_kmh_wind()));
    EXPECT_EQ(text(),
              "# only a comment\n\n[display]\naltitude = \"m\"\ndiameter = \"mm\"\ndistance = \"m\"\n"
              "length = \"mm\"\npressure = \"hpa\"\ntemperature = \"c\"\nvelocity = \"mps\"\nweight = \"g\"\n"
              "wind = \"kmh\"\n");
}

TEST_F(SettingsEdit, RefusesTablesThatAreNotStandardTablesAndLeavesTheFile) {
    struct Case {
        const char* text;
        int edit;  // 0 display units, 1 storage with a folder, 2 look
        const char* message;
    };
    // Inline tables are fine for reading but not for editing. The last row is a different matter:
    // an edit of [look] is refused because of a bad key in [storage], since the whole file has to
    // be valid before any part of it is changed.
    const Case cases[] = {
        {"display = \"metric\"\n", 0, "[display] is not a table"},
        {"display = { temperature = \"c\" }\n", 0, "[display] is not a table"},
        {"[[look]]\ntheme = \"day\"\n", 2, "[look] is not a table"},
        {"storage = { location = \"local\" }\n", 1, "[storage] is not a table"},
        {"[storage]\nlocal = { folder = \"x\" }\n", 1, "[storage.local] is not a table"},
        {"[storage]\nbogus = 1\n", 2, "unknown key `bogus` in [storage]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        std::expected<AppConfig, ConfigError> result;
        switch (c.edit) {
            case 0:
                result = config::save_display_units(file(), DisplayUnits{});
                break;
            case 1:
                result = config::save_storage_choice(file(), LocationKind::Local, fs::path("/data"));
                break;
            default:
                result = config::save_look(file(), "day", "de");
                break;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ConfigError::Kind::Content);
        EXPECT_NE(result.error().text().find(c.message), std::string::npos) << result.error().text();
        EXPECT_EQ(result.error().text().rfind(file().string() + ": ", 0), 0u);
        // A refusal must come before anything is written, so the file still holds exactly the text
        // the row put there.
        EXPECT_EQ(text(), c.text);
    }
}

TEST_F(SettingsEdit, StorageChoiceChangesOnlyWhatItMust) {
    write(config::default_text());
    auto cloud = config::save_storage_choice(file(), LocationKind::GoogleDrive, std::nullopt);
    ASSERT_TRUE(cloud) << cloud.error().text();
    EXPECT_EQ(cloud->storage.location, LocationKind::GoogleDrive);
    std::string expected(config::default_text());
    // 18 is the length of `location = "local"`: eight letters, three for the spaced equals sign,
    // and seven for the quoted value. Only those characters are replaced; the rest of the line
    // stays.
    expected.replace(expected.find("location = \"local\""), 18, "location = \"google_drive\"");
    EXPECT_EQ(text(), expected);

    // An inline `local` is left alone when no folder is given.
    write("[storage]\nlocal = { folder = \"x\" }\n");
    // With a folder given, the same inline table would be refused, as the test above shows.
    // Without one the edit has no need to touch it, so it only adds the location key after it.
    ASSERT_TRUE(config::save_storage_choice(file(), LocationKind::OneDrive, std::nullopt));
    EXPECT_EQ(text(), "[storage]\nlocal = { folder = \"x\" }\nlocation = \"onedrive\"\n");

    // A folder creates [storage.local] when it is missing.
    write("[storage]\nlocation = \"onedrive\"\n");
    // The quotes in the folder name have to be escaped in the file and come back plain when it is
    // read, so the two checks below expect different spellings of one path.
    auto local = config::save_storage_choice(file(), LocationKind::Local, fs::path("/data/My \"Loads\""));
    ASSERT_TRUE(local) << local.error().text();
    EXPECT_EQ(local->storage.local.folder, "/data/My \"Loads\"");
    EXPECT_EQ(text(),
              "[storage]\nlocation = \"local\"\n\n[storage.local]\nfolder = \"/data/My \\\"Loads\\\"\"\n");
}

TEST_F(SettingsEdit, LookIsAddedOnceThenChangedInPlace) {
    write(config::default_text());
    auto first = config::save_look(file(), "night", "de");
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->look.theme, "night");
    EXPECT_EQ(first->look.language, "de");
    // The default text has no active [look] table, so the first save adds one at the end after a
    // blank line. The second save must reuse it: a second [look] header would make the file
    // invalid TOML.
    EXPECT_EQ(text(),
              std::string(config::default_text()) + "\n[look]\ntheme = \"night\"\nlanguage = \"de\"\n");

    ASSERT_TRUE(config::save_look(file(), "day", "fr"));
    EXPECT_EQ(text(), std::string(config::default_text()) + "\n[look]\ntheme = \"day\"\nlanguage = \"fr\"\n");
}

TEST_F(SettingsEdit, AHandWrittenFileKeepsItsLayout) {
    // Odd spacing, comments everywhere, a sub-table without its parent's header, a multi-line string that
    // looks like a header, and a table after the one edited.
    const std::string before =
        "#top\n"
        "  [storage.local]   # indented header\n"
        "  folder   =   '''/data/\n"
        "[display]\n"
        "'''\n"
        "\n"
        "[ look ] # spaced\n"
        "theme='day'   # trailing comment\n"
        "# about the next table\n"
        "[storage.onedrive]\n"
        "folder = \"P\"\n";
    // The `[display]` line lies inside a ''' string and is part of the folder's value. An edit
    // that looked for headers line by line would take it for a table.
    write(before);
    auto look = config::save_look(file(), "night", "pl");
    ASSERT_TRUE(look) << look.error().text();
    // The value is rewritten in double quotes, but the missing spaces around the equals sign and
    // the trailing comment stay. The new key goes right after the table's last key, ahead of the
    // comment that belongs to the next table.
    EXPECT_EQ(text(),
              "#top\n"
              "  [storage.local]   # indented header\n"
              "  folder   =   '''/data/\n"
              "[display]\n"
              "'''\n"
              "\n"
              "[ look ] # spaced\n"
              "theme=\"night\"   # trailing comment\n"
              "language = \"pl\"\n"
              "# about the next table\n"
              "[storage.onedrive]\n"
              "folder = \"P\"\n");

    // This edit works on the result of the one before, so it also shows that the two don't disturb
    // each other. The folder value spread over three lines must shrink to one.
    auto storage = config::save_storage_choice(file(), LocationKind::Local, fs::path("/srv/loads"));
    ASSERT_TRUE(storage) << storage.error().text();
    EXPECT_EQ(storage->storage.local.folder, "/srv/loads");
    EXPECT_EQ(storage->storage.onedrive.folder, "P");
    const std::string after = text();
    EXPECT_NE(after.find("  [storage.local]   # indented header\n  folder   =   \"/srv/loads\"\n"),
              std::string::npos)
        << after;
    // [storage.local] stands in the file without a [storage] header. The location key belongs to
    // the parent table, so it needs a header of its own; TOML allows a parent table to be defined
    // after its sub-table.
    EXPECT_NE(after.find("\n[storage]\nlocation = \"local\"\n"), std::string::npos) << after;
    EXPECT_NE(after.find("[ look ] # spaced\ntheme=\"night\""), std::string::npos) << after;
}

// The three edits as one call, so a table of texts can run each of them.
enum class Edit { Display, Storage, Look };

// The values passed here are the ones expect_edited() looks for, so change them in both places.
std::expected<AppConfig, ConfigError> apply(Edit edit, const fs::path& file) {
    switch (edit) {
        case Edit::Display:
            return config::save_display_units(file, metric_kmh_wind());
        case Edit::Storage:
            return config::save_storage_choice(file, LocationKind::Local, fs::path("/srv/loads"));
        case Edit::Look:
            return config::save_look(file, "night", "de");
    }
    // Not reached for the three edits above. It gives the function a result for any other value,
    // as an error, so that a new edit without a case fails its test.
    return std::unexpected(ConfigError{});
}

// Checks only the settings the edit was meant to change. Failures are recorded and the calling
// test goes on, since these are EXPECT checks.
void expect_edited(Edit edit, const AppConfig& config) {
    switch (edit) {
        case Edit::Display:
            EXPECT_EQ(config.display, metric_kmh_wind());
            break;
        case Edit::Storage:
            EXPECT_EQ(config.storage.location, LocationKind::Local);
            EXPECT_EQ(config.storage.local.folder, "/srv/loads");
            break;
        case Edit::Look:
            EXPECT_EQ(config.look.theme, "night");
            EXPECT_EQ(config.look.language, "de");
            break;
    }
}

TEST_F(SettingsEdit, AByteOrderMarkStaysInFrontAndTheEditIsTheSame) {
    const std::string bom = "\xEF\xBB\xBF";
    // The third text matters most: its header is on the first line, so the mark sits directly
    // before the bracket and must not hide the table from the edit.
    const std::string texts[] = {
        std::string(config::default_text()),
        "[storage]\nlocation = \"onedrive\"\n\n[display]\ntemperature = \"c\"\n",
        "[look] # first line\ntheme = \"day\"\n",
        "# only a comment\n",
    };
    for (const auto& plain : texts) {
        for (const Edit edit : {Edit::Display, Edit::Storage, Edit::Look}) {
            SCOPED_TRACE(plain + " / edit " + std::to_string(static_cast<int>(edit)));
            write(plain);
            ASSERT_TRUE(apply(edit, file()));
            // The edit of the plain text serves as the yardstick. The marked text must give the
            // same bytes with the three-byte mark in front, neither lost nor doubled.
            const std::string without = text();

            write(bom + plain);
            auto saved = apply(edit, file());
            ASSERT_TRUE(saved) << saved.error().text();
            expect_edited(edit, *saved);
            EXPECT_EQ(text(), bom + without);
            // The text passed here still begins with the mark, so parse() has to accept it too,
            // and the configuration returned by the save must equal what a new read gives.
            EXPECT_EQ(AppConfig::parse(text(), file()), *saved);
        }
    }
}

TEST_F(SettingsEdit, TablesWrittenWithDottedKeysAreEditedInTheirOwnForm) {
    struct Case {
        Edit edit;
        std::string before;
        std::string after;
    };
    // The first five of the nine unit keys in alphabetical order, shared by two rows. The first
    // row adds all nine after them in turn; the second already has weight and wind, so only
    // temperature and velocity follow.
    const std::string metric_keys =
        "display.altitude = \"m\"\ndisplay.diameter = \"mm\"\ndisplay.distance = \"m\"\n"
        "display.length = \"mm\"\ndisplay.pressure = \"hpa\"\n";
    const Case cases[] = {
        // [display] at the top level: values change in place, `temp` goes, new keys follow the last one.
        {Edit::Display,
         "# mine\ndisplay.temp = \"c\"\ndisplay.brightness = 3 # kept\n\n[storage]\nlocation = \"local\"\n",
         "# mine\ndisplay.brightness = 3 # kept\n" + metric_keys +
             "display.temperature = \"c\"\ndisplay.velocity = \"mps\"\ndisplay.weight = \"g\"\n"
             "display.wind = \"kmh\"\n\n[storage]\nlocation = \"local\"\n"},
        // Its keys among other top-level keys: the new ones go after its last line.
        {Edit::Display,
         "display.weight = \"gr\"\nstorage.location = \"local\"\ndisplay.wind = \"mph\" # wind\n# end\n",
         "display.weight = \"g\"\nstorage.location = \"local\"\ndisplay.wind = \"kmh\" # wind\n" +
             metric_keys + "display.temperature = \"c\"\ndisplay.velocity = \"mps\"\n# end\n"},
        // [storage] and [storage.local] both dotted at the top level.
        {Edit::Storage,
         "storage.location = \"onedrive\" # where\nstorage.local.folder = \"x\"\n\n[look]\ntheme = \"day\"\n",
         "storage.location = \"local\" # where\nstorage.local.folder = \"/srv/loads\"\n\n[look]\ntheme = "
         "\"day\"\n"},
        // [storage.local] dotted under the [storage] header.
        {Edit::Storage, "[storage]\nlocal.folder = \"x\" # old\n\n[display]\nwind = \"mph\"\n",
         "[storage]\nlocal.folder = \"/srv/loads\" # old\nlocation = \"local\"\n\n[display]\nwind = "
         "\"mph\"\n"},
        // A dotted [storage] without [storage.local]: the new table gets a header of its own.
        {Edit::Storage, "storage.starter_profiles = false\n",
         "storage.starter_profiles = false\nstorage.location = \"local\"\n\n[storage.local]\nfolder = "
         "\"/srv/loads\"\n"},
        // [look] dotted before the first header.
        {Edit::Look, "look.theme = \"day\"\n[storage]\nlocation = \"local\"\n",
         "look.theme = \"night\"\nlook.language = \"de\"\n[storage]\nlocation = \"local\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        write(c.before);
        auto saved = apply(c.edit, file());
        ASSERT_TRUE(saved) << saved.error().text();
        expect_edited(c.edit, *saved);
        EXPECT_EQ(text(), c.after);
        // Comparing text alone would not show whether the returned configuration fits the file, so
        // the file is parsed again and the two are compared.
        EXPECT_EQ(AppConfig::parse(text(), file()), *saved);
        // A second edit finds its own lines again and changes nothing.
        ASSERT_TRUE(apply(c.edit, file()));
        EXPECT_EQ(text(), c.after);
    }
}

// The settings file may hold a client secret: an edit keeps it as private as the user made it.
TEST_F(SettingsEdit, AnEditKeepsTheFilesPermissions) {
    // The modes are 0600 and 0646. The first is tighter than a newly created file usually gets,
    // the second lets others write, which the usual umask takes away. A replacement file made with
    // default permissions would fail at least one of them.
    for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read | fs::perms::others_write}) {
        write(config::default_text());
        fs::permissions(file(), mode);
        ASSERT_TRUE(config::save_look(file(), "day", "de")) << static_cast<int>(mode);
        EXPECT_EQ(fs::status(file()).permissions(), mode);
        EXPECT_NE(text().find("theme = \"day\""), std::string::npos);
    }
}

// A link in the settings file's place stays a link: the file it points to gets the edit.
TEST_F(SettingsEdit, AnEditWritesThroughALinkToItsTarget) {
    TempDir elsewhere;
    const fs::path target = elsewhere.path() / "shared.toml";
    spill(target, config::default_text());
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // The file has its content and its private mode before the link is made, so the checks below
    // show what the edit did to the target and not to the link.
    fs::create_symlink(target, file());
    auto saved = config::save_look(file(), "night", "fr");
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->look.theme, "night");
    // Renaming a new file onto the link's own path would turn it into a regular file and leave the
    // target with the old text. The path has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), target);
    EXPECT_NE(slurp(target).find("theme = \"night\""), std::string::npos);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Nothing is left beside the link or the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsEdit, AMissingFileIsNotCreated) {
    // Unlike load_or_create, an edit expects the file to be there. It must fail without leaving a
    // file that holds nothing but the edited table.
    auto result = config::save_look(file(), "day", "de");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ConfigError::Kind::Io);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsEdit, AFolderThatCantBeWrittenKeepsTheOldText) {
    // Permission bits don't hold root back, so the save would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    write(config::default_text());
    // The folder can be read and entered, but no entry can be added or renamed in it. The settings
    // file itself stays writable, so a save that wrote straight into it would succeed and fail
    // this test.
    fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto result = config::save_look(file(), "day", "de");
    // Restored before the checks, because a failed ASSERT returns at once and would leave a folder
    // that can't be emptied when the fixture is torn down.
    fs::permissions(file().parent_path(), fs::perms::owner_all);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ConfigError::Kind::Io);
    EXPECT_EQ(text(), config::default_text());
}

}  // namespace
}  // namespace vesk::api
