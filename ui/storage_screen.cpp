/*
 * Draws the Storage pop-up and carries a cloud sign-in from button to opened store. show draws the
 * option list and the card of the kind in StorageState::card; the cards and buttons lead to
 * start_sign_in, sign_out and use_location, and the latter two reach switch_to, which saves the
 * settings and opens the store again. A sign-in runs on a detached thread that reports through two
 * futures. poll_sign_in reads them on the GUI side, moves the stage from 0 to 2 and then makes the
 * switch, so it has to be called repeatedly while a sign-in is pending.
 */
#include "ui/storage_screen.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "api/cloud/signin.h"
#include "api/i18n.h"
#include "api/strings.h"
#include "ui/listing_read.h"
#include "ui/platform/context.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::storage_screen {

namespace {

namespace fs = std::filesystem;
using api::LocationKind;
using api::cloud::Provider;
using namespace std::chrono_literals;

constexpr float kOptionRadius = 14;
constexpr float kOptionMarginX = 14;
constexpr float kOptionMarginY = 10;
constexpr float kTitleSize = 16;
constexpr float kSubtitleSize = 12;
constexpr float kLineGap = 2;
constexpr float kBadgeSize = 12;
constexpr float kStateSize = 12;
constexpr float kBackLinkSize = 15;
constexpr float kFolderLinkHeight = 52;
constexpr float kZipButtonHeight = 44;
constexpr float kGap = 4;
// How long poll_sign_in waits before it looks again by itself. The worker's waker normally brings
// the next frame sooner, but the waker may be empty, so the timed repaint keeps the polling going.
constexpr auto kPollDelay = 250ms;

// One storage option of the list (titles and subtitles are shown as is).
struct Option {
    std::string_view title;
    std::string_view subtitle;
    LocationKind kind;
};
// Slot 2 holds no option on this system.
constexpr Option kOptions[] = {
    {"Local", "A folder on this computer", LocationKind::Local},
    {"Microsoft OneDrive", "Personal or work account", LocationKind::OneDrive},
    {"Google Drive", "Personal or Workspace account", LocationKind::GoogleDrive},
};

// The per-provider texts of the cloud card.
struct CloudTexts {
    std::string_view caption;  // card caption and the "Use {}" name
    std::string_view note;     // what the app can see
    std::string_view sign_in;  // the sign-in button
    std::string_view lacks;    // what set-up lacks
    std::string_view table;    // the settings table
};

// Each kind other than GoogleDrive gets the OneDrive texts, so only the two cloud kinds belong
// here. The views point to string literals and stay valid for the whole run.
CloudTexts texts_of(LocationKind kind) {
    if (kind == LocationKind::GoogleDrive) {
        return {"Google Drive", "The app can only open files it created or that you pick with it.",
                "Sign in with Google", "client ID and client secret", "google_drive"};
    }
    return {"OneDrive",
            "The app can only open its own app folder in OneDrive. It can't see your other files.",
            "Sign in with Microsoft", "client ID", "onedrive"};
}

// Returns a reference into the caller's struct, so an assignment to the result changes the cached
// answer that signed_in reads.
Known& known_of(SignedInKnown& known, Provider provider) {
    return provider == Provider::GoogleDrive ? known.google_drive : known.onedrive;
}

// A small turning arc while something runs in the background.
void spinner() {
    const float size = 18;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The Dummy reserves the square in the layout, which lets SameLine put the hint beside it; the
    // arc itself goes straight to the draw list and takes no room.
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    // Six radians a second make one turn in about 1.05 s. The fmod runs in double before the
    // narrowing to float, so the angle stays precise however long the program has been running.
    const float start = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2 * IM_PI));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The arc covers 1.5 pi, three quarters of a circle. Its radius is 18 / 2 - 2 = 7, and with
    // half the 2.5 stroke added it reaches 8.25, inside the 9 the square allows.
    list.PathArcTo(centre, size / 2 - 2, start, start + IM_PI * 1.5f, 20);
    list.PathStroke(theme::colour(theme::Slot::accent), 0, 2.5f);
}

// A row of a spinner and a hint beside it.
void waiting_row(std::string_view english) {
    spinner();
    ImGui::SameLine();
    theme::hint(english);
}

