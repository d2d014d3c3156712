/*
 * Signs a user in to a cloud provider with the OAuth authorization code flow and PKCE.
 * `sign_in_with` makes a secret verifier and a state, opens a listener on the loopback address,
 * starts the browser and waits for the redirect that brings the code; it then trades code and
 * verifier for tokens and saves the refresh token. The listener has to be open before the browser
 * starts, because its port is part of the redirect address. The wait runs on one thread: a poll
 * loop serves several browser connections side by side, each with its own time limit.
 */
#include "api/cloud/signin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "api/child_process.h"
#include "api/strings.h"

extern char** environ;

namespace vesk::api::cloud::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRequestLineMax = std::size_t{8} * 1024;
constexpr auto kRequestLineTime = std::chrono::seconds(5);
// The longest the wait loop sleeps, and so about the longest a caller's check goes unasked.
constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainMax = std::size_t{64} * 1024;
// Connections served at once; beyond that the oldest is dropped. A browser sends its request line
// as soon as it connects, so only idle connections are ever dropped.
constexpr std::size_t kMaxConnections = 32;

constexpr std::string_view kSignedInPage = "Signed in. You can close this tab and go back to VeskBallistic.";
constexpr std::string_view kRefusedPage =
    "Sign-in was refused. You can close this tab and try again in VeskBallistic.";
constexpr std::string_view kMismatchPage = "This sign-in didn't match. Close this tab and try again.";
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kTooLong =
    "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Gives a time for poll. A passed deadline gives 0, since a negative number would make poll wait
// without end. The cap of 1,000,000 ms keeps the value inside an int; a wait cut short by it does
// no harm in the main loop, which works out the rest anew each round.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
}

// One browser connection, served alongside the others so that idle ones can't hold up the redirect.
struct Connection {
    // Owned by this object alone; -1 means closed, and the main loop removes such entries on its
    // next round.
    int fd = -1;
    Clock::time_point due;  // the request line is due by then; once answered, the end of draining
    std::string line;       // what has arrived of the request line
    bool answered = false;  // answered: only what the browser still sends is read and dropped
    std::size_t drained = 0;

    Connection(int f, Clock::time_point d) : fd(f), due(d) {}
    // The source is left with -1, so its destructor doesn't close the socket that now belongs to
    // this object.
    Connection(Connection&& other) noexcept
        : fd(std::exchange(other.fd, -1)),
          due(other.due),
          line(std::move(other.line)),
          answered(other.answered),
          drained(other.drained) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            // Erasing from a vector moves the later elements forward by assignment, so the socket
            // being overwritten has to be closed here or it would leak.
            close();
            fd = std::exchange(other.fd, -1);
            due = other.due;
            line = std::move(other.line);
            answered = other.answered;
            drained = other.drained;
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

void send_all(int fd, std::string_view data) {
    const auto deadline = Clock::now() + kDrainTime;
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a browser that has gone away into an error code; otherwise SIGPIPE
        // would by default end the program.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // The accepted sockets don't block, so a full send buffer shows up here. The wait for room
        // shares one deadline of 500 ms for the whole text.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remaining_ms(deadline)) > 0) continue;
            return;
        }
        if (n <= 0) return;  // write failures are ignored
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Sends the answer and stops writing; the browser may still be sending its request, which is read and
// dropped so that closing the socket with unread bytes doesn't turn into a reset that hides the page.
void answer(Connection& conn, std::string_view text) {
    send_all(conn.fd, text);
    ::shutdown(conn.fd, SHUT_WR);
    // From here on `serve` only drains this connection, and the new `due` gives it 500 ms before
    // the main loop drops it.
    conn.answered = true;
    conn.due = Clock::now() + kDrainTime;
}

// Reads what has arrived on a connection that is being drained; closes it at its end.
void drain(Connection& conn) {
    char sink[4096];
    const ssize_t n = ::recv(conn.fd, sink, sizeof sink, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // 0 means the browser has closed its side, so nothing unread is left and the socket can go.
    if (n <= 0) return conn.close();
    conn.drained += static_cast<std::size_t>(n);
    // Without this limit a sender that never pauses could keep the loop reading until its time is
    // up.
    if (conn.drained >= kDrainMax) conn.close();
}

// Answers the last connection of the wait and gives the browser its short while to finish sending.
void answer_and_close(Connection& conn, std::string_view text) {
    answer(conn, text);
    // The main loop returns right after this and destroys its connections, so the draining it
    // would do over several rounds has to happen here. It ends when the browser closes, after 64
    // KiB, or after 500 ms.
    while (conn.fd >= 0) {
        pollfd p{conn.fd, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(conn.due)) <= 0) break;
        drain(conn);
    }
    conn.close();
}

// The message goes into the HTML unescaped, so pass only fixed texts, as the callers do, and never
// words taken from the request.
std::string page(std::string_view message) {
    const std::string body = fmt::format(
        "<!doctype html><meta charset=utf-8><title>VeskBallistic</title><body "
        "style=\"font-family:sans-serif;background:#0E1113;color:#E9ECEF;padding:40px\"><h2>VeskBallistic</"
        "h2><p>{}</p>"
        "</body>",
        message);
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        body.size(), body);
}

