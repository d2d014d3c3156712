# Writes the notices of the works of others in the programs, at build time (cmake -P):
#   -DTREE=<THIRD-PARTY-NOTICES of the source tree> -DNOTICES=<file to write> -DCOPYRIGHT=<file to write>
#   -DLICENCE=<SPDX id of the project's own licence, may be empty> -DLICENCE_URL=<its page, may be empty>
#   -DHOLDER=<the project's copyright holder> -DCONTACT=<"Name <address>"> -DYEAR=<year of the release>
# THIRD-PARTY-NOTICES in the tree has a section per work, "=== <title>" followed by the lines
# "Debian package: <name>", "Use: <how the programs hold it>", "Pieces: <Files patterns of its copyright
# file>" and, after a blank line, that package's machine-readable copyright file. Where the installed
# package's own /usr/share/doc/<name>/copyright is there, it replaces the copy in the tree, so the notices
# follow the version built with. NOTICES gets every section; COPYRIGHT, the Debian package's copyright file
# (machine-readable format 1.0), the project's own paragraph and, for each work, the paragraphs of its pieces
# with the licence texts they name.
cmake_minimum_required(VERSION 3.25)

# The texts hold semicolons, so nothing here is a CMake list: texts are walked line by line.
# next_line(<line var> <rest var>): takes the first line off the text in <rest var>.
macro(next_line line_var rest_var)
  string(FIND "${${rest_var}}" "\n" nl)
  if(nl EQUAL -1)
    set(${line_var} "${${rest_var}}")
    set(${rest_var} "")
  else()
    string(SUBSTRING "${${rest_var}}" 0 ${nl} ${line_var})
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${${rest_var}}" ${nl} -1 ${rest_var})
  endif()
endmacro()

# paragraphs(<prefix> <text>): the text's paragraphs (lines up to a blank one) as <prefix>_0 ... and
# <prefix>_count.
function(paragraphs prefix text)
  set(count 0)
  set(current "")
  string(APPEND text "\n")
  while(NOT text STREQUAL "")
    next_line(line text)
    if(line MATCHES "^[ \t]*$")
      if(NOT current STREQUAL "")
        set(${prefix}_${count} "${current}" PARENT_SCOPE)
        math(EXPR count "${count} + 1")
        set(current "")
      endif()
    else()
      string(APPEND current "${line}\n")
    endif()
  endwhile()
  set(${prefix}_count ${count} PARENT_SCOPE)
endfunction()

# field(<var> <paragraph> <name>): the field's lines, continuation lines included; empty when absent.
function(field var paragraph name)
  set(found "")
  set(inside OFF)
  while(NOT paragraph STREQUAL "")
    next_line(line paragraph)
    if(line MATCHES "^[ \t]")
      if(inside)
        string(APPEND found "${line}\n")
      endif()
    else()
      string(TOLOWER "${line}" lower)
      string(TOLOWER "${name}:" wanted)
      string(LENGTH "${wanted}" length)
      string(SUBSTRING "${lower}" 0 ${length} start)
      if(start STREQUAL wanted)
        set(inside ON)
        string(APPEND found "${line}\n")
      else()
        set(inside OFF)
      endif()
    endif()
  endwhile()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# first_value(<var> <field lines>): the value on the field's first line.
function(first_value var lines)
  next_line(line lines)
  string(REGEX REPLACE "^[^:]*:[ \t]*" "" line "${line}")
  string(STRIP "${line}" line)
  set(${var} "${line}" PARENT_SCOPE)
endfunction()

file(READ "${TREE}" tree)
string(FIND "${tree}" "\n=== " first)
if(first EQUAL -1)
  message(FATAL_ERROR "${TREE} has no section")
endif()
math(EXPR first "${first} + 1")
string(SUBSTRING "${tree}" 0 ${first} notices)
string(SUBSTRING "${tree}" ${first} -1 rest)

# The project's own paragraph: its licence by SPDX id, the text in Debian's common licences where it is
# there; without a licence chosen, all rights stay with the holder.
if(LICENCE STREQUAL "")
  set(own_licence "LicenseRef-not-chosen\n The maker has not chosen a licence for this build: all rights are reserved.\n")