// One option's frame; true when it was clicked anywhere.
bool option_frame(const Option& option, bool chosen, bool in_use) {
    // The labels "##option" and "##frame" are the same in each row, so the kind goes on the ID
    // stack to keep the rows' widgets apart. It is popped at the end of the function.
    ImGui::PushID(static_cast<int>(option.kind));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The content on the upper channel, the frame painted under it afterwards.
    ImDrawListSplitter splitter;
    splitter.Split(&list, 2);
    splitter.SetCurrentChannel(&list, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // In a very narrow window the width stops at 2 * 14 + 1 = 29, so the frame keeps a positive
    // size and InvisibleButton never gets a zero width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * kOptionMarginX + 1);
    const float radio = ImGui::GetFrameHeight();
    const float block = kTitleSize + kLineGap + kSubtitleSize;
    // The taller of radio button and text block sets the height, and the other is centred against
    // it. The text block is 16 + 2 + 12 = 30, so with a 24 high radio button inner is 30 and the
    // whole frame 30 + 2 * 10 = 50 high.
    const float inner = std::max(radio, block);
    const ImVec2 end(start.x + width, start.y + inner + 2 * kOptionMarginY);

    // The radio button first: it takes the pointer over its own square.
    ImGui::SetCursorScreenPos(
        ImVec2(start.x + kOptionMarginX, start.y + kOptionMarginY + (inner - radio) / 2));
    bool clicked = ImGui::RadioButton("##option", chosen);

    const float text_x = start.x + kOptionMarginX + radio + theme::kItemSpacing;
    const float text_y = start.y + kOptionMarginY + (inner - block) / 2;
    ImFont* title_font = theme::sans(kTitleSize);
    ImFont* small_font = theme::sans(kSubtitleSize);
    // The right limit of the text. It starts at the inner margin and moves left when there is a
    // badge: in a frame from 0 to 300 it is 286, a badge 40 wide brings it to 246, and
    // kItemSpacing is taken off after that.
    float right = end.x - kOptionMarginX;
    if (in_use) {
        const std::string badge = api::tr("In use");
        ImFont* badge_font = theme::sans(kBadgeSize);
        const ImVec2 extent = theme::text_size(badge_font, kBadgeSize, badge);
        right -= extent.x;
        const ImVec2 at(right, start.y + kOptionMarginY + (inner - extent.y) / 2);
        theme::text_at(list, badge_font, kBadgeSize, at, theme::colour(theme::Slot::ok), badge);
        // The second pass, half a pixel to the right, thickens the strokes and makes the badge
        // look bolder.
        theme::text_at(list, badge_font, kBadgeSize, ImVec2(at.x + 0.5f, at.y),
                       theme::colour(theme::Slot::ok), badge);
        right -= theme::kItemSpacing;
    }
    // Long titles are cut off before the badge instead of running under it. The max keeps the
    // rectangle from turning inside out when the badge leaves no room for text.
    list.PushClipRect(ImVec2(text_x, start.y), ImVec2(std::max(right, text_x), end.y), true);
    theme::text_at(list, title_font, kTitleSize, ImVec2(text_x, text_y), theme::strong_text(), option.title);
    theme::text_at(list, small_font, kSubtitleSize, ImVec2(text_x, text_y + kTitleSize + kLineGap),
                   theme::colour(theme::Slot::muted), option.subtitle);
    list.PopClipRect();

    // The whole frame answers a click; it also takes the frame's room in the layout.
    ImGui::SetCursorScreenPos(start);
    // The cursor was put back to the frame's corner because the radio button had moved it. A click
    // counts from either widget, so the result is added to clicked and doesn't replace it.
    if (ImGui::InvisibleButton("##frame", ImVec2(width, end.y - start.y))) clicked = true;
    platform::focus_stop();
    platform::label_rect(option.title, start, end);

    // The outline stays inside the frame's rectangle.
    splitter.SetCurrentChannel(&list, 0);
    const bool accent = chosen;
    const float thickness = accent ? 2.0f : 1.0f;
    // Half the line's thickness comes off each side: 1 for the chosen option's line of 2, 0.5 for
    // the others.
    const ImVec2 inset(thickness / 2, thickness / 2);
    list.AddRectFilled(start, end, theme::colour(theme::Slot::panel), kOptionRadius);
    list.AddRect(ImVec2(start.x + inset.x, start.y + inset.y), ImVec2(end.x - inset.x, end.y - inset.y),
                 theme::colour(accent ? theme::Slot::accent : theme::Slot::border), kOptionRadius, 0,
                 thickness);
    // Merging puts channel 0, the panel and outline, before channel 1 in the draw order, so the
    // text ends up on top although it was drawn first. Until this call the draw list is still
    // split.
    splitter.Merge(&list);
    ImGui::PopID();
    return clicked;
}

// Draws the options; the kind whose frame was clicked, if any.
std::optional<LocationKind> options_list(const StorageState& storage, const Workspace& work) {
    std::optional<LocationKind> clicked;
    for (const Option& option : kOptions) {
        if (option_frame(option, storage.card == option.kind, option_in_use(work, option.kind))) {
            clicked = option.kind;
        }
    }
    return clicked;
}

// The status text of the switch after the store was opened again.
void report_opening(const Workspace& work, ScreenOps& ops) {
    if (work.session.store) {
        if (!work.session.notes.empty()) {
            ops.info(work.session.notes.front());
        } else {
            ops.info(fmt::format("Using {}.", work.session.location_label()));
        }
        ops.open_popup(Popup::Profiles);
        return;
    }
    ops.error(work.session.notes.empty() ? std::string("That storage can't be opened.")
                                         : work.session.notes.front());
}

// How a switch ended.
enum class Switched { NotSaved, Opened, NotOpened };

// The core of each storage change. The settings are written first, and if that fails the session
// is left exactly as it was. After that the new settings stay in force even if the store can't be
// opened, which is the difference between NotSaved and NotOpened for the caller.
Switched switch_to(Workspace& work, ScreenOps& ops, LocationKind kind,
                   const std::optional<std::string>& folder) {
    std::optional<fs::path> local;
    if (folder) local = fs::path(*folder);
    auto saved = api::config::save_storage_choice(work.session.config_path, kind, local);
    if (!saved) {
        ops.error(fmt::format("Couldn't save the storage setting: {}", saved.error().text()));
        return Switched::NotSaved;
    }
    work.session.config = std::move(*saved);
    // Cleared before opening, because report_opening takes the first note as the message about
    // this opening; an old note left here would be shown in its place.
    work.session.notes.clear();
    work.session.open_store();
    // The listing and the profile in use belong to the previous store, so both are read again
    // before the outcome is reported.
    ops.reload();
    ops.load_in_use();
    report_opening(work, ops);
    return work.session.store ? Switched::Opened : Switched::NotOpened;
}

}  // namespace

