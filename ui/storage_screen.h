// The Storage pop-up, the cloud sign-in and the storage switch.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/cloud/cloud.h"
#include "api/config.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"

namespace vesk::ui {
namespace storage_screen {

/// A message of the sign-in worker.
struct SignInEvent {
    enum class Kind { CodeReceived, Done, Failed };
    Kind kind = Kind::Done;
    std::string text;  // Failed
};

/// The receiving end of the sign-in worker's channel: at most one progress event, then the result.
struct SignInChannel {
    std::future<SignInEvent> progress;
    std::future<SignInEvent> result;
};

/// A sign-in in progress.
struct SignIn {
    std::shared_ptr<SignInChannel> channel;
    std::uint8_t stage = 0;  // 0 waiting for the browser, 1 code received, 2 done (the switch is due)
    api::LocationKind provider = api::LocationKind::OneDrive;
};

/// Whether a refresh token is stored for a provider, asked at most once per run.
enum class Known : std::uint8_t { NotAsked, No, Yes };

/// Per provider: OneDrive, Google Drive.
struct SignedInKnown {
    Known onedrive = Known::NotAsked;
    Known google_drive = Known::NotAsked;
};

}  // namespace storage_screen

/// What the Storage pop-up alone keeps between frames.
struct StorageState {
    /// The option whose card is shown.
    api::LocationKind card = api::LocationKind::Local;
    std::optional<storage_screen::SignIn> sign_in;
    storage_screen::SignedInKnown signed_in_known;
};

namespace storage_screen {

/// What a cloud card says about its provider, first that applies from the top.
enum class CloudState : std::uint8_t { InUse, Connecting, Waiting, SignedIn, NotSignedIn, NotSetUp };

/// The state's text, shown as is: "In use", "Connecting…", "Waiting for the browser…", "Signed in",
/// "Not signed in", "Not set up".
[[nodiscard]] std::string_view state_text(CloudState state);

/// The provider of a cloud location kind (OneDrive or Google Drive).
[[nodiscard]] api::cloud::Provider provider_of(api::LocationKind kind);

/// Whether the settings name a client for the provider (and, for Google Drive, its secret).
[[nodiscard]] bool set_up(const Workspace& work, api::LocationKind kind);
/// Whether a refresh token is stored; the keyring is asked once per provider and run, and not at all when
/// the provider isn't set up.
[[nodiscard]] bool signed_in(StorageState& storage, const Workspace& work, api::LocationKind kind);
[[nodiscard]] CloudState cloud_state(StorageState& storage, const Workspace& work, api::LocationKind kind);
/// The cloud card's folder: "Apps/VeskBallistic/{}", "Hidden app data" or "My Drive/{}".
[[nodiscard]] std::string cloud_folder_text(const api::AppConfig& config, api::LocationKind kind);
/// The card's hint when the provider isn't set up: what is missing, in which file and section.
[[nodiscard]] std::string setup_hint(const Workspace& work, api::LocationKind kind);
/// The Local card's folder: the open local location's, else the settings' [storage.local] folder.
[[nodiscard]] std::string local_folder_text(const Workspace& work);
/// Whether an option shows "In use": its kind is the settings' and a store is open.
[[nodiscard]] bool option_in_use(const Workspace& work, api::LocationKind kind);

/// Starts the browser sign-in on a worker thread for a cloud kind; the worker is not joined.
void start_sign_in(StorageState& storage, const Workspace& work, ScreenOps& ops, platform::Shell& shell,
                   api::LocationKind kind);
/// Forgets the provider's refresh token; signing out of the provider in use switches to the local folder.
void sign_out(StorageState& storage, Workspace& work, ScreenOps& ops, api::LocationKind kind);
/// The storage switch: writes the choice (and a local folder, when given) to the settings, opens the store
/// again and re-reads it.
void use_location(Workspace& work, ScreenOps& ops, api::LocationKind kind,
                  const std::optional<std::string>& folder);

/// Polls the sign-in worker; every frame, from the App's logic step.
void poll_sign_in(StorageState& storage, Workspace& work, ScreenOps& ops, platform::Shell& shell);

/// Draws the pop-up's content.
void show(StorageState& storage, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// The card of a cloud option (OneDrive or Google Drive), with its action carried out after drawing.
void cloud_details(StorageState& storage, Workspace& work, ScreenOps& ops, platform::Shell& shell,
                   api::LocationKind kind);
/// What the Local card asks for: local storage with the folder chosen in the picker, or with the settings'
/// folder ("Use local storage").
struct LocalAsk {
    std::optional<std::string> folder;
};
/// The Local card; its request, if any. "Choose folder…" opens the folder picker in the shown folder and
/// switches to the chosen folder once the picker answers.
[[nodiscard]] std::optional<LocalAsk> local_details(Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// The iCloud card, which offers no action on this system.
void icloud_details();

}  // namespace storage_screen
}  // namespace vesk::ui
