// Finding a font by family and style through fontconfig, and refusing the stand-in it offers otherwise.
#include "ui/platform/font_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/ui/private_fontconfig.h"

namespace vesk::ui::platform {
namespace {

TEST(FontLookup, FindsAFamilyWhereverTheConfigurationKeepsIt) {
    if (!std::filesystem::exists(test::kDejaVuSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    test::PrivateFontconfig config;
    struct Case {
        FontQuery query;
        bool found;
    };
    // fontconfig answers every query with its copy of DejaVu Sans: only the family asked for counts.
    const std::vector<Case> cases = {
        {{"DejaVu Sans", ""}, true},       {{"dejavu sans", ""}, true},
        {{"DejaVu Sans", "Book"}, true},   {{"DejaVu Sans", "Hand"}, false},
        {{"DejaVu Sans Mono", ""}, false}, {{"Noto Sans Arabic", ""}, false},
        {{"Steve", "Hand"}, false},        {{"", ""}, false},
    };
    std::vector<FontQuery> queries;
    for (const Case& c : cases) queries.push_back(c.query);
    const auto found = find_fonts(queries);
    ASSERT_EQ(found.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].query.family) + "/" + std::string(cases[i].query.style));
        ASSERT_EQ(found[i].has_value(), cases[i].found);
        if (found[i]) {
            EXPECT_EQ(found[i]->path, config.font().string());
            EXPECT_EQ(found[i]->index, 0);
        }
    }
}

}  // namespace
}  // namespace vesk::ui::platform
