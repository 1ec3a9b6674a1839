#!/usr/bin/env bash
# Fails unless the session bus it runs on can start no service on demand: a test's bus must not
# start a notification server, tray host or portal that happens to be installed on the machine.
set -euo pipefail
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || { echo "check_private_bus: no session bus" >&2; exit 1; }
names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames | sed -n 's/^ *string "\(.*\)"$/\1/p')
[[ -n $names ]] || { echo "check_private_bus: the bus did not answer" >&2; exit 1; }
others=$(grep -vx 'org.freedesktop.DBus' <<<"$names" || true)
if [[ -n $others ]]; then
    echo "check_private_bus: the bus can start these services on demand:" >&2
    echo "$others" >&2
    exit 1
fi
