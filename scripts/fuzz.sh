#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in the sanitizer tree (build-asan/,
# configured as scripts/test.sh configures it: the decoders' objects are the
# ones the sanitizer tests link) and runs each one for a while, several at once.
#   scripts/fuzz.sh [seconds-per-target] [target ...]
# Seconds default to 25 (TESSARIN_FUZZ_SECONDS); targets default to all
# (json_text, core_messages, ...). TESSARIN_FUZZ_JOBS bounds how many run at
# once (default: the number of processors); TESSARIN_FUZZ_SEED fixes the
# mutations' seed, so a short run repeats itself. A finding leaves its input in
# <build>/artifacts/<target>/, printed in the output too, and the run fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/trees.sh"
build="${TESSARIN_FUZZ_BUILD_DIR:-$root/build-asan}"
release="${TESSARIN_BUILD_DIR:-$root/build}"
seconds="${1:-${TESSARIN_FUZZ_SECONDS:-25}}"
shift || true
jobs="${TESSARIN_FUZZ_JOBS:-$(nproc)}"

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

configure_sanitizer_tree "$root" "$build" "$release"
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)"
# The sanitizers' reports name their frames and the known library leaks stay
# suppressed, as in the tests.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$build/logs"
run_one() {
  local name="$1"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local status=0
  # The working corpus grows in the build folder; the seeds stay as they are.
  "$build/bin/fuzz_$name" ${TESSARIN_FUZZ_SEED:+-seed="$TESSARIN_FUZZ_SEED"} \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$name" \
    >"$build/logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$name.status"
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  if [[ ! -x "$build/bin/fuzz_$name" ]]; then
    echo "fuzz: no target named $name" >&2
    exit 2
  fi
  rm -f "$build/logs/$name.status"
  mkdir -p "$build/logs" && : >"$build/logs/$name.started"
  run_one "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${targets[@]}"; do
  status="$(cat "$build/logs/$name.status" 2>/dev/null || echo 1)"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || true)"
  if [[ "$status" == 0 ]]; then
    echo "fuzz: $name ok (${runs:-?} inputs)"
  else
    failed=1
    echo "fuzz: $name FAILED (exit $status); log $build/logs/$name.log, input in $build/artifacts/$name/" >&2
    tail -n 40 "$build/logs/$name.log" >&2
    # The input itself, so a CI log alone reproduces the finding:
    #   base64 -d > crash && build-asan/bin/fuzz_<target> crash
    for input in "$build/artifacts/$name"/*; do
      [[ -f "$input" && "$input" -nt "$build/logs/$name.started" ]] || continue
      echo "fuzz: $name input $(basename "$input") ($(stat -c %s "$input") bytes), base64:" >&2
      head -c 65536 "$input" | base64 >&2
    done
  fi
done
exit "$failed"
