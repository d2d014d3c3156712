// Pictures embedded in the program: decoding, and the addresses by which the screens draw them.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk::ui::platform {

/// Decoded RGBA pixels, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/// Decodes a PNG; none when it is not one.
[[nodiscard]] std::optional<Image> decode_png(std::span<const unsigned char> png);

/// Pictures handed to the renderer, drawn by their address ("bytes://logo.png").
class ImageRegistry {
  public:
    /// Registers a picture under `address`; replaces one of the same address.
    void add(std::string address, Image image);
    /// The texture of an address, once the renderer has uploaded it; null until then or when unknown.
    [[nodiscard]] ImTextureID texture(std::string_view address) const;
    /// The picture's size in pixels; zero when unknown.
    [[nodiscard]] ImVec2 size(std::string_view address) const;

    struct Entry {
        std::string address;
        Image image;
        ImTextureID texture = nullptr;  // set by the renderer
    };
    /// For the renderer: every entry, uploaded or not.
    [[nodiscard]] std::vector<Entry>& entries() { return entries_; }

  private:
    std::vector<Entry> entries_;
};

}  // namespace vesk::ui::platform
