#!/usr/bin/env bash
# Runs clang-tidy 16 with the tree's .clang-tidy over the programs' own sources (engine, api, ui, cli, the
# entry points), using the test build's compile commands:
#   bash scripts/lint.sh [file-or-folder…]   the given files or folders, else the whole tree
#   bash scripts/lint.sh --changed           what changed since the tree was last found clean (the test
#                                            command runs this)
#   bash scripts/lint.sh --record            the whole tree; when it is clean, notes HEAD in .ci/lint-clean
# .ci/lint-clean holds the commit whose whole tree was last found clean. Since then only the changed sources
# need a look: a changed header brings the source of its own name, else the sources that include it. Exits
# with 1 when clang-tidy reports anything. Configures build/asan when it has no compile commands yet.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v run-clang-tidy-16 >/dev/null || bash scripts/setup.sh test
if [ ! -f build/asan/compile_commands.json ]; then
  bash scripts/setup.sh test
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Asan
fi

mode=paths
case "${1:-}" in
  --changed) mode=changed ;;
  --record)
    mode=record
    if ! git diff --quiet HEAD -- engine api ui cli main.cpp .clang-tidy; then
      echo "lint: --record looks at HEAD's tree; commit or set aside the changes first" >&2
      exit 2
    fi
    ;;
esac

# The program's sources that a change of `file` can bring a finding into.
sources_for() {
  local file=$1
  case "$file" in
    engine/* | api/* | ui/* | cli/* | main.cpp) ;;
    *) return ;;
  esac
  [ -f "$file" ] || return 0
  case "$file" in
    *.cpp) echo "$file" ;;
    *.h)
      if [ -f "${file%.h}.cpp" ]; then
        echo "${file%.h}.cpp"
      else
        grep -rl --include='*.cpp' -F "#include \"$file\"" engine api ui cli main.cpp || true
      fi
      ;;
  esac
}

paths=()
if [ "$mode" = changed ]; then
  base=$(sed -n 's/^clean-as-of \([0-9a-f]\{40\}\)$/\1/p' .ci/lint-clean 2>/dev/null || true)
  if [ -n "$base" ] && git cat-file -e "$base^{commit}" 2>/dev/null; then
    mapfile -t changed < <(git diff --name-only "$base" -- engine api ui cli main.cpp)
    mapfile -t paths < <(for f in "${changed[@]}"; do sources_for "$f"; done | sort -u)
    if ((${#paths[@]} == 0)); then
      echo "lint: nothing changed since ${base:0:12}, whose tree was found clean"
      exit 0
    fi
    echo "lint: ${#paths[@]} source(s) changed since ${base:0:12}, whose tree was found clean"
  fi
elif [ "$mode" = paths ]; then
  paths=("$@")
fi
if ((${#paths[@]} == 0)); then paths=(engine api ui cli main.cpp); fi

# Generated sources (embedded data, build settings) and the toolkit's backends are not ours to lint, but
# the sources include them.
cmake --build build/asan --target vesk_api vesk_ui >/dev/null

regex=$(printf '%s|' "${paths[@]}")
regex=${regex//./\\.}
# The compile commands are GCC's: clang 16 names the standard c++2b, and it announces concepts as 201907,
# which hides libstdc++ 12's <expected> although clang has what it needs: announce 202002.
run-clang-tidy-16 -quiet -p build/asan -j "$(nproc 2>/dev/null || echo 2)" \
  -extra-arg=-std=c++2b -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-macro-redefined \
  -extra-arg=-Wno-unknown-warning-option "$(pwd)/(${regex%|})" 2>/dev/null | tee build/asan/lint.txt
if grep -q ': warning: \|: error: ' build/asan/lint.txt; then exit 1; fi
if [ "$mode" = record ]; then
  echo "clean-as-of $(git rev-parse HEAD)" >.ci/lint-clean
  echo "lint: the tree at $(git rev-parse --short HEAD) is clean; commit .ci/lint-clean"
fi
