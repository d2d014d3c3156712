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

/// The largest user-dirs.dirs that is read; a larger one counts as none.
inline constexpr std::size_t kUserDirsCap = 64 * 1024;

/// The download folder that a user-dirs.dirs text names, read as xdg-user-dir reads it: the last line
/// `XDG_DOWNLOAD_DIR="…"` whose value is absolute or starts with `$HOME` (replaced by `home`, the only
/// substitution), with backslash escapes in the quotes. None when no such line holds a usable value: a
/// relative value, another variable, a missing quote or a control character.
[[nodiscard]] std::optional<std::filesystem::path> download_dir_setting(std::string_view user_dirs,
                                                                        const std::filesystem::path& home);

/// The desktop's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs in `config_home` (the XDG_CONFIG_HOME
/// variable, when set and absolute) or else in `home`/.config; without one, `home` joined with
/// "Downloads". `home` is the HOME variable, "." when it is not set.
[[nodiscard]] std::filesystem::path downloads_folder(const char* home, const char* config_home = nullptr);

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
