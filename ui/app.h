// The window program's application object: everything a screen reads and changes, its start-up and its
// per-frame steps.
#pragma once

#include <cstddef>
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
#include "ui/profiles_screen.h"
#include "ui/recovery.h"
#include "ui/reticle_screen.h"
#include "ui/screen_ops.h"
#include "ui/session.h"
#include "ui/set_screen.h"
#include "ui/shoot_screen.h"
#include "ui/storage_screen.h"

namespace vesk::ui {

/// A file dialog on the screen, waited for while the window keeps drawing.
struct WaitingDialog {
    platform::PendingDialog pending;
    DialogThen then;
};

/// What can be open over the Set and Shoot columns, bottom to top: each lies over the ones before it. They
/// stack: About opens over the Storage or Profiles pop-up, New profile over Profiles, a question or a
/// waiting box over anything. Only the topmost open one takes Escape and Enter.
enum class Layer : std::uint8_t {
    Popup,            // the Storage or Profiles pop-up
    SetModals,        // New profile, Save as, a file changed elsewhere, the zero conditions, drag help
    Model,            // the bullet-model pop-up
    About,            // About
    ShootingView,     // the Shooting View, over the whole window
    DopeCard,         // the dope card, over the whole window
    Unsaved,          // "Save changes to {}?"
    FileDialog,       // a file dialog being waited for
    FolderWait,       // a Save waiting for another program using the folder
    CloseDuringWork,  // "… — stop and close?" while a worker saves, reads or writes profiles
};
inline constexpr std::size_t kLayerCount = static_cast<std::size_t>(Layer::CloseDuringWork) + 1;

/// The window program: the shared workspace, each screen's own state, and what the screens ask of it.
struct App final : platform::Application, Workspace, ScreenOps {
    // What is open over the main view, one member for each `Layer` in its order (the Set modals are
    // `set`'s, the Shooting View is `shoot.view`): opening one sets its member, closing it clears it.
    Popup popup = Popup::None;
    std::optional<api::ModelDraft> model_draft;
    bool about_open = false;
    std::optional<DopeView> dope;
    /// What waits on the answer to "Save changes to {}?"; the question is open while it is set.
    std::function<void()> after_unsaved;
    std::optional<WaitingDialog> file_dialog;
    /// What waits for another program to finish writing the folder; carried out, with the folder's writer
    /// lock held, once the lock is free. The drawing thread never waits for that lock itself.
    std::function<void()> folder_wait;
    /// Closing was asked while a worker saves, reads or writes profiles: "… — stop and close?" is open.
    bool close_during_work = false;

    /// The user answered the question that closing the window asked: the window may close now.
    bool closing = false;
    /// The user chose to stop the work and close: the window closes once the work has stopped.
    bool close_after_work = false;
    /// The program was told to end (a signal): work in flight finishes first, showing so, then it ends.
    bool ending = false;
    SetState set;
    ModelRead model_read;
    ImportSection import;
    ProfilesState profiles;
    StorageState storage;
    ShootState shoot;
    /// The Reticles screen in the left column instead of Set (a screen of the main view, not a layer).
    std::optional<ReticleEditor> reticle_editor;
    /// What the listings of the open local folder keep between them.
    std::shared_ptr<api::ListingCache> listing_cache;
    /// The profile in use goes onto Set once the listing being read answers.
    bool in_use_waits = false;

    explicit App(Session opened);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Whether `layer` is open.
    [[nodiscard]] bool is_open(Layer layer) const;
    /// The topmost open layer, the one that takes Escape and Enter; none over the main view alone.
    [[nodiscard]] std::optional<Layer> top_layer() const;
    /// The topmost open layer over the whole window (the Shooting View or the dope card): the main view and
    /// the layers under it are hidden.
    [[nodiscard]] std::optional<Layer> covering_layer() const;

