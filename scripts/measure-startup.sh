#!/usr/bin/env bash
# Start-up figures of the application under a headless X server: time from
# process start to the window's first paint, and resident memory after 30 s
# idle, the median of five runs. The home's current profile is the panel's
# subscription with 20,000 proxies. Goals: 250 ms and 40 MB.
#   scripts/measure-startup.sh [runs] [proxies] [idle seconds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSARIN_BUILD_DIR:-$root/build}"
runs="${1:-5}"
proxies="${2:-20000}"
idle="${3:-30}"
port="${TESSARIN_PANEL_PORT:-47893}"

cmake --build "$build" --target Tessarin tessarinPanel >/dev/null
work="$(mktemp -d)"
panel_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [[ -n "$panel_pid" ]] && kill "$panel_pid" 2>/dev/null && wait "$panel_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The panel, for the subscription of its demo account.
"$build/bin/tessarinPanel" --port "$port" --data "$work/panel" >"$work/panel.log" 2>&1 &
panel_pid=$!
for _ in $(seq 100); do grep -q "registration codes" "$work/panel.log" && break; sleep 0.1; done
grep -q "registration codes" "$work/panel.log" || { echo "measure: the panel did not start" >&2; exit 1; }
token="$(sqlite3 "$work/panel/panel.sqlite" "SELECT subscribe_token FROM users ORDER BY id LIMIT 1")"
url="http://127.0.0.1:$port/sub/$token?size=$proxies"
curl -fsS "$url" -o "$work/profile.yaml"
echo "measure: profile with $(grep -c '^  - name:' "$work/profile.yaml" || true) proxies"

# Everything the application touches stays inside $work/run.
run_env() {
  env TESSARIN_HOME="$work/run/home" XDG_RUNTIME_DIR="$work/run/runtime" XDG_CONFIG_HOME="$work/run/config" \
    XDG_DATA_HOME="$work/run/data" HOME="$work/run/user" TESSARIN_DEPLOYMENT="$work/panel/deployment.json" "$@"
}
fresh_home() {
  rm -rf "$work/run"
  mkdir -p "$work/run"/{home,runtime,config,data,user}
  chmod 700 "$work/run/runtime"
}

# One run without a profile makes the database; then the profile goes in.
fresh_home
run_env QT_QPA_PLATFORM=offscreen "$build/bin/Tessarin" >"$work/seed.log" 2>&1 &
app_pid=$!
for _ in $(seq 300); do grep -q "event=init_app" "$work/seed.log" && break; sleep 0.1; done
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""
cp -r "$work/run/home" "$work/home-template"
mkdir -p "$work/home-template/profiles"
cp "$work/profile.yaml" "$work/home-template/profiles/1.yaml"
sqlite3 "$work/home-template/database.sqlite" \
  "INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, auto_update, selected_map, unfold_set, \"order\")
   VALUES (1, 'measure', '$url', 'standard', 86400000, 0, '{}', '[]', 0)"
printf '{"config":"{\\"currentProfileId\\":1}","version":2}' >"$work/home-template/shared_preferences.json"
rm -f "$work/home-template/config.yaml" "$work/home-template/Moravel.lock"

paints=()
rss=()
for i in $(seq "$runs"); do
  fresh_home
  rm -rf "$work/run/home" && cp -r "$work/home-template" "$work/run/home"
  log="$work/run-$i.log"
  started=$(date +%s%3N)
  run_env xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/Tessarin" >"$log" 2>&1 &
  app_pid=$!
  for _ in $(seq 600); do grep -q "event=first_paint" "$log" 2>/dev/null && break; sleep 0.05; done
  painted="$(sed -n 's/.*event=first_paint.*epochMs=\([0-9]*\).*/\1/p' "$log" | head -1)"
  [[ -n "$painted" ]] || { echo "measure: run $i never painted" >&2; tail -20 "$log" >&2; exit 1; }
  grep -q "event=init_app stage=success" "$log" || sleep 1
  sleep "$idle"
  pid=""
  for candidate in $(pgrep -f "$build/bin/Tessarin" || true); do
    tr '\0' '\n' <"/proc/$candidate/environ" 2>/dev/null | grep -qx "TESSARIN_HOME=$work/run/home" && pid="$candidate"
  done
  [[ -n "$pid" ]] || { echo "measure: run $i ended early" >&2; tail -20 "$log" >&2; exit 1; }
  kb="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
  kill "$pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  paints+=($((painted - started)))
  rss+=("$kb")
  echo "measure: run $i: first paint $((painted - started)) ms, RSS $((kb / 1024)) MB"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
paint_median="$(median "${paints[@]}")"
rss_median="$(median "${rss[@]}")"
echo "measure: median of $runs runs with $proxies proxies: first paint ${paint_median} ms (goal 250 ms)," \
  "RSS after ${idle} s idle $((rss_median / 1024)) MB (goal 40 MB)"
