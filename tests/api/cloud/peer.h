#pragma once
// Local stand-ins for the providers: an HTTP server on 127.0.0.1 at a port the system picks, and a
// keyring service name of the test's own so that no entry of the user is touched.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <keyutils.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/cloud/cloud.h"

namespace vesk::test {

/// An HTTP server on 127.0.0.1, running on its own thread from construction to destruction. Install
/// handlers on `http` before calling `start`.
class Peer {
  public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { stop(); }

    void start() {
        port_ = http.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http.listen_after_bind(); });
        // The socket listens from bind on; wait until the loop runs, however long a busy machine takes to
        // start it, because a stop() before that would be lost and the join would never return.
        while (port_ > 0 && !http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        if (thread_.joinable()) {
            http.stop();
            thread_.join();
        }
    }

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }

    httplib::Server http;

  private:
    int port_ = 0;
    std::thread thread_;
};

/// A port on 127.0.0.1 that refuses every connection for as long as this lives: the socket is bound but never
/// listens, so no other test can take the port meanwhile (a stopped peer's port can be reused at once).
class ClosedPort {
  public:
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

/// A keyring service name no other test and no real program uses; its entries are removed at the end.
class TestKeyring {
  public:
    TestKeyring() {
        static std::atomic<int> counter{0};
        service_ = fmt::format("VeskBallisticTest-{}-{}-{}", ::getpid(),
                               std::chrono::steady_clock::now().time_since_epoch().count(), counter++);
    }
    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;
    ~TestKeyring() {
        (void)api::cloud::sign_out(api::cloud::Provider::GoogleDrive, service_);
        (void)api::cloud::sign_out(api::cloud::Provider::OneDrive, service_);
    }
    [[nodiscard]] const std::string& service() const { return service_; }

  private:
    std::string service_;
};

/// Whether this machine lets the process keep keys (container sandboxes often refuse the keyring calls).
inline bool keyring_available() {
    static const bool available = [] {
        const key_serial_t ring = keyctl_get_keyring_ID(KEY_SPEC_USER_KEYRING, 1);
        if (ring < 0) return false;
        const std::string description = fmt::format("VeskBallisticTest-probe-{}", ::getpid());
        const key_serial_t key = add_key("user", description.c_str(), "x", 1, ring);
        if (key < 0) return false;
        (void)keyctl_invalidate(key);
        return true;
    }();
    return available;
}

#define VESK_REQUIRE_KEYRING()                                                                  \
    do {                                                                                        \
        if (!::vesk::test::keyring_available())                                                 \
            GTEST_SKIP() << "the kernel keyring can't be used here (no key-retention service)"; \
    } while (0)

/// Thread-safe record of what a peer saw.
template <typename T>
class Log {
  public:
    void add(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    [[nodiscard]] std::vector<T> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

}  // namespace vesk::test
