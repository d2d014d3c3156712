# The desktop's entry and the AppStream metainfo, in every interface language: their English texts are keys
# of the program's translation tables (api/translations), and cmake/desktop/translate.cmake adds each
# table's text at build time, so a changed translation reaches the menu and the software centres too.
set(VESK_LICENCE "" CACHE STRING
    "SPDX id of VeskBallistic's own licence (the package's copyright file, the metainfo); the maker's choice")
set(VESK_HOMEPAGE_URL "" CACHE STRING
    "The project's home page in the metainfo; empty: the one VESK_DESKTOP_ID names")
set(VESK_BUGTRACKER_URL "" CACHE STRING
    "Where users report problems, in the metainfo; empty: the issues of the project VESK_DESKTOP_ID names")
set(VESK_RELEASE_DATE "" CACHE STRING
    "This version's release date, YYYY-MM-DD, for the metainfo and the Debian changelog; empty: today (or SOURCE_DATE_EPOCH's day)")
set(VESK_DEVELOPER "VeskSoft")

if(VESK_RELEASE_DATE STREQUAL "")
  string(TIMESTAMP VESK_RELEASE_DAY "%Y-%m-%d" UTC)
elseif(VESK_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  set(VESK_RELEASE_DAY "${VESK_RELEASE_DATE}")
else()
  message(FATAL_ERROR "VESK_RELEASE_DATE must read YYYY-MM-DD, not \"${VESK_RELEASE_DATE}\"")
endif()

# The metainfo's licence: the chosen one, else the maker keeps every right.
if(NOT VESK_LICENCE STREQUAL "")
  set(VESK_METAINFO_LICENCE "${VESK_LICENCE}")
elseif(NOT VESK_ABOUT_LICENCE_URL STREQUAL "")
  set(VESK_METAINFO_LICENCE "LicenseRef-proprietary=${VESK_ABOUT_LICENCE_URL}")
else()
  set(VESK_METAINFO_LICENCE "LicenseRef-proprietary")
endif()
string(REPLACE "&" "&amp;" VESK_METAINFO_LICENCE "${VESK_METAINFO_LICENCE}")

# The home page and the bug tracker: the addresses given, else those the reverse-DNS id names (an id under
# io.github or io.gitlab is a project hosted there, any other the domain it reverses), so that every build's
# metainfo has the home page the software centres' checkers want.
string(REPLACE "." ";" id_parts "${VESK_DESKTOP_ID}")
list(LENGTH id_parts id_length)
set(id_home "")
set(id_tracker "")
if(id_length GREATER_EQUAL 4 AND VESK_DESKTOP_ID MATCHES "^io\\.(github|gitlab)\\.")
  list(GET id_parts 1 forge)
  list(GET id_parts 2 owner)
  list(GET id_parts 3 repository)
  set(id_home "https://${forge}.com/${owner}/${repository}")
  set(id_tracker "${id_home}/issues")
elseif(id_length GREATER_EQUAL 3)
  list(GET id_parts 0 top)
  list(GET id_parts 1 domain)
  set(id_home "https://${domain}.${top}/")
endif()
set(homepage "${VESK_HOMEPAGE_URL}")
if(homepage STREQUAL "")
  set(homepage "${id_home}")
endif()
set(bugtracker "${VESK_BUGTRACKER_URL}")
if(bugtracker STREQUAL "" AND VESK_HOMEPAGE_URL STREQUAL "")
  set(bugtracker "${id_tracker}")
endif()
set(VESK_METAINFO_URLS "")
foreach(kind homepage bugtracker)
  set(address "${${kind}}")
  if(NOT address STREQUAL "")
    string(REPLACE "&" "&amp;" address "${address}")
    string(APPEND VESK_METAINFO_URLS "  <url type=\"${kind}\">${address}</url>\n")
  endif()
endforeach()

set(desktop_dir "${CMAKE_BINARY_DIR}/desktop")
configure_file(cmake/desktop/vesk-ballistic.desktop.in "${desktop_dir}/english/${VESK_DESKTOP_ID}.desktop" @ONLY)
configure_file(cmake/desktop/vesk-ballistic.metainfo.xml.in
               "${desktop_dir}/english/${VESK_DESKTOP_ID}.metainfo.xml" @ONLY)
file(GLOB translation_tables CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/api/translations/*.json")
set(desktop_files)
foreach(kind desktop metainfo.xml)
  set(file "${VESK_DESKTOP_ID}.${kind}")
  add_custom_command(
    OUTPUT "${desktop_dir}/${file}"
    COMMAND "${CMAKE_COMMAND}" "-DIN=${desktop_dir}/english/${file}" "-DOUT=${desktop_dir}/${file}"
            "-DTABLES=${PROJECT_SOURCE_DIR}/api/translations" -P "${PROJECT_SOURCE_DIR}/cmake/desktop/translate.cmake"
    DEPENDS "${desktop_dir}/english/${file}" ${translation_tables} "${PROJECT_SOURCE_DIR}/cmake/desktop/translate.cmake"
    COMMENT "Translating ${file}"
    VERBATIM)
  list(APPEND desktop_files "${desktop_dir}/${file}")
endforeach()
add_custom_target(vesk_desktop_files ALL DEPENDS ${desktop_files})
install(FILES "${desktop_dir}/${VESK_DESKTOP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${desktop_dir}/${VESK_DESKTOP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
