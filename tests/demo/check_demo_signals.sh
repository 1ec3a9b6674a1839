#!/usr/bin/env bash
# Ends the demo with a signal while its child still runs, and checks that the demo exits at once
# and leaves nothing behind: not the child, not its sshd, not its sandbox. The child is a
# stand-in that records its pid and its session bus, then sleeps.
set -euo pipefail
root=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo-signals.XXXXXX")
demo_pid=""
finish() {
    [[ -z $demo_pid ]] || kill -KILL "$demo_pid" 2>/dev/null || true
    for f in "$work"/*.pid; do
        [[ -e $f ]] && kill -KILL "$(cat "$f")" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

build="$work/build"
mkdir -p "$build/src/check" "$build/src/gui" "$work/tmp"
for tool in src/check/corvane-monitor-check src/gui/corvane-monitor; do
    cat >"$build/$tool" <<'STANDIN'
#!/bin/sh
echo "${DBUS_SESSION_BUS_ADDRESS:-none}" >"$DEMO_WORK/bus"
echo $$ >"$DEMO_WORK/child.pid.tmp" && mv "$DEMO_WORK/child.pid.tmp" "$DEMO_WORK/child.pid"
exec sleep 300
STANDIN
    chmod +x "$build/$tool"
done

gone() { ! kill -0 "$1" 2>/dev/null; }

# mode signal
run_case() {
    local mode=$1 signal=$2 args=()
    rm -f "$work/child.pid" "$work/bus"
    # A background job of a script starts with SIGINT ignored, as Ctrl-C's target never does.
    local -a env_=(env --default-signal=INT CORVANE_BUILD_DIR="$build" DEMO_WORK="$work" TMPDIR="$work/tmp"
                   DBUS_SESSION_BUS_ADDRESS="unix:path=$work/users-bus")
    if [[ $mode == gui ]]; then
        env_+=(DISPLAY=:corvane-demo-test)
    else
        args=(--headless)
    fi
    "${env_[@]}" "$root/scripts/demo" "${args[@]}" >"$work/demo.out" 2>&1 &
    demo_pid=$!
    for _ in $(seq 600); do
        [[ -e $work/child.pid ]] && break
        gone "$demo_pid" && { cat "$work/demo.out"; fail "$mode: demo ended before its child ran"; }
        sleep 0.1
    done
    [[ -e $work/child.pid ]] || fail "$mode: the child never started"
    local child sshd
    child=$(cat "$work/child.pid")
    sshd=$(cat "$work"/tmp/corvane-demo.*/sshd.pid)

    kill "-$signal" "$demo_pid"
    # A guard against a hang, not a speed goal: cleanup used to wait for the child to end.
    for _ in $(seq 100); do
        gone "$demo_pid" && break
        sleep 0.1
    done
    gone "$demo_pid" || fail "$mode $signal: the demo is still running 10 s after the signal"
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
    gone "$child" || fail "$mode $signal: the demo left its child $child running"
    gone "$sshd" || fail "$mode $signal: the demo left its sshd $sshd running"
    compgen -G "$work/tmp/corvane-demo.*" >/dev/null && fail "$mode $signal: sandbox left behind"
    if [[ $mode == gui ]]; then
        local bus
        bus=$(cat "$work/bus")
        [[ $bus != none && $bus != "unix:path=$work/users-bus" ]] ||
            fail "GUI demo ran on the user's session bus ($bus), not on a bus of its own"
    fi
    echo "$mode $signal: child, sshd and sandbox gone"
}

for signal in HUP TERM INT; do
    run_case headless "$signal"
done
run_case gui TERM
run_case gui HUP
