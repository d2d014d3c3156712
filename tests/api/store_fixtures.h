// Helpers shared by the store tests: a scratch folder of one's own and sample profiles.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "api/change_log.h"
#include "api/profile.h"
#include "api/storage.h"
#include "api/units.h"
#include "tests/support/temp_dir.h"

namespace vesk::api::test {

/// A fresh folder of the test's own, removed with everything in it at the end.
using ScratchFolder = ::vesk::test::TempDir;

/// A memory store under the change-log layer, as the programs open every store; its fields are the
/// memory store's own.
class LoggedMemoryStore final : public ChangeLoggingStore {
  public:
    LoggedMemoryStore() : LoggedMemoryStore(new MemoryStore) {}

    std::map<Area, std::map<std::string, Bytes>>& files;
    std::map<std::string, std::string>& content_types;
    bool& shared_base;
    MemoryStore::Fault& fault;

    /// The memory store below, for helpers that look at its files.
    // NOLINTNEXTLINE(google-explicit-constructor): stands in for the store it wraps
    operator const MemoryStore&() const { return memory_; }

  private:
    // Takes the new memory store whole, so that it is owned before its fields are bound.
    explicit LoggedMemoryStore(MemoryStore* memory)
        : ChangeLoggingStore(std::unique_ptr<ProfileStore>(memory)),
          files(memory->files),
          content_types(memory->content_types),
          shared_base(memory->shared_base),
          fault(memory->fault),
          memory_(*memory) {}

    MemoryStore& memory_;
};

/// A local-folder store under the change-log layer, as the programs open it.
class LoggedLocalStore final : public ChangeLoggingStore {
  public:
    explicit LoggedLocalStore(std::filesystem::path folder)
        : ChangeLoggingStore(std::make_unique<LocalFolderStore>(std::move(folder))) {}

    [[nodiscard]] LocalFolderStore& local() { return *local_folder_store(*this); }
    [[nodiscard]] const std::filesystem::path& folder() { return local().folder(); }
    [[nodiscard]] std::filesystem::path base() { return local().base(); }
    [[nodiscard]] std::filesystem::path area_path(Area area) { return local().area_path(area); }
};

/// A complete, valid profile of that name.
inline Profile sample_profile(const std::string& name) {
    Profile p;
    p.name = name;
    p.rifle.name = "Rifle";
    p.rifle.sight_height_m = 0.0381;
    p.rifle.twist_m = 0.254;
    p.rifle.zero_distance_m = 91.44;
    p.scope.units = AngleUnit::mil;
    p.scope.click_rad = 0.0001;
    p.bullet.name = "175 gr";
    p.bullet.mass_kg = 0.01134;
    p.bullet.diameter_m = 0.00782;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::G7);
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 792;
    p.conditions.atmosphere = AtmosphereSettings{288.15, 101325, PressureKind::station, 0.5, 0};
    p.conditions.zero_atmosphere = p.conditions.atmosphere;
    p.conditions.target_distance_m = 500;
    return p;
}

/// The older JSON form of a valid profile of that name.
inline std::string profile_json(const std::string& name) {
    nlohmann::ordered_json j = sample_profile(name).to_json_value();
    return j.dump(2);
}

/// Display units other than the default ones.
inline DisplayUnits other_units() {
    DisplayUnits u;
    u.temperature = TempUnit::c;
    u.distance = DistUnit::m;
    return u;
}

}  // namespace vesk::api::test
