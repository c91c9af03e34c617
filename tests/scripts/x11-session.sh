#!/usr/bin/env bash
# Runs a test program on a real X server of its own: Xvfb at the screen size given (WxH) on a
# display number the server picks among the free ones, with the openbox window manager for
# placement, activation and frames. Both are stopped by their process ids when the program
# ends, however it ends. A test that ends the program fails and the rest of the session goes on
# (run-resuming.sh).
#   x11-session.sh 1280x720 build/tests/quorvel_x11_tests [arguments…]
set -uo pipefail
size=$1
shift
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "x11-session: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
stop() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# -displayfd: the server takes the first free display number and writes it once it listens.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "x11-session: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "x11-session: Xvfb named no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# openbox with its defaults, in a home of its own so no user's settings apply.
mkdir -p "$work/wm"
HOME="$work/wm" XDG_CONFIG_HOME="$work/wm" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do
  # openbox claims the window manager's selection once it manages the screen
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

echo "x11-session: ${size} on ${DISPLAY} (Xvfb ${xvfb_pid}, openbox ${wm_pid})"
# A test that ends its run (the watchdog, a crash) fails without taking the session's later
# tests with it: they run in a new run on the same display. The runs' temporary folders are the
# session's, so what a killed run leaves behind goes with it.
mkdir -p "$work/tmp"
TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb QV_SCREEN_SIZE="$size" bash "$(dirname "$0")/run-resuming.sh" "$@"
status=$?
exit $status
