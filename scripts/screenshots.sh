#!/usr/bin/env bash
# Builds the component gallery and renders every scene offscreen on a manual
# clock into build/screenshots/<scene>-<light|dark>[-<lang>].png. Not a test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/trees.sh"
build="${TESSARIN_BUILD_DIR:-$root/build}"

[[ -f "$build/build.ninja" ]] || configure_release_tree "$root" "$build"
cmake --build "$build" --target tessarinGallery
mkdir -p "$build/screenshots"
# A sanitizer build reports Qt's process-wide allocations at exit; the
# suppressions are the tests' own.
LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}" \
  QT_QPA_PLATFORM=offscreen "$build/bin/tessarinGallery" "$build/screenshots"
