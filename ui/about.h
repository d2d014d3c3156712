// The About screen: name, version and build, the maker's links, the credits.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/version.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"

#ifndef VESK_ABOUT_NOTICE
#define VESK_ABOUT_NOTICE ""
#endif
#ifndef VESK_ABOUT_LICENCE_URL
#define VESK_ABOUT_LICENCE_URL ""
#endif
#ifndef VESK_ABOUT_LEGAL_URL
#define VESK_ABOUT_LEGAL_URL ""
#endif
#ifndef VESK_ABOUT_CONTACT
#define VESK_ABOUT_CONTACT ""
#endif
#ifndef VESK_ABOUT_SITE
#define VESK_ABOUT_SITE ""
#endif

namespace vesk::ui {

namespace about {

inline constexpr std::string_view kVersion = build::kVersion;
inline constexpr std::string_view kTargetSystem = "linux";
inline constexpr std::string_view kBuildProfile = "release";
/// The maker's notice line, shown as is.
inline constexpr std::string_view kNotice = VESK_ABOUT_NOTICE;
/// The address under which the maker's logo is drawn.
inline constexpr std::string_view kMakerLogoAddress = "bytes://../assets/maker_logo.png";

struct Link {
    std::string_view caption;  // English, translated when shown
    std::string_view address;
    std::string_view hover;  // shown as is; empty for none
    bool set = false;        // the build gave its address; a link without one is not shown
};
inline constexpr std::array<Link, 4> kLinks{{
    {"Licence", VESK_ABOUT_LICENCE_URL, "", sizeof(VESK_ABOUT_LICENCE_URL) > 1},
    {"Privacy and Terms", VESK_ABOUT_LEGAL_URL, "", sizeof(VESK_ABOUT_LEGAL_URL) > 1},
    {"Contact", "mailto:" VESK_ABOUT_CONTACT, VESK_ABOUT_CONTACT, sizeof(VESK_ABOUT_CONTACT) > 1},
    {"Website", "https://" VESK_ABOUT_SITE, VESK_ABOUT_SITE, sizeof(VESK_ABOUT_SITE) > 1},
}};

struct Credit {
    std::string_view title;   // English, translated when shown
    std::string_view detail;  // English, translated when shown
};
/// The libraries this build links and the fonts it ships or loads, each with its licence, then the data
/// sources.
inline constexpr std::array<Credit, 13> kCredits{{
    {"Dear ImGui · SDL2", "The window and its widgets. MIT and zlib licences."},
    {"FreeType · stb_image · Vulkan · OpenGL ES · D-Bus",
     "Letters, pictures, drawing on the screen and the desktop's file dialogs. FreeType, MIT, Apache-2.0 and "
     "AFL-2.1 licences."},
    {"libxlsxwriter · libcurl · OpenSSL · ICU · nlohmann/json · toml++ · fmt",
     "Spreadsheets, secure sign-in and web requests, text in every language, profile files and the settings. "
     "BSD, curl, Apache-2.0, Unicode and MIT licences."},
    {"libzip · pugixml", "Zip files and reading spreadsheets. BSD and MIT licences."},
    {"zlib · minizip · keyutils",
     "Compression, and the sign-in kept in the system's key store. zlib and LGPL-2.1 licences."},
    {"Breip", "The dope card's handwriting. SIL Open Font Licence."},
    {"Steve Hand", "The dope card's handwriting in Cyrillic. GPL-2 with the font exception."},
    {"DejaVu Sans · DejaVu Sans Mono", "The window's text. Bitstream Vera and Arev font licences."},
    {"Noto fonts", "Arabic letters and symbols the other fonts lack. SIL Open Font License 1.1."},
    {"Drag tables",
     "Public BRL standard projectile tables (G1, G2, G5, G6, G7, G8, GL, GS, RA4), the GA airgun pellet "
     "table, "
     "and shape estimates after MC DRAG (BRL report ARBRL-TR-02293)."},
    {"Bullet list", "Bullet dimensions from the makers' published data."},
    {"Weather", "VeskSoft's weather service, from public weather observations."},
    {"Reticles",
     "The built-in reticles are generic patterns drawn by VeskSoft from their dimensions; no brand "
     "reticles."},
}};

/// "linux release".
[[nodiscard]] std::string build_text();
/// The translated "Version {0} · build {1}" filled with the version and the build text.
[[nodiscard]] std::string version_line();

/// The links whose address the build gave, in order.
[[nodiscard]] std::vector<Link> build_links();

/// Draws the About modal while `open` is on; Close, Escape or a click outside clears it.
void show(bool& open, platform::Shell& shell);
/// The same with the given links; with none, neither the link row nor its hint is drawn.
void show(bool& open, platform::Shell& shell, std::span<const Link> links);

/// The status text for a link that wasn't opened: the problem and the address (a mail address without
/// its "mailto:"), translated.
[[nodiscard]] std::string link_failure_text(const platform::LinkFailure& failure);

/// Shows, as an error in the status line, a link that the desktop couldn't open since the last frame.
void tell_link_failures(Workspace& work, platform::Shell& shell);

}  // namespace about
}  // namespace vesk::ui
