// A store (in memory) whose files came from elsewhere: a profile workbook and its change log, an older
// JSON profile, the state file, a model workbook and the older model library, a reticle and a shot log.
// The shared operations run over them as the programs run them: list, state, models, reticles, a save
// (which reads the file it replaces and its change log), a rename and a logged shot.
// Parts: choices, then the files in the order above.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/change_log.h"
#include "api/model_store.h"
#include "api/reticle_file.h"
#include "api/shot_log.h"
#include "api/starter.h"
#include "api/storage.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    vesk::fuzz::Input input(data, size);
    vesk::fuzz::Choices choices(input.part());

    auto owned = std::make_unique<MemoryStore>();
    MemoryStore& memory = *owned;
    ChangeLoggingStore store(std::move(owned));
    memory.shared_base = choices.flag();
    const auto put = [&](Area area, const std::string& name) {
        const std::string_view part = input.part();
        if (!part.empty()) memory.files[area][name] = vesk::fuzz::bytes_of(part);
    };
    put(Area::Profiles, "load.xlsx");
    put(Area::Profiles, "load.log.xlsx");
    put(Area::Profiles, "older.json");
    put(Area::Base, std::string(kStateFileName));
    put(Area::Models, "fuzz.model.xlsx");
    put(Area::Profiles, std::string(kOlderModelLibrary));
    put(Area::Reticles, "fuzz.reticle.svg");
    put(Area::ShotLogs, "Load 2024-05-01.xlsx");

    (void)store.list();
    (void)store.active();
    (void)read_models(store);
    (void)list_reticles(store);

    Profile profile = starter::to_profile(starter::loads()[choices.pick(starter::loads().size())]);
    profile.name = "Load";
    (void)store.save(profile);
    (void)shot_log::log_shot(store, profile, Shot{300, 2, 270, 1, 0}, choices.flag(),
                             vesk::fuzz::units_from(choices), shot_log::LocalStamp{2024, 5, 1, 9, 30, 0});
    (void)store.rename(ProfileId("load.xlsx"), "Moved");
    (void)store.take_notices();
    return 0;
}
