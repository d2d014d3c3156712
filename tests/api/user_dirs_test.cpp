// The desktop's download folder, from user-dirs.dirs as xdg-user-dir reads it.
#include "api/user_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace vesk::api {
namespace {

namespace fs = std::filesystem;
using ::vesk::test::TempDir;

// Covers the two inputs that leave nothing to read: a home that isn't there, and no home at all.
TEST(UserDirs, WithoutTheFileTheHomeFoldersDownloads) {
    EXPECT_EQ(download_folder("/nonexistent/ann"), fs::path("/nonexistent/ann/Downloads"));
    // A null home is accepted and stands for the working directory. Paths compare element by
    // element, so "Downloads" without the leading "./" would not be equal.
    EXPECT_EQ(download_folder(nullptr), fs::path("./Downloads"));
}

// user-dirs.dirs read as xdg-user-dir reads it: only a quoted value, only $HOME put in, the last good line.
TEST(UserDirs, DownloadDirSetting) {
    // This home is only text for the parser to put in place of $HOME; the table runs on strings,
    // and no file is written for it.
    const fs::path home = "/home/ann";
    struct Case {
        std::string what;
        std::string text;
        // nullopt means the text holds no usable setting, which is different from a folder with an
        // empty path.
        std::optional<fs::path> folder;
    };
    // The $HOME/ case expects no trailing slash, as "/home/ann/" and "/home/ann" are unequal
    // paths. The NUL case passes its length, 24, because a string built from the bare literal
    // would end at the NUL and lose the closing quote.
    const Case cases[] = {
        {"under $HOME", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Downloads"},
        {"under $HOME, blanks and no newline", "  XDG_DOWNLOAD_DIR = \"$HOME/Téléchargements\"",
         home / "Téléchargements"},
        {"$HOME alone", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", home},
        {"$HOME/ alone", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/shared dl\"\n", fs::path("/srv/shared dl")},
        {"escaped quote and backslash", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\\c\"\n", home / "a \"b\\c"},
        {"among other folders and comments",
         "# This file is written by xdg-user-dirs-update\n# XDG_DOWNLOAD_DIR=\"/commented\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         home / "Dl"},
        {"the last good line wins", "XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/second\"\n",
         home / "second"},
        {"a bad later line keeps the earlier", "XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"x/y\"\n",
         fs::path("/first")},
        {"missing", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        {"empty value", "XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
        {"unclosed quote", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\n", std::nullopt},
        {"another variable", "XDG_DOWNLOAD_DIR=\"$XDG_DATA_HOME/dl\"\n", std::nullopt},
        {"a longer name than $HOME", "XDG_DOWNLOAD_DIR=\"$HOMER/dl\"\n", std::nullopt},
        {"command substitution is text", "XDG_DOWNLOAD_DIR=\"$(rm -rf ~)\"\n", std::nullopt},
        {"a longer key", "XDG_DOWNLOAD_DIRS=\"/x\"\n", std::nullopt},
        {"a control character", std::string("XDG_DOWNLOAD_DIR=\"/a\tb\"\n"), std::nullopt},
        {"a NUL", std::string("XDG_DOWNLOAD_DIR=\"/a\0b\"\n", 24), std::nullopt},
        {"garbage", "\xFF\xFE=\"\"\"\n==\n\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // One assertion serves the whole table, so the trace is what names the failing case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(download_dir_setting(c.text, home), c.folder);
    }
}

// The file is found under XDG_CONFIG_HOME, else under HOME/.config; anything unusable there leaves
// HOME/Downloads.
TEST(UserDirs, DownloadFolderFromTheDesktopsSettings) {
    TempDir home;
    // Kept in a named string so that the pointers from c_str() stay good for every call below.
    const std::string home_text = home.path().string();
    const fs::path config = home.path() / ".config";
    fs::create_directories(config);
    const std::string text = "XDG_DOWNLOAD_DIR=\"$HOME/Stuff\"\n";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line reads it.
    std::ofstream(config / "user-dirs.dirs") << text;
    EXPECT_EQ(download_folder(home_text.c_str()), home.path() / "Stuff");
    // A relative config folder is passed over, and the file under .config still gives Stuff.
    EXPECT_EQ(download_folder(home_text.c_str(), "relative/config"), home.path() / "Stuff");

    const fs::path other = home.path() / "other config";
    fs::create_directories(other);
    const std::string other_text = other.string();
    // The second folder exists but holds no settings file yet. The answer is Downloads and not
    // Stuff, so an absolute config folder replaces .config and doesn't fall back to it.
    EXPECT_EQ(download_folder(home_text.c_str(), other_text.c_str()), home.path() / "Downloads");
    std::ofstream(other / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
    EXPECT_EQ(download_folder(home_text.c_str(), other_text.c_str()), fs::path("/srv/dl"));

    // Whatever stands in the file's place, nothing waits or reads without end.
    for (const auto& hostile : ::vesk::test::hostile_files(kUserDirsCap)) {
        SCOPED_TRACE(hostile.kind);
        // Clears what the round before left, the good file in the first round. remove_all also
        // takes a folder and doesn't mind a missing path.
        fs::remove_all(config / "user-dirs.dirs");
        hostile.make(config / "user-dirs.dirs", text);
        // The kind named "not UTF-8" must still give Stuff; each other kind must give Downloads.
        const fs::path expected =
            hostile.kind == "not UTF-8" ? home.path() / "Stuff" : home.path() / "Downloads";
        EXPECT_EQ(download_folder(home_text.c_str()), expected);
    }
}

}  // namespace
}  // namespace vesk::api
