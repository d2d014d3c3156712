// The Set screen with its tabs and the modals it opens.
#pragma once

#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

namespace set_screen {

void show(App& app, platform::Shell& shell);
/// The zero-conditions modal, while open; carries out its own result.
void zero_modal(App& app, platform::Shell& shell);
/// The drag-model help modal, while open.
void drag_help_modal(App& app, platform::Shell& shell);

}  // namespace set_screen
}  // namespace vesk::ui
