// Modals whose height follows their content: each frame takes the height the content needed in the frame
// before, so wrapped hints in a long language are never cut off.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "ui/platform/context.h"
#include "ui/theme.h"

namespace vesk::ui::fitted_modal {

/// Begins the modal `id` with content `width` wide and as high as its content was last frame (`first`
/// before it was ever drawn). Call `end` after the content when this gives true (a layer is attached).
inline bool begin(const char* id, float width, float first, bool& close_asked) {
    close_asked = false;
    platform::Context* layer = platform::context();
    if (layer == nullptr) return false;
    const ImGuiID key = ImHashStr(id, 0, ImHashStr("fitted_modal"));
    const float* kept = layer->memory.get<float>(key);
    platform::ModalLook look;
    look.content_size = ImVec2(width, kept != nullptr ? *kept : first);
    look.fill = theme::colour_vec(theme::Slot::bg);
    look.border = theme::colour_vec(theme::Slot::border);
    layer->modals.begin(id, look, close_asked);
    layer->memory.set(ImHashStr(id, 0, ImHashStr("fitted_modal top")), ImGui::GetCursorScreenPos().y);
    return true;
}

/// Ends the modal begun by `begin`, keeping the height its content took.
inline void end(const char* id) {
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    const float* top_kept = layer->memory.get<float>(ImHashStr(id, 0, ImHashStr("fitted_modal top")));
    const float top = top_kept != nullptr ? *top_kept : ImGui::GetCursorScreenPos().y;
    const float used = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - top;
    layer->memory.set(ImHashStr(id, 0, ImHashStr("fitted_modal")), std::max(used, 40.0f));
    layer->modals.end();
}

}  // namespace vesk::ui::fitted_modal
