#include "api/starter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/reticle_file.h"
#include "api/shoot.h"
#include "api/storage.h"
#include "api/workbook.h"
#include "store_fixtures.h"
#include "tests/support/forked_holder.h"

namespace vesk::api {
namespace {

using test::sample_profile;
using test::ScratchFolder;
using Kind = starter::Seeded::Kind;

const starter::Load& load_named(std::string_view caliber) {
    for (const auto& load : starter::loads()) {
        if (load.caliber == caliber) return load;
    }
    ADD_FAILURE() << "no load " << caliber;
    return starter::loads().front();
}

Bytes shot_log_workbook() {
    WorkbookPlan spec;
    spec.add_sheet("Shot log").text(0, 0, "Date");
    auto bytes = write_workbook(spec);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
}

std::size_t count_starter_files(const MemoryStore& store) {
    std::size_t n = 0;
    const auto it = store.files.find(Area::Profiles);
    if (it == store.files.end()) return 0;
    for (const auto& load : starter::loads()) {
        n += it->second.count(file_name_for(starter::to_profile(load).name).text());
    }
    return n;
}

TEST(StarterLoads, TableAndProfiles) {
    ASSERT_EQ(starter::loads().size(), 12u);
    EXPECT_EQ(starter::loads().front().caliber, ".22 LR");
    EXPECT_EQ(starter::loads().back().caliber, ".50 BMG");

    const Profile rimfire = starter::to_profile(load_named(".22 LR"));
    EXPECT_EQ(rimfire.name, ".22 LR \u00b7 40 gr match solid");
    EXPECT_EQ(rimfire.rifle.name, ".22 LR rifle");
    EXPECT_FALSE(rimfire.bullet.length_m.has_value());
    EXPECT_EQ(rimfire.bullet.drag_model.kind, DragModelSetting::Kind::G1);
    EXPECT_NEAR(rimfire.rifle.zero_distance_m, 45.72, 1e-9);
    EXPECT_NEAR(rimfire.conditions.target_distance_m, 91.44, 1e-9);
    EXPECT_EQ(file_name_for(rimfire.name).text(), "22-lr-40-gr-match-solid.xlsx");

    const Profile p308 = starter::to_profile(load_named(".308 Win"));
    EXPECT_EQ(p308.name, ".308 Win \u00b7 175 gr match OTM");
    EXPECT_EQ(p308.schema_version, 1u);
    EXPECT_TRUE(p308.gun_no.empty());
    EXPECT_TRUE(p308.note.empty());
    EXPECT_NEAR(p308.rifle.sight_height_m, 1.5 * 0.0254, 1e-12);
    EXPECT_NEAR(p308.rifle.twist_m, 10 * 0.0254, 1e-12);
    EXPECT_EQ(p308.scope.units, AngleUnit::mil);
    EXPECT_DOUBLE_EQ(p308.scope.click_rad, 0.0001);
    EXPECT_EQ(p308.scope.focal_plane, FocalPlane::first);
    EXPECT_FALSE(p308.scope.reticle.has_value());
    EXPECT_EQ(p308.bullet.drag_model.kind, DragModelSetting::Kind::G7);
    EXPECT_DOUBLE_EQ(p308.bullet.bc, 0.263);
    EXPECT_NEAR(p308.bullet.mass_kg, 175 * 0.00006479891, 1e-15);
    ASSERT_TRUE(p308.bullet.length_m.has_value());
    EXPECT_NEAR(*p308.bullet.length_m, 1.258 * 0.0254, 1e-12);
    EXPECT_NEAR(p308.bullet.muzzle_velocity_mps, 2668 * 0.3048, 1e-9);
    ASSERT_TRUE(p308.bullet.powder_temp_k.has_value());
    EXPECT_NEAR(*p308.bullet.powder_temp_k, 288.15, 1e-9);
    EXPECT_FALSE(p308.bullet.powder_sensitivity_mps_per_k.has_value());
    EXPECT_EQ(p308.conditions.atmosphere,
              (AtmosphereSettings{288.15, 101325, PressureKind::station, 0.5, 0}));
    ASSERT_TRUE(p308.conditions.zero_atmosphere.has_value());
    EXPECT_EQ(*p308.conditions.zero_atmosphere, p308.conditions.atmosphere);
    EXPECT_TRUE(p308.conditions.wind.empty());
    EXPECT_DOUBLE_EQ(p308.conditions.look_angle_rad, 0);

    EXPECT_NEAR(*starter::to_profile(load_named("7mm Rem Mag")).bullet.powder_temp_k, 293.15, 1e-9);

    for (const auto& load : starter::loads()) {
        const Profile p = starter::to_profile(load);
        EXPECT_TRUE(p.validate().has_value()) << p.name;
        EXPECT_EQ(p.bullet.length_m.has_value(), load.length_in.has_value()) << p.name;
    }
}

// The starters solved at their own target distance against an independent point-mass calculation
// (tests/api/reference/starter_reference.py: the published G7 function, RK4, ICAO air at 50 % humidity;
// no spin drift). Tolerances: elevation 0.5 % + 0.01 mil, remaining velocity and time of flight 0.5 %. The
// figures also agree with what shooters know of these loads, e.g. .308 175 gr at 2,668 fps needs about
// 4.4 mil (15 MOA) at 600 yd over a 100 yd zero.
TEST(StarterLoads, SolutionsMatchAnIndependentCalculation) {
    struct Reference {
        std::string_view caliber;
        double elevation_mil;
        double velocity_fps;
        double time_s;
    };
    const Reference references[] = {
        {".223 Rem", 1.267, 2077.6, 0.3767},        {"6mm Creedmoor", 3.422, 1982.7, 0.7436},
        {"6.5 Creedmoor", 4.132, 1835.1, 0.8093},   {"7mm Rem Mag", 5.058, 1930.1, 1.0119},
        {".308 Win", 4.405, 1733.7, 0.8376},        {".300 Win Mag", 7.557, 1678.3, 1.3732},
        {".338 Lapua Mag", 10.246, 1574.8, 1.7392}, {".50 BMG", 12.107, 1610.5, 2.1139},
    };
    for (const auto& ref : references) {
        const Profile p = starter::to_profile(load_named(ref.caliber));
        Shot shot;
        shot.distance_m = p.conditions.target_distance_m;
        const auto solution = shot.solve(p);
        ASSERT_TRUE(solution.has_value()) << ref.caliber << ": " << solution.error().text();
        const double elevation_mil = solution->elevation_rad * 1000;
        EXPECT_NEAR(elevation_mil, ref.elevation_mil, 0.005 * ref.elevation_mil + 0.01) << ref.caliber;
        EXPECT_NEAR(solution->velocity_mps / 0.3048, ref.velocity_fps, 0.005 * ref.velocity_fps)
            << ref.caliber;
        EXPECT_NEAR(solution->time_s, ref.time_s, 0.005 * ref.time_s) << ref.caliber;
    }
    // Every starter, G1 loads included, solves at its own target distance and needs to dial up.
    for (const auto& load : starter::loads()) {
        const Profile p = starter::to_profile(load);
        Shot shot;
        shot.distance_m = p.conditions.target_distance_m;
        const auto solution = shot.solve(p);
        ASSERT_TRUE(solution.has_value()) << p.name;
        EXPECT_GT(solution->elevation_rad, 0) << p.name;
    }
}

TEST(StarterSeeding, EmptyFolderGetsReticlesProfilesAndFlags) {
    MemoryStore store;
    const auto seeded = starter::seed_if_new(store);
    ASSERT_TRUE(seeded.has_value()) << seeded.error().message();
    EXPECT_EQ(seeded->kind, Kind::Added);
    EXPECT_EQ(seeded->count, 12u);

    EXPECT_EQ(store.files[Area::Reticles].size(), 12u);
    EXPECT_EQ(count_starter_files(store), 12u);
    EXPECT_TRUE(store.files[Area::Profiles].contains("22-lr-40-gr-match-solid.xlsx"));
    EXPECT_TRUE(store.files[Area::Profiles].contains("308-win-175-gr-match-otm.xlsx"));

    const auto state = store.read_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->starter_reticles_added);
    EXPECT_TRUE(state->starter_profiles_added);
    EXPECT_EQ(state->starter_format, 2u);

