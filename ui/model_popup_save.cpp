#include "ui/model_popup_save.h"

#include <fmt/format.h>

#include "api/model_store.h"
#include "ui/app.h"

namespace vesk::ui::model_popup {

void carry_out(App& app, ModelOutcome outcome) {
    switch (outcome.kind) {
        case ModelOutcome::Kind::Open:
            return;
        case ModelOutcome::Kind::Closed:
            app.model_draft.reset();
            app.model_read = ModelRead{};  // a read still running is dropped with it
            app.modal_closed(kModalId);
            return;
        case ModelOutcome::Kind::Save:
            if (outcome.model) app.in_modal(kModalId, [&] { save_model(app, *outcome.model); });
            return;
    }
}

void save_model(App& app, const api::BulletModel& model) {
    if (!app.model_draft) return;
    App::Action action(app);
    const std::optional<std::string> former = app.model_draft->editing_name;

    if (app.model_draft->display_units != app.form.units) {
        const api::DisplayUnits units = app.model_draft->display_units;
        app.form.switch_display(units);
        app.remember_units(units);
    }
    if (app.models_unreadable) {
        app.error("Not saved: the model library couldn't be read, so it isn't written over.");
        return;
    }
    api::ModelLibrary library = app.models;
    if (auto put = library.put(model, former); !put) {
        app.model_draft->messages = {put.error()};
        return;
    }
    if (!app.session.store) {
        app.error("No profiles folder: choose one on Storage to keep models.");
        return;
    }
    api::ProfileStore& store = *app.session.store;
    // Renaming the model saves the profiles that use it, the shown one too: that write is this program's own.
    const bool as_read = app.shown_file_as_read();
    if (auto saved = api::save_model(store, model, former); !saved) {
        app.error(fmt::format("Model not saved: {}", saved.error().message()));
        return;
    }
    if (former && !api::same_name(*former, model.name)) {
        if (auto renamed = api::rename_model_in_profiles(store, *former, model.name); !renamed) {
            app.error(fmt::format("Model not saved: {}", renamed.error().message()));
            return;
        }
    }

    app.models = std::move(library);
    app.model_draft.reset();
    app.model_read = ModelRead{};
    // The Set form's unsaved edits survive the re-read.
    api::ProfileForm form = app.form;
    std::optional<api::ProfileId> shown = app.shown_id;
    app.reload();
    app.form = std::move(form);
    app.shown_id = std::move(shown);
    if (as_read) app.adopt_shown_file();
    app.pick_model(model.name);

    if (!app.shown_id) {
        app.info(fmt::format("Saved model {}. It is picked for this profile: Save the profile to keep it.",
                             model.name));
        return;
    }
    app.save_form();
    if (app.status && !app.status_is_error) {
        app.info(fmt::format("Saved model {} and picked it for {}.", model.name, app.form.name));
    }
}

}  // namespace vesk::ui::model_popup
