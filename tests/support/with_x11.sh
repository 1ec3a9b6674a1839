#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, on a private session bus, so that
# windows get their frames, their size limits, focus and stacking as on a desktop. The bus has no
# service directories: a desktop daemon installed on the machine is never started on demand.
# Usage: with_x11.sh --tray|--no-tray|--desktop command...
#   --tray      1280x800 with a system tray (trayer) along the top edge
#   --no-tray   1280x800 without one
#   --desktop   1280x1024, no tray, and a private XDG_CONFIG_HOME for the desktop's settings
# CORVANE_X11_SCREEN=WxH gives the screen another size (a small laptop, a scaled 1080p).
set -euo pipefail
mode=$1
shift
case $mode in
--tray | --no-tray) screen=1280x800x24 ;;
--desktop) screen=1280x1024x24 ;;
*) echo "with_x11: unknown mode $mode" >&2; exit 2 ;;
esac
[[ -n ${CORVANE_X11_SCREEN:-} ]] && screen=${CORVANE_X11_SCREEN}x24
tools=(Xvfb dbus-run-session xdotool openbox xwininfo xprop import flock)
[[ $mode == --tray ]] && tools+=(trayer)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "with_x11: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-x11.XXXXXX")
xvfb_pid=""
tray_pid=""
wm_pid=""
cleanup() {
    [[ -n $tray_pid ]] && kill "$tray_pid" 2>/dev/null || true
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
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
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
exec 9>&- 3>&-

if [[ $mode == --desktop ]]; then
    export XDG_CONFIG_HOME="$work/config"
    mkdir -p "$XDG_CONFIG_HOME"
fi
# A window manager, as on every desktop: it decorates, focuses and reparents windows. It is up
# once it owns the screen's selection.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
    { echo "with_x11: openbox did not start" >&2; exit 1; }

case $mode in
--tray)
    # A tray along the top edge, like a panel with a notification area.
    trayer --edge top --align right --widthtype pixel --width 200 --height 28 \
        --SetDockType true --expand false >"$work/trayer.log" 2>&1 &
    tray_pid=$!
    for _ in $(seq 100); do
        xdotool search --class trayer >/dev/null 2>&1 && break
        kill -0 "$tray_pid" 2>/dev/null || { cat "$work/trayer.log" >&2; exit 1; }
        sleep 0.05
    done
    export CORVANE_EXPECT_TRAY=1
    ;;
--no-tray) export CORVANE_EXPECT_TRAY=0 ;;
esac
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
dbus-run-session --config-file="$(dirname "${BASH_SOURCE[0]}")/private-session.conf" -- "$@"
