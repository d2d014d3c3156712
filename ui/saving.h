// Turning the Set form into stored profiles: Save, Save as and New profile, with the two name modals.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/form.h"
#include "api/profile.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"
#include "ui/set_state.h"

namespace vesk::ui {

namespace saving {

/// Opens the New profile modal with an empty name (the Set screen's "+ New", the Profiles pop-up's
/// "+ New profile").
/// The profile a Save makes of the form, or its problems: first one per field holding a character the
/// text fields could not keep, then those of `ProfileForm::to_profile`.
[[nodiscard]] std::expected<api::Profile, api::Problems> made_profile(const api::ProfileForm& form);

void open_new_profile(SetState& set, Workspace& work, ScreenOps& ops);
/// Opens the Save as modal with the proposed copy name of the form's profile.
void open_save_as(SetState& set, Workspace& work, ScreenOps& ops);
/// "{} copy" of the name trimmed, trimmed again: "copy" for an empty or all-blank name.
[[nodiscard]] std::string copy_name(std::string_view name);

/// Starts a blank, unsaved profile named `name` on the Rifle tab; nothing is written.
void new_profile(SetState& set, Workspace& work, ScreenOps& ops, std::string_view name);
/// Stores the form under `name` as a new profile; the profile it started from is left as it is.
void save_as(SetState& set, Workspace& work, ScreenOps& ops, std::string_view name);

/// What a name modal gives in one frame.
struct NameChoice {
    enum class Kind : std::uint8_t { Open, Closed, Chosen };
    Kind kind = Kind::Open;
    std::string name;  // Chosen: the typed name, trimmed
};
/// The rule of both name modals for one frame's input: Cancel wins, then a close request, then the primary
/// button or Enter, which count only for a name that is not blank.
[[nodiscard]] NameChoice choose(std::string_view text, bool cancel, bool close_asked, bool confirm);

/// The New profile and Save as modals, while open, with their results carried out (called by the frame).
void new_profile_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
void save_as_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);

/// Shows the shown profile's file as it is now in the folder, dropping the form's unsaved values (the
/// profile in use when that file is gone).
void reload_shown(Workspace& work, ScreenOps& ops);
/// The modal of a save that found its file changed by another program: Overwrite saves the form over
/// that change, Reload shows the file as it is now, Cancel (or closing it) keeps the form as it is.
void changed_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// The answers to "Save changes to {}?".
enum class Unsaved : std::uint8_t { Save, DontSave, Cancel };
/// Carries out an answer: Save stores the form and goes on only when nothing is left unsaved (a refused
/// save keeps the form, with its problems listed); Don't save goes on; Cancel stays. The question closes.
void answer_unsaved(std::function<void()>& after_unsaved, ScreenOps& ops, Unsaved answer);
/// The question "Save changes to {}?" while it is open, with its answer carried out (called by the frame,
/// over every other modal). Escape and a click outside it are Cancel.
void unsaved_modal(std::function<void()>& after_unsaved, const Workspace& work, ScreenOps& ops,
                   platform::Shell& shell);

/// Saves the Set form as the profile it shows, or as a new profile. A file that another program changed
/// since the form was filled from it is only written over with `overwrite`; otherwise the user is asked.
void save_form(SetState& set, Workspace& work, ScreenOps& ops, bool overwrite);

}  // namespace saving
}  // namespace vesk::ui
