#!/usr/bin/env bash
# Set-up, build and every test. This is what CI runs:
#   1. the release tree in build/, configured as scripts/run.sh configures it
#      (clang, -O2): the programs a user runs (scripts/trees.sh) and the
#      journeys suite, which then runs against them;
#   2. every other suite, the stand-ins and the fuzz targets with clang,
#      AddressSanitizer and UndefinedBehaviorSanitizer at -O1 in build-asan/,
#      and every suite but the journeys in it: the libraries below the
#      widgets and the suites that draw (CTest label "ui": the widgets, the
#      pages, the views, the service views, the application);
#   3. TESSARIN_FUZZ_SECONDS (default 15) of every fuzz target, with a fixed
#      seed (scripts/fuzz.sh, over the sanitizer tree's objects); 0 skips it.
# The suites that draw are built and run once, under the sanitizers: object
# lifetimes are hardest to get right in the views, and compiling them in both
# trees does not fit CI's budget.
# TESSARIN_SANITIZE_TESTS=0 builds and tests everything in the release tree
# instead (quicker, no sanitizers, no fuzzing unless TESSARIN_FUZZ_SECONDS
# asks for it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/trees.sh"
build="${TESSARIN_BUILD_DIR:-$root/build}"
asan_build="${TESSARIN_ASAN_BUILD_DIR:-$root/build-asan}"
sanitize="${TESSARIN_SANITIZE_TESTS:-1}"
if [[ "$sanitize" != 0 ]]; then
  fuzz_seconds="${TESSARIN_FUZZ_SECONDS:-15}"
else
  fuzz_seconds="${TESSARIN_FUZZ_SECONDS:-0}"
fi
started=$SECONDS
# CPU-seconds (user + system) of this shell and every child it has waited for,
# read from /proc: each stage's cost is printed again in a table at the end.
cpu_ticks() {
  local stat fields
  stat=$(</proc/$$/stat)
  read -ra fields <<<"${stat##*) }"
  # After "pid (comm) ": utime, stime, cutime and cstime are fields 12 to 15.
  echo $((fields[11] + fields[12] + fields[13] + fields[14]))
}
tick_hz=$(getconf CLK_TCK)
stage_names=() stage_cpu=() stage_wall=()
stage_name="set-up" stage_ticks=$(cpu_ticks) stage_started=$SECONDS
stage() {
  local now
  now=$(cpu_ticks)
  stage_names+=("$stage_name")
  stage_cpu+=($(((now - stage_ticks) / tick_hz)))
  stage_wall+=($((SECONDS - stage_started)))
  stage_name="$1" stage_ticks=$now stage_started=$SECONDS
  echo "test.sh: $1 ($((SECONDS - started))s so far)"
}
print_costs() {
  local i total=0
  printf 'test.sh: %-20s %10s %8s\n' stage cpu-s wall-s
  for i in "${!stage_names[@]}"; do
    printf 'test.sh: %-20s %10d %8d\n' "${stage_names[$i]}" "${stage_cpu[$i]}" "${stage_wall[$i]}"
    total=$((total + stage_cpu[i]))
  done
  printf 'test.sh: %-20s %10d %8d  (budget: 7000 cpu-s cold, %d cores here)\n' total "$total" \
    $((SECONDS - started)) "$(nproc)"
}
# A failing step does not hide the others' results; the run fails at the end.
failed=()
failed_logs=()

# Runs CTest in a build folder (extra arguments pick labels). On failure it
# remembers the folder, so the failing tests' own output is repeated last,
# where a truncated CI log keeps it.
run_ctest() {
  local dir="$1" timeout="$2" label="$3" kept
  shift 3
  if ! (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout "$timeout" -j "$(nproc)" "$@"); then
    failed+=("$label")
    # A later run in the same tree overwrites CTest's logs: keep this one's.
    kept="$dir/Testing/failed-${#failed[@]}"
    rm -rf "$kept" && mkdir -p "$kept"
    cp "$dir"/Testing/Temporary/LastTest*.log "$kept/" 2>/dev/null || true
    failed_logs+=("$kept")
  fi
}

# The end of each failing test's section of CTest's log.
print_failed_tests() {
  local dir="$1" log="$1/LastTest.log" list="$1/LastTestsFailed.log"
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

if [[ "$sanitize" != 0 ]]; then
  # The binaries a user starts are the ones tested: scripts/run.sh reuses
  # this tree as it is.
  stage "release build"
  configure_release_tree "$root" "$build"
  release_targets=("${tessarin_user_targets[@]}")
  journeys=0
  if tree_has_target "$build" tests_journeys; then
    release_targets+=(tests_journeys)
    journeys=1
  fi
  cmake --build "$build" --parallel "$(nproc)" --target "${release_targets[@]}"
  # The journeys first and alone: two of them hold the subscription's mixed
  # port, which an application the suites start could take too.
  if ((journeys)); then
    stage "journeys (release)"
    run_ctest "$build" 600 "journeys" -L '^journeys$'
  fi

  stage "sanitizer build"
  configure_sanitizer_tree "$root" "$asan_build" "$build"
  cmake --build "$asan_build" --parallel "$(nproc)" --target tessarin_other_tests tessarin_ui_tests fuzz_targets
  stage "sanitizer tests"
  # The symbolizer (Debian's llvm) names the frames that scripts/lsan.supp
  # matches; without it the suppressions match nothing.
  if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]] && command -v llvm-symbolizer >/dev/null; then
    ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
    export ASAN_SYMBOLIZER_PATH
  fi
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The journeys ran on the release tree above.
  run_ctest "$asan_build" 600 "sanitizer tests" -LE '^journeys$'
else
  stage "release build"
  configure_release_tree "$root" "$build"
  cmake --build "$build" --parallel "$(nproc)"
  stage "release tests"
  run_ctest "$build" 300 "release tests"
fi

if [[ "$fuzz_seconds" != 0 ]]; then
  stage "fuzz smoke"
  # A fixed seed keeps the smoke run repeatable; longer runs of scripts/fuzz.sh
  # explore with fresh seeds.
  TESSARIN_FUZZ_BUILD_DIR="$asan_build" TESSARIN_BUILD_DIR="$build" \
    TESSARIN_FUZZ_SEED="${TESSARIN_FUZZ_SEED:-1}" "$root/scripts/fuzz.sh" "$fuzz_seconds" ||
    failed+=("fuzz smoke")
fi
stage "end"
print_costs
if ((${#failed[@]})); then
  for dir in "${failed_logs[@]}"; do print_failed_tests "$dir"; done
  echo "test.sh: FAILED: $(IFS=,; echo "${failed[*]}")"
  exit 1
fi
echo "test.sh: all passed ($((SECONDS - started))s)"
