/*
 * Turns an app folder and its settings into an open profile store, or into notes that say why
 * there is none. `open_in` fails only when the app folder or the settings can't be had;
 * `open_store` then picks a store for the configured location, wraps it for change logging, seeds
 * it and puts it in `store` as its last step. The cloud locations go through `signed_in`, which
 * works from the client that `oauth_client` builds. A location that can't be used leaves `store`
 * empty, so code that uses a session has to test it first.
 */
#include "ui/session.h"

#include <fmt/format.h>

#include <system_error>

#include "api/change_log.h"
#include "api/cloud/google.h"
#include "api/cloud/onedrive.h"
#include "api/file_write.h"
#include "api/starter.h"
#include "api/strings.h"

namespace vesk::ui {

namespace fs = std::filesystem;
using api::cloud::Provider;

std::expected<Session, std::string> Session::open() {
    return open_in(app_dir::find());
}

std::expected<Session, std::string> Session::open_in(const app_dir::Found& app_folder,
                                                     std::string_view keyring_service) {
    // Nothing can be read or created in a folder that isn't there: say so rather than that the settings
    // file is missing.
    if (app_folder.folder.empty()) return std::unexpected(app_folder.failure);
    // Here the folder has a name as well as a failure, so the message can tell the user which
    // folder it was.
    if (!app_folder.failure.empty()) {
        return std::unexpected(fmt::format("Can't create the app folder {}: {}",
                                           api::path_text(app_folder.folder), app_folder.failure));
    }
    // Temporaries that had to be named outside a store are remembered here, and swept at the next start.
    const fs::path temporaries = app_folder.folder / std::string(api::kTemporariesRecordName);
    // The sweep runs before the same record is handed over for this run's temporaries, so it deals
    // only with what earlier runs left. Its refusal is held back until there is a session whose
    // notes can take it.
    const auto record_refused = api::sweep_remembered_temporaries(temporaries);
    api::remember_temporaries_in(temporaries);
    auto loaded = api::AppConfig::load_or_create(app_folder.folder);
    if (!loaded) return std::unexpected(fmt::format("Can't read the config file: {}", loaded.error().text()));
    Session session;
    session.app_folder = app_folder.folder;
    session.app_folder_reason = std::string(app_folder.reason);
    session.config_path = loaded->path;
    session.config = std::move(loaded->config);
    session.config_created = loaded->created;
    // Must be set before `open_store`: a cloud store's saved sign-in is looked up with the client
    // from `oauth_client`, which copies this name.
    session.keyring_service = std::string(keyring_service);
    if (record_refused) {
        session.notes.push_back(
            fmt::format("{} was not read ({}){}", api::path_text(temporaries), record_refused->why,
                        record_refused->removed ? " and was removed." : "; remove it by hand."));
    }
    session.open_store();
    return session;
}

// Can be called again after `config` changes. The former store is dropped first, so an early
// return leaves none rather than the store of the old location. Notes are added to those already
// there.
void Session::open_store() {
    store.reset();
    location = config.storage_location(app_folder);
    if (config.storage.location == api::LocationKind::ICloud) {
        notes.emplace_back(
            "iCloud Drive is off on this Mac: turn it on in System Settings \u203a Apple Account \u203a "
            "iCloud, or "
            "pick Local.");
        return;
    }

    std::unique_ptr<api::ProfileStore> opened;
    if (const auto* local = std::get_if<api::LocalLocation>(&location)) {
        std::error_code ec;
        // A folder that already exists leaves `ec` clear, so the note below is only for a real
        // failure.
        fs::create_directories(local->folder, ec);
        if (ec) {
            notes.push_back(fmt::format("Can't create the profiles folder {}: {}",
                                        api::path_text(local->folder), ec.message()));
            return;
        }
        opened = std::make_unique<api::LocalFolderStore>(local->folder);
    } else if (const auto* onedrive = std::get_if<api::OneDriveLocation>(&location)) {
        auto auth = signed_in(Provider::OneDrive);
        if (!auth) return;
        opened = std::make_unique<api::cloud::OneDriveStore>(std::move(*auth), onedrive->folder);
    } else if (const auto* google = std::get_if<api::GoogleDriveLocation>(&location)) {
        auto auth = signed_in(Provider::GoogleDrive);
        if (!auth) return;
        opened = std::make_unique<api::cloud::GoogleDriveStore>(
            std::move(*auth), google->folder, google->mode == api::GoogleDriveMode::AppData);
    }

    // Every store keeps its change logs, the starter profiles' first rows included.
    if (opened) opened = std::make_unique<api::ChangeLoggingStore>(std::move(opened));

    // A failed seeding costs only a note; the store is still put in place below. An update that
    // touched 0 profiles says nothing.
    if (config.storage.starter_profiles) {
        auto seeded = api::starter::seed_if_new(*opened);
        if (!seeded) {
            notes.push_back(fmt::format("Couldn't add the starter profiles: {}", seeded.error().message()));
        } else if (seeded->kind == api::starter::Seeded::Kind::Added) {
            notes.push_back(fmt::format("New profiles folder: added {} starter profiles.", seeded->count));
        } else if (seeded->kind == api::starter::Seeded::Kind::Updated && seeded->count > 0) {
            notes.push_back(fmt::format(
                "Updated {} starter profiles to this version (zero conditions added).", seeded->count));
        }
    }
    // A damaged state file kept aside while seeding is news for the user.
    for (auto& notice : opened->take_notices()) notes.push_back(std::move(notice));
    store = std::move(opened);
}

std::optional<api::cloud::Auth> Session::signed_in(Provider provider) {
    const api::cloud::OAuthClient client = oauth_client(provider);
    // An absent secret and an empty one count the same. Only Google Drive is refused for it;
    // OneDrive goes on with a client ID alone.
    const bool no_secret = !client.client_secret || client.client_secret->empty();
    if (client.client_id.empty() || (provider == Provider::GoogleDrive && no_secret)) {
        notes.push_back(fmt::format("{} isn't set up yet: its client ID is missing in vesk-ballistic.toml.",
                                    api::cloud::display_name(provider)));
        return std::nullopt;
    }
    auto auth = api::cloud::Auth::from_saved(client);
    if (!auth) {
        notes.push_back(
            fmt::format("Not signed in to {}: sign in on Storage.", api::cloud::display_name(provider)));
    }
    return auth;
}

api::cloud::OAuthClient Session::oauth_client(Provider provider) const {
    api::cloud::OAuthClient client =
        provider == Provider::GoogleDrive
            ? api::cloud::OAuthClient::google(
                  config.storage.google_drive.effective_client_id(),
                  config.storage.google_drive.effective_client_secret(),
                  config.storage.google_drive.mode == api::GoogleDriveMode::AppData)
            : api::cloud::OAuthClient::onedrive(config.storage.onedrive.effective_client_id());
    client.keyring_service = keyring_service;
    // Without an override the client keeps the addresses its factory gave it.
    if (provider_addresses) client.addresses = *provider_addresses;
    return client;
}

std::string Session::location_label() const {
    // An open store describes itself; the settings are consulted only when there is none, which is
    // why the texts below give a reason.
    if (store) return store->describe();
    switch (config.storage.location) {
        case api::LocationKind::OneDrive:
            return "OneDrive (not signed in)";
        case api::LocationKind::GoogleDrive:
            return "Google Drive (not signed in)";
        case api::LocationKind::ICloud:
            return "iCloud (iCloud Drive is off)";
        case api::LocationKind::Local:
            break;
    }
    return "No local folder";
}

}  // namespace vesk::ui
