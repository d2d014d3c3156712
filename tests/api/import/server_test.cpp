/*
 * Runs ConvertServer against a scripted service and follows a conversion from signed upload
 * through polling to the parsed profiles, bullet models or reticle. Other tests cover the error
 * texts, the signing helpers on their own, and the choice of address and key from environment
 * values, a key file and built-in settings. A test first scripts the replies, then makes the call,
 * then reads the paths, uploads and refused requests that the service recorded. Service and client
 * must share key id and secret for a request to be accepted.
 */
#include "api/import/server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/reticle_file.h"
#include "tests/api/import/service.h"
#include "tests/api/shot_fixtures.h"

namespace vesk::api::import {
namespace {

using test::ConvertService;
using test::Reply;
using namespace std::chrono_literals;

// Both ends of the signature use these two values. Several tests also search error texts and
// headers for kSecret, so it must stay a string that can't turn up there by chance.
constexpr const char* kKeyId = "kwt_desktop_0123456789ab";
constexpr const char* kSecret = "s3cret-signing-key-of-forty-eight-characters-xyz";

std::string profile_json(const Profile& p) {
    return p.to_json_value().dump();
}

// The extra text lands inside the JSON object right after the profiles array, so it must bring its
// own leading comma, as in ,"warnings":[]. Doubled braces in the format string come out as single
// ones.
std::string done_with_profiles(const std::vector<Profile>& profiles, std::string_view extra = "") {
    std::string list;
    // The separator is chosen while the list is still as it was, so the first profile gets no
    // comma and the later ones do.
    for (const auto& p : profiles) list += (list.empty() ? "" : ",") + profile_json(p);
    return fmt::format(R"({{"status":"done","profiles":[{}]{}}})", list, extra);
}

std::string reticle_svg() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" data-kwt-units="mil" data-kwt-plane="FFP">)"
           R"(<title>Returned</title><line x1="-5" y1="0" x2="5" y2="0" stroke="#000" stroke-width="0.05"/></svg>)";
}

class ServerTest : public ::testing::Test {
  protected:
    ConvertService service{kKeyId, kSecret};

    // Polling every 5 ms keeps the tests quick. Passing another secret gives a client whose
    // signatures the service refuses.
    [[nodiscard]] ConvertServer client(std::string_view secret = kSecret) const {
        ConvertServer s = ConvertServer::create(service.base(), kKeyId, std::string(secret));
        s.poll_every = 5ms;
        // Only a stuck test waits this long: a busy machine must not turn an answer into a time-out.
        s.timeout = 120s;
        return s;
    }

    static UploadedTable table(std::string bytes = "Name,BC\n308,0.243\n") {
        return UploadedTable{"load.csv", "text/csv", std::move(bytes)};
    }

    /// Off in the one test that sends a request the service must refuse.
    bool expect_clean = true;

    // Checks after each test that the service found no fault with any request, so a signing
    // mistake shows up even where the test looks only at the result. Comparing with an empty
    // vector prints the complaints on failure.
    void TearDown() override {
        if (expect_clean) {
            EXPECT_EQ(service.bad_requests(), std::vector<std::string>{});
        }
    }
};

TEST_F(ServerTest, ConvertsThroughQueuedAndRunningToDone) {
    const Profile a = testing::rifle_308();
    Profile b = testing::rifle_308();
    b.name = "Second";
    // The replies mix in entries of the wrong type: 7 among the warnings and 1 among the missing
    // fields. Such entries are dropped one by one and don't fail the conversion.
    service.script(
        {200, R"({"job_id":"Job_42-x"})"},
        {{200, R"({"status":"queued"})"},
         {200, R"({"status":"running"})"},
         {200, R"({"status":"running"})"},
         {200, done_with_profiles({a, b}, R"(,"warnings":["Wind read as mph",7],)"
                                          R"("document_summary":"Range card, 2 loads",)"
                                          R"("partial_profiles":[{"name":"Third","missing":["bc",1]},)"
                                          R"({"missing":["name"]}])")}});
    auto got = client().convert(table());
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->profiles.size(), 2u);
    EXPECT_EQ(got->profiles[0], a);
    EXPECT_EQ(got->profiles[1].name, "Second");
    EXPECT_EQ(got->warnings, std::vector<std::string>{"Wind read as mph"});
    EXPECT_EQ(got->document_summary, "Range card, 2 loads");
    ASSERT_EQ(got->partial_profiles.size(), 2u);
    EXPECT_EQ(got->partial_profiles[0].name, "Third");
    EXPECT_EQ(got->partial_profiles[0].missing, std::vector<std::string>{"bc"});
    // The partial profile keeps the JSON it was read from, so what was recognised is still there
    // for the user to complete.
    EXPECT_EQ(got->partial_profiles[0].values["name"], "Third");
    // The second partial profile came without a name and gets this default.
    EXPECT_EQ(got->partial_profiles[1].name, "Imported load");