    // Every written starter reads back as the profile it came from.
    const auto listing = store.list();
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->profiles.size(), 12u);
    EXPECT_TRUE(listing->problems.empty());
    const auto back = store.load(file_name_for(starter::to_profile(load_named(".308 Win")).name));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->name, ".308 Win \u00b7 175 gr match OTM");
    EXPECT_NEAR(back->bullet.muzzle_velocity_mps, 2668 * 0.3048, 0.01);

    // The second opening finds the flags and writes nothing.
    const auto files_before = store.files;
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_in" || op == "write_profile" || op == "write_file" || op == "delete_in" ||
            op == "delete_file") {
            return StoreError::io("nothing should be written");
        }
        return std::nullopt;
    };
    const auto again = starter::seed_if_new(store);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->kind, Kind::Nothing);
    EXPECT_EQ(store.files, files_before);
}

TEST(StarterSeeding, FoldersThatAreNotEmpty) {
    struct Case {
        std::string what;
        std::string file;
        Bytes bytes;
        Kind expected;
    };
    const auto user = profile_file(sample_profile("My Load"), DisplayUnits{});
    ASSERT_TRUE(user.has_value());
    const Case cases[] = {
        {"a profile of the user's", "my-load.xlsx", user->second, Kind::Nothing},
        {"an unreadable profile file", "broken.xlsx", to_bytes("not a workbook"), Kind::Nothing},
        {"only a shot log", "Load A 2026-03-07.xlsx", shot_log_workbook(), Kind::Added},
        {"only a file that is no profile file", "notes.txt", to_bytes("hello"), Kind::Added},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        store.files[Area::Profiles][c.file] = c.bytes;
        const auto seeded = starter::seed_if_new(store);
        ASSERT_TRUE(seeded.has_value()) << seeded.error().message();
        EXPECT_EQ(seeded->kind, c.expected);
        EXPECT_EQ(store.files[Area::Reticles].size(), 12u);
        const auto state = store.read_state();
        ASSERT_TRUE(state.has_value());
        EXPECT_TRUE(state->starter_reticles_added);
        EXPECT_EQ(state->starter_profiles_added, c.expected == Kind::Added);
        EXPECT_EQ(count_starter_files(store), c.expected == Kind::Added ? 12u : 0u);
        EXPECT_TRUE(store.files[Area::Profiles].contains(c.file));
    }
}

