/*
 * Checks which folder is chosen for the program's settings and what a session looks like once
 * opened on it. The folder tests hand candidate paths straight to app_dir::find and read back the
 * folder, the reason and the failure; the session tests pass such a result on to Session::open_in.
 * Those tests write vesk-ballistic.toml into a fresh temporary folder first, because opening reads
 * it and creates it when it is absent. Trouble with the storage shows up as a note on an opened
 * session without a store, while unreadable settings or a missing home make the opening itself
 * fail.
 */
#include "ui/session.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "ui/app_dir.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;

// Handed to each session opened here. The Google Drive check further down expects the same name
// back from oauth_client, so a session must carry the service name it was opened with.
constexpr std::string_view kTestKeyring = "VeskBallisticTest-session";

using ::vesk::test::TempDir;

// Writes text as the whole content of path, replacing what was there. The stream is a temporary,
// so the file is flushed and closed when the statement ends and can be read at once. The parent
// folder has to exist already: a failed open is not reported.
void spill(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AppDir, TheLauncherFolderWinsWhenWritable) {
    TempDir dir;
    // The fields are, in order, the launcher's value, the program's path, the user profile, HOME
    // and the account's home.
    auto found = app_dir::find(
        {dir.path().string(), dir.path() / "bin" / "vesk-ballistic", std::nullopt, "/h", std::nullopt});
    EXPECT_EQ(found.folder, dir.path());
    EXPECT_EQ(found.reason, "from the launcher");
    // The probe is gone again.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AppDir, AnEmptyLauncherValueCountsAsUnset) {
    TempDir dir;
    // The launcher value is present but empty, so the search moves on to the folder holding the
    // program. That is dir itself, the parent of dir/vesk-ballistic; no "bin" level lies between
    // them this time.
    auto found =
        app_dir::find({std::string(), dir.path() / "vesk-ballistic", std::nullopt, "/h", std::nullopt});
    EXPECT_EQ(found.folder, dir.path());
    EXPECT_EQ(found.reason, "beside the program");
}

// An installed program's folder (/usr/libexec/vesk-ballistic, or a build's libexec/vesk-ballistic) belongs to
// the package: even where it can be written (by root), the settings go to the home folder, and with no HOME
// to the home the password database gives, or nowhere, with the reason.
TEST(AppDir, AnInstalledProgramFolderIsNeverTheAppFolder) {
    TempDir prefix;
    TempDir account;
    const fs::path programs = prefix.path() / "libexec" / "vesk-ballistic";
    // The folder really exists and can be written, so it can only be turned down for its path, not
    // for a failed write.
    fs::create_directories(programs);
    struct Case {
        std::optional<std::string> user_profile, home, account_home;
        std::optional<fs::path> expected;  // none: no folder at all
    };
    // The third row holds empty strings for the user profile and HOME: they are passed over like
    // unset ones and the account's home is used. The last row has no home of any kind and expects
    // no folder.
    const Case cases[] = {
        {std::nullopt, account.path().string(), std::nullopt, account.path() / "VeskBallistic"},
        {std::nullopt, std::nullopt, account.path().string(), account.path() / "VeskBallistic"},
        {std::string(), std::string(), account.path().string(), account.path() / "VeskBallistic"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.value_or("(no HOME)") + " / " + c.account_home.value_or("(no account home)"));
        // Takes away what the row before made. Otherwise the is_directory check below could pass
        // on an old folder without find having created one.
        fs::remove_all(account.path() / "VeskBallistic");
        // The second path has a "." between the folder and the program, so the parent's last
        // component is "." and not "vesk-ballistic". Both spellings must be recognised as the
        // installed folder.
        for (const auto& executable : {programs / "vesk-ballistic-cli", programs / "." / "vesk-ballistic"}) {
            const auto found =
                app_dir::find({std::nullopt, executable, c.user_profile, c.home, c.account_home});
            if (c.expected) {
                EXPECT_EQ(found.folder, *c.expected);
                EXPECT_EQ(found.reason,
                          "in your home folder, because the program's folder belongs to its installation");
                EXPECT_EQ(found.failure, "");
                EXPECT_TRUE(fs::is_directory(*c.expected));
            } else {
                EXPECT_EQ(found.folder, fs::path());
                EXPECT_EQ(found.failure, app_dir::kNoHome);
                // A Found that carries a failure is not opened at all: its text comes back
                // unchanged as the session's error.
                auto opened = Session::open_in(found, kTestKeyring);
                ASSERT_FALSE(opened.has_value());
                EXPECT_EQ(opened.error(), app_dir::kNoHome);
            }
        }
        // Neither a probe nor a settings file may be left in the package's folder.
        EXPECT_TRUE(fs::is_empty(programs));
    }
    // Beside a copy kept anywhere else, the program's folder is still used.
    EXPECT_EQ(app_dir::find({std::nullopt, prefix.path() / "vesk-ballistic", std::nullopt, std::nullopt,
                             account.path().string()})
                  .folder,
              prefix.path());
    // Both levels of the name count: "libexec" alone is not enough, nor is "vesk-ballistic" under
    // some other parent. The true case ends in a slash, which gives the path an empty last
    // component that must not spoil the match.
    EXPECT_FALSE(app_dir::installed_program_folder(prefix.path() / "libexec"));
    EXPECT_FALSE(app_dir::installed_program_folder(prefix.path() / "vesk-ballistic"));
    EXPECT_TRUE(app_dir::installed_program_folder("/usr/libexec/vesk-ballistic/"));
}

