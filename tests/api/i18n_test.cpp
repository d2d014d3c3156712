/*
 * Checks translation of interface texts: lookup by English key, filling of numbered placeholders,
 * choice of language, and the reading of translation tables. The tests that change the current
 * language use a fixture which puts it back to English, because tr and tr_args read that setting
 * on each call. Those that name a language explicitly, or only examine the language list and
 * tables, are plain tests without the fixture. Most expectations pin fallbacks: a text without an
 * entry comes back as it is, and an unknown code leads to English.
 */
#include "api/i18n.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vesk::api {
namespace {

// Each test runs in its own process, but keep the language as found for tests run together.
class I18nTest : public ::testing::Test {
  protected:
    // EnglishReturnsEveryTextUnchanged expects "en" without setting it, so in a shared process it
    // depends on this reset.
    void TearDown() override { set_language("en"); }
};

// The braces in "Not saved: {0}" must survive too: tr leaves placeholders alone, and only tr_args
// fills them.
TEST_F(I18nTest, EnglishReturnsEveryTextUnchanged) {
    EXPECT_EQ(language(), "en");
    for (std::string_view text : {"Cancel", "Not saved: {0}", "my-load.xlsx", "", "Ünïcode ·"}) {
        EXPECT_EQ(tr(text), text);
    }
}

TEST_F(I18nTest, GermanTranslatesKeysAndPassesOtherTextsThrough) {
    set_language("de");
    EXPECT_EQ(language(), "de");
    EXPECT_EQ(tr("Cancel"), "Abbrechen");
    EXPECT_EQ(tr("0 clicks"), "0 Klicks");
    // No key: a file name, a validation message, a key with different case or spacing.
    EXPECT_EQ(tr("my-load.xlsx"), "my-load.xlsx");
    EXPECT_EQ(tr("Humidity must be 0–100 %"), "Humidity must be 0–100 %");
    EXPECT_EQ(tr("cancel"), "cancel");
    EXPECT_EQ(tr("Cancel "), "Cancel ");
}

TEST_F(I18nTest, TrInIgnoresTheCurrentLanguage) {
    // French is set so that a lookup which wrongly used the current language would give a French
    // word and fail each line below.
    set_language("fr");
    EXPECT_EQ(tr_in("ru", "Not saved: {0}"), "Не сохранено: {0}");
    EXPECT_EQ(tr_in("en", "Cancel"), "Cancel");
    EXPECT_EQ(tr_in("xx", "Cancel"), "Cancel");
    EXPECT_EQ(tr_in("DE", "Cancel"), "Cancel");  // codes are exact here; by_code does the tidying
}

TEST_F(I18nTest, AKeyWithASenseShowsItsTextInEnglishAndItsOwnWordElsewhere) {
    EXPECT_EQ(english_text("Set##apply"), "Set");
    EXPECT_EQ(tr("Set##apply"), "Set");
    EXPECT_EQ(tr_in("xx", "Set##apply"), "Set");
    // Only keys of the tables carry a sense; any other text is its own English.
    for (std::string_view text : {"Save##x", "##tick", "Set##", "a##b##c", "Set"})
        EXPECT_EQ(english_text(text), text) << text;
    // The button that applies the zero conditions is not named like the Set screen.
    for (std::string_view code :
         {"de", "fr", "es", "pt", "it", "nl", "pl", "cs", "hu", "ru", "tr", "ro", "bg"}) {
        EXPECT_NE(tr_in(code, "Set##apply"), tr_in(code, "Set")) << code;
        // An entry absent from a table would fall back to the English "Set", as "xx" does above;
        // this line catches that even where the first check passes.
        EXPECT_NE(tr_in(code, "Set##apply"), "Set") << code;
    }
    EXPECT_EQ(tr_in("ru", "Set##apply"), "Применить");
    EXPECT_EQ(tr_in("hu", "Set##apply"), "Alkalmaz");
}

// "up" is itself a key, with "hoch" as its German word, so "3 Klicks up" proves that arguments are
// inserted untranslated.
TEST_F(I18nTest, TrArgsFillsAfterTranslating) {
    set_language("de");
    // The caller translates the word; the argument itself is never translated.
    EXPECT_EQ(tr_args("{0} clicks {1}", {"3", "up"}), "3 Klicks up");
    EXPECT_EQ(tr_args("{0} clicks {1}", {"3", tr("up")}), "3 Klicks hoch");
    const std::vector<std::string> args{"1.2", "0.4", "1.6"};
    EXPECT_EQ(tr_args("Wind {0} + Lead {1} = {2}", args), "Wind 1.2 + Vorhalt 0.4 = 1.6");
}

TEST_F(I18nTest, TrArgsPlaceholderRules) {
    struct Case {
        std::string_view templ;
        std::vector<std::string_view> args;
        std::string_view want;
    };
    // Arguments are filled one after another, each over the whole text. With "{0}!" and the
    // arguments "{1}", "z", the first pass gives "{1}!" and the second "z!". Within one pass the
    // search goes on behind the inserted text, so an argument "{0}" cannot make it loop forever.
    const std::vector<Case> cases{
        {"Cancel", {}, "Cancel"},                      // no arguments: same as tr
        {"{0} and {0}", {"x"}, "x and x"},             // repeated placeholder filled each time
        {"{0} of {1}", {"a"}, "a of {1}"},             // placeholder without argument stays
        {"{0}", {"a", "b", "c"}, "a"},                 // surplus arguments dropped
        {"{1} before {0}", {"a", "b"}, "b before a"},  // filling follows numbers, not positions
        {"{0}!", {"{1}", "z"}, "z!"},                  // an argument holding {1} is filled by the next
        {"{0}{0}", {"{0}"}, "{0}{0}"},                 // no overlap: inserted text is not scanned again
        {"{10} {1}", {"a", "b"}, "{10} b"},            // "{1}" is not found inside "{10}"
        {"{ 0} {0", {"a"}, "{ 0} {0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fill_placeholders(std::string(c.templ), c.args), c.want) << c.templ;
    }
    EXPECT_EQ(tr_args("Cancel", std::initializer_list<std::string_view>{}), "Cancel");
}

TEST_F(I18nTest, SetLanguageTakesOnlyTableCodes) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"DE", "de"}, {" ru ", "ru"},  {"bg", "bg"}, {"deu", "en"}, {"xx", "en"},
        {"", "en"},   {"en-GB", "en"}, {"EN", "en"}, {"d", "en"},
    };
    for (const auto& [given, want] : cases) {
        // Starting from Polish separates falling back from being ignored: "xx" must give "en",
        // while a call that did nothing would leave "pl".
        set_language("pl");
        set_language(given);
        EXPECT_EQ(language(), want) << "'" << given << "'";
    }
}

