#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into their own folder and
# runs each one for a while, several at once.
#   scripts/fuzz.sh [seconds-per-target] [target ...]
# Seconds default to 25 (TESSARIN_FUZZ_SECONDS); targets default to all
# (json_text, core_messages, ...). TESSARIN_FUZZ_JOBS bounds how many run at
# once (default: the number of processors); TESSARIN_FUZZ_SEED fixes the
# mutations' seed, so a short run repeats itself. A finding leaves its input in
# <build>/artifacts/<target>/ and the run fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSARIN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-${TESSARIN_FUZZ_SECONDS:-25}}"
shift || true
jobs="${TESSARIN_FUZZ_JOBS:-$(nproc)}"

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSARIN_FUZZ=ON -DTESSARIN_BUILD_TESTS=OFF -DTESSARIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)"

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
  fi
done
exit "$failed"
