// What the screens share and what they ask of the window program: the screens see the application through
// these two alone, so none of them depends on another screen or on the application object.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/bullet_model.h"
#include "api/form.h"
#include "api/reticle_file.h"
#include "api/storage.h"
#include "ui/listing_read.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/shell.h"
#include "ui/session.h"

namespace vesk::ui {

struct DopeView;

/// What is shown over the main view. `Shoot` shows the main view alone, as `None` does.
enum class Popup : std::uint8_t { None, Shoot, Storage, Profiles };

/// What several screens read and change: the open folder, its profiles, the Set form and the status.
struct Workspace {
    explicit Workspace(Session opened) : session(std::move(opened)) {}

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
    /// The listing being read on a worker; `listing` keeps the one read before until it answers.
    std::optional<ListingRead> listing_read;
    /// Wakes the window from a worker; set by the creation step.
    std::function<void()> wake;
};

/// What to do with a file dialog's answer; run on the drawing thread, at the start of a frame.
using DialogThen = std::function<void(platform::Shell&, platform::DialogAnswer)>;

/// What the screens ask of the window program: the status line, the store, the Set form and the pop-ups.
class ScreenOps {
  public:
    ScreenOps() = default;
    ScreenOps(const ScreenOps&) = delete;
    ScreenOps& operator=(const ScreenOps&) = delete;

    // Status message. Within an `Action`, information never hides an error reported earlier by the same
    // action; a later error replaces an earlier one.
    virtual void info(std::string_view english) = 0;
    virtual void error(std::string_view english) = 0;

    /// Runs an action of the modal `modal`; the error it reports, if any, is kept for the modal to show.
    virtual void in_modal(std::string_view modal, const std::function<void()>& act) = 0;
    /// Drops the error kept for the modal, which is closed.
    virtual void modal_closed(std::string_view modal) = 0;

    /// One user action: from its start to its end, an error it reported stays visible.
    class Action {
      public:
        explicit Action(ScreenOps& ops) : ops_(ops), outer_error_(ops.begin_action()) {}
        ~Action() { ops_.end_action(outer_error_); }
        /// Whether this action reported an error so far.
        [[nodiscard]] bool failed() const { return ops_.action_failed(); }
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

      private:
        ScreenOps& ops_;
        bool outer_error_;
    };

    /// Whether the Set form holds edits that no Save has stored.
    [[nodiscard]] virtual bool form_changed() const = 0;
    /// Puts a form on Set that holds nothing unsaved.
    virtual void take_form(api::ProfileForm next) = 0;
    /// Runs `then`, which puts another profile on Set, at once when the form holds nothing unsaved; else asks
    /// "Save changes to {}?" first and runs it after a Save that stored the form, or after Don't save.
    virtual void leave_form(std::function<void()> then) = 0;

    // Reading the store and showing profiles.
    virtual void reload() = 0;
    virtual void reload_reticles() = 0;
    /// Puts the stored profile on Set as its file is now, read alone; false when it can't be read.
    virtual bool show_stored(const api::ProfileId& id) = 0;
    virtual void load_in_use() = 0;
    /// When the form names a reticle file that can't be read or drawn, says so as an error (unless an
    /// error is already shown): the scope then shows the grid of its units instead.
    virtual void report_unusable_reticle() = 0;
    virtual void show_profile(const api::ProfileId& id, const api::Profile& profile) = 0;
    /// Makes the profile the one in use and shows it; false when an error was reported (it stays shown, so
    /// the caller adds no success message).
    virtual bool use_profile(const api::ProfileId& id) = 0;
    virtual void set_selected(const std::vector<api::ProfileId>& ids) = 0;
    /// Whether the shown profile's file is still the one the form was filled from.
    [[nodiscard]] virtual bool shown_file_as_read() = 0;
    /// After this program itself wrote the shown profile's file: the form counts as filled from it.
    virtual void adopt_shown_file() = 0;

    /// Keeps the display units in the folder and in the settings' [display] table.
    virtual void remember_units(const api::DisplayUnits& next) = 0;
    /// The display units in use: the folder's when known, else the settings'.
    [[nodiscard]] virtual api::DisplayUnits current_units() const = 0;
    /// Applies the open zero-conditions modal: to the stored profile when the form shows one, else to the
    /// form only.
    virtual void set_zero_conditions() = 0;
    /// Saves the Set form as the profile it shows, or as a new profile. A file that another program changed
    /// since the form was filled from it is only written over with `overwrite`; otherwise the user is asked.
    virtual void save_form(bool overwrite = false) = 0;
    /// Applies and keeps theme and language (either may be absent).
    virtual void set_look(platform::Shell& shell, std::optional<std::string_view> theme_key,
                          std::optional<std::string_view> language_code) = 0;

    /// Shows a pop-up over the main view, or none.
    virtual void open_popup(Popup popup) = 0;
    /// Opens About over what is shown (the logo's click).
    virtual void open_about() = 0;
    /// Shows the dope card over the whole window.
    virtual void open_dope(DopeView view) = 0;
    /// Opens the Reticles screen in the left column, with the folder's reticles read again.
    virtual void open_reticles() = 0;

    /// Opens the New profile modal, once the Set form holds nothing unsaved.
    virtual void open_new_profile() = 0;
    /// Draws the import section of the Profiles pop-up.
    virtual void import_section(platform::Shell& shell) = 0;

    // The profiles of the folder as one .zip.
    /// Asks for a .zip and reads its profiles for the import review.
    virtual void import_zip(platform::Shell& shell) = 0;
    /// Asks where to write every profile of the folder as a .zip, and writes it.
    virtual void export_zip(platform::Shell& shell) = 0;
    /// Draws the progress of a .zip being read or written, with a way to give it up; false when none is.
    virtual bool zip_progress() = 0;

    // Bullet models.
    virtual void pick_model(std::string_view name) = 0;
    virtual void open_new_model() = 0;
    virtual void open_duplicate_model(std::string_view name) = 0;
    /// Opens the bullet-model pop-up on the library's model `name`, to change it.
    virtual void edit_model(std::string_view name) = 0;

    /// Shows a file dialog over the window, one at a time. An answer given at once is acted on at once;
    /// otherwise the window keeps drawing with its input held by the waiting modal until the answer comes
    /// or Escape ends the dialog.
    virtual void ask_file(platform::Shell& shell, const platform::DialogRequest& request,
                          DialogThen then) = 0;

  protected:
    ~ScreenOps() = default;

    /// Starts an action; gives whether an error was reported so far by the action around it.
    virtual bool begin_action() = 0;
    /// Ends an action started when the action around it had reported `outer_error`.
    virtual void end_action(bool outer_error) = 0;
    [[nodiscard]] virtual bool action_failed() const = 0;
};

/// Draws the status message, if any: 13 points, `accent` for information, `danger` for an error; at most
/// `kStatusLines` lines, a longer message cut with "…" and shown whole on hover.
void status_line(const Workspace& work);
/// The height the status message takes in a column `width` wide; 0 without one.
[[nodiscard]] float status_height(const Workspace& work, float width);
/// Draws the error kept for the modal `modal`, if any, wrapped in `danger`.
void modal_error_line(const Workspace& work, std::string_view modal);

}  // namespace vesk::ui
