// A zip bundle of profiles: taken apart as an import does, and the first few profiles saved into a store
// under free names.

#include "api/bundle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/storage.h"
#include "fuzz/zip_mutator.h"

VESK_FUZZ_ZIP_MUTATOR()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    auto read = bundle::read_zip(Bytes(data, data + size));
    if (!read) return 0;
    std::vector<Profile> chosen;
    for (const auto& imported : read->profiles) {
        if (chosen.size() == 3) break;
        chosen.push_back(imported.profile);
    }
    MemoryStore store;
    (void)bundle::save_imported(store, chosen);
    return 0;
}
