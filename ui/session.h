// The storage state of one run, shared by both programs: the app folder, the settings, the storage
// location and the open profile store.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/cloud.h"
#include "api/cloud/signin.h"
#include "api/config.h"
#include "api/storage.h"
#include "ui/app_dir.h"

namespace vesk::ui {

struct Session {
    std::filesystem::path app_folder;
    std::string app_folder_reason;
    std::filesystem::path config_path;
    api::AppConfig config;
    std::vector<std::string> notes;  // gathered while opening; only the caller clears them
    api::StorageLocation location;
    std::unique_ptr<api::ProfileStore> store;  // none when the location can't be used
    bool config_created = false;
    /// Keyring service of the refresh tokens; tests use their own.
    std::string keyring_service = std::string(api::cloud::kKeyringService);
    /// Where both providers are reached instead of their own addresses; tests point this at local stand-ins.
    std::optional<api::cloud::ProviderAddresses> provider_addresses;
    /// How a browser sign-in starts the browser and how long it waits.
    api::cloud::signin::SignInOptions sign_in_options;

    /// Finds the app folder, reads (or creates) the settings and opens the store. Fails only when the
    /// settings file can't be created or read: "Can't read the config file: {}".
    [[nodiscard]] static std::expected<Session, std::string> open();
    /// The same in a given app folder, with the refresh tokens under `keyring_service`.
    [[nodiscard]] static std::expected<Session, std::string> open_in(
        const app_dir::Found& app_folder, std::string_view keyring_service = api::cloud::kKeyringService);

    /// Builds the store again from `config`, seeding a new store with the starters when the settings ask
    /// for it; every problem becomes a note.
    void open_store();

    /// The saved sign-in of a provider; none (with a note) when it isn't set up or not signed in.
    [[nodiscard]] std::optional<api::cloud::Auth> signed_in(api::cloud::Provider provider);

    /// The provider's OAuth client from the settings.
    [[nodiscard]] api::cloud::OAuthClient oauth_client(api::cloud::Provider provider) const;

    /// Where the profiles live, for the pop-ups and the "Using {}." status.
    [[nodiscard]] std::string location_label() const;
};

}  // namespace vesk::ui