// The home the password database gives this user is the one the system's own tools report.
TEST(AppDir, TheAccountHomeIsThePasswordDatabases) {
    const auto home = app_dir::account_home();
    std::string expected;
    // getpwuid returns null when the user has no entry, and its result lives in storage that a
    // later call may overwrite, so the folder is copied into a string straight away.
    if (const struct passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        expected = entry->pw_dir;
    // An empty or relative home is no home: account_home must then give nullopt and not the raw
    // text.
    if (expected.empty() || expected[0] != '/') {
        EXPECT_EQ(home, std::nullopt);
    } else {
        EXPECT_EQ(home, expected);
    }
}

TEST(AppDir, AnUnwritableLauncherFolderFallsBackToHomeNotTheProgramFolder) {
    TempDir program;
    TempDir home;
    // A folder under a plain file can't be made, even by root.
    spill(home.path() / "a file", "");
    const fs::path unmakeable = home.path() / "a file" / "folder";
    // The program's folder could be written here, and is still passed over. An unset launcher
    // value leads to that folder, but one that is set and can't be used leads to the home folder.
    auto found = app_dir::find({unmakeable.string(), program.path() / "vesk-ballistic", std::nullopt,
                                home.path().string(), std::nullopt});
    EXPECT_EQ(found.folder, home.path() / "VeskBallistic");
    EXPECT_EQ(found.reason,
              "in your home folder, because the folder VESK_BALLISTIC_HOME names can't be written");
    EXPECT_TRUE(fs::is_directory(found.folder));
    EXPECT_EQ(found.failure, "");

    // USERPROFILE comes before HOME.
    TempDir profile;
    auto windows = app_dir::find(
        {unmakeable.string(), std::nullopt, profile.path().string(), home.path().string(), std::nullopt});
    EXPECT_EQ(windows.folder, profile.path() / "VeskBallistic");

    // A folder named but not there yet is made and used.
    const fs::path missing = home.path() / "no" / "such" / "folder";
    auto made = app_dir::find({missing.string(), program.path() / "vesk-ballistic", std::nullopt,
                               home.path().string(), std::nullopt});
    // All three missing levels were made, and the reason is the same as for a folder that was
    // there from the start.
    EXPECT_EQ(made.folder, missing);
    EXPECT_EQ(made.reason, app_dir::kFromLauncher);
    EXPECT_TRUE(fs::is_directory(missing));

    // Nowhere to go: the failure names why the home folder's couldn't be made.
    auto nowhere = app_dir::find(
        {unmakeable.string(), std::nullopt, std::nullopt, (home.path() / "a file").string(), std::nullopt});
    // The folder that was tried is still named although it doesn't exist. With no home at all the
    // folder is empty instead, so failure, not folder, tells whether the search succeeded.
    EXPECT_EQ(nowhere.folder, home.path() / "a file" / "VeskBallistic");
    EXPECT_EQ(nowhere.failure, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(AppDir, AProbeNameHeldByALinkIsNeverFollowed) {
    TempDir dir;
    TempDir elsewhere;
    const fs::path target = elsewhere.path() / "target";
    // Has to match the name app_dir::writable gives its probe, process id included. With any other
    // name the link would not be in the way and the check below would prove nothing.
    const fs::path probe = dir.path() / (".vesk-ballistic-probe-" + std::to_string(::getpid()));
    fs::create_symlink(target, probe);
    // The link points at a file that doesn't exist, so a create that followed it would make the
    // target. The folder counts as unwritable instead, and the link is left as it was.
    EXPECT_FALSE(app_dir::writable(dir.path()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(probe));

    // A plain file left over by an earlier run with the same process id is replaced.
    fs::remove(probe);
    spill(probe, "");
    EXPECT_TRUE(app_dir::writable(dir.path()));
    EXPECT_FALSE(fs::exists(probe));
}

// Each test gets its own empty folder, so its first open() meets only the settings that the test
// wrote. Calling open() again works on the same folder and stands for a second start of the
// program.
class SessionTest : public ::testing::Test {
  protected:
    // Filled in by hand, so app_dir::find plays no part in these tests. The failure is left at its
    // default.
    app_dir::Found app() const { return {dir_.path(), app_dir::kFromLauncher}; }
    fs::path settings() const { return dir_.path() / "vesk-ballistic.toml"; }
    std::expected<Session, std::string> open() const { return Session::open_in(app(), kTestKeyring); }

    TempDir dir_;
};

TEST_F(SessionTest, AFirstOpenCreatesTheSettingsAndSeedsTheStarters) {
    auto session = open();
    ASSERT_TRUE(session) << session.error();
    EXPECT_TRUE(session->config_created);
    EXPECT_EQ(session->config_path, settings());
    EXPECT_EQ(session->app_folder, dir_.path());
    EXPECT_EQ(session->app_folder_reason, "from the launcher");
    ASSERT_TRUE(session->store);
    // With no settings written beforehand the location is local, two levels below the app folder.
    EXPECT_EQ(session->location,
              api::StorageLocation{api::LocalLocation{dir_.path() / "VeskBallistic" / "Profiles"}});
    EXPECT_EQ(session->notes, (std::vector<std::string>{"New profiles folder: added 12 starter profiles."}));
    EXPECT_EQ(session->location_label(), session->store->describe());
    auto listing = session->store->list();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->profiles.size(), 12u);
    EXPECT_FALSE(session->store->names_in(api::Area::Reticles)->empty());

    // The second open finds the settings and the profiles in place: nothing is created, no note is
    // added, and the count is still 12 and not 24.
    auto again = open();
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->config_created);
    EXPECT_TRUE(again->notes.empty());
    EXPECT_EQ(again->store->list()->profiles.size(), 12u);
}

TEST_F(SessionTest, StartersOffWritesNothing) {
    // The store opens all the same; the setting holds back the starter reticles as well as the
    // starter profiles.
    spill(settings(), "[storage]\nstarter_profiles = false\n");
    auto session = open();
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(session->store);
    EXPECT_TRUE(session->notes.empty());
    EXPECT_TRUE(session->store->list()->profiles.empty());
    EXPECT_TRUE(session->store->names_in(api::Area::Reticles)->empty());
}

TEST_F(SessionTest, ICloudOpensNoStore) {
    spill(settings(), "[storage]\nlocation = \"icloud\"\n");
    auto session = open();
    ASSERT_TRUE(session) << session.error();
    // The opening succeeds without a store, so callers have to check store before using it. The
    // reason is in notes.
    EXPECT_FALSE(session->store);
    EXPECT_EQ(session->notes,
              (std::vector<std::string>{
                  "iCloud Drive is off on this Mac: turn it on in System Settings \u203a Apple "
                  "Account \u203a iCloud, or pick Local."}));
    EXPECT_EQ(session->location_label(), "iCloud (iCloud Drive is off)");
    // There is no quiet fallback to local storage: the default folder isn't even made.
    EXPECT_FALSE(fs::exists(dir_.path() / "VeskBallistic"));
}

TEST_F(SessionTest, CloudProvidersNeedAClientAndASignIn) {
    // The notes follow the set-up step by step: without a client ID the provider isn't set up, and
    // with one the next thing lacking is the sign-in.
    spill(settings(), "[storage]\nlocation = \"onedrive\"\n");
    auto unset = open();
    ASSERT_TRUE(unset);
    EXPECT_FALSE(unset->store);
    EXPECT_EQ(unset->notes, (std::vector<std::string>{"Microsoft OneDrive isn't set up yet: its client ID is "
                                                      "missing in vesk-ballistic.toml."}));
    EXPECT_EQ(unset->location_label(), "OneDrive (not signed in)");

    spill(settings(),
          "[storage]\nlocation = \"onedrive\"\n[storage.onedrive]\nfolder = \"P\"\nclient_id = \"id\"\n");
    auto not_signed_in = open();
    ASSERT_TRUE(not_signed_in);
    EXPECT_FALSE(not_signed_in->store);
    EXPECT_EQ(not_signed_in->notes,
              (std::vector<std::string>{"Not signed in to Microsoft OneDrive: sign in on Storage."}));

    spill(settings(),
          "[storage]\nlocation = \"google_drive\"\n[storage.google_drive]\nfolder = \"P\"\nclient_id = "
          "\"id\"\n");
    ::unsetenv("KWT_GOOGLE_CLIENT_SECRET");
    // Google Drive also needs a client secret. The variable is cleared before opening, since a
    // value in the environment of the test run would change the outcome; the client ID alone still
    // gives the "isn't set up" note.
    auto no_secret = open();
    ASSERT_TRUE(no_secret);
    EXPECT_EQ(no_secret->notes,
              (std::vector<std::string>{"Google Drive isn't set up yet: its client ID is missing "
                                        "in vesk-ballistic.toml."}));
    EXPECT_EQ(no_secret->location_label(), "Google Drive (not signed in)");
    EXPECT_EQ(no_secret->oauth_client(api::cloud::Provider::GoogleDrive).keyring_service, kTestKeyring);
}

TEST_F(SessionTest, AProfilesFolderThatCantBeMadeIsANote) {
    // A relative folder is taken from the app folder, as the full path in the expected note shows.
    // A plain file named "blocked" then stands where its first level should be.
    spill(settings(), "[storage.local]\nfolder = \"blocked/Profiles\"\n");
    spill(dir_.path() / "blocked", "a file where the folder should be");
    auto session = open();
    ASSERT_TRUE(session) << session.error();
    EXPECT_FALSE(session->store);
    ASSERT_EQ(session->notes.size(), 1u);
    // rfind with position 0 tests how the note begins. Its end is the system's own error text,
    // which differs between platforms, so it isn't compared.
    EXPECT_EQ(
        session->notes[0].rfind(
            "Can't create the profiles folder " + (dir_.path() / "blocked/Profiles").string() + ": ", 0),
        0u)
        << session->notes[0];
    EXPECT_EQ(session->location_label(), "No local folder");
}

TEST_F(SessionTest, UnreadableSettingsFailTheOpening) {
    // The table header is not closed, so the file can't be parsed. Unlike a storage problem this
    // leaves no session to carry a note, and the error names the file.
    spill(settings(), "[storage\n");
    auto session = open();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().rfind("Can't read the config file: " + settings().string() + ": ", 0), 0u)
        << session.error();
}

TEST_F(SessionTest, OpeningAgainKeepsEarlierNotes) {
    spill(settings(), "[storage]\nlocation = \"icloud\"\n");
    auto session = open();
    ASSERT_TRUE(session);
    session->config.storage.location = api::LocationKind::Local;
    session->config.storage.starter_profiles = false;
    // Changing the config alone does not switch the store; open_store has to be called after it.
    // The one note left is iCloud's from the first opening: with the starters off, the local
    // folder adds none of its own.
    session->open_store();
    EXPECT_TRUE(session->store);
    EXPECT_EQ(session->notes.size(), 1u);
}

}  // namespace
}  // namespace vesk::ui
