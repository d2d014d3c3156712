#include "api/strings.h"

#include <gtest/gtest.h>

namespace vesk::api {
namespace {

TEST(PrintableText, ReplacesWhatATerminalWouldObey) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"My Load \xC2\xB7 6.5 CM \xE2\x88\x92 \xF0\x9F\x8E\xAF",
         "My Load \xC2\xB7 6.5 CM \xE2\x88\x92 \xF0\x9F\x8E\xAF"},
        {"", ""},
        {"a\x1b[2Jb", "a" + fffd + "[2Jb"},                                                // ESC
        {"one\ntwo\rthree\tfour", "one" + fffd + "two" + fffd + "three" + fffd + "four"},  // line ends, tab
        {std::string("a\0b", 3), "a" + fffd + "b"},                                        // NUL
        {"a\x7f"
         "b",
         "a" + fffd + "b"},  // DEL
        {"a\xC2\x9B"
         "2Jb",
         "a" + fffd + "2Jb"},                                    // C1 CSI, U+009B
        {"\xC2\x80\xC2\x9F\xC2\xA0", fffd + fffd + "\xC2\xA0"},  // C1 ends at U+009F
        {"a\x9b"
         "2Jb",
         "a" + fffd + "2Jb"},                  // a lone byte that isn't UTF-8
        {"\xE2\x88", fffd},                    // a cut sequence
        {"x\xEF\xBF\xBDy", "x" + fffd + "y"},  // U+FFFD itself stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(printable_text(c.in), c.out);
    }
}

}  // namespace
}  // namespace vesk::api
