/*
 * Runs the Google Drive store against an in-memory FakeDrive and checks both sides: what the store
 * returns and what the drive then holds. Each test that needs a store builds its own keyring and
 * drive, gets the store from drive.store, acts through it, then looks files up by name and folder
 * id or counts logged requests. To stage a failure, a test sets drive.fault, a handler that
 * returns true when it has answered a request itself and false to let the fake serve it. Many
 * tests end by requiring an empty drive.problems, which catches requests the fake objected to.
 */
#include "api/cloud/google.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/api/cloud/fake_drive.h"
#include "tests/api/cloud/peer.h"
#include "tests/api/store_fixtures.h"
#include "tests/support/files.h"

namespace vesk::api::cloud {
namespace {

using ::vesk::test::bytes_of;
using ::vesk::test::Log;
using ::vesk::test::Peer;
using ::vesk::test::TestKeyring;
using ::vesk::test::text_of;

// With a folder path ending in "Profiles", profile files go into that folder, while the other
// areas go into its parent: Base directly, the rest in subfolders. The slashes around the
// configured path are dropped, as describe shows.
TEST(GoogleDrive, FolderModeMakesTheFoldersOnceAndPutsAreasBesideProfiles) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "/VeskBallistic/Profiles/");
    EXPECT_EQ(store.describe(), "Google Drive: My Drive/VeskBallistic/Profiles");

    // The drive starts empty, so these writes must also create the folders they need.
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(
        store.write_in(Area::Models, "m.model.xlsx", bytes_of("model"), kWorkbookContentType).has_value());
    ASSERT_TRUE(store.write_in(Area::Base, ".vesk-ballistic-state.json", bytes_of("{}"), "application/json")
                    .has_value());
    ASSERT_TRUE(
        store.write_in(Area::ShotLogs, "log.xlsx", bytes_of("log"), kWorkbookContentType).has_value());
    ASSERT_TRUE(
        store.write_in(Area::Reticles, "r.reticle.svg", bytes_of("<svg/>"), "image/svg+xml").has_value());

    const std::string base = drive.folder_at("root", {"VeskBallistic"});
    const std::string profiles = drive.folder_at("root", {"VeskBallistic", "Profiles"});
    // folder_at gives an empty id for a folder that isn't there. Stopping here keeps the lookups
    // below from searching under an empty parent.
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(profiles.empty());
    EXPECT_TRUE(drive.named("a.json", profiles).has_value());
    EXPECT_TRUE(drive.named(".vesk-ballistic-state.json", base).has_value());
    EXPECT_TRUE(drive.named("m.model.xlsx", drive.folder_at(base, {"Models"})).has_value());
    EXPECT_TRUE(drive.named("log.xlsx", drive.folder_at(base, {"Shot logs"})).has_value());
    const auto reticle = drive.named("r.reticle.svg", drive.folder_at(base, {"Reticles"}));
    ASSERT_TRUE(reticle.has_value());
    EXPECT_EQ(reticle->content, "<svg/>");
    EXPECT_EQ(reticle->content_type, "image/svg+xml");

    // Folder ids are looked up once for the life of the store.
    const std::size_t folder_posts = drive.count("POST /drive/v3/files?fields=id");
    // Base adds no folder of its own, since it is VeskBallistic itself.
    EXPECT_EQ(folder_posts, 5u);  // VeskBallistic, Profiles, Models, Shot logs, Reticles
    const std::size_t requests = drive.requests.size();
    // A store that had forgotten the id of Models would need at least one more request to find it
    // before listing.
    ASSERT_TRUE(store.names_in(Area::Models).has_value());
    EXPECT_EQ(drive.requests.size(), requests + 1);  // the listing alone

    // A second store finds the folders rather than making them again.
    auto again = drive.store(ring, "VeskBallistic/Profiles");
    // The new store has no remembered ids and has to search by name. The unchanged POST count
    // below shows it reused the folders, and the path without outer slashes leads to the same
    // place.
    auto names = again.names_in(Area::Models);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, std::vector<std::string>{"m.model.xlsx"});
    EXPECT_EQ(drive.count("POST /drive/v3/files?fields=id"), folder_posts);
    // The streamed part is evaluated only when the check fails, so [0] is never taken from an
    // empty list.
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

