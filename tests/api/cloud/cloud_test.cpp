/*
 * Exercises the cloud sign-in and request code from small text helpers up to whole HTTP exchanges.
 * The first tests feed tables of input to the encoders, the Retry-After reader and the token-reply
 * parser, with no network. Later ones start a local HTTP peer, point a client's addresses at it
 * and let Auth make real calls: a refresh posted to the token endpoint, then the API request
 * carrying the bearer token it returned. ProviderPeer scripts the token answers and logs what
 * arrived, so a test can check both the result and the traffic. Routes are registered before the
 * peer starts, and Auth's sleep hook is replaced so that retry waits take no time.
 */
#include "api/cloud/cloud.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/cloud/peer.h"

namespace vesk::api::cloud {
namespace {

using namespace std::chrono_literals;
using ::vesk::test::ClosedPort;
using ::vesk::test::Log;
using ::vesk::test::Peer;
using ::vesk::test::TestKeyring;

// Letters, digits and - . _ ~ pass through; any other byte becomes % and two uppercase hex digits.
// The work is done on UTF-8 bytes, not characters, so é gives two escapes and the four-byte emoji
// four. A space is %20, not the + of form encoding, which is why a literal + must itself be
// escaped, as %2B.
TEST(Encoding, EncKeepsUnreservedAndEncodesEveryOtherByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"it's #1?&=+", "it%27s%20%231%3F%26%3D%2B"},
        {"é", "%C3%A9"},
        {"\xF0\x9F\x8E\xAF", "%F0%9F%8E%AF"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(enc(in), out) << in;
}

// A slash separates pieces and is kept, while a space or # inside a piece is escaped. The first
// case splits into "", " My Rifles ", "", "Profiles #2" and ""; once trimmed, two pieces are left.
// A path of blanks and slashes gives an empty string, not an error.
TEST(Encoding, EncPathDropsEmptyPiecesAndEncodesEachPiece) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/ My Rifles //Profiles #2/", "My%20Rifles/Profiles%20%232"},
        {"VeskBallistic/Profiles", "VeskBallistic/Profiles"},
        {"Zürich", "Z%C3%BCrich"},
        {"  / /  ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(enc_path(in), out) << in;
}

// The value is trimmed, may carry a leading plus and is capped, so "120" waits 10 seconds; zero is
// taken as it is. Absent, negative, fractional and date values fall back to 2. The last two rows
// mark the edge of an unsigned 64-bit number: 18446744073709551615 still fits and is capped to 10,
// while one more overflows, counts as unreadable and gives 2.
TEST(RetryAfter, WholeSecondsUpToTenElseTwo) {
    const std::vector<std::pair<std::optional<std::string>, long>> cases = {
        {std::nullopt, 2},
        {"", 2},
        {"5", 5},
        {"+7", 7},
        {" 3 ", 3},
        {"120", 10},
        {"0", 0},
        {"+", 2},
        {"-1", 2},
        {"1.5", 2},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 2},
        {"99999999999999999999999", 2},
        {"18446744073709551615", 10},
        {"18446744073709551616", 2},
    };
    for (const auto& [header, seconds] : cases) {
        // The view borrows the characters of header, which lives in the table and so outlasts the
        // call.
        const auto view = header ? std::optional<std::string_view>(*header) : std::nullopt;
        EXPECT_EQ(retry_after_wait(view).count(), seconds) << header.value_or("(none)");
    }
}

TEST(TokenReply, ReadsTokenLifetimeAndRefreshToken) {
    auto full = parse_token_reply(R"({"access_token":"A1","expires_in":1800,"refresh_token":"R2"})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->access_token, "A1");
    EXPECT_EQ(full->expires_in_s, 1800u);
    EXPECT_EQ(full->refresh_token, "R2");

    // Missing, negative or fractional lifetimes count as one hour; a non-text refresh token as none.
    for (const char* body :
         {R"({"access_token":"A"})", R"({"access_token":"A","expires_in":-5})",
          R"({"access_token":"A","expires_in":"60"})", R"({"access_token":"A","expires_in":2.5})",
          R"({"access_token":"A","refresh_token":7})"}) {
        // The reply as a whole still succeeds in each case, because its access token is text. A
        // lifetime sent as text, "60", is not converted but replaced by 3600 as well.
        auto reply = parse_token_reply(body);
        ASSERT_TRUE(reply.has_value()) << body;
        EXPECT_EQ(reply->expires_in_s, 3600u) << body;
        EXPECT_FALSE(reply->refresh_token.has_value()) << body;
    }
}

// The refusal text is built from error and, when present, error_description after a space. Valid
// JSON without a text access token, even an array, gets one fixed message. A body that isn't JSON
// gets a prefix followed by parser detail, so the test compares just the prefix.
TEST(TokenReply, Failures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"error":"invalid_grant","error_description":"Token has been revoked."})",
         "sign-in refused: invalid_grant Token has been revoked."},
        {R"({"error":"invalid_grant"})", "sign-in refused: invalid_grant"},
        {R"({"token_type":"Bearer"})", "no access token in the reply"},
        {R"({"access_token":42})", "no access token in the reply"},
        {R"([1,2])", "no access token in the reply"},
    };
    for (const auto& [body, text] : cases) {
        auto reply = parse_token_reply(body);
        ASSERT_FALSE(reply.has_value()) << body;
        EXPECT_EQ(reply.error().message, text);
    }
    auto bad = parse_token_reply("<html>oops</html>");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message.starts_with("bad token reply: ")) << bad.error().message;
}

