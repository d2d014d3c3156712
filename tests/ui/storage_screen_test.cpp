// The Storage pop-up: options and cards, the storage switch, sign-out and the sign-in worker.
#include "ui/storage_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/config.h"
#include "api/i18n.h"
#include "api/strings.h"
#include "harness.h"
#include "tests/api/cloud/peer.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using api::LocationKind;
using api::cloud::Provider;
using storage_screen::CloudState;
using testing::Harness;
using ::vesk::test::Peer;
using ::vesk::test::TempDir;
using ::vesk::test::TestKeyring;

// The default settings with both providers set up (Google Drive's secret as given).
std::string settings_text(LocationKind location, bool starters, std::string_view google_secret) {
    // Starts from the program's own default text, so the tests also depend on its wording: a
    // setting renamed or reformatted there fails here instead of being silently left at its
    // default.
    std::string text(api::config::default_text());
    // Changes the first match only. The ASSERT leaves just this lambda, so a missing text is
    // recorded as a fatal failure while settings_text still returns; the ASSERT_NO_FATAL_FAILURE
    // around open() in the tests is what then stops the test.
    const auto replace = [&](std::string_view from, std::string_view to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("location = \"local\"", fmt::format("location = \"{}\"", api::location_word(location)));
    replace("starter_profiles = true", starters ? "starter_profiles = true" : "starter_profiles = false");
    // Both providers have the same empty client_id line, so the order of these two calls matters:
    // the first fills the earlier line, which makes the later one the first match for the second
    // call. Swapped, the two IDs would end up under the wrong providers.
    replace("client_id = \"\"", "client_id = \"ms-client\"");
    replace("client_id = \"\"", "client_id = \"g-client.apps\"");
    // With an empty google_secret this puts back the same text, which is how a test gets a Google
    // Drive that has its client ID but no secret.
    replace("client_secret = \"\"", fmt::format("client_secret = \"{}\"", google_secret));
    return text;
}

// Reads the whole file in one go. A file that can't be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Microsoft's sign-in page, token endpoint and Graph in one local stand-in. The sign-in page sends the
// browser straight back with a code (or a refusal); Graph knows no file and takes every upload.
struct FakeMicrosoft {
    Peer peer;
    // Atomic because the test sets it while the handlers read it on the server's own threads.
    std::atomic<bool> refuse{false};

    // The routes are registered before the peer starts. The server tries them in the order they
    // were added, so the sign-in page has to come before the catch-all GET below, which would
    // otherwise answer it with a 404.
    FakeMicrosoft() {
        peer.http.Get(
            "/common/oauth2/v2.0/authorize", [this](const httplib::Request& req, httplib::Response& res) {
                // get_param_value returns the state already decoded, so it is encoded again before
                // it goes into the new address; a "+" or "&" in it would otherwise come back as
                // something else and no longer match what was sent.
                const std::string state = httplib::detail::encode_query_param(req.get_param_value("state"));
                // The code carries an escaped slash on purpose: "the%2Fcode" must reach the token
                // endpoint as "the/code". A sign-in that forgot to decode it would get the other
                // token answer, the one without a refresh token.
                const std::string answer = refuse ? "error=access_denied" : "code=the%2Fcode";
                res.set_redirect(req.get_param_value("redirect_uri") + "/?" + answer + "&state=" + state);
            });
        // Two answers tell the two uses apart. Exchanging the right code gives "refresh-new";
        // anything else, such as renewing access with a saved token, gives just an access token.
        // Finding "refresh-new" in the keyring therefore proves that the code exchange took place.
        peer.http.Post("/common/oauth2/v2.0/token", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("grant_type") == "authorization_code" &&
                req.get_param_value("code") == "the/code") {
                res.set_content(R"({"access_token":"acc","expires_in":3599,"refresh_token":"refresh-new"})",
                                "application/json");
            } else {
                res.set_content(R"({"access_token":"graph","expires_in":3600})", "application/json");
            }
        });
        peer.http.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        peer.http.Put(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        peer.start();
    }
};

