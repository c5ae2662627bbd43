#!/usr/bin/env bash
# Installs everything the build needs on Debian 12. Safe to run again: it only
# installs what is missing and fetches QuickJS once.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config mold
  qt6-base-dev qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev qt6-l10n-tools libgl-dev
  libsqlite3-dev libsqlitecpp-dev libyaml-cpp-dev libyaml-dev nlohmann-json3-dev libssl-dev
  libzxing-dev qtkeychain-qt6-dev libsimdjson-dev
  # Coroutines over QFuture; the application links only its Core library.
  qcoro-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon
  fonts-roboto fonts-material-design-icons-iconfont fonts-noto-cjk fonts-noto-color-emoji fonts-jetbrains-mono
  # Grapheme boundaries and emoji properties for the emoji runs of texts.
  libicu-dev
  # The font configuration, read at the start while the window system connects.
  libfontconfig-dev
  # The glyph rasterizer's settings, which Qt leaves to its own defaults.
  libfreetype-dev
  # Global hot keys: root-window grabs through xcb; their test drives an Xvfb
  # server with XTest key presses.
  x11proto-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev xvfb
  # The system proxy on GNOME-like desktops; its tests run the real gsettings.
  libglib2.0-bin gsettings-desktop-schemas
  # The one compiler of every tree (release, sanitizers, fuzz targets): clang
  # with its sanitizer and libFuzzer runtimes (only recommended by clang, and
  # recommendations are not installed here).
  clang libclang-rt-dev
  # llvm-symbolizer: the sanitizers name their frames with it, and
  # scripts/lsan.supp matches those names; without it a report is bare
  # addresses and every suppression misses.
  llvm
  # scripts/measure-startup.sh: a headless X server, the panel's store and its subscription.
  xvfb xauth sqlite3 curl
)
# npm only fetches QuickJS; a machine whose Node.js already ships npm keeps it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$root/scripts/fetch-quickjs.sh"