// Breaks the body in three ways around a token: a string cut off before its closing quote, a value
// without quotes, and a byte that is not valid UTF-8. A JSON parser's own message may quote the
// text it last read, so it can't be passed on unchanged.
TEST(TokenReply, ParserMessageNeverQuotesTheBody) {
    // A cut-off answer must not carry the token it held into an error text.
    for (const char* body : {R"({"access_token":"ya29.SECRETSECRET)", R"({"access_token":ya29.SECRETSECRET})",
                             "{\"refresh_token\":\"1//SECRETSECRET\xff\"}"}) {
        auto reply = parse_token_reply(body);
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().message.starts_with("bad token reply: ")) << reply.error().message;
        EXPECT_EQ(reply.error().message.find("SECRET"), std::string::npos) << reply.error().message;
    }
}

// Ids and secrets are trimmed, so a value pasted with spaces or a newline still works, and a
// secret of blanks counts as absent rather than empty. The last argument of google() picks the
// scope: false gives drive.file, true gives drive.appdata. No request is sent; the production
// addresses are compared as text.
TEST(Clients, ScopesSecretsAndProductionAddresses) {
    const auto folder = OAuthClient::google("  gid  ", "  ", false);
    EXPECT_EQ(folder.client_id, "gid");
    EXPECT_FALSE(folder.client_secret.has_value());
    EXPECT_EQ(folder.scope_text(), "https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(folder.token_endpoint(), "https://oauth2.googleapis.com/token");
    EXPECT_EQ(folder.authorize_endpoint(), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(folder.keyring_service, "VeskBallistic");

    const auto app_data = OAuthClient::google("gid", " sec ", true);
    EXPECT_EQ(app_data.client_secret, "sec");
    EXPECT_EQ(app_data.scope_text(), "https://www.googleapis.com/auth/drive.appdata");

    const auto ms = OAuthClient::onedrive(" mid\n");
    EXPECT_EQ(ms.client_id, "mid");
    // Microsoft issues a refresh token only when offline_access is among the scopes, so dropping
    // it would end saved sign-ins.
    EXPECT_EQ(ms.scope_text(), "Files.ReadWrite.AppFolder offline_access User.Read");
    EXPECT_EQ(ms.token_endpoint(), "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(ms.authorize_endpoint(), "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    EXPECT_EQ(ms.addresses.api_base, "https://graph.microsoft.com");
    EXPECT_EQ(display_name(Provider::OneDrive), "Microsoft OneDrive");
    EXPECT_EQ(keyring_user(Provider::GoogleDrive), "google_drive");
}

// Entries are kept per provider under one service name: saving for Google Drive leaves OneDrive
// without a token, and a second save replaces the first. The service name from the test ring is
// passed to each call, so the entries stay apart from those of the application.
TEST(Keyring, SaveReadReplaceAndSignOut) {
    VESK_REQUIRE_KEYRING();
    TestKeyring ring;
    EXPECT_FALSE(saved_refresh_token(Provider::GoogleDrive, ring.service()).has_value());
    ASSERT_TRUE(save_refresh_token(Provider::GoogleDrive, "first", ring.service()).has_value());
    EXPECT_EQ(saved_refresh_token(Provider::GoogleDrive, ring.service()), "first");
    EXPECT_FALSE(saved_refresh_token(Provider::OneDrive, ring.service()).has_value());

    ASSERT_TRUE(save_refresh_token(Provider::GoogleDrive, "second", ring.service()).has_value());
    EXPECT_EQ(saved_refresh_token(Provider::GoogleDrive, ring.service()), "second");

    auto client = OAuthClient::google("id", "secret", false);
    // A client from google() names the production keyring service, so this must be replaced before
    // from_saved, which looks the token up under the client's own service name.
    client.keyring_service = ring.service();
    auto auth = Auth::from_saved(client);
    ASSERT_TRUE(auth.has_value());
    EXPECT_EQ(auth->refresh_token, "second");
    // A saved sign-in restores the refresh token alone. With no access token held, the first call
    // has to refresh.
    EXPECT_FALSE(auth->access.has_value());

    ASSERT_TRUE(sign_out(Provider::GoogleDrive, ring.service()).has_value());
    EXPECT_FALSE(saved_refresh_token(Provider::GoogleDrive, ring.service()).has_value());
    EXPECT_FALSE(Auth::from_saved(client).has_value());
    // Signing out again, or of a provider never signed in to, is not an error.
    EXPECT_TRUE(sign_out(Provider::GoogleDrive, ring.service()).has_value());
    EXPECT_TRUE(sign_out(Provider::OneDrive, ring.service()).has_value());
}

// A provider peer: a token endpoint and an API that a test scripts answer by answer.
struct ProviderPeer {
    // The constructor registers the token routes but does not start the peer; a test adds its own
    // API routes and then starts it.
    Peer peer;
    // Fields of each token request for lookup by name. httplib keeps them in a multimap sorted by
    // key, so the order in which they were sent is lost here.
    Log<httplib::Params> token_forms;
    // Field names in the order sent, each followed by a comma, then "|" and the content type.
    Log<std::string> token_form_order;
    // Authorization headers, filled by the API routes of those tests that check them; the token
    // routes add nothing.
    Log<std::string> bearers;
    // Guards token_calls, which the server's threads write and the test thread reads.
    std::mutex mutex;
    std::vector<std::string> token_replies;  // answered in turn; the last one repeats
    std::size_t token_calls = 0;

    // Serves one handler under both Google's and Microsoft's token paths, so the same peer can
    // play either provider. The handler captures this, which stays valid because the mutex member
    // keeps the struct from being copied or moved.
    explicit ProviderPeer(std::vector<std::string> replies) : token_replies(std::move(replies)) {
        auto token = [this](const httplib::Request& req, httplib::Response& res) {
            token_forms.add(req.params);
            std::string names;
            // Reads the raw body, where the order is still intact: "a=1&b=2" gives "a,b,".
            for (const auto& piece : split(req.body)) names += piece.substr(0, piece.find('=')) + ",";
            token_form_order.add(names + "|" + req.get_header_value("Content-Type"));
            std::lock_guard lock(mutex);
            // With three replies, calls 0, 1 and 2 get replies 0, 1 and 2, and call 5 gets reply 2
            // again. The list needs at least one entry, since size() - 1 would wrap around on an
            // empty one.
            const std::size_t i = std::min(token_calls, token_replies.size() - 1);
            ++token_calls;
            res.set_content(token_replies[i], "application/json");
        };
        peer.http.Post("/token", token);
        peer.http.Post("/common/oauth2/v2.0/token", token);
    }

    // Cuts at each & and keeps empty pieces, so an empty body gives one empty string. The loop
    // also runs with start equal to the size, which gives "a&" its final empty piece; start then
    // moves to size + 1 and the loop ends.
    static std::vector<std::string> split(const std::string& body) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= body.size()) {
            auto amp = body.find('&', start);
            if (amp == std::string::npos) amp = body.size();
            out.push_back(body.substr(start, amp - start));
            start = amp + 1;
        }
        return out;
    }

    std::size_t refreshes() {
        std::lock_guard lock(mutex);
        return token_calls;
    }

    // Builds an Auth that has a refresh token but no access token. All provider addresses lead to
    // the peer, so no real service is contacted. The keyring service is the test's own, because a
    // call may save a new refresh token. It reads the peer's base address, and the tests call it
    // after start().
    Auth auth(const TestKeyring& ring, std::vector<long>* waits = nullptr,
              Provider provider = Provider::GoogleDrive) {
        Auth a;
        a.client = provider == Provider::GoogleDrive ? OAuthClient::google("the-id", "the-secret", false)
                                                     : OAuthClient::onedrive("the-id");
        a.client.addresses = ProviderAddresses::all_at(peer.base());
        a.client.keyring_service = ring.service();
        a.refresh_token = "refresh-0";
        // Notes the wait, or drops it when waits is null, and returns at once. The hook keeps the
        // raw pointer, so the vector must outlive the Auth.
        a.sleep = [waits](std::chrono::seconds s) {
            if (waits) waits->push_back(static_cast<long>(s.count()));
        };
        return a;
    }
};

// Token endpoints report a refusal as JSON with a 400 status, so the body has to come back
// whatever the status, for parse_token_reply to read. Failing to reach the server at all is an
// error instead, and names the provider.
TEST(TokenPost, FieldsInOrderThenClientFieldsAndAnyStatusGivesTheBody) {
    Peer peer;
    Log<std::string> bodies;
    peer.http.Post("/common/oauth2/v2.0/token", [&](const httplib::Request& req, httplib::Response& res) {
        bodies.add(req.body + "|" + req.get_header_value("Content-Type"));
        res.status = 400;
        res.set_content(R"({"error":"invalid_request"})", "application/json");
    });
    peer.start();
    // The space in the id shows that client fields are encoded too, as my%20id. This client has no
    // secret, so client_id is the last field.
    auto client = OAuthClient::onedrive("my id");
    client.addresses = ProviderAddresses::all_at(peer.base());
    auto body = post_token_form(client, {{"grant_type", "refresh_token"}, {"scope", "a b"}});
    ASSERT_TRUE(body.has_value()) << body.error().message;
    EXPECT_EQ(*body, R"({"error":"invalid_request"})");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies.items()[0],
              "grant_type=refresh_token&scope=a%20b&client_id=my%20id|application/x-www-form-urlencoded");

    const ClosedPort gone;
    // Port 0 is not a usable destination, so the test stops here rather than fail to connect for
    // the wrong reason.
    ASSERT_GT(gone.port(), 0);
    client.addresses = ProviderAddresses::all_at(gone.base());
    auto unreachable = post_token_form(client, {});
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().message.starts_with("can't reach Microsoft OneDrive: "))
        << unreachable.error().message;
}

