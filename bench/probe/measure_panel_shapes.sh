#!/usr/bin/env bash
# Measures, in the running application, what long or large panel answers do
# to its UI thread: the stand-in panel's data folder is filled with one shape
# at a time (20,000 tickets, a 10 MB trade number, ...), the application is
# started on Xvfb with the UI probe, signed in once, and driven by pointer to
# the page that shows the shape. Printed per shape and run: the longest
# stretch of the UI thread after the click (wall and UI-thread CPU, ms) and
# the peak resident growth over the figure before the click (MB).
#
# Each shape is measured beside the plain shape of the same path:
#   base                the tickets list opened: tickets, ticket_subject,
#                       orders, trade_no, order_bytes, traffic, invite_codes
#   ticket_base         a short ticket's conversation opened: ticket_replies
#                       (20,000 messages), ticket_message (one of 1 MB)
#   pay_base            an order's payment confirmed, the waiting dialog shown
#                       with the address no browser took: pay_address (1 MB)
#   signin_base         a refused sign-in: signin_html (100 KB of nested tags)
#   start_base          the start itself: start_notice_tables, _colspan, and
#                       the home's banner and popup notice with a title of
#                       1, 3 or 10 MB (start_notice_title_1mb, _3mb, _10mb),
#                       the account's plan name of 1, 3 or 10 MB (start_plan_name_*)
#   (plans, plan_name and plan_content open the plans page.)
#
#   bench/probe/measure_panel_shapes.sh <bin dir> <libtessarinUiProbe.so> [runs] [shapes...]
#
# TESSARIN_MEASURE_SHOTS=<folder> keeps a picture of the screen at each run's end;
# TESSARIN_MEASURE_PERF=<folder> records a perf profile of the application
# from just before the click (from its start for the start_ shapes), one
# file per shape.
# Needs Xvfb, xdotool, python3 and sqlite3. Clicks are placed for the
# 1440 x 900 screen it starts; the window opens at the same place each time.
set -euo pipefail
bin="$1"
probe="$2"
runs="${3:-3}"
shift $(($# < 3 ? $# : 3))
# The start_ shapes are shown by the start itself (the home's notice popup):
# they are measured from the start, beside start_base, and their peak is the
# process's whole.
all=(base tickets ticket_subject orders trade_no order_bytes traffic invite_codes plans plan_name plan_content
  ticket_base ticket_replies ticket_message pay_base pay_address signin_base signin_html
  start_base start_notice_tables start_notice_colspan start_notice_title_1mb start_notice_title_3mb
  start_notice_title_10mb start_plan_name_1mb start_plan_name_3mb start_plan_name_10mb)
shapes=("${@:-${all[@]}}")
((${#shapes[@]})) || shapes=("${all[@]}")
work="$(mktemp -d)"
port="$((47000 + RANDOM % 900))"
xvfb_pid="" panel_pid="" app_pid=""

stop() {
  local pid="$1"
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  set +e
  stop "$app_pid"
  stop "$panel_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself: two measurements on one display click
# into each other's windows.
Xvfb -displayfd 3 -screen 0 1440x900x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "measure: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

start_panel() {
  "$bin/tessarinPanel" --port "$port" --data "$work/panel" >"$work/panel.log" 2>&1 &
  panel_pid=$!
  for _ in $(seq 100); do grep -q "registration codes" "$work/panel.log" && return 0; sleep 0.1; done
  echo "measure: the panel did not start" >&2
  exit 1
}
start_app() {
  local dir="$1" log="${2:-}"
  env TESSARIN_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" HOME="$dir/user" TESSARIN_DEPLOYMENT="$work/panel/deployment.json" \
    ${log:+TESSARIN_UI_PROBE_LOG="$log" LD_PRELOAD="$probe"} "$bin/Tessarin" >>"$dir/app.log" 2>&1 &
  app_pid=$!
}
# Coordinates as read off a 1389 x 868 view of the 1440 x 900 screen.
click() {
  xdotool mousemove "$(((${1} * 1440 + 694) / 1389))" "$(((${2} * 900 + 434) / 868))" click 1
}
now_ms() { date +%s%3N; }
status_kb() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# The panel's seed, and one signed-in home the runs copy.
mkdir -p "$work/panel"
start_panel
seed="$work/seed"
mkdir -p "$seed"/{home,runtime,config,data,user}
chmod 700 "$seed/runtime"
start_app "$seed"
signed_in=""
for _ in 1 2 3; do
  timeout 30 xdotool search --sync --onlyvisible --name Tessarin >/dev/null || true
  sleep 3
  click 694 394
  xdotool type --delay 15 "demo@tessarin.test"
  click 694 468
  xdotool type --delay 15 "$(cat "$work/panel/demo-password.txt")"
  click 694 568
  for _ in $(seq 150); do grep -q "auth saved" "$seed/app.log" && signed_in=1 && break; sleep 0.1; done
  [[ -n "$signed_in" ]] && break
done
[[ -n "$signed_in" ]] || { echo "measure: the sign-in did not go through; see $seed/app.log" >&2; exit 1; }
sleep 4
stop "$app_pid"
app_pid=""
stop "$panel_pid"
rm -f "$seed/home/Moravel.lock"
# Taken after the sign-in: the panel keeps the login the copied homes hold.
cp "$work/panel/panel.sqlite" "$work/panel.base.sqlite"

fill() {
  python3 - "$work/panel/panel.sqlite" "$1" <<'PY'
import sqlite3, sys, time
db, shape = sqlite3.connect(sys.argv[1]), sys.argv[2]
t = 1765800000
# Newer than anything the seed holds, so it comes first in its list.
newest = int(time.time()) + 86400
def megabytes(word, mb):
    return word * ((mb << 20) // len(word.encode()))
def many(sql, rows):
    db.executemany(sql, rows)
if shape == "tickets":
    many("INSERT INTO tickets (user_id, subject, level, status, reply_status, created_at, updated_at) VALUES (1, ?, 1, 0, 1, ?, ?)",
         [(f"工单 {i}", t, t) for i in range(20000)])
elif shape == "ticket_subject":
    many("INSERT INTO tickets (user_id, subject, level, status, reply_status, created_at, updated_at) VALUES (1, ?, 1, 0, 1, ?, ?)",
         [("很长的主题" * ((1 << 20) // 15), t + 99, t + 99)])
elif shape in ("orders", "order_bytes"):
    n = 20000 if shape == "orders" else 70000
    many("INSERT INTO orders VALUES (?, 1, 2, 'month_price', 1, ?, 1990, ?, ?)",
         [(f"T2025{i:08d}", 0 if i % 3 == 0 else 3, t, t) for i in range(n)])
elif shape == "trade_no":
    many("INSERT INTO orders VALUES (?, 1, 2, 'month_price', 1, 0, 1990, ?, ?)", [("9" * (10 << 20), t + 99, t + 99)])
elif shape == "traffic":
    many("INSERT INTO traffic VALUES (1, 123456789, 987654321, ?)", [(1700000000 + i * 3600,) for i in range(20000)])
elif shape == "invite_codes":
    many("INSERT INTO invite_codes VALUES (?, 1, ?, ?)", [(f"INV{100000 + i}", i, t) for i in range(5000)])
elif shape == "plans":
    many("INSERT INTO plans (name, content, transfer_enable, month_price, year_price) VALUES (?, '不限速;多设备;专属客服', 100, 1000, 10000)",
         [(f"套餐 {i}",) for i in range(5000)])
elif shape == "plan_name":
    db.execute("UPDATE plans SET name = ? WHERE id = 3", ("超长套餐名" * ((4 << 20) // 15),))
elif shape == "start_notice_tables":
    db.execute("UPDATE notices SET content = ? WHERE tags LIKE '%弹窗%'", ("<table><tr><td>" * 20 + "深" + "</td></tr></table>" * 20,))
elif shape == "start_notice_colspan":
    row = "<tr>" + "".join(f'<td colspan="3000">{i}</td>' for i in range(40)) + "</tr>"
    db.execute("UPDATE notices SET content = ? WHERE tags LIKE '%弹窗%'", ("<table>" + row * 40 + "</table>",))
elif shape in ("ticket_base", "ticket_replies", "ticket_message"):
    cur = db.execute("INSERT INTO tickets (user_id, subject, level, status, reply_status, created_at, updated_at) VALUES (1, '长对话', 1, 0, 1, ?, ?)",
                     (newest, newest))
    ticket = cur.lastrowid
    if shape == "ticket_replies":
        replies = [(ticket, i % 2, f"第 {i} 条回复，请检查节点的连接情况。", newest - 20000 + i) for i in range(20000)]
    elif shape == "ticket_message":
        replies = [(ticket, 1, "节点连接超时", newest - 60), (ticket, 0, megabytes("很长的回复 words that wrap at the end of a line, ", 1), newest)]
    else:
        replies = [(ticket, 1, "节点连接超时", newest - 60), (ticket, 0, "请检查节点的连接情况。", newest)]
    many("INSERT INTO ticket_messages (ticket_id, is_me, message, created_at) VALUES (?, ?, ?, ?)", replies)
elif shape == "pay_address":
    # The stand-in's knob: appended to the payment address it answers.
    db.execute("INSERT OR REPLACE INTO settings VALUES ('checkout_url_tail', ?)", ("?pad=" + "x" * (1 << 20),))
elif shape == "signin_html":
    # The stand-in's knob: the message of a refused sign-in.
    db.execute("INSERT OR REPLACE INTO settings VALUES ('login_refusal', ?)",
               ("<div><b><i>" * 4000 + "邮箱或密码错误" + "</i></b></div>" * 4000,))
elif shape.startswith("start_notice_title_"):
    db.execute("UPDATE notices SET title = ? WHERE tags LIKE '%弹窗%'",
               (megabytes("a very long title 很长的标题 ", int(shape[19:-2])),))
elif shape.startswith("start_plan_name_"):
    db.execute("UPDATE plans SET name = ? WHERE id = (SELECT plan_id FROM users WHERE id = 1)",
               (megabytes("超长套餐名 long plan ", int(shape[16:-2])),))
elif shape == "plan_content":
    db.execute("UPDATE plans SET content = ? WHERE id = 3", ("unlimited words " * ((2 << 20) // 16),))
db.commit()
PY
}

# From just before the click: the profile (if asked for), the mark the
# probe's log is read from, and the resident figure the peak is taken over.
start_perf() {
  perf_pid=""
  [[ -z "${TESSARIN_MEASURE_PERF:-}" ]] ||
    { perf record --call-graph dwarf,16384 -F 1000 -p "$app_pid" -o "$TESSARIN_MEASURE_PERF/$1.data" >/dev/null 2>&1 & perf_pid=$!; }
}
stop_perf() {
  [[ -z "$perf_pid" ]] || { kill -INT "$perf_pid"; wait "$perf_pid" || true; }
}
begin_measure() {
  start_perf "$1"
  mark="$(now_ms)"
  echo 5 >"/proc/$app_pid/clear_refs"
  before="$(status_kb "$app_pid" VmRSS)"
}
end_measure() {
  sleep 8
  stop_perf
}

# The account page scrolled to its list of pages, then the shape's page;
# the conversation and the payment shapes go on from their list.
open_shape() {
  case "$1" in
    plans | plan_name | plan_content) click 296 260 ;;
    *)
      click 296 307
      sleep 2
      xdotool mousemove 845 622
      for _ in $(seq 8); do xdotool click 5; done
      sleep 2
      ;;
  esac
  case "$1" in
    ticket_*)
      click 586 310
      sleep 3
      ;;
    pay_*)
      click 591 244
      sleep 3
      click 985 320 # the first order's "去支付"
      sleep 2
      ;;
  esac
  begin_measure "$1"
  case "$1" in
    base | tickets | ticket_subject) click 586 310 ;;
    ticket_*) click 817 236 ;;           # the first ticket
    pay_*) click 834 544 ;;              # the payment method confirmed
    orders | trade_no | order_bytes) click 591 244 ;;
    traffic) click 903 244 ;;
    invite_codes) click 586 580 ;;
  esac
  end_measure
}

# Signed out: the login typed with a wrong password, the click on "登录" measured.
sign_in_refused() {
  click 694 394
  xdotool type --delay 15 "demo@tessarin.test"
  click 694 468
  xdotool type --delay 15 "not-the-password"
  sleep 1
  begin_measure "$1"
  click 694 568
  end_measure
}

echo "measure: $runs runs per shape, load at start: $(uptime)"
for shape in "${shapes[@]}"; do
  cp "$work/panel.base.sqlite" "$work/panel/panel.sqlite"
  fill "$shape"
  start_panel
  for i in $(seq "$runs"); do
    dir="$work/$shape-$i"
    rm -rf "$dir"
    if [[ "$shape" == signin_* ]]; then
      mkdir -p "$dir"/{home,runtime,config,data,user}
      chmod 700 "$dir/runtime"
    else
      cp -r "$seed" "$dir"
    fi
    mark="$(now_ms)"
    start_app "$dir" "$dir/probe.log"
    [[ "$shape" != start_* ]] || start_perf "$shape"
    timeout 30 xdotool search --sync --onlyvisible --name Tessarin >/dev/null || true
    sleep 6
    if [[ "$shape" == start_* ]]; then
      before=0
      sleep 4
      stop_perf
    elif [[ "$shape" == signin_* ]]; then
      sign_in_refused "$shape"
    else
      click 821 565 # the start's notice
      sleep 1
      open_shape "$shape"
    fi
    peak="$(status_kb "$app_pid" VmHWM)"
    [[ -z "${TESSARIN_MEASURE_SHOTS:-}" ]] || import -window root "$TESSARIN_MEASURE_SHOTS/$shape-$i.png"
    stop "$app_pid"
    app_pid=""
    rm -f "$dir/home/Moravel.lock"
    awk -v mark="$mark" -v shape="$shape" -v run="$i" -v grow="$(((peak - before) / 1024))" '
      $1 >= mark { if ($3 > wall) wall = $3; if ($2 > cpu) cpu = $2 }
      END { printf "%-24s run %d  stretch %7.1f ms wall %7.1f ms cpu  peak +%d MB\n", shape, run, wall, cpu, grow }
    ' "$dir/probe.log"
  done
  stop "$panel_pid"
done
