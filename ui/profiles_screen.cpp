#include "ui/profiles_screen.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::profiles_screen {

void show(App&, platform::Shell&) {
    placeholder::title("Profiles");
}

}  // namespace vesk::ui::profiles_screen
