#!/usr/bin/env bash
# Start of the installed package as a person starts it: through the launcher entry
# (/usr/share/applications/<app id>.desktop, run by `gio launch` as the desktop does) to the first painted
# screen; then a second start while it runs, to the raised window; and a second start while it runs in the
# background (started with --hidden, as the login entry does), to the window painted again. Medians over the
# rounds, under its own Xvfb and session bus.
#   bench/launcher_start.sh BUILD_DIR [ROUNDS]
# BUILD_DIR's package is built with cpack, installed with apt and removed again at the end, as
# scripts/test-package does; a velmora package installed already is left alone (the bench then measures it).
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
rounds=${2:-5}
if [ -z "${VELMORA_SMOKE_BUS:-}" ]; then
  exec env VELMORA_SMOKE_BUS=1 dbus-run-session -- "$0" "$build" "$rounds"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/env.sh"
app_id=com.velmora.velmoraapp
entry=/usr/share/applications/$app_id.desktop
xwin="$build/tools/velmora_xwin"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
work=$(mktemp -d)
installed=0
app=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -q -y -o DPkg::Lock::Timeout=300 purge velmora \
      >"$work/remove.log" 2>&1 || cat "$work/remove.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

exec 9>/tmp/velmora-package-test.lock
flock 9
if ! dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "install ok installed"; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
  installed=1
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -q -y -o DPkg::Lock::Timeout=300 install \
    --no-install-recommends "$work/pack/"*.deb >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
fi
[ -f "$entry" ] || { echo "no launcher entry at $entry"; exit 1; }

start_xvfb
webkit_headless_env
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }
wait_for_line() {  # FILE TEXT: up to 60 s
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# The velmora of this round: gio launch forks it and returns. Only processes with this round's runtime folder
# count (other clones on the machine run theirs).
running_pid() {
  for p in $(pgrep -x velmora); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && echo "$p"
    true
  done | tail -n1
}

first=() second=() background=()
for round in $(seq "$rounds"); do
  home=$work/home-$round
  export XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

  # 1. The launcher to the first painted screen.
  begin=$(now_ms)
  gio launch "$entry" >"$home-launch.log" 2>&1
  "$xwin" painted velmora 90 "$home-first.ppm" >/dev/null || { echo "round $round: never painted"; exit 1; }
  first+=($(($(now_ms) - begin)))
  app=$(running_pid)
  [ -n "$app" ] || { echo "round $round: the launched velmora is not running"; exit 1; }

  # 2. A second start while it runs, to the raised window: the running instance presents its window and
  # says so on its output (the launcher's; a test build's package, as `scripts/package --preset ci` makes).
  begin=$(now_ms)
  gio launch "$entry" >/dev/null 2>&1
  for _ in $(seq 3000); do
    grep -q "raising the open window" "$home-launch.log" && break
    sleep 0.01
  done
  grep -q "raising the open window" "$home-launch.log" || { echo "round $round: not raised (a test build?)"; exit 1; }
  "$xwin" painted velmora 30 "$home-raised.ppm" >/dev/null || { echo "round $round: window gone"; exit 1; }
  second+=($(($(now_ms) - begin)))
  "$xwin" close velmora
  for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  app=

  # 3. Started in the background, then the launcher: the window painted from the background.
  /usr/bin/velmora --hidden >"$home-hidden.log" 2>&1 &
  app=$!
  wait_for_line "$home-hidden.log" "started in the background" || { echo "round $round: no background start"; exit 1; }
  sleep 2  # the page settles in the hidden window, as it would long before anyone asks for it
  begin=$(now_ms)
  gio launch "$entry" >/dev/null 2>&1
  "$xwin" painted velmora 60 "$home-background.ppm" >/dev/null || { echo "round $round: never shown"; exit 1; }
  background+=($(($(now_ms) - begin)))
  "$xwin" close velmora
  wait "$app" || true
  app=
  printf 'round %d: launcher -> first paint %5d ms, second start -> raised %5d ms, background -> shown %5d ms\n' \
    "$round" "${first[-1]}" "${second[-1]}" "${background[-1]}"
done
printf 'median of %d rounds: launcher -> first paint %d ms, second start -> raised %d ms, background -> shown %d ms\n' \
  "$rounds" "$(printf '%s\n' "${first[@]}" | median)" "$(printf '%s\n' "${second[@]}" | median)" \
  "$(printf '%s\n' "${background[@]}" | median)"
