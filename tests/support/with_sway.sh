#!/usr/bin/env bash
# Runs a test on a headless sway with waybar's tray as the StatusNotifierItem host, on a private
# session bus with no service directories (no installed daemon is started on demand). sway refuses to run as root, so as root everything runs as an unprivileged user
# made for it. Usage: with_sway.sh <screenshot folder> <test binary> [test arguments...]
set -euo pipefail
shots=$1
binary=$2
shift 2
fail() { echo "with_sway: $*" >&2; exit 1; }
for tool in sway swaymsg waybar grim dbus-run-session dbus-send; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
[[ $(dpkg-query -W -f='${Status}' qt6-wayland 2>/dev/null) == "install ok installed" ]] ||
    fail "qt6-wayland is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-sway.XXXXXX")
trap 'rm -rf "$work"' EXIT
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    user=corvane-wayland
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
        fail "cannot create the user $user"
    as_user=(runuser -u "$user" --)
    chmod 0755 "$work"
    chown "$user" "$work"
fi
# Copies the user can read wherever the build and the sources live.
cp "$binary" "$work/test"
cp "$(dirname "${BASH_SOURCE[0]}")/private-session.conf" "$work/bus.conf"
mkdir -p "$work/shots"
[[ ${#as_user[@]} -gt 0 ]] && chown "$user" "$work/test" "$work/shots"

cat >"$work/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0
default_border normal
CONF
cat >"$work/waybar.json" <<'CONF'
{ "layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 8 } }
CONF
cat >"$work/waybar.css" <<'CONF'
* { font-size: 13px; }
window#waybar { background: #30343a; }
CONF

cat >"$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1
shift
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
step() { echo "$(date +%T) $*" >>"$work/steps"; }
sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
# A compositor that does not stop on TERM must not hold the test past its verdict.
stop_sway() {
    kill "$sway_pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$sway_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$sway_pid" 2>/dev/null && { step "sway ignored TERM"; kill -KILL "$sway_pid"; }
    wait "$sway_pid" 2>/dev/null || true
    step "sway stopped"
}
trap stop_sway EXIT
step "sway started"
for _ in $(seq 200); do
    sock=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
    [[ -n $sock ]] && ls "$XDG_RUNTIME_DIR"/wayland-? >/dev/null 2>&1 && break
    kill -0 "$sway_pid" 2>/dev/null || { cat "$work/sway.log" >&2; exit 1; }
    sleep 0.05
done
[[ -n ${sock:-} ]] || { echo "with_sway: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
export SWAYSOCK=$sock
WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -n1)")
export WAYLAND_DISPLAY
export QT_QPA_PLATFORM=wayland
export CORVANE_SCREENSHOT_DIR=$work/shots
export CORVANE_WAYBAR="waybar -c $work/waybar.json -s $work/waybar.css"
step "sway answers on $SWAYSOCK; the test starts"
rc=0
"$work/test" "$@" || rc=$?
step "the test ended with $rc"
exit "$rc"
INNER
chmod 0755 "$work/session.sh"

# Ends a hung session before ctest's own timeout would kill it silently, so the steps and the
# compositor's log show where it stopped. Keep it under the tests' TIMEOUT.
limit=${CORVANE_SWAY_LIMIT:-170}
status=0
timeout --kill-after=10 "$limit" "${as_user[@]}" dbus-run-session --config-file="$work/bus.conf" -- \
    "$work/session.sh" "$work" "$@" || status=$?
mkdir -p "$shots"
cp "$work"/shots/*.png "$shots"/ 2>/dev/null || true
if [[ $status -ne 0 ]]; then
    [[ $status -eq 124 || $status -eq 137 ]] && echo "with_sway: the session did not end within $limit s" >&2
    echo "with_sway: steps:" >&2
    cat "$work/steps" >&2 2>/dev/null || true
    echo "with_sway: sway's log:" >&2
    cat "$work/sway.log" >&2 2>/dev/null || true
fi
exit "$status"