// A stand-in for xdg-open that follows the address like a browser. It inherits the write end of a pipe,
// so the pipe ends only when it and everything it started have ended.
class Browser {
  public:
    // Makes the pipe and the script, and fills in the options a test copies into its session. If
    // the pipe can't be made, both ends stay at -1 and finished() returns without waiting.
    explicit Browser(const fs::path& dir) {
        int fds[2];
        // Both ends start out close-on-exec and the flag is then cleared on the write end alone,
        // so child processes inherit that end and not the read end.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
            (void)::fcntl(write_, F_SETFD, 0);
        }
        const fs::path script = dir / "xdg-open";
        // exec replaces the shell with Python, so no extra process stays between the two. The
        // address is passed as an argument, not pasted into the Python text, so its "&" and "%"
        // need no quoting. urlopen follows the redirect from the sign-in page to the waiting
        // program. The temporary stream closes at the end of the statement, so the script is
        // complete before anything can run it.
        std::ofstream(script) << "#!/bin/sh\nexec /usr/bin/python3 -c 'import sys, urllib.request; "
                                 "urllib.request.urlopen(sys.argv[1], timeout=30).read()' \"$1\"\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The script's folder comes first, so this xdg-open is found before one installed on the
        // machine.
        options.browser_search_path = dir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        options.timeout = std::chrono::seconds(60);
    }
    // In the tests the browser is declared after the FakeMicrosoft and so is destroyed before it:
    // the wait here ends while the server can still answer. A call to finished() earlier in the
    // test does no harm, as both ends are then -1.
    ~Browser() { finished(); }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Waits until the launcher and the browser have ended.
    void finished() {
        // This process's own write end has to go first. While it is open, the read below can't see
        // the end of the pipe and would wait for ever, even with all the children gone.
        if (write_ >= 0) ::close(std::exchange(write_, -1));
        if (read_ < 0) return;
        char buffer[64];
        // What is read doesn't matter, just when it stops: 0 means that the last write end is
        // closed. A read interrupted by a signal is tried again, and other errors end the wait.
        for (;;) {
            const ssize_t got = ::read(read_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
        }
        ::close(std::exchange(read_, -1));
    }

    api::cloud::signin::SignInOptions options;

  private:
    int read_ = -1;
    int write_ = -1;
};

// Runs the App without a window, on a scratch home folder and a keyring service of the test's own.
// A test calls open() first, then clicks by label or calls storage_screen directly, and checks the
// texts drawn, the status and the settings file.
class StorageScreenTest : public ::testing::Test {
  protected:
    // The tests find buttons and messages by their English text, and the language is set outside
    // the App, so it is put back after each test as well.
    void SetUp() override { api::set_language("en"); }
    void TearDown() override {
        // The App goes first, while the harness, the keyring and the scratch folder it was built
        // on still exist.
        app_.reset();
        api::set_language("en");
    }

    // Writes the settings, opens the session (pointed at `base` for both providers when given) and builds
    // the App with the Storage pop-up open.
    void open(LocationKind location, bool starters = false, std::string_view google_secret = "g-secret",
              std::optional<std::string> base = std::nullopt) {
        // The stream is a temporary, so the file is written out and closed before the session
        // reads it on the next line.
        std::ofstream(settings()) << settings_text(location, starters, google_secret);
        auto opened = Session::open_in(app_dir::Found{home(), app_dir::kFromLauncher}, ring_.service());
        // An ASSERT returns from open() alone, not from the test. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, since app_ would still be null in the lines that follow.
        ASSERT_TRUE(opened.has_value()) << opened.error();
        if (base) {
            // The first opening reached for the real providers without calling them; open at the stand-in.
            opened->provider_addresses = api::cloud::ProviderAddresses::all_at(*base);
            opened->notes.clear();
            opened->open_store();
        }
        // The session is moved into the App and is reached through app_->session from here on. The
        // arguments look like a command line, with a program name in front.
        app_ =
            app::create(std::move(*opened), std::vector<std::string>{"p", "--screen", "storage"}, h_.shell);
        // One frame is drawn at once, so a test can look for labels right after open().
        h_.frame(*app_);
    }

    [[nodiscard]] const fs::path& home() const { return scratch_.path(); }
    [[nodiscard]] fs::path settings() const { return home() / "vesk-ballistic.toml"; }
    // Parses the file on disk instead of looking at the session's config, so a check through it
    // proves that a change was really saved. If parsing fails, that is recorded and the defaults
    // are returned, so the test can go on.
    [[nodiscard]] api::AppConfig settings_read() const {
        auto parsed = api::AppConfig::parse(read_text(settings()), settings());
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(api::AppConfig{});
    }
    // No message and an empty message look the same here.
    [[nodiscard]] std::string status() const { return app_->status.value_or(""); }

