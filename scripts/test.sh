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
failed_logs=()

# Runs CTest in a build folder. On failure it remembers the folder, so the
# failing tests' own output is repeated last, where a truncated CI log keeps it.
run_ctest() {
  local dir="$1" timeout="$2" label="$3"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout "$timeout" -j "$(nproc)") ||
    { failed+=("$label"); failed_logs+=("$dir"); }
}

# The end of each failing test's section of CTest's log.
print_failed_tests() {
  local dir="$1" log="$1/Testing/Temporary/LastTest.log" list="$1/Testing/Temporary/LastTestsFailed.log"
  [[ -f "$list" ]] || return 0
  echo "test.sh: failed in $dir:"
  sed 's/^/  /' "$list"
  [[ -f "$log" ]] || return 0
  while IFS=: read -r _ name; do
    echo "---- $name (last 60 lines of its output)"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { on = 1; n = 0 }
      on { buf[n++ % 60] = $0 }
      on && /^"[^"]*" end time:/ { on = 0 }
      END { for (i = (n > 60 ? n - 60 : 0); i < n; i++) print buf[i % 60] }' "$log"
  done <"$list"
}

"$root/scripts/setup.sh"

stage "release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
stage "release tests"
run_ctest "$build" 300 "release tests"

if [[ "${TESSARIN_SANITIZE_TESTS:-1}" != 0 ]]; then
  stage "sanitizer build"
  cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTESSARIN_SANITIZE=ON -DTESSARIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan_build" --parallel "$(nproc)"
  stage "sanitizer tests"
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_ctest "$asan_build" 600 "sanitizer tests"
fi

if [[ "$fuzz_seconds" != 0 ]]; then
  stage "fuzz smoke"
  # A fixed seed keeps the smoke run repeatable; longer runs of scripts/fuzz.sh
  # explore with fresh seeds.
  TESSARIN_FUZZ_SEED="${TESSARIN_FUZZ_SEED:-1}" "$root/scripts/fuzz.sh" "$fuzz_seconds" ||
    failed+=("fuzz smoke")
fi
if ((${#failed[@]})); then
  for dir in "${failed_logs[@]}"; do print_failed_tests "$dir"; done
  stage "FAILED: $(IFS=,; echo "${failed[*]}")"
  exit 1
fi
stage "all passed"
