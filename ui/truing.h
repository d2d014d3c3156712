// Truing on the Shoot screen: the two truing turrets of the scope picture, their Set button and the help that
// explains it. The truing itself, which the Shooting View runs too, is `scope_kit::true_shot`.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "api/profile.h"
#include "api/shot_log.h"
#include "api/storage.h"
#include "api/truing.h"
#include "api/units.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"
#include "ui/shoot_screen_state.h"
#include "ui/theme.h"

namespace vesk::ui {

namespace truing {

/// The colours of the truing loupes, offered or not: outline and marks, the value when not offered, the fill
/// (drawn at `opacity` over the picture), the caption and the titles beside them.
struct LoupeLook {
    ImU32 accent = 0;
    ImU32 off_value = 0;
    ImU32 fill = 0;
    ImU32 caption = 0;
    ImU32 title = 0;
    float opacity = 1;
    bool offered = false;
};
[[nodiscard]] LoupeLook loupe_look(bool offered);

/// Where the scope picture put things this frame.
struct ScopeFrame {
    theme::Rect picture;       // the whole picture
    theme::Rect elev_turret;   // the truing elevation turret (below the glass)
    theme::Rect wind_turret;   // the truing windage turret (left of the glass)
    ImVec2 centre;             // the glass centre
    float lens_radius = 0;     // 0.91 of the glass radius
    float scale = 0;           // points per mil or MOA
    ImVec2 aim;                // the aim point drawn this frame
    float bottom_row_top = 0;  // top of the row of the Dope and Log Shot buttons
    double elevation_rad = 0;  // the solution's elevation
    double unit_rad = 0.001;   // the angle unit: mil or MOA
    double click_rad = 0;      // the scope's click value
};

/// Where the truing turrets' tapes, loupes and buttons go for a frame of the scope picture: TRUING WIND's
/// loupe level with the loupes above the glass, TRUING ELEV's under its turret with the help button beside
/// it, and Set beside the help button where the row has room, else just over the bottom row.
struct TruingPlaces {
    theme::Rect wind_tape, elev_tape;
    theme::Rect wind_loupe, elev_loupe;
    theme::Rect help, set;
};
[[nodiscard]] TruingPlaces truing_places(const ScopeFrame& frame);

struct TurretRequests {
    bool set = false;
    bool help = false;
};

/// Truing as the solution allows it: whether it is offered and both turrets' views.
struct Offer {
    bool offered = false;
    api::TruingView elev;
    api::WindTruingView wind;
};

/// Limits the truing clicks of `state` to what the solution's elevation allows (0 while truing isn't
/// offered) and gives the views the loupes show.
[[nodiscard]] Offer limit(ShootState& state, double elevation_rad, double unit_rad, double click_rad);

/// Where the truing mark goes for an aim point: the hit offset from it, pulled back onto the circle
/// `lens_radius − 12` around the centre when it lies beyond.
[[nodiscard]] ImVec2 mark_position(ImVec2 aim, ImVec2 centre, float lens_radius, float scale,
                                   const Offer& offer);

/// The truing parts of the scope picture: input on the two truing turrets and their limits, the truing
/// mark, their tapes, veils and index marks, the TRUING WIND and TRUING ELEV loupes, the help and Set
/// buttons. Gives what the user asked for.
TurretRequests turrets(ShootState& state, platform::Shell& shell, const ScopeFrame& frame);

/// The content of the modal "truing_help"; true when its Close button was pressed.
[[nodiscard]] bool truing_help_modal();

}  // namespace truing
}  // namespace vesk::ui
