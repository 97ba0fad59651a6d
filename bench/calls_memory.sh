#!/usr/bin/env bash
# The desktop client's memory during a call, beside the same client showing the call history, measured in
# the same run: a stand-in on the compiled-in port 8731 with two users, the desktop host under Xvfb started
# (through "restore the last screen") at the history, then at an outgoing call to the other user. The meeting
# itself runs in the system browser on this machine (WebKitGTK without WebRTC), so what is measured is the
# client with its call screen, channel and meeting hand-off. Figures: summed PSS and RSS of the process tree
# (web and network processes included) 15 s after start.
# usage: bench/calls_memory.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build dir}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/env.sh"
start_xvfb
webkit_headless_env
data=$(mktemp -d)
"$build/standin/velmora-standin" --port 8731 --data "$data" --test-control --exit-with-parent >/dev/null 2>&1 &
standin=$!
trap 'kill "$standin" "$XVFB_PID" 2>/dev/null || true; rm -rf "$data"' EXIT
for _ in $(seq 100); do curl -sf http://127.0.0.1:8731/api-general/utils/v1/health-check/ >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
user() {
  curl -sf -X POST -H 'content-type: application/json' http://127.0.0.1:8731/__standin/control/users \
    -d "{\"username\": \"$1\", \"email\": \"$1@example.com\"}"
}
ann=$(user ann)
user bob >/dev/null
access=$(echo "$ann" | sed -E 's/.*"access":"([^"]+)".*/\1/')
refresh=$(echo "$ann" | sed -E 's/.*"refresh":"([^"]+)".*/\1/')

tree_pids() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do tree_pids "$child"; done
}
sum_kib() {  # field pid
  local total=0
  for pid in $(tree_pids "$2"); do
    local kib
    kib=$(awk -v f="$1:" '$1 == f {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

measure() {  # name path
  local name=$1 path=$2
  for run in $(seq "$runs"); do
    local home
    home=$(mktemp -d)
    "$build/client/velmora-store-seed" "$home/com.velmora.velmoraapp" "{
      \"stored_system_are_default_settings_applied\": true, \"stored_system_backend_ip\": \"\",
      \"stored_account_access_token\": \"$access\", \"stored_account_refresh_token\": \"$refresh\",
      \"stored_account_username\": \"ann\", \"stored_account_profile\": {\"username\": \"ann\"},
      \"stored_settings_restoreApplicationState\": true, \"stored_account_session_last_url\": \"$path\"}"
    XDG_DATA_HOME=$home XDG_CACHE_HOME=$home XDG_CONFIG_HOME=$home "$build/host/velmora" >/dev/null 2>&1 &
    local pid=$!
    sleep 15
    printf '%-8s run %d: PSS %7d KiB   RSS %7d KiB\n' "$name" "$run" "$(sum_kib Pss "$pid")" "$(sum_kib Rss "$pid")"
    # A question left open (the meeting hand-off asks first) keeps the window: end the run after 5 s, or the
    # next start would only raise this window.
    "$build/tools/velmora_xwin" close velmora >/dev/null 2>&1 || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
    rm -rf "$home"
  done
}

measure history /calls
measure call "/calls/call?to=bob&crn=x"
