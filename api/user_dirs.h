// The desktop's user folders as xdg-user-dirs keeps them in user-dirs.dirs: here the download folder, where
// pictures the program makes for the user go.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk::api {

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
[[nodiscard]] std::filesystem::path download_folder(const char* home, const char* config_home = nullptr);

}  // namespace vesk::api
