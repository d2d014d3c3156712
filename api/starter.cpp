#include "api/starter.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <string>

#include "api/form.h"
#include "api/reticle_file.h"
#include "engine/unit_constants.h"

namespace vesk::api::starter {

namespace {

constexpr std::array<Load, 12> kLoads{{
    {".22 LR", "40 gr match solid", 40, 0.222, std::nullopt, false, 0.173, 1080, 15, 16, 1.5, 50, 100},
    {".223 Rem", "77 gr match HPBT", 77, 0.224, 0.994, true, 0.193, 2750, 15, 8, 2, 100, 300},
    {".243 Win", "105 gr soft point", 105, 0.243, std::nullopt, false, 0.334, 2887, 15, 10, 1.5, 100, 300},
    {"6mm Creedmoor", "108 gr match", 108, 0.243, 1.273, true, 0.268, 2960, 15, 7.5, 1.5, 100, 600},
    {"6.5 Creedmoor", "140 gr match OTM", 140, 0.264, 1.341, true, 0.289, 2700, 15, 8, 1.5, 100, 600},
    {"6.5x55 Swedish", "140 gr match HPBT", 140, 0.264, std::nullopt, false, 0.58, 2600, 15, 8, 1.5, 100,
     500},
    {"7mm Rem Mag", "180 gr hybrid target", 180, 0.284, 1.527, true, 0.349, 2920, 20, 9, 1.5, 100, 800},
    {".308 Win", "175 gr match OTM", 175, 0.308, 1.258, true, 0.263, 2668, 15, 10, 1.5, 100, 600},
    {".30-06 Sprg", "168 gr match HPBT", 168, 0.308, 1.215, false, 0.464, 2700, 15, 10, 1.5, 100, 500},
    {".300 Win Mag", "215 gr hybrid target", 215, 0.308, 1.596, true, 0.354, 2850, 15, 10, 1.5, 100, 1000},
    {".338 Lapua Mag", "300 gr hybrid OTM", 300, 0.338, 1.819, true, 0.421, 2725, 15, 10, 1.75, 100, 1200},
    {".50 BMG", "750 gr match polymer tip", 750, 0.51, 2.545, true, 0.508, 2820, 15, 15, 2.5, 100, 1500},
}};

// ICAO standard sea-level air with a middling humidity: the conditions makers print their tables for.
AtmosphereSettings standard_air() {
    AtmosphereSettings air;
    air.temperature_k = 288.15;
    air.pressure_pa = 101'325;
    air.pressure_kind = PressureKind::station;
    air.humidity = 0.5;
    air.altitude_m = 0;
    return air;
}

}  // namespace

std::span<const Load> loads() {
    return kLoads;
}

Profile to_profile(const Load& load) {
    Profile p;
    p.schema_version = kProfileSchemaVersion;
    p.name = fmt::format("{} \u00b7 {}", load.caliber, load.bullet);

    p.rifle.name = fmt::format("{} rifle", load.caliber);
    p.rifle.sight_height_m = load.sight_height_in * kMetresPerInch;
    p.rifle.twist_m = load.twist_in * kMetresPerInch;
    p.rifle.zero_distance_m = load.zero_yd * kMetresPerYard;

    p.scope.units = AngleUnit::mil;
    p.scope.click_rad = 0.0001;
    p.scope.focal_plane = FocalPlane::first;

    p.bullet.name = std::string(load.bullet);
    p.bullet.mass_kg = load.weight_gr * kKilogramsPerGrain;
    p.bullet.diameter_m = load.diameter_in * kMetresPerInch;
    if (load.length_in) p.bullet.length_m = *load.length_in * kMetresPerInch;
    p.bullet.drag_model =
        DragModelSetting::standard(load.g7 ? DragModelSetting::Kind::G7 : DragModelSetting::Kind::G1);
    p.bullet.bc = load.bc;
    p.bullet.muzzle_velocity_mps = load.velocity_fps * kMetresPerFoot;
    p.bullet.powder_temp_k = load.powder_temp_c + kZeroCelsiusK;

    p.conditions.atmosphere = standard_air();
    p.conditions.zero_atmosphere = standard_air();
    p.conditions.target_distance_m = load.target_yd * kMetresPerYard;
    p.conditions.look_angle_rad = 0;
    return p;
}

namespace {

// A starter as its file has always held it: its values at the decimals the form shows in the folder's units
// (standard air's 1013.25 hPa is 29.92 inHg), not at the full precision a saved profile keeps.
Profile seeded(const Load& load, const FolderState& state) {
    return as_shown(to_profile(load), state.units.value_or(DisplayUnits{}));
}

}  // namespace

StoreResult<Seeded> seed_if_new(ProfileStore& store) {
    // A folder seeded already is told so by its state alone, without the writer lock: another program
    // writing the folder meanwhile keeps nobody waiting, and nothing fails for it.
    if (auto seen = store.read_state(); seen && seen->starter_reticles_added &&
                                        seen->starter_profiles_added && seen->starter_format >= kFormat) {
        return Seeded{};
    }
    // Two programs opening a new folder at once seed it once.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    if (auto reticles = seed_reticles(store); !reticles) return std::unexpected(reticles.error());

    auto state = store.read_state();
    if (!state) return std::unexpected(state.error());

    if (!state->starter_profiles_added) {
        auto listing = store.list();
        if (!listing) return std::unexpected(listing.error());
        // A folder that already holds profiles (even unreadable ones) is the user's: leave it as it is and
        // look again at the next opening.
        if (!listing->profiles.empty() || !listing->problems.empty()) return Seeded{};
        for (const auto& load : kLoads) {
            if (auto saved = store.save(seeded(load, *state)); !saved) return std::unexpected(saved.error());
        }
        // The saves may have touched the state themselves: record the flags on what is there now.
        auto after = store.read_state();
        if (!after) return std::unexpected(after.error());
        after->starter_profiles_added = true;
        after->starter_format = kFormat;
        if (auto written = store.write_state(*after); !written) return std::unexpected(written.error());
        return Seeded{Seeded::Kind::Added, kLoads.size()};
    }

    if (state->starter_format < kFormat) {
        auto names = store.file_names();
        if (!names) return std::unexpected(names.error());
        std::size_t count = 0;
        for (const auto& load : kLoads) {
            const Profile profile = seeded(load, *state);
            const auto id = file_name_for(profile.name);
            if (std::find(names->begin(), names->end(), id.text()) == names->end()) continue;
            if (auto saved = store.save(profile); !saved) return std::unexpected(saved.error());
            ++count;
        }
        auto after = store.read_state();
        if (!after) return std::unexpected(after.error());
        after->starter_format = kFormat;
        if (auto written = store.write_state(*after); !written) return std::unexpected(written.error());
        return Seeded{Seeded::Kind::Updated, count};
    }

    return Seeded{};
}

}  // namespace vesk::api::starter
