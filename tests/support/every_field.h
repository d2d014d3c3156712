#pragma once
// A profile with every field of the profile field table set, each away from a blank form's value: a custom
// curve with its model name, a reticle, wind, a sensitivity, a left twist, MOA clicks in the second focal
// plane, sea-level pressures and zero conditions of its own. A field added to the table is set here too
// (ProfileFieldTable.EveryFieldProfileSetsEveryRow names a row it leaves unset); the round trips through the
// JSON form, the workbook and kept edits start from it.

#include "api/profile.h"
#include "api/starter.h"

namespace vesk::test {

[[nodiscard]] inline api::Profile every_field_profile() {
    using namespace api;
    Profile p = starter::to_profile(starter::loads()[4]);
    p.name = "Every field · \"quoted\"";
    p.gun_no = "7";
    p.note = "Cold bore +1 click";
    p.rifle.make = "Tikka";
    p.rifle.model = "T3x TAC A1";
    p.rifle.barrel_length = "24 in";
    p.rifle.muzzle_device = "Moderator";
    p.rifle.twist_m = -0.254;
    p.scope.units = AngleUnit::moa;
    p.scope.click_rad = 0.25 * 0.000290888208665721596;
    p.scope.focal_plane = FocalPlane::second;
    p.scope.reticle = "Mil dot";
    p.bullet.name = "175 gr SMK";
    p.bullet.length_m = 0.0315;
    p.bullet.drag_model = DragModelSetting::custom(
        {{0.5, 0.23}, {0.9, 0.25}, {1.0, 0.38}, {1.5, 0.33}, {2.5, 0.27}}, "Measured");
    p.bullet.powder_temp_k = 294.261;
    p.bullet.powder_sensitivity_mps_per_k = 0.37;
    p.conditions.wind = {{4.0, 1.2, 100000.0}};
    p.conditions.target_distance_m = 731.52;
    p.conditions.look_angle_rad = -0.0872;
    p.conditions.atmosphere.pressure_kind = PressureKind::sea_level;
    p.conditions.atmosphere.altitude_m = 412.7;
    p.conditions.atmosphere.humidity = 0.73;
    AtmosphereSettings zero = p.conditions.atmosphere;
    zero.temperature_k = 268.4;
    zero.pressure_pa = 97150.0;
    zero.humidity = 0.21;
    zero.altitude_m = 1203.0;
    p.conditions.zero_atmosphere = zero;
    return p;
}

}  // namespace vesk::test
