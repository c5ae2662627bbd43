#!/usr/bin/env bash
# Start-up figures under one headless X server, each the median of `runs`:
# the time from process start to the window's first paint (with the CPU
# time the UI thread spent to get there, which swings less with the
# machine's load than the wall time), and unique
# memory (USS: Private_Clean + Private_Dirty of /proc/PID/smaps_rollup; RSS
# is mostly shared Qt libraries and fonts) after `idle` seconds. Three
# programs run in turn in every round: a bare Qt Widgets window (the
# anchor), the application with an empty home, and the application whose
# current profile is the panel's subscription with `proxies` proxies (the
# core started). Goals: first paint at most 1.5 x the anchor's; USS at most
# 30 MB with 20,000 proxies held, 80 MB with 100,000.
#   scripts/measure-startup.sh [runs] [proxies] [idle seconds]
# TESSARIN_BUILD_DIR picks the build; TESSARIN_NO_BUILD=1 measures it as it is;
# TESSARIN_APP_BIN runs another application binary against the same build
# (an older copy, to compare two builds in one sitting);
# TESSARIN_USS_DETAIL=1 lists, for the first round, where each program's
# unique memory lies (the largest mappings, anonymous ones as "[anon]", and
# the sums by kind).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSARIN_BUILD_DIR:-$root/build}"
app_bin="${TESSARIN_APP_BIN:-$build/bin/Tessarin}"
runs="${1:-3}"
proxies="${2:-20000}"
idle="${3:-10}"
port="${TESSARIN_PANEL_PORT:-47893}"

[[ -n "${TESSARIN_NO_BUILD:-}" ]] || cmake --build "$build" --target Tessarin tessarinPanel tessarinStartupAnchor >/dev/null
work="$(mktemp -d)"
panel_pid=""
app_pid=""
xvfb_pid=""

