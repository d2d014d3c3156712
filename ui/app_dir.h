// Where the program keeps its settings: the app folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::ui::app_dir {

inline constexpr std::string_view kFromLauncher = "from the launcher";
inline constexpr std::string_view kBesideProgram = "beside the program";
inline constexpr std::string_view kInHome = "in your home folder, because the program's folder is read-only";
inline constexpr std::string_view kInHomeNotLauncher =
    "in your home folder, because the folder VESK_BALLISTIC_HOME names can't be written";

/// The lines of both programs' --help that tell how VESK_BALLISTIC_HOME chooses the app folder.
inline constexpr std::string_view kHomeHelp =
    "  VESK_BALLISTIC_HOME  the folder of the settings and profiles (the launcher sets it to\n"
    "                       $XDG_DATA_HOME/VeskBallistic, else ~/.local/share/VeskBallistic);\n"
    "                       unset, the program's own folder when writable, else ~/VeskBallistic\n";

struct Found {
    std::filesystem::path folder;
    std::string_view reason;   // one of the four texts above
    std::string failure = {};  // the system's error text when the folder could not be made, else empty
};

/// What the lookup depends on, read from the process by `find`.
struct Inputs {
    std::optional<std::string> launcher_home;         // VESK_BALLISTIC_HOME
    std::optional<std::filesystem::path> executable;  // the running program
    std::optional<std::string> user_profile;          // USERPROFILE
    std::optional<std::string> home;                  // HOME
};

/// The folder named by VESK_BALLISTIC_HOME (made when missing), else the program's own folder, each only when
/// a probe file can be made there; else "VeskBallistic" in the home folder, made when missing. Never fails:
/// when even that folder can't be made, `failure` says why.
[[nodiscard]] Found find();
[[nodiscard]] Found find(const Inputs& inputs);

/// Whether an empty file can be created in `folder`: ".vesk-ballistic-probe-<pid>" is made (exclusively,
/// never through a link) and removed again.
[[nodiscard]] bool writable(const std::filesystem::path& folder);

}  // namespace vesk::ui::app_dir
