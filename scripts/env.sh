# Shared settings of the scripts: compiler cache across clones, and how to run WebKit under Xvfb.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Debug information then names the clone's folder of the first compile; in exchange every clone of the
# project on this machine shares the cache.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# Starts Xvfb on a free display, exports DISPLAY and XVFB_PID; the caller stops it.
start_xvfb() {
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
  export DISPLAY XVFB_PID
}

# A virtual display has no GPU; a root session in a container cannot use WebKit's bubblewrap sandbox.
webkit_headless_env() {
  export GDK_BACKEND=x11 GSK_RENDERER=cairo
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
}
