// The per-folder state file: read by a store, then replaced by a new state (a damaged file is kept aside
// first), in memory and in a local folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "api/storage.h"
#include "fuzz/fuzz_input.h"

namespace {

void read_and_replace(vesk::api::ProfileStore& store) {
    using namespace vesk::api;
    auto state = store.read_state();
    (void)store.active();
    (void)store.selected();
    (void)store.units();
    if (state) {
        state->moved(ProfileId("a.xlsx"), ProfileId("b.xlsx"));
        (void)store.write_state(*state);
    }
    (void)store.take_notices();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    namespace fs = std::filesystem;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto state = FolderState::parse(text)) (void)FolderState::parse(state->to_text());

    MemoryStore memory;
    memory.files[Area::Base][std::string(kStateFileName)] = Bytes(data, data + size);
    read_and_replace(memory);

    const fs::path folder = vesk::fuzz::scratch_folder() / "state";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    LocalFolderStore local(folder);
    if (write_atomic(folder / std::string(kStateFileName), Bytes(data, data + size))) read_and_replace(local);
    return 0;
}
