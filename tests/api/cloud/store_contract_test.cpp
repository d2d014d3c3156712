// What every profile store does, whatever it keeps its files on: one suite, run against the local folder and
// against Google Drive and OneDrive on their fake servers. What only one store does is tested beside it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/google.h"
#include "api/cloud/onedrive.h"
#include "api/storage.h"
#include "tests/api/cloud/fake_drive.h"
#include "tests/api/cloud/fake_graph.h"
#include "tests/api/cloud/peer.h"
#include "tests/api/store_fixtures.h"
#include "tests/support/files.h"

namespace vesk::api {
namespace {

using ::vesk::test::bytes_of;

// A store and everything it needs to live: its folder or its fake server.
class StoreUnderTest {
  public:
    virtual ~StoreUnderTest() = default;
    [[nodiscard]] virtual ProfileStore& store() = 0;
};

// The folder has to be declared before the store: members are built in that order, and the store
// takes its path from the folder. On the way out the store goes first, while its folder is still
// there.
class LocalUnderTest final : public StoreUnderTest {
  public:
    ProfileStore& store() override { return store_; }

  private:
    test::ScratchFolder dir_;
    LocalFolderStore store_{dir_.path() / "profiles"};
};

// The keyring and the fake server stand above the store because its initializer uses both. Members
// are destroyed in reverse, so the store is gone before either of them.
class GoogleUnderTest final : public StoreUnderTest {
  public:
    ProfileStore& store() override { return store_; }

  private:
    ::vesk::test::TestKeyring ring_;
    cloud::FakeDrive drive_;
    cloud::GoogleDriveStore store_ = drive_.store(ring_, "VeskBallistic/Profiles");
};

// Needs the same member order as the Google Drive holder: keyring, fake server, then the store
// made from the two.
class OneDriveUnderTest final : public StoreUnderTest {
  public:
    ProfileStore& store() override { return store_; }

  private:
    ::vesk::test::TestKeyring ring_;
    cloud::FakeGraph graph_;
    cloud::OneDriveStore store_ = graph_.store(ring_, "VeskBallistic/Profiles");
};

// One row of the suite: the name shown in test output and a factory. It is a factory and not a
// ready store, so that no two tests share files.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<StoreUnderTest>()> make;
};

// gtest finds this overload through the namespace of Kind and prints the name for the parameter,
// which holds a std::function and has no readable form of its own.
void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

class EveryStore : public ::testing::TestWithParam<Kind> {
  protected:
    // gtest makes a new fixture object for each test and calls this before the body, so a test
    // starts on a store that holds nothing from the one before.
    void SetUp() override { under_test_ = GetParam().make(); }
    ProfileStore& store() { return under_test_->store(); }

    // Writes a file into the profiles folder as another program would.
    void put(std::string_view name, std::string_view content, std::string_view type = "application/json") {
        // A failed ASSERT leaves only this helper, not the test that called it. The file name in
        // the message tells which write failed.
        ASSERT_TRUE(store().write_file(name, bytes_of(content), type).has_value()) << name;
    }