// Here the configured folder isn't called "Profiles", so there is no step up to a parent: Base is
// the folder itself and Models lies inside it. The spaces around the name are trimmed.
TEST(GoogleDrive, OnePieceFolderNotNamedProfilesHoldsItsAreas) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, " Rifles ");
    ASSERT_TRUE(
        store.write_in(Area::Models, "m.model.xlsx", bytes_of("m"), kWorkbookContentType).has_value());
    ASSERT_TRUE(store.write_in(Area::Base, "state", bytes_of("s"), "application/json").has_value());
    const std::string rifles = drive.folder_at("root", {"Rifles"});
    EXPECT_TRUE(drive.named("m.model.xlsx", drive.folder_at(rifles, {"Models"})).has_value());
    EXPECT_TRUE(drive.named("state", rifles).has_value());
    EXPECT_EQ(store.describe(), "Google Drive: My Drive/Rifles");
}

TEST(GoogleDrive, AppDataModeKeepsEverythingInTheAppDataSpace) {
    TestKeyring ring;
    FakeDrive drive;
    // Set before drive.store is called, so that the store is made in app-data mode.
    drive.app_data = true;
    // The folder setting has no effect in this mode, and the check for "ignored" near the end
    // makes sure it isn't created under My Drive either.
    auto store = drive.store(ring, "ignored/Profiles");
    EXPECT_EQ(store.describe(), "Google Drive: hidden app data");
    ASSERT_TRUE(store.write_file("p.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(store.write_in(Area::Base, ".vesk-ballistic-state.json", bytes_of("{}"), "application/json")
                    .has_value());
    ASSERT_TRUE(
        store.write_in(Area::Reticles, "r.reticle.svg", bytes_of("<svg/>"), "image/svg+xml").has_value());
    EXPECT_TRUE(drive.named("p.json", "appDataFolder").has_value());
    EXPECT_TRUE(drive.named(".vesk-ballistic-state.json", "appDataFolder").has_value());
    EXPECT_TRUE(drive.named("r.reticle.svg", drive.folder_at("appDataFolder", {"Reticles"})).has_value());
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    // Profiles and Base share one folder in this mode, so the state file is listed beside the
    // profile. The Reticles folder and the file inside it are left out.
    EXPECT_EQ(*names, (std::vector<std::string>{"p.json", ".vesk-ballistic-state.json"}));
    EXPECT_EQ(drive.folder_at("root", {"ignored"}), "");
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

// Drive allows several files with the same name in one folder, so a write has to search first and
// replace what it finds. A name wrongly quoted or encoded in that search would miss the file and
// leave a second copy.
TEST(GoogleDrive, AwkwardNamesAreFoundAndReplacedNotDuplicated) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    // The names cover a quote, a backslash, both together, and spaces with non-ASCII letters. The
    // third is an ordinary literal, so its "\\" is a single backslash.
    for (const std::string name :
         {"it's.json", R"(back\slash.json)", "and 'both' \\ .json", "ünï cödé.json"}) {
        ASSERT_TRUE(store.write_file(name, bytes_of("one"), "application/json").has_value()) << name;
        const auto first = drive.named(name, drive.folder_at("root", {"Profiles"}));
        ASSERT_TRUE(first.has_value()) << name;
        ASSERT_TRUE(store.write_file(name, bytes_of("two"), "text/plain").has_value()) << name;
        const auto second = drive.named(name, drive.folder_at("root", {"Profiles"}));
        ASSERT_TRUE(second.has_value());
        // The same id means the file was updated in place; a delete followed by a new upload would
        // have changed it.
        EXPECT_EQ(second->id, first->id) << name;
        EXPECT_EQ(second->content, "two");
        EXPECT_EQ(second->content_type, "text/plain");
        auto back = store.read_file(name);
        // There are two layers to check: the outer one says whether the call worked, the inner one
        // whether the file exists.
        ASSERT_TRUE(back.has_value() && back->has_value()) << name;
        EXPECT_EQ(text_of(**back), "two");
        auto there = store.exists(ProfileId(name));
        ASSERT_TRUE(there.has_value());
        EXPECT_TRUE(*there);
    }
    EXPECT_EQ(drive.all().size(), 5u);  // the folder and four files
    // One PATCH per name: the first write creates the file, the second replaces it.
    EXPECT_EQ(drive.count("PATCH /upload/drive/v3/files/"), 4u);
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

TEST(GoogleDrive, UploadBytesThatHoldTheBoundaryRoundTrip) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    // The content holds both a part delimiter and the closing one. If the upload used this same
    // boundary, the body would split inside the data and the file would end after "a".
    const std::string tricky =
        "a\r\n--veskballistic-part-7c1f\r\nContent-Type: "
        "text/plain\r\n\r\nz\r\n--veskballistic-part-7c1f--\r\n";
    ASSERT_TRUE(store.write_file("tricky.bin", bytes_of(tricky), "application/octet-stream").has_value());
    auto back = store.read_file("tricky.bin");
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ(text_of(**back), tricky);
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

TEST(GoogleDrive, MissingFilesAndDeletes) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    // Reading a missing file is a success that holds nothing, whereas deleting one, further down,
    // is an error.
    auto none = store.read_file("nope.xlsx");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto absent = store.read_in(Area::Reticles, "nope.reticle.svg");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    auto there = store.exists(ProfileId("nope.xlsx"));
    ASSERT_TRUE(there.has_value());
    EXPECT_FALSE(*there);

    auto gone = store.delete_file(ProfileId("nope.xlsx"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message(), "profile file nope.xlsx not found");
    auto gone_in = store.delete_in(Area::Models, "x.model.xlsx");
    ASSERT_FALSE(gone_in.has_value());
    // The wording is the same for each area, so a model is called a "profile file" too.
    EXPECT_EQ(gone_in.error().message(), "profile file x.model.xlsx not found");

    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(store.delete_file(ProfileId("a.json")).has_value());
    EXPECT_FALSE(drive.named("a.json", drive.folder_at("root", {"Profiles"})).has_value());

    // A file that vanishes between the search and the delete counts as deleted.
    ASSERT_TRUE(store.write_in(Area::ShotLogs, "l.xlsx", bytes_of("l"), kWorkbookContentType).has_value());
    // Only the DELETE is answered with 404. The search before it still finds l.xlsx, which sets
    // this case apart from the deletes above, where the search finds nothing and the store reports
    // an error.
    drive.fault = [](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "DELETE") return false;
        res.status = 404;
        return true;
    };
    EXPECT_TRUE(store.delete_in(Area::ShotLogs, "l.xlsx").has_value());
}

TEST(GoogleDrive, EveryPageOfALargeFolderIsRead) {
    TestKeyring ring;
    FakeDrive drive;
    // Eight files, or nine entries with the subfolder, fill three pages of three. The first
    // request has no token, so two carry pageToken.
    drive.page_size = 3;
    auto store = drive.store(ring, "Profiles");
    ASSERT_TRUE(store.write_file("first.json", bytes_of("{}"), "application/json").has_value());
    const std::string folder = drive.folder_at("root", {"Profiles"});
    std::vector<std::string> expected = {"first.json"};
    for (int i = 0; i < 7; ++i) {
        expected.push_back(fmt::format("p{}.json", i));
        drive.add(expected.back(), folder, "{}");
    }
    // A folder among the files, which file_names must leave out.
    drive.add("sub", folder, "", std::string(kDriveFolderType));
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, expected);
    EXPECT_EQ(drive.count("pageToken="), 2u);
}

