#include "ui/storage_screen.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::storage_screen {

void poll_sign_in(App&, platform::Shell&) {}

void show(App&, platform::Shell&) {
    placeholder::title("Storage");
}

}  // namespace vesk::ui::storage_screen
