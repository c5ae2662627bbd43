#!/usr/bin/env bash
# Builds and runs the benchmarks; extra arguments go to Google Benchmark
# (for example --benchmark_filter=Indexing). TESSARIN_BUILD_DIR and
# TESSARIN_BUILD_JOBS choose the build folder and the number of build jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSARIN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "${TESSARIN_BUILD_JOBS:-$(nproc)}" --target tessarin_bench
exec "$build/bin/tessarin_bench" "$@"