// NotSetUp leaves the switch and reaches the last return, which also gives a text for a value
// outside the enum. With no default case, compilers can warn when a new state is added without a
// text.
std::string_view state_text(CloudState state) {
    switch (state) {
        case CloudState::InUse:
            return "In use";
        case CloudState::Connecting:
            return "Connecting\u2026";
        case CloudState::Waiting:
            return "Waiting for the browser\u2026";
        case CloudState::SignedIn:
            return "Signed in";
        case CloudState::NotSignedIn:
            return "Not signed in";
        case CloudState::NotSetUp:
            break;
    }
    return "Not set up";
}

// Local and ICloud would also come out as OneDrive, so callers must pass a cloud kind.
Provider provider_of(LocationKind kind) {
    return kind == LocationKind::GoogleDrive ? Provider::GoogleDrive : Provider::OneDrive;
}

// OneDrive needs only a client ID. Google Drive needs a client secret as well, and one that is
// present but empty counts as not set.
bool set_up(const Workspace& work, LocationKind kind) {
    const Provider provider = provider_of(kind);
    const api::cloud::OAuthClient client = work.session.oauth_client(provider);
    if (client.client_id.empty()) return false;
    return provider != Provider::GoogleDrive || (client.client_secret && !client.client_secret->empty());
}

bool signed_in(StorageState& storage, const Workspace& work, LocationKind kind) {
    // Returns before the cache is touched, so known stays NotAsked. If the client is added to the
    // settings later, the keyring is still asked then.
    if (!set_up(work, kind)) return false;
    const Provider provider = provider_of(kind);
    Known& known = known_of(storage.signed_in_known, provider);
    // Later changes don't come from the keyring: sign_out_now sets the answer to No and
    // poll_sign_in sets it to Yes. Code that stores or removes a token elsewhere has to update
    // this field too.
    if (known == Known::NotAsked) {
        known =
            api::cloud::saved_refresh_token(provider, work.session.keyring_service) ? Known::Yes : Known::No;
    }
    return known == Known::Yes;
}