// A 307 asks the client to repeat the POST, body included, at the new address, which would hand
// the client secret and refresh token to another server. The redirect's own body must come back
// instead, with nothing logged at the second peer.
TEST(TokenPost, RedirectIsNotFollowedWithTheSecrets) {
    Peer elsewhere;
    Log<std::string> seen;
    // The pattern takes a POST to any path, so a followed redirect would be logged wherever it
    // landed.
    elsewhere.http.Post(".*", [&](const httplib::Request& req, httplib::Response&) { seen.add(req.body); });
    elsewhere.start();
    Peer peer;
    peer.http.Post("/token", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", elsewhere.base() + "/token");
        res.set_content("moved", "text/plain");
    });
    peer.start();
    auto client = OAuthClient::google("id", "the-secret", false);
    client.addresses = ProviderAddresses::all_at(peer.base());
    auto body = post_token_form(client, {{"refresh_token", "the-refresh-token"}});
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "moved");
    EXPECT_EQ(seen.size(), 0u);
}

// The first call holds no access token and refreshes; the next two find one that is good for most
// of an hour and go straight to the API.
TEST(AuthCall, RefreshesOnceThenUsesTheCachedToken) {
    TestKeyring ring;
    ProviderPeer p({R"({"access_token":"acc-1","expires_in":3600})"});
    p.peer.http.Get("/api/thing", [&](const httplib::Request& req, httplib::Response& res) {
        p.bearers.add(req.get_header_value("Authorization"));
        res.set_content("hello", "text/plain");
    });
    p.peer.start();
    auto auth = p.auth(ring);
    // Read before the first call, so the token can't have arrived earlier. With the clock read
    // again after the calls, this boxes in the cache limit without knowing the exact arrival: 3600
    // - 120 = 3480 seconds after it.
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        auto got = auth.call("GET", p.peer.base() + "/api/thing", std::nullopt, std::nullopt);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        // The result has two levels: the outer one is success or error, and the inner one is the
        // body, empty when the server answered 404.
        EXPECT_EQ(got->value_or("(404)"), "hello");
    }
    EXPECT_EQ(p.refreshes(), 1u);
    EXPECT_EQ(p.bearers.items(), std::vector<std::string>(3, "Bearer acc-1"));
    ASSERT_EQ(p.token_forms.size(), 1u);
    const auto form = p.token_forms.items()[0];
    EXPECT_EQ(form.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(form.find("refresh_token")->second, "refresh-0");
    EXPECT_EQ(form.find("scope")->second, "https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(form.find("client_id")->second, "the-id");
    EXPECT_EQ(form.find("client_secret")->second, "the-secret");
    EXPECT_EQ(p.token_form_order.items()[0],
              "grant_type,refresh_token,scope,client_id,client_secret,|application/x-www-form-urlencoded");
    // The cache holds the token for its lifetime less two minutes, counted from when it arrived.
    ASSERT_TRUE(auth.access.has_value());
    EXPECT_GE(auth.access->until, before + 3480s);
    EXPECT_LE(auth.access->until, std::chrono::steady_clock::now() + 3480s);
    // The same refresh token sent back writes nothing to the keyring.
    EXPECT_FALSE(saved_refresh_token(Provider::GoogleDrive, ring.service()).has_value());
}

// A 60-second lifetime less the two-minute margin has already run out on arrival, so the token
// serves the call that fetched it and the next call refreshes again. The reply also brings
// refresh-1, which must replace refresh-0 both in the Auth and in the keyring, or a restart would
// use the old one.
TEST(AuthCall, ShortLivedTokenIsRefreshedEveryCallAndNewRefreshTokenIsSaved) {
    VESK_REQUIRE_KEYRING();
    TestKeyring ring;
    ProviderPeer p({R"({"access_token":"acc-short","expires_in":60,"refresh_token":"refresh-1"})"});
    p.peer.http.Get("/api/thing", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    p.peer.start();
    auto auth = p.auth(ring);
    ASSERT_TRUE(auth.call("GET", p.peer.base() + "/api/thing", std::nullopt, std::nullopt).has_value());
    ASSERT_TRUE(auth.call("GET", p.peer.base() + "/api/thing", std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(p.refreshes(), 2u);
    EXPECT_EQ(auth.refresh_token, "refresh-1");
    EXPECT_EQ(saved_refresh_token(Provider::GoogleDrive, ring.service()), "refresh-1");
    // The second refresh already used the new token.
    EXPECT_EQ(p.token_forms.items()[1].find("refresh_token")->second, "refresh-1");
}

// The replies run on across both halves. The first call sends acc-1, gets a 401, refreshes and
// succeeds with acc-2. With no lifetime given, acc-2 counts as good for an hour, so the second
// call starts with it, gets a 401, refreshes to acc-3, gets another 401 and gives up. That makes
// three refreshes; without the limit of one per call it would never end.
TEST(AuthCall, OneRefreshOn401ThenTheStatusIsReported) {
    TestKeyring ring;
    ProviderPeer p(
        {R"({"access_token":"acc-1"})", R"({"access_token":"acc-2"})", R"({"access_token":"acc-3"})"});
    // Atomic because the route runs on a server thread.
    std::atomic<int> calls{0};
    p.peer.http.Get("/api/once", [&](const httplib::Request& req, httplib::Response& res) {
        p.bearers.add(req.get_header_value("Authorization"));
        if (calls++ == 0) {
            res.status = 401;
            return;
        }
        res.set_content("ok", "text/plain");
    });
    p.peer.http.Get("/api/always", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error":"expired"})", "application/json");
    });
    p.peer.start();
    auto auth = p.auth(ring);
    auto once = auth.call("GET", p.peer.base() + "/api/once", std::nullopt, std::nullopt);
    ASSERT_TRUE(once.has_value()) << once.error().message;
    EXPECT_EQ(**once, "ok");
    EXPECT_EQ(p.bearers.items(), (std::vector<std::string>{"Bearer acc-1", "Bearer acc-2"}));

    auto always = auth.call("GET", p.peer.base() + "/api/always", std::nullopt, std::nullopt);
    ASSERT_FALSE(always.has_value());
    EXPECT_EQ(always.error().message, R"(Google Drive answered 401: {"error":"expired"})");
    EXPECT_EQ(p.refreshes(), 3u);
}

// The peer has no /api/thing route. A refused refresh must end the call before any API request,
// and a 404 would have come back as a success without a body. The refresh token that was posted
// must not appear in the error text.
TEST(AuthCall, RejectedRefreshTellsTheUserToSignInAgain) {
    TestKeyring ring;
    ProviderPeer p({R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"});
    p.peer.start();
    auto auth = p.auth(ring);
    auto got = auth.call("GET", p.peer.base() + "/api/thing", std::nullopt, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message,
              "sign-in refused: invalid_grant Token has been expired or revoked.. Sign in again on Storage.");
    EXPECT_EQ(got.error().message.find("refresh-0"), std::string::npos);
}

TEST(AuthCall, NotFoundIsNoneAndOtherStatusesAreErrorsWithAShortBody) {
    TestKeyring ring;
    ProviderPeer p({R"({"access_token":"acc-1"})"});
    p.peer.http.Get("/api/missing",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    p.peer.http.Get("/api/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        // Two blanks, 499 e's, a Z and two blanks. The message holds 200 e's before the ellipsis,
        // so trimming comes before the cut; cutting first would leave 198.
        res.set_content("  " + std::string(499, 'e') + "Z  ", "text/plain");
    });
    p.peer.http.Get("/api/binary", [](const httplib::Request&, httplib::Response& res) {
        // The length is given because the last byte is zero, which would otherwise end the text
        // after two bytes.
        res.set_content(std::string("\xff\xfe\x00", 3), "application/octet-stream");
    });
    p.peer.start();
    auto auth = p.auth(ring);
    auto missing = auth.call("GET", p.peer.base() + "/api/missing", std::nullopt, std::nullopt);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());

    auto broken = auth.call("GET", p.peer.base() + "/api/broken", std::nullopt, std::nullopt);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message, "Google Drive answered 500: " + std::string(200, 'e') + "…");
    EXPECT_EQ(broken.error().message.find("acc-1"), std::string::npos);

    // call_bytes hands over the answer untouched, while call insists on UTF-8 and reports the
    // offset of the first bad byte, here 0 for 0xff. Binary downloads therefore have to use
    // call_bytes.
    auto bytes = auth.call_bytes("GET", p.peer.base() + "/api/binary", std::nullopt, std::nullopt);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(**bytes, std::string("\xff\xfe\x00", 3));
    auto text = auth.call("GET", p.peer.base() + "/api/binary", std::nullopt, std::nullopt);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "the answer is not UTF-8 text (invalid byte at 0)");
}

TEST(AuthCall, WaitsOn429And503ThreeTimesAtMost) {
    TestKeyring ring;
    ProviderPeer p({R"({"access_token":"acc-1"})"});
    std::atomic<int> busy_calls{0};
    p.peer.http.Get("/api/busy-then-ok", [&](const httplib::Request&, httplib::Response& res) {
        const int n = busy_calls++;
        if (n == 0) {
            res.status = 429;
            res.set_header("Retry-After", "120");
        } else if (n == 1) {
            res.status = 503;
            res.set_header("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT");
        } else {
            res.set_content("done", "text/plain");
        }
    });
    std::atomic<int> down_calls{0};
    p.peer.http.Get("/api/down", [&](const httplib::Request&, httplib::Response& res) {
        ++down_calls;
        res.status = 503;
        res.set_header("Retry-After", "1");
        res.set_content("try later", "text/plain");
    });
    p.peer.start();
    std::vector<long> waits;
    auto auth = p.auth(ring, &waits);
    auto ok = auth.call("GET", p.peer.base() + "/api/busy-then-ok", std::nullopt, std::nullopt);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(**ok, "done");
    // The 120 seconds asked for were capped to 10, and the date that came with the 503 counted as
    // 2. Both statuses draw on the same retry loop.
    EXPECT_EQ(waits, (std::vector<long>{10, 2}));

    // Emptied in place, since the Auth's sleep hook still points at this vector.
    waits.clear();
    auto down = auth.call("GET", p.peer.base() + "/api/down", std::nullopt, std::nullopt);
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(down.error().message, "Google Drive answered 503: try later");
    // Three waits make four requests: the first try and three retries. The fourth 503 is reported
    // at once, with no further wait.
    EXPECT_EQ(down_calls.load(), 4);
    EXPECT_EQ(waits, (std::vector<long>{1, 1, 1}));
}

TEST(AuthCall, MethodsBodiesAndContentType) {
    TestKeyring ring;
    ProviderPeer p({R"({"access_token":"acc-1"})"});
    Log<std::string> seen;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        // Puts all that matters about a request into one line. A header that was not sent reads as
        // empty text.
        seen.add(req.method + " len=" + req.get_header_value("Content-Length") +
                 " type=" + req.get_header_value("Content-Type") + " body=" + req.body);
        res.set_content("{}", "application/json");
    };
    p.peer.http.Put("/api/x", record);
    p.peer.http.Patch("/api/x", record);
    p.peer.http.Post("/api/x", record);
    p.peer.http.Delete("/api/x", record);
    p.peer.start();
    auto auth = p.auth(ring);
    const std::string url = p.peer.base() + "/api/x";
    ASSERT_TRUE(auth.call("PUT", url, "text/plain", std::string_view("abc")).has_value());
    ASSERT_TRUE(auth.call("PATCH", url, std::nullopt, std::nullopt).has_value());
    ASSERT_TRUE(auth.call("POST", url, "application/json", std::string_view("{}")).has_value());
    ASSERT_TRUE(auth.call("DELETE", url, std::nullopt, std::nullopt).has_value());
    // A PATCH without a body still announces a length of 0, while a DELETE sends no length header
    // at all. Neither carries a content type when none was given.
    EXPECT_EQ(seen.items(), (std::vector<std::string>{
                                "PUT len=3 type=text/plain body=abc",
                                "PATCH len=0 type= body=",
                                "POST len=2 type=application/json body={}",
                                "DELETE len= type= body=",
                            }));
}

