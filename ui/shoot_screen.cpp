#include "ui/shoot_screen.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::shoot_screen {

void show(App&, platform::Shell&) {
    placeholder::title("Shoot");
}

}  // namespace vesk::ui::shoot_screen
