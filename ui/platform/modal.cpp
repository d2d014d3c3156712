/*
 * Keeps a stack of modal windows in drawing order, rebuilt every frame. A frame runs
 * `begin_frame`, then a `begin`/`end` pair for each modal, then `end_frame`. `begin` judges
 * closing input against the previous frame's list, because what will be drawn later in this frame
 * isn't known yet, then draws a backdrop and the modal's window and records its rectangle.
 * `end_frame` uses the finished list to give the topmost modal the keyboard.
 */
#include "ui/platform/modal.h"

#include <imgui_internal.h>

#include <algorithm>

namespace vesk::ui::platform {

namespace {

// Neither a text field nor an open pop-up list (combo) takes the key or the click away from the modal.
bool input_is_free() {
    return !ImGui::IsAnyItemActive() &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

}  // namespace

// Swapping keeps both vectors' storage; afterwards `last_` holds the finished frame and `current_`
// starts empty.
void ModalStack::begin_frame() {
    last_.swap(current_);
    current_.clear();
}

void ModalStack::begin(const char* id, const ModalLook& look, bool& close_asked) {
    close_asked = false;
    // A modal in its first frame isn't in `last_` yet, so the click that opened it can't close it
    // at once.
    const bool on_top = !last_.empty() && last_.back().id == id;
    if (on_top && input_is_free()) {
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close_asked = true;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            const ImRect rect(last_.back().min, last_.back().max);
            if (!rect.Contains(io.MousePos)) close_asked = true;
        }
    }

    // The dimmed backdrop takes the pointer, so nothing behind the modal reacts.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The id is part of the name, so stacked modals get a backdrop window each.
    const std::string backdrop = std::string("##backdrop ") + id;
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_ModalWindowDimBg));
    ImGui::Begin(backdrop.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
    // Raised before the modal's own window is, which puts this backdrop above earlier modals but
    // below its own.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);

    const ImVec2 outer(look.content_size.x + 2 * look.margin, look.content_size.y + 2 * look.margin);
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
        ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(outer);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(look.margin, look.margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, look.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, look.border_size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, look.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, look.border);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoResize);
    // The style is taken at `Begin`, so popping here leaves the modal's contents with the normal
    // style.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(window);
    current_.push_back(
        {id, window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)});
}

void ModalStack::end_frame() {
    if (current_.empty()) return;
    // Keyboard focus goes to the topmost modal unless one of its pop-up lists is open.
    ImGuiWindow* top = ImGui::FindWindowByName(current_.back().id.c_str());
    if (top == nullptr || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    // Comparing root windows leaves focus alone when it is in a child window of the modal.
    if (focused == nullptr || focused->RootWindow != top) ImGui::FocusWindow(top);
}

void ModalStack::end() {
    ImGui::End();
}

}  // namespace vesk::ui::platform
