#pragma once
// The display-unit systems the tests switch to, each named for what it holds: every type has a metric unit
// but the wind (mph, km/h or m/s), and some tests leave a type at its default on purpose.

#include "api/units.h"

namespace vesk::test {

/// Every unit metric, the wind in km/h.
[[nodiscard]] inline api::DisplayUnits metric_kmh_wind() {
    api::DisplayUnits u;
    u.temperature = api::TempUnit::c;
    u.altitude = api::AltUnit::m;
    u.length = api::LenUnit::mm;
    u.distance = api::DistUnit::m;
    u.velocity = api::SpeedUnit::mps;
    u.wind = api::WindUnit::kmh;
    u.pressure = api::PressUnit::hpa;
    u.weight = api::MassUnit::g;
    u.diameter = api::DiaUnit::mm;
    return u;
}

/// Every unit metric, the wind in m/s.
[[nodiscard]] inline api::DisplayUnits metric_mps_wind() {
    api::DisplayUnits u = metric_kmh_wind();
    u.wind = api::WindUnit::mps;
    return u;
}

/// Every unit metric, the wind in m/s, but the diameter at its default (inches).
[[nodiscard]] inline api::DisplayUnits metric_but_diameter() {
    api::DisplayUnits u = metric_mps_wind();
    u.diameter = api::DisplayUnits{}.diameter;
    return u;
}

/// Every unit metric but the wind and the diameter, left at their defaults (mph, inches).
[[nodiscard]] inline api::DisplayUnits metric_but_wind_and_diameter() {
    api::DisplayUnits u = metric_but_diameter();
    u.wind = api::DisplayUnits{}.wind;
    return u;
}

/// Temperature, distance, velocity and weight metric; every other unit at its default.
[[nodiscard]] inline api::DisplayUnits metric_temperature_distance_velocity_weight() {
    api::DisplayUnits u;
    u.temperature = api::TempUnit::c;
    u.distance = api::DistUnit::m;
    u.velocity = api::SpeedUnit::mps;
    u.weight = api::MassUnit::g;
    return u;
}

}  // namespace vesk::test