    // Members are destroyed from the last to the first, so the scratch folder outlives everything
    // that may still use files in it.
    TempDir scratch_;
    TestKeyring ring_;
    Harness h_;
    std::unique_ptr<App> app_;
};

// Looking at a card must be free of consequences: the settings text is taken before the clicks and
// compared after them, and the option in use has to stay Local throughout.
TEST_F(StorageScreenTest, ChoosingAnOptionOnlyShowsItsCard) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, true));
    ASSERT_TRUE(app_->session.store);
    EXPECT_EQ(app_->storage.card, LocationKind::Local);
    for (const char* label :
         {"\u2039 Set", "Local", "Microsoft OneDrive", "Google Drive", "Choose folder\u2026",
          "In this folder: 12 profiles  \u203a", "\u21ea Import .zip", "\u21e9 Export .zip"}) {
        EXPECT_TRUE(h_.shows(label)) << label;
    }
    EXPECT_FALSE(h_.shows("Use local storage"));  // local storage is in use
    EXPECT_TRUE(storage_screen::option_in_use(*app_, LocationKind::Local));
    EXPECT_FALSE(storage_screen::option_in_use(*app_, LocationKind::OneDrive));
    const std::string before = read_text(settings());

    ASSERT_TRUE(h_.click(*app_, "Microsoft OneDrive"));
    // The click changes the chosen card; this further frame makes sure that the labels checked
    // next were drawn for it.
    h_.frame(*app_);
    EXPECT_EQ(app_->storage.card, LocationKind::OneDrive);
    EXPECT_TRUE(h_.shows("OneDrive"));
    EXPECT_TRUE(h_.shows("Not signed in"));
    EXPECT_TRUE(h_.shows("Sign in with Microsoft"));
    EXPECT_FALSE(h_.shows("Choose folder\u2026"));

    ASSERT_TRUE(h_.click(*app_, "Google Drive"));
    h_.frame(*app_);
    EXPECT_EQ(app_->storage.card, LocationKind::GoogleDrive);
    EXPECT_TRUE(h_.shows("Sign in with Google"));
    EXPECT_EQ(storage_screen::cloud_folder_text(app_->session.config, LocationKind::GoogleDrive),
              "My Drive/VeskBallistic/Profiles");
    EXPECT_EQ(storage_screen::cloud_folder_text(app_->session.config, LocationKind::OneDrive),
              "Apps/VeskBallistic/Profiles");
    // Works on a copy, so the session's own settings keep their mode. Hidden app data has no path
    // a user could open, so a plain description takes the path's place.
    api::AppConfig app_data = app_->session.config;
    app_data.storage.google_drive.mode = api::GoogleDriveMode::AppData;
    EXPECT_EQ(storage_screen::cloud_folder_text(app_data, LocationKind::GoogleDrive), "Hidden app data");

    // Nothing switched, the store is the same; the back link closes the pop-up and the card is kept.
    EXPECT_EQ(read_text(settings()), before);
    EXPECT_TRUE(storage_screen::option_in_use(*app_, LocationKind::Local));
    ASSERT_TRUE(h_.click(*app_, "\u2039 Set"));
    EXPECT_EQ(app_->popup, Popup::None);
    EXPECT_EQ(app_->storage.card, LocationKind::GoogleDrive);
}

TEST_F(StorageScreenTest, TheFolderLinkOpensProfilesAndNeedsAStoreOrProfiles) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, true));
    ASSERT_TRUE(h_.click(*app_, "In this folder: 12 profiles  \u203a"));
    EXPECT_EQ(app_->popup, Popup::Profiles);

    // OneDrive chosen but not signed in: no store, no profiles, no link and no zip buttons.
    ASSERT_EQ(app_->storage.card, LocationKind::Local);
    // Switches without a click and without a folder. The switch goes through although nobody is
    // signed in: the old store is closed and the reason becomes the status.
    storage_screen::use_location(*app_, *app_, LocationKind::OneDrive, std::nullopt);
    EXPECT_FALSE(app_->session.store);
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(status(), "Not signed in to Microsoft OneDrive: sign in on Storage.");
    // The link clicked above left Profiles open, so Storage has to be put back before its labels
    // can be checked.
    app_->popup = Popup::Storage;
    h_.frame(*app_);
    EXPECT_FALSE(h_.shows("\u21ea Import .zip"));
    EXPECT_FALSE(h_.shows("\u21e9 Export .zip"));
    EXPECT_FALSE(h_.shows("In this folder: 0 profiles  \u203a"));
}