// The redirect is followed, but the token must stay behind. The two peers differ in port, so a
// change of port alone has to count as another server.
TEST(AuthCall, RedirectToAnotherPortGetsNoBearerToken) {
    TestKeyring ring;
    Peer other;
    Log<std::string> other_auth;
    other.http.Get("/blob", [&](const httplib::Request& req, httplib::Response& res) {
        // Tells an absent header from an empty one, which get_header_value alone would both return
        // as "".
        other_auth.add(req.has_header("Authorization") ? req.get_header_value("Authorization") : "(none)");
        res.set_content("blob-bytes", "application/octet-stream");
    });
    other.start();
    ProviderPeer p({R"({"access_token":"acc-secret"})"});
    p.peer.http.Get("/api/content", [&](const httplib::Request& req, httplib::Response& res) {
        p.bearers.add(req.get_header_value("Authorization"));
        res.set_redirect(other.base() + "/blob");
    });
    p.peer.http.Get("/api/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    p.peer.start();
    auto auth = p.auth(ring);
    auto got = auth.call_bytes("GET", p.peer.base() + "/api/content", std::nullopt, std::nullopt);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(**got, "blob-bytes");
    EXPECT_EQ(p.bearers.items(), std::vector<std::string>{"Bearer acc-secret"});
    EXPECT_EQ(other_auth.items(), std::vector<std::string>{"(none)"});

    // Redirects may lead only to http or https.
    auto file = auth.call_bytes("GET", p.peer.base() + "/api/to-file", std::nullopt, std::nullopt);
    // A refused redirect surfaces with the same wording as a failed connection, not as a status.
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(file.error().message.starts_with("can't reach Google Drive: ")) << file.error().message;
}

// The token endpoint answers but the API address doesn't, so the refresh succeeds first and the
// error comes from the API request itself. By then a token is held, and the message must name the
// provider without showing it. One refresh is expected: a failed connection is no reason to ask
// for another token.
TEST(AuthCall, UnreachableServer) {
    TestKeyring ring;
    ProviderPeer p({R"({"access_token":"acc-ms"})"});
    p.peer.start();
    const ClosedPort gone;
    ASSERT_GT(gone.port(), 0);
    const std::string url = gone.base() + "/api/x";
    auto auth = p.auth(ring, nullptr, Provider::OneDrive);
    auto got = auth.call("GET", url, std::nullopt, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message.starts_with("can't reach Microsoft OneDrive: ")) << got.error().message;
    EXPECT_EQ(got.error().message.find("acc-ms"), std::string::npos);
    EXPECT_EQ(p.refreshes(), 1u);
}

}  // namespace
}  // namespace vesk::api::cloud
