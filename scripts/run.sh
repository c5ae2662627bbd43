#!/usr/bin/env bash
# Set-up, build, then launch the application against our stand-in panel on
# the loopback address (the service's backend does not exist here).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSARIN_BUILD_DIR:-$root/build}"
port="${TESSARIN_PANEL_PORT:-47891}"
data="$build/panel-data"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Tessarin tessarinPanel

# The panel keeps its state (accounts, orders, keys) in $data across runs and
# prints to this terminal: the demo login at start, registration codes later.
mkdir -p "$data"
log="$data/panel.log"
: >"$log"
"$build/bin/tessarinPanel" --port "$port" --data "$data" > >(tee "$log") 2>&1 &
panel_pid=$!
stop_panel() {
  if kill -0 "$panel_pid" 2>/dev/null; then
    kill "$panel_pid"
    wait "$panel_pid" 2>/dev/null || true
  fi
}
trap stop_panel EXIT

for _ in $(seq 100); do
  grep -q "registration codes" "$log" && break
  if ! kill -0 "$panel_pid" 2>/dev/null; then
    echo "run: the panel did not start (is port $port taken? TESSARIN_PANEL_PORT picks another)" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "registration codes" "$log" || { echo "run: the panel did not answer in time" >&2; exit 1; }

account="$(sed -n 's/^demo account: //p' "$log")"
cat <<MSG

Sign in to Tessarin with the demo account: ${account% / *}  password: ${account#* / }
Or register a new account: the e-mail code appears in this terminal.
Pay orders on the page the application opens (the button pays at once).

MSG

# The deployment file the panel wrote points the application at it (its
# configuration URL, the development key, IP, image and captcha hosts).
status=0
TESSARIN_DEPLOYMENT="$data/deployment.json" "$build/bin/Tessarin" "$@" || status=$?
exit "$status"