// Covers the answers a folder picker can give (a folder, nothing, an error), and for a folder the
// cases new, used before and already in use.
TEST_F(StorageScreenTest, ALocalFolderSwitchesAtOnceAndBackAndTheSettingsFollow) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, true));
    // A copy, not a reference: the switch below replaces the session's location, and the old
    // folder is needed again later.
    const fs::path first = std::get<api::LocalLocation>(app_->session.location).folder;
    EXPECT_EQ(storage_screen::local_folder_text(*app_), api::path_text(first));
    const fs::path other = home() / "elsewhere";

    // The answer is queued before the click because the picker is asked and answered within it;
    // the checks that follow need no further frame.
    h_.shell.dialogs.answers.push_back(std::optional<fs::path>(other));
    ASSERT_TRUE(h_.click(*app_, "Choose folder\u2026"));
    ASSERT_EQ(h_.shell.dialogs.asked.size(), 1u);
    EXPECT_EQ(h_.shell.dialogs.asked[0].title, "Choose the VeskBallistic profiles folder");
    EXPECT_EQ(h_.shell.dialogs.asked[0].start_folder, first);
    api::AppConfig saved = settings_read();
    EXPECT_EQ(saved.storage.location, LocationKind::Local);
    EXPECT_EQ(saved.storage.local.folder, api::path_text(other));
    ASSERT_TRUE(app_->session.store);
    EXPECT_EQ(std::get<api::LocalLocation>(app_->session.location).folder, other);
    // The new folder got the starters: the opening's note is the message, and Profiles opens.
    EXPECT_EQ(status(), "New profiles folder: added 12 starter profiles.");
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_EQ(app_->popup, Popup::Profiles);
    EXPECT_EQ(app_->listing.profiles.size(), 12u);

    // Back to the first folder, which is already in use: it switches again and says so.
    app_->popup = Popup::Storage;
    h_.frame(*app_);
    h_.shell.dialogs.answers.push_back(std::optional<fs::path>(first));
    ASSERT_TRUE(h_.click(*app_, "Choose folder\u2026"));
    EXPECT_EQ(settings_read().storage.local.folder, api::path_text(first));
    EXPECT_EQ(std::get<api::LocalLocation>(app_->session.location).folder, first);
    // This folder got its starters at the first opening, so reopening it has nothing to report and
    // the message names the store instead.
    EXPECT_EQ(status(), fmt::format("Using {}.", app_->session.store->describe()));
    EXPECT_EQ(app_->popup, Popup::Profiles);

    // The folder already in use, chosen again: the switch runs again.
    app_->popup = Popup::Storage;
    // The switch is expected to give the same message as the one before. Overwriting it first
    // makes the check below prove that the switch ran again, not that the old text was still
    // there.
    app_->info("something else");
    h_.frame(*app_);
    h_.shell.dialogs.answers.push_back(std::optional<fs::path>(first));
    ASSERT_TRUE(h_.click(*app_, "Choose folder\u2026"));
    EXPECT_EQ(status(), fmt::format("Using {}.", app_->session.store->describe()));
    EXPECT_EQ(app_->popup, Popup::Profiles);

    // A cancelled picker changes nothing; a picker that can't be shown says why.
    app_->popup = Popup::Storage;
    h_.frame(*app_);
    const std::string before = read_text(settings());
    ASSERT_TRUE(h_.click(*app_, "Choose folder\u2026"));
    EXPECT_EQ(read_text(settings()), before);
    EXPECT_EQ(app_->popup, Popup::Storage);
    h_.shell.dialogs.answers.push_back(std::unexpected(std::string("No file dialog is available.")));
    ASSERT_TRUE(h_.click(*app_, "Choose folder\u2026"));
    EXPECT_EQ(status(), "No file dialog is available.");
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(read_text(settings()), before);
}

