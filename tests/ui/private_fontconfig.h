// A fontconfig configuration of a test's own, named by FONTCONFIG_FILE while it lives: its one font folder
// holds a copy of DejaVu Sans under another name.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace vesk::test {

// Construction builds a scratch tree, then switches the process environment to it; destruction
// puts the earlier value back before the members, and with them the scratch folder, go away. The
// variable belongs to the whole process, so objects that overlap must end in reverse order of
// creation.
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class PrivateFontconfig {
  public:
    PrivateFontconfig() {
        std::filesystem::create_directories(dir_.path() / "elsewhere");
        font_ = dir_.path() / "elsewhere" / "Copied.ttf";
        // Throws when the font is not installed, before the environment has been touched.
        std::filesystem::copy_file(kDejaVuSans, font_);
        const std::filesystem::path config = dir_.path() / "fonts.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the variable names it.
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                              << "<fontconfig>\n  <dir>" << (dir_.path() / "elsewhere").string() << "</dir>\n"
                              << "  <cachedir>" << (dir_.path() / "cache").string() << "</cachedir>\n"
                              << "</fontconfig>\n";
        // Copied into a string because setenv may invalidate getenv's pointer; empty optional
        // means the variable was unset.
        if (const char* old = std::getenv("FONTCONFIG_FILE")) old_ = old;
        ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
    }
    ~PrivateFontconfig() {
        if (old_) {
            ::setenv("FONTCONFIG_FILE", old_->c_str(), 1);
        } else {
            ::unsetenv("FONTCONFIG_FILE");
        }
    }
    PrivateFontconfig(const PrivateFontconfig&) = delete;
    PrivateFontconfig& operator=(const PrivateFontconfig&) = delete;

    [[nodiscard]] const std::filesystem::path& font() const { return font_; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }

  private:
    TempDir dir_;
    std::filesystem::path font_;
    std::optional<std::string> old_;
};

}  // namespace vesk::test
