/*
 * Sends one HTTP request through a fresh libcurl handle and gathers the answer in memory. The
 * options are all set first, then the transfer runs to its end on the calling thread while two
 * callbacks fill a Collected on the stack. That object, the header list and the request's body are
 * only borrowed by libcurl, so they have to outlive the transfer.
 */
#include "api/cloud/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "api/strings.h"
#include "build/version.h"

namespace vesk::api::cloud {
namespace {

struct Collected {
    std::string body;
    std::optional<std::string> retry_after;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* got = static_cast<Collected*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the body never grows past the cap: exactly 128 MiB still
    // passes, one byte more stops the transfer.
    if (got->body.size() + n > kMaxAnswerBytes) {
        got->too_large = true;
        return 0;  // makes libcurl stop with a write error
    }
    got->body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* got = static_cast<Collected*>(user);
    const std::size_t n = size * count;
    // libcurl hands over one header line per call without a terminating zero, so the length has to
    // come from the arguments.
    const std::string_view line(data, n);
    // Each answer of a redirect chain starts with its status line: only the last answer's headers count.
    if (ascii_istarts_with(line, "HTTP/")) {
        got->retry_after.reset();
    } else if (ascii_istarts_with(line, "retry-after:")) {
        // 12 is the length of "retry-after:", so "Retry-After: 30" with its line end gives "30".
        got->retry_after = std::string(trim_bytes(line.substr(12), " \t", " \t\r\n"));
    }
    // Any other count than the one received makes libcurl abort the transfer, so lines of no
    // interest are also reported as taken.
    return n;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::expected<HttpAnswer, std::string> http_send(const HttpRequest& request) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(std::string("the HTTP client can't be started"));
    CURL* h = handle.get();

    char error_text[CURL_ERROR_SIZE] = {};
    Collected got;

    curl_slist* raw_headers = nullptr;
    bool has_content_type = false;
    for (const auto& line : request.headers) {
        if (ascii_istarts_with(line, "content-type:")) has_content_type = true;
        raw_headers = curl_slist_append(raw_headers, line.c_str());
    }
    // No "100-continue" round trip before uploads.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // A POST or PUT without a body counts as sending one, so it goes out with a length of 0; a
    // DELETE without a body doesn't.
    const bool sends_body =
        request.body.has_value() ||
        (request.method != "GET" && request.method != "DELETE" && request.method != "HEAD");
    if (sends_body && !has_content_type) {
        // libcurl would otherwise label a bare body as a form.
        raw_headers = curl_slist_append(raw_headers, "Content-Type:");
    }
    // libcurl doesn't copy the list, so it is freed only when this function returns.
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

    const bool https = ascii_istarts_with(request.url, "https://");

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may never leave https for plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The limit covers the whole transfer, redirects included; libcurl takes 0 as no limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, "VeskBallistic/" VESK_VERSION);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &got);
    if (request.bearer) {
        // libcurl's own bearer authentication: it is sent only to the origin of the first URL (same host,
        // port and scheme) because CURLOPT_UNRESTRICTED_AUTH stays off; a custom header line would not be
        // guarded the same way.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, request.bearer->c_str());
        curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // HEAD can't go the custom way below: libcurl would then wait for a body that never comes.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    static const char kEmpty[] = "";
    if (sends_body) {
        const std::string_view body = request.body.value_or(std::string_view());
        // The size is given because the view has no terminating zero and may hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // An empty view may carry a null pointer, which libcurl would take as a request to fetch
        // the body from its read callback.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? kEmpty : body.data());
    }

    const CURLcode rc = curl_easy_perform(h);
    // Looked at before the result code, whose text would only speak of a write error.
    if (got.too_large) {
        return std::unexpected(std::string("the answer is larger than 128 MiB"));
    }
    if (rc != CURLE_OK) {
        std::string text =
            error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return std::unexpected(std::move(text));
    }
    // A status such as 404 or 500 arrives here too, since only transport failures give an error
    // code.
    HttpAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(got.body);
    answer.retry_after = std::move(got.retry_after);
    return answer;
}

}  // namespace vesk::api::cloud
