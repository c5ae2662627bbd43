#!/usr/bin/env bash
# Set-up, build, then launch the application against our stand-in panel on
# the loopback address (the service's backend does not exist here).
# The release tree is the one CI builds and runs the journeys on (clang,
# configured by scripts/trees.sh), so the programs started here are the ones
# tested.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/trees.sh"
build="${TESSARIN_BUILD_DIR:-$root/build}"
port="${TESSARIN_PANEL_PORT:-47891}"
data="$build/panel-data"
log="$data/panel.log"
app_log="$build/tessarin.log"

"$root/scripts/setup.sh"
configure_release_tree "$root" "$build"
cmake --build "$build" --parallel "$(nproc)" --target "${tessarin_user_targets[@]}"

# Who answers on the panel's port: "ours" (our panel on this data folder),
# "other" (anything else) or "none".
panel_on_port() {
  local answer
  answer="$(curl -fsS --max-time 2 "http://127.0.0.1:$port/tessarin-panel" 2>/dev/null)" || {
    # Something that accepts connections but is not our panel.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo other; else echo none; fi
    return 0
  }
  # The data folder comes back as a JSON string; ours has no characters JSON escapes.
  if [[ "$answer" == *'"program":"tessarinPanel"'* && "$answer" == *"\"data\":\"$data\""* ]]; then
    echo ours
  else
    echo other
  fi
}

mkdir -p "$data"
panel_pid=
case "$(panel_on_port)" in
  ours)
    # An earlier run.sh is still going: its panel serves this data folder,
    # and the application started below hands over to the running one.
    echo "run: the panel of an earlier run answers on 127.0.0.1:$port; using it"
    ;;
  other)
    echo "run: 127.0.0.1:$port is taken by another program (or a panel on another data folder);" \
      "TESSARIN_PANEL_PORT picks another port" >&2
    exit 1
    ;;
  none)
    # The panel keeps its state (accounts, orders, keys) in $data across runs.
    # Its lines go to $log; of them only the e-mail codes a sign-up asks for
    # (and any failure) reach this terminal, so the account printed below
    # stays in sight.
    : >"$log"
    : >"$app_log"
    "$build/bin/tessarinPanel" --port "$port" --data "$data" > >(
      tee "$log" | grep --line-buffered -v -E \
        '^(tessarinPanel listening on |deployment file: |demo account: |gift card: |coupons: |registration codes are printed)'
    ) 2>&1 &
    panel_pid=$!
    ;;
esac
stop_panel() {
  if [[ -n "$panel_pid" ]] && kill -0 "$panel_pid" 2>/dev/null; then
    kill "$panel_pid"
    wait "$panel_pid" 2>/dev/null || true
  fi
}
trap stop_panel EXIT

for _ in $(seq 100); do
  grep -q "registration codes" "$log" 2>/dev/null && break
  if [[ -n "$panel_pid" ]] && ! kill -0 "$panel_pid" 2>/dev/null; then
    echo "run: the panel did not start (is port $port taken? TESSARIN_PANEL_PORT picks another); see $log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "registration codes" "$log" || { echo "run: the panel did not answer in time; see $log" >&2; exit 1; }

# Printed last, after the build's and the panel's lines.
account="$(sed -n 's/^demo account: //p' "$log")"
cat <<MSG

Tessarin runs against the stand-in panel at http://127.0.0.1:$port
  demo account:  ${account% / *}
  password:      ${account#* / }
  $(sed -n 's/^gift card: /gift card:     /p' "$log")
  $(sed -n 's/^coupons: /coupons:       /p' "$log")
Register a new account instead: its e-mail code appears in this terminal.
Pay orders on the page the application opens (the button pays at once).
The panel's log: $log    the application's: $app_log

MSG

# The deployment file the panel wrote points the application at it (its
# configuration URL, the development key, IP, image and captcha hosts). The
# application's own lines go to its log; a later start hands over to the
# running window and ends at once.
status=0
TESSARIN_DEPLOYMENT="$data/deployment.json" "$build/bin/Tessarin" "$@" >>"$app_log" 2>&1 || status=$?
if ((status != 0)); then
  echo "run: Tessarin ended with code $status; the end of $app_log:" >&2
  tail -n 20 "$app_log" >&2
fi
exit "$status"