// The first of several pairs with the same name counts. Null means the name is absent, which
// differs from an empty value. The pointer leads into `pairs` and is good only as long as that
// vector is unchanged.
const std::string* first_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                               std::string_view name) {
    for (const auto& [n, v] : pairs) {
        if (n == name) return &v;
    }
    return nullptr;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string openssl_error_text() {
    // Takes the oldest entry off OpenSSL's error queue; 0 means the queue was empty.
    const unsigned long code = ERR_get_error();
    if (code == 0) return "the random source failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The launched browser helper, watched while the sign-in waits.
struct BrowserRun {
    pid_t pid = -1;
    bool reaped = false;

    // An error when the launcher has ended with a failure.
    std::optional<std::string> finished_badly() {
        if (pid < 0 || reaped) return std::nullopt;
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        // 0 means the launcher is still running, so the next check asks again.
        if (got == 0) return std::nullopt;
        // Once waited for, the process number may be given to another process, so it must not be
        // waited for a second time.
        reaped = true;
        if (got < 0) return std::nullopt;  // not ours to wait for (SIGCHLD ignored): nothing to tell
        // A launcher may hand the address to a running browser and end at once, so status 0 is no
        // news and the wait for the redirect goes on.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
        if (WIFEXITED(status)) return fmt::format("the launcher ended with status {}", WEXITSTATUS(status));
        return fmt::format("the launcher was stopped by signal {}",
                           WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    ~BrowserRun() {
        if (pid < 0 || reaped) return;
        // Only 0, still running, needs the thread below. Any other result means the launcher has
        // just been reaped or can't be waited for.
        if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
        // A launcher that stays with the browser it started is reaped whenever it ends.
        try {
            // The number is copied into the thread, because this object is gone by the time the
            // launcher ends.
            std::thread([p = pid] { ::waitpid(p, nullptr, 0); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the ended launcher stays a zombie until the program ends.
        }
    }
};

// Starts the launcher with the URL as its one argument, straight from an argument vector.
std::expected<pid_t, std::string> open_browser(const std::string& url, const SignInOptions& options) {
    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // The inherited PATH is left out so that the one added below is the only one the launcher
        // sees.
        if (options.browser_search_path && std::strncmp(*e, "PATH=", 5) == 0) continue;
        env_text.emplace_back(*e);
    }
    if (options.browser_search_path) env_text.push_back("PATH=" + *options.browser_search_path);
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    // Pointers are taken only now that `env_text` is complete: a later push could move the strings
    // and leave the pointers dangling.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = options.browser;
    if (options.browser_search_path) {
        auto found = find_program(options.browser, *options.browser_search_path);
        if (!found) return std::unexpected(errno_text(ENOENT));
        program = *found;
    }
    // The launcher sees its configured name as argument 0, even when `program` has become the full
    // path found. Both strings are local copies because argv needs writable characters.
    std::string arg0 = options.browser;
    std::string arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    auto started = start_program(program, argv, envp.data(), !options.browser_search_path);
    if (!started) return std::unexpected(errno_text(started.error()));
    // The caller takes over the process number and has to reap it, which `sign_in_with` does
    // through BrowserRun.
    return *started;
}

}  // namespace

// ---- random values and PKCE ----

std::string base64_url(std::string_view bytes) {
    // The URL variant of Base64, with "-" and "_" in place of "+" and "/". No "=" padding is
    // added, as PKCE demands for the challenge.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Rounds 4/3 of the size up, which is the exact length without padding: 1 byte gives 2
    // characters, 2 give 3, 3 give 4 and 32 give 43.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // The step through unsigned char matters where char is signed: a byte such as 0xFF would
    // otherwise widen to a number with all upper bits set and spoil its neighbours.
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four groups of 6. The bytes 4D 61 6E give 19, 22, 5
        // and 46, which is "TWFu".
        const std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // The missing low bits count as zero. A lone byte 4D gives 19 and 16, which is "TQ".
    if (bytes.size() - i == 1) {
        const std::uint32_t v = b(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// `count` is the number of random bytes, not of characters: 48 bytes give 64 characters and 16
// give 22. It has to fit an int, because RAND_bytes takes one. For a PKCE verifier, which must
// have 43 to 128 characters, it has to lie between 32 and 96.
std::expected<std::string, CloudError> random_token(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return std::unexpected(CloudError{fmt::format("no randomness: {}", openssl_error_text())});
    }
    std::string token = base64_url(bytes);
    // Unlike a plain memset just before the string dies, this call isn't dropped by the optimizer.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return token;
}

// The hash is taken over the verifier's text, not over the random bytes behind it, because the
// provider gets that text later and repeats the calculation. The 32 bytes of the digest become 43
// characters.
std::string code_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64_url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// ---- addresses ----

std::string redirect_uri(Provider provider, std::uint16_t port) {
    // The name localhost may lead a browser to the IPv6 address ::1, which is why the listener
    // tries to hold the same port there as well.
    return provider == Provider::GoogleDrive ? fmt::format("http://127.0.0.1:{}", port)
                                             : fmt::format("http://localhost:{}", port);
}

std::string authorize_url(const OAuthClient& client, std::string_view redirect, std::string_view challenge,
                          std::string_view state) {
    std::vector<std::pair<std::string_view, std::string>> pairs = {
        {"client_id", client.client_id},
        {"response_type", "code"},
        {"redirect_uri", std::string(redirect)},
        {"scope", client.scope_text()},
        {"code_challenge", std::string(challenge)},
        {"code_challenge_method", "S256"},
        {"state", std::string(state)},
    };
    if (client.provider == Provider::GoogleDrive) {
        // Google gives a refresh token only for offline access, and the forced consent page makes
        // it give one again to a user who agreed earlier. Without one the sign-in fails at its
        // last step.
        pairs.emplace_back("access_type", "offline");
        pairs.emplace_back("prompt", "consent");
    } else {
        // Asks for the answer in the query string. A browser never sends a URL's fragment to the
        // server, so the listener couldn't see it there.
        pairs.emplace_back("response_mode", "query");
    }
    std::string url = client.authorize_endpoint();
    char sep = '?';
    // Expects an endpoint without a query of its own, since the first pair brings the "?". The
    // names are fixed plain words and need no encoding; the values do.
    for (const auto& [name, value] : pairs) {
        url += sep;
        url += name;
        url += '=';
        url += enc(value);
        sep = '&';
    }
    return url;
}

// ---- query ----

std::optional<std::string> decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Form encoding writes a blank as "+", so "a+b%21" becomes "a b!". A real plus sign has to
        // arrive as "%2B".
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && text.size() - i >= 3) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            // A "%" followed by two characters that aren't both hex digits spoils the whole text,
            // whereas one too near the end for two characters is kept as it is: "5%" stays "5%".
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked after decoding, because escapes can produce any bytes: "%FF" is well formed but no
    // UTF-8.
    if (first_invalid_utf8(out)) return std::nullopt;
    return out;
}

std::vector<std::pair<std::string, std::string>> split_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // "<=" lets the last piece through even when it is empty. An empty query thus gives one pair
    // of two empty strings, which matches none of the names looked for.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view piece = query.substr(start, amp - start);
        // Only the first "=" divides, so "a=b=c" is "a" with the value "b=c", and a piece without
        // one gets an empty value.
        const std::size_t eq = piece.find('=');
        const std::string_view raw_name = eq == std::string_view::npos ? piece : piece.substr(0, eq);
        const std::string_view raw_value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        auto name = decode(raw_name);
        auto value = decode(raw_value);
        // A piece that can't be decoded is dropped, so a damaged state later counts as missing.
        if (name && value) pairs.emplace_back(std::move(*name), std::move(*value));
        start = amp + 1;
    }
    return pairs;
}

// ---- listener ----

namespace {

constexpr int kPortTries = 16;

CloudError listener_error(int err) {
    return CloudError{fmt::format("can't open the sign-in listener: {}", errno_text(err))};
}

// A listening socket on the IPv6 loopback address at `port`; the error number when it can't be made.
std::expected<int, int> listen_on_ipv6_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno);
    // Keeps the socket to IPv6 whatever the system's default is, so it doesn't clash with the IPv4
    // socket on the same port.
    const int only = 1;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) < 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 64) < 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    return fd;
}

}  // namespace

