# shellcheck shell=bash
# Sourced by run.sh, test.sh and fuzz.sh: how each build tree is configured,
# in one place, so a tree one script configured is reused by the others as it
# is. One compiler, clang, builds every tree.

# A tree configured earlier with another compiler starts again from an empty
# cache: CMake cannot switch compilers in place.
_tessarin_clang_cache() {
  local dir="$1"
  if [[ -f "$dir/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt"; then
    echo "trees: $dir was configured with another compiler; configuring it again with clang" >&2
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
}

# The release tree: what scripts/run.sh starts and the journeys test.
# configure_release_tree <root> <dir>
configure_release_tree() {
  local root="$1" dir="$2"
  _tessarin_clang_cache "$dir"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
}

# The sanitizer tree: AddressSanitizer and UndefinedBehaviorSanitizer at -O1,
# every suite but the journeys (tessarin_other_tests and the suites that
# draw, tessarin_ui_tests), and the fuzz targets over the same decoder
# objects. QuickJS,
# built without sanitizers everywhere, is the release tree's library.
# configure_sanitizer_tree <root> <dir> <release-dir>
configure_sanitizer_tree() {
  local root="$1" dir="$2" release="$3"
  if [[ ! -f "$release/CMakeCache.txt" ]]; then configure_release_tree "$root" "$release"; fi
  cmake --build "$release" --target quickjs >/dev/null
  _tessarin_clang_cache "$dir"
  # The benchmarks and the gallery run from the release tree (bench.sh,
  # screenshots.sh) and hold no tests: compiling them here too cost CI about
  # 440 CPU-seconds of its budget.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARIN_SANITIZE=ON -DTESSARIN_FUZZ=ON \
    -DTESSARIN_BUILD_BENCH=OFF -DTESSARIN_BUILD_GALLERY=OFF \
    -DTESSARIN_QUICKJS_LIBRARY="$release/libquickjs.a" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
}

# The programs a user runs: the application (which pulls in the core and the
# script runner), the helper service TUN elevation installs, and the panel.
# shellcheck disable=SC2034
tessarin_user_targets=(Tessarin tessarinCore tessarinScriptRunner tessarinHelperService tessarinPanel)

# Whether a configured tree defines a target (the journeys suite, say).
tree_has_target() {
  # grep reads the whole list: with -q it would stop early, and under
  # pipefail ninja's broken pipe would read as "no such target".
  ninja -C "$1" -t targets all 2>/dev/null | grep "^$2:" >/dev/null
}