CloudState cloud_state(StorageState& storage, const Workspace& work, LocationKind kind) {
    const bool ready = set_up(work, kind);
    // Worked out before the in-use test, so the keyring answer is cached even when the result is
    // InUse.
    const bool known_in = signed_in(storage, work, kind);
    if (option_in_use(work, kind)) return CloudState::InUse;
    const bool running = storage.sign_in && storage.sign_in->provider == kind;
    // Stage 1 (code received) and stage 2 (switch due) both show as Connecting. The order of the
    // tests matters: a provider that is in use and is signing in again still says InUse, and a
    // running sign-in goes before a stored token.
    if (running && storage.sign_in->stage >= 1) return CloudState::Connecting;
    if (running) return CloudState::Waiting;
    if (known_in) return CloudState::SignedIn;
    return ready ? CloudState::NotSignedIn : CloudState::NotSetUp;
}

std::string cloud_folder_text(const api::AppConfig& config, LocationKind kind) {
    // The app data mode has no folder the user could find, so its text names none. In the other
    // mode a folder setting of "Profiles" gives "My Drive/Profiles".
    if (kind == LocationKind::GoogleDrive) {
        if (config.storage.google_drive.mode == api::GoogleDriveMode::AppData) return "Hidden app data";
        return fmt::format("My Drive/{}", config.storage.google_drive.folder);
    }
    return fmt::format("Apps/VeskBallistic/{}", config.storage.onedrive.folder);
}

std::string setup_hint(const Workspace& work, LocationKind kind) {
    const CloudTexts texts = texts_of(kind);
    return fmt::format("Sign-in needs the app's {} in {}, section [storage.{}].", texts.lacks,
                       api::path_text(work.session.config_path), texts.table);
}

std::string local_folder_text(const Workspace& work) {
    if (const auto* local = std::get_if<api::LocalLocation>(&work.session.location)) {
        // Both tests are needed: the open location must be a local one and the settings must still
        // say Local. Otherwise the card shows the folder that choosing local storage would open.
        if (work.session.config.storage.location == LocationKind::Local) return api::path_text(local->folder);
    }
    return api::path_text(
        api::config::local_folder(work.session.app_folder, work.session.config.storage.local.folder));
}

bool option_in_use(const Workspace& work, LocationKind kind) {
    return work.session.store != nullptr && work.session.config.storage.location == kind;
}

// Returns at once; the outcome arrives through the channel that poll_sign_in reads. The futures
// stay on the GUI side in storage and the promises move to the worker, so the two threads share
// nothing but the futures' state.
void start_sign_in(StorageState& storage, const Workspace& work, ScreenOps& ops, platform::Shell& shell,
                   LocationKind kind) {
    const Provider provider = provider_of(kind);
    auto channel = std::make_shared<SignInChannel>();
    std::promise<SignInEvent> progress;
    std::promise<SignInEvent> result;
    channel->progress = progress.get_future();
    channel->result = result.get_future();
    // The worker owns everything it uses: the client, the options, the sending ends and the waker.
    auto worker = [client = work.session.oauth_client(provider), options = work.session.sign_in_options,
                   wake = shell.waker(), progress = std::move(progress),
                   result = std::move(result)]() mutable {
        bool progressed = false;
        const auto on_code = [&] {
            // A promise can be set only once and a second set_value would throw, so any call after
            // the first is ignored.
            if (std::exchange(progressed, true)) return;
            progress.set_value({SignInEvent::Kind::CodeReceived, {}});
            if (wake) wake();
        };
        auto signed_in = api::cloud::signin::sign_in_with(client, on_code, options);
        // The result is set before the waker is called; in the other order the woken frame could
        // find nothing to read.
        result.set_value(signed_in ? SignInEvent{SignInEvent::Kind::Done, {}}
                                   : SignInEvent{SignInEvent::Kind::Failed, signed_in.error().text()});
        if (wake) wake();
    };
    try {
        // Detached, so closing the pop-up or dropping the channel never waits for the browser.
        // That works only as long as the worker captures values and no reference to storage, work
        // or ops.
        std::thread(std::move(worker)).detach();
    } catch (const std::system_error& failure) {
        ops.error(fmt::format("Not signed in: {}", failure.what()));
        return;
    }
    // Stored only once the thread has started, so a failed start leaves no sign-in that would wait
    // forever. A sign-in already stored is replaced and its futures are dropped.
    storage.sign_in = SignIn{std::move(channel), 0, kind};
    ops.info(
        fmt::format("Opening the {} sign-in page in your browser\u2026", api::cloud::display_name(provider)));
}

