// Titles of the screens that later work fills in.
#pragma once

#include <imgui.h>

#include <string_view>

#include "api/i18n.h"
#include "ui/platform/context.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::placeholder {

/// The screen's title as a heading, translated.
inline void title(std::string_view english) {
    {
        theme::StyleGuard style;
        style.font(theme::sans(theme::kHeadingSize));
        ImGui::TextUnformatted(api::tr(english).c_str());
    }
    platform::label_item(english);
}

/// A modal that shows only its title; `open` goes off when the user closes it.
inline void modal(const char* id, std::string_view english, bool& open) {
    platform::Context* layer = platform::context();
    if (!open || layer == nullptr) return;
    platform::ModalLook look;
    look.content_size = ImVec2(480, 160);
    look.fill = theme::colour_vec(theme::Slot::bg);
    look.border = theme::colour_vec(theme::Slot::border);
    bool close_asked = false;
    layer->modals.begin(id, look, close_asked);
    title(english);
    layer->modals.end();
    if (close_asked) open = false;
}

}  // namespace vesk::ui::placeholder
