// The window program's application object: everything a screen reads and changes, its start-up and its
// per-frame steps.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/bullet_model.h"
#include "api/form.h"
#include "api/model_form.h"
#include "api/reticle_file.h"
#include "api/storage.h"
#include "ui/dope_view.h"
#include "ui/import_ui.h"
#include "ui/listing_read.h"
#include "ui/model_popup.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/shell.h"
#include "ui/reticle_screen.h"
#include "ui/session.h"
#include "ui/shoot_screen.h"
#include "ui/storage_screen.h"

namespace vesk::ui {

/// What is shown over the main view. `Shoot` shows the main view alone, as `None` does.
enum class Popup : std::uint8_t { None, Shoot, Storage, Profiles };

enum class SetTab : std::uint8_t { Rifle, Bullet, Conditions };
[[nodiscard]] std::string_view label(SetTab tab);

struct App;

/// What to do with a file dialog's answer; run on the drawing thread, at the start of a frame.
using DialogThen = std::function<void(App&, platform::Shell&, platform::DialogAnswer)>;

/// A file dialog on the screen, waited for while the window keeps drawing.
struct WaitingDialog {
    platform::PendingDialog pending;
    DialogThen then;
};

struct App final : platform::Application {
    Session session;
    api::ProfileListing listing;
    std::optional<api::ProfileId> in_use;
    std::vector<api::ProfileId> selected;
    api::ModelLibrary models;
    bool models_unreadable = false;
    std::vector<api::ReticleEntry> reticles;
    api::ProfileForm form;
    /// The Set form as it was last shown, created or saved: the form holds unsaved edits while it stands for
    /// other values.
    api::ProfileForm saved_form;
    /// What waits on the answer to "Save changes to {}?"; the question is open while it is set.
    std::function<void(App&)> after_unsaved;
    /// The user answered the question that closing the window asked: the window may close now.
    bool closing = false;
    std::optional<api::ProfileId> shown_id;
    std::optional<api::FileStamp> shown_stamp;  // of `shown_id`'s file when the form was filled from it
    std::vector<std::string> form_problems;
    std::optional<api::DisplayUnits> units;
    std::optional<std::string> status;
    bool status_is_error = false;
    /// An error of an action taken inside a modal, shown inside that modal (named by its id) while it stays
    /// open: the status line behind it is dimmed.
    struct ModalError {
        std::string modal;
        std::string text;
    };
    std::optional<ModalError> modal_error;
    SetTab set_tab = SetTab::Rifle;
    bool profile_folded = false;
    Popup popup = Popup::None;
    std::optional<std::string> new_profile_name;
    std::optional<std::string> save_as_name;
    std::optional<std::string> changed_elsewhere;  // the profile whose save found its file changed meanwhile
    std::optional<api::ZeroFields> zero_fields;
    bool drag_help_open = false;
    bool about_open = false;
    std::optional<api::ModelDraft> model_draft;
    ModelRead model_read;
    ImportState import;
    /// A zip being read for the review; given up when dropped.
    std::optional<ZipRead> zip_read;
    /// A zip being written by "Export .zip"; given up when dropped.
    std::optional<ZipWrite> zip_write;
    /// A large picked profile file being read for the review; given up when dropped.
    std::optional<FileRead> file_read;
    /// The review being saved on a worker; stopped when dropped.
    std::optional<ReviewSave> review_save;
    std::optional<std::pair<api::ProfileId, std::string>> profile_rename;
    std::optional<api::ProfileId> profile_to_remove;
    api::LocationKind storage_card = api::LocationKind::Local;
    std::optional<storage_screen::SignIn> sign_in;
    storage_screen::SignedInKnown signed_in_known;
    ShootState shoot;
    std::optional<DopeView> dope;
    std::optional<ReticleEditor> reticle_editor;
    std::optional<WaitingDialog> file_dialog;
    /// The listing being read on a worker; `listing` keeps the one read before until it answers.
    std::optional<ListingRead> listing_read;
    /// What the listings of the open local folder keep between them.
    std::shared_ptr<api::ListingCache> listing_cache;
    /// Wakes the window from a worker; set by the creation step.
    std::function<void()> wake;
    /// The profile in use goes onto Set once the listing being read answers.
    bool in_use_waits = false;

