#include "ui/set_screen.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::set_screen {

void show(App& app, platform::Shell&) {
    theme::logo(107, 90);
    ImGui::SameLine();
    ImGui::BeginGroup();
    placeholder::title("Set");
    status_line(app);
    for (SetTab tab : {SetTab::Rifle, SetTab::Bullet, SetTab::Conditions}) {
        if (tab != SetTab::Rifle) ImGui::SameLine();
        ImGui::TextColored(theme::colour_vec(tab == app.set_tab ? theme::Slot::accent : theme::Slot::muted),
                           "%s", api::tr(label(tab)).c_str());
    }
    ImGui::EndGroup();
}

void zero_modal(App& app, platform::Shell&) {
    bool open = app.zero_fields.has_value();
    placeholder::modal("##zero conditions", "Zero conditions", open);
    if (!open) app.zero_fields.reset();
}

void drag_help_modal(App& app, platform::Shell&) {
    placeholder::modal("##drag help", "Drag models", app.drag_help_open);
}

}  // namespace vesk::ui::set_screen
