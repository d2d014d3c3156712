#pragma once
// Browser sign-in: OAuth 2.0 authorization code with PKCE (S256), the system browser and a one-shot
// plain-HTTP listener on the loopback addresses. The refresh token that comes back is kept in the keyring.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/cloud/cloud.h"

namespace vesk::api::cloud::signin {

/// How the sign-in reaches the browser and how long it waits.
struct SignInOptions {
    /// The launcher, run with the authorize URL as its only argument (never through a shell).
    std::string browser = "xdg-open";
    /// The PATH the launcher is looked up in and started with; none: this process's own.
    std::optional<std::string> browser_search_path;
    /// How long the listener waits for the browser's answer.
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
};

/// Signs in through the browser and saves the refresh token. `progress` is called once, on this
/// thread, when the browser has sent back a code whose state matches, before the code is exchanged.
[[nodiscard]] std::expected<void, CloudError> sign_in_with(const OAuthClient& client,
                                                           const std::function<void()>& progress,
                                                           const SignInOptions& options = {});

/// `count` random bytes from the operating system as unpadded URL-safe Base64.
[[nodiscard]] std::expected<std::string, CloudError> random_token(std::size_t count);
/// Unpadded URL-safe Base64 of the SHA-256 of the verifier's text.
[[nodiscard]] std::string code_challenge(std::string_view verifier);
/// Unpadded URL-safe Base64.
[[nodiscard]] std::string base64_url(std::string_view bytes);

/// The provider's authorization endpoint with its query pairs in their fixed order.
[[nodiscard]] std::string authorize_url(const OAuthClient& client, std::string_view redirect_uri,
                                        std::string_view challenge, std::string_view state);

/// "http://127.0.0.1:{}" for Google, "http://localhost:{}" for Microsoft.
[[nodiscard]] std::string redirect_uri(Provider provider, std::uint16_t port);

/// Query decoding: "+" is a blank, "%XX" a byte; a bad escape or bytes that are not UTF-8 fail.
[[nodiscard]] std::optional<std::string> decode(std::string_view text);
/// Splits a query at "&" and each piece at its first "="; pieces that don't decode are skipped.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> split_query(std::string_view query);

/// A TCP listener on 127.0.0.1 and on ::1 at the same port; closed with the value. Its sockets are not
/// inherited by children.
class Listener {
  public:
    /// Binds 127.0.0.1 on a port the system picks, then ::1 on that port, so that no other program can
    /// take the address "localhost" may name for the browser. A port whose ::1 is taken is given up for
    /// another; a system without ::1 listens on 127.0.0.1 alone.
    [[nodiscard]] static std::expected<Listener, CloudError> open();

    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    /// The socket on 127.0.0.1.
    [[nodiscard]] int fd() const { return fd_; }
    /// The socket on ::1; -1 on a system without it.
    [[nodiscard]] int fd6() const { return fd6_; }

  private:
    Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_ = -1;
    int fd6_ = -1;
    std::uint16_t port_ = 0;
};

/// Called every poll of the wait; an error ends the wait with it.
using WaitCheck = std::function<std::expected<void, CloudError>()>;

/// Answers the browser's requests until one carries a code or an error with the expected state;
/// gives the code. Extra requests (an icon, a bare address) get a 404 and the wait goes on.
[[nodiscard]] std::expected<std::string, CloudError> wait_for_code(const Listener& listener,
                                                                   std::string_view state,
                                                                   std::chrono::milliseconds timeout,
                                                                   const WaitCheck& check = {});

}  // namespace vesk::api::cloud::signin