    explicit App(Session opened);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Per frame: the logic step, then the drawing step.
    void logic(platform::Shell& shell) override;
    void ui(platform::Shell& shell) override;
    /// Asks "Save changes to {}?" first when the Set form holds unsaved edits.
    bool may_close(platform::Shell& shell) override;

    // Status message. Within an `Action`, information never hides an error reported earlier by the same
    // action; a later error replaces an earlier one.
    void info(std::string_view english);
    void error(std::string_view english);

    /// Runs an action of the modal `modal`; the error it reports, if any, is kept for the modal to show.
    void in_modal(std::string_view modal, const std::function<void()>& act);
    /// Drops the error kept for the modal, which is closed.
    void modal_closed(std::string_view modal);

    /// One user action: from its start to its end, an error it reported stays visible.
    class Action {
      public:
        explicit Action(App& app) : app_(app), outer_error_(app.action_error_) {
            ++app_.action_depth_;
            app_.action_error_ = false;
        }
        ~Action() {
            --app_.action_depth_;
            app_.action_error_ = app_.action_depth_ > 0 && (outer_error_ || app_.action_error_);
        }
        /// Whether this action reported an error so far.
        [[nodiscard]] bool failed() const { return app_.action_error_; }
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

      private:
        App& app_;
        bool outer_error_;
    };

    /// Whether the Set form holds edits that no Save has stored.
    [[nodiscard]] bool form_changed() const;
    /// Puts a form on Set that holds nothing unsaved.
    void take_form(api::ProfileForm next);
    /// Runs `then`, which puts another profile on Set, at once when the form holds nothing unsaved; else asks
    /// "Save changes to {}?" first and runs it after a Save that stored the form, or after Don't save.
    void leave_form(std::function<void(App&)> then);

    // Reading the store and showing profiles.
    void reload();
    void reload_reticles();
    /// Takes the answer of the listing read on a worker, once there; called every frame.
    void take_listing();
    /// Puts the stored profile on Set as its file is now, read alone; false when it can't be read.
    bool show_stored(const api::ProfileId& id);
    void load_in_use();
    /// When the form names a reticle file that can't be read or drawn, says so as an error (unless an
    /// error is already shown): the scope then shows the grid of its units instead.
    void report_unusable_reticle();
    void show_profile(const api::ProfileId& id, const api::Profile& profile);
    /// Makes the profile the one in use and shows it; false when an error was reported (it stays shown, so
    /// the caller adds no success message).
    bool use_profile(const api::ProfileId& id);
    void set_selected(const std::vector<api::ProfileId>& ids);
    /// Whether the shown profile's file is still the one the form was filled from.
    [[nodiscard]] bool shown_file_as_read();
    /// After this program itself wrote the shown profile's file: the form counts as filled from it.
    void adopt_shown_file();

    /// Keeps the display units in the folder and in the settings' [display] table.
    void remember_units(const api::DisplayUnits& next);
    /// Applies the open zero-conditions modal: to the stored profile when the form shows one, else to the
    /// form only.
    void set_zero_conditions();
    /// Saves the Set form as the profile it shows, or as a new profile (ui/saving.cpp). A file that another
    /// program changed since the form was filled from it is only written over with `overwrite`; otherwise
    /// the user is asked.
    void save_form(bool overwrite = false);
    /// Applies and keeps theme and language (either may be absent).
    void set_look(platform::Shell& shell, std::optional<std::string_view> theme_key,
                  std::optional<std::string_view> language_code);

    // Bullet models.
    void pick_model(std::string_view name);
    void open_new_model();
    void open_duplicate_model(std::string_view name);

    /// Shows a file dialog over the window, one at a time. An answer given at once is acted on at once;
    /// otherwise the window keeps drawing with its input held by the waiting modal until the answer comes
    /// (taken by `logic`) or Escape ends the dialog.
    void ask_file(platform::Shell& shell, const platform::DialogRequest& request, DialogThen then);

