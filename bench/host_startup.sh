#!/usr/bin/env bash
# Whole-process figures of the desktop host beside a minimal WebKitGTK page, measured in the same run:
# start -> first paint (a painted window, as the smoke test sees it) and the summed PSS of the process tree
# (web and network processes included) 10 s after start.
# usage: bench/host_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build dir}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/env.sh"
start_xvfb
webkit_headless_env
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
xwin="$build/tools/velmora_xwin"

tree_pids() {  # the process and all its descendants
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

measure() {  # name binary
  local name=$1 binary=$2
  for run in $(seq "$runs"); do
    local home
    home=$(mktemp -d)
    local start end
    start=$(date +%s%N)
    XDG_DATA_HOME=$home XDG_CACHE_HOME=$home XDG_CONFIG_HOME=$home "$binary" >/dev/null 2>&1 &
    local pid=$!
    "$xwin" painted velmora 60 "$home/shot.ppm" >/dev/null
    end=$(date +%s%N)
    local elapsed_ms=$(((end - start) / 1000000))
    sleep $((10 - elapsed_ms / 1000 > 0 ? 10 - elapsed_ms / 1000 : 0))
    local pss
    pss=$(pss_kib "$pid")
    printf '%-16s run %d: first paint %5d ms, PSS after 10 s %7d KiB\n' "$name" "$run" "$elapsed_ms" "$pss"
    "$xwin" close velmora >/dev/null || kill "$pid"
    wait "$pid" || true
    rm -rf "$home"
  done
}

measure minimal-webkit "$build/bench/velmora_bench_minimal_webview"
measure velmora "$build/host/velmora"