    const auto paths = service.paths();
    // One upload plus four polls: queued, running, running and done.
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths[0], "/api/v1/convert");
    for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(paths[i], "/api/v1/jobs/Job_42-x");
    const auto uploads = service.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].parts, 1u);
    EXPECT_EQ(uploads[0].file_name, "load.csv");
    EXPECT_EQ(uploads[0].content_type, "text/csv");
    EXPECT_EQ(uploads[0].content, table().bytes);
}

TEST_F(ServerTest, UploadFormAndSizeLimit) {
    // A finished job with nothing in it is a success at this level. It is import() that turns an
    // empty conversion into an error.
    service.script({200, R"({"job_id":"j"})"}, {{200, R"({"status":"done"})"}});
    // A quote or a line break in the name would break out of the form-data head.
    UploadedTable odd{"my \"best\"\r\nload.pdf", "", std::string("%PDF\0\r\n--kwt\r\n", 14)};
    auto got = client().convert(odd);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_TRUE(got->profiles.empty());

    // The limit itself is still allowed; one byte more, as in the next upload, is refused. The
    // script from the start of the test serves this conversion too.
    UploadedTable exact{"big.bin", "application/pdf", std::string(kMaxUploadBytes, 'x')};
    EXPECT_TRUE(client().convert(exact));

    UploadedTable over{"bigger.bin", "application/pdf", std::string(kMaxUploadBytes + 1, 'x')};
    auto refused = client().convert(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "The file is larger than 10 MB.");
    ASSERT_TRUE(std::holds_alternative<ImportError::Rejected>(refused.error().value));
    EXPECT_EQ(std::get<ImportError::Rejected>(refused.error().value).code, "too_large");

    const auto uploads = service.uploads();
    ASSERT_EQ(uploads.size(), 2u);  // nothing was sent for the refused file
    // Each quote, carriage return and line feed becomes one underscore. The closing quote and the
    // line break after "best" are three characters, hence three underscores.
    EXPECT_EQ(uploads[0].file_name, "my _best___load.pdf");
    // The empty content type of the upload was replaced with this general one.
    EXPECT_EQ(uploads[0].content_type, "application/octet-stream");
    EXPECT_EQ(uploads[0].content, odd.bytes);
    EXPECT_EQ(uploads[1].content.size(), kMaxUploadBytes);
}

// One scripted exchange and the error it must lead to. A text that ends in ": " is compared as a
// prefix, any other text in full.
struct ErrorCase {
    const char* name;
    Reply submit;
    std::vector<Reply> jobs;
    std::string text;
};

