#include "api/import/server.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "api/build_settings.h"
#include "api/cloud/http.h"
#include "api/file_read.h"
#include "api/reticle_file.h"
#include "api/strings.h"
#include "api/units.h"

namespace vesk::api::import {
namespace {

constexpr std::string_view kConvertPath = "/api/v1/convert";
constexpr std::string_view kBulletModelPath = "/api/v1/bullet-model";
constexpr std::string_view kReticlePath = "/api/v1/reticle";
constexpr std::string_view kJobsPath = "/api/v1/jobs/";

constexpr std::string_view kDefaultRejection = "The file could not be converted.";

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// The member's string, if the value is an object that has one.
std::optional<std::string> string_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

const nlohmann::json* array_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_array()) return nullptr;
    return &*it;
}

/// The string elements of an array member, others skipped.
std::vector<std::string> strings_of(const nlohmann::json& value, std::string_view key) {
    std::vector<std::string> out;
    if (const auto* items = array_member(value, key)) {
        for (const auto& item : *items) {
            if (item.is_string()) out.push_back(item.get<std::string>());
        }
    }
    return out;
}

/// A status word as a debugging print shows an optional text: Some("word") or None. Quotes,
/// backslashes and control characters are escaped so the message stays one plain line.
std::string debug_status(const std::optional<std::string>& status) {
    if (!status) return "None";
    return "Some(\"" + backslash_escaped(*status, ControlEscape::braced) + "\")";
}

/// Sends one signed request and reads its answer.
std::expected<nlohmann::json, ImportError> send(const ConvertServer& server, std::string_view method,
                                                std::string_view path, std::vector<std::string> extra_headers,
                                                std::optional<std::string_view> body) {
    if (!valid_base_url(server.base_url)) {
        return std::unexpected(
            ImportError::server("the conversion server address must be an http or https address"));
    }
    const std::string digest = sha256_hex(body.value_or(std::string_view()));
    auto headers = server.signed_headers(method, path, digest);
    if (!headers) return std::unexpected(std::move(headers.error()));
    for (auto& line : extra_headers) headers->push_back(std::move(line));

    cloud::HttpRequest request;
    request.method = std::string(method);
    request.url = server.base_url + std::string(path);
    request.headers = std::move(*headers);
    request.body = body;
    request.timeout = server.request_timeout;
    // The signature headers are custom lines that libcurl would repeat to whatever host a redirect
    // names; the service answers at its own address, so redirects are not followed.
    request.follow_redirects = false;

    auto sent = cloud::http_send(request);
    if (!sent) return std::unexpected(ImportError::server(fmt::format("not reachable: {}", sent.error())));
    return answer(sent->status, sent->body);
}

/// Uploads, then polls every `poll_every` until the job is done, fails or outlasts the time-out.
template <typename T, typename Poll>
std::expected<T, ImportError> run_job(const ConvertServer& server, std::string_view path,
                                      const UploadedTable& table, Poll poll) {
    auto job = server.submit_to(path, table);
    if (!job) return std::unexpected(std::move(job.error()));
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(server.poll_every);
        auto state = poll(*job);
        if (!state) return std::unexpected(std::move(state.error()));
        if (*state) return std::move(**state);
        if (std::chrono::steady_clock::now() - started > server.timeout) {
            return std::unexpected(ImportError::server("the conversion took too long"));
        }
    }
}

/// The job's answer once it has a status: pending, failed (a rejection), done (the caller reads it) or
/// an unexpected status.
enum class Status { Pending, Done };

std::expected<Status, ImportError> status_of(const nlohmann::json& reply) {
    const auto status = string_member(reply, "status");
    if (status == "queued" || status == "running") return Status::Pending;
    if (status == "done") return Status::Done;
    if (status == "failed") return std::unexpected(rejected(reply));
    return std::unexpected(
        ImportError::server(fmt::format("unexpected job status {}", debug_status(status))));
}