# Ends one process this script started, by its id: politely, then for sure.
# Its children (the application's core) go too, if they are still ours.
stop() {
  local pid="$1" kids kid
  kids="$(pgrep -P "$pid" 2>/dev/null || true)"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for kid in $kids; do
    grep -qs "$build/bin/" "/proc/$kid/cmdline" && kill "$kid" 2>/dev/null || true
  done
}
cleanup() {
  # Every step runs, whatever the one before it returned.
  set +e
  [[ -n "$app_pid" ]] && stop "$app_pid"
  [[ -n "$panel_pid" ]] && stop "$panel_pid"
  [[ -n "$xvfb_pid" ]] && stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

echo "measure: load at start: $(uptime)"

# One X server for every run: its own start-up is no part of any figure.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "measure: Xvfb did not start" >&2; exit 1; }
display=":$(tr -d '\n' <"$work/display")"

# The panel, for the subscription of its demo account.
"$build/bin/tessarinPanel" --port "$port" --data "$work/panel" >"$work/panel.log" 2>&1 &
panel_pid=$!
for _ in $(seq 100); do grep -qs "registration codes" "$work/panel.log" && break; sleep 0.1; done
grep -q "registration codes" "$work/panel.log" || { echo "measure: the panel did not start" >&2; exit 1; }
token="$(sqlite3 "$work/panel/panel.sqlite" "SELECT subscribe_token FROM users ORDER BY id LIMIT 1")"
url="http://127.0.0.1:$port/sub/$token?size=$proxies"
curl -fsS "$url" -o "$work/profile.yaml"
# The panel may serve fewer than asked; the goal follows what it served.
held="$(grep -c '^  - name:' "$work/profile.yaml" || true)"
echo "measure: profile with $held proxies"

# Everything the application touches stays inside $work/run.
run_vars=(TESSARIN_HOME="$work/run/home" XDG_RUNTIME_DIR="$work/run/runtime" XDG_CONFIG_HOME="$work/run/config"
  XDG_DATA_HOME="$work/run/data" HOME="$work/run/user" TESSARIN_DEPLOYMENT="$work/panel/deployment.json")
run_env=(env "${run_vars[@]}")
fresh_home() {
  rm -rf "$work/run"
  mkdir -p "$work/run"/{home,runtime,config,data,user}
  chmod 700 "$work/run/runtime"
}

# One run without a profile makes the database; then the profile goes in.
fresh_home
"${run_env[@]}" QT_QPA_PLATFORM=offscreen "$app_bin" >"$work/seed.log" 2>&1 &
app_pid=$!
for _ in $(seq 300); do grep -q "event=init_app" "$work/seed.log" && break; sleep 0.1; done
stop "$app_pid"
app_pid=""
rm -f "$work/run/home/config.yaml" "$work/run/home/Moravel.lock"
cp -r "$work/run/home" "$work/home-empty"
cp -r "$work/run/home" "$work/home-profile"
mkdir -p "$work/home-profile/profiles"
cp "$work/profile.yaml" "$work/home-profile/profiles/1.yaml"
sqlite3 "$work/home-profile/database.sqlite" \
  "INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, auto_update, selected_map, unfold_set, \"order\")
   VALUES (1, 'measure', '$url', 'standard', 86400000, 0, '{}', '[]', 0)"
printf '{"config":"{\\"currentProfileId\\":1}","version":2}' >"$work/home-profile/shared_preferences.json"

# One run of a case, in this shell (so the clean-up knows its id): sets
# m_paint (ms), m_cpu (UI thread CPU ms to the first paint) and m_uss (kB).
measure() {
  local name="$1" round="$2" log started painted cpu uss
  shift 2
  log="$work/$name-$round.log"
  started=$(date +%s%3N)
  # The subshell exports the variables and becomes the program, so $! is the
  # program itself; an `env` in between would add an exec of its own (about
  # 5 ms here) to the application's figure and not to the anchor's.
  if [[ "$name" == anchor ]]; then
    DISPLAY="$display" "$@" >"$log" 2>&1 &
  else
    (export DISPLAY="$display" "${run_vars[@]}" && exec "$@") >"$log" 2>&1 &
  fi
  app_pid=$!
  for _ in $(seq 600); do grep -q "event=first_paint" "$log" 2>/dev/null && break; sleep 0.05; done
  painted="$(sed -n 's/.*event=first_paint.*epochMs=\([0-9]*\).*/\1/p' "$log" | head -1)"
  [[ -n "$painted" ]] || { echo "measure: $name never painted" >&2; tail -20 "$log" >&2; exit 1; }
  cpu="$(sed -n 's/.*event=first_paint.*uiCpuMs=\([0-9]*\).*/\1/p' "$log" | head -1)"
  if [[ "$name" != anchor ]]; then
    for _ in $(seq 300); do grep -q "event=init_app stage=success" "$log" && break; sleep 0.1; done
  fi
  sleep "$idle"
  kill -0 "$app_pid" 2>/dev/null || { echo "measure: $name ended early" >&2; tail -20 "$log" >&2; exit 1; }
  uss="$(awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s}' "/proc/$app_pid/smaps_rollup")"
  if [[ -n "${TESSARIN_USS_DETAIL:-}" && "$round" == 1 ]]; then
    awk -v name="$name" '
      /^[0-9a-f]+-[0-9a-f]+ / {map = (NF >= 6 ? $6 : "[anon]")}
      /^Private_(Clean|Dirty):/ {kb[map] += $2}
      END {for (m in kb) if (kb[m] >= 256) printf "measure:   %s USS %6.1f MB  %s\n", name, kb[m] / 1024, m}
    ' "/proc/$app_pid/smaps" | sort -k5 -nr | head -12 >&2
    # By kind: libraries and fonts count only while no other process maps
    # the same pages, so they swing with what else runs; the program's own
    # code and its heap do not.
    awk -v name="$name" '
      /^[0-9a-f]+-[0-9a-f]+ / {
        map = (NF >= 6 ? $6 : "[anon]")
        kind = (map ~ /^\[/) ? "heap" : (map ~ /\/fonts\// ? "fonts" : (map ~ /\.so/ ? "libraries" : "program"))
      }
      /^Private_(Clean|Dirty):/ {kb[kind] += $2}
      END {printf "measure:   %s USS by kind: program %.1f MB, heap and stacks %.1f MB, fonts %.1f MB, libraries %.1f MB\n",
        name, kb["program"] / 1024, kb["heap"] / 1024, kb["fonts"] / 1024, kb["libraries"] / 1024}
    ' "/proc/$app_pid/smaps" >&2
  fi
  stop "$app_pid"
  app_pid=""
  m_paint=$((painted - started))
  m_cpu="${cpu:-0}"
  m_uss="$uss"
}

cases=(anchor empty profile)
declare -A paints cpus uss
for i in $(seq "$runs"); do
  for name in "${cases[@]}"; do
    case "$name" in
      anchor) measure anchor "$i" "$build/bin/tessarinStartupAnchor" ;;
      *)
        fresh_home
        rm -rf "$work/run/home" && cp -r "$work/home-$name" "$work/run/home"
        measure "$name" "$i" "$app_bin"
        ;;
    esac
    paints[$name]+="$m_paint "
    cpus[$name]+="$m_cpu "
    uss[$name]+="$m_uss "
    echo "measure: run $i $name: first paint $m_paint ms (UI thread CPU $m_cpu ms), USS $((m_uss / 1024)) MB"
  done
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
if ((held <= 20100)); then uss_goal=30; elif ((held <= 100100)); then uss_goal=80; else uss_goal=""; fi
# shellcheck disable=SC2086
anchor_paint="$(median ${paints[anchor]})"
# shellcheck disable=SC2086
anchor_cpu="$(median ${cpus[anchor]})"
echo "measure: load at end: $(uptime)"
echo "measure: medians of $runs runs, USS after ${idle} s idle:"
for name in "${cases[@]}"; do
  # shellcheck disable=SC2086
  p="$(median ${paints[$name]})"
  # shellcheck disable=SC2086
  k="$(median ${uss[$name]})"
  # shellcheck disable=SC2086
  c="$(median ${cpus[$name]})"
  line="  $name: first paint $p ms"
  [[ "$name" != anchor ]] && line+=" = $(awk -v p="$p" -v a="$anchor_paint" 'BEGIN {printf "%.2f", p / a}') x anchor (goal 1.5 x)"
  line+=", UI thread CPU $c ms"
  [[ "$name" != anchor ]] && line+=" = $(awk -v p="$c" -v a="$anchor_cpu" 'BEGIN {printf "%.2f", (a > 0) ? p / a : 0}') x anchor"
  line+=", USS $(awk -v k="$k" 'BEGIN {printf "%.1f", k / 1024}') MB"
  [[ "$name" == profile && -n "$uss_goal" ]] && line+=" (goal $uss_goal MB with $held proxies)"
  echo "$line"
done
