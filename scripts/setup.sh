#!/usr/bin/env bash
# Installs the Debian 12 packages that a set of the build's work needs:
#   bash scripts/setup.sh run    what building and running the two programs needs
#   bash scripts/setup.sh test   that and what the tests, the benchmarks and the format check need (the default)
#   bash scripts/setup.sh package  what run needs and what making the Debian package needs
# Only what is missing is installed; `apt-get update` runs once, and only when something is missing.
set -euo pipefail

run_packages=(
  # toolchain and build
  g++ cmake ninja-build pkg-config
  # JSON, workbooks, zips, XML, TOML, formatting, Unicode
  nlohmann-json3-dev libxlsxwriter-dev libzip-dev libpugixml-dev libtomlplusplus-dev libfmt-dev libicu-dev
  # HTTPS, crypto, keyring
  libcurl4-openssl-dev libssl-dev libkeyutils-dev
  # window program: GUI toolkit, window shell, both renderers (GLES via EGL, Vulkan), PNG, fonts
  libimgui-dev libsdl2-dev libgles-dev libegl-dev libvulkan-dev mesa-vulkan-drivers libgl1-mesa-dri
  libegl-mesa0 libstb-dev libfreetype-dev fonts-dejavu-core fonts-breip fonts-sjfonts
  # fonts found by family through fontconfig (loaded by name; the headers give its functions' types); Noto
  # Sans Arabic and Noto Sans Symbols / Symbols2 for what a profile name holds beyond the interface's letters
  libfontconfig-dev fonts-noto-core
  # file dialogs through the desktop portal over D-Bus; links opened in the browser
  libdbus-1-dev xdg-utils
  # the programs' manual pages, written from their --help at build time
  help2man
)

test_packages=(
  # tests and benchmarks, local test peers
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # independent readers used by interop tests
  python3 python3-openpyxl unzip
  # a private bus for the file-dialog tests
  dbus-daemon
  # window program's end-to-end tests: virtual display, input, screenshots, window properties
  xvfb xauth xdotool imagemagick x11-utils
  # the format check and the lint of the test command
  clang-format-16 clang-tidy-16
  # the install test's checks of the desktop entry and the AppStream metainfo (both metainfo checkers)
  desktop-file-utils appstream appstream-util
  # the package test: CPack's .deb takes its library dependencies from dpkg-shlibdeps
  dpkg-dev
)

# CPack's .deb takes its library dependencies from dpkg-shlibdeps.
package_packages=(dpkg-dev)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: bash scripts/setup.sh [run|test|package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
