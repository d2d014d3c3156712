# The Debian package of an installation (cpack -G DEB in the build folder): the same layout as
# `cmake --install` under /usr. The libraries it needs come from dpkg-shlibdeps over the installed programs;
# the programs it runs or reads at run time without linking them are listed here.
set(VESK_DEB_MAINTAINER "VeskSoft <packages@maker.invalid>" CACHE STRING
    "Maintainer named in the Debian package, \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-ballistic)
set(CPACK_PACKAGE_VENDOR VeskSoft)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ballistics calculator for long-range rifle, rimfire and airgun shooting")
# Lines of the Debian description, each under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Keeps rifle-and-load profiles as spreadsheet workbooks in a local folder,"
       "Google Drive or OneDrive and gives the firing solution for a target: clicks"
       "to dial, holds on the reticle, dope cards and truing. The console program"
       "vesk-ballistic-cli lists the profiles with their solutions without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESK_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run without being linked: xdg-open for the About links; fontconfig, loaded by name to find the fonts, and
# the fonts themselves (DejaVu for the text, Steve Hand for the handwriting's Cyrillic letters); EGL, which
# SDL loads for the OpenGL ES renderer, the one that works where Vulkan doesn't.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, libfontconfig1, fonts-dejavu-core, fonts-sjfonts, libegl1")
# Mesa's drivers for both renderers, the file dialogs (the desktop portal, else zenity or kdialog) and the
# Noto fonts that draw Arabic letters and symbols in names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libgl1-mesa-dri, mesa-vulkan-drivers | vulkan-icd, xdg-desktop-portal | zenity | kdialog, fonts-noto-core")
set(CPACK_STRIP_FILES ON)
include(CPack)
