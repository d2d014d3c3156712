// A profile file of the older JSON form, as a store reads it, and the profile it gives checked and
// turned into solver input.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "api/profile.h"
#include "api/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    auto profile = parse_profile(ProfileId("fuzz.json"), Bytes(data, data + size));
    if (profile) (void)profile->to_shot_input();

    auto read = Profile::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read) {
        (void)read->validate();
        (void)read->to_json_value().dump();
    }
    return 0;
}
