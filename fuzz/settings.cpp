// The settings file: read from its folder as the programs do at start, and the storage location it
// names.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "api/config.h"
#include "fuzz/fuzz_input.h"

// Takes the same bytes two ways: parsed in memory under the path the file would have, then written
// to that path and loaded from disk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    namespace fs = std::filesystem;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path dir = vesk::fuzz::scratch_folder() / "VeskBallistic";
    if (auto config = AppConfig::parse(text, dir / std::string(kSettingsFileName))) {
        (void)config->storage_location(dir);
        (void)config->storage.onedrive.effective_client_id();
        (void)config->storage.google_drive.effective_client_secret();
    }

    // The error code goes unread because a folder that could not be made shows up as a failed
    // write below.
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Without this input on disk, the load below would not be reading it, so the run ends.
    if (!write_atomic(dir / std::string(kSettingsFileName), Bytes(data, data + size))) return 0;
    if (auto loaded = AppConfig::load_or_create(dir)) (void)loaded->config.storage_location(dir);
    return 0;
}
