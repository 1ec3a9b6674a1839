#!/usr/bin/env bash
# The user service and timer as systemd reads them: `systemd-analyze --user verify` on the
# service pointed at this build's check tool, failing on any complaint, warnings included.
#   check_units.sh SOURCE_DIR CHECK_TOOL
set -euo pipefail
source_dir=$1
tool=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (scripts/packages.sh prometheus)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

units=$source_dir/data/systemd
grep -q '^ExecStart=corvane-monitor-check --openmetrics --output ' \
    "$units/corvane-monitor-check.service" || fail "ExecStart does not write OpenMetrics to a file"
# The installed unit finds the tool in systemd's fixed search path; this one runs the build's.
sed "s|^ExecStart=corvane-monitor-check |ExecStart=$tool |" "$units/corvane-monitor-check.service" \
    >"$work/corvane-monitor-check.service"
cp "$units/corvane-monitor-check.timer" "$work/"

# A user manager needs a runtime folder; the manual pages are not installed in a build tree.
mkdir -m 0700 "$work/runtime"
(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user --man=no verify \
    ./corvane-monitor-check.service ./corvane-monitor-check.timer) >"$work/verify.out" 2>&1 \
    || { cat "$work/verify.out"; fail "systemd-analyze verify"; }
[[ ! -s $work/verify.out ]] || { cat "$work/verify.out"; fail "systemd-analyze verify warns"; }
echo "units ok"
