#include "ui/reticle_screen.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::reticle_screen {

void show(App&, platform::Shell&) {
    placeholder::title("Reticles");
}

}  // namespace vesk::ui::reticle_screen
