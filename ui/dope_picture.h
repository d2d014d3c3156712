// The dope card's picture: the card cut out of a window picture and kept as a JPEG in the user's Downloads
// folder. No toolkit here: the view hands over the picture and where the card was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/shell.h"

namespace vesk::ui::dope_picture {

/// 8-bit RGB pixels, rows from the top.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

/// Where the card was drawn, in points.
struct Area {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

inline constexpr int kQuality = 92;

/// The part of `shot` under `card` (points times the picture's pixels per point, fractions dropped, kept
/// inside the picture), alpha dropped; none when that leaves no pixel.
[[nodiscard]] std::optional<Rgb> crop(const platform::Screenshot& shot, const Area& card);

/// "dope-{profile's file name without .xlsx}-{%Y-%m-%d-%H%M}.jpg".
[[nodiscard]] std::string file_name(std::string_view profile_name, const std::tm& local);

/// Writes `picture` as a JPEG into `folder` under `name`, or "name-2", "name-3" … when that name is taken:
/// the bytes go to a temporary file first, which then takes the free name, so no name ever holds part of a
/// picture and nothing is overwritten. The name used, or the failure's text.
[[nodiscard]] std::expected<std::string, std::string> write_jpeg(const Rgb& picture,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view name);

/// The whole save of a window picture into `folder` (made when missing), for the status line: "Saved {} to
/// {}" with the file's name and the folder, or "Could not save the screenshot: {}" with what went wrong.
[[nodiscard]] std::string save(const platform::Screenshot& shot, const Area& card,
                               std::string_view profile_name, const std::filesystem::path& folder,
                               const std::tm& local);

}  // namespace vesk::ui::dope_picture
