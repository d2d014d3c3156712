// The settings file "vesk-ballistic.toml": where the profiles live, the display units and the look.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/units.h"

namespace vesk::api {

inline constexpr std::string_view kSettingsFileName = "vesk-ballistic.toml";
/// A settings file is a few dozen lines; anything larger is refused unread.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

enum class LocationKind { Local, OneDrive, GoogleDrive, ICloud };
enum class OneDriveAccount { Personal, Work };
enum class GoogleDriveMode { Folder, AppData };

/// The settings-file word of each choice ("local", "onedrive", "google_drive", "icloud", ...).
std::string_view location_word(LocationKind kind);
std::string_view account_word(OneDriveAccount account);
std::string_view mode_word(GoogleDriveMode mode);

struct LocalConfig {
    std::string folder = "VeskBallistic/Profiles";

    static LocalConfig defaults() { return {}; }
    bool operator==(const LocalConfig&) const = default;
};

struct OneDriveConfig {
    OneDriveAccount account = OneDriveAccount::Personal;
    std::string folder = "Profiles";
    std::string client_id;

    static OneDriveConfig defaults() { return {}; }
    /// The trimmed `client_id`, else the client id built into the program.
    std::string effective_client_id() const;
    bool operator==(const OneDriveConfig&) const = default;
};

struct GoogleDriveConfig {
    GoogleDriveMode mode = GoogleDriveMode::Folder;
    std::string folder = "VeskBallistic/Profiles";
    std::string client_id;
    std::string client_secret;

    static GoogleDriveConfig defaults() { return {}; }
    /// The trimmed `client_id`, else the client id built into the program.
    std::string effective_client_id() const;
    /// The trimmed `client_secret`, else KWT_GOOGLE_CLIENT_SECRET when not blank, else the built-in secret.
    std::string effective_client_secret() const;
    bool operator==(const GoogleDriveConfig&) const = default;
};

struct StorageConfig {
    LocationKind location = LocationKind::Local;
    bool starter_profiles = true;
    LocalConfig local;
    OneDriveConfig onedrive;
    GoogleDriveConfig google_drive;

    static StorageConfig defaults() { return {}; }
    bool operator==(const StorageConfig&) const = default;
};

struct LookConfig {
    std::optional<std::string> theme;
    std::optional<std::string> language;

    bool operator==(const LookConfig&) const = default;
};

/// A settings failure, shown as "{path}: {message}".
struct ConfigError {
    enum class Kind { Io, Content };
    Kind kind = Kind::Content;
    std::filesystem::path path;
    std::string message;  // the system's error text, or the reader's / editor's message

    std::string text() const;
    bool operator==(const ConfigError&) const = default;
};

struct LocalLocation {
    std::filesystem::path folder;
    bool operator==(const LocalLocation&) const = default;
};
struct OneDriveLocation {
    std::string folder;
    OneDriveAccount account = OneDriveAccount::Personal;
    bool operator==(const OneDriveLocation&) const = default;
};
struct GoogleDriveLocation {
    std::string folder;
    GoogleDriveMode mode = GoogleDriveMode::Folder;
    bool operator==(const GoogleDriveLocation&) const = default;
};
using StorageLocation = std::variant<LocalLocation, OneDriveLocation, GoogleDriveLocation>;

struct LoadedConfig;

struct AppConfig {
    StorageConfig storage;
    DisplayUnits display;
    LookConfig look;

    /// Reads the settings file in `settings_dir`, creating it with the commented default text first when it
    /// does not exist. An existing file is never rewritten.
    [[nodiscard]] static std::expected<LoadedConfig, ConfigError> load_or_create(
        const std::filesystem::path& settings_dir);

    /// Reads settings from a TOML text under the file's rules; `path` only labels errors.
    [[nodiscard]] static std::expected<AppConfig, ConfigError> parse(std::string_view text,
                                                                     const std::filesystem::path& path);

    StorageLocation storage_location(const std::filesystem::path& settings_dir) const;

    bool operator==(const AppConfig&) const = default;
};

struct LoadedConfig {
    AppConfig config;
    std::filesystem::path path;
    bool created = false;  // this call made the file and wrote the default text
};

namespace config {

/// The commented text written when the settings file is first created.
std::string_view default_text();

/// The full path of the local profiles folder for a folder setting, relative to the settings folder. A
/// settings folder itself named "VeskBallistic" drops a leading "VeskBallistic" component of the setting.
std::filesystem::path local_folder(const std::filesystem::path& settings_dir,
                                   std::string_view folder_setting);

/// Writes `units` into [display], keeping everything else of the file as it stands.
[[nodiscard]] std::expected<AppConfig, ConfigError> save_display_units(const std::filesystem::path& file,
                                                                       const DisplayUnits& units);

/// Writes the storage location into [storage] and, when given, the local folder into [storage.local].
[[nodiscard]] std::expected<AppConfig, ConfigError> save_storage_choice(
    const std::filesystem::path& file, LocationKind kind,
    const std::optional<std::filesystem::path>& local_folder);

/// Writes the theme key and the language code into [look].
[[nodiscard]] std::expected<AppConfig, ConfigError> save_look(const std::filesystem::path& file,
                                                              std::string_view theme,
                                                              std::string_view language);

}  // namespace config
}  // namespace vesk::api
