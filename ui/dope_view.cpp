#include "ui/dope_view.h"

#include "ui/app.h"
#include "ui/placeholder.h"
#include "ui/platform/fonts.h"

namespace vesk::embedded {
extern const std::string_view handwriting_ttf;
}  // namespace vesk::embedded

namespace vesk::ui::dope_view {

std::span<const unsigned char> handwriting_font() {
    return {reinterpret_cast<const unsigned char*>(embedded::handwriting_ttf.data()),
            embedded::handwriting_ttf.size()};
}

void install_font(platform::Shell& shell) {
    shell.fonts().install(shell.pixels_per_point(), handwriting_font());
}

void show(App&, platform::Shell&) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::rgb_vec(0xF1E7B2));
    ImGui::Begin("##dope card", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    placeholder::title("Dope card");
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace vesk::ui::dope_view