// A 400 or 422 with an "error" member is a rejection: the user sees the service's message, or a
// general sentence if there is none. A 400 without that member, and a 401 or 503 even with one, is
// a server error that shows the HTTP code and the error word, or "error" when no word came. A
// failed job reads like a rejection.
TEST_F(ServerTest, AnswersThatEndTheConversion) {
    // An unexpected status is printed as Some("...") with quotes and line breaks escaped, or as
    // None when absent. The 100000 nested brackets must end in an ordinary error instead of
    // exhausting the stack. In the last row the first profile is good and the second is not, so
    // the message says profile 2.
    const std::vector<ErrorCase> cases = {
        {"rejection with message",
         {400, R"({"error":"unsupported","message":"Only sheets and photos."})"},
         {},
         "Only sheets and photos."},
        {"rejection without message",
         {422, R"({"error":"unsupported"})"},
         {},
         "The file could not be converted."},
        {"400 without error member",
         {400, R"({"message":"x"})"},
         {},
         "conversion server error: HTTP 400 (error)"},
        {"401 is never a rejection",
         {401, R"({"error":"expired","message":"m"})"},
         {},
         "conversion server error: HTTP 401 (expired)"},
        {"503 with error",
         {503, R"({"error":"busy","message":"Try later."})"},
         {},
         "conversion server error: HTTP 503 (busy)"},
        {"503 without JSON",
         {503, "<html>Service Unavailable</html>"},
         {},
         "conversion server error: HTTP 503 (error)"},
        {"answer not JSON", {200, "<html>ok</html>"}, {}, "conversion server error: unreadable answer"},
        {"no job id", {200, R"({"id":"j"})"}, {}, "conversion server error: no job id in the answer"},
        {"job id not a string",
         {200, R"({"job_id":17})"},
         {},
         "conversion server error: no job id in the answer"},
        {"deeply nested answer",
         {200, std::string(100000, '[') + std::string(100000, ']')},
         {},
         "conversion server error: no job id in the answer"},
        {"job failed with message",
         {200, R"({"job_id":"j"})"},
         {{200, R"({"status":"failed","error":"blurry","message":"The photo is too blurry to read."})"}},
         "The photo is too blurry to read."},
        {"job failed bare",
         {200, R"({"job_id":"j"})"},
         {{200, R"({"status":"failed"})"}},
         "The file could not be converted."},
        {"unknown status",
         {200, R"({"job_id":"j"})"},
         {{200, R"({"status":"paused"})"}},
         R"(conversion server error: unexpected job status Some("paused"))"},
        {"status with quote",
         {200, R"({"job_id":"j"})"},
         {{200, R"({"status":"a\"b\n"})"}},
         R"(conversion server error: unexpected job status Some("a\"b\n"))"},
        {"no status",
         {200, R"({"job_id":"j"})"},
         {{200, R"({"state":"done"})"}},
         "conversion server error: unexpected job status None"},
        {"job answer 503",
         {200, R"({"job_id":"j"})"},
         {{503, R"({"error":"restarting"})"}},
         "conversion server error: HTTP 503 (restarting)"},
        {"profile of the wrong shape",
         {200, R"({"job_id":"j"})"},
         {{200,
           R"({"status":"done","profiles":[)" + profile_json(testing::rifle_308()) + R"(,{"name":3}]})"}},
         "conversion server error: profile 2 has an unexpected shape: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script(c.submit, c.jobs);
        auto got = client().convert(table());
        ASSERT_FALSE(got);
        const std::string text = got.error().text();
        if (c.text.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.text)) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
        // Whatever the service answers, the signing secret must not reach a text shown to the
        // user.
        EXPECT_EQ(text.find(kSecret), std::string::npos);
    }
}

// The job id becomes part of the path that is polled, so it may hold only letters, digits, "-" and
// "_". The list tries separators, a query, a fragment, percent encoding, a blank, an empty id and
// a letter outside ASCII.
TEST_F(ServerTest, JobIdsThatCouldChangeThePathAreRefused) {
    for (const char* id : {"../admin", "a/b", "a?b=1", "a#b", "a%2Fb", "job 1", "", "jöb"}) {
        SCOPED_TRACE(id);
        // The job is scripted as done, so an id that slipped through would give a success and fail
        // the assertion below.
        service.script({200, nlohmann::json{{"job_id", id}}.dump()}, {{200, R"({"status":"done"})"}});
        auto got = client().convert(table());
        ASSERT_FALSE(got);
        EXPECT_EQ(
            got.error().text(),
            R"(conversion server error: the job id in the answer holds characters other than letters, digits, "-" and "_")");
        // poll() checks the id itself and doesn't rely on convert() having done so.
        auto polled = client().poll(id);
        ASSERT_FALSE(polled);
    }
    // Only uploads reached the service: no refused id led to a request.
    for (const auto& path : service.paths()) EXPECT_EQ(path, "/api/v1/convert");
    // Covers both ends of each allowed range and the two extra characters.
    EXPECT_TRUE(valid_job_id("AZaz09-_"));
}

TEST_F(ServerTest, WrongSecretIsRefusedByTheService) {
    service.script({200, R"({"job_id":"j"})"}, {});
    auto got = client("not-the-secret").convert(table());
    ASSERT_FALSE(got);
    // The service answers 401 on its own here, and the scripted job id is never handed out.
    EXPECT_EQ(got.error().text(), "conversion server error: HTTP 401 (bad_signature)");
    EXPECT_EQ(service.bad_requests(), std::vector<std::string>{"bad signature"});
    // The one expected complaint has just been checked, so TearDown must not count it as a
    // failure.
    expect_clean = false;
}