template <typename T, typename Read>
std::expected<JobState<T>, ImportError> poll_job(const ConvertServer& server, std::string_view job_id,
                                                 Read read) {
    if (!valid_job_id(job_id)) {
        return std::unexpected(
            ImportError::server("the job id in the answer holds characters other than "
                                "letters, digits, \"-\" and \"_\""));
    }
    const std::string path = std::string(kJobsPath) + std::string(job_id);
    auto reply = send(server, "GET", path, {}, std::nullopt);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto status = status_of(*reply);
    if (!status) return std::unexpected(std::move(status.error()));
    if (*status == Status::Pending) return JobState<T>{};
    auto result = read(*reply);
    if (!result) return std::unexpected(std::move(result.error()));
    return JobState<T>{std::move(*result)};
}

/// The contents of the key file, or none when it is not a readable regular text file within the cap.
std::optional<std::string> read_key_file(const std::string& path) {
    auto text = read_capped<std::string>(path, kMaxKeyFileBytes);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// ---- Small pieces ----------------------------------------------------------------------------------------

std::expected<std::string, ImportError> random_bytes(std::size_t count, RandomSource source) {
    if (source == nullptr) source = &RAND_bytes;
    std::string out(count, '\0');
    if (count == 0) return out;
    if (count > static_cast<std::size_t>(INT_MAX) ||
        source(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return std::unexpected(ImportError::server("the system's random source failed"));
    }
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        out += kDigits[u >> 4];
        out += kDigits[u & 0x0f];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return hex(as_chars(digest));
}

std::string hmac_sha256_base64(std::string_view key, std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac.data(), &mac_len);
    // EVP_EncodeBlock writes standard Base64 with '=' fill and a closing NUL, no line breaks.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> out{};
    const int n = EVP_EncodeBlock(out.data(), mac.data(), static_cast<int>(mac_len));
    return std::string(reinterpret_cast<const char*>(out.data()), n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool valid_job_id(std::string_view job_id) {
    if (job_id.empty()) return false;
    for (const char c : job_id) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

bool valid_base_url(std::string_view url) {
    std::string_view rest;
    if (ascii_istarts_with(url, "https://")) {
        rest = url.substr(8);
    } else if (ascii_istarts_with(url, "http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

std::optional<std::pair<std::string, std::string>> read_key_text(std::string_view text) {
    std::optional<std::string> key_id;
    std::optional<std::string> secret;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!key_id && line.starts_with("KEY_ID=")) key_id = std::string(trim_ws(line.substr(7)));
        if (!secret && line.starts_with("SECRET=")) secret = std::string(trim_ws(line.substr(7)));
    }
    if (!key_id || !secret || key_id->empty() || secret->empty()) return std::nullopt;
    // The key id goes into a header line: a control character there could start another header.
    for (const char c : *key_id) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return std::nullopt;
    }
    return std::pair{std::move(*key_id), std::move(*secret)};
}

// ---- Answers ---------------------------------------------------------------------------------------------

std::expected<nlohmann::json, ImportError> answer(long status, std::string_view body) {
    nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    const bool is_json = !json.is_discarded();
    if (status < 400) {
        if (!is_json) return std::unexpected(ImportError::server("unreadable answer"));
        return json;
    }
    const bool has_error = is_json && json.is_object() && json.contains("error");
    if (status < 500 && status != 401 && has_error) return std::unexpected(rejected(json));
    const auto error = is_json ? string_member(json, "error") : std::nullopt;
    return std::unexpected(ImportError::server(fmt::format("HTTP {} ({})", status, error.value_or("error"))));
}

ImportError rejected(const nlohmann::json& answer) {
    return ImportError::rejected(string_member(answer, "error").value_or("failed"),
                                 string_member(answer, "message").value_or(std::string(kDefaultRejection)));
}

std::expected<Conversion, ImportError> conversion(const nlohmann::json& answer) {
    Conversion out;
    if (const auto* profiles = array_member(answer, "profiles")) {
        std::size_t position = 0;
        for (const auto& item : *profiles) {
            ++position;
            auto profile = Profile::from_json_value(item);
            if (!profile) {
                return std::unexpected(ImportError::server(
                    fmt::format("profile {} has an unexpected shape: {}", position, profile.error())));
            }
            out.profiles.push_back(std::move(*profile));
        }
    }
    out.warnings = strings_of(answer, "warnings");
    out.document_summary = string_member(answer, "document_summary").value_or("");
    if (const auto* partial = array_member(answer, "partial_profiles")) {
        for (const auto& item : *partial) {
            out.partial_profiles.push_back(PartialProfile{
                string_member(item, "name").value_or("Imported load"), strings_of(item, "missing"), item});
        }
    }
    return out;
}

ModelReply model_read(const nlohmann::json& answer) {
    ModelReply out;
    if (const auto* models = array_member(answer, "bullet_models")) {
        for (const auto& item : *models) {
            std::string name = string_member(item, "name").value_or("");
            const auto inputs = item.is_object() ? item.find("inputs") : item.end();
            if (!item.is_object() || inputs == item.end()) {
                out.partial.push_back(PartialModel{std::move(name), {"inputs"}});
                continue;
            }
            auto read = inputs_from_json(*inputs);
            if (read) {
                out.models.push_back(ReadModel{std::move(name), std::move(*read)});
            } else {
                out.partial.push_back(PartialModel{
                    std::move(name), {fmt::format("readable inputs ({})", read.error().text())}});
            }
        }
    }
    if (const auto* partial = array_member(answer, "partial_models")) {
        for (const auto& item : *partial) {
            out.partial.push_back(
                PartialModel{string_member(item, "name").value_or(""), strings_of(item, "missing")});
        }
    }
    out.warnings = strings_of(answer, "warnings");
    return out;
}

// ---- The client ------------------------------------------------------------------------------------------

ConvertServer ConvertServer::create(std::string_view base_url, std::string key_id, std::string secret) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    ConvertServer server;
    server.base_url = std::string(base_url);
    server.key_id = std::move(key_id);
    server.secret = std::move(secret);
    return server;
}

std::expected<ConvertServer, ImportError> ConvertServer::configured() {
    ConvertSettings settings;
    settings.url_env = env("KWT_CONVERT_URL");
    settings.key_file_env = env("KWT_CONVERT_KEY_FILE");
    settings.built_in_url = build::kConvertUrl;
    settings.built_in_key_id = build::kConvertKeyId;
    settings.built_in_secret = build::kConvertSecret;
    return configured_from(settings);
}

std::expected<ConvertServer, ImportError> ConvertServer::configured_from(const ConvertSettings& settings) {
    std::string url(settings.built_in_url);
    if (settings.url_env && !settings.url_env->empty() && is_valid_utf8(*settings.url_env))
        url = *settings.url_env;

    std::optional<std::pair<std::string, std::string>> key;
    if (settings.key_file_env && !settings.key_file_env->empty()) {
        if (const auto text = read_key_file(*settings.key_file_env)) key = read_key_text(*text);
    }
    if (!key) key = std::pair{std::string(settings.built_in_key_id), std::string(settings.built_in_secret)};
    if (key->first.empty() || key->second.empty()) return std::unexpected(ImportError{ImportError::NoKey{}});

    if (url.empty())
        return std::unexpected(ImportError::server("this build has no address for the conversion server"));
    if (!valid_base_url(url)) {
        return std::unexpected(
            ImportError::server("the conversion server address must be an http or https address"));
    }
    return create(url, std::move(key->first), std::move(key->second));
}

std::expected<std::vector<std::string>, ImportError> ConvertServer::signed_headers(
    std::string_view method, std::string_view path, std::string_view digest_hex) const {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const long long seconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    const std::string timestamp = std::to_string(seconds);
    auto nonce_bytes = random_bytes(16);
    if (!nonce_bytes) return std::unexpected(std::move(nonce_bytes.error()));
    const std::string nonce = hex(*nonce_bytes);

    std::string method_upper(method);
    for (char& c : method_upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::string digest_lower(digest_hex);
    for (char& c : digest_lower) c = ascii_lower(c);

    const std::string canonical =
        fmt::format("{}\n{}\n{}\n{}\n{}", method_upper, path, timestamp, nonce, digest_lower);
    return std::vector<std::string>{
        fmt::format("X-KWT-Key: {}", key_id),
        fmt::format("X-KWT-Timestamp: {}", timestamp),
        fmt::format("X-KWT-Nonce: {}", nonce),
        fmt::format("X-KWT-Content-SHA256: {}", digest_lower),
        fmt::format("X-KWT-Signature: {}", hmac_sha256_base64(secret, canonical)),
    };
}

std::expected<std::string, ImportError> ConvertServer::submit_to(std::string_view path,
                                                                 const UploadedTable& table) const {
    if (table.bytes.size() > kMaxUploadBytes) {
        return std::unexpected(ImportError::rejected("too_large", "The file is larger than 10 MB."));
    }
    auto boundary_bytes = random_bytes(12);
    if (!boundary_bytes) return std::unexpected(std::move(boundary_bytes.error()));
    const std::string boundary = "kwt" + hex(*boundary_bytes);

    // A line break or quote in a name would end the form-data head early and let the name add lines.
    std::string file_name = table.file_name;
    for (char& c : file_name) {
        if (c == '\n' || c == '\r' || c == '"') c = '_';
    }
    std::string content_type = table.content_type.empty() ? "application/octet-stream" : table.content_type;
    for (char& c : content_type) {
        if (c == '\n' || c == '\r') c = '_';
    }

    std::string body = fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\nContent-Type: {}\r\n\r\n",
        boundary, file_name, content_type);
    body.reserve(body.size() + table.bytes.size() + boundary.size() + 8);
    body += table.bytes;
    body += fmt::format("\r\n--{}--\r\n", boundary);

    auto reply =
        send(*this, "POST", path, {fmt::format("Content-Type: multipart/form-data; boundary={}", boundary)},
             std::string_view(body));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto job_id = string_member(*reply, "job_id");
    if (!job_id) return std::unexpected(ImportError::server("no job id in the answer"));
    if (!valid_job_id(*job_id)) {
        return std::unexpected(
            ImportError::server("the job id in the answer holds characters other than "
                                "letters, digits, \"-\" and \"_\""));
    }
    return std::move(*job_id);
}

std::expected<JobState<Conversion>, ImportError> ConvertServer::poll(std::string_view job_id) const {
    return poll_job<Conversion>(*this, job_id, [](const nlohmann::json& reply) { return conversion(reply); });
}

std::expected<JobState<ModelReply>, ImportError> ConvertServer::poll_bullet_model(
    std::string_view job_id) const {
    return poll_job<ModelReply>(*this, job_id, [](const nlohmann::json& reply) {
        return std::expected<ModelReply, ImportError>(model_read(reply));
    });
}

std::expected<JobState<std::string>, ImportError> ConvertServer::poll_reticle(std::string_view job_id) const {
    return poll_job<std::string>(
        *this, job_id, [](const nlohmann::json& reply) -> std::expected<std::string, ImportError> {
            auto svg = string_member(reply, "svg");
            if (!svg) return std::unexpected(ImportError::server("no reticle in the answer"));
            // The drawing is checked by the same parser as a reticle file from disk before anyone keeps it.
            auto parsed = ReticleFile::parse(*svg, "reticle");
            if (!parsed) {
                return std::unexpected(ImportError::rejected(
                    "bad_reticle",
                    fmt::format("The reticle that came back can't be used: {}", parsed.error())));
            }
            return std::move(*svg);
        });
}

std::expected<Conversion, ImportError> ConvertServer::convert(const UploadedTable& table) const {
    return run_job<Conversion>(*this, kConvertPath, table,
                               [this](const std::string& id) { return poll(id); });
}

std::expected<ModelReply, ImportError> ConvertServer::convert_bullet_model(const UploadedTable& table) const {
    return run_job<ModelReply>(*this, kBulletModelPath, table,
                               [this](const std::string& id) { return poll_bullet_model(id); });
}

std::expected<std::string, ImportError> ConvertServer::convert_reticle(const UploadedTable& table) const {
    return run_job<std::string>(*this, kReticlePath, table,
                                [this](const std::string& id) { return poll_reticle(id); });
}

}  // namespace vesk::api::import
