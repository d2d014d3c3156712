// The Storage pop-up, the cloud sign-in and the storage switch.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "api/cloud/cloud.h"
#include "api/config.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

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

/// Polls the sign-in worker; every frame, from the App's logic step.
void poll_sign_in(App& app, platform::Shell& shell);

/// Draws the pop-up's content.
void show(App& app, platform::Shell& shell);

}  // namespace storage_screen
}  // namespace vesk::ui
