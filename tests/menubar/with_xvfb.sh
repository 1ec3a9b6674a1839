#!/usr/bin/env bash
# Runs a command on a private X server with a window manager, with or without a system tray, on a
# private session bus. Usage: with_xvfb.sh --tray|--no-tray command...
set -euo pipefail
mode=$1
shift
for tool in Xvfb dbus-run-session xdotool openbox xwininfo xprop import trayer; do
    command -v "$tool" >/dev/null || { echo "with_xvfb: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-xvfb.XXXXXX")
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

source "$(dirname "${BASH_SOURCE[0]}")/../support/start_xvfb.sh"
start_xvfb "$work" 1280x800x24

# A window manager, as on every desktop: it decorates, focuses and reparents windows.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "with_xvfb: openbox did not start" >&2; exit 1; }

if [[ $mode == --tray ]]; then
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
else
    export CORVANE_EXPECT_TRAY=0
fi
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"
dbus-run-session -- "$@"
