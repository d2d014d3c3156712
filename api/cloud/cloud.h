#pragma once
// What both cloud stores and the browser sign-in share: the OAuth client of each provider, the
// refresh token kept in the kernel key-retention service, the authorized-access object `Auth` that
// turns the refresh token into access tokens and makes HTTPS calls with them, and percent-encoding.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::api {
struct StoreError;
}

namespace vesk::api::cloud {

/// An error of the online layer: a finished English text, shown unchanged.
struct CloudError {
    std::string message;

    [[nodiscard]] const std::string& text() const { return message; }
    friend bool operator==(const CloudError&, const CloudError&) = default;
};

/// The system's text for an error number.
[[nodiscard]] std::string errno_text(int err);

/// An online layer's error as a store's online error.
[[nodiscard]] StoreError online(const CloudError& e);

enum class Provider { OneDrive, GoogleDrive };

/// "Microsoft OneDrive" or "Google Drive".
[[nodiscard]] std::string_view display_name(Provider provider);
/// The keyring user of the provider's refresh token: "onedrive" or "google_drive".
[[nodiscard]] std::string_view keyring_user(Provider provider);

/// The keyring service under which the program keeps its refresh tokens.
inline constexpr std::string_view kKeyringService = "VeskBallistic";

/// The base addresses (scheme, host and optional port, no trailing slash) a provider is reached at.
/// The normal constructors fill in the production addresses; tests point them at local peers.
struct ProviderAddresses {
    std::string authorize_base;  // the browser's sign-in page
    std::string token_base;      // the OAuth token endpoint
    std::string api_base;        // Drive or Graph

    [[nodiscard]] static ProviderAddresses google();
    [[nodiscard]] static ProviderAddresses microsoft();
    /// All three on one base address.
    [[nodiscard]] static ProviderAddresses all_at(std::string_view base);
};

/// One provider's OAuth client.
struct OAuthClient {
    std::string client_id;
    std::vector<std::string> scopes;
    std::optional<std::string> client_secret;
    Provider provider = Provider::OneDrive;
    ProviderAddresses addresses;
    /// Keyring service of the refresh token; tests use their own.
    std::string keyring_service = std::string(kKeyringService);

    /// Google Drive: the "drive.file" scope in folder mode, "drive.appdata" in app-data mode.
    [[nodiscard]] static OAuthClient google(std::string_view client_id, std::string_view client_secret,
                                            bool app_data);
    /// Microsoft OneDrive: the app folder, offline access and the user's profile.
    [[nodiscard]] static OAuthClient onedrive(std::string_view client_id);

    /// The scopes joined by single blanks.
    [[nodiscard]] std::string scope_text() const;
    [[nodiscard]] std::string authorize_endpoint() const;
    [[nodiscard]] std::string token_endpoint() const;
};

// Refresh tokens in the kernel key-retention service (the user's keyring), one entry per provider.

/// The saved refresh token; none on any keyring failure (no entry, no keyring, access refused).
[[nodiscard]] std::optional<std::string> saved_refresh_token(Provider provider,
                                                             std::string_view service = kKeyringService);
[[nodiscard]] std::expected<void, CloudError> save_refresh_token(Provider provider, std::string_view token,
                                                                 std::string_view service = kKeyringService);
/// Deletes the entry; one that doesn't exist counts as success.
[[nodiscard]] std::expected<void, CloudError> sign_out(Provider provider,
                                                       std::string_view service = kKeyringService);

using FormFields = std::vector<std::pair<std::string, std::string>>;

/// Posts the fields, then the client's id (and secret), URL-encoded to the token endpoint. Gives the
/// answer's body whatever its status; only a failure to reach the endpoint is an error.
[[nodiscard]] std::expected<std::string, CloudError> post_token_form(const OAuthClient& client,
                                                                     const FormFields& fields);

struct TokenReply {
    std::string access_token;
    std::uint64_t expires_in_s = 3600;
    std::optional<std::string> refresh_token;
};

[[nodiscard]] std::expected<TokenReply, CloudError> parse_token_reply(std::string_view body);

struct AccessToken {
    std::string token;
    std::chrono::steady_clock::time_point until;
};

/// Waits before a retry; the default sleeps the calling thread.
using Sleeper = std::function<void(std::chrono::seconds)>;

/// Authorized access to one provider, owned by one store and used by one thread at a time. The
/// refresh token and the access cache change through a shared reference, without a lock.
struct Auth {
    OAuthClient client;
    mutable std::string refresh_token;
    mutable std::optional<AccessToken> access;
    Sleeper sleep;

    /// The saved refresh token of the client's provider with an empty access cache; none when no
    /// token is saved.
    [[nodiscard]] static std::optional<Auth> from_saved(const OAuthClient& client);

    /// Asks for a new access token with the refresh token; a new refresh token is saved first.
    [[nodiscard]] std::expected<std::string, CloudError> refresh_now() const;

    /// An authorized request. None when the server answered 404. One refresh on a 401, up to three
    /// waits on 429 and 503.
    [[nodiscard]] std::expected<std::optional<std::string>, CloudError> call_bytes(
        std::string_view method, const std::string& url, std::optional<std::string_view> content_type,
        std::optional<std::string_view> body) const;
    /// As `call_bytes`, with the answer checked to be UTF-8 text.
    [[nodiscard]] std::expected<std::optional<std::string>, CloudError> call(
        std::string_view method, const std::string& url, std::optional<std::string_view> content_type,
        std::optional<std::string_view> body) const;
};

/// Percent-encodes every byte that is not an ASCII letter, digit or one of "-._~".
[[nodiscard]] std::string enc(std::string_view text);
/// Splits at "/", trims and drops empty pieces, encodes each with `enc` and joins them with "/".
[[nodiscard]] std::string enc_path(std::string_view text);

/// Seconds to wait for a "Retry-After" header value: a whole number (leading "+" allowed) up to 10,
/// else 2.
[[nodiscard]] std::chrono::seconds retry_after_wait(std::optional<std::string_view> header);

/// A JSON parser's message without the text it last read (which may hold a token).
[[nodiscard]] std::string json_error_text(std::string_view what);

}  // namespace vesk::api::cloud
