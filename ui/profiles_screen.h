// The Profiles pop-up.
#pragma once

#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

namespace profiles_screen {

void show(App& app, platform::Shell& shell);

}  // namespace profiles_screen
}  // namespace vesk::ui
