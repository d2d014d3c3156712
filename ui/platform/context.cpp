/*
 * Reaches the layer's state through the user data pointer of the current toolkit context, so
 * widgets need no extra argument for it. attach stores the pointer and the functions below fetch
 * it through context(). Each copes with a missing layer or service by doing nothing or falling
 * back, so widget code can also run without them.
 */
#include "ui/platform/context.h"

#include <imgui_internal.h>

#include "ui/platform/fonts.h"
#include "ui/platform/shell.h"

namespace vesk::ui::platform {

// Only the pointer is stored, so the Context must outlive its use through this toolkit context.
void attach(Context& context) {
    ImGui::GetIO().UserData = &context;
}

Context* context() {
    // GetIO needs a current toolkit context, so this is tested first.
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    return static_cast<Context*>(ImGui::GetIO().UserData);
}

void draw_image(ImDrawList& list, std::string_view address, ImVec2 min, ImVec2 max, ImU32 tint) {
    Context* layer = context();
    if (layer == nullptr || layer->draw_image == nullptr) return;
    ImTextureID texture = layer->images.texture(address);
    if (texture == nullptr) return;
    layer->draw_image(layer->renderer, list, texture, min, max, tint);
}

ImFont* font(Family family, float size_pt) {
    Context* layer = context();
    ImFont* found =
        layer != nullptr && layer->fonts != nullptr ? layer->fonts->font(family, size_pt) : nullptr;
    return found != nullptr ? found : ImGui::GetFont();
}

// The answer is also recorded in the gesture: a refusal sets refused, a grant sets taken. Without
// a layer the item is allowed and nothing is recorded.
bool wheel_is_mine() {
    Context* layer = context();
    if (layer == nullptr) return true;
    if (layer->wheel.scrolls) {
        layer->wheel.refused = true;
        return false;
    }
    layer->wheel.taken = true;
    return true;
}

void repaint() {
    Context* layer = context();
    if (layer != nullptr && layer->shell != nullptr) layer->shell->request_repaint();
}

void repaint_on_clock(std::chrono::milliseconds delay) {
    Context* layer = context();
    if (layer != nullptr && layer->shell != nullptr) layer->shell->request_repaint_on_clock(delay);
}

namespace {

LabelHost current_host() {
    LabelHost host;
    // The read variant doesn't mark the window as written to, so noting a label doesn't affect the
    // toolkit's handling of it.
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    if (window == nullptr) return host;
    host.id = window->ID;
    host.min = window->InnerRect.Min;
    host.max = window->InnerRect.Max;
    host.scrolls = window->ScrollMax.x > 0 || window->ScrollMax.y > 0;
    // The flag is tested as well as the pointer, so the parent stays 0 for a window that isn't a
    // child.
    if ((window->Flags & ImGuiWindowFlags_ChildWindow) != 0 && window->ParentWindow != nullptr) {
        host.parent = window->ParentWindow->ID;
    }
    return host;
}

}  // namespace

void label_item(std::string_view label) {
    Context* layer = context();
    if (layer == nullptr || layer->labels == nullptr) return;
    // The rectangle is that of the last item drawn, so the call has to come straight after the
    // item it names.
    layer->labels->note(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), current_host());
}

void label_rect(std::string_view label, ImVec2 min, ImVec2 max) {
    Context* layer = context();
    if (layer == nullptr || layer->labels == nullptr) return;
    layer->labels->note(label, min, max, current_host());
}

void label_window(std::string_view label, ImVec2 min, ImVec2 max) {
    Context* layer = context();
    if (layer == nullptr || layer->labels == nullptr) return;
    // No host is passed, so the entry keeps the default one with id 0.
    layer->labels->note(label, min, max);
}

}  // namespace vesk::ui::platform
