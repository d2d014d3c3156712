/*
 * Checks how OneDriveStore turns folders, areas and file names into Microsoft Graph addresses, and
 * how it treats the answers. The address tests call a bare store with no server behind it. The
 * others build a TestKeyring, then a FakeGraph, and ask the graph for a store tied to that
 * keyring; what the store writes shows up in graph.paths() and graph.at(), and files put into the
 * graph show up in the store. Fields such as page_size, redirect_downloads and fault are set
 * before the call they are meant to steer.
 */
#include "api/cloud/onedrive.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/api/cloud/fake_graph.h"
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

TEST(OneDriveAddresses, AreasItemsAndChildren) {
    Auth auth;
    auth.client = OAuthClient::onedrive("id");
    struct Case {
        std::string folder;
        std::string profiles, base, models;
    };
    // The base is the parent when the last piece of the folder is "profiles", capitalised or not,
    // and the folder itself otherwise. So "/VeskBallistic/profiles/" loses its outer slashes, its
    // base is "VeskBallistic" and its models go to "VeskBallistic/Models", while "Rifles/Mine" is
    // its own base. With an empty base the area name stands alone, without a leading slash.
    const std::vector<Case> cases = {
        {"Profiles", "Profiles", "", "Models"},
        {"/VeskBallistic/profiles/", "VeskBallistic/profiles", "VeskBallistic", "VeskBallistic/Models"},
        {"Rifles/Mine", "Rifles/Mine", "Rifles/Mine", "Rifles/Mine/Models"},
        {"", "", "", "Models"},
    };
    for (const auto& c : cases) {
        OneDriveStore store(auth, c.folder);
        EXPECT_EQ(store.area_path(Area::Profiles), c.profiles) << c.folder;
        EXPECT_EQ(store.area_path(Area::Base), c.base) << c.folder;
        EXPECT_EQ(store.area_path(Area::Models), c.models) << c.folder;
    }
    OneDriveStore store(auth, "Profiles");
    EXPECT_EQ(store.area_path(Area::ShotLogs), "Shot logs");
    EXPECT_EQ(store.area_path(Area::Reticles), "Reticles");
    EXPECT_EQ(store.describe(), "OneDrive: Apps/VeskBallistic/Profiles");
    // Spaces around a piece and the empty piece between the two slashes are dropped, then each
    // piece is encoded by itself so that the separating slashes stay. The ü becomes its two UTF-8
    // bytes, %C3%BC, and an unencoded # would cut the address off as a fragment.
    EXPECT_EQ(store.item_at(" My Rifles //Zürich #2/", "Lapua 6.5 #1.xlsx"),
              "https://graph.microsoft.com/v1.0/me/drive/special/approot:/My%20Rifles/Z%C3%BCrich%20%232/"
              "Lapua%206.5%20%231.xlsx");
    EXPECT_EQ(store.item_at("", "a.xlsx"),
              "https://graph.microsoft.com/v1.0/me/drive/special/approot:/a.xlsx");
    EXPECT_EQ(store.children_at("Shot logs"),
              "https://graph.microsoft.com/v1.0/me/drive/special/approot:/Shot%20logs:/children?$top=999");
    EXPECT_EQ(store.children_at(""),
              "https://graph.microsoft.com/v1.0/me/drive/special/approot/children?$top=999");
}

TEST(OneDriveAddresses, ChildFileNames) {
    // An entry counts when it has a "file" key and a name that is a string: b.json passes although
    // its "file" is null, while the folder, the number 7 and the bare string are skipped without
    // spoiling the rest.
    EXPECT_EQ(child_file_names(R"({"value":[{"name":"a.xlsx","file":{}},{"name":"Sub","folder":{}},)"
                               R"({"name":7,"file":{}},{"file":null,"name":"b.json"},"junk"]})"),
              (std::vector<std::string>{"a.xlsx", "b.json"}));
    EXPECT_TRUE(child_file_names("not json").empty());
    EXPECT_TRUE(child_file_names(R"({"values":[]})").empty());
}

TEST(OneDrive, DefaultFolderKeepsAreasInTheAppFolder) {
    TestKeyring ring;
    FakeGraph graph;
    auto store = graph.store(ring, "Profiles");
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(store.write_in(Area::Base, ".vesk-ballistic-state.json", bytes_of("{}"), "application/json")
                    .has_value());
    ASSERT_TRUE(
        store.write_in(Area::Models, "m.model.xlsx", bytes_of("m"), kWorkbookContentType).has_value());
    ASSERT_TRUE(store.write_in(Area::ShotLogs, "l.xlsx", bytes_of("l"), kWorkbookContentType).has_value());
    EXPECT_EQ(graph.paths(), (std::vector<std::string>{".vesk-ballistic-state.json", "Models/m.model.xlsx",
                                                       "Profiles/a.json", "Shot logs/l.xlsx"}));
    EXPECT_EQ(graph.at("Models/m.model.xlsx")->content_type, kWorkbookContentType);

    auto base = store.names_in(Area::Base);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(*base, std::vector<std::string>{".vesk-ballistic-state.json"});  // folders are not files
    EXPECT_EQ(graph.count("GET /v1.0/me/drive/special/approot/children?$top=999"), 1u);
    auto state = store.read_in(Area::Base, ".vesk-ballistic-state.json");
    // Two layers: the outer one says whether the request worked, the inner one whether the file
    // exists. The && keeps the inner one from being asked after a failure.
    ASSERT_TRUE(state.has_value() && state->has_value());
    EXPECT_EQ(text_of(**state), "{}");
    // The message is only evaluated when the check fails, so items()[0] is not reached with an
    // empty list.
    EXPECT_TRUE(graph.problems.items().empty()) << graph.problems.items()[0];
}