    // Per frame: the logic step, then the drawing step.
    void logic(platform::Shell& shell) override;
    void ui(platform::Shell& shell) override;
    /// Asks "… — stop and close?" first while a worker saves, reads or writes profiles, then "Save changes
    /// to {}?" when the Set form holds unsaved edits.
    bool may_close(platform::Shell& shell) override;
    /// Told to end (a signal): a save or an export running on a worker finishes first, a read for the review
    /// is given up; told again, the work stops before its next profile. True once no work is left.
    bool may_end(platform::Shell& shell, bool again) override;
    /// Told to end without a question: the Set form's unsaved edits go to this window's kept-edits file in
    /// the app folder, which a next start puts back on the form.
    void keep_unsaved() override;
    /// Puts kept edits back on the Set form, as unsaved edits of the profile they were made to, on top of
    /// its file as it is now (found under the name it was given since, else as a new profile), and says so;
    /// `waiting` other windows' kept edits are left for the next starts. A file changed since the edits were
    /// made brings the question a Save over another program's change asks.
    void restore_unsaved(recovery::Kept kept, std::size_t waiting = 0);
    /// The file this window kept its edits in, written over when it keeps them again.
    std::optional<std::filesystem::path> kept_file;
    /// Stops the import section's work; the window closes once it has stopped.
    void stop_work_and_close();
    /// Closes the window once work stopped for closing has ended; called every frame.
    void close_once_stopped(platform::Shell& shell);

    void info(std::string_view english) override;
    void error(std::string_view english) override;
    void in_modal(std::string_view modal, const std::function<void()>& act) override;
    void modal_closed(std::string_view modal) override;

    [[nodiscard]] bool form_changed() const override;
    void take_form(api::ProfileForm next) override;
    void leave_form(std::function<void()> then) override;

    void reload() override;
    void reload_reticles() override;
    /// Takes the answer of the listing read on a worker, once there; called every frame.
    void take_listing();
    bool show_stored(const api::ProfileId& id) override;
    void load_in_use() override;
    void report_unusable_reticle() override;
    void show_profile(const api::ProfileId& id, const api::Profile& profile) override;
    bool use_profile(const api::ProfileId& id) override;
    void set_selected(const std::vector<api::ProfileId>& ids) override;
    [[nodiscard]] bool shown_file_as_read() override;
    void adopt_shown_file() override;

    void remember_units(const api::DisplayUnits& next) override;
    [[nodiscard]] api::DisplayUnits current_units() const override;
    void set_zero_conditions() override;
    void save_form(bool overwrite = false) override;
    void set_look(platform::Shell& shell, std::optional<std::string_view> theme_key,
                  std::optional<std::string_view> language_code) override;

    void open_popup(Popup shown) override;
    void open_about() override;
    void open_dope(DopeView view) override;
    void open_reticles() override;
    void import_zip(platform::Shell& shell) override;
    void export_zip(platform::Shell& shell) override;
    bool zip_progress() override;
    void open_new_profile() override;
    void import_section(platform::Shell& shell) override;

    void pick_model(std::string_view name) override;
    void open_new_model() override;
    void open_duplicate_model(std::string_view name) override;
    void edit_model(std::string_view name) override;

    /// Carries out `act` now when the folder's writer lock is free (or the store keeps none), else once it
    /// is, while "Waiting for another program using this folder…" shows with Cancel.
    void when_folder_free(std::function<void()> act);
    /// Carries out what waits for the folder once its lock is free; called every frame.
    void take_folder();

    /// A dialog whose answer waits is taken by `logic`.
    void ask_file(platform::Shell& shell, const platform::DialogRequest& request, DialogThen then) override;

  private:
    /// The Set (or reticle) and Shoot columns under whatever is open.
    void main_view(platform::Shell& shell);

    bool begin_action() override;
    void end_action(bool outer_error) override;
    [[nodiscard]] bool action_failed() const override;

    void read_listing(api::ProfileStore& store);
    void take_listed(api::StoreResult<api::ProfileListing> listed);

    /// Listings given up for a newer one, whose workers are waited for when the window goes.
    std::vector<ListingRead> retired_listings_;
    int action_depth_ = 0;
    bool action_error_ = false;
    std::uint64_t errors_ = 0;  // errors reported so far, so an action can tell whether it reported one
};

namespace app {

inline constexpr std::string_view kTitle = "VeskBallistic";
inline constexpr std::string_view kAppId = "VeskBallistic";
inline constexpr int kWidthPt = 1280;
inline constexpr int kHeightPt = 820;
inline constexpr int kMinWidthPt = 900;
inline constexpr int kMinHeightPt = 640;
/// The most lines the status message takes.
inline constexpr int kStatusLines = 2;

/// The status text broken at blanks into lines `width` wide in the current font.
[[nodiscard]] std::string status_lines(std::string_view text, float width);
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
