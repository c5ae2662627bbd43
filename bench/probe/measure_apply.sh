#!/usr/bin/env bash
# The running application's start with a large profile, measured from
# outside: each run starts the application (offscreen) in a scratch home whose
# current profile has `proxies` proxies in `groups` select groups that each
# list all of them, with the UI probe preloaded (probe/ui_probe.cpp). It
# reports the longest stretch of UI-thread CPU from the core's connection to
# `settle` seconds after the start finished (the apply, the groups and the
# providers included), and the process's peak resident memory (VmHWM) then.
#   bench/probe/measure_apply.sh <bin dir> <probe .so> [proxies] [groups] [runs] [settle seconds]
# <bin dir> holds Tessarin and tessarinCore (a build's bin/, or an older copy
# of one, to compare two builds in one sitting).
set -euo pipefail
bin="$1"
probe="$2"
proxies="${3:-100000}"
groups="${4:-20}"
runs="${5:-5}"
settle="${6:-8}"
work="$(mktemp -d)"
app_pid=""

# Ends the application this script started, by its id, and its core.
stop() {
  local pid="$1" kids kid
  kids="$(pgrep -P "$pid" 2>/dev/null || true)"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for kid in $kids; do
    grep -qs "$bin/" "/proc/$kid/cmdline" && kill "$kid" 2>/dev/null || true
  done
}
cleanup() {
  set +e
  [[ -n "$app_pid" ]] && stop "$app_pid"
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$proxies" "$groups" "$work/profile.yaml" <<'PY'
import sys
n, g, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
names = [f"node-{i} HK" for i in range(n)]
with open(out, "w") as f:
    f.write("mixed-port: 7890\nmode: rule\nproxies:\n")
    for i, name in enumerate(names):
        f.write(f"  - {{name: {name}, type: ss, server: s{i}.example.com, port: 443, "
                f"cipher: aes-128-gcm, password: pw{i % 97}, udp: true}}\n")
    f.write("proxy-groups:\n")
    joined = ", ".join(names)
    for k in range(g):
        f.write(f"  - {{name: group-{k}, type: select, proxies: [{joined}]}}\n")
    f.write("rules:\n  - DOMAIN-SUFFIX,example.com,group-0\n  - MATCH,group-1\n")
PY

run_vars() {
  local dir="$1"
  echo TESSARIN_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" HOME="$dir/user" QT_QPA_PLATFORM=offscreen
}
fresh() {
  rm -rf "$1"
  mkdir -p "$1"/{home,runtime,config,data,user}
  chmod 700 "$1/runtime"
}

# One run without a profile makes the database; then the profile goes in.
fresh "$work/seed"
# shellcheck disable=SC2046
env $(run_vars "$work/seed") "$bin/Tessarin" >"$work/seed.log" 2>&1 &
app_pid=$!
for _ in $(seq 300); do grep -q "event=init_app" "$work/seed.log" && break; sleep 0.1; done
stop "$app_pid"
app_pid=""
home="$work/seed/home"
rm -f "$home/config.yaml" "$home/Moravel.lock"
mkdir -p "$home/profiles"
cp "$work/profile.yaml" "$home/profiles/1.yaml"
sqlite3 "$home/database.sqlite" \
  "INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, auto_update, selected_map, unfold_set, \"order\")
   VALUES (1, 'measure', '', 'standard', 86400000, 0, '{}', '[]', 0)"
printf '{"config":"{\\"currentProfileId\\":1}","version":2}' >"$home/shared_preferences.json"

echo "measure: $proxies x $groups, profile $(($(stat -c %s "$work/profile.yaml") / 1000000)) MB, load at start: $(uptime)"
stretches=()
peaks=()
for i in $(seq "$runs"); do
  dir="$work/run$i"
  fresh "$dir"
  rm -rf "$dir/home" && cp -r "$home" "$dir/home"
  # shellcheck disable=SC2046
  env $(run_vars "$dir") TESSARIN_UI_PROBE_LOG="$dir/probe.log" LD_PRELOAD="$probe" "$bin/Tessarin" >"$dir/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 1200); do grep -q "event=init_app stage=success" "$dir/app.log" && break; sleep 0.1; done
  grep -q "event=init_app stage=success" "$dir/app.log" || { echo "measure: run $i did not start" >&2; tail -20 "$dir/app.log" >&2; exit 1; }
  sleep "$settle"
  peak="$(awk '/^VmHWM:/ {print $2}' "/proc/$app_pid/status")"
  stop "$app_pid"
  app_pid=""
  connected="$(sed -n 's/^\[DIAG\] \([0-9-]* [0-9:.]*\) .*\[Core\] connected$/\1/p' "$dir/app.log" | head -1)"
  from="$(date -d "$connected" +%s%3N)"
  longest="$(awk -v from="$from" '$1 >= from && $2 > m {m = $2} END {printf "%.1f", m}' "$dir/probe.log")"
  over="$(awk -v from="$from" '$1 >= from && $2 > 16 {n++} END {print n + 0}' "$dir/probe.log")"
  stretches+=("$longest")
  peaks+=("$((peak / 1024))")
  echo "measure: run $i: longest UI stretch $longest ms ($over over 16 ms), VmHWM $((peak / 1024)) MB"
done
summary() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {printf "min %s / median %s / max %s", a[1], a[int((NR + 1) / 2)], a[NR]}'; }
echo "measure: load at end: $(uptime)"
echo "measure: longest UI stretch (ms): $(summary "${stretches[@]}")"
echo "measure: VmHWM (MB): $(summary "${peaks[@]}")"