    /// The display units in use: the folder's when known, else the settings'.
    [[nodiscard]] api::DisplayUnits current_units() const;

  private:
    void read_listing(api::ProfileStore& store);
    void take_listed(api::StoreResult<api::ProfileListing> listed);

    /// Listings given up for a newer one, whose workers are waited for when the window goes.
    std::vector<ListingRead> retired_listings_;
    int action_depth_ = 0;
    bool action_error_ = false;
    std::uint64_t errors_ = 0;  // errors reported so far, so an action can tell whether it reported one
};

/// Draws the status message, if any: 13 points, `accent` for information, `danger` for an error; at most
/// `app::kStatusLines` lines, a longer message cut with "…" and shown whole on hover.
void status_line(const App& app);
/// The height the status message takes in a column `width` wide; 0 without one.
[[nodiscard]] float status_height(const App& app, float width);
/// Draws the error kept for the modal `modal`, if any, wrapped in `danger`.
void modal_error_line(const App& app, std::string_view modal);

namespace app {

inline constexpr std::string_view kTitle = "VeskBallistic";
inline constexpr std::string_view kAppId = "VeskBallistic";
inline constexpr int kWidthPt = 1280;
inline constexpr int kHeightPt = 820;
inline constexpr int kMinWidthPt = 900;
inline constexpr int kMinHeightPt = 640;
/// The most lines the status message takes.
inline constexpr int kStatusLines = 2;

/// The text as it fits in `lines` lines of `width` in the current font: the text itself, or its longest
/// start cut between characters followed by "…".
[[nodiscard]] std::string fitted_status(std::string_view text, float width, int lines);

/// The change-log label of this device from COMPUTERNAME (an empty value counts as set) else HOSTNAME.
[[nodiscard]] std::string device_label(const std::optional<std::string>& computer_name,
                                       const std::optional<std::string>& host_name);

/// Which pop-up the command line asks for and which file it imports (the program's name first).
struct CommandLine {
    std::optional<Popup> popup;  // none: leave it as it is
    std::optional<std::string> import_file;
};
[[nodiscard]] CommandLine read_command_line(std::span<const std::string> args);

/// What a command line asks of the program before any window or folder is touched.
enum class Asked : std::uint8_t { Run, Help, Version };
/// Reads the program's arguments (its name first); an argument it doesn't take gives the error text naming
/// it. The values of --screen and --import are theirs whatever they read like.
[[nodiscard]] std::expected<Asked, std::string> read_request(std::span<const std::string> args);
/// The text of --help: usage, what the program does, the options and the environment variables it reads.
[[nodiscard]] std::string help_text();
/// The text of --version.
[[nodiscard]] std::string version_text();
/// Said after the error when no window could be opened: the console lister works without one.
inline constexpr std::string_view kNoWindowHint =
    "Without a display, vesk-ballistic-cli lists your profiles and their solutions in the console.";

/// The Session when it opens, else the fallback one: default settings, the local folder "profiles" in the
/// app folder, no store and the single note of the failure. Without a folder, the one `app_dir::find` gives.
[[nodiscard]] Session open_session();
[[nodiscard]] Session open_session(const app_dir::Found& found);
[[nodiscard]] Session fallback_session(const app_dir::Found& found, std::string note);

/// The creation step: builds the App from an opened Session (start-up steps 6 to 15), given the command
/// line. `shell` may be a headless one.
[[nodiscard]] std::unique_ptr<App> create(Session session, std::span<const std::string> args,
                                          platform::Shell& shell);

/// Width of the left column for the width available inside the main view's margins.
[[nodiscard]] float left_column_width(float available);
/// Content height of the pop-up modal for the window's content height.
[[nodiscard]] float popup_content_height(float window_content_height);

/// The window program: device label, window, creation step and the loop. Gives the loop's error.
[[nodiscard]] std::expected<void, std::string> run(std::span<const std::string> args);

}  // namespace app
}  // namespace vesk::ui
