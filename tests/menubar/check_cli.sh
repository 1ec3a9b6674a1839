#!/usr/bin/env bash
# The tray app answers --help and --version on a terminal with no display at all (an ssh session,
# a package script).
# Usage: check_cli.sh <corvane-monitor>
set -euo pipefail
app=$1
fail() { echo "check_cli: $*" >&2; exit 1; }
bare=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS)

version=$("${bare[@]}" "$app" --version) || fail "--version exited $?"
[[ $version =~ ^corvane-monitor\ [0-9]+\.[0-9]+ ]] || fail "--version printed: $version"
help=$("${bare[@]}" "$app" --help) || fail "--help exited $?"
for word in --version --help --ssh; do
    grep -q -- "$word" <<<"$help" || fail "--help does not name $word"
done
echo "check_cli: passed"