// The token goes first, and if that fails nothing else changes. The cached answer becomes No
// before the switch, so the card is right whatever the switch brings.
static void sign_out_now(StorageState& storage, Workspace& work, ScreenOps& ops, LocationKind kind) {
    const Provider provider = provider_of(kind);
    if (auto out = api::cloud::sign_out(provider, work.session.keyring_service); !out) {
        ops.error(out.error().text());
        return;
    }
    known_of(storage.signed_in_known, provider) = Known::No;
    // The condition itself makes the switch, and only when this provider is in use. Just the
    // NotSaved outcome needs more work, because switch_to then returned without touching the open
    // store.
    if (option_in_use(work, kind) &&
        switch_to(work, ops, LocationKind::Local, std::nullopt) == Switched::NotSaved) {
        // The refresh token has left the keyring; the open store must not go on with its copy. The
        // settings still name the provider, so the next start finds it not signed in, as now.
        work.session.store.reset();
        ops.reload();
        ops.load_in_use();
        return;  // the settings failure stays the message
    }
    ops.info(fmt::format("Signed out of {}.", api::cloud::display_name(provider)));
}

void sign_out(StorageState& storage, Workspace& work, ScreenOps& ops, LocationKind kind) {
    // Signing out of the storage in use puts another folder's profile on Set.
    if (option_in_use(work, kind)) {
        // The action may run after this function has returned, so storage, work and ops are held
        // by reference and must outlive it, while kind is copied.
        ops.leave_form([&storage, &work, &ops, kind] { sign_out_now(storage, work, ops, kind); });
        return;
    }
    sign_out_now(storage, work, ops, kind);
}

void use_location(Workspace& work, ScreenOps& ops, LocationKind kind,
                  const std::optional<std::string>& folder) {
    // folder is captured by value because callers pass temporaries, such as the optional made from
    // the picker's path, which are gone once this call returns.
    ops.leave_form([&work, &ops, kind, folder] { (void)switch_to(work, ops, kind, folder); });
}

// Handles at most one event per call and asks for another frame after each. When code and result
// are both ready, the first call sets stage 1, the second sets stage 2 and the third makes the
// switch.
void poll_sign_in(StorageState& storage, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    if (!storage.sign_in) return;
    SignIn& running = *storage.sign_in;
    // Copied out first, because running refers into storage.sign_in and dangles after the reset
    // calls below.
    const LocationKind kind = running.provider;
    const std::string_view name = api::cloud::display_name(provider_of(kind));
    // The switch waits for the poll after Done, so a frame with the "Opening" row can be drawn
    // before the store is opened. The sign-in is cleared first, which keeps the switch from being
    // started twice.
    if (running.stage == 2) {
        storage.sign_in.reset();
        known_of(storage.signed_in_known, provider_of(kind)) = Known::Yes;
        use_location(work, ops, kind, std::nullopt);
        shell.request_repaint();
        return;
    }

    const auto ready = [](const std::future<SignInEvent>& future) {
        // get() leaves a future invalid, and wait_for on an invalid one is undefined, so valid()
        // is tested first. The zero wait only looks and never blocks the GUI thread.
        return future.valid() && future.wait_for(0s) == std::future_status::ready;
    };
    std::optional<SignInEvent> event;
    bool gone = running.channel == nullptr;
    if (!gone && ready(running.channel->progress)) {
        try {
            event = running.channel->progress.get();
        } catch (const std::future_error&) {
            // The worker ended without a code; its result says why.
        }
    }
    // Read only when there was no progress event, so the code is handled before the result. A
    // worker that failed before any code comes straight through to here.
    if (!gone && !event && ready(running.channel->result)) {
        try {
            event = running.channel->result.get();
        } catch (const std::future_error&) {
            // The result promise was destroyed without a value, so no outcome can arrive any more
            // and the sign-in is dropped.
            gone = true;
        }
    }
    if (gone) {
        storage.sign_in.reset();
        ops.error("Sign-in stopped unexpectedly.");
        shell.request_repaint();
        return;
    }
    if (!event) {
        shell.request_repaint_after(kPollDelay);
        return;
    }
    switch (event->kind) {
        case SignInEvent::Kind::CodeReceived:
            running.stage = 1;
            ops.info(fmt::format("Signed in. Connecting to {}\u2026", name));
            // The browser is in front at this point, so the window is raised to show that the
            // sign-in goes on here.
            shell.raise_window();
            break;
        case SignInEvent::Kind::Done:
            running.stage = 2;
            ops.info(fmt::format("Signed in. Connecting to {}\u2026", name));
            break;
        case SignInEvent::Kind::Failed:
            // From here on running must not be used. The message is still available because event
            // is a local copy.
            storage.sign_in.reset();
            ops.error(fmt::format("Not signed in: {}", event->text));
            shell.raise_window();
            break;
    }
    shell.request_repaint();
}

