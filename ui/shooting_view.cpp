#include "ui/shooting_view.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::shooting_view {

void show(App&, platform::Shell&) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::colour_vec(theme::Slot::bg));
    ImGui::Begin("##shooting view", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    placeholder::title("Shooting View");
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace vesk::ui::shooting_view
