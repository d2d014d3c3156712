/*
 * Applies what the pop-up asked for in a frame. A save works through the checks, the library, the
 * store and the profiles in that order, and each failure returns before the draft is reset, which
 * is what keeps the pop-up open. Only after the writes succeed is the library in memory replaced,
 * the workspace reloaded and the model picked.
 */
#include "ui/model_popup_save.h"

#include <fmt/format.h>

#include "api/model_store.h"

namespace vesk::ui::model_popup {

void carry_out(std::optional<api::ModelDraft>& draft, ModelRead& read, Workspace& work, ScreenOps& ops,
               ModelOutcome outcome) {
    switch (outcome.kind) {
        case ModelOutcome::Kind::Open:
            return;
        case ModelOutcome::Kind::Closed:
            draft.reset();
            read = ModelRead{};  // a read still running is dropped with it
            ops.modal_closed(kModalId);
            return;
        case ModelOutcome::Kind::Save:
            // An outcome of this kind without a model does nothing.
            if (outcome.model)
                ops.in_modal(kModalId, [&] { save_model(draft, read, work, ops, *outcome.model); });
            return;
    }
}

void save_model(std::optional<api::ModelDraft>& draft, ModelRead& read, Workspace& work, ScreenOps& ops,
                const api::BulletModel& model) {
    if (!draft) return;
    ScreenOps::Action action(ops);
    const std::optional<std::string> former = draft->editing_name;

    // The units chosen in the pop-up are carried over before the checks, so they stay switched
    // even if the save stops further down.
    if (draft->display_units != work.form.units) {
        const api::DisplayUnits units = draft->display_units;
        work.form.switch_display(units);
        ops.remember_units(units);
    }
    if (work.models_unreadable) {
        ops.error("Not saved: the model library couldn't be read, so it isn't written over.");
        return;
    }
    // The change is made on a copy; work.models keeps its old content until the store has been
    // written.
    api::ModelLibrary library = work.models;
    if (auto put = library.put(model, former); !put) {
        draft->messages = {put.error()};
        return;
    }
    if (!work.session.store) {
        ops.error("No profiles folder: choose one on Storage to keep models.");
        return;
    }
    api::ProfileStore& store = *work.session.store;
    // Renaming the model saves the profiles that use it, the shown one too: that write is this program's own.
    const bool as_read = ops.shown_file_as_read();
    if (auto saved = api::save_model(store, model, former); !saved) {
        ops.error(fmt::format("Model not saved: {}", saved.error().message()));
        return;
    }
    // Profiles refer to a model by name, so they are rewritten only when an edited model's name
    // has changed. A new model has no former name and skips this.
    if (former && !api::same_name(*former, model.name)) {
        if (auto renamed = api::rename_model_in_profiles(store, *former, model.name); !renamed) {
            ops.error(fmt::format("Model not saved: {}", renamed.error().message()));
            return;
        }
    }

    work.models = std::move(library);
    draft.reset();
    read = ModelRead{};
    // The Set form's unsaved edits survive the re-read.
    api::ProfileForm form = work.form;
    // The shown profile's id is kept along with the form and put back with it after the reload, so
    // the two still belong together.
    std::optional<api::ProfileId> shown = work.shown_id;
    ops.reload();
    work.form = std::move(form);
    work.shown_id = std::move(shown);
    if (as_read) ops.adopt_shown_file();
    ops.pick_model(model.name);

    if (!work.shown_id) {
        ops.info(fmt::format("Saved model {}. It is picked for this profile: Save the profile to keep it.",
                             model.name));
        return;
    }
    ops.save_form();
    // save_form leaves its result in work.status; the success text is shown only when that isn't
    // an error, so an error stays visible.
    if (work.status && !work.status_is_error) {
        ops.info(fmt::format("Saved model {} and picked it for {}.", model.name, work.form.name));
    }
}

}  // namespace vesk::ui::model_popup