TEST(I18nLanguages, TableInOrderWithFlags) {
    const auto all = languages();
    // Stops the test on a wrong size, since the loop indexes codes and the lines after it use
    // fixed positions.
    ASSERT_EQ(all.size(), 14u);
    const char* codes[] = {"en", "de", "fr", "es", "pt", "it", "nl",
                           "pl", "cs", "hu", "ru", "tr", "ro", "bg"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].code, codes[i]);
        EXPECT_FALSE(all[i].name.empty());
        // Compares addresses, not contents: by_code must return a reference to the entry in the
        // list itself, not to a copy.
        EXPECT_EQ(&by_code(codes[i]), &all[i]);
    }
    EXPECT_EQ(all[0].canton, 0x3C3B6Eu);
    EXPECT_EQ(all[8].name, "Čeština");
    EXPECT_EQ(all[8].triangle, 0x11457Eu);
    EXPECT_EQ(all[10].name, "Русский");
    EXPECT_EQ(all[10].stripes, (std::array<std::uint32_t, 3>{0xFFFFFF, 0x0039A6, 0xD52B1E}));
    for (const auto& lang : all) {
        const bool vertical =
            lang.code == "fr" || lang.code == "pt" || lang.code == "it" || lang.code == "ro";
        EXPECT_EQ(lang.vertical, vertical) << lang.code;
        // Zero means that a flag has no canton or triangle, so these two colours cannot be pure
        // black.
        EXPECT_EQ(lang.canton != 0, lang.code == "en") << lang.code;
        EXPECT_EQ(lang.triangle != 0, lang.code == "cs") << lang.code;
    }
}