TEST(OneDrive, EmptyFolderSettingUsesTheAppFolderItself) {
    TestKeyring ring;
    FakeGraph graph;
    // The lone slash is trimmed away, which leaves an empty profiles path: profiles then share the
    // app folder with the base area.
    auto store = graph.store(ring, "/");
    EXPECT_EQ(store.describe(), "OneDrive: Apps/VeskBallistic/");
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    graph.put("Sub/x.json", "{}");
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, std::vector<std::string>{"a.json"});
    EXPECT_TRUE(graph.at("a.json").has_value());
    EXPECT_TRUE(graph.problems.items().empty()) << graph.problems.items()[0];
}

TEST(OneDrive, AwkwardNamesAreEncodedPieceByPiece) {
    TestKeyring ring;
    FakeGraph graph;
    auto store = graph.store(ring, " My Rifles //Zürich #2/");
    const std::string name = "Lapua 6.5 #1 ü?.json";
    ASSERT_TRUE(store.write_file(name, bytes_of("one"), "application/json").has_value());
    // The same name again replaces the file: one path remains, with the second content, after two
    // uploads to the same address.
    ASSERT_TRUE(store.write_file(name, bytes_of("two"), "application/json").has_value());
    EXPECT_EQ(graph.paths(), std::vector<std::string>{"My Rifles/Zürich #2/" + name});
    EXPECT_EQ(graph.at("My Rifles/Zürich #2/" + name)->content, "two");
    EXPECT_EQ(graph.count("PUT /v1.0/me/drive/special/approot:/My%20Rifles/Z%C3%BCrich%20%232/"
                          "Lapua%206.5%20%231%20%C3%BC%3F.json:/content"),
              2u);
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, std::vector<std::string>{name});
    auto there = store.exists(ProfileId(name));
    ASSERT_TRUE(there.has_value());
    EXPECT_TRUE(*there);
    EXPECT_TRUE(graph.problems.items().empty()) << graph.problems.items()[0];
}

TEST(OneDrive, RedirectedDownloadsCarryNoToken) {
    TestKeyring ring;
    FakeGraph graph;
    // Downloads are now answered with a redirect, and the token meant for Graph must not travel on
    // to the address it names.
    graph.redirect_downloads = true;
    auto store = graph.store(ring, "Profiles");
    ASSERT_TRUE(store.write_file("a.json", bytes_of("payload"), "application/json").has_value());
    auto back = store.read_file("a.json");
    // The message tells the two failures apart: "404" for a request that worked but found no file,
    // else the error's own text.
    ASSERT_TRUE(back.has_value() && back->has_value()) << (back ? "404" : back.error().message());
    EXPECT_EQ(text_of(**back), "payload");
    EXPECT_EQ(graph.download_auth.items(), std::vector<std::string>{"(none)"});
}

// A missing file is an ordinary answer to reading, exists() and listing, but an error for
// deleting.
TEST(OneDrive, MissingFiles) {
    TestKeyring ring;
    FakeGraph graph;
    auto store = graph.store(ring, "Profiles");
    auto none = store.read_file("nope.xlsx");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto there = store.exists(ProfileId("nope.xlsx"));
    ASSERT_TRUE(there.has_value());
    EXPECT_FALSE(*there);
    auto names = store.names_in(Area::Reticles);  // a folder that doesn't exist yet
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->empty());
    auto listing = store.list();
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->profiles.empty() && listing->problems.empty());

    auto gone = store.delete_file(ProfileId("nope.xlsx"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message(), "profile file nope.xlsx not found");
    ASSERT_TRUE(
        store.write_in(Area::Reticles, "r.reticle.svg", bytes_of("<svg/>"), "image/svg+xml").has_value());
    ASSERT_TRUE(store.delete_in(Area::Reticles, "r.reticle.svg").has_value());
    auto again = store.delete_in(Area::Reticles, "r.reticle.svg");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "profile file r.reticle.svg not found");
}