TEST(GoogleDrive, OnlineFailuresBecomeStoreErrors) {
    TestKeyring ring;
    FakeDrive drive;
    // Collects the waits the store asks for, in seconds, so they can be compared below.
    std::vector<long> waits;
    auto store = drive.store(ring, "Profiles", &waits);
    // Gets the token and the folder out of the way first, so the faults below meet the operation
    // under test and not the setup.
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());

    // A busy Drive is waited for; a broken one is reported.
    int calls = 0;
    drive.fault = [&](const httplib::Request&, httplib::Response& res) {
        // Calls 1 and 2 get 429 and call 3 is served, hence two waits of the 3 seconds named in
        // Retry-After.
        if (++calls > 2) return false;
        res.status = 429;
        res.set_header("Retry-After", "3");
        return true;
    };
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(waits, (std::vector<long>{3, 3}));

    // Answers each request with 500. The store must pass on the status and the body unchanged in
    // its message.
    drive.fault = [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(R"({"error":{"code":500,"message":"Backend Error"}})", "application/json");
        return true;
    };
    auto failed = store.read_file("a.json");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, StoreError::Kind::Cloud);
    EXPECT_EQ(
        failed.error().message(),
        R"(online storage: Google Drive answered 500: {"error":{"code":500,"message":"Backend Error"}})");

    // A new app-data space that isn't ready refuses the first upload.
    drive.fault = [](const httplib::Request& req, httplib::Response& res) {
        // Lets the search for b.json through and refuses only the upload. A 404 there can't mean a
        // missing file, so it has a message of its own.
        if (!req.path.starts_with("/upload/")) return false;
        res.status = 404;
        return true;
    };
    auto refused = store.write_file("b.json", bytes_of("{}"), "application/json");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error().message(),
        "online storage: Google Drive refused the upload (404); its storage may still be getting ready. Try "
        "again in a minute.");
}

