// Answers of the cloud providers: a token reply, a OneDrive children page and a Google Drive listing,
// read on their own and through the stores' listings against a local stand-in of the service, and the
// query of the sign-in's browser redirect. Parts: choices, the token reply, the listing page, a query.

#include "api/cloud/cloud.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "api/cloud/google.h"
#include "api/cloud/onedrive.h"
#include "api/cloud/signin.h"
#include "api/storage.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/peer.h"

namespace {

using namespace vesk::api::cloud;

constexpr std::array<int, 6> kStatuses = {200, 200, 200, 404, 429, 500};

// Access with a token that stays fresh, so no call goes to the token endpoint or the keyring.
Auth fresh_auth(OAuthClient client) {
    client.addresses = ProviderAddresses::all_at(vesk::fuzz::Peer::get().base());
    client.keyring_service = "VeskBallisticFuzz";
    Auth auth;
    auth.client = std::move(client);
    auth.access = AccessToken{"fuzz-token", std::chrono::steady_clock::now() + std::chrono::hours(1)};
    auth.sleep = [](std::chrono::seconds) {};
    return auth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    vesk::fuzz::Input input(data, size);
    vesk::fuzz::Choices choices(input.part());
    const std::string_view token = input.part();
    const std::string listing(input.part());
    const std::string_view query = input.part();

    if (auto reply = parse_token_reply(token)) (void)reply->refresh_token;
    (void)child_file_names(listing);
    (void)signin::split_query(query);
    (void)signin::decode(query);
    (void)retry_after_wait(query);

    // The page answers the first requests (a folder walk takes one per folder); later ones find nothing.
    const int status = kStatuses[choices.pick(kStatuses.size())];
    vesk::fuzz::Peer::get().serve({{status, listing}, {status, listing}, {status, listing}}, {404, ""});
    switch (choices.pick(3)) {
        case 0: {
            OneDriveStore store(fresh_auth(OAuthClient::onedrive("fuzz")), "Profiles");
            (void)store.file_names();
            break;
        }
        case 1: {
            GoogleDriveStore store(fresh_auth(OAuthClient::google("fuzz", "fuzz", true)), "", true);
            (void)store.file_names();
            break;
        }
        default: {
            GoogleDriveStore store(fresh_auth(OAuthClient::google("fuzz", "fuzz", false)),
                                   "VeskBallistic/Profiles", false);
            (void)store.names_in(Area::Models);
            break;
        }
    }
    return 0;
}
