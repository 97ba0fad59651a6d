#!/usr/bin/env bash
# The whole client's footprint beside bare WebKitGTK programs, in one run: each program in turn, every round
# (the first round warms the caches and is not counted), on its own Xvfb, software rendering, a fresh HOME.
#   bare-page      WebKit's MiniBrowser showing a static page (no application)
#   minimal-view   bench/minimal_webview.cpp: the smallest GTK 4 + WebKitGTK program
#   sign-in        velmora, signed out (its sign-in screen)
#   chat-list      velmora, signed in at the chat list (demo data)
#   chat-10000     velmora, signed in with a chat of 10,000 messages open
#   chat-1000, chat-100000   the same with a chat of 1,000 and one of 100,000 messages (not run unless asked
#                  for with FOOTPRINT_ONLY: the size of a conversation should not decide its memory)
# Figures: first paint (the window painted, as the smoke test sees it) and the PSS summed over the process
# tree (web and network processes included) 10 s after start, 20 s when signed in. Medians, and the ratios
# to the minimal view, as a table to paste into a note.
#
# usage: bench/footprint.sh BUILD_DIR [ROUNDS=8]
#   FOOTPRINT_ENV=test   the tests' environment (cairo renderer, no accessibility bus) instead of the default
#   FOOTPRINT_ONLY="chat-1000 chat-100000"   only these programs (names as above)
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
rounds=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/env.sh"
start_xvfb
export GDK_BACKEND=x11
if [ "${FOOTPRINT_ENV:-}" = test ]; then webkit_headless_env; fi
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
xwin="$build/tools/velmora_xwin"
minibrowser=/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser
port=8731  # the port the client is built to find its stand-in on
work=$(mktemp -d)
results="$work/results"
standin=""
cleanup() {
  [ -n "$standin" ] && kill "$standin" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Another stand-in on the client's port (another run of this script) would serve this run and be changed by
# it: wait for it to end instead.
if curl -sf "http://127.0.0.1:$port/api-general/utils/v1/health-check/" >/dev/null 2>&1; then
  echo "a stand-in already answers on port $port; run this again once it has ended" >&2
  exit 1
fi
# The stand-in with the demo network, and one chat of the demo user grown to 10,000 messages.
"$build/standin/velmora-standin" --port "$port" --data "$work/standin" --seed demo --test-control \
  --exit-with-parent >/dev/null 2>&1 &
standin=$!
base="http://127.0.0.1:$port"
for _ in $(seq 200); do curl -sf "$base/api-general/utils/v1/health-check/" >/dev/null 2>&1 && break; sleep 0.1; done
json() { python3 -c "import json,sys; v=json.load(sys.stdin); print($1)"; }
verify=$(curl -sf -H 'content-type: application/json' -d '{"data": "ann@velmora.test"}' \
  "$base/api-general/auth/v1/login-email/" | json 'v["verify_id"]')
code=$(curl -sf "$base/__standin/mailbox?to=ann@velmora.test" | json 'v[-1]["code"]')
tokens=$(curl -sf -H 'content-type: application/json' -d "{\"verify_id\": \"$verify\", \"verify_token\": \"$code\"}" \
  "$base/api-general/auth/v1/login-email/confirm/")
access=$(echo "$tokens" | json 'v["access"]')
refresh=$(echo "$tokens" | json 'v["refresh"]')
only=${FOOTPRINT_ONLY:-bare-page minimal-view sign-in chat-list chat-10000}
wants() { [[ " $only " == *" $1 "* ]]; }
chat_named() {
  curl -sf -H "Authorization: Bearer $access" "$base/api-general/chats/v1/${2:-private}/" |
    json "next(c['chat_id'] for c in v if c['chat_name'] == '$1')"
}
# Appends N messages to a chat, straight into the stand-in's database, by two of the chat's authors in turn.
grow_chat() {
  sqlite3 "$work/standin/standin.sqlite3" <<SQL
.timeout 5000
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $2 - 1)
INSERT INTO chat_messages(chat_id, author_id, created_at, content)
SELECT $1, CASE WHEN i % 2 = 1 THEN (SELECT min(author_id) FROM chat_messages WHERE chat_id = $1)
                ELSE (SELECT max(author_id) FROM chat_messages WHERE chat_id = $1) END,
       strftime('%s', 'now') - ($2 - i),
       json_object('text', 'Message number ' || i || ' with a link to www.example.org and <b>some</b> words')
FROM n;
SQL
}
chat=$(chat_named "Weekend hike")
grow_chat "$chat" 10000
if wants chat-1000; then
  chat_small=$(chat_named "@ann_lee, @bob_stone")
  grow_chat "$chat_small" 1000
