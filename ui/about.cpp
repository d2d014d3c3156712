#include "ui/about.h"

#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::about {

void show(App& app, platform::Shell&) {
    placeholder::modal("##about", "About", app.about_open);
}

}  // namespace vesk::ui::about