TEST(I18nLanguages, ByCodeAndForLocale) {
    EXPECT_EQ(by_code(" fr ").code, "fr");
    EXPECT_EQ(by_code("Fr").code, "fr");
    EXPECT_EQ(by_code("").code, "en");
    EXPECT_EQ(by_code("en").code, "en");
    EXPECT_EQ(by_code("fra").code, "en");
    EXPECT_EQ(by_code("é").code, "en");  // two bytes, but not a code
    // The language is the part before the first "_", "-", "." or "@", in any case: "HU_hu" gives
    // "hu". In "_de" that part is empty, so the result is English and not German.
    const std::vector<std::pair<std::string_view, std::string_view>> locales{
        {"de_DE.UTF-8", "de"}, {"pt-BR", "pt"},    {"C", "en"},     {"POSIX", "en"}, {"tr_TR@euro", "tr"},
        {"tr@latin", "tr"},    {"ru.UTF-8", "ru"}, {"HU_hu", "hu"}, {"", "en"},      {"C.UTF-8", "en"},
        {"nl", "nl"},          {"_de", "en"},      {"xx_YY", "en"}, {"bg_BG", "bg"},
    };
    for (const auto& [locale, want] : locales) {
        EXPECT_EQ(for_locale(locale).code, want) << locale;
    }
}

// Lookups are first ones only if nothing in the process has used German before. Both vectors get
// their full size up front, so each thread writes to its own element without a lock, and the joins
// come before any result is read.
TEST(I18nTables, ConcurrentFirstLookupsBuildOnce) {
    std::vector<const TranslationTable*> seen(8);
    std::vector<std::string> texts(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            texts[i] = tr_in("de", "Cancel");
            seen[i] = table_for("de");
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(texts[i], "Abbrechen");
        EXPECT_EQ(seen[i], seen[0]);
    }
    // English has no table, so code that calls table_for must expect a null pointer.
    EXPECT_EQ(table_for("en"), nullptr);
    EXPECT_EQ(table_text("en"), "");
}

TEST(I18nTables, ReaderWantsAnObjectOfTexts) {
    EXPECT_TRUE(parse_table("{}").has_value());
    const auto ok = parse_table(R"({"Cancel": "Abbrechen", "Empty": ""})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->at("Cancel"), "Abbrechen");
    // One value that is not a text rejects the whole table instead of being skipped. "\"text\"" is
    // valid JSON but no object, and the sixth case lacks its closing brace.
    for (std::string_view bad : {"", "[]", "\"text\"", "{\"a\": 1}", "{\"a\": null}", "{\"a\": \"b\"",
                                 "{\"a\": [\"b\"]}", "nonsense"}) {
        EXPECT_FALSE(parse_table(bad).has_value()) << bad;
    }
}

// Readers may see any of the three words, as nothing orders them against the switches; a mixed or
// broken text fails. The last switch, i = 1999, leaves French set (1999 % 3 = 1), which TearDown
// then resets.
TEST_F(I18nTest, LanguageChangesWhileOthersRead) {
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = tr("Cancel");
                EXPECT_TRUE(text == "Cancel" || text == "Abbrechen" || text == "Annuler") << text;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) set_language(i % 3 == 0 ? "de" : (i % 3 == 1 ? "fr" : "en"));
    for (auto& t : readers) t.join();
}

}  // namespace
}  // namespace vesk::api
