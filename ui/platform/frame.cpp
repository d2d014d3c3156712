#include "ui/platform/frame.h"

#include <imgui_internal.h>

#include "ui/platform/context.h"
#include "ui/platform/keys.h"

namespace vesk::ui::platform {

void begin_frame() {
    Context* layer = context();
    if (layer == nullptr) return;
    layer->modals.begin_frame();
    if (layer->labels != nullptr) layer->labels->begin_frame();
    layer->keys.last.swap(layer->keys.current);
    layer->keys.current.clear();
    take_tab();
    // The toolkit holds the wheel on the window it scrolled until the pointer moves or its lock times out:
    // the gesture lasts as long.
    if (ImGui::GetCurrentContext()->WheelingWindow == nullptr) layer->wheel.scrolls = false;
    layer->wheel.taken = false;
    layer->wheel.refused = false;
}

void end_frame() {
    Context* layer = context();
    if (layer == nullptr) return;
    layer->modals.end_frame();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.IO.MouseWheel == 0) return;
    layer->wheel.last_notch = g.Time;
    if (!layer->wheel.taken && g.WheelingWindow != nullptr) layer->wheel.scrolls = true;
}

}  // namespace vesk::ui::platform
