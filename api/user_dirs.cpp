/*
 * Finds the folder for downloads from the desktop's own settings. download_folder first picks the
 * folder that holds user-dirs.dirs, reads that text under a size cap and hands it with the home
 * folder to download_dir_setting, which scans it line by line. A text that can't be read or has no
 * usable entry is no error: the answer is then Downloads under the home folder.
 */
#include "api/user_dirs.h"

#include "api/file_read.h"
#include "api/strings.h"

namespace vesk::api {

namespace fs = std::filesystem;

std::optional<fs::path> download_dir_setting(std::string_view user_dirs, const fs::path& home) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
    constexpr std::string_view kHome = "$HOME";
    const auto skip_blanks = [](std::string_view& text) { text = trim_bytes(text, " \t", ""); };
    std::optional<fs::path> found;
    while (!user_dirs.empty()) {
        const std::size_t end = user_dirs.find('\n');
        std::string_view line = user_dirs.substr(0, end);
        user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);

        skip_blanks(line);
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        skip_blanks(line);
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        skip_blanks(line);
        if (!line.starts_with('"')) continue;
        line.remove_prefix(1);

        const bool from_home = line.starts_with(kHome);
        // The slashes after $HOME must go: `home / "/x"` would give "/x", since an absolute right
        // side replaces the left.
        if (from_home) {
            line.remove_prefix(kHome.size());
            // "$HOMER/x" is another variable, not the home folder.
            if (!line.starts_with('/') && !line.starts_with('"')) continue;
            while (line.starts_with('/')) line.remove_prefix(1);
        } else if (!line.starts_with('/')) {
            continue;  // relative, or a variable xdg-user-dir does not expand
        }
        std::string value;
        bool closed = false;
        bool usable = true;
        for (std::size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                closed = true;
                break;
            }
            // An escaped quote is taken as text here and so doesn't end the value.
            if (c == '\\' && i + 1 < line.size()) c = line[++i];
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) usable = false;
            value.push_back(c);
        }
        if (!closed || !usable) continue;
        // The empty value is split off because `home / ""` would add a trailing slash.
        found = from_home ? (value.empty() ? home : home / value) : fs::path(value);
    }
    return found;
}

fs::path download_folder(const char* home, const char* config_home) {
    const fs::path home_folder(home != nullptr && *home != '\0' ? home : ".");
    fs::path config;
    if (config_home != nullptr && fs::path(config_home).is_absolute()) {
        config = fs::path(config_home);
    } else if (home != nullptr && *home != '\0') {
        config = home_folder / ".config";
    }
    // With neither HOME nor an absolute config_home, `config` stays empty and no file is read.
    if (!config.empty()) {
        if (auto text = read_capped<std::string>(config / "user-dirs.dirs", kUserDirsCap)) {
            if (auto setting = download_dir_setting(*text, home_folder)) return *setting;
        }
    }
    return home_folder / "Downloads";
}

}  // namespace vesk::api
