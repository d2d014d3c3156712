// The Shooting View: the scope picture filling the window.
#pragma once

#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

namespace shooting_view {

/// Draws the whole window.
void show(App& app, platform::Shell& shell);

}  // namespace shooting_view
}  // namespace vesk::ui
