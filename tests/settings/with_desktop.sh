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

source "$(dirname "${BASH_SOURCE[0]}")/../support/start_xvfb.sh"
start_xvfb "$work" 1280x1024x24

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
