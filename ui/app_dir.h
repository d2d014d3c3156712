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
inline constexpr std::string_view kInHomeInstalled =
    "in your home folder, because the program's folder belongs to its installation";
inline constexpr std::string_view kInHomeNotLauncher =
    "in your home folder, because the folder VESK_BALLISTIC_HOME names can't be written";

/// The lines of both programs' --help that tell how VESK_BALLISTIC_HOME chooses the app folder.
inline constexpr std::string_view kHomeHelp =
    "  VESK_BALLISTIC_HOME  the folder of the settings and profiles (the launcher sets it to\n"
    "                       $XDG_DATA_HOME/VeskBallistic, else ~/.local/share/VeskBallistic);\n"
    "                       unset, ~/VeskBallistic (a copy kept outside an installation: its own\n"
    "                       folder when writable)\n";

/// Why there is no app folder at all: neither the environment nor the password database names a home.
inline constexpr std::string_view kNoHome =
    "No folder for the settings: HOME is not set and the password database names no home folder for this "
    "user. Set HOME or VESK_BALLISTIC_HOME.";

struct Found {
    std::filesystem::path folder;
    std::string_view reason;   // one of the five texts above
    std::string failure = {};  // the system's error text when the folder could not be made, else empty;
                               // with no folder at all (`folder` empty), kNoHome
};

/// What the lookup depends on, read from the process by `find`.
struct Inputs {
    std::optional<std::string> launcher_home;         // VESK_BALLISTIC_HOME
    std::optional<std::filesystem::path> executable;  // the running program
    std::optional<std::string> user_profile;          // USERPROFILE
    std::optional<std::string> home;                  // HOME
    std::optional<std::string> account_home;          // the user's home in the password database
};

/// The folder named by VESK_BALLISTIC_HOME (made when missing), else the program's own folder, each only when
/// a probe file can be made there; else "VeskBallistic" in the home folder (USERPROFILE, HOME, else the
/// user's home in the password database), made when missing. The program's own folder is never taken where
/// it is an installation's (or a build's) program folder, ".../libexec/vesk-ballistic": that folder belongs
/// to the package. Never fails: when even the home folder's can't be made, or there is no home folder,
/// `failure` says why.
[[nodiscard]] Found find();
[[nodiscard]] Found find(const Inputs& inputs);

/// Whether an empty file can be created in `folder`: ".vesk-ballistic-probe-<pid>" is made (exclusively,
/// never through a link) and removed again.
[[nodiscard]] bool writable(const std::filesystem::path& folder);

/// Whether `folder` is the program folder of an installation laid out as this build installs it.
[[nodiscard]] bool installed_program_folder(const std::filesystem::path& folder);

/// The home folder the password database gives the effective user, if any.
[[nodiscard]] std::optional<std::string> account_home();

}  // namespace vesk::ui::app_dir
