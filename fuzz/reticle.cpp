// A reticle file (SVG): read as the reticle folder reads it, drawn into marks, and added to a store.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/reticle_file.h"
#include "api/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto reticle = ReticleFile::parse(text, "Folder/fuzz.reticle.svg");
    if (reticle) {
        (void)reticle->marks(180.0, 12.0);
        (void)reticle->marks(1.0, 0.001);
        (void)reticle_file::file_name_for(reticle->name);
    }

    MemoryStore store;
    store.files[Area::Reticles]["fuzz.reticle.svg"] = Bytes(data, data + size);
    (void)list_reticles(store);
    (void)save_reticle(store, text);
    return 0;
}
