// The profile the benchmarks work on: a .308 as a shooter types it on the Set screen.
#pragma once

#include "api/form.h"

namespace vesk::bench {

// g++ 12 at -O2 and above takes the copies inside std::string's assignments and operator+ here for
// overlapping ones (-Wrestrict, GCC bugs 105329 and 105651), a false positive: silenced for these two
// functions alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
inline api::ProfileForm typical_form() {
    api::ProfileForm f = api::ProfileForm::blank("Tikka T3x .308");
    f.sight_height = "1.5";
    f.twist = "10";
    f.zero_distance = "100";
    f.click_value = "0.1";
    f.weight = "178";
    f.diameter = "0.308";
    f.length = "1.35";
    f.bc = "0.278";
    f.muzzle_velocity = "2600";
    f.powder_temperature = "59";
    f.powder_sensitivity = "1.2";
    f.target_distance = "600";
    f.shot_angle = "5";
    f.wind_speed = "10";
    f.wind_from = "4:30";
    f.temperature = "59";
    f.humidity = "50";
    f.pressure = "29.92";
    f.altitude = "500";
    return f;
}

inline api::Profile typical_profile() {
    return typical_form().to_profile().value();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace vesk::bench
