#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer:
#   bash scripts/fuzz.sh [seconds] [target...]
# runs each named target (all of fuzz/CMakeLists.txt's targets when none is named) for the given time
# (60 s when none is given). Builds with clang 16 in build/libfuzzer (installing clang-16 and its runtime with
# apt-get when missing); new inputs go to build/libfuzzer/corpus/<target>, crashes, leaks, time-outs (20 s)
# and inputs that make one allocation over 128 MB or use over 2 GB to build/libfuzzer/findings/<target>/,
# logs to build/libfuzzer/logs/.
# Nothing is written into the tree. Exits with 1 when any target found something.
#
# To keep a finding as a regression input once its reader is fixed, copy it into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: bash scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))

# clang 14 can't compile libstdc++ 12's <expected>; Debian 12 has clang 16 with its libFuzzer runtime.
packages=(clang-16 libclang-rt-16-dev)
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

out=build/libfuzzer
# The target lists of fuzz/CMakeLists.txt.
read -r -a all_targets <<<"$(sed -n '/^set(VESK_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt |
  sed 's/set(VESK_FUZZ_TARGETS//; s/)//' | tr '\n' ' ')"
read -r -a workbook_readers <<<"$(sed -n 's/^set(VESK_FUZZ_WORKBOOK_READERS \(.*\))/\1/p' fuzz/CMakeLists.txt)"
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi
for t in "${targets[@]}"; do
  if [[ " ${all_targets[*]} " != *" $t "* ]]; then
    echo "unknown target: $t (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# clang 16 has the conditionally trivial special members that libstdc++ 12's <expected> needs, but still
# announces concepts as 201907, which hides <expected>: announce 202002.
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
flags+=" -D__cpp_concepts=202002L -Wno-macro-redefined"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DVESK_LIBFUZZER=ON >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "vesk_fuzz_$t"); done
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" "${build_targets[@]}"

# The dictionaries of a target: its formats' words, and the part mark of multi-part inputs.
dicts_of() {
  case "$1" in
    workbook | profile_sheet | model_sheet | change_log | shot_log | bundle | store) echo xlsx sheets ;;
    profile_json | model_json | folder_state | import | cloud) echo json ;;
    settings | settings_edit) echo toml ;;
    reticle | svg_path) echo svg ;;
    user_dirs) echo user_dirs ;;
    *) echo units ;;
  esac
}
# Zip inputs (workbooks, bundles, stores of workbooks) are larger than texts.
max_len_of() {
  case "$1" in
    workbook | profile_sheet | model_sheet | change_log | shot_log | bundle | store) echo 131072 ;;
    *) echo 16384 ;;
  esac
}

symbolizer=$(command -v llvm-symbolizer-16 || ls /usr/lib/llvm-16/bin/llvm-symbolizer 2>/dev/null || true)
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The targets' temporary files (workbooks being written, settings files, scratch folders) on a memory file
# system when there is one: the writers flush to disk, which would otherwise set the pace.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/vesk-fuzz.XXXXXX)
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi

mkdir -p "$out/logs" "$out/dicts"
found=()
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  findings="$out/findings/$t"
  mkdir -p "$corpus" "$findings"
  dict="$out/dicts/$t.dict"
  : >"$dict"
  for d in $(dicts_of "$t"); do cat "fuzz/dict/$d.dict" >>"$dict"; done
  seeds=("fuzz/corpus/$t")
  if [ "$t" = workbook ] || [[ " ${workbook_readers[*]} " == *" $t "* ]]; then
    seeds+=(fuzz/corpus/workbook)
  fi
  log="$out/logs/$t.log"
  echo "== $t: ${seconds} s"
  # The first folder takes the new inputs; the seed folders in the tree are only read.
  status=0
  "$out/fuzz/vesk_fuzz_$t" "$corpus" "${seeds[@]}" -dict="$dict" -max_total_time="$seconds" \
    -max_len="$(max_len_of "$t")" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=128 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$log" | sed 's/^/   /' || true
  if ((status != 0)) || compgen -G "$findings/*" >/dev/null; then
    found+=("$t")
    echo "   FOUND something (exit $status): $(find "$findings" -type f -printf '%f ')"
    grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | sed 's/^/   /' || true
  fi
done

if ((${#found[@]})); then
  echo "findings in: ${found[*]} (inputs in $out/findings/, logs in $out/logs/)"
  exit 1
fi
echo "no findings"
