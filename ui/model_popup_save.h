// What the application does with the bullet-model pop-up's outcome: close it, or save the model into the
// library and the store and pick it for the profile on the Set screen.
#pragma once

#include "api/bullet_model.h"
#include "ui/model_popup.h"
#include "ui/screen_ops.h"

namespace vesk::ui {

namespace model_popup {

/// Carries out one frame's outcome of the pop-up.
void carry_out(std::optional<api::ModelDraft>& draft, ModelRead& read, Workspace& work, ScreenOps& ops,
               ModelOutcome outcome);

/// Saves a solved model from the open pop-up; each failure stops and leaves the pop-up open.
void save_model(std::optional<api::ModelDraft>& draft, ModelRead& read, Workspace& work, ScreenOps& ops,
                const api::BulletModel& model);

}  // namespace model_popup
}  // namespace vesk::ui
