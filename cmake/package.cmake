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
# The portal alone has no file chooser: one of its desktop backends, else a dialog program.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libgl1-mesa-dri, mesa-vulkan-drivers | vulkan-icd, xdg-desktop-portal-gtk | xdg-desktop-portal-kde | zenity | kdialog, fonts-noto-core")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package's documents, made at build time into doc/ and man/ of the build folder:
# - THIRD-PARTY-NOTICES and the Debian copyright file (machine-readable format) from the Debian packages'
#   copyright files of the works the programs hold, else from the copies in the tree's THIRD-PARTY-NOTICES
#   (cmake/notices.cmake); the project's own licence is VESK_LICENCE;
# - the Debian changelog of this version (changelog.gz, as the package carries no Debian revision;
#   changelog.Debian.gz with one);
# - the manual pages of both programs, from their --help by help2man (named after the program, with the
#   project's version), with the FILES and SEE ALSO sections of cmake/man/.
find_program(GZIP gzip REQUIRED)
find_program(HELP2MAN help2man REQUIRED)
set(doc_dir "${CMAKE_BINARY_DIR}/doc")
set(package_doc "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}")
string(SUBSTRING "${VESK_RELEASE_DAY}" 0 4 release_year)
add_custom_command(
  OUTPUT "${doc_dir}/THIRD-PARTY-NOTICES" "${doc_dir}/copyright"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${doc_dir}"
  COMMAND "${CMAKE_COMMAND}" "-DTREE=${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES"
          "-DNOTICES=${doc_dir}/THIRD-PARTY-NOTICES" "-DCOPYRIGHT=${doc_dir}/copyright" "-DLICENCE=${VESK_LICENCE}"
          "-DLICENCE_URL=${VESK_ABOUT_LICENCE_URL}" "-DHOLDER=${VESK_DEVELOPER}" "-DCONTACT=${VESK_DEB_MAINTAINER}"
          "-DYEAR=${release_year}" -P "${PROJECT_SOURCE_DIR}/cmake/notices.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES" "${PROJECT_SOURCE_DIR}/cmake/notices.cmake"
  COMMENT "Writing the third-party notices and the copyright file"
  VERBATIM)

# The changelog's date is the release day's, in the form Debian's changelog wants.
string(REPLACE "-" ";" day_parts "${VESK_RELEASE_DAY}")
list(GET day_parts 0 y)
list(GET day_parts 1 m)
list(GET day_parts 2 d)
math(EXPR m "${m}")
math(EXPR d "${d}")
# Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
if(m LESS_EQUAL 2)
  math(EXPR y "${y} - 1")
  math(EXPR mp "${m} + 9")
else()
  math(EXPR mp "${m} - 3")
endif()
math(EXPR era "${y} / 400")
math(EXPR yoe "${y} - ${era} * 400")
math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
math(EXPR release_epoch "(${era} * 146097 + ${doe} - 719468) * 86400")
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  set(changelog_name changelog.Debian)
  set(changelog_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
else()
  set(changelog_name changelog)
  set(changelog_version "${PROJECT_VERSION}")
endif()
file(CONFIGURE OUTPUT "${doc_dir}/${changelog_name}" CONTENT
"${CPACK_PACKAGE_NAME} (${changelog_version}) unstable; urgency=medium

  * VeskBallistic ${PROJECT_VERSION}.

 -- ${VESK_DEB_MAINTAINER}  ${changelog_date}
" @ONLY)
add_custom_command(
  OUTPUT "${doc_dir}/${changelog_name}.gz"
  COMMAND "${GZIP}" -9nf -k "${doc_dir}/${changelog_name}"
  DEPENDS "${doc_dir}/${changelog_name}"
  COMMENT "Compressing the changelog"
  VERBATIM)

set(manual_pages)
set(vesk-ballistic_summary "ballistics calculator for long-range shooting")
set(vesk-ballistic-cli_summary "list VeskBallistic's profiles with their firing solutions")
foreach(program IN LISTS vesk_programs)
  set(page "${CMAKE_BINARY_DIR}/man/${program}.1")
  add_custom_command(
    OUTPUT "${page}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--name=${${program}_summary}" --section=1
            "--version-string=${PROJECT_VERSION}" "--include=${PROJECT_SOURCE_DIR}/cmake/man/files.h2m"
            "--include=${PROJECT_SOURCE_DIR}/cmake/man/${program}.h2m" "--output=${page}" "$<TARGET_FILE:${program}>"
    COMMAND "${GZIP}" -9nf "${page}"
    DEPENDS ${program} "${PROJECT_SOURCE_DIR}/cmake/man/files.h2m" "${PROJECT_SOURCE_DIR}/cmake/man/${program}.h2m"
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  list(APPEND manual_pages "${page}.gz")
endforeach()
add_custom_target(vesk_package_docs ALL
  DEPENDS "${doc_dir}/THIRD-PARTY-NOTICES" "${doc_dir}/copyright" "${doc_dir}/${changelog_name}.gz" ${manual_pages})
install(FILES "${doc_dir}/THIRD-PARTY-NOTICES" "${doc_dir}/copyright" "${doc_dir}/${changelog_name}.gz"
        DESTINATION "${package_doc}")
install(FILES ${manual_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