// The two failures fall on either side of saving the settings. If the save fails, the old store
// and folder stay in use; if the save works and the opening fails, the new choice is kept and
// there is no store.
TEST_F(StorageScreenTest, SwitchFailures) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, true));
    const std::string shown = storage_screen::local_folder_text(*app_);

    // Settings that can't be written stop the switch: nothing else changes.
    const fs::path real = app_->session.config_path;
    // The folder "missing" doesn't exist, so the settings can't be written there, while the real
    // file stays intact.
    app_->session.config_path = home() / "missing" / "vesk-ballistic.toml";
    storage_screen::use_location(*app_, *app_, LocationKind::Local, (home() / "other").string());
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_TRUE(status().starts_with("Couldn't save the storage setting: ")) << status();
    EXPECT_TRUE(app_->session.store);
    EXPECT_EQ(storage_screen::local_folder_text(*app_), shown);
    // The new folder wasn't even made, which shows that the settings are saved before the folder
    // is touched.
    EXPECT_FALSE(fs::exists(home() / "other"));
    // Put back so that the next switch can save and fails for its own reason.
    app_->session.config_path = real;

    // A local folder that can't be made: the choice stays in the settings, no store, the opening's note.
    std::ofstream(home() / "a-file") << "x";
    // "a-file" is an ordinary file, so no folder can be made below it, whatever rights the test
    // runs with.
    storage_screen::use_location(*app_, *app_, LocationKind::Local,
                                 (home() / "a-file" / "profiles").string());
    EXPECT_FALSE(app_->session.store);
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_TRUE(status().starts_with("Can't create the profiles folder ")) << status();
    EXPECT_EQ(settings_read().storage.local.folder, api::path_text(home() / "a-file" / "profiles"));
    EXPECT_TRUE(app_->listing.profiles.empty());
    h_.frame(*app_);
    // No option is in use, yet the Local card hides "Use local storage"; "Choose folder…" still switches.
    EXPECT_FALSE(storage_screen::option_in_use(*app_, LocationKind::Local));
    EXPECT_FALSE(h_.shows("Use local storage"));
    EXPECT_FALSE(h_.shows("\u21e9 Export .zip"));
    // The way out of a failed switch: a folder that can be made brings back a store, with no
    // restart needed.
    h_.shell.dialogs.answers.push_back(std::optional<fs::path>(home() / "good"));
    ASSERT_TRUE(h_.click(*app_, "Choose folder\u2026"));
    EXPECT_TRUE(app_->session.store);
    EXPECT_EQ(app_->popup, Popup::Profiles);
}

// The session opens without an error although there is no store, and none of the three options
// counts as in use, so the user has to be able to leave by choosing another one.
TEST_F(StorageScreenTest, ICloudSettingsOpenOnTheICloudCard) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::ICloud));
    EXPECT_EQ(app_->storage.card, LocationKind::ICloud);
    EXPECT_FALSE(app_->session.store);
    EXPECT_TRUE(h_.shows("iCloud"));
    EXPECT_FALSE(h_.shows("Choose folder\u2026"));
    EXPECT_FALSE(h_.shows("\u21e9 Export .zip"));
    for (const auto kind : {LocationKind::Local, LocationKind::OneDrive, LocationKind::GoogleDrive}) {
        EXPECT_FALSE(storage_screen::option_in_use(*app_, kind));
    }
    // Leaving it by another option; "Use local storage" switches with the settings' folder.
    ASSERT_TRUE(h_.click(*app_, "Local"));
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "Use local storage"));
    EXPECT_EQ(settings_read().storage.location, LocationKind::Local);
    // No folder was picked, so the value is still the one from the default settings text.
    EXPECT_EQ(settings_read().storage.local.folder, "VeskBallistic/Profiles");
    EXPECT_TRUE(app_->session.store);
    EXPECT_EQ(app_->popup, Popup::Profiles);
}

