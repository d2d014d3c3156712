// An existing shot log with one more entry merged in under its headers, as logging a shot does.

#include "api/shot_log.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "api/starter.h"
#include "fuzz/zip_mutator.h"

VESK_FUZZ_ZIP_MUTATOR()

namespace {

// One truing entry of a starter profile: every column a log can have.
const vesk::api::shot_log::Row& entry() {
    using namespace vesk::api;
    static const shot_log::Row row = [] {
        const Profile profile = starter::to_profile(starter::loads()[3]);
        const Shot shot{400, 3, 90, 1, 0};
        const shot_log::TruingValues truing{std::nullopt, 0.2, -0.1};
        auto made = shot_log::row(profile, shot, false, DisplayUnits{},
                                  shot_log::LocalStamp{2024, 5, 1, 12, 0, 0}, truing);
        return made ? std::move(*made) : shot_log::Row{};
    }();
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const Bytes bytes(data, data + size);
    (void)is_shot_log(bytes);
    (void)shot_log::append(std::optional<Bytes>(bytes), entry());
    return 0;
}