else()
  set(common "${LICENCE}")
  string(REGEX REPLACE "^((L?GPL)-[0-9.]+)(-only|-or-later)?$" "\\1" common "${common}")
  string(REGEX REPLACE "^((L?GPL)-[0-9]+)\\.0$" "\\1" common "${common}")
  if(EXISTS "/usr/share/common-licenses/${common}")
    set(own_licence "${LICENCE}\n On Debian systems, the complete text of this licence is in\n /usr/share/common-licenses/${common}.\n")
  elseif(NOT LICENCE_URL STREQUAL "")
    set(own_licence "${LICENCE}\n The complete text of this licence is at ${LICENCE_URL}\n")
  else()
    set(own_licence "${LICENCE}\n The complete text of this licence is at https://spdx.org/licenses/${LICENCE}.html\n")
  endif()
endif()
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: VeskBallistic
Upstream-Contact: ${CONTACT}
Comment: The programs also hold the works of others below. Their Files fields name
 the Debian package each was built from, then the paths of its own copyright
 file. Those files in full are in
 /usr/share/doc/vesk-ballistic/THIRD-PARTY-NOTICES.

Files: *
Copyright: ${YEAR} ${HOLDER}
License: ${own_licence}")

set(licence_names "")
set(licence_texts "")
while(NOT rest STREQUAL "")
  # One section: from its "=== " line to the next.
  string(FIND "${rest}" "\n=== " end)
  if(end EQUAL -1)
    set(section "${rest}")
    set(rest "")
  else()
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" 0 ${end} section)
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  next_line(title section)
  next_line(package_line section)
  next_line(use_line section)
  next_line(pieces_line section)
  if(NOT package_line MATCHES "^Debian package: (.+)$")
    message(FATAL_ERROR "${TREE}: \"${title}\" has no \"Debian package:\" line")
  endif()
  set(package "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^Use: " "" use "${use_line}")
  string(REGEX REPLACE "^Pieces: " "" pieces "${pieces_line}")
  set(installed "/usr/share/doc/${package}/copyright")
  if(EXISTS "${installed}")
    file(READ "${installed}" body)
    string(APPEND notices "${title}\n${package_line}\n${use_line}\n${pieces_line}\nFrom ${installed}:\n\n${body}\n")
  else()
    set(body "${section}")
    string(APPEND notices "${title}\n${package_line}\n${use_line}\n${pieces_line}\n${section}")
  endif()
  string(REGEX REPLACE "^=== " "" title "${title}")

  paragraphs(para "${body}")
  math(EXPR last "${para_count} - 1")
  separate_arguments(wanted UNIX_COMMAND "${pieces}")
  set(names_here "")
  foreach(piece IN LISTS wanted)
    set(found OFF)
    foreach(i RANGE ${last})
      field(files "${para_${i}}" Files)
      first_value(files_value "${files}")
      if(files_value STREQUAL piece)
        field(holders "${para_${i}}" Copyright)
        field(licence "${para_${i}}" License)
        string(APPEND copyright "\nFiles: ${package}/${piece}\n${holders}${licence}Comment: ${title}: ${use}\n")
        first_value(expression "${licence}")
        string(REGEX REPLACE "[ \t]+(or|and)[ \t]+|,[ \t]*" "\n" expression "${expression}")
        string(APPEND names_here "\n${expression}\n")
        set(found ON)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "The copyright file of ${package} has no \"Files: ${piece}\" paragraph")
    endif()
  endforeach()
  # The texts of the licences named without one, each once.
  foreach(i RANGE ${last})
    field(files "${para_${i}}" Files)
    field(licence "${para_${i}}" License)
    if(files STREQUAL "" AND NOT licence STREQUAL "")
      first_value(name "${licence}")
      string(FIND "${names_here}" "\n${name}\n" named)
      string(FIND "${licence_names}" "\n${name}\n" listed)
      if(NOT named EQUAL -1 AND listed EQUAL -1)
        string(APPEND licence_names "\n${name}\n")
        string(APPEND licence_texts "\n${licence}")
      endif()
    endif()
  endforeach()
endwhile()
string(APPEND copyright "${licence_texts}")

foreach(out NOTICES COPYRIGHT)
  string(TOLOWER "${out}" text_var)
  file(WRITE "${${out}}.new" "${${text_var}}")
  file(COPY_FILE "${${out}}.new" "${${out}}" ONLY_IF_DIFFERENT)
  file(REMOVE "${${out}}.new")
endforeach()
