#include "ui/platform/frame.h"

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
}

void end_frame() {
    if (Context* layer = context()) layer->modals.end_frame();
}

}  // namespace vesk::ui::platform
