#include "ui/reticle_screen.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/reticle.h"
#include "ui/app.h"
#include "ui/placeholder.h"

namespace vesk::ui::reticle_screen {

void show(App&, platform::Shell&) {
    placeholder::title("Reticles");
}

std::string profile_reticle_name(const App& app) {
    if (app.form.reticle) {
        const auto named =
            std::find_if(app.reticles.begin(), app.reticles.end(),
                         [&](const api::ReticleEntry& entry) { return entry.file == *app.form.reticle; });
        if (named != app.reticles.end() && named->reticle) {
            return fmt::format("{} · {}", named->reticle->name,
                               named->reticle->plane == api::FocalPlane::first ? "FFP" : "SFP");
        }
    }
    const api::BuiltinPattern& grid =
        api::builtin_pattern(app.form.scope_units == api::AngleUnit::moa ? 1 : 0);
    return fmt::format("{} · {}", grid.name, grid.plane);
}

}  // namespace vesk::ui::reticle_screen
