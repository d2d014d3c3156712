/*
 * Tests the step that sends an uploaded table through a converter and finishes what comes back: it
 * fills in absent zero conditions, checks the profiles, and turns an answer with nothing usable
 * into an error. Two tests cover the results and one the converter's own errors, with a canned
 * converter that needs no network. The last test runs the real ConvertServer against a scripted
 * service, so the upload, the polling and the finishing step are seen working together.
 */
#include "api/import/import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/import/server.h"
#include "tests/api/import/service.h"
#include "tests/api/shot_fixtures.h"

namespace vesk::api::import {
namespace {

/// A converter that gives a fixed answer and remembers the table it got.
class Fixed final : public TableConverter {
  public:
    explicit Fixed(std::expected<Conversion, ImportError> answer) : answer_(std::move(answer)) {}
    // The interface makes this method const, so noting the file name needs the mutable member
    // below. The answer is copied out, so repeated calls give the same result.
    std::expected<Conversion, ImportError> convert(const UploadedTable& table) const override {
        seen = table.file_name;
        return answer_;
    }
    mutable std::string seen;

  private:
    std::expected<Conversion, ImportError> answer_;
};

// Starts from a complete rifle profile and removes only the zero atmosphere, so the profile is
// left in the state that import has to complete. An empty name makes it fail the check as well.
Profile without_zero(std::string name) {
    Profile p = testing::rifle_308();
    p.name = std::move(name);
    p.conditions.atmosphere = {278.15, 95000, PressureKind::station, 0.3, 500};
    p.conditions.zero_atmosphere.reset();
    return p;
}

const UploadedTable kTable{"card.jpg", "image/jpeg", "\xff\xd8\xff"};

TEST(Import, MissingZeroAtmosphereIsTakenFromTheAtmosphere) {
    Conversion c;
    c.profiles = {without_zero("Cold day"), testing::rifle_308()};
    c.warnings = {"Pressure read as station pressure"};
    c.document_summary = "Two loads";
    Fixed converter(c);
    auto got = import(converter, kTable);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(converter.seen, "card.jpg");
    ASSERT_EQ(got->profiles.size(), 2u);
    // The next line dereferences the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(got->profiles[0].conditions.zero_atmosphere);
    EXPECT_EQ(*got->profiles[0].conditions.zero_atmosphere, got->profiles[0].conditions.atmosphere);
    EXPECT_TRUE(got->profiles[0].validate());
    // A profile that has its own zero conditions keeps them.
    EXPECT_EQ(got->profiles[1], testing::rifle_308());
    EXPECT_EQ(got->warnings, c.warnings);
    EXPECT_EQ(got->document_summary, "Two loads");
}

TEST(Import, Checks) {
    Profile nameless = without_zero("");
    Profile too_slow = testing::rifle_308();
    too_slow.bullet.muzzle_velocity_mps = -5;

    struct Case {
        const char* name;
        Conversion conversion;
        std::string error;  // empty: the conversion comes back
    };
    std::vector<Case> cases;
    {
        // Numbers in the message count from 1, so the nameless profile at index 1 is "profile 2".
        // The check stops at the first bad profile: the third is bad too, but the text starts with
        // the second.
        Conversion c;
        c.profiles = {testing::rifle_308(), nameless, too_slow};
        cases.push_back({"second has no name", c, "converted profile 2 is not usable: profile has no name"});
    }
    {
        Conversion c;
        c.profiles = {too_slow};
        cases.push_back(
            {"solver refuses", c, "converted profile 1 is not usable: Muzzle velocity must be more than 0"});
    }
    {
        // Partial profiles alone are enough for success, even though the list of finished profiles
        // stays empty.
        Conversion c;
        c.partial_profiles = {PartialProfile{"Half read", {"bc"}, nlohmann::json{{"name", "Half read"}}}};
        c.document_summary = "One smudged load";
        cases.push_back({"only partial profiles", c, ""});
    }
    {
        // A summary and warnings don't count as a result. The summary goes into the error text in
        // brackets, so the user can see what the file was taken for.
        Conversion c;
        c.document_summary = "A shopping list";
        c.warnings = {"No ballistic data"};
        cases.push_back({"only a summary", c, "no usable profile in the file (A shopping list)"});
    }
    cases.push_back({"nothing at all", Conversion{}, "no profile found in the file"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixed converter(c.conversion);
        auto got = import(converter, kTable);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().text();
            EXPECT_TRUE(got->profiles.empty());
            EXPECT_EQ(got->partial_profiles.size(), c.conversion.partial_profiles.size());
        } else {
            ASSERT_FALSE(got);
            // Only the start is compared, so a message may carry more detail after the expected
            // words.
            EXPECT_TRUE(got.error().text().starts_with(c.error)) << got.error().text();
        }
    }
}

TEST(Import, ConverterErrorPassesUnchanged) {
    for (const ImportError& e : {ImportError::server("not reachable: refused"),
                                 ImportError::rejected("too_large", "The file is larger than 10 MB."),
                                 ImportError{ImportError::NoKey{}}}) {
        // std::unexpected gets a copy of the error, which leaves e intact for the comparisons
        // below.
        Fixed converter{std::unexpected(e)};
        auto got = import(converter, kTable);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), e.text());
        // Equal text doesn't prove an equal kind of error, so the active alternative of the
        // variant is compared too.
        EXPECT_EQ(got.error().value.index(), e.value.index());
    }
}

TEST(Import, ThroughTheService) {
    // The service and the client below must hold the same key id and secret, or the signature
    // check refuses the upload.
    test::ConvertService service("kwt_desktop_0123456789ab", "another-secret");
    Profile p = without_zero("From the service");
    // The first reply answers the upload, the list answers the polls in order: one "running", then
    // "done" with the profile.
    service.script({200, R"({"job_id":"imp"})"},
                   {{200, R"({"status":"running"})"},
                    {200, R"({"status":"done","profiles":[)" + p.to_json_value().dump() + "]}"}});
    ConvertServer server =
        ConvertServer::create(service.base(), "kwt_desktop_0123456789ab", "another-secret");
    server.poll_every = std::chrono::milliseconds(5);
    auto got = import(server, kTable);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->profiles.size(), 1u);
    EXPECT_EQ(got->profiles[0].name, "From the service");
    // An empty optional compares unequal to a value, so this line also fails if nothing was filled
    // in.
    EXPECT_EQ(got->profiles[0].conditions.zero_atmosphere, p.conditions.atmosphere);
    EXPECT_TRUE(service.bad_requests().empty());
}

}  // namespace
}  // namespace vesk::api::import
