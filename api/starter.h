// Starter profiles: one typical load for each of twelve common cartridges from .22 LR to .50 BMG, so a
// new storage folder doesn't open empty, and the seeding of a store with them (after the starter
// reticles). Seeding also brings starter profiles written by an older version up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "api/profile.h"
#include "api/storage.h"

namespace vesk::api::starter {

/// The format of the starter profiles this version writes; folders seeded with an older one get the
/// starters that are still there written again.
inline constexpr std::uint32_t kFormat = 2;

/// One row of the starter table, in the table's own units (converted by `to_profile`).
struct Load {
    std::string_view caliber;
    std::string_view bullet;
    double weight_gr = 0;
    double diameter_in = 0;
    std::optional<double> length_in;
    bool g7 = false;  // G7 when true, else G1
    double bc = 0;    // lb/in² for that drag model
    double velocity_fps = 0;
    double powder_temp_c = 0;
    double twist_in = 0;
    double sight_height_in = 0;
    double zero_yd = 0;
    double target_yd = 0;
};

/// The twelve starter loads in seeding order.
[[nodiscard]] std::span<const Load> loads();

/// The profile of a load: named "{caliber} · {bullet}", 0.1 mil clicks, first focal plane, standard
/// sea-level air (15 °C, 1013.25 hPa, 50 %) for today and for the zero, no wind.
[[nodiscard]] Profile to_profile(const Load& load);

/// What seeding did.
struct Seeded {
    enum class Kind { Added, Updated, Nothing };
    Kind kind = Kind::Nothing;
    std::size_t count = 0;  // Added: profiles written; Updated: older starters written again
};

/// Seeds the starter reticles (once per store), then the starter profiles per the format rules.
[[nodiscard]] StoreResult<Seeded> seed_if_new(ProfileStore& store);

}  // namespace vesk::api::starter