// The empty secret makes Google Drive incomplete, while OneDrive, which has its client ID, counts
// as set up in the same settings.
TEST_F(StorageScreenTest, ACloudCardWithoutItsClientIsNotSetUp) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, false, ""));
    app_->storage.card = LocationKind::GoogleDrive;
    h_.frame(*app_);
    EXPECT_FALSE(storage_screen::set_up(*app_, LocationKind::GoogleDrive));
    EXPECT_TRUE(storage_screen::set_up(*app_, LocationKind::OneDrive));
    EXPECT_EQ(storage_screen::cloud_state(app_->storage, *app_, LocationKind::GoogleDrive),
              CloudState::NotSetUp);
    EXPECT_TRUE(h_.shows("Not set up"));
    EXPECT_EQ(
        storage_screen::setup_hint(*app_, LocationKind::GoogleDrive),
        fmt::format(
            "Sign-in needs the app's client ID and client secret in {}, section [storage.google_drive].",
            api::path_text(settings())));
    // Being set up is decided first, so a provider that can't be used costs no keyring lookup.
    EXPECT_EQ(app_->storage.signed_in_known.google_drive,
              storage_screen::Known::NotAsked);  // the keyring wasn't asked
    // The button is there but does nothing.
    ASSERT_TRUE(h_.click(*app_, "Sign in with Google"));
    EXPECT_FALSE(app_->storage.sign_in);
}

// Plays the sign-in worker by hand, with promises in place of a thread, so each order of messages
// can be tried without a browser or any waiting.
TEST_F(StorageScreenTest, PollingTakesOneMessagePerFrameInOrder) {
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local));
    struct Case {
        bool code;
        std::optional<storage_screen::SignInEvent> result;  // none: the worker is gone without one
        // One expected status for each call of poll_sign_in, in order; the sign-in must be over
        // after the last.
        std::vector<std::string> statuses;
    };
    using Kind = storage_screen::SignInEvent::Kind;
    const std::vector<Case> cases = {
        {true,
         storage_screen::SignInEvent{Kind::Failed, "sign-in refused: access_denied"},
         {"Signed in. Connecting to Microsoft OneDrive\u2026",
          "Not signed in: sign-in refused: access_denied"}},
        {false, std::nullopt, {"Sign-in stopped unexpectedly."}},
        {true,
         std::nullopt,
         {"Signed in. Connecting to Microsoft OneDrive\u2026", "Sign-in stopped unexpectedly."}},
    };
    for (const auto& c : cases) {
        auto channel = std::make_shared<storage_screen::SignInChannel>();
        {
            // The promises live just for this block. One destroyed without a value leaves its
            // future ready with a broken-promise error, which is what a worker that died would
            // leave behind.
            std::promise<storage_screen::SignInEvent> progress;
            std::promise<storage_screen::SignInEvent> result;
            channel->progress = progress.get_future();
            channel->result = result.get_future();
            // In the first case both messages are ready before the first poll. The code must still
            // be reported first and the failure on the next poll, or the "Connecting" text would
            // be skipped.
            if (c.code) progress.set_value({Kind::CodeReceived, {}});
            if (c.result) result.set_value(*c.result);
        }
        app_->storage.sign_in = storage_screen::SignIn{channel, 0, LocationKind::OneDrive};
        const int raises = h_.shell.raises;
        for (const auto& expected : c.statuses) {
            ASSERT_TRUE(app_->storage.sign_in);
            // Called directly and not through a frame, so one turn of the loop is exactly one step
            // of the sign-in.
            storage_screen::poll_sign_in(app_->storage, *app_, *app_, h_.shell);
            EXPECT_EQ(status(), expected);
        }
        EXPECT_FALSE(app_->storage.sign_in);
        EXPECT_TRUE(app_->status_is_error);
        // The window is raised once for the code and once for a result, but not for a worker that
        // vanished: 2, 0 and 1 times for the three cases.
        EXPECT_EQ(h_.shell.raises - raises, static_cast<int>(c.code) + (c.result ? 1 : 0));
    }

    // Nothing waiting: a repaint after 250 ms, and the sign-in goes on.
    std::promise<storage_screen::SignInEvent> progress;
    std::promise<storage_screen::SignInEvent> result;
    auto channel = std::make_shared<storage_screen::SignInChannel>();
    channel->progress = progress.get_future();
    channel->result = result.get_future();
    app_->storage.sign_in = storage_screen::SignIn{channel, 0, LocationKind::GoogleDrive};
    // Emptied so that the first entry afterwards comes from the frame drawn next.
    h_.shell.timed_repaints.clear();
    h_.frame(*app_);
    EXPECT_TRUE(app_->storage.sign_in);
    ASSERT_FALSE(h_.shell.timed_repaints.empty());
    EXPECT_EQ(h_.shell.timed_repaints.front(), std::chrono::milliseconds(250));
    app_->storage.card = LocationKind::GoogleDrive;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Waiting for the browser\u2026"));
    EXPECT_FALSE(h_.shows("Sign in with Google"));
}

