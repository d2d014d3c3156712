#!/usr/bin/env bash
# Runs clang-tidy 16 with the tree's .clang-tidy over the program's own sources (engine, api, ui, cli, the
# entry points), using the test build's compile commands:
#   bash scripts/lint.sh [file-or-folder…]
# Installs clang-tidy-16 when missing and configures build/asan when it has no compile commands yet. Exits
# with 1 when clang-tidy reports anything. Not part of the test command: a whole run compiles the tree again.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v run-clang-tidy-16 >/dev/null; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends clang-tidy-16
fi
if [ ! -f build/asan/compile_commands.json ]; then
  bash scripts/setup.sh test
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Asan
fi
# Generated sources (embedded data, build settings) and the toolkit's backends are not ours to lint.
cmake --build build/asan --target vesk_api vesk_ui >/dev/null

paths=("$@")
if ((${#paths[@]} == 0)); then paths=(engine api ui cli main.cpp); fi
regex=$(printf '%s|' "${paths[@]}")
# The compile commands are GCC's: clang 16 names the standard c++2b, and it announces concepts as 201907,
# which hides libstdc++ 12's <expected> although clang has what it needs: announce 202002.
run-clang-tidy-16 -quiet -p build/asan -j "$(nproc 2>/dev/null || echo 2)" \
  -extra-arg=-std=c++2b -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-macro-redefined \
  -extra-arg=-Wno-unknown-warning-option "$(pwd)/(${regex%|})" 2>/dev/null | tee build/asan/lint.txt
! grep -q ': warning: \|: error: ' build/asan/lint.txt