void cloud_details(StorageState& storage, Workspace& work, ScreenOps& ops, platform::Shell& shell,
                   LocationKind kind) {
    // The buttons only record what was asked for. The action runs after the card is closed, since
    // it may change the settings, the store and the sign-in that the card's code is still reading.
    enum class Ask { None, SignIn, Use, SignOut };
    Ask ask = Ask::None;
    const CloudTexts texts = texts_of(kind);
    const CloudState state = cloud_state(storage, work, kind);
    const std::string folder = cloud_folder_text(work.session.config, kind);
    const bool ready = set_up(work, kind);

    theme::card(texts.caption, [&] {
        const theme::Slot state_colour =
            state == CloudState::InUse || state == CloudState::SignedIn       ? theme::Slot::ok
            : state == CloudState::Connecting || state == CloudState::Waiting ? theme::Slot::accent
                                                                              : theme::Slot::muted;
        const std::string_view said = state_text(state);
        theme::label(said, kStateSize, theme::colour(state_colour), true);
        platform::label_item(said);
        theme::label(api::tr("Profiles folder"), theme::kSmallSize, theme::colour(theme::Slot::muted), true);
        theme::label(folder, theme::kSmallSize, theme::colour(theme::Slot::text), true);
        theme::hint(texts.note);

        if (!ready) {
            theme::hint(setup_hint(work, kind));
            // The button is drawn greyed out, so the user sees what the hint above it is about.
            // The return leaves only the card's lambda, and ask stays None.
            ImGui::BeginDisabled();
            (void)theme::primary(texts.sign_in);
            ImGui::EndDisabled();
            return;
        }
        // The action area follows the sign-in first, also while the provider is in use.
        const bool running = storage.sign_in && storage.sign_in->provider == kind;
        if (running && storage.sign_in->stage >= 1) {
            waiting_row(fmt::format("Signed in. Opening {} and reading the profiles\u2026", folder));
        } else if (running) {
            waiting_row("Finish signing in in your browser.");
        } else if (signed_in(storage, work, kind)) {
            // A provider in use gets only "Sign out"; SameLine belongs to the "Use" button and is
            // skipped with it.
            if (state != CloudState::InUse) {
                if (theme::primary(fmt::format("Use {}", texts.caption))) ask = Ask::Use;
                ImGui::SameLine();
            }
            if (theme::secondary("Sign out")) ask = Ask::SignOut;
        } else if (theme::primary(texts.sign_in)) {
            ask = Ask::SignIn;
        }
    });

    switch (ask) {
        case Ask::SignIn:
            start_sign_in(storage, work, ops, shell, kind);
            break;
        case Ask::Use:
            use_location(work, ops, kind, std::nullopt);
            break;
        case Ask::SignOut:
            sign_out(storage, work, ops, kind);
            break;
        case Ask::None:
            break;
    }
}

std::optional<LocalAsk> local_details(Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    std::optional<LocalAsk> ask;
    const std::string folder = local_folder_text(work);
    // Goes by the settings alone, whether or not a store is open, unlike option_in_use.
    const bool in_use = work.session.config.storage.location == LocationKind::Local;
    bool choose = false;
    theme::card("Local", [&] {
        theme::label(api::tr("Profiles folder"), theme::kSmallSize, theme::colour(theme::Slot::muted), true);
        theme::label(folder, theme::kSmallSize, theme::colour(theme::Slot::text), true);
        choose = theme::outline_accent("Choose folder\u2026");
        if (!in_use) {
            ImGui::SameLine();
            // An empty LocalAsk carries no folder, so show passes nullopt on and the folder from
            // the settings applies. The picker's answer doesn't come back this way; its callback
            // calls use_location itself.
            if (theme::primary("Use local storage")) ask = LocalAsk{};
        }
        theme::hint(
            "Any folder on this computer. A folder that OneDrive, Google Drive or another tool syncs works "
            "too.");
    });
    if (choose) {
        platform::FolderRequest request;
        request.title = "Choose the VeskBallistic profiles folder";
        request.start_folder = fs::path(folder);
        // The answer has three outcomes: an error is shown, an empty value means that no folder
        // was picked and changes nothing, and a path starts the switch. The callback keeps
        // references to work and ops, which must live until the dialog answers.
        ops.ask_file(shell, request, [&work, &ops](platform::Shell&, platform::DialogAnswer answer) {
            if (!answer) {
                ops.error(answer.error());
            } else if (*answer) {
                use_location(work, ops, LocationKind::Local, api::path_text(**answer));
            }
        });
    }
    return ask;
}