TEST_F(ServerTest, SlowJobTimesOut) {
    // The last scripted reply is repeated for later polls, so this job stays "running" for as long
    // as the client asks.
    service.script({200, R"({"job_id":"slow"})"}, {{200, R"({"status":"running"})"}});
    ConvertServer s = client();
    s.poll_every = 10ms;
    // With a look every 10 ms, 150 ms leaves room for about 15 looks at most.
    s.timeout = 150ms;
    auto got = s.convert(table());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "conversion server error: the conversion took too long");
    // The upload, then at least one look at the job (how many fit in the time depends on the machine).
    const auto paths = service.paths();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/api/v1/convert");
    for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(paths[i], "/api/v1/jobs/slow");
}

TEST_F(ServerTest, UnreachableService) {
    // Port 1 normally has no listener, so the connection fails at once and no service is needed.
    ConvertServer s = ConvertServer::create("http://127.0.0.1:1", kKeyId, kSecret);
    s.poll_every = 1ms;
    auto got = s.convert(table());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().starts_with("conversion server error: not reachable: "))
        << got.error().text();
    EXPECT_EQ(got.error().text().find(kSecret), std::string::npos);

    // create() takes any address without complaint, so a bad one shows up only when a request is
    // made. configured_from() is the place that checks the address beforehand.
    for (const char* base : {"ftp://127.0.0.1", "file:///etc/passwd", "", "127.0.0.1:80"}) {
        auto bad = ConvertServer::create(base, kKeyId, kSecret).convert(table());
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().text().starts_with("conversion server error: ")) << bad.error().text();
    }
}

TEST_F(ServerTest, BulletModelAnswer) {
    service.script({200, R"({"job_id":"m1"})"}, {{200, R"({"status":"running"})"}, {200, R"({"status":"done",
                       "bullet_models":[
                         {"name":"Banded","inputs":{"kind":"banded_bc","reference":"g7","mass_kg":0.0113,
                          "diameter_m":0.0078,"bands":[{"bc":0.3,"velocity_mps":800}]}},
                         {"name":"Broken","inputs":{"kind":"teleport"}},
                         {"name":"Bare"}],
                       "partial_models":[{"name":"Half","missing":["diameter",2]},{}],
                       "warnings":["BC read from a photo",false]})"}});
    auto got = client().convert_bullet_model(table());
    ASSERT_TRUE(got) << got.error().text();
    // Only the model with readable inputs counts as finished. The other two entries of
    // "bullet_models" don't fail the answer but move to the partial list.
    ASSERT_EQ(got->models.size(), 1u);
    EXPECT_EQ(got->models[0].name, "Banded");
    EXPECT_TRUE(std::holds_alternative<BandedBc>(got->models[0].inputs));
    ASSERT_EQ(got->partial.size(), 4u);
    // The order is fixed: first the unreadable entries of "bullet_models", then those of
    // "partial_models". That gives Broken, Bare, Half and the nameless one, four in all.
    EXPECT_EQ(got->partial[0].name, "Broken");
    ASSERT_EQ(got->partial[0].missing.size(), 1u);
    // An unknown kind is reported as missing readable inputs with the reason in brackets, while a
    // model without any inputs, like the next one, just lists "inputs".
    EXPECT_TRUE(got->partial[0].missing[0].starts_with("readable inputs (")) << got->partial[0].missing[0];
    EXPECT_EQ(got->partial[1].name, "Bare");
    EXPECT_EQ(got->partial[1].missing, std::vector<std::string>{"inputs"});
    EXPECT_EQ(got->partial[2].name, "Half");
    EXPECT_EQ(got->partial[2].missing, std::vector<std::string>{"diameter"});
    // A partial model without a name keeps an empty one, unlike a partial profile, which gets a
    // default.
    EXPECT_EQ(got->partial[3].name, "");
    EXPECT_EQ(got->warnings, std::vector<std::string>{"BC read from a photo"});
    EXPECT_EQ(service.paths().front(), "/api/v1/bullet-model");
}

TEST_F(ServerTest, ReticleAnswerGoesThroughTheReticleParser) {
    service.script({200, R"({"job_id":"r1"})"},
                   {{200, nlohmann::json{{"status", "done"}, {"svg", reticle_svg()}}.dump()}});
    auto got = client().convert_reticle(table());
    ASSERT_TRUE(got) << got.error().text();
    // The SVG is handed back exactly as it was sent; the parser decides whether it is acceptable
    // but doesn't rewrite it.
    EXPECT_EQ(*got, reticle_svg());
    EXPECT_EQ(service.paths().front(), "/api/v1/reticle");

    // The drawing after the DOCTYPE is the one accepted above, so only the entity declaration can
    // be the cause of the refusal.
    const std::string entity = R"(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" + reticle_svg();
    // Three reasons for refusal: a root element that isn't SVG, a document type with an entity,
    // and a text one byte over the size limit.
    for (const std::string& svg :
         {std::string("<html/>"), entity, std::string(api::kMaxReticleFileBytes + 1, ' ')}) {
        service.script({200, R"({"job_id":"r2"})"},
                       {{200, nlohmann::json{{"status", "done"}, {"svg", svg}}.dump()}});
        auto bad = client().convert_reticle(table());
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().text().starts_with("The reticle that came back can't be used: "))
            << bad.error().text();
        EXPECT_EQ(std::get<ImportError::Rejected>(bad.error().value).code, "bad_reticle");
    }

    // A finished job without a drawing is a server error, not a rejection, because the user's file
    // isn't at fault.
    service.script({200, R"({"job_id":"r3"})"}, {{200, R"({"status":"done"})"}});
    auto none = client().convert_reticle(table());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "conversion server error: no reticle in the answer");
}

