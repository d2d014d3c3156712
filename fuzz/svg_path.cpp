// The grammar of SVG path data, numbers, lengths and paints on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/reticle_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)reticle_file::parse_path(text);
    (void)reticle_file::numbers(text);
    (void)reticle_file::length(text);
    (void)reticle_file::paint(text, std::nullopt);
    (void)reticle_file::paint(text, Rgb{0x123456});
    return 0;
}
