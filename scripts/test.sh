#!/usr/bin/env bash
# Set-up, build and every test. This is what CI runs:
#   1. the release build and all its tests;
#   2. the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (own folder, no benchmarks; QuickJS itself without sanitizers);
#   3. a short run of every fuzz target (scripts/fuzz.sh).
# TESSARIN_SANITIZE_TESTS=0 or TESSARIN_FUZZ_SECONDS=0 leaves out step 2 or 3.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSARIN_BUILD_DIR:-$root/build}"
asan_build="${TESSARIN_ASAN_BUILD_DIR:-$root/build-asan}"
fuzz_seconds="${TESSARIN_FUZZ_SECONDS:-20}"
started=$SECONDS
stage() { echo "test.sh: $1 ($((SECONDS - started))s so far)"; }
# A failing step does not hide the others' results; the run fails at the end.
failed=()

"$root/scripts/setup.sh"

stage "release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
stage "release tests"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j "$(nproc)") ||
  failed+=("release tests")

if [[ "${TESSARIN_SANITIZE_TESTS:-1}" != 0 ]]; then
  stage "sanitizer build"
  cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTESSARIN_SANITIZE=ON -DTESSARIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan_build" --parallel "$(nproc)"
  stage "sanitizer tests"
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  (cd "$asan_build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$(nproc)") ||
    failed+=("sanitizer tests")
fi

if [[ "$fuzz_seconds" != 0 ]]; then
  stage "fuzz smoke"
  # A fixed seed keeps the smoke run repeatable; longer runs of scripts/fuzz.sh
  # explore with fresh seeds.
  TESSARIN_FUZZ_SEED="${TESSARIN_FUZZ_SEED:-1}" "$root/scripts/fuzz.sh" "$fuzz_seconds" ||
    failed+=("fuzz smoke")
fi
if ((${#failed[@]})); then
  stage "FAILED: $(IFS=,; echo "${failed[*]}")"
  exit 1
fi
stage "all passed"
