#pragma once
// The conversion-service client: a signed multipart upload, then signed polling of the job until it is
// done, and the readers of its answers (profiles, bullet-model inputs, a reticle drawing). Every operation
// blocks for up to the time-out (ten minutes), so callers run it on a worker thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bullet_model.h"
#include "api/import/import.h"

namespace vesk::api::import {

/// A bullet model the service read in full.
struct ReadModel {
    std::string name;
    ModelInputs inputs;
};

/// A bullet model the service could read only in part, with the names of what is missing.
struct PartialModel {
    std::string name;
    std::vector<std::string> missing;
};

/// The answer to a bullet-model read.
struct ModelReply {
    std::vector<ReadModel> models;
    std::vector<PartialModel> partial;
    std::vector<std::string> warnings;
};

/// One status request's outcome: none while the job is pending, else its result.
template <typename T>
using JobState = std::optional<T>;

/// The largest key file read (`KWT_CONVERT_KEY_FILE`); a larger one counts as unreadable.
inline constexpr std::size_t kMaxKeyFileBytes = 64u * 1024u;

/// What `ConvertServer::configured` reads: the two environment variables and the built-in values.
struct ConvertSettings {
    std::optional<std::string> url_env;
    std::optional<std::string> key_file_env;
    std::string_view built_in_url;
    std::string_view built_in_key_id;
    std::string_view built_in_secret;
};

/// The conversion-service client. The secret is the HMAC key of every request's signature; it is never
/// sent, shown, logged or put into an error.
struct ConvertServer final : TableConverter {
    /// Without trailing "/".
    std::string base_url;
    std::string key_id;
    std::string secret;
    std::chrono::milliseconds poll_every{2'000};
    /// How long a job may stay pending after its id arrived.
    std::chrono::milliseconds timeout{600'000};
    /// The overall deadline of one request (connect, send, read the whole answer).
    std::chrono::milliseconds request_timeout{60'000};

    /// A client with the standard intervals; trailing "/" are removed from the address.
    [[nodiscard]] static ConvertServer create(std::string_view base_url, std::string key_id,
                                              std::string secret);

    /// The client of this build: `KWT_CONVERT_URL` in place of the built-in address, and the key id and
    /// secret of the file named by `KWT_CONVERT_KEY_FILE` in place of the built-in ones (both or neither).
    /// Fails with the no-key error when no key is known, and with a server error when the address is not
    /// an http or https address.
    [[nodiscard]] static std::expected<ConvertServer, ImportError> configured();
    [[nodiscard]] static std::expected<ConvertServer, ImportError> configured_from(
        const ConvertSettings& settings);

    /// Profiles from a file ("/api/v1/convert").
    [[nodiscard]] std::expected<Conversion, ImportError> convert(const UploadedTable& table) const override;
    /// Bullet-model inputs from a file ("/api/v1/bullet-model").
    [[nodiscard]] std::expected<ModelReply, ImportError> convert_bullet_model(
        const UploadedTable& table) const;
    /// A reticle drawing from a file ("/api/v1/reticle"): SVG text that has passed the reticle parser.
    [[nodiscard]] std::expected<std::string, ImportError> convert_reticle(const UploadedTable& table) const;

    /// Uploads the file to `path`; gives the job id (only letters, digits, "-" and "_").
    [[nodiscard]] std::expected<std::string, ImportError> submit_to(std::string_view path,
                                                                    const UploadedTable& table) const;
    /// One status request each.
    [[nodiscard]] std::expected<JobState<Conversion>, ImportError> poll(std::string_view job_id) const;
    [[nodiscard]] std::expected<JobState<ModelReply>, ImportError> poll_bullet_model(
        std::string_view job_id) const;
    [[nodiscard]] std::expected<JobState<std::string>, ImportError> poll_reticle(
        std::string_view job_id) const;

    /// The five signature header lines ("Name: value") for a request; fails when no random nonce can be had.
    [[nodiscard]] std::expected<std::vector<std::string>, ImportError> signed_headers(
        std::string_view method, std::string_view path, std::string_view digest_hex) const;
};

/// Reads an answer: JSON below status 400; a rejection or a server error from 400 on.
[[nodiscard]] std::expected<nlohmann::json, ImportError> answer(long status, std::string_view body);
/// The rejection an answer describes ("error" code, "message" text, with their defaults).
[[nodiscard]] ImportError rejected(const nlohmann::json& answer);
/// The profiles, warnings, summary and partial profiles of a done conversion job.
[[nodiscard]] std::expected<Conversion, ImportError> conversion(const nlohmann::json& answer);
/// The models, partial models and warnings of a done bullet-model job.
[[nodiscard]] ModelReply model_read(const nlohmann::json& answer);

/// Where random bytes come from; the OpenSSL signature (1 on success).
using RandomSource = int (*)(unsigned char* buffer, int count);
/// `count` bytes of the system's cryptographic random source; its failure is an error (there is no
/// weaker fallback: a predictable nonce would let a recorded request be replayed).
[[nodiscard]] std::expected<std::string, ImportError> random_bytes(std::size_t count,
                                                                   RandomSource source = nullptr);
/// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string hex(std::string_view bytes);
/// Lower-case hex of the SHA-256 of the bytes.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);
/// Standard Base64 with "=" fill of HMAC-SHA256(key, text).
[[nodiscard]] std::string hmac_sha256_base64(std::string_view key, std::string_view text);

/// Whether a job id may go into a request path: one or more ASCII letters, digits, "-" or "_".
[[nodiscard]] bool valid_job_id(std::string_view job_id);
/// Whether an address names the http or https scheme and a host.
[[nodiscard]] bool valid_base_url(std::string_view url);
/// Key id and secret from a key file's text: the first line beginning "KEY_ID=" and the first beginning
/// "SECRET=", values trimmed of white space; none unless both are there and not empty, and the key id
/// holds no control character.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> read_key_text(std::string_view text);

}  // namespace vesk::api::import
