/*
 * Tests the browser sign-in from its small parts up to the whole exchange. Challenge, query and
 * address helpers are checked as plain functions. For the wait, Waiting runs wait_for_code on a
 * thread while the test sends raw requests to the listener's port, and finish() joins before the
 * result is read. For the whole exchange, Road puts a script called xdg-open first on the search
 * path; the script follows the address to FakeProvider and is redirected to the listener with a
 * code, which sign_in_with then trades for tokens at the fake's token address.
 */
#include "api/cloud/signin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/cloud/peer.h"
#include "tests/support/temp_dir.h"

namespace vesk::api::cloud::signin {
namespace {

using namespace std::chrono_literals;
using ::vesk::test::Log;
using ::vesk::test::Peer;
using ::vesk::test::TestKeyring;
namespace fs = std::filesystem;

TEST(Pkce, ChallengeOfTheRfc7636Example) {
    // RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The 16 bits of fb ff fall into 111110, 111111 and 1111 padded to 111100, that is 62, 63 and
    // 60: the two characters that differ from plain base64, then 8.
    EXPECT_EQ(base64_url(std::string("\xfb\xff", 2)), "-_8");
    EXPECT_EQ(base64_url("f"), "Zg");
    EXPECT_EQ(base64_url("fo"), "Zm8");
    EXPECT_EQ(base64_url("foo"), "Zm9v");
}

TEST(Pkce, RandomTokensHaveTheirLengthsAndDiffer) {
    // The argument counts random bytes, not characters: 48 bytes are 384 bits or 64 characters of
    // 6 bits, and 16 bytes are 128 bits, which need 22. The challenge is a 32-byte SHA-256 hash,
    // hence 43.
    auto verifier = random_token(48);
    auto state = random_token(16);
    ASSERT_TRUE(verifier && state);
    EXPECT_EQ(verifier->size(), 64u);
    EXPECT_EQ(state->size(), 22u);
    EXPECT_EQ(code_challenge(*verifier).size(), 43u);
    EXPECT_NE(*random_token(16), *state);
    EXPECT_EQ(verifier->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST(Query, Decode) {
    // A % without two characters after it stays as it is ("100%", "50%4"), but one followed by two
    // that aren't both hex digits makes the whole text invalid. So does %FF, a byte that can't
    // stand in UTF-8. An empty text is valid and stays empty.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a%2Fb+c", "a/b c"}, {"%41%62", "Ab"},      {"100%", "100%"},
        {"50%4", "50%4"},     {"%zz", std::nullopt}, {"%4g", std::nullopt},
        {"%C3%A9", "é"},      {"%FF", std::nullopt}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode(in), out) << in;
}

TEST(Query, SplitSkipsPiecesThatDontDecode) {
    // A bad piece costs only itself. A name without = gets an empty value, and the repeated code
    // is kept in order, so the choice between the two is left to the caller.
    const auto pairs = split_query("code=4%2F0Ab+x&bad=%zz&flag&state=s1&code=second");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"code", "4/0Ab x"}, {"flag", ""}, {"state", "s1"}, {"code", "second"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(split_query("").size() <= 1);
}

TEST(AuthorizeUrl, PairsInOrderPerProvider) {
    auto google = OAuthClient::google("cid.apps", "sec", false);
    EXPECT_EQ(authorize_url(google, "http://127.0.0.1:5555", "CHAL", "ST"),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=cid.apps&response_type=code"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%"
              "2Fdrive.file"
              "&code_challenge=CHAL&code_challenge_method=S256&state=ST&access_type=offline&prompt=consent");
    // OneDrive gets localhost as its redirect host and Google 127.0.0.1. Scopes are joined by %20,
    // not +.
    auto ms = OAuthClient::onedrive("m-id");
    EXPECT_EQ(
        authorize_url(ms, redirect_uri(Provider::OneDrive, 4242), "C", "S"),
        "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=m-id&response_type=code"
        "&redirect_uri=http%3A%2F%2Flocalhost%3A4242&scope=Files.ReadWrite.AppFolder%20offline_access%20User."
        "Read"
        "&code_challenge=C&code_challenge_method=S256&state=S&response_mode=query");
    EXPECT_EQ(redirect_uri(Provider::GoogleDrive, 80), "http://127.0.0.1:80");
}

// A connection to the listener on 127.0.0.1, or on ::1 with `ipv6`; -1 when it can't be made.
int connect_to(std::uint16_t port, bool ipv6 = false) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_addr = in6addr_loopback;
    addr6.sin6_port = htons(port);
    const int connected = ipv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&addr6), sizeof addr6)
                               : ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // A failed connection is closed here, so the caller has a socket to close only when the result
    // isn't negative.
    if (connected != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket bound to ::1 at `port` (0: any), as another local program would make; -1 with errno set when
// it can't be bound.
int bind_ipv6_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // V6ONLY keeps the socket off IPv4, so a conflict concerns ::1 alone. REUSEADDR overlooks old
    // connections still fading out but, on Linux, not a listening socket, so a refusal points to a
    // live listener.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close() may change errno, and the caller tells a taken port from other failures by it.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Sends raw bytes to the listener and gives back everything it answers.
std::string talk(std::uint16_t port, const std::string& bytes, bool ipv6 = false) {
    const int fd = connect_to(port, ipv6);
    if (fd < 0) return "(no connection)";
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // send() may take only part of the bytes. MSG_NOSIGNAL turns a connection closed by the
        // listener into an error instead of a SIGPIPE that would end the test program; an answer
        // may still be waiting then, so reading goes on.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    // The sending side is shut by now, so the listener sees the end of the request, while this
    // side can still receive. The loop below ends when the listener closes the connection.
    std::string answer;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string get(std::uint16_t port, const std::string& target, bool ipv6 = false) {
    return talk(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n", ipv6);
}

// Runs wait_for_code on its own thread while the test plays the browser.
struct Waiting {
    // Opened before the thread starts, so port() is valid at once. The tests connect without
    // waiting for the thread, so open() has to leave the socket listening.
    Listener listener;
    // Starts as an error, because a default std::expected would hold an empty string and pass for
    // a success.
    std::expected<std::string, CloudError> result = std::unexpected(CloudError{"not finished"});
    std::thread thread;

    // The thread starts in the body, after result exists, since the lambda writes to it through
    // this. The state is captured by value because the parameter is gone when the constructor
    // returns.
    Waiting(std::string state, std::chrono::milliseconds timeout) : listener(std::move(*Listener::open())) {
        thread = std::thread([this, state, timeout] { result = wait_for_code(listener, state, timeout); });
    }
    std::uint16_t port() const { return listener.port(); }
    // Call exactly once: a second join() throws, and destroying a thread that was never joined
    // ends the program. Joining also makes the thread's write to result visible here, so no lock
    // is needed.
    const std::expected<std::string, CloudError>& finish() {
        thread.join();
        return result;
    }
};

TEST(WaitForCode, ExtraRequestsGet404ThenTheCodeWithItsStateIsTaken) {
    Waiting w("st8", 20s);
    // Requests with neither a code nor an error aren't answers to the sign-in: they get 404 and
    // the wait goes on.
    EXPECT_EQ(get(w.port(), "/favicon.ico"), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(get(w.port(), "/?foo=bar"), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(talk(w.port(), "GARBAGE\r\n\r\n"), "");
    // The state may stand before the code, and the extra scope is ignored. 4%2Fabc+d decodes to
    // "4/abc d", which is what finish() must return.
    const std::string page = get(w.port(), "/?state=st8&code=4%2Fabc+d&scope=x");
    EXPECT_TRUE(
        page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
    EXPECT_NE(page.find("<p>Signed in. You can close this tab and go back to VeskBallistic.</p></body>"),
              std::string::npos);
    const std::string body = page.substr(page.find("\r\n\r\n") + 4);
    EXPECT_NE(page.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    const auto& code = w.finish();
    ASSERT_TRUE(code.has_value()) << code.error().message;
    EXPECT_EQ(*code, "4/abc d");
}

TEST(WaitForCode, AnswersThatEndTheWait) {
    struct Case {
        std::string target;
        std::string error;
        std::string page;
    };
    // The state is judged before the refusal: the same access_denied gives "refused" with st8 and
    // "didn't match" without. st8x starts with the right state, so comparing just the beginning
    // would let it through.
    const std::vector<Case> cases = {
        {"/?error=access_denied&error_description=The+user+said+no&state=st8",
         "sign-in refused: access_denied The user said no", "Sign-in was refused."},
        {"/?error=access_denied&state=st8", "sign-in refused: access_denied", "Sign-in was refused."},
        // A refusal or a code is only believed with this sign-in's own state.
        {"/?error=access_denied", "sign-in answer didn't match (state)", "This sign-in didn't match."},
        {"/?error=access_denied&state=other", "sign-in answer didn't match (state)",
         "This sign-in didn't match."},
        {"/?code=abc&state=st8x", "sign-in answer didn't match (state)", "This sign-in didn't match."},
        {"/?code=abc", "sign-in answer didn't match (state)", "This sign-in didn't match."},
    };
    for (const auto& c : cases) {
        Waiting w("st8", 20s);
        const std::string page = get(w.port(), c.target);
        EXPECT_NE(page.find(c.page), std::string::npos) << c.target << "\n" << page;
        const auto& result = w.finish();
        ASSERT_FALSE(result.has_value()) << c.target;
        EXPECT_EQ(result.error().message, c.error) << c.target;
    }
}

TEST(WaitForCode, RequestLineOver8KiBIsRefusedAndTheWaitGoesOn) {
    Waiting w("s", 20s);
    // Code and state are in order, so the length alone is the ground for refusal: over 9000
    // characters against a limit of 8192.
    const std::string long_target = "/?code=" + std::string(9000, 'a') + "&state=s";
    EXPECT_TRUE(get(w.port(), long_target).starts_with("HTTP/1.1 414 "));
    EXPECT_NE(get(w.port(), "/?code=short&state=s").find("Signed in."), std::string::npos);
    const auto& code = w.finish();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, "short");
}

TEST(WaitForCode, IdleConnectionsDontHoldUpTheBrowser) {
    // Local programs that connect and send nothing, or half a request line, each get 5 s; served one
    // after another they would delay the redirect by minutes. More of them than are served at once.
    Waiting w("s", 60s);
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = connect_to(w.port());
        ASSERT_GE(fd, 0);
        // Odd ones send the 11 bytes of an unfinished request line, so 20 connections are silent
        // and 20 stop halfway.
        if (i % 2 == 1) (void)::send(fd, "GET /?code=", 11, MSG_NOSIGNAL);
        idle.push_back(fd);
    }
    // Comes last, behind the 40. At 5 s each in turn they would take 200 s, more than the 60 s of
    // the wait.
    EXPECT_NE(get(w.port(), "/?code=real&state=s").find("Signed in."), std::string::npos);
    const auto& code = w.finish();
    for (const int fd : idle) ::close(fd);
    ASSERT_TRUE(code.has_value()) << code.error().message;
    EXPECT_EQ(*code, "real");
}

// The browser may take "localhost" for ::1 as well as for 127.0.0.1: the listener holds both at its port,
// so no other local program can listen where the redirect goes, and the code arrives over either.
TEST(WaitForCode, BothLoopbackAddressesAreHeldAndServed) {
    // Port 0 asks whether ::1 can be bound at all; without it the failure below would prove
    // nothing.
    if (const int probe = bind_ipv6_loopback(0); probe < 0) {
        GTEST_SKIP() << "no IPv6 loopback here";
    } else {
        ::close(probe);
    }
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
        Waiting w("s", 20s);
        const int intruder = bind_ipv6_loopback(w.port());
        // Saved at once, before close() or a check can overwrite it.
        const int bind_error = errno;
        if (intruder >= 0) ::close(intruder);
        EXPECT_LT(intruder, 0);
        EXPECT_EQ(bind_error, EADDRINUSE);
        EXPECT_NE(get(w.port(), "/?code=c" + std::to_string(ipv6) + "&state=s", ipv6).find("Signed in."),
                  std::string::npos);
        const auto& code = w.finish();
        ASSERT_TRUE(code.has_value()) << code.error().message;
        EXPECT_EQ(*code, "c" + std::to_string(ipv6));
    }
}

TEST(WaitForCode, TimesOutWithoutAnAnswer) {
    // The message's 5 minutes are fixed text: they appear here after a wait of 300 ms.
    Waiting w("s", 300ms);
    const auto& result = w.finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "sign-in timed out (5 minutes)");
}

// ---- the whole road: launcher, fake provider, listener, code exchange, keyring ----

using ::vesk::test::TempDir;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in for xdg-open: records its arguments and whether it inherited the sign-in listener, then
// follows the address like a browser (redirects included). `$done_fd` names the write end of a pipe
// that it inherits; the following browser writes "done" there when it has written everything.
void write_launcher(const fs::path& dir, const std::string& body, int done_fd) {
    const fs::path script = dir / "xdg-open";
    // The temporary stream closes at the end of this statement, which has to happen before the
    // script is run: Linux refuses to execute a file that is open for writing.
    std::ofstream(script) << "#!/bin/sh\ndone_fd=" << done_fd << "\n" << body;
    fs::permissions(script, fs::perms::owner_all);
}

// The shell part records the argument count, then exec replaces it with Python; the quoted 'PY'
// keeps the shell from expanding anything in the program. The program counts its open sockets
// whose local port is that of redirect_uri, looking at duplicates so that no original is closed.
// Next it saves the address and opens it, following the provider's redirect to the listener.
// "done" is written last, so reading it means that all the files are there.
constexpr const char* kFollowingBrowser = R"SH(printf '%s\n' "$#" > "$(dirname "$0")/argc"
exec /usr/bin/python3 - "$1" "$(dirname "$0")" "$done_fd" <<'PY'
import os, socket, sys, urllib.parse, urllib.request
url, out, done_fd = sys.argv[1], sys.argv[2], int(sys.argv[3])
query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
port = urllib.parse.urlsplit(query["redirect_uri"][0]).port
inherited = 0
for name in os.listdir("/proc/self/fd"):
    fd = int(name)
    try:
        if not os.readlink(f"/proc/self/fd/{fd}").startswith("socket:"):
            continue
        s = socket.socket(fileno=os.dup(fd))
        if s.getsockname()[1] == port:
            inherited += 1
        s.close()
    except OSError:
        pass
open(os.path.join(out, "inherited"), "w").write(str(inherited))
open(os.path.join(out, "url"), "w").write(url)
page = urllib.request.urlopen(url, timeout=30).read().decode()
open(os.path.join(out, "page"), "w").write(page)
os.write(done_fd, b"done\n")
PY
)SH";

// The provider's sign-in page and token address in one server. The first handler stores the
// challenge and redirect address, and the second checks them against the verifier and address it
// is sent. Mismatches go to problems, for the test to look at once sign_in_with has returned. Set
// token_reply before starting peer, as the handlers run on the server's threads.
struct FakeProvider {
    Peer peer;
    Log<std::string> problems;
    Log<std::string> token_order;
    std::mutex mutex;
    std::string challenge;
    std::string redirect;
    std::string token_reply = R"({"access_token":"acc","expires_in":3599,"refresh_token":"refresh-new"})";

    FakeProvider(const std::string& authorize_path, const std::string& token_path,
                 const OAuthClient& client) {
        peer.http.Get(authorize_path, [this, client](const httplib::Request& req, httplib::Response& res) {
            auto want = [&](const char* name, const std::string& value) {
                if (req.get_param_value(name) != value)
                    problems.add(fmt::format("{}={}", name, req.get_param_value(name)));
            };
            want("client_id", client.client_id);
            want("response_type", "code");
            want("scope", client.scope_text());
            want("code_challenge_method", "S256");
            if (client.provider == Provider::GoogleDrive) {
                want("access_type", "offline");
                want("prompt", "consent");
            } else {
                want("response_mode", "query");
            }
            {
                std::lock_guard lock(mutex);
                challenge = req.get_param_value("code_challenge");
                redirect = req.get_param_value("redirect_uri");
            }
            // The code goes out as the%2Fcode and must come back to the token address as
            // "the/code", so it has to be decoded once on the way. The state is returned
            // unchanged.
            res.set_redirect(req.get_param_value("redirect_uri") + "/?code=the%2Fcode&state=" +
                             httplib::detail::encode_query_param(req.get_param_value("state")));
        });
        peer.http.Post(token_path, [this, client](const httplib::Request& req, httplib::Response& res) {
            std::string names;
            // Collects the names in the order sent: "code=x&scope=y" gives "code,scope,". The
            // first piece ends at 6, the second at the size, 14; start is then 15 and the loop
            // ends. With <=, a trailing & also shows up, as an empty name.
            for (std::size_t start = 0; start <= req.body.size();) {
                auto amp = req.body.find('&', start);
                if (amp == std::string::npos) amp = req.body.size();
                const std::string piece = req.body.substr(start, amp - start);
                names += piece.substr(0, piece.find('=')) + ",";
                start = amp + 1;
            }
            token_order.add(names);
            std::lock_guard lock(mutex);
            auto want = [&](const char* name, const std::string& value) {
                if (req.get_param_value(name) != value)
                    problems.add(fmt::format("{}={}", name, req.get_param_value(name)));
            };
            want("grant_type", "authorization_code");
            want("code", "the/code");
            want("redirect_uri", redirect);
            want("scope", client.scope_text());
            want("client_id", client.client_id);
            // Without a secret an empty value is wanted, which a missing parameter also gives;
            // that it is really left out shows in token_order.
            want("client_secret", client.client_secret.value_or(""));
            // Ties the two requests together: hashing the verifier must give the challenge that
            // the sign-in page received.
            if (code_challenge(req.get_param_value("code_verifier")) != challenge) problems.add("verifier");
            if (req.get_param_value("code_verifier").size() != 64) problems.add("verifier length");
            res.set_content(token_reply, "application/json");
        });
    }
};

struct Road {
    TempDir dir;
    TestKeyring ring;
    SignInOptions options;
    int done_read = -1;
    int done_write = -1;  // inherited by the launcher, so the pipe ends only when the launcher has

    explicit Road(const std::string& launcher) {
        int fds[2];
        // Both ends start out closed to child processes; then the flag is cleared on the write end
        // alone, because the launcher must hold that one open.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            done_read = fds[0];
            done_write = fds[1];
            (void)::fcntl(done_write, F_SETFD, 0);
        }
        write_launcher(dir.path(), launcher, done_write);
        const char* path = std::getenv("PATH");
        // The test's folder stands first, so its xdg-open is found before an installed one.
        options.browser_search_path = dir.path().string() + ":" + (path ? path : "/usr/bin:/bin");
        options.timeout = 60s;
    }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;
    // Waits before the members go, so the folder isn't removed while the browser still writes to
    // it.
    ~Road() { (void)browser_finished(); }

    // Waits until the launcher and everything it started have ended, and gives what they wrote to the
    // pipe: the sign-in can end before its browser has read and recorded the page.
    std::string browser_finished() {
        // This process's copy of the write end goes first, or read() would never see the end of
        // the pipe. The exchange leaves -1, so a second call, such as the destructor's, closes
        // nothing again and returns an empty string.
        if (done_write >= 0) ::close(std::exchange(done_write, -1));
        std::string got;
        if (done_read < 0) return got;
        char buf[64];
        for (;;) {
            const ssize_t n = ::read(done_read, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        ::close(std::exchange(done_read, -1));
        return got;
    }
};

TEST(SignIn, GoogleAndMicrosoftWholeRoad) {
    VESK_REQUIRE_KEYRING();
    for (const bool google : {true, false}) {
        Road road(kFollowingBrowser);
        OAuthClient client = google ? OAuthClient::google("g-client.apps", "g-secret", false)
                                    : OAuthClient::onedrive("ms-client");
        client.keyring_service = road.ring.service();
        FakeProvider provider(google ? "/o/oauth2/v2/auth" : "/common/oauth2/v2.0/authorize",
                              google ? "/token" : "/common/oauth2/v2.0/token", client);
        // The port is known only after start(), so the addresses can't be filled in sooner.
        provider.peer.start();
        client.addresses = ProviderAddresses::all_at(provider.peer.base());

        int progress = 0;
        auto result = sign_in_with(
            client, [&] { ++progress; }, road.options);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(progress, 1);
        EXPECT_TRUE(provider.problems.items().empty()) << provider.problems.items()[0];
        // The names show what a value check can't: their order, and that OneDrive sends no
        // client_secret at all.
        const std::string order =
            google ? "grant_type,code,redirect_uri,code_verifier,scope,client_id,client_secret,"
                   : "grant_type,code,redirect_uri,code_verifier,scope,client_id,";
        EXPECT_EQ(provider.token_order.items(), std::vector<std::string>{order});
        EXPECT_EQ(saved_refresh_token(client.provider, road.ring.service()), "refresh-new");
        // Has to come before the files are read: sign_in_with can return while the browser is
        // still saving the page.
        ASSERT_EQ(road.browser_finished(), "done\n");
        // The address reached the launcher as one argument, and the listener's socket did not.
        EXPECT_EQ(read_text(road.dir.path() / "argc"), "1\n");
        EXPECT_TRUE(
            read_text(road.dir.path() / "url").starts_with(client.authorize_endpoint() + "?client_id="));
        EXPECT_EQ(read_text(road.dir.path() / "inherited"), "0");
        EXPECT_NE(read_text(road.dir.path() / "page").find("Signed in."), std::string::npos);
        EXPECT_NE(provider.redirect.find(google ? "http://127.0.0.1:" : "http://localhost:"),
                  std::string::npos);
    }
}

TEST(SignIn, NoRefreshTokenIsNotKept) {
    Road road(kFollowingBrowser);
    OAuthClient client = OAuthClient::onedrive("ms-client");
    client.keyring_service = road.ring.service();
    FakeProvider provider("/common/oauth2/v2.0/authorize", "/common/oauth2/v2.0/token", client);
    // The exchange works and brings an access token, but without a refresh token the sign-in
    // counts as failed and nothing may be saved.
    provider.token_reply = R"({"access_token":"acc","expires_in":3599})";
    provider.peer.start();
    client.addresses = ProviderAddresses::all_at(provider.peer.base());
    auto result = sign_in_with(
        client, [] {}, road.options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "the provider sent no refresh token, so the sign-in can't be kept");
    EXPECT_FALSE(saved_refresh_token(Provider::OneDrive, road.ring.service()).has_value());
}

TEST(SignIn, RefusedExchangeEndsWithTheProvidersError) {
    Road road(kFollowingBrowser);
    OAuthClient client = OAuthClient::google("g", "s", true);
    client.keyring_service = road.ring.service();
    FakeProvider provider("/o/oauth2/v2/auth", "/token", client);
    // Sent with status 200, so the error has to be recognised from the body.
    provider.token_reply = R"({"error":"invalid_grant","error_description":"Bad Request"})";
    provider.peer.start();
    client.addresses = ProviderAddresses::all_at(provider.peer.base());
    int progress = 0;
    auto result = sign_in_with(
        client, [&] { ++progress; }, road.options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "sign-in refused: invalid_grant Bad Request");
    EXPECT_EQ(progress, 1);
    EXPECT_FALSE(saved_refresh_token(Provider::GoogleDrive, road.ring.service()).has_value());
}

TEST(SignIn, NotSetUp) {
    int progress = 0;
    // A blank secret counts as missing, and so does the empty ID below. Neither call gets as far
    // as the callback.
    auto google = sign_in_with(OAuthClient::google("id", " ", false), [&] { ++progress; });
    ASSERT_FALSE(google.has_value());
    EXPECT_EQ(google.error().message,
              "Google Drive sign-in isn't set up: add the app's client ID to vesk-ballistic.toml");
    auto ms = sign_in_with(OAuthClient::onedrive(""), [&] { ++progress; });
    ASSERT_FALSE(ms.has_value());
    EXPECT_EQ(ms.error().message,
              "Microsoft OneDrive sign-in isn't set up: add the app's client ID to vesk-ballistic.toml");
    EXPECT_EQ(progress, 0);
}

TEST(SignIn, BrowserThatCantBeOpened) {
    for (const bool missing : {true, false}) {
        // Ends at once with status 3 and never follows the address, so no provider is needed and
        // the one below appears only in the message.
        Road road("exit 3\n");
        OAuthClient client = OAuthClient::onedrive("ms-client");
        client.keyring_service = road.ring.service();
        client.addresses = ProviderAddresses::all_at("http://127.0.0.1:9");
        if (missing) road.options.browser = "vesk-no-such-launcher";
        // A sign-in that waited for the browser's answer instead would outlast the test's own time limit.
        road.options.timeout = std::chrono::hours(1);
        auto result = sign_in_with(
            client, [] {}, road.options);
        ASSERT_FALSE(result.has_value());
        const std::string& text = result.error().message;
        // The address in the message is compared up to the client ID; what follows holds the port,
        // challenge and state, which change from run to run.
        const std::string why = missing ? "No such file or directory" : "the launcher ended with status 3";
        EXPECT_TRUE(text.starts_with("can't open the browser (" + why + "). Open this address yourself: " +
                                     "http://127.0.0.1:9/common/oauth2/v2.0/authorize?client_id=ms-client&"))
            << text;
    }
}

}  // namespace
}  // namespace vesk::api::cloud::signin
