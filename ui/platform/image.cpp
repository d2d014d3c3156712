/*
 * Turns PNG bytes into RGBA pixels and keeps pictures in a list searched by address. A picture
 * starts with a null texture, which the renderer fills in through entries(); until then a lookup
 * gives its size but no texture. Replacing a picture nulls the texture again so that the new
 * pixels are uploaded.
 */
#include "ui/platform/image.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace vesk::ui::platform {

std::optional<Image> decode_png(std::span<const unsigned char> png) {
    // The lower bound keeps the signature comparison inside the data, the upper one keeps the cast
    // to int exact.
    if (png.size() < 8 || png.size() > INT_MAX) return std::nullopt;
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // stb_image reads other formats as well, so this check is what limits the input to PNG.
    if (std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    Image image;
    image.width = width;
    image.height = height;
    // Four channels were asked for, so a 2 by 3 picture is 24 bytes whatever the file held.
    image.rgba.assign(pixels,
                      pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

void ImageRegistry::add(std::string address, Image image) {
    for (auto& entry : entries_) {
        if (entry.address == address) {
            entry.image = std::move(image);
            entry.texture = nullptr;
            return;
        }
    }
    entries_.push_back({std::move(address), std::move(image), nullptr});
}

ImTextureID ImageRegistry::texture(std::string_view address) const {
    for (const auto& entry : entries_) {
        if (entry.address == address) return entry.texture;
    }
    return nullptr;
}

ImVec2 ImageRegistry::size(std::string_view address) const {
    for (const auto& entry : entries_) {
        if (entry.address == address) {
            return ImVec2(static_cast<float>(entry.image.width), static_cast<float>(entry.image.height));
        }
    }
    return ImVec2(0, 0);
}

}  // namespace vesk::ui::platform
