// The three edits of the settings file (display units, storage choice, look), each on the file as
// given. Parts: the file's text, then choices, a local folder, a theme and a language.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "api/config.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    namespace fs = std::filesystem;
    vesk::fuzz::Input input(data, size);
    const std::string_view text = input.part();
    vesk::fuzz::Choices choices(input.part());
    const std::string_view folder = input.part();
    const std::string_view theme = input.part();
    const std::string_view language = input.part();

    const DisplayUnits units = vesk::fuzz::units_from(choices);
    const auto kind = static_cast<LocationKind>(choices.pick(4));
    std::optional<fs::path> local;
    if (choices.flag()) local = fs::path(std::string(folder));

    const fs::path dir = vesk::fuzz::scratch_folder() / "settings";
    const fs::path file = dir / std::string(kSettingsFileName);
    std::error_code ec;
    fs::create_directories(dir, ec);
    const auto edit = [&](auto&& change) {
        if (write_atomic(file, vesk::fuzz::bytes_of(text))) (void)change();
    };
    edit([&] { return config::save_display_units(file, units); });
    edit([&] { return config::save_storage_choice(file, kind, local); });
    edit([&] { return config::save_look(file, theme, language); });
    return 0;
}
