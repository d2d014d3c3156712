// The older one-file model library (JSON) in a profiles folder, read and moved into model workbooks as
// the model library does on its first read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/bullet_model.h"
#include "api/model_store.h"
#include "api/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto library = ModelLibrary::from_text(text);
    if (library) (void)library->sorted();

    MemoryStore store;
    store.files[Area::Profiles][std::string(kOlderModelLibrary)] = Bytes(data, data + size);
    (void)read_models(store);
    return 0;
}
