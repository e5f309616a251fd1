#!/usr/bin/env bash
# Builds everything and runs every test: once as a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (the benchmarks too: the
# test bench_scenes_once runs each of their scenes once). The second half
# runs even when the first fails; the exit status is not 0 when either
# failed, and the last line says which.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/teskar-ccache}"

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null &&
    ninja -C "$dir" &&
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

failed=""
run_suite build -DCMAKE_BUILD_TYPE=Debug || failed="plain (build/)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTESKAR_SANITIZE=ON -DTESKAR_BENCH=ON ||
  failed="${failed:+$failed and }sanitizer (build-sanitize/)"

if [ -n "$failed" ]; then
  echo "test.sh: failed: $failed" >&2
  exit 1
fi
echo "test.sh: both halves passed"
