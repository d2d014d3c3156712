/*
 * Turns a refresh token kept in the user's kernel keyring into authorized HTTPS calls to either
 * cloud provider. `Auth` takes the saved token, trades it at the token endpoint for a short-lived
 * access token, caches that until shortly before it expires and sends it with each request. When a
 * reply brings a different refresh token, the keyring is updated before the copy in memory. The
 * cache and the refresh token change inside const methods without a lock, so calls on one `Auth`
 * must not overlap. The encoding helpers at the end serve the token form and the addresses of
 * requests.
 */
#include "api/cloud/cloud.h"

#include <fmt/format.h>
#include <keyutils.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "api/cloud/http.h"
#include "api/storage.h"
#include "api/strings.h"

namespace vesk::api::cloud {
namespace {

constexpr auto kCallTimeout = std::chrono::seconds(30);
// Taken off each access token's lifetime, so that it is replaced before the provider would refuse
// it: a token good for 3600 s is used for 3480 s.
constexpr auto kAccessMargin = std::chrono::seconds(120);
// Counted apart from the single refresh on a 401, so one call sends at most five requests to the
// API: the first, one after the refresh and three retries.
constexpr int kMaxRetries = 3;
constexpr std::size_t kErrorBodyChars = 200;

// Builds the name under which the three keyring functions store and look up a token, such as
// "VeskBallistic:google_drive". Changing the format would make tokens saved earlier impossible to
// find.
std::string key_description(Provider provider, std::string_view service) {
    return fmt::format("{}:{}", service, keyring_user(provider));
}

// Wipes a secret copied out of the keyring before its memory is given back.
void free_secret(void* data, long size) {
    // OPENSSL_cleanse rather than memset, which the compiler may drop when the memory is freed
    // right after. The buffer comes from keyctl_read_alloc, which uses malloc, hence free.
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    std::free(data);
}

// The errors that mean there is nothing left to remove: no such key, or one that expired or was
// revoked. `sign_out` counts them as success.
bool key_is_gone(int err) {
    return err == ENOKEY || err == EKEYEXPIRED || err == EKEYREVOKED;
}

// The error body shown after "{} answered {}:": trimmed, at most 200 characters then "…".
std::string error_body_text(const std::string& body) {
    // A body that isn't UTF-8 is left out, and the message then ends after its colon.
    if (first_invalid_utf8(body)) return {};
    const std::string_view text = trim_ascii_ws(body);
    const std::size_t end = utf8_advance(text, 0, kErrorBodyChars);
    if (end < text.size()) return fmt::format("{}…", text.substr(0, end));
    return std::string(text);
}

}  // namespace

std::string errno_text(int err) {
    return std::system_category().message(err);
}

StoreError online(const CloudError& e) {
    return StoreError::cloud(e.message);
}

std::string_view display_name(Provider provider) {
    return provider == Provider::GoogleDrive ? "Google Drive" : "Microsoft OneDrive";
}

std::string_view keyring_user(Provider provider) {
    return provider == Provider::GoogleDrive ? "google_drive" : "onedrive";
}

ProviderAddresses ProviderAddresses::google() {
    return {"https://accounts.google.com", "https://oauth2.googleapis.com", "https://www.googleapis.com"};
}

ProviderAddresses ProviderAddresses::microsoft() {
    return {"https://login.microsoftonline.com", "https://login.microsoftonline.com",
            "https://graph.microsoft.com"};
}

ProviderAddresses ProviderAddresses::all_at(std::string_view base) {
    // Trailing slashes go because the endpoint methods append paths that start with "/";
    // "host:8080//" becomes "host:8080".
    std::string b(base);
    while (!b.empty() && b.back() == '/') b.pop_back();
    return {b, b, b};
}

OAuthClient OAuthClient::google(std::string_view client_id, std::string_view client_secret, bool app_data) {
    OAuthClient c;
    c.client_id = std::string(trim_ascii_ws(client_id));
    // Drive limits both scopes: drive.file reaches only files that this client created or was
    // given access to, and drive.appdata only the hidden app folder. Files put on Drive by other
    // means therefore don't turn up in searches.
    c.scopes = {app_data ? "https://www.googleapis.com/auth/drive.appdata"
                         : "https://www.googleapis.com/auth/drive.file"};
    const std::string_view secret = trim_ascii_ws(client_secret);
    // A blank secret leaves the field unset, so that `post_token_form` omits it instead of sending
    // an empty value.
    if (!secret.empty()) c.client_secret = std::string(secret);
    c.provider = Provider::GoogleDrive;
    c.addresses = ProviderAddresses::google();
    return c;
}

OAuthClient OAuthClient::onedrive(std::string_view client_id) {
    OAuthClient c;
    c.client_id = std::string(trim_ascii_ws(client_id));
    // Without "offline_access" Microsoft issues no refresh token, and the sign-in would end with
    // the first access token.
    c.scopes = {"Files.ReadWrite.AppFolder", "offline_access", "User.Read"};
    c.provider = Provider::OneDrive;
    c.addresses = ProviderAddresses::microsoft();
    return c;
}

std::string OAuthClient::scope_text() const {
    std::string out;
    for (const auto& s : scopes) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

std::string OAuthClient::authorize_endpoint() const {
    return provider == Provider::GoogleDrive ? addresses.authorize_base + "/o/oauth2/v2/auth"
                                             : addresses.authorize_base + "/common/oauth2/v2.0/authorize";
}

std::string OAuthClient::token_endpoint() const {
    // The "common" tenant accepts personal as well as work or school accounts.
    return provider == Provider::GoogleDrive ? addresses.token_base + "/token"
                                             : addresses.token_base + "/common/oauth2/v2.0/token";
}

// ---- keyring ----

std::optional<std::string> saved_refresh_token(Provider provider, std::string_view service) {
    const std::string description = key_description(provider, service);
    // The final 0 names no destination keyring, so the key that is found isn't linked anywhere
    // else.
    const long found = keyctl_search(KEY_SPEC_USER_KEYRING, "user", description.c_str(), 0);
    if (found < 0) return std::nullopt;
    const auto key = static_cast<key_serial_t>(found);
    void* data = nullptr;
    const long size = keyctl_read_alloc(key, &data);
    if (size < 0) return std::nullopt;
    // Built from the size the kernel reported, not up to a zero byte; the raw buffer can then be
    // wiped, as `token` is a separate copy.
    std::string token(static_cast<const char*>(data), static_cast<std::size_t>(size));
    free_secret(data, size);
    return token;
}

std::expected<void, CloudError> save_refresh_token(Provider provider, std::string_view token,
                                                   std::string_view service) {
    // The 1 has the keyring created if this user has none yet, which a first sign-in can need.
    const key_serial_t ring = keyctl_get_keyring_ID(KEY_SPEC_USER_KEYRING, 1);
    if (ring < 0)
        return std::unexpected(CloudError{fmt::format("secure store unavailable: {}", errno_text(errno))});
    const std::string description = key_description(provider, service);
    // Adding a key of the same type and description to the same keyring replaces its secret.
    const key_serial_t key = add_key("user", description.c_str(), token.data(), token.size(), ring);
    if (key < 0)
        return std::unexpected(CloudError{fmt::format("couldn't save the sign-in: {}", errno_text(errno))});
    // Readable by this user from any of its sessions (not only where it was made), by nobody else.
    (void)keyctl_setperm(key, KEY_POS_ALL | KEY_USR_VIEW | KEY_USR_READ | KEY_USR_WRITE | KEY_USR_SEARCH |
                                  KEY_USR_LINK | KEY_USR_SETATTR);
    return {};
}

std::expected<void, CloudError> sign_out(Provider provider, std::string_view service) {
    const key_serial_t ring = keyctl_get_keyring_ID(KEY_SPEC_USER_KEYRING, 1);
    if (ring < 0)
        return std::unexpected(CloudError{fmt::format("secure store unavailable: {}", errno_text(errno))});
    const std::string description = key_description(provider, service);
    const long found = keyctl_search(ring, "user", description.c_str(), 0);
    if (found < 0) {
        // Copied at once, because the calls that follow may change errno.
        const int err = errno;
        if (key_is_gone(err)) return {};
        return std::unexpected(CloudError{fmt::format("couldn't remove the sign-in: {}", errno_text(err))});
    }
    // Invalidating takes the key out of every keyring that links it. The key can still expire or
    // be revoked between the search and this call, so the same errors are accepted again.
    if (keyctl_invalidate(static_cast<key_serial_t>(found)) < 0) {
        const int err = errno;
        if (key_is_gone(err)) return {};
        return std::unexpected(CloudError{fmt::format("couldn't remove the sign-in: {}", errno_text(err))});
    }
    return {};
}

// ---- token endpoint ----

std::expected<std::string, CloudError> post_token_form(const OAuthClient& client, const FormFields& fields) {
    // Works on a copy, so the id and secret are added once per call and the caller's list stays as
    // it was.
    FormFields all = fields;
    all.emplace_back("client_id", client.client_id);
    if (client.client_secret) all.emplace_back("client_secret", *client.client_secret);
    std::string form;
    for (const auto& [name, value] : all) {
        // The separator goes before each field but the first, and names and values are encoded
        // separately: scope "a b" after grant_type "refresh_token" gives
        // "grant_type=refresh_token&scope=a%20b".
        if (!form.empty()) form += '&';
        form += enc(name);
        form += '=';
        form += enc(value);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = client.token_endpoint();
    request.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
    request.body = form;
    request.timeout = kCallTimeout;
    // The form holds the refresh token or code and the client secret: never re-sent to a redirect's target.
    request.follow_redirects = false;
    auto answer = http_send(request);
    // Wiped before the result is looked at, so that a failed send clears the form too.
    OPENSSL_cleanse(form.data(), form.size());
    if (!answer) {
        return std::unexpected(
            CloudError{fmt::format("can't reach {}: {}", display_name(client.provider), answer.error())});
    }
    // The status is dropped because OAuth errors explain themselves in the JSON body, which
    // `parse_token_reply` reads.
    return std::move(answer->body);
}

std::expected<TokenReply, CloudError> parse_token_reply(std::string_view body) {
    nlohmann::json doc;
    try {
        // The throwing form of parse is used because its message tells where the reply is
        // malformed.
        doc = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(CloudError{fmt::format("bad token reply: {}", json_error_text(e.what()))});
    }
    if (!doc.is_object()) return std::unexpected(CloudError{"no access token in the reply"});
    // An "error" text decides the outcome even if the reply also holds an access token.
    if (auto it = doc.find("error"); it != doc.end() && it->is_string()) {
        std::string description;
        if (auto d = doc.find("error_description"); d != doc.end() && d->is_string()) {
            description = d->get<std::string>();
        }
        // With no description this gives "invalid_grant " with a trailing blank, which the trim
        // below removes.
        const std::string text = fmt::format("{} {}", it->get<std::string>(), description);
        return std::unexpected(CloudError{fmt::format("sign-in refused: {}", trim_ascii_ws(text))});
    }
    auto access = doc.find("access_token");
    if (access == doc.end() || !access->is_string()) {
        return std::unexpected(CloudError{"no access token in the reply"});
    }
    TokenReply reply;
    reply.access_token = access->get<std::string>();
    // A lifetime that is missing, negative, fractional or given as text leaves the default of 3600
    // s in place.
    if (auto e = doc.find("expires_in"); e != doc.end()) {
        if (e->is_number_unsigned()) {
            reply.expires_in_s = e->get<std::uint64_t>();
        } else if (e->is_number_integer() && e->get<std::int64_t>() >= 0) {
            reply.expires_in_s = static_cast<std::uint64_t>(e->get<std::int64_t>());
        }
    }
    // Servers may leave the refresh token out of a reply; the field then stays empty and
    // `refresh_now` keeps the one it has.
    if (auto r = doc.find("refresh_token"); r != doc.end() && r->is_string()) {
        reply.refresh_token = r->get<std::string>();
    }
    return reply;
}

// ---- Auth ----

std::optional<Auth> Auth::from_saved(const OAuthClient& client) {
    // Only the keyring is read here. A token that the provider has withdrawn is noticed at the
    // first request.
    auto token = saved_refresh_token(client.provider, client.keyring_service);
    if (!token) return std::nullopt;
    Auth auth;
    auth.client = client;
    auth.refresh_token = std::move(*token);
    return auth;
}

std::expected<std::string, CloudError> Auth::refresh_now() const {
    const FormFields fields = {
        {"grant_type", "refresh_token"},
        {"refresh_token", refresh_token},
        {"scope", client.scope_text()},
    };
    auto body = post_token_form(client, fields);
    if (!body) return std::unexpected(body.error());
    auto reply = parse_token_reply(*body);
    // `reply` holds its own copies, so the raw body is wiped here, before either outcome returns.
    OPENSSL_cleanse(body->data(), body->size());
    if (!reply)
        return std::unexpected(
            CloudError{fmt::format("{}. Sign in again on Storage.", reply.error().message)});
    // A provider may stop accepting the old token once it has sent a new one, so the new one must
    // reach the keyring or the next start would load a dead token. If saving fails, the old token
    // stays in memory and the access token just received isn't cached.
    if (reply->refresh_token && *reply->refresh_token != refresh_token) {
        auto saved = save_refresh_token(client.provider, *reply->refresh_token, client.keyring_service);
        if (!saved) return std::unexpected(saved.error());
        refresh_token = *reply->refresh_token;
    }
    const auto now = std::chrono::steady_clock::now();
    // Clamp before converting so that a huge lifetime can't overflow the clock.
    constexpr std::uint64_t kMaxLifetime = 10ull * 365 * 24 * 3600;
    // Ten years are 315,360,000 s, about 3.2e17 ns, which fits a signed 64-bit count of
    // nanoseconds (about 9.2e18).
    const auto lifetime =
        std::chrono::seconds(static_cast<std::int64_t>(std::min(reply->expires_in_s, kMaxLifetime)));
    // A lifetime of 60 s would give a time 60 s in the past; `now` is used instead. Either way the
    // entry counts as expired on the next check, and the token serves only the caller that asked
    // for it.
    const auto until = lifetime < kAccessMargin ? now : now + (lifetime - kAccessMargin);
    access = AccessToken{reply->access_token, until};
    return reply->access_token;
}

// Each pass of the loop sends one request, then returns or goes round again. The same body is sent
// on every pass, so the memory behind `body` must stay valid until the call returns.
std::expected<std::optional<std::string>, CloudError> Auth::call_bytes(
    std::string_view method, const std::string& url, std::optional<std::string_view> content_type,
    std::optional<std::string_view> body) const {
    const std::string_view provider = display_name(client.provider);
    bool refreshed_on_401 = false;
    int retries = 0;
    for (;;) {
        std::string token;
        // Chosen anew on each pass, so a token that runs out during a wait is refreshed before the
        // next request goes out.
        if (access && std::chrono::steady_clock::now() < access->until) {
            token = access->token;
        } else {
            auto fresh = refresh_now();
            if (!fresh) return std::unexpected(fresh.error());
            token = std::move(*fresh);
        }

        HttpRequest request;
        request.method = std::string(method);
        request.url = url;
        request.bearer = std::move(token);
        if (content_type) request.headers.push_back(fmt::format("Content-Type: {}", *content_type));
        request.body = body;
        request.timeout = kCallTimeout;
        auto answer = http_send(request);
        // The bearer is this request's own copy; the cached token stays usable for later calls.
        OPENSSL_cleanse(request.bearer->data(), request.bearer->size());
        if (!answer)
            return std::unexpected(CloudError{fmt::format("can't reach {}: {}", provider, answer.error())});

        const long status = answer->status;
        // A success without content gives an empty string, which callers can tell from the missing
        // value of a 404.
        if (status < 400) return std::optional<std::string>(std::move(answer->body));
        // The cached token can be refused before its time is up. The refresh replaces `access`,
        // which the next pass picks up; a second 401 falls through to the error at the end.
        if (status == 401 && !refreshed_on_401) {
            refreshed_on_401 = true;
            auto fresh = refresh_now();
            if (!fresh) return std::unexpected(fresh.error());
            continue;
        }
        if (status == 404) return std::optional<std::string>();
        // Waits are at most 10 s each, so they add up to 30 s at worst and to 6 s with the default
        // of 2 s. Once the retries are used up, the status is reported as an error.
        if ((status == 429 || status == 503) && retries < kMaxRetries) {
            ++retries;
            const auto wait = retry_after_wait(answer->retry_after);
            if (sleep) {
                sleep(wait);
            } else {
                std::this_thread::sleep_for(wait);
            }
            continue;
        }
        return std::unexpected(
            CloudError{fmt::format("{} answered {}: {}", provider, status, error_body_text(answer->body))});
    }
}

std::expected<std::optional<std::string>, CloudError> Auth::call(std::string_view method,
                                                                 const std::string& url,
                                                                 std::optional<std::string_view> content_type,
                                                                 std::optional<std::string_view> body) const {
    auto bytes = call_bytes(method, url, content_type, body);
    // Errors and the missing value of a 404 pass through unchecked. File contents have to go
    // through `call_bytes`, because binary data would fail the check below.
    if (!bytes || !*bytes) return bytes;
    if (auto at = first_invalid_utf8(**bytes)) {
        return std::unexpected(
            CloudError{fmt::format("the answer is not UTF-8 text (invalid byte at {})", *at)});
    }
    return bytes;
}

// ---- encoding ----

std::string enc(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be signed, and a byte above 0x7F would then give a negative index. "é"
        // is the bytes C3 A9 and becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string enc_path(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // Slashes separate pieces and are never encoded themselves: " a b //c/" yields "a b", two
    // empty pieces and "c", so the result is "a%20b/c".
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view piece = trim_ascii_ws(text.substr(start, slash - start));
        if (!piece.empty()) {
            if (!out.empty()) out += '/';
            out += enc(piece);
        }
        start = slash + 1;
    }
    return out;
}

std::chrono::seconds retry_after_wait(std::optional<std::string_view> header) {
    constexpr std::chrono::seconds kDefault{2};
    constexpr std::uint64_t kMax = 10;
    if (!header) return kDefault;
    std::string_view v = trim_ascii_ws(*header);
    // Only one sign is taken off: "+5" gives 5 s, while "++5" meets a non-digit and gives the
    // default, as does the date form of the header.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return kDefault;
    std::uint64_t value = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return kDefault;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. A number too
        // large for 64 bits gives the default of 2 s, not the cap.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefault;
        value = value * 10 + digit;
    }
    // "120" is cut to 10 s, and "0" means a retry at once.
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(value, kMax)));
}

std::string json_error_text(std::string_view what) {
    std::string_view text = what;
    // Drops the library's tag, such as "[json.exception.parse_error.101] ", which means nothing to
    // a user.
    if (!text.empty() && text.front() == '[') {
        if (const auto close = text.find("] "); close != std::string_view::npos)
            text.remove_prefix(close + 2);
    }
    // Everything from here on goes, including a hint about the expected token that may follow:
    // "invalid literal; last read: 'x'" becomes "invalid literal".
    if (const auto last = text.find("; last read"); last != std::string_view::npos)
        text = text.substr(0, last);
    return std::string(text);
}

}  // namespace vesk::api::cloud
