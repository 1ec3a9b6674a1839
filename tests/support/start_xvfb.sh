# Sourced by the desktop test wrappers: start_xvfb WORK_DIR SCREEN starts a private X server,
# sets xvfb_pid and exports DISPLAY once the server answers.
#
# Two servers started at once can race for one display number, and the loser may still report
# it: servers of parallel tests start one at a time, each answering before the next one starts.
# -noreset: an X server resets when its last client leaves, and a client that connects during
# the reset (the window manager after the first probe) is refused.
start_xvfb() {
    local work=$1 screen=$2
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
}
