// The Reticles screen, shown in the Set screen's place.
#pragma once

#include <expected>
#include <future>
#include <optional>
#include <string>

#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

/// The Reticles screen's state; present in the App while the screen is open.
struct ReticleEditor {
    std::optional<std::future<std::expected<std::string, std::string>>> read;  // SVG text or failure
    bool help_open = false;
};

namespace reticle_screen {

void show(App& app, platform::Shell& shell);

/// The name of the Set form's reticle and its focal plane, "{name} · {FFP|SFP}": the reticle file the form
/// names when it was read, else the built-in grid of the scope's angle unit.
[[nodiscard]] std::string profile_reticle_name(const App& app);

}  // namespace reticle_screen
}  // namespace vesk::ui
