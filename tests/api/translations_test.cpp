// Checks of the translation tables held in the program, one pass per language.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api/i18n.h"

namespace vesk::api {
namespace {

// Whole-text UTF-8 check: shortest forms only, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        const bool overlong_or_surrogate = extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF));
        if (overlong_or_surrogate || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        i += extra + 1;
    }
    return true;
}

// The numbered placeholders "{0}", "{1}", ... of a text, with how often each occurs.
std::map<std::string, int> placeholders(std::string_view s) {
    std::map<std::string, int> found;
    for (std::size_t at = s.find('{'); at != std::string_view::npos; at = s.find('{', at + 1)) {
        std::size_t end = at + 1;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        if (end > at + 1 && end < s.size() && s[end] == '}') ++found[std::string(s.substr(at, end - at + 1))];
    }
    return found;
}

// Top-level keys in the order written, duplicates kept (the reader itself keeps only the last).
std::vector<std::string> written_keys(std::string_view json) {
    std::vector<std::string> keys;
    nlohmann::json::parser_callback_t note = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1) keys.push_back(value.get<std::string>());
        return true;
    };
    const auto doc = nlohmann::json::parse(json.begin(), json.end(), note, /*allow_exceptions=*/false);
    (void)doc;
    return keys;
}

const std::vector<std::string_view> kTranslated{"de", "fr", "es", "pt", "it", "nl", "pl",
                                                 "cs", "hu", "ru", "tr", "ro", "bg"};

TEST(TranslationKeys, OneListOfUniqueValidKeys) {
    ASSERT_FALSE(valid_utf8("\xC3") || valid_utf8("\xED\xA0\x80") || valid_utf8("\xC0\xAF"));
    const auto keys = english_keys();
    EXPECT_EQ(keys.size(), 484u);
    const std::set<std::string_view> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());
    for (auto key : keys) {
        EXPECT_FALSE(key.empty());
        EXPECT_TRUE(valid_utf8(key)) << key;
        EXPECT_EQ(key.find('\n'), std::string_view::npos) << key;
    }
}

TEST(TranslationTables, EveryTableHoldsEveryKeyWithItsPlaceholders) {
    const auto keys = english_keys();
    const std::set<std::string> expected(keys.begin(), keys.end());
    for (auto code : kTranslated) {
        SCOPED_TRACE(std::string(code));
        const std::string_view text = table_text(code);
        ASSERT_FALSE(text.empty());
        ASSERT_TRUE(valid_utf8(text));

        // The program's own reader accepts it, and the built table is the same.
        const auto table = parse_table(text);
        ASSERT_TRUE(table.has_value());
        const TranslationTable* built = table_for(code);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(*built, *table);

        const auto written = written_keys(text);
        EXPECT_EQ(written.size(), table->size()) << "a key is written twice";

        std::set<std::string> got;
        for (const auto& [key, value] : *table) got.insert(key);
        std::vector<std::string> missing, extra;
        std::ranges::set_difference(expected, got, std::back_inserter(missing));
        std::ranges::set_difference(got, expected, std::back_inserter(extra));
        EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << (missing.empty() ? "" : missing[0]);
        EXPECT_TRUE(extra.empty()) << extra.size() << " not keys, first: " << (extra.empty() ? "" : extra[0]);

        for (const auto& [key, value] : *table) {
            EXPECT_FALSE(value.empty()) << key;
            EXPECT_TRUE(valid_utf8(value)) << key;
            EXPECT_EQ(placeholders(value), placeholders(key)) << key << " -> " << value;
            EXPECT_EQ(value.find('\n'), std::string::npos) << key;
        }
    }
}

TEST(TranslationTables, TrAnswersInEachLanguage) {
    // Texts that no language leaves in English.
    const std::vector<std::string_view> samples{"Cancel", "Windage", "Muzzle velocity", "Not saved: {0}",
                                                "Twist direction", "Save as"};
    for (auto code : kTranslated) {
        SCOPED_TRACE(std::string(code));
        set_language(code);
        const TranslationTable* table = table_for(code);
        ASSERT_NE(table, nullptr);
        for (auto key : samples) {
            const std::string text = tr(key);
            EXPECT_NE(text, key);
            EXPECT_EQ(text, table->at(std::string(key)));
        }
        EXPECT_EQ(tr("Couldn't read my-load.xlsx: no such file"), "Couldn't read my-load.xlsx: no such file");
    }
    set_language("en");
    EXPECT_EQ(tr("Cancel"), "Cancel");
}

TEST(TranslationTables, ClickTextsKeepTheirNumbersFirst) {
    // The click texts start with the count, so "12 clicks up" reads the same way round in every language.
    for (auto code : kTranslated) {
        EXPECT_EQ(tr_in(code, "0 clicks").rfind("0", 0), 0u) << code;
        EXPECT_EQ(tr_in(code, "1 click {0}").rfind("1", 0), 0u) << code;
    }
}

}  // namespace
}  // namespace vesk::api