TEST(GoogleDrive, FolderThatIsNotCreatedIsNotRemembered) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "VeskBallistic/Profiles");
    drive.fault = [](const httplib::Request& req, httplib::Response& res) {
        // Catches folder creation only, as file uploads go to a path under /upload/. The answer
        // counts as a success but has no id, which the store must treat as a failure.
        if (req.method != "POST" || req.path != "/drive/v3/files") return false;
        res.set_content(R"({"kind":"drive#file"})", "application/json");
        return true;
    };
    auto failed = store.file_names();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "online storage: folder not created");
    drive.fault = nullptr;
    // The same store tries again. Had it remembered the empty id, this call would not create the
    // folders, and the check on folder_at would fail.
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->empty());
    EXPECT_FALSE(drive.folder_at("root", {"VeskBallistic", "Profiles"}).empty());
}

TEST(GoogleDrive, ExpiredTokenIsRefreshedOnce) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    // Leaves the store holding an access token, so the 401 below hits a token already in use.
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    int calls = 0;
    drive.fault = [&](const httplib::Request&, httplib::Response& res) {
        // Only the first request is refused; the retry with the new token gets through.
        if (++calls > 1) return false;
        res.status = 401;
        return true;
    };
    auto back = store.read_file("a.json");
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // One token request for the first write and one after the 401. A third would mean the store
    // refreshed more often than it needed to.
    EXPECT_EQ(drive.token_posts.load(), 2);
}

