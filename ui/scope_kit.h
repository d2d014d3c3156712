// What several screens share about the scope and the shot: the lead slider (the Shoot screen and, compact,
// the Shooting View), where the reticle's marks come from (both of them), the name of the profile's
// reticle (the Shoot and Set screens and the Reticles pop-up) and the truing of a shot (the Shoot screen's
// scope and the Shooting View). Each screen includes this file rather than another screen's.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/profile.h"
#include "api/reticle.h"
#include "api/reticle_file.h"
#include "api/shot_log.h"
#include "api/storage.h"
#include "api/units.h"
#include "engine/solve.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"
#include "ui/shoot_screen_state.h"

namespace vesk::ui::scope_kit {

// The lead slider.

/// A speed in the wind unit: 1 decimal below 9.95, else none (trimmed).
[[nodiscard]] std::string speed_text(double speed);
/// "R 1.2" / "L 0.4" of an angle (0 counts as R), 1 decimal in mil or MOA, translated letters.
[[nodiscard]] std::string side_text(double angle_rad, double unit_rad);
/// The lead slider's header value: "0 mph", or "→ 1.7 mph · R 0.4 mil".
[[nodiscard]] std::string lead_header(double position, double lead_rad, double unit_rad,
                                      std::string_view wind_unit, api::WindUnit unit);
/// "Wind R 0.5 + Lead R 0.4 = R 0.9 mil", translated.
[[nodiscard]] std::string wind_plus_lead(double windage_rad, double lead_rad, double unit_rad, bool moa);
/// The colour of the lead slider's reading ("0 mph", "12 mph ▸"): compact, on the Shooting View's glass, the
/// slider's own text colour; else `accent` while the target moves and `muted` while it doesn't.
[[nodiscard]] ImU32 lead_reading_colour(bool compact, bool moving, ImU32 text_colour);
/// The lead slider; edits state.lead_position. `solution` may be null (the lead then reads 0); `lead_rad`
/// is `Shot::lead_of` of the frame's shot and solution (0 without one). The Shooting View draws it compact.
void lead_slider(ShootState& state, const engine::Solution* solution, double lead_rad, ImU32 text_colour,
                 bool compact, double unit_rad);

// The reticle.

/// Where the reticle's marks come from: a reticle file of the store, else a built-in pattern.
struct MarksSource {
    const api::ReticleFile* file = nullptr;
    unsigned builtin = 0;
    /// The marks for a view radius and a scale (both in points; scale per mil).
    [[nodiscard]] std::vector<api::Mark> marks(double radius, double per_mil) const;
};

/// The marks source of the Set form's reticle: its reticle file when the store's folder lists it read
/// without error (same file name, byte for byte), else the MIL grid (mil scope) or the MOA grid.
[[nodiscard]] MarksSource marks_source(const Workspace& work, bool moa);

/// The store's reticle listed under the file name `file`, or none.
[[nodiscard]] const api::ReticleEntry* reticle_entry(const Workspace& work, std::string_view file);

/// The name of the Set form's reticle and its focal plane, "{name} · {FFP|SFP}": the reticle file the form
/// names when it was read, else the built-in grid of the scope's angle unit.
[[nodiscard]] std::string profile_reticle_name(const Workspace& work);

// Truing.

/// What the truing that `true_shot` runs reads besides the Shoot state.
struct TruingContext {
    api::ProfileStore* store = nullptr;  // none: the truing isn't logged
    api::DisplayUnits units;             // the Set form's display units
    double now_s = 0;                    // the toolkit's input clock, for the toast
    api::shot_log::LocalStamp stamp;     // the log row's local date and time
};

/// Trues the shot of the Shoot inputs from the truing clicks: new velocity adjustment and wind, the
/// notes, the turrets back to 0, a Truing row in the shot log and a toast that reports it.
void true_shot(ShootState& state, const api::Profile& profile, const TruingContext& context);
/// The same with the workspace's store, the Set form's units, the input clock and the local time.
void true_shot(ShootState& state, const Workspace& work, platform::Shell& shell, const api::Profile& profile);

/// The local wall-clock time now, for log rows.
[[nodiscard]] api::shot_log::LocalStamp local_now();

}  // namespace vesk::ui::scope_kit