TEST(OneDrive, EveryPageOnTheGraphHostIsRead) {
    TestKeyring ring;
    FakeGraph graph;
    // Seven files in pages of three make pages of 3, 3 and 1. The first request carries no
    // $skiptoken, so exactly two do.
    graph.page_size = 3;
    auto store = graph.store(ring, "Profiles");
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) {
        expected.push_back(fmt::format("p{}.json", i));
        graph.put("Profiles/" + expected.back(), "{}");
    }
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, expected);
    EXPECT_EQ(graph.count("$skiptoken="), 2u);

    // A next-page link to another host would carry the token there: it is not followed.
    Peer elsewhere;
    Log<std::string> seen;
    elsewhere.http.Get(".*", [&](const httplib::Request& req, httplib::Response&) { seen.add(req.target); });
    elsewhere.start();
    // The link has the form of a real next page and differs in its host, so the host is what must
    // stop it.
    graph.foreign_next_link =
        elsewhere.base() + "/v1.0/me/drive/special/approot:/Profiles:/children?$skiptoken=3";
    // Refusing the link is not an error: the names of the first page are returned as they are.
    auto first_page = store.file_names();
    ASSERT_TRUE(first_page.has_value());
    EXPECT_EQ(first_page->size(), 3u);
    EXPECT_EQ(seen.size(), 0u);
}

TEST(OneDrive, ListReadsProfilesAndKeepsTheUnreadableAsProblems) {
    TestKeyring ring;
    FakeGraph graph;
    graph.redirect_downloads = true;
    auto store = graph.store(ring, "Profiles");
    // Stored before alpha but expected after it. File names and profile names sort alike here, so
    // the test doesn't tell which of the two decides.
    graph.put("Profiles/zulu.json", api::test::profile_json("Zulu"));
    graph.put("Profiles/alpha.json", api::test::profile_json("Alpha"));
    graph.put("Profiles/broken.json", "{not json");
    // These three must be neither profiles nor problems: a model, the state file and a file one
    // folder deeper.
    graph.put("Profiles/m.model.xlsx", "model");
    graph.put("Profiles/.vesk-ballistic-state.json", "{}");
    graph.put("Profiles/Sub/inner.json", api::test::profile_json("Inner"));
    auto listing = store.list();
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    ASSERT_EQ(listing->profiles.size(), 2u);
    EXPECT_EQ(listing->profiles[0].profile.name, "Alpha");
    EXPECT_EQ(listing->profiles[1].profile.name, "Zulu");
    ASSERT_EQ(listing->problems.size(), 1u);
    EXPECT_EQ(listing->problems[0].id.text(), "broken.json");
    // The three profiles and the folder's state, whose units the problems are told in.
    EXPECT_EQ(graph.download_auth.items(), std::vector<std::string>(4, "(none)"));

    auto missing = store.load(ProfileId("nope.json"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "profile file nope.json not found");
}

// What every store does with the profile in use and a saved profile is in store_contract_test.cpp; here,
// where OneDrive keeps them.
TEST(OneDrive, SharedOperationsKeepTheStateInTheBaseFolder) {
    TestKeyring ring;
    FakeGraph graph;
    auto store = graph.store(ring, "VeskBallistic/Profiles");
    // No a.xlsx has been stored: set_active() doesn't require the file. The folder ends in
    // Profiles, so the state belongs one level up, in VeskBallistic.
    ASSERT_TRUE(store.set_active(ProfileId("a.xlsx")).has_value());
    ASSERT_TRUE(graph.at("VeskBallistic/" + std::string(kStateFileName)).has_value());

    auto id = store.save_new(api::test::sample_profile("My Load"));
    ASSERT_TRUE(id.has_value()) << id.error().message();
    const auto file = graph.at("VeskBallistic/Profiles/" + id->text());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->content_type, kWorkbookContentType);
}

TEST(OneDrive, OnlineFailuresBecomeStoreErrors) {
    TestKeyring ring;
    FakeGraph graph;
    auto store = graph.store(ring, "Profiles");
    // The hook sees the request first: true means it has answered, false leaves the request to the
    // fake. Here uploads alone fail.
    graph.fault = [](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "PUT") return false;
        res.status = 404;
        return true;
    };
    auto refused = store.write_file("a.json", bytes_of("{}"), "application/json");
    ASSERT_FALSE(refused.has_value());
    // A 404 to an upload can't mean a missing file, so it gets its own advice to try again.
    EXPECT_EQ(refused.error().message(),
              "online storage: Microsoft OneDrive refused the upload (404); its storage may still be getting "
              "ready. "
              "Try again in a minute.");

    graph.fault = [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content(R"({"error":{"code":"accessDenied"}})", "application/json");
        return true;
    };
    auto listing = store.list();
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error().message(),
              R"(online storage: Microsoft OneDrive answered 403: {"error":{"code":"accessDenied"}})");
    auto deleted = store.delete_file(ProfileId("a.json"));
    ASSERT_FALSE(deleted.has_value());
    // A refusal must not be taken for a missing file, which delete_file() reports in other words.
    EXPECT_EQ(deleted.error().kind, StoreError::Kind::Cloud);
}

}  // namespace
}  // namespace vesk::api::cloud