// ---- with a signed-in OneDrive at a local stand-in ----

TEST_F(StorageScreenTest, SignInRoadThroughTheBrowserOpensTheStore) {
    VESK_REQUIRE_KEYRING();
    FakeMicrosoft microsoft;
    Browser browser(home());
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, false, "g-secret", microsoft.peer.base()));
    // Has to be in place before the click, which starts the sign-in; without it the machine's own
    // browser would be looked for.
    app_->session.sign_in_options = browser.options;
    app_->storage.card = LocationKind::OneDrive;
    h_.frame(*app_);
    ASSERT_TRUE(h_.shows("Not signed in"));

    ASSERT_TRUE(h_.click(*app_, "Sign in with Microsoft"));
    ASSERT_TRUE(app_->storage.sign_in);
    EXPECT_EQ(status(), "Opening the Microsoft OneDrive sign-in page in your browser\u2026");
    // A second owner of the channel, so the test can wait on the result without going through the
    // App's sign-in state.
    const auto channel = app_->storage.sign_in->channel;
    // The pop-up may close meanwhile: the logic step still finishes the sign-in.
    h_.key(*app_, ImGuiKey_Escape);
    EXPECT_EQ(app_->popup, Popup::None);
    // Once the result is there, the code message is waiting too. The frames below are then
    // predictable: the first takes the code (stage 1), the second shows "Connecting…" (stage 2),
    // and the third takes the result and opens the store.
    channel->result.wait();

    const int raises = h_.shell.raises;
    h_.frame(*app_);
    EXPECT_EQ(app_->storage.sign_in->stage, 1);
    EXPECT_EQ(h_.shell.raises, raises + 1);
    EXPECT_EQ(status(), "Signed in. Connecting to Microsoft OneDrive\u2026");
    app_->popup = Popup::Storage;
    h_.frame(*app_);
    EXPECT_EQ(app_->storage.sign_in->stage, 2);
    EXPECT_TRUE(h_.shows("Connecting\u2026"));
    h_.frame(*app_);

    EXPECT_FALSE(app_->storage.sign_in);
    // "refresh-new" comes from the code exchange alone, so the token was both received and saved.
    EXPECT_EQ(api::cloud::saved_refresh_token(Provider::OneDrive, ring_.service()), "refresh-new");
    ASSERT_TRUE(app_->session.store);
    EXPECT_EQ(app_->session.store->describe(), "OneDrive: Apps/VeskBallistic/Profiles");
    EXPECT_EQ(settings_read().storage.location, LocationKind::OneDrive);
    EXPECT_EQ(status(), "Using OneDrive: Apps/VeskBallistic/Profiles.");
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_EQ(app_->popup, Popup::Profiles);
    EXPECT_EQ(app_->storage.signed_in_known.onedrive, storage_screen::Known::Yes);
    app_->popup = Popup::Storage;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("In use"));
    EXPECT_TRUE(h_.shows("Sign out"));
    EXPECT_FALSE(h_.shows("Use OneDrive"));
    browser.finished();
}

// The refusal travels the same way as a code: the page redirects with error=access_denied and the
// worker turns that into its result. No token is saved, so this test doesn't ask for a keyring.
TEST_F(StorageScreenTest, ARefusedSignInSaysWhyAndTheCardIsBack) {
    FakeMicrosoft microsoft;
    microsoft.refuse = true;
    Browser browser(home());
    ASSERT_NO_FATAL_FAILURE(open(LocationKind::Local, false, "g-secret", microsoft.peer.base()));
    app_->session.sign_in_options = browser.options;
    app_->storage.card = LocationKind::OneDrive;
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "Sign in with Microsoft"));
    ASSERT_TRUE(app_->storage.sign_in);
    app_->storage.sign_in->channel->result.wait();
    const int raises = h_.shell.raises;
    // One frame is enough, unlike in the accepted sign-in: there is no code message to take first,
    // so the failure is read at once and the window is raised once.
    h_.frame(*app_);
    EXPECT_FALSE(app_->storage.sign_in);
    EXPECT_EQ(status(), "Not signed in: sign-in refused: access_denied");
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(h_.shell.raises, raises + 1);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Not signed in"));
    EXPECT_TRUE(h_.shows("Sign in with Microsoft"));
    browser.finished();
}