// Finds a port that is free on both loopback addresses. The system picks one for IPv4, then the
// same number is tried on IPv6. If another program holds it there, the listener of this round is
// destroyed, which closes its socket, and the next round asks for a new port, up to 16 times.
std::expected<Listener, CloudError> Listener::open() {
    int taken = EADDRINUSE;
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(listener_error(errno));
        // Takes the socket over at once, so each return below closes it without further code.
        Listener listener(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Bound to the loopback address, the port can't be reached from other machines.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 64) < 0) {
            return std::unexpected(listener_error(errno));
        }
        socklen_t len = sizeof addr;
        // With port 0 the system chose the number, and it can only be learned after the bind. Both
        // the redirect address and the IPv6 socket need it.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
            return std::unexpected(CloudError{errno_text(errno)});
        }
        listener.port_ = ntohs(addr.sin_port);

        auto v6 = listen_on_ipv6_loopback(listener.port_);
        if (v6) {
            listener.fd6_ = *v6;
            return listener;
        }
        // No IPv6, or no ::1 on this machine: then nobody else can listen there either.
        if (v6.error() == EAFNOSUPPORT || v6.error() == EADDRNOTAVAIL) return listener;
        if (v6.error() != EADDRINUSE) return std::unexpected(listener_error(v6.error()));
        taken = v6.error();  // someone holds ::1 at this port: a browser sent to localhost could reach them
    }
    return std::unexpected(listener_error(taken));
}