fi
if wants chat-100000; then
  chat_large=$(chat_named "velmora lobby" public)
  grow_chat "$chat_large" 100000
fi

printf '<!doctype html><title>velmora</title><body style="display:flex;align-items:center;justify-content:center;height:90vh"><h1>velmora</h1></body>' \
  >"$work/static.html"

tree_pids() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do tree_pids "$child"; done
}
pss_kib() {
  local total=0
  for pid in $(tree_pids "$1"); do
    local kib
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

# One start: name, seconds to wait before measuring, last address (empty: signed out), command...
measure() {
  local name=$1 settle=$2 path=$3 round=$4
  shift 4
  local home
  home=$(mktemp -d -p "$work")
  if [ -n "$path" ]; then
    "$build/client/velmora-store-seed" "$home/com.velmora.velmoraapp" "{
      \"stored_system_are_default_settings_applied\": true, \"stored_system_backend_ip\": \"\",
      \"stored_account_access_token\": \"$access\", \"stored_account_refresh_token\": \"$refresh\",
      \"stored_account_username\": \"ann_lee\", \"stored_account_profile\": {\"username\": \"ann_lee\"},
      \"stored_settings_restoreApplicationState\": true, \"stored_account_session_last_url\": \"$path\"}"
  fi
  local start end pid
  start=$(date +%s%N)
  HOME=$home XDG_DATA_HOME=$home XDG_CACHE_HOME=$home XDG_CONFIG_HOME=$home "$@" >/dev/null 2>&1 &
  pid=$!
  "$xwin" painted velmora 60 "$home/shot.ppm" >/dev/null || true
  end=$(date +%s%N)
  local paint_ms=$(((end - start) / 1000000))
  local left=$((settle * 1000 - paint_ms))
  [ "$left" -gt 0 ] && sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
  local pss
  pss=$(pss_kib "$pid")
  [ "$round" -gt 1 ] && echo "$name $paint_ms $pss" >>"$results"
  printf '%-13s round %d: first paint %5d ms, PSS %7d KiB\n' "$name" "$round" "$paint_ms" "$pss" >&2
  "$xwin" close velmora >/dev/null 2>&1 || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

for round in $(seq "$rounds"); do
  if wants bare-page && [ -x "$minibrowser" ]; then
    measure bare-page 10 "" "$round" "$minibrowser" "file://$work/static.html"
  fi
  if wants minimal-view; then measure minimal-view 10 "" "$round" "$build/bench/velmora_bench_minimal_webview"; fi
  if wants sign-in; then measure sign-in 10 "" "$round" "$build/host/velmora"; fi
  if wants chat-list; then measure chat-list 20 "/chats" "$round" "$build/host/velmora"; fi
  if wants chat-10000; then measure chat-10000 20 "/chats/chat/$chat" "$round" "$build/host/velmora"; fi
  if wants chat-1000; then measure chat-1000 20 "/chats/chat/$chat_small" "$round" "$build/host/velmora"; fi
  if wants chat-100000; then measure chat-100000 30 "/chats/chat/$chat_large" "$round" "$build/host/velmora"; fi
done

python3 - "$results" "$rounds" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, paint, pss = line.split()
    rows.setdefault(name, []).append((int(paint), int(pss)))
base = rows.get("minimal-view")
bp = statistics.median(p for p, _ in base) if base else None
bm = statistics.median(m for _, m in base) if base else None
print(f"medians over {int(sys.argv[2]) - 1} rounds (first round not counted)")
print("| program | first paint | x minimal | PSS | x minimal |")
print("|---|---|---|---|---|")
for name in ["bare-page", "minimal-view", "sign-in", "chat-list", "chat-10000", "chat-1000", "chat-100000"]:
    if name not in rows: continue
    paint = statistics.median(p for p, _ in rows[name])
    pss = statistics.median(m for _, m in rows[name])
    rp = f"{paint / bp:.2f}" if bp else "-"
    rm = f"{pss / bm:.2f}" if bm else "-"
    print(f"| {name} | {paint:,.0f} ms | {rp} | {pss / 1024:,.0f} MiB | {rm} |")
if "chat-1000" in rows and "chat-100000" in rows:
    small = statistics.median(m for _, m in rows["chat-1000"])
    large = statistics.median(m for _, m in rows["chat-100000"])
    print(f"100,000-message chat minus 1,000-message chat: {(large - small) / 1024:+,.1f} MiB")
PY