class SignedInTest : public StorageScreenTest {
  protected:
    void SetUp() override {
        StorageScreenTest::SetUp();
        VESK_REQUIRE_KEYRING();
        ASSERT_TRUE(api::cloud::save_refresh_token(Provider::OneDrive, "refresh-old", ring_.service()));
        ASSERT_NO_FATAL_FAILURE(open(LocationKind::OneDrive, false, "g-secret", microsoft_.peer.base()));
        ASSERT_TRUE(app_->session.store);
        ASSERT_EQ(app_->storage.card, LocationKind::OneDrive);
        ASSERT_TRUE(h_.shows("In use"));
    }
    // TearDown drops the App before the members are destroyed, so the server is there for as long
    // as the App is.
    FakeMicrosoft microsoft_;
};

// Signing out removes the token and then has to leave a store that can no longer work, so it
// switches to the local folder by itself.
TEST_F(SignedInTest, SigningOutOfTheProviderInUseSwitchesToTheLocalFolder) {
    ASSERT_TRUE(h_.click(*app_, "Sign out"));
    EXPECT_FALSE(api::cloud::saved_refresh_token(Provider::OneDrive, ring_.service()));
    EXPECT_EQ(settings_read().storage.location, LocationKind::Local);
    ASSERT_TRUE(app_->session.store);
    EXPECT_TRUE(std::holds_alternative<api::LocalLocation>(app_->session.location));
    EXPECT_EQ(app_->popup, Popup::Profiles);
    // The switch to the local folder doesn't leave its own "Using …" message here: the user asked
    // to sign out, and that is what gets confirmed.
    EXPECT_EQ(status(), "Signed out of Microsoft OneDrive.");
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_EQ(storage_screen::cloud_state(app_->storage, *app_, LocationKind::OneDrive),
              CloudState::NotSignedIn);
}

TEST_F(SignedInTest, SigningOutOfAProviderNotInUseKeepsTheStorage) {
    // Changing the storage leaves the token alone, so OneDrive is now signed in but not in use,
    // the state in which its card offers both "Use OneDrive" and "Sign out".
    storage_screen::use_location(*app_, *app_, LocationKind::Local, std::nullopt);
    ASSERT_TRUE(app_->session.store);
    app_->popup = Popup::Storage;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Signed in"));
    EXPECT_TRUE(h_.shows("Use OneDrive"));
    ASSERT_TRUE(h_.click(*app_, "Sign out"));
    EXPECT_EQ(status(), "Signed out of Microsoft OneDrive.");
    EXPECT_EQ(settings_read().storage.location, LocationKind::Local);
    // No storage was switched, so the pop-up stays open instead of giving way to Profiles.
    EXPECT_EQ(app_->popup, Popup::Storage);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Not signed in"));

    // "Use OneDrive" again with the token gone: the opening's note, as an error, and no store.
    storage_screen::use_location(*app_, *app_, LocationKind::OneDrive, std::nullopt);
    EXPECT_FALSE(app_->session.store);
    EXPECT_EQ(status(), "Not signed in to Microsoft OneDrive: sign in on Storage.");
    EXPECT_TRUE(app_->status_is_error);
}

// The token is forgotten even though the settings can't be saved, so signing out doesn't depend on
// the disk. The price is a session without a store until the user picks one.
TEST_F(SignedInTest, ASignOutWhoseSettingsCantBeWrittenSaysSoAndClosesTheCloudStore) {
    app_->session.config_path = home() / "missing" / "vesk-ballistic.toml";
    ASSERT_TRUE(h_.click(*app_, "Sign out"));
    EXPECT_FALSE(api::cloud::saved_refresh_token(Provider::OneDrive, ring_.service()));
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_TRUE(status().starts_with("Couldn't save the storage setting: ")) << status();
    // The store opened with the forgotten sign-in is closed; the settings still name OneDrive.
    EXPECT_FALSE(app_->session.store);
    // settings_read() reads the file in the scratch home, not the session's changed path, so this
    // shows that the real settings were left as they were.
    EXPECT_EQ(settings_read().storage.location, LocationKind::OneDrive);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Not signed in"));
}

}  // namespace
}  // namespace vesk::ui