TEST(ConvertPieces, SigningPrimitives) {
    // The length is needed because the first byte is NUL. Each byte gives two digits, so 0x0f must
    // keep its leading zero.
    EXPECT_EQ(hex(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231 test case 2.
    EXPECT_EQ(hmac_sha256_base64("Jefe", "what do ya want for nothing?"),
              "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");

    auto a = random_bytes(16);
    auto b = random_bytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    // Two draws of 16 random bytes match with a chance of 1 in 2^128, so equal values mean a
    // broken source.
    EXPECT_NE(*a, *b);

    // The random source can be passed in, which lets the test force a failure. A return value of 0
    // must give an error, never a buffer that wasn't filled.
    auto failing = [](unsigned char*, int) { return 0; };
    auto refused = random_bytes(16, failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "conversion server error: the system's random source failed");
}

TEST(ConvertPieces, SignedHeaders) {
    const ConvertServer s = ConvertServer::create("https://convert.example", kKeyId, kSecret);
    // The method is passed in lower case and the hash in upper case. The lines below show that the
    // first is signed as POST and the second is sent and signed as abcdef.
    auto headers = s.signed_headers("post", "/api/v1/convert", "ABCDEF");
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 5u);
    EXPECT_EQ((*headers)[0], fmt::format("X-KWT-Key: {}", kKeyId));
    // The offsets here and on the next line skip the header's name, colon and blank, 17 and 13
    // characters. They must change if a header is renamed.
    const std::string ts = (*headers)[1].substr(17);
    const std::string nonce = (*headers)[2].substr(13);
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ((*headers)[3], "X-KWT-Content-SHA256: abcdef");
    // The signed text is method, path, time stamp, nonce and content hash, joined by line feeds
    // with none at the end. The service has to build the same bytes, so a change of order or
    // separator breaks every request.
    const std::string canonical = fmt::format("POST\n/api/v1/convert\n{}\n{}\nabcdef", ts, nonce);
    EXPECT_EQ((*headers)[4], "X-KWT-Signature: " + hmac_sha256_base64(kSecret, canonical));
    for (const auto& line : *headers) EXPECT_EQ(line.find(kSecret), std::string::npos);
}

// ---- Configuration
// ------------------------------------------------------------------------------------------

class ConfigTest : public ::testing::Test {
  protected:
    // A folder of its own for each test, made in SetUp and deleted with its content in TearDown.
    std::filesystem::path dir;
    void SetUp() override {
        // The counter separates tests in one process and the process id separates processes
        // running at the same time, so no two share a folder.
        static std::atomic<int> n{0};
        dir = std::filesystem::temp_directory_path() /
              fmt::format("vesk-convert-config-{}-{}", ::getpid(), n++);
        std::filesystem::create_directories(dir);
    }
    // remove_all deletes a symbolic link itself and doesn't follow it, so the link to /dev/zero is
    // harmless here.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Each call overwrites the same file, so a test has one key file at a time. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before the path is
    // returned. Binary mode keeps line ends as given.
    std::string key_file(const std::string& text) const {
        const auto path = dir / "convert.key";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The values differ from those in the key files, so a test can tell which source won. The
    // address ends in a slash to show that it is trimmed.
    static ConvertSettings built_in() {
        ConvertSettings s;
        s.built_in_url = "https://convert.example/";
        s.built_in_key_id = "kwt_desktop_aaaaaaaaaaaa";
        s.built_in_secret = "built-in-secret";
        return s;
    }
};

TEST_F(ConfigTest, AddressFromTheEnvironment) {
    auto s = built_in();
    auto plain = ConvertServer::configured_from(s);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->base_url, "https://convert.example");
    // These are the defaults outside tests: a look every 2 s for up to 600 s, so about 300 looks
    // at a job.
    EXPECT_EQ(plain->poll_every, 2s);
    EXPECT_EQ(plain->timeout, 600s);

    // The environment's address wins over the built-in one, and both trailing slashes are dropped.
    s.url_env = "http://127.0.0.1:8080//";
    EXPECT_EQ(ConvertServer::configured_from(s)->base_url, "http://127.0.0.1:8080");
    // An empty variable counts as not set, so the built-in address is used again.
    s.url_env = "";
    EXPECT_EQ(ConvertServer::configured_from(s)->base_url, "https://convert.example");
    // Covers other schemes, no scheme, no host and a blank in the host. A bad address is an error
    // and doesn't fall back to the built-in one, so a mistyped setting can't quietly send files
    // elsewhere.
    for (const char* bad : {"file:///etc/passwd", "ftp://convert.example", "gopher://x", "convert.example",
                            "https://", "http://a b"}) {
        s.url_env = bad;
        auto refused = ConvertServer::configured_from(s);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().text(),
                  "conversion server error: the conversion server address must be an http or https address");
    }
}