// No entry of kOptions has the ICloud kind, so a click in the option list doesn't lead here.
void icloud_details() {
    theme::card("iCloud", [] {
        theme::label(api::tr("Profiles folder"), theme::kSmallSize, theme::colour(theme::Slot::muted), true);
        theme::label(api::tr("iCloud Drive/VeskBallistic/Profiles"), theme::kSmallSize,
                     theme::colour(theme::Slot::text), true);
        theme::hint(
            "iCloud Drive is off on this Mac: turn it on in System Settings \u203a Apple Account \u203a "
            "iCloud.");
    });
}

void show(StorageState& storage, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    if (theme::link_text("\u2039 Set", kBackLinkSize, theme::strong_text())) ops.open_popup(Popup::None);
    if (theme::header("Storage", std::nullopt, {})) ops.open_about();
    theme::hint(
        "Pick the folder that holds your profiles: one spreadsheet (.xlsx) per profile, which you can also "
        "edit in "
        "Excel, Numbers, Google Sheets or LibreOffice. The profiles ticked on Profiles show up in Set's "
        "list.");
    status_line(work);

    // Clicks are kept in these locals and acted on after EndChild, so a pop-up change or a zip job
    // doesn't start while the child window is still open.
    bool to_profiles = false;
    bool import_zip = false;
    bool export_zip = false;
    std::optional<LocationKind> chosen;
    ImGui::BeginChild("##storage", ImVec2(0, 0), false);
    chosen = options_list(storage, work);
    // Still the card from before this frame's click; the newly chosen one is stored below and
    // appears in the next frame.
    switch (storage.card) {
        case LocationKind::Local:
            if (auto ask = local_details(work, ops, shell))
                use_location(work, ops, LocationKind::Local, ask->folder);
            break;
        case LocationKind::OneDrive:
        case LocationKind::GoogleDrive:
            cloud_details(storage, work, ops, shell, storage.card);
            break;
        case LocationKind::ICloud:
            icloud_details();
            break;
    }
    // Also shown for an open store with no profiles, since an empty folder is where an import is
    // most useful.
    if (!work.listing.profiles.empty() || work.session.store) {
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(0, kGap));
        // Until the first listing answers there is no count to give, only how far the reading is.
        const std::string folder_link =
            work.listing_read && work.listing.profiles.empty()
                ? fmt::format("{}  \u203a", listing_read::progress_text(work.listing_read->done(),
                                                                        work.listing_read->total()))
                : fmt::format("In this folder: {} profiles  \u203a", work.listing.profiles.size());
        to_profiles = theme::secondary(folder_link, ImVec2(width, kFolderLinkHeight));
        ImGui::Dummy(ImVec2(0, kGap));
        // A zip being read or written stands where its buttons were, with a way to give it up.
        if (!ops.zip_progress()) {
            // Two buttons and the gap between them fill the row: with a width of 300 and a spacing
            // of 8 each gets 146.
            const float half = (width - ImGui::GetStyle().ItemSpacing.x) / 2;
            import_zip = theme::outline_accent("\u21ea Import .zip", ImVec2(half, kZipButtonHeight));
            theme::hover_text("Add the profiles in a .zip of .xlsx files; nothing is overwritten");
            ImGui::SameLine();
            export_zip = theme::secondary("\u21e9 Export .zip", ImVec2(half, kZipButtonHeight));
            theme::hover_text(api::tr("Every profile in this folder as one .zip of .xlsx files"));
        }
    }
    ImGui::EndChild();

    if (chosen) storage.card = *chosen;
    if (to_profiles) ops.open_popup(Popup::Profiles);
    if (import_zip) ops.import_zip(shell);
    if (export_zip) ops.export_zip(shell);
}

}  // namespace vesk::ui::storage_screen
