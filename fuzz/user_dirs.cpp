// The desktop's user-dirs.dirs: its text read for the download folder, and the same text as the file the
// dope card's picture looks for under the config folder.

#include "api/user_dirs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vesk::api::download_dir_setting(text, "/home/user");

    const fs::path home = vesk::fuzz::scratch_folder() / "home";
    const fs::path config = home / ".config";
    std::error_code ec;
    fs::create_directories(config, ec);
    {
        std::ofstream out(config / "user-dirs.dirs", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const std::string home_text = home.string();
    (void)vesk::api::download_folder(home_text.c_str());
    return 0;
}