  private:
    std::unique_ptr<StoreUnderTest> under_test_;
};

TEST_P(EveryStore, ListsProfilesByNameAndKeepsTheUnreadableAsProblems) {
    // Zulu is written before Alpha on purpose: a listing in order of writing would fail the index
    // checks below.
    put("zulu.json", test::profile_json("Zulu"));
    put("alpha.json", test::profile_json("Alpha"));
    put("broken.json", "{not json");
    put("m.model.xlsx", "model", kWorkbookContentType);
    put("m.log.xlsx", "log", kWorkbookContentType);

    auto listing = store().list();
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    ASSERT_EQ(listing->profiles.size(), 2u);
    EXPECT_EQ(listing->profiles[0].id.text(), "alpha.json");
    EXPECT_EQ(listing->profiles[0].profile.name, "Alpha");
    EXPECT_EQ(listing->profiles[1].id.text(), "zulu.json");
    EXPECT_EQ(listing->profiles[1].profile.name, "Zulu");
    // Five files went in, two are profiles and one is a problem. The model and log workbooks must
    // turn up in neither list, although they end in .xlsx as saved profiles do.
    ASSERT_EQ(listing->problems.size(), 1u);
    EXPECT_EQ(listing->problems[0].id.text(), "broken.json");
    EXPECT_TRUE(listing->problems[0].error.starts_with("broken.json is not a valid profile: "))
        << listing->problems[0].error;

    auto alpha = store().load(ProfileId("alpha.json"));
    ASSERT_TRUE(alpha.has_value()) << alpha.error().message();
    EXPECT_EQ(alpha->name, "Alpha");
}

TEST_P(EveryStore, ASavedProfileReadsBackAndIsListed) {
    const Profile saved = test::sample_profile("My Load");
    auto id = store().save_new(saved);
    ASSERT_TRUE(id.has_value()) << id.error().message();
    // The file name comes from the profile name: "My Load" becomes lower case, the space turns
    // into a hyphen, and a new profile is saved as a workbook.
    EXPECT_EQ(id->text(), "my-load.xlsx");
    EXPECT_TRUE(store().exists(*id).value());

    auto back = store().load(*id);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->name, "My Load");
    // The workbook holds the values in the display units, to their decimals.
    EXPECT_NEAR(back->bullet.muzzle_velocity_mps, saved.bullet.muzzle_velocity_mps, 0.05);
    EXPECT_NEAR(back->scope.click_rad, saved.scope.click_rad, 1e-6);
    auto listing = store().list();
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    ASSERT_EQ(listing->profiles.size(), 1u);
    EXPECT_EQ(listing->profiles[0].id, *id);
    EXPECT_EQ(listing->profiles[0].profile.name, "My Load");
}

TEST_P(EveryStore, TheProfileInUseIsRemembered) {
    // No file a.xlsx was written, so this also shows that a store takes the id without asking for
    // the file to exist.
    ASSERT_TRUE(store().set_active(ProfileId("a.xlsx")).has_value());
    auto active = store().active();
    ASSERT_TRUE(active.has_value()) << active.error().message();
    EXPECT_EQ(*active, ProfileId("a.xlsx"));
}

TEST_P(EveryStore, AMissingOrDeletedProfileIsNotFound) {
    auto missing = store().load(ProfileId("nope.json"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StoreError::Kind::NotFound);
    EXPECT_EQ(missing.error().message(), "profile file nope.json not found");
    // Absence is an answer here and not an error: exists() gives a value of false where load()
    // gives NotFound.
    EXPECT_FALSE(store().exists(ProfileId("nope.xlsx")).value());

    auto id = store().save_new(test::sample_profile("Gone Soon"));
    ASSERT_TRUE(id.has_value()) << id.error().message();
    ASSERT_TRUE(store().delete_file(*id).has_value());
    EXPECT_FALSE(store().exists(*id).value());
    EXPECT_EQ(store().load(*id).error().kind, StoreError::Kind::NotFound);
    EXPECT_TRUE(store().list().value().profiles.empty());
}

// Runs the suite once per Kind. The last argument turns the name into the test's suffix, as in
// Stores/EveryStore.TheProfileInUseIsRemembered/Local; gtest wants such suffixes unique and made
// of letters, digits or underscores, so a new Kind must not have a space in its name.
INSTANTIATE_TEST_SUITE_P(
    Stores, EveryStore,
    ::testing::Values(Kind{"Local", [] { return std::make_unique<LocalUnderTest>(); }},
                      Kind{"GoogleDrive", [] { return std::make_unique<GoogleUnderTest>(); }},
                      Kind{"OneDrive", [] { return std::make_unique<OneDriveUnderTest>(); }}),
    [](const ::testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.name); });

}  // namespace
}  // namespace vesk::api
