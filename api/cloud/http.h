#pragma once
// One HTTPS request through libcurl, with the safety settings every online call of the program needs:
// only http and https, no downgrade from https on a redirect, a bearer token that is never sent to
// another host, port or scheme, an overall deadline and a cap on the answer's size.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::api::cloud {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    /// Extra header lines, "Name: value".
    std::vector<std::string> headers;
    /// Sent as "Authorization: Bearer {}" to the request's own origin only.
    std::optional<std::string> bearer;
    /// With a method other than GET, DELETE or HEAD and no body, an empty body is sent.
    std::optional<std::string_view> body;
    std::chrono::milliseconds timeout{30'000};
    /// Off for requests whose body holds secrets, which a redirect would re-send elsewhere.
    bool follow_redirects = true;
};

struct HttpAnswer {
    long status = 0;
    std::string body;
    /// The "Retry-After" header of the final answer, as sent.
    std::optional<std::string> retry_after;
};

/// Largest answer body read; a longer one fails the request.
inline constexpr std::size_t kMaxAnswerBytes = 128u * 1024u * 1024u;

/// Sends the request and reads the whole answer, whatever its status. Errors are the transport's
/// own texts (connection refused, time-out, answer too large, …); they never hold the bearer token.
[[nodiscard]] std::expected<HttpAnswer, std::string> http_send(const HttpRequest& request);

}  // namespace vesk::api::cloud
