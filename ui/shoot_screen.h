// The Shoot screen: what it asks for in a frame and carries out, and its drawing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "api/profile.h"
#include "api/shoot.h"
#include "api/shot_log.h"
#include "api/units.h"
#include "engine/solve.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"
#include "ui/shoot_screen_state.h"

namespace vesk::ui {

namespace shoot_screen {

/// What the user asked for in one frame, carried out after the whole screen has been drawn.
struct Requests {
    bool dope = false;
    bool set = false;
    bool truing_help = false;
    bool log_shot = false;
    bool shooting_view = false;
    std::optional<api::Quantity> unit;  // a display-unit button pressed (Distance, Velocity or Wind)
};

/// Carries out one frame's requests in their order: dope card, Set, truing help, Shooting View, the truing
/// help modal, log shot, unit change.
void carry_out(ShootState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell,
               const api::Profile& profile, const Firing& firing, const Requests& requests);

/// Logs the shot into the profile's shot log and says how that went in a toast.
void log_shot(ShootState& state, const Workspace& work, const api::Profile& profile, const api::Shot& shot);

/// Opens the dope card of the shot for today (or reports why it can't).
void open_dope(const ShootState& state, ScreenOps& ops, const api::Profile& profile, const api::Shot& shot);

/// The subtitle under the title: "{name} · {mil|MOA} · {reticle}", or the typed name without a profile.
[[nodiscard]] std::string subtitle(const Workspace& work, const api::Profile* profile);

/// Draws the Shoot screen into the current column.
void show(ShootState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell);

}  // namespace shoot_screen
}  // namespace vesk::ui