// The source keeps its port number but no sockets, so each socket is closed exactly once.
Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), fd6_(std::exchange(other.fd6_, -1)), port_(other.port_) {}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        if (fd6_ >= 0) ::close(fd6_);
        fd_ = std::exchange(other.fd_, -1);
        fd6_ = std::exchange(other.fd6_, -1);
        port_ = other.port_;
    }
    return *this;
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
    if (fd6_ >= 0) ::close(fd6_);
}

namespace {

// What the listener does with one request line: the answer (none: close without one) and, when the
// line ends the wait, its result.
struct Outcome {
    std::string answer;
    std::optional<std::expected<std::string, CloudError>> result;
};

// From "GET /?code=abc&state=xyz HTTP/1.1" the target is "/?code=abc&state=xyz", and with the
// state "xyz" the result is "abc". Neither the method nor the path is looked at.
Outcome outcome_of(std::string_view line, std::string_view state) {
    // The request target is the second blank-separated word.
    std::string_view rest = trim_ascii_ws(line);
    const std::size_t first_blank = rest.find_first_of(" \t");
    if (first_blank == std::string_view::npos) return {};
    rest = trim_ascii_ws(rest.substr(first_blank));
    if (rest.empty()) return {};
    const std::string_view target = rest.substr(0, rest.find_first_of(" \t"));
    const std::size_t q = target.find('?');
    const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    const auto pairs = split_query(query);

    const std::string* error = first_value(pairs, "error");
    const std::string* code = first_value(pairs, "code");
    // Browsers also ask for things such as a site icon; those requests get a 404 and the wait goes
    // on.
    if (error == nullptr && code == nullptr) return {std::string(kNotFound), std::nullopt};
    // An error is believed, as a code is, only when it carries the state this sign-in sent: any local
    // page could otherwise end the sign-in with a made-up refusal.
    const std::string* got_state = first_value(pairs, "state");
    if (got_state == nullptr || *got_state != state) {
        return {page(kMismatchPage), std::unexpected(CloudError{"sign-in answer didn't match (state)"})};
    }
    // Comes before the code, so an answer that carries both counts as a refusal.
    if (error != nullptr) {
        const std::string* description = first_value(pairs, "error_description");
        // Without a description this leaves a blank at the end, which the trimming below removes.
        const std::string text = fmt::format("{} {}", *error, description ? *description : std::string());
        return {page(kRefusedPage),
                std::unexpected(CloudError{fmt::format("sign-in refused: {}", trim_ascii_ws(text))})};
    }
    return {page(kSignedInPage), *code};
}

// Reads what has arrived of a connection's request line and answers it once it is whole; gives the
// result when the line ends the wait.
std::optional<std::expected<std::string, CloudError>> serve(Connection& conn, std::string_view state) {
    if (conn.answered) {
        drain(conn);
        return std::nullopt;
    }
    char chunk[1024];
    // Never 0, because a connection whose line has reached the limit is already answered. That
    // matters, since reading 0 bytes would look like a closed connection. With 8,000 bytes held,
    // at most 192 more are read.
    const std::size_t want = std::min(sizeof chunk, kRequestLineMax - conn.line.size());
    const ssize_t n = ::recv(conn.fd, chunk, want, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return std::nullopt;
    if (n <= 0) {
        conn.close();  // a read failure closes the connection without an answer
        return std::nullopt;
    }
    conn.line.append(chunk, static_cast<std::size_t>(n));
    // The line may arrive in several parts, so the search runs over all that has been gathered.
    // Whatever follows the first line end, such as headers, isn't used.
    const std::size_t nl = conn.line.find('\n');
    if (nl == std::string::npos) {
        if (conn.line.size() >= kRequestLineMax) answer(conn, kTooLong);
        return std::nullopt;
    }
    std::string_view line = std::string_view(conn.line).substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Outcome outcome = outcome_of(line, state);
    if (outcome.result) {
        // The page has to be delivered before returning, because the caller then drops all
        // connections.
        answer_and_close(conn, outcome.answer);
        return std::move(outcome.result);
    }
    if (outcome.answer.empty()) {
        conn.close();
    } else {
        answer(conn, outcome.answer);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, CloudError> wait_for_code(const Listener& listener, std::string_view state,
                                                     std::chrono::milliseconds timeout,
                                                     const WaitCheck& check) {
    std::vector<int> listening{listener.fd()};
    if (listener.fd6() >= 0) listening.push_back(listener.fd6());
    for (const int fd : listening) {
        const int flags = ::fcntl(fd, F_GETFL);
        // The accept loop below goes on until nobody is waiting. On a blocking socket its last
        // call would hang and stop all time limits.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            return std::unexpected(CloudError{errno_text(errno)});
        }
    }
    const auto deadline = Clock::now() + timeout;
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    for (;;) {
        // Runs before the first wait and then in every round, so an error from the check ends the
        // sign-in within about 100 ms while the loop is idle.
        if (check) {
            if (auto ok = check(); !ok) return std::unexpected(ok.error());
        }
        const auto now = Clock::now();
        if (now >= deadline) return std::unexpected(CloudError{"sign-in timed out (5 minutes)"});
        // A request line gets 5 s to arrive; an answered browser half a second to finish sending.
        std::erase_if(connections, [&](const Connection& c) { return c.fd < 0 || c.due <= now; });

        polled.clear();
        // The listeners come first and the connections follow in their own order, so entry
        // `listening.size() + i` belongs to `connections[i]`. The loops below rely on this.
        for (const int fd : listening) polled.push_back(pollfd{fd, POLLIN, 0});
        int wait = std::min(remaining_ms(deadline), static_cast<int>(kPoll.count()));
        for (const Connection& c : connections) {
            polled.push_back(pollfd{c.fd, POLLIN, 0});
            // Wakes the loop when the next connection falls due, even if that is sooner than 100
            // ms.
            wait = std::min(wait, remaining_ms(c.due));
        }
        const int ready = ::poll(polled.data(), polled.size(), wait);
        if (ready < 0 && errno != EINTR) {
            return std::unexpected(CloudError{fmt::format("sign-in listener failed: {}", errno_text(errno))});
        }
        if (ready <= 0) continue;

        // Has to run before new connections are accepted: accepting may erase entries, and the
        // positions would no longer match `polled`. `serve` only closes a connection and leaves
        // its entry in place.
        for (std::size_t i = 0; i < connections.size(); ++i) {
            // Any event counts, not just POLLIN, so a hang-up or an error also reaches `serve`,
            // where the read finds it out.
            if (polled[listening.size() + i].revents == 0) continue;
            if (auto result = serve(connections[i], state)) return std::move(*result);
        }
        for (std::size_t l = 0; l < listening.size(); ++l) {
            if ((polled[l].revents & POLLIN) == 0) continue;
            for (;;) {
                // On Linux an accepted socket doesn't inherit the non-blocking mode, so it is
                // asked for here. SOCK_CLOEXEC keeps the socket out of programs started later.
                const int fd = ::accept4(listening[l], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    const int err = errno;
                    // Either nobody is left in the queue or a browser gave up before it was
                    // accepted. The listener still works, so the next poll carries on.
                    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) break;
                    return std::unexpected(
                        CloudError{fmt::format("sign-in listener failed: {}", errno_text(err))});
                }
                // Closed entries go first, so that a live connection isn't dropped while a dead
                // one takes up a place. New ones are added at the end, so the front is the oldest.
                std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
                if (connections.size() >= kMaxConnections) connections.erase(connections.begin());
                connections.emplace_back(fd, Clock::now() + kRequestLineTime);
            }
        }
    }
}

// ---- the whole sign-in ----

std::expected<void, CloudError> sign_in_with(const OAuthClient& client, const std::function<void()>& progress,
                                             const SignInOptions& options) {
    // Google's token exchange needs the client secret as well; for another provider the client ID
    // is enough.
    if (client.client_id.empty() || (client.provider == Provider::GoogleDrive && !client.client_secret)) {
        return std::unexpected(
            CloudError{fmt::format("{} sign-in isn't set up: add the app's client ID to vesk-ballistic.toml",
                                   display_name(client.provider))});
    }
    // 48 random bytes make a verifier of 64 characters. Only its hash goes into the browser's
    // address; the verifier itself is first sent with the code.
    auto verifier = random_token(48);
    if (!verifier) return std::unexpected(verifier.error());
    const std::string challenge = code_challenge(*verifier);
    auto state = random_token(16);
    if (!state) return std::unexpected(state.error());

    auto listener = Listener::open();
    if (!listener) return std::unexpected(listener.error());
    const std::string redirect = redirect_uri(client.provider, listener->port());
    const std::string url = authorize_url(client, redirect, challenge, *state);

    auto cant_open = [&](const std::string& why) {
        return CloudError{
            fmt::format("can't open the browser ({}). Open this address yourself: {}", why, url)};
    };
    // Declared before the launch, so from then on its destructor sees to the launcher on every way
    // out.
    BrowserRun browser;
    auto pid = open_browser(url, options);
    if (!pid) return std::unexpected(cant_open(pid.error()));
    browser.pid = *pid;

    auto code = wait_for_code(*listener, *state, options.timeout, [&]() -> std::expected<void, CloudError> {
        // A launcher that fails ends the wait early, instead of leaving the user in front of a
        // time-out.
        if (auto bad = browser.finished_badly()) return std::unexpected(cant_open(*bad));
        return {};
    });
    if (!code) return std::unexpected(code.error());
    // Called once the code is there and before the token request, which may take a while.
    if (progress) progress();

    // The redirect address must be the same text as in the browser's address, or the provider
    // rejects the code. The verifier proves that this program started the sign-in.
    const FormFields fields = {
        {"grant_type", "authorization_code"}, {"code", *code},
        {"redirect_uri", redirect},           {"code_verifier", *verifier},
        {"scope", client.scope_text()},
    };
    auto body = post_token_form(client, fields);
    OPENSSL_cleanse(verifier->data(), verifier->size());
    if (!body) return std::unexpected(body.error());
    auto reply = parse_token_reply(*body);
    OPENSSL_cleanse(body->data(), body->size());
    if (!reply) return std::unexpected(reply.error());
    // An access token alone soon expires, and the refresh token is the only part of the reply that
    // is saved here.
    if (!reply->refresh_token) {
        return std::unexpected(
            CloudError{"the provider sent no refresh token, so the sign-in can't be kept"});
    }
    return save_refresh_token(client.provider, *reply->refresh_token, client.keyring_service);
}

}  // namespace vesk::api::cloud::signin