TEST(StarterSeeding, OlderFormatIsWrittenAgain) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "three starters present" : "no starter present");
        test::LoggedMemoryStore store;
        FolderState old;
        old.starter_profiles_added = true;
        old.starter_reticles_added = true;
        old.starter_format = 1;
        ASSERT_TRUE(store.write_state(old).has_value());
        std::vector<std::string> names;
        if (present) {
            // Older starters: the same names, other numbers, no zero atmosphere.
            for (const auto* caliber : {".223 Rem", ".308 Win", ".50 BMG"}) {
                Profile p = starter::to_profile(load_named(caliber));
                p.bullet.muzzle_velocity_mps += 10;
                auto file = profile_file(p, DisplayUnits{});
                ASSERT_TRUE(file.has_value());
                store.files[Area::Profiles][file->first.text()] = file->second;
                names.push_back(file->first.text());
            }
        }
        const auto seeded = starter::seed_if_new(store);
        ASSERT_TRUE(seeded.has_value()) << seeded.error().message();
        EXPECT_EQ(seeded->kind, Kind::Updated);
        EXPECT_EQ(seeded->count, present ? 3u : 0u);
        EXPECT_EQ(count_starter_files(store), names.size());
        for (const auto& name : names) {
            const auto back = store.load(ProfileId(name));
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(file_name_for(back->name).text(), name);
            EXPECT_LT(std::abs(back->bullet.muzzle_velocity_mps -
                               starter::to_profile(
                                   load_named(back->rifle.name.substr(0, back->rifle.name.size() - 6)))
                                   .bullet.muzzle_velocity_mps),
                      0.01);
            // The rewrite is recorded in the file's change log.
            EXPECT_TRUE(store.files[Area::Profiles].contains(name.substr(0, name.size() - 5) + ".log.xlsx"));
        }
        const auto state = store.read_state();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->starter_format, 2u);
        EXPECT_TRUE(state->starter_profiles_added);
        // And then nothing more.
        const auto again = starter::seed_if_new(store);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->kind, Kind::Nothing);
    }
}

