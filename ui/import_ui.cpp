#include "ui/import_ui.h"

#include "ui/app.h"

namespace vesk::ui::import_ui {

void start_file(App&, const std::filesystem::path&) {}

}  // namespace vesk::ui::import_ui
