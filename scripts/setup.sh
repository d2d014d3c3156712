#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the benchmarks use.
# Only what is missing is installed; `apt-get update` runs once, and only when something is missing.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # JSON, workbooks, zips, XML, TOML, formatting, Unicode
  nlohmann-json3-dev libxlsxwriter-dev libzip-dev libpugixml-dev libtomlplusplus-dev libfmt-dev libicu-dev
  # HTTPS, crypto, keyring, local test peers
  libcurl4-openssl-dev libssl-dev libkeyutils-dev libcpp-httplib-dev
  # independent readers used by interop tests
  python3 python3-openpyxl unzip
  # window program: GUI toolkit, window shell, both renderers (GLES via EGL, Vulkan), PNG, fonts
  libimgui-dev libsdl2-dev libgles-dev libegl-dev libvulkan-dev mesa-vulkan-drivers libgl1-mesa-dri
  libegl-mesa0 libstb-dev libfreetype-dev fonts-dejavu-core fonts-breip fonts-sjfonts
  # file dialogs: the desktop portal over D-Bus (a private bus in the tests)
  libdbus-1-dev dbus-daemon
  # window program's end-to-end tests: virtual display, input, screenshots, window properties
  xvfb xauth xdotool imagemagick x11-utils
)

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
