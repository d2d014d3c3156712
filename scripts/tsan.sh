#!/usr/bin/env bash
# Runs the headless tests under ThreadSanitizer, which reports data races between the drawing thread and the
# workers (listings, imports, exports, saves) and within the libraries they call:
#   bash scripts/tsan.sh [gtest filter]
# builds the unit and headless window tests with gcc's -fsanitize=thread in build/tsan (build type Tsan) and
# runs them, leaving out the end-to-end window tests (they start the real program on Xvfb and take most of the
# time without adding threads of their own) and the fuzz seed replays; a filter narrows the tests further.
# Logs go to build/tsan/logs/. Exits with 1 when any test fails or a race is reported.
set -euo pipefail
cd "$(dirname "$0")/.."

filter=${1:-*}
out=build/tsan
programs=(vesk_engine_tests vesk_api_tests vesk_api_import_tests vesk_api_cloud_tests vesk_ui_tests)
# The end-to-end suites (tests/ui/*_window_test.cpp, the renderers' among them): they start the real program,
# whose software Vulkan driver's own threads would be reported too.
end_to_end="*WindowTest.*:WindowProgram.*:StartSizes.*"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DBUILD_TESTING=ON -DVESK_FUZZ=OFF -DVESK_BENCH=OFF \
  -DVESK_ABOUT_LICENCE_URL=https://licence.invalid/ -DVESK_ABOUT_LEGAL_URL=https://legal.invalid/ \
  -DVESK_ABOUT_CONTACT=contact@maker.invalid -DVESK_ABOUT_SITE=maker.invalid "${launcher[@]}" >/dev/null
build_targets=()
for p in "${programs[@]}"; do build_targets+=(--target "$p"); done
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" "${build_targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1 history_size=4 suppressions=$PWD/scripts/tsan.supp}
# ThreadSanitizer's runtime of gcc 12 can't map its shadow memory under the kernel's wider address
# randomisation: run without it.
norandom=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi

mkdir -p "$out/logs"
failed=()
for p in "${programs[@]}"; do
  log="$out/logs/$p.log"
  echo "== $p"
  status=0
  (cd "$out/tests" && "${norandom[@]}" "./$p" --gtest_filter="$filter-$end_to_end" --gtest_brief=1) \
    >"$log" 2>&1 || status=$?
  races=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
  tail -n 1 "$log" | sed 's/^/   /'
  if ((status != 0)) || ((races > 0)); then
    failed+=("$p")
    echo "   exit $status, $races ThreadSanitizer reports"
    grep -m 3 -A 6 '^WARNING: ThreadSanitizer' "$log" | sed 's/^/   /' || true
  fi
done

if ((${#failed[@]})); then
  echo "failures or races in: ${failed[*]} (logs in $out/logs/)"
  exit 1
fi
echo "no races"
