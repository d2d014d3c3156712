# Debian's hardening for the builds a package is made from (Release, RelWithDebInfo, MinSizeRel): fortified
# C library calls, stack protector, read-only relocations bound at start, and format checks. The flags come
# from dpkg-buildflags (package dpkg-dev) with every hardening feature on, less its optimisation and debug
# flags, which the build type chooses; without dpkg-buildflags the same flags are set here. Position
# independent executables are Debian's compiler default. The sanitizer and debug builds are left alone:
# fortified calls hide errors from AddressSanitizer.
option(VESK_HARDENING "Build Release, RelWithDebInfo and MinSizeRel with Debian's hardening flags" ON)

if(VESK_HARDENING)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  set(hardening_compile -Wdate-time -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                        -Werror=format-security)
  set(hardening_link -Wl,-z,relro -Wl,-z,now)
  if(DPKG_BUILDFLAGS)
    set(read_flags)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all "${DPKG_BUILDFLAGS}" --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        set(read_flags)
        break()
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # The build type's own -O and -g stay; a file-prefix map names the folder dpkg-buildflags ran in.
      list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
      set(read_${kind} ${flags})
      set(read_flags ON)
    endforeach()
    if(read_flags)
      set(hardening_compile ${read_CPPFLAGS} ${read_CXXFLAGS})
      set(hardening_link ${read_LDFLAGS})
    endif()
  endif()
  # Added to the build types' own flags for the whole tree (commas in linker flags rule out a generator
  # expression).
  list(JOIN hardening_compile " " compile_flags)
  list(JOIN hardening_link " " link_flags)
  foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
    foreach(lang C CXX)
      set(CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}} ${compile_flags}")
    endforeach()
    foreach(kind EXE SHARED MODULE)
      set(CMAKE_${kind}_LINKER_FLAGS_${config} "${CMAKE_${kind}_LINKER_FLAGS_${config}} ${link_flags}")
    endforeach()
  endforeach()
endif()
