// An application over a scratch app folder whose store holds only the profiles a test puts there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/config.h"
#include "api/i18n.h"
#include "api/starter.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"

namespace vesk::ui::testing {

/// A valid profile named `name` (a starter load under another name).
inline api::Profile profile_named(const std::string& name, std::size_t load = 0) {
    api::Profile profile =
        api::starter::to_profile(api::starter::loads()[load % api::starter::loads().size()]);
    profile.name = name;
    return profile;
}

/// Writes the settings of an app folder whose store gets no starter profiles.
inline void settings_without_starters(const std::filesystem::path& home) {
    auto made = api::AppConfig::load_or_create(home);
    ASSERT_TRUE(made.has_value());
    const std::filesystem::path path = home / api::kSettingsFileName;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string settings = text.str();
    const std::string on = "starter_profiles = true";
    const auto at = settings.find(on);
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, on.size(), "starter_profiles = false");
    std::ofstream(path, std::ios::trunc) << settings;
}

class ProfilesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        api::set_language("en");
        settings_without_starters(home_);
        open({});
    }
    void TearDown() override { app_.reset(); }

    /// Opens the application with these profiles stored first (in this order) and `args` after the
    /// program's name.
    void open(const std::vector<std::string>& names, std::vector<std::string> args = {}) {
        app_.reset();
        auto session =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-profiles");
        ASSERT_TRUE(session.has_value());
        ASSERT_TRUE(session->store);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(session->store->save(profile_named(names[i], i)).has_value());
        }
        args.insert(args.begin(), "p");
        app_ = app::create(std::move(*session), args, harness_.shell);
        app_->status.reset();
    }

    /// Clicks the item labelled `label` and draws one more frame, which shows what the click did.
    [[nodiscard]] bool press(std::string_view label) {
        const bool found = harness_.click(*app_, label);
        harness_.frame(*app_);
        return found;
    }

    [[nodiscard]] api::ProfileStore& store() { return *app_->session.store; }
    [[nodiscard]] std::filesystem::path profiles_folder() {
        return api::local_folder_store(store())->folder();
    }

    /// The listed file names, in listing order.
    [[nodiscard]] std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const auto& entry : app_->listing.profiles) ids.push_back(entry.id.text());
        return ids;
    }
    [[nodiscard]] std::string status() const { return app_->status.value_or(""); }

    ::vesk::test::TempDir scratch_;
    const std::filesystem::path& home_ = scratch_.path();
    Harness harness_;
    std::unique_ptr<App> app_;
};

}  // namespace vesk::ui::testing
