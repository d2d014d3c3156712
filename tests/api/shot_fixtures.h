// Profiles shared by the tests of shots, dope cards and truing.
#pragma once

#include "api/profile.h"

namespace vesk::api::testing {

/// A .308 Win 175 gr bullet, G7 0.243 at 2600 ft/s, 1.5 in over the bore, zeroed at 100 yd in standard air;
/// a 0.1 mil click.
inline Profile rifle_308() {
    Profile p;
    p.name = "308 Match";
    p.gun_no = "  A-12 ";
    p.rifle.name = "Bolt gun";
    p.rifle.sight_height_m = 1.5 * 0.0254;
    p.rifle.twist_m = 10 * 0.0254;
    p.rifle.zero_distance_m = 100 * 0.9144;
    p.scope.units = AngleUnit::mil;
    p.scope.click_rad = 0.0001;
    p.bullet.name = "175 gr SMK";
    p.bullet.mass_kg = 175 * 6.479891e-5;
    p.bullet.diameter_m = 0.308 * 0.0254;
    p.bullet.length_m = 1.24 * 0.0254;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::G7);
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 2600 * 0.3048;
    p.conditions.atmosphere = {288.15, 101325, PressureKind::station, 0.5, 0};
    p.conditions.zero_atmosphere = p.conditions.atmosphere;
    p.conditions.target_distance_m = 600;
    p.conditions.wind = {{3, 1.5707963267948966, 100000}};
    return p;
}

/// A .177 pellet at 900 ft/s: it falls out of the sky well before 1,000 yards.
inline Profile airgun_177() {
    Profile p = rifle_308();
    p.name = "Pellet";
    p.rifle.twist_m = 0;
    p.bullet.length_m.reset();
    p.bullet.mass_kg = 8.4 * 6.479891e-5;
    p.bullet.diameter_m = 0.177 * 0.0254;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::GA);
    p.bullet.bc = 0.021;
    p.bullet.muzzle_velocity_mps = 900 * 0.3048;
    p.rifle.zero_distance_m = 30 * 0.9144;
    return p;
}

}  // namespace vesk::api::testing
