#!/usr/bin/env bash
# The two everyday commands:
#   bash scripts/dev.sh run    install what is missing, build (release) and run the window program through its
#                              launcher (settings and profiles in the desktop's data folder)
#   bash scripts/dev.sh test   install what is missing, build with AddressSanitizer + UBSan and run every test
#   bash scripts/dev.sh bench  build the benchmarks (release) and run them; arguments go to Google Benchmark
#   bash scripts/dev.sh package  build the release (as run does) and make its Debian package in build/release
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
case "${1:-}" in
  run)
    shift
    bash scripts/setup.sh run
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DVESK_BENCH=OFF -DVESK_FUZZ=OFF
    cmake --build build/release -j "$jobs"
    exec build/release/bin/vesk-ballistic "$@"
    ;;
  test)
    bash scripts/setup.sh test
    bash scripts/format.sh --check
    # The maker's addresses on About are release settings; tests use names under .invalid, which never resolve.
    # The benchmarks are built (never run) so that they keep up with the code; they measure a release build
    # with their own command (below).
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Asan \
      -DBUILD_TESTING=ON -DVESK_FUZZ=ON -DVESK_BENCH=ON \
      -DVESK_ABOUT_LICENCE_URL=https://licence.invalid/ -DVESK_ABOUT_LEGAL_URL=https://legal.invalid/ \
      -DVESK_ABOUT_CONTACT=contact@maker.invalid -DVESK_ABOUT_SITE=maker.invalid
    cmake --build build/asan -j "$jobs"
    bash scripts/lint.sh --changed
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    # Many tests mostly wait (on a virtual display, a child program, a local peer): two more than the cores
    # keep the machine busy meanwhile.
    ctest --test-dir build/asan --output-on-failure -j "$((jobs + 2))"
    ;;
  package)
    bash scripts/setup.sh package
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DVESK_BENCH=OFF -DVESK_FUZZ=OFF
    cmake --build build/release -j "$jobs"
    (cd build/release && cpack -G DEB)
    ls build/release/vesk-ballistic_*.deb
    ;;
  bench)
    shift
    bash scripts/setup.sh test
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DVESK_BENCH=ON -DVESK_FUZZ=OFF
    cmake --build build/bench -j "$jobs"
    exec build/bench/bench/vesk_bench "$@"
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test|bench|package" >&2
    exit 2
    ;;
esac
