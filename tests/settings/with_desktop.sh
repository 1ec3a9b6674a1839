#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, on a private session bus, so
# windows get their frames, their size limits and their stacking as on a desktop.
# Usage: with_desktop.sh command...
set -euo pipefail
for tool in Xvfb openbox dbus-run-session xdotool xwininfo import; do
    command -v "$tool" >/dev/null || { echo "with_desktop: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-desktop.XXXXXX")
xvfb_pid=""
wm_pid=""
cleanup() {
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Two servers started at once can race for one display number, and the loser may still report
# it: servers of parallel tests start one at a time, each answering before the next one starts.
# -noreset: an X server resets when its last client leaves, and a client that connects during
# the reset (the window manager after the first probe) is refused.
exec 9>"${TMPDIR:-/tmp}/corvane-xvfb-start.lock"
flock 9
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
xprop -root >/dev/null 2>&1 || { cat "$work/xvfb.log" >&2; exit 1; }
flock -u 9
exec 9>&-

export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is up once it owns the screen's selection.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
    sleep 0.05
done
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
dbus-run-session -- "$@"
