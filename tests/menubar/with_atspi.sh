#!/usr/bin/env bash
# Runs a command with the accessibility bus up on the current session bus, and Qt's bridge to it
# on, so that the command can read its own windows the way a screen reader does.
# Usage: with_atspi.sh command...
set -euo pipefail
launcher=/usr/libexec/at-spi-bus-launcher
[[ -x $launcher ]] || { echo "with_atspi: $launcher is missing (at-spi2-core)" >&2; exit 1; }
/usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" ||
    { echo "with_atspi: python3-gi with gir1.2-atspi-2.0 is missing" >&2; exit 1; }
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || { echo "with_atspi: no session bus" >&2; exit 1; }

"$launcher" --launch-immediately &
launcher_pid=$!
trap 'kill "$launcher_pid" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    kill -0 "$launcher_pid" 2>/dev/null || { echo "with_atspi: the launcher ended" >&2; exit 1; }
    sleep 0.05
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || { echo "with_atspi: the accessibility bus did not answer" >&2; exit 1; }
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
