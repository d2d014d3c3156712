/*
 * Runs an HTTP server on its own thread, so that a test can point a client at base(), set the
 * answers with script() and then read what arrived. Both handlers hold mutex_ from start to end:
 * they note the path, verify the request and only then hand out a scripted answer. A refused
 * request therefore shows up in paths() and bad_requests() but uses up no job answer. The readers
 * return copies made under the same mutex, so a test may call them while the server runs.
 */
#pragma once
// A stand-in for the conversion service on 127.0.0.1 at a port the system picks. It checks every
// request as the real service does (key id, fresh timestamp, unused nonce, the body's SHA-256 and the
// HMAC-SHA256 signature) with its own OpenSSL calls, refuses a bad one with 401, and otherwise answers
// from a script: one answer to the upload, then the job answers in turn (the last one repeated).

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {

struct Reply {
    int status = 200;
    std::string body;
};

struct Upload {
    std::string path;
    std::string file_name;
    std::string content_type;
    std::string content;
    std::size_t parts = 0;
};

class ConvertService {
  public:
    ConvertService(std::string key_id, std::string secret)
        : key_id_(std::move(key_id)), secret_(std::move(secret)) {
        http_.Post(R"(/api/v1/(convert|bullet-model|reticle))",
                   [this](const httplib::Request& req, httplib::Response& res) { on_upload(req, res); });
        // The pattern takes whatever follows jobs/, and on_job() never looks at the id.
        http_.Get(R"(/api/v1/jobs/(.*))",
                  [this](const httplib::Request& req, httplib::Response& res) { on_job(req, res); });
        // Binding comes before the thread starts, so port_ is set and base() is usable once the
        // constructor returns. When binding fails port_ is not positive and the wait below is
        // skipped instead of spinning forever.
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        // Until the loop runs, however long a busy machine takes: a stop() before that would be lost.
        while (port_ > 0 && !http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The handlers and the thread capture this, so the object must stay at one address.
    ConvertService(const ConvertService&) = delete;
    ConvertService& operator=(const ConvertService&) = delete;
    ~ConvertService() {
        // stop() makes listen_after_bind() return, which lets the join finish; destroying a thread
        // that is still joinable would end the program.
        http_.stop();
        if (thread_.joinable()) thread_.join();
    }

    [[nodiscard]] std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }

    /// The answer to the upload and the answers to the job's status requests.
    void script(Reply submit, std::vector<Reply> jobs) {
        std::lock_guard lock(mutex_);
        submit_ = std::move(submit);
        jobs_ = std::move(jobs);
        // Only the answers start over. The used nonces and the recorded requests stay from one
        // script to the next.
        next_job_ = 0;
    }

    [[nodiscard]] std::vector<std::string> bad_requests() const {
        std::lock_guard lock(mutex_);
        return bad_;
    }
    [[nodiscard]] std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    [[nodiscard]] std::vector<Upload> uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }

    static std::string sha256_hex(std::string_view bytes) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
        std::string out;
        // Two lower-case digits for a byte, so 0x0a gives "0a". check() compares texts, so the
        // case matters.
        for (unsigned char c : digest) out += fmt::format("{:02x}", c);
        return out;
    }

  private:
    /// Checks the signature headers; an empty text when they are right.
    std::string check(const httplib::Request& req, const std::string& body) {
        const std::string key = req.get_header_value("X-KWT-Key");
        const std::string timestamp = req.get_header_value("X-KWT-Timestamp");
        const std::string nonce = req.get_header_value("X-KWT-Nonce");
        const std::string digest = req.get_header_value("X-KWT-Content-SHA256");
        const std::string signature = req.get_header_value("X-KWT-Signature");
        if (key != key_id_) return "unknown key " + key;
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        // The digits test runs first because std::stoll throws on a text without a number. A clock
        // difference of 300 seconds either way still passes, 301 does not.
        if (timestamp.empty() || timestamp.find_first_not_of("0123456789") != std::string::npos ||
            std::llabs(std::stoll(timestamp) - now) > 300) {
            return "stale timestamp " + timestamp;
        }
        if (nonce.size() != 32 || nonce.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return "bad nonce " + nonce;
        }
        // The nonce is used up here, before the digest and signature are looked at, so a request
        // refused for one of those cannot be sent again with the same nonce.
        if (!nonces_.insert(nonce).second) return "nonce used twice " + nonce;
        if (digest != sha256_hex(body)) return "digest does not match the body";
        // Five lines joined by newlines, with none after the last. A client must sign exactly this
        // text.
        const std::string canonical =
            fmt::format("{}\n{}\n{}\n{}\n{}", req.method, req.path, timestamp, nonce, digest);
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int mac_len = 0;
        HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
             reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), mac, &mac_len);
        // The 32 bytes of a SHA-256 MAC become 44 characters and a closing NUL, which the returned
        // length leaves out.
        unsigned char b64[128] = {};
        const int n = EVP_EncodeBlock(b64, mac, static_cast<int>(mac_len));
        if (signature != std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n))) {
            return "bad signature";
        }
        return {};
    }

    // The caller must hold mutex_. The reason is kept for the test only; the client gets the same
    // text whatever went wrong.
    void refuse(httplib::Response& res, const std::string& why) {
        bad_.push_back(why);
        res.status = 401;
        res.set_content(R"({"error":"bad_signature","message":"The request is not signed right."})",
                        "application/json");
    }

    void on_upload(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.path);
        // The multipart body is parsed by the server; put the exact bytes back together from the parts
        // and the boundary and hold them against the declared length.
        const std::string type = req.get_header_value("Content-Type");
        const std::string prefix = "multipart/form-data; boundary=";
        if (type.rfind(prefix, 0) != 0) return refuse(res, "not multipart: " + type);
        const std::string boundary = type.substr(prefix.size());
        Upload upload;
        upload.path = req.path;
        upload.parts = req.files.size();
        const auto file = req.files.find("file");
        if (file == req.files.end()) return refuse(res, "no file part");
        upload.file_name = file->second.filename;
        upload.content_type = file->second.content_type;
        upload.content = file->second.content;
        const std::string body = fmt::format(
            "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\nContent-Type: "
            "{}\r\n\r\n{}\r\n--{}--\r\n",
            boundary, upload.file_name, upload.content_type, upload.content, boundary);
        // This catches extra parts or headers by length alone. Different bytes of the same length
        // are caught by the digest in check(), which hashes the rebuilt body.
        if (req.get_header_value("Content-Length") != std::to_string(body.size())) {
            return refuse(res, "body is not the expected form");
        }
        if (auto why = check(req, body); !why.empty()) return refuse(res, why);
        // Stored only after check() has passed, so uploads() lists accepted uploads only.
        uploads_.push_back(std::move(upload));
        res.status = submit_.status;
        res.set_content(submit_.body, "application/json");
    }

    void on_job(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.path);
        // A status request is signed over an empty body, so its digest is that of zero bytes.
        if (auto why = check(req, std::string()); !why.empty()) return refuse(res, why);
        if (jobs_.empty()) {
            res.status = 404;
            return;
        }
        // With two answers, requests one, two and three get index 0, 1 and 1. The empty list is
        // handled above, so size() - 1 cannot wrap.
        const Reply& reply = jobs_[std::min(next_job_, jobs_.size() - 1)];
        ++next_job_;
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
    }

    std::string key_id_;
    std::string secret_;
    httplib::Server http_;
    int port_ = 0;
    // Started in the constructor's body, when the members declared below it already exist for the
    // handlers.
    std::thread thread_;

    // Guards the members below. The key id and secret do not change after construction and need no
    // lock.
    mutable std::mutex mutex_;
    Reply submit_{200, R"({"job_id":"job-1"})"};
    std::vector<Reply> jobs_;
    std::size_t next_job_ = 0;
    std::set<std::string> nonces_;
    std::vector<std::string> bad_;
    std::vector<std::string> paths_;
    std::vector<Upload> uploads_;
};

}  // namespace vesk::test