TEST(StarterSeeding, ErrorsEndSeedingAndLeaveTheFlagsUnset) {
    // The third profile can't be written: the first two stay, no flag is set, and the next opening sees a
    // folder that is no longer empty.
    MemoryStore store;
    int writes = 0;
    store.fault = [&writes](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_profile" && ++writes == 3) return StoreError::io("disk full");
        return std::nullopt;
    };
    const auto seeded = starter::seed_if_new(store);
    ASSERT_FALSE(seeded.has_value());
    EXPECT_EQ(seeded.error().message(), "storage error: disk full");
    EXPECT_EQ(count_starter_files(store), 2u);
    auto state = store.read_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->starter_reticles_added);
    EXPECT_FALSE(state->starter_profiles_added);
    store.fault = nullptr;
    const auto again = starter::seed_if_new(store);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, Kind::Nothing);

    // A reticle that can't be written ends seeding before any profile.
    MemoryStore reticles_fail;
    reticles_fail.fault = [](std::string_view op, Area area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_in" && area == Area::Reticles) return StoreError::cloud("quota exceeded");
        return std::nullopt;
    };
    const auto failed = starter::seed_if_new(reticles_fail);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "online storage: quota exceeded");
    EXPECT_EQ(count_starter_files(reticles_fail), 0u);

    // A listing that fails is reported.
    MemoryStore list_fails;
    list_fails.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "list") return StoreError::io("folder unreadable");
        return std::nullopt;
    };
    const auto unlisted = starter::seed_if_new(list_fails);
    ASSERT_FALSE(unlisted.has_value());
    EXPECT_EQ(unlisted.error().message(), "storage error: folder unreadable");
}

TEST(StarterSeeding, LocalFolder) {
    ScratchFolder scratch;
    const auto profiles = scratch.path() / "Profiles";
    std::filesystem::create_directories(profiles);
    LocalFolderStore store(profiles);
    const auto seeded = starter::seed_if_new(store);
    ASSERT_TRUE(seeded.has_value()) << seeded.error().message();
    EXPECT_EQ(seeded->kind, Kind::Added);
    EXPECT_EQ(seeded->count, 12u);
    EXPECT_TRUE(std::filesystem::exists(profiles / "6-5-creedmoor-140-gr-match-otm.xlsx"));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "Reticles"));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / ".vesk-ballistic-state.json"));
    const auto listing = store.list();
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->profiles.size(), 12u);
    const auto again = starter::seed_if_new(store);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, Kind::Nothing);

    // Seeded already: another program of this user writing the folder meanwhile holds nothing up, and
    // nothing fails for it (the lock isn't waited for at all here, as on the window's drawing thread).
    const std::string lock_file = (scratch.path() / std::string(kLockFileName)).string();
    ::vesk::test::ForkedHolder other([&lock_file] {
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
        return static_cast<char>(fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0);
    });
    ASSERT_EQ(other.reported(), 1);
    const LockWaitScope never([](const std::filesystem::path&, std::chrono::milliseconds) { return false; });
    const auto while_busy = starter::seed_if_new(store);
    ASSERT_TRUE(while_busy.has_value()) << while_busy.error().message();
    EXPECT_EQ(while_busy->kind, Kind::Nothing);
}

}  // namespace
}  // namespace vesk::api
