#!/usr/bin/env bash
# Builds and runs the benchmarks; extra arguments go to Google Benchmark
# (for example --benchmark_filter=Indexing). TESSARIN_BUILD_DIR and
# TESSARIN_BUILD_JOBS choose the build folder and the number of build jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/trees.sh"
build="${TESSARIN_BUILD_DIR:-$root/build}"
configure_release_tree "$root" "$build"
cmake --build "$build" --parallel "${TESSARIN_BUILD_JOBS:-$(nproc)}" --target tessarin_bench
exec "$build/bin/tessarin_bench" "$@"