TEST_F(ConfigTest, AddressEndingInSlashGivesCleanRequestPaths) {
    ConvertService service(kKeyId, kSecret);
    service.script({200, R"({"job_id":"j"})"}, {{200, R"({"status":"done","document_summary":"x"})"}});
    auto s = built_in();
    // Without the trimming, the request path would start with two slashes and differ from the
    // paths expected below.
    s.url_env = service.base() + "/";
    // The service knows only this key, so the conversion succeeds only if the key file wins over
    // the built-in pair.
    s.key_file_env = key_file(fmt::format("KEY_ID={}\nSECRET={}\n", kKeyId, kSecret));
    auto server = ConvertServer::configured_from(s);
    ASSERT_TRUE(server);
    server->poll_every = 1ms;
    auto got = server->convert(UploadedTable{"a.csv", "text/csv", "a"});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(service.paths(), (std::vector<std::string>{"/api/v1/convert", "/api/v1/jobs/j"}));
    EXPECT_TRUE(service.bad_requests().empty());
}

TEST_F(ConfigTest, FromTheEnvironmentVariables) {
    ConvertService service(kKeyId, kSecret);
    service.script({200, R"({"job_id":"env"})"}, {{200, R"({"status":"done","partial_profiles":[{}]})"}});
    // Each test runs in a process of its own, so the variables stay inside this test.
    ASSERT_EQ(::setenv("KWT_CONVERT_URL", (service.base() + "/").c_str(), 1), 0);
    // setenv copies the value, so the temporary strings may go away after the call. SECRET stands
    // before KEY_ID here, as the order of the lines doesn't matter.
    ASSERT_EQ(::setenv("KWT_CONVERT_KEY_FILE",
                       key_file(fmt::format("SECRET={}\nKEY_ID={}\n", kSecret, kKeyId)).c_str(), 1),
              0);
    // The variables are read during this call and the server keeps the values, so they can be
    // removed straight after it. That happens before the first assertion that could leave the
    // test.
    auto server = ConvertServer::configured();
    ::unsetenv("KWT_CONVERT_URL");
    ::unsetenv("KWT_CONVERT_KEY_FILE");
    ASSERT_TRUE(server) << server.error().text();
    EXPECT_EQ(server->base_url, service.base());
    server->poll_every = 1ms;
    auto got = server->convert(UploadedTable{"a.csv", "text/csv", "a"});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->partial_profiles.size(), 1u);
    EXPECT_TRUE(service.bad_requests().empty());
}

