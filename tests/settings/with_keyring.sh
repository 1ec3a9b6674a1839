#!/usr/bin/env bash
# Runs a command beside a headless GNOME keyring on the session bus it was given (a test's
# private one): its login keyring is made in a temporary home and unlocked. An empty password
# makes no login keyring, so this throwaway one has a password of its own.
set -euo pipefail
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || { echo "with_keyring: no session bus" >&2; exit 1; }
command -v gnome-keyring-daemon >/dev/null ||
    { echo "with_keyring: gnome-keyring is not installed" >&2; exit 1; }
home=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'throwaway' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/daemon.log" 2>&1 &
pid=$!
# Ready once the default collection (the login keyring) is there, not merely the bus name.
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
        grep -q 'object path "/org/freedesktop/secrets/collection/'; then
        status=0
        "$@" || status=$?
        # What the daemon said, for a failure that comes from it.
        [[ $status -eq 0 ]] || cat "$home/daemon.log" >&2
        exit $status
    fi
    sleep 0.1
done
echo "with_keyring: the keyring daemon made no default collection:" >&2
cat "$home/daemon.log" >&2
exit 1
