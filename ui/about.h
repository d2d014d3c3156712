// The About screen.
#pragma once

#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

namespace about {

/// Draws the About modal while `about_open` is on.
void show(App& app, platform::Shell& shell);

}  // namespace about
}  // namespace vesk::ui
