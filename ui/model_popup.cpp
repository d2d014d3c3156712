#include "ui/model_popup.h"

#include "ui/placeholder.h"

namespace vesk::ui::model_popup {

ModelOutcome show(api::ModelDraft&, ModelRead&, platform::Shell&) {
    bool open = true;
    placeholder::modal("##bullet model", "Bullet model", open);
    return ModelOutcome{open ? ModelOutcome::Kind::Open : ModelOutcome::Kind::Closed, std::nullopt};
}

}  // namespace vesk::ui::model_popup