// Key id and secret count only as a pair. If either can't be used, both come from the built-in
// settings, so an id is never combined with a secret from another source.
TEST_F(ConfigTest, KeyFile) {
    struct Case {
        const char* name;
        std::string text;
        const char* key_id;
        const char* secret;
    };
    // A name must stand at the start of its line with "=" directly after it; blanks around the
    // value go, those inside stay. The key id is sent in a header line, so a control character in
    // it rules the file out. In the last row the 18 bytes of good lines don't help: the file as a
    // whole is over the cap.
    const std::vector<Case> cases = {
        {"both", "KEY_ID=kwt_desktop_0123456789ab\nSECRET=abc\n", "kwt_desktop_0123456789ab", "abc"},
        {"CRLF and blanks", "# key\r\nSECRET=  s e c  \r\nKEY_ID=\tid1 \r\n", "id1", "s e c"},
        {"first line counts", "KEY_ID=one\nKEY_ID=two\nSECRET=x\nSECRET=y", "one", "x"},
        {"secret only", "SECRET=abc\n", "kwt_desktop_aaaaaaaaaaaa", "built-in-secret"},
        {"name not at line start", " KEY_ID=a\nSECRET=b\n", "kwt_desktop_aaaaaaaaaaaa", "built-in-secret"},
        {"blank before =", "KEY_ID =a\nSECRET=b\n", "kwt_desktop_aaaaaaaaaaaa", "built-in-secret"},
        {"empty value", "KEY_ID=\nSECRET=b\n", "kwt_desktop_aaaaaaaaaaaa", "built-in-secret"},
        {"control character in the key id", "KEY_ID=a\rX-Other: 1\nSECRET=b\n", "kwt_desktop_aaaaaaaaaaaa",
         "built-in-secret"},
        {"not text", "KEY_ID=a\xff\nSECRET=b\n", "kwt_desktop_aaaaaaaaaaaa", "built-in-secret"},
        {"larger than the cap", "KEY_ID=a\nSECRET=b\n" + std::string(kMaxKeyFileBytes, '#'),
         "kwt_desktop_aaaaaaaaaaaa", "built-in-secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = built_in();
        s.key_file_env = key_file(c.text);
        auto server = ConvertServer::configured_from(s);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->key_id, c.key_id);
        EXPECT_EQ(server->secret, c.secret);
    }
    auto s = built_in();
    // A path that leads nowhere isn't an error; the built-in key is used as if no file had been
    // named.
    s.key_file_env = (dir / "missing.key").string();
    EXPECT_EQ(ConvertServer::configured_from(s)->key_id, "kwt_desktop_aaaaaaaaaaaa");
    s.key_file_env = dir.string();  // a folder
    EXPECT_EQ(ConvertServer::configured_from(s)->key_id, "kwt_desktop_aaaaaaaaaaaa");
    // Neither waited on nor read without end.
    const std::filesystem::path fifo = dir / "fifo.key";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.key_file_env = fifo.string();
    EXPECT_EQ(ConvertServer::configured_from(s)->key_id, "kwt_desktop_aaaaaaaaaaaa");
    const std::filesystem::path zero = dir / "zero.key";
    // /dev/zero never reports an end of file, so the reader has to stop by itself. The link shows
    // that the path's own name and folder tell nothing about what is behind it.
    std::filesystem::create_symlink("/dev/zero", zero);
    s.key_file_env = zero.string();
    EXPECT_EQ(ConvertServer::configured_from(s)->key_id, "kwt_desktop_aaaaaaaaaaaa");
}

TEST_F(ConfigTest, NoKeyAnywhere) {
    ConvertSettings s;
    s.built_in_url = "https://convert.example";
    auto none = ConvertServer::configured_from(s);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "this build has no key for the conversion server");

    // A key file is enough for a build that has no key of its own.
    s.key_file_env = key_file("KEY_ID=k\nSECRET=from-file\n");
    auto from_file = ConvertServer::configured_from(s);
    ASSERT_TRUE(from_file);
    EXPECT_EQ(from_file->secret, "from-file");

    // A key without an address is refused as well. The secret is the word "secret" itself, so the
    // message may not contain even that word.
    ConvertSettings no_url;
    no_url.built_in_key_id = "k";
    no_url.built_in_secret = "secret";
    auto refused = ConvertServer::configured_from(no_url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace vesk::api::import