// Listing sorts files three ways: readable profiles, files that should be profiles but can't be
// read or parsed, and files that are passed over without a word, here the model, the log, the
// hidden file and a folder.
TEST(GoogleDrive, ListReadsProfilesAndKeepsTheUnreadableAsProblems) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "VeskBallistic/Profiles");
    ASSERT_TRUE(store.write_file("zulu.json", bytes_of(api::test::profile_json("Zulu")), "application/json"));
    ASSERT_TRUE(
        store.write_file("alpha.json", bytes_of(api::test::profile_json("Alpha")), "application/json"));
    ASSERT_TRUE(store.write_file("broken.json", bytes_of("{not json"), "application/json"));
    ASSERT_TRUE(store.write_file("lost.json", bytes_of(api::test::profile_json("Lost")), "application/json"));
    ASSERT_TRUE(store.write_file("m.model.xlsx", bytes_of("model"), kWorkbookContentType));
    ASSERT_TRUE(store.write_file("m.log.xlsx", bytes_of("log"), kWorkbookContentType));
    ASSERT_TRUE(store.write_file(".hidden.json", bytes_of("{}"), "application/json"));
    // Downloads are addressed by id, not by name, so the id is needed to make just this one fail.
    const std::string lost_id =
        drive.named("lost.json", drive.folder_at("root", {"VeskBallistic", "Profiles"}))->id;
    // The name looks like a profile, so only its type shows that it is a folder.
    drive.add("Sub.json", drive.folder_at("root", {"VeskBallistic", "Profiles"}), "",
              std::string(kDriveFolderType));
    // One download fails; the listing goes on.
    drive.fault = [lost_id](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/drive/v3/files/" + lost_id) return false;
        res.status = 500;
        res.set_content("disk on fire", "text/plain");
        return true;
    };

    auto listing = store.list();
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    ASSERT_EQ(listing->profiles.size(), 2u);
    // Zulu was written first, so the order comes from sorting and not from the drive.
    EXPECT_EQ(listing->profiles[0].id.text(), "alpha.json");
    EXPECT_EQ(listing->profiles[0].profile.name, "Alpha");
    EXPECT_EQ(listing->profiles[1].profile.name, "Zulu");
    ASSERT_EQ(listing->problems.size(), 2u);
    EXPECT_EQ(listing->problems[0].id.text(), "broken.json");
    EXPECT_TRUE(listing->problems[0].error.starts_with("broken.json is not a valid profile: "))
        << listing->problems[0].error;
    EXPECT_EQ(listing->problems[1].id.text(), "lost.json");
    EXPECT_EQ(listing->problems[1].error, "online storage: Google Drive answered 500: disk on fire");
    // These are alpha, broken, lost and zulu, with the failed download counted once because a 500
    // isn't retried. The check stands before the load below, which downloads again.
    EXPECT_EQ(drive.count("alt=media"), 4u);  // only profile files are downloaded

    auto alpha = store.load(ProfileId("alpha.json"));
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->name, "Alpha");
    // Unlike read_file, load has no empty result: a missing profile is an error.
    auto missing = store.load(ProfileId("nope.xlsx"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "profile file nope.xlsx not found");
}

// What every store does with the profile in use and a saved profile is in store_contract_test.cpp; here,
// where Drive keeps them.
TEST(GoogleDrive, SharedOperationsKeepTheStateBesideTheProfilesFolder) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "VeskBallistic/Profiles");
    // No a.xlsx was ever written, so set_active records the id without requiring the file to
    // exist.
    ASSERT_TRUE(store.set_active(ProfileId("a.xlsx")).has_value());
    const auto state = drive.named(std::string(kStateFileName), drive.folder_at("root", {"VeskBallistic"}));
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(state->content.find("a.xlsx"), std::string::npos);

    auto id = store.save_new(api::test::sample_profile("My Load"));
    ASSERT_TRUE(id.has_value()) << id.error().message();
    // The store chooses the file name for a new profile and returns it as the id, which is why the
    // lookup uses id->text().
    const auto file = drive.named(id->text(), drive.folder_at("root", {"VeskBallistic", "Profiles"}));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->content_type, kWorkbookContentType);
}

// The text is wrapped in single quotes, with a backslash put before each quote or backslash
// inside. Without the second rule, a name ending in a backslash would escape the closing quote and
// run on into the rest of the query.
TEST(GoogleDrive, QuotingForSearches) {
    EXPECT_EQ(drive_quote("plain"), "'plain'");
    EXPECT_EQ(drive_quote("it's"), R"('it\'s')");
    EXPECT_EQ(drive_quote(R"(a\b)"), R"('a\\b')");
}

}  // namespace
}  // namespace vesk::api::cloud
