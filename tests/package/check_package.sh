#!/usr/bin/env bash
# Builds the Debian package of this build tree and checks what it holds and that it runs: its
# directory modes under a group-writable umask, the manual pages, the AppStream metadata, and
# lintian. On CI (root, CI=true) it also installs the package with apt-get and checks the
# installed files.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# A build machine with umask 0002 must still produce 0755 directories.
(umask 0002 && cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/corvane-monitor_*.deb)
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in openssh-client libqt6core6 libqt6widgets6 libqt6dbus6 libqcoro6core0 libsecret-1-0; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed"
done

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/corvane-monitor ./usr/bin/corvane-monitor-check \
    ./usr/share/applications/corvane-monitor.desktop \
    ./usr/share/icons/hicolor/scalable/apps/corvane-monitor.svg \
    ./usr/share/icons/hicolor/48x48/apps/corvane-monitor.png \
    ./usr/share/corvane-monitor/remote-health-json \
    ./usr/share/man/man1/corvane-monitor.1.gz ./usr/share/man/man1/corvane-monitor-check.1.gz \
    ./usr/share/metainfo/org.corvane.Monitor.metainfo.xml \
    ./usr/lib/systemd/user/corvane-monitor-check.service \
    ./usr/lib/systemd/user/corvane-monitor-check.timer \
    ./usr/share/corvane-monitor/prometheus/corvane-rules.yml \
    ./usr/share/doc/corvane-monitor/copyright ./usr/share/doc/corvane-monitor/changelog.gz; do
    grep -qF " $path" <<<"$contents" || fail "package lacks $path"
done

# Every directory 0755 and owned by root, whatever the umask above.
bad_dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {print $1, $2, $6}' <<<"$contents")
[[ -z $bad_dirs ]] || fail "directories not 0755 root/root:"$'\n'"$bad_dirs"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/corvane-monitor.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.corvane.Monitor.metainfo.xml" \
    || fail "appstreamcli validate"
for page in corvane-monitor corvane-monitor-check; do
    # The page renders without warnings and names its program.
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err")
    [[ ! -s $work/man.err ]] || { cat "$work/man.err"; fail "man $page warns"; }
    grep -q "EXIT STATUS" <<<"$rendered" || fail "man $page lacks EXIT STATUS"
    grep -q -- "--version" <<<"$rendered" || fail "man $page lacks --version"
done
# The packaged service runs the tool from systemd's search path, where the package puts it.
grep -q '^ExecStart=corvane-monitor-check --openmetrics --output ' \
    "$work/root/usr/lib/systemd/user/corvane-monitor-check.service" || fail "user service ExecStart"
"$work/root/usr/bin/corvane-monitor-check" --version | grep -qx "corvane-monitor-check [0-9.]*" \
    || fail "check tool --version"

# Lintian: every tag fails the test except those listed, with the reason, in lintian-accepted.
lintian --no-cfg --display-level ">=info" "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || true
grep -v '^N:' "$work/lintian.out" | sed -E 's/^([EWIPX]): corvane-monitor[^:]*: ([^ ]+).*/\2/' | sort -u >"$work/tags"
grep -v '^#' "$here/lintian-accepted" | awk 'NF {print $1}' | sort -u >"$work/accepted"
unexpected=$(comm -23 "$work/tags" "$work/accepted")
if [[ -n $unexpected ]]; then
    cat "$work/lintian.out" "$work/lintian.err"
    fail "lintian tags: $unexpected"
fi
echo "lintian: $(wc -l <"$work/tags") accepted tag(s)"
# Read the whole help first: grep -q stops at the first match, and the tool writing the rest
# would then die of SIGPIPE, which pipefail counts as a failure.
help=$("$work/root/usr/bin/corvane-monitor-check" --help) || fail "extracted check tool --help"
grep -q -- "--json" <<<"$help" || fail "extracted check tool"

if [[ ${CI:-} == true && $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
    help=$(/usr/bin/corvane-monitor-check --help) || fail "installed check tool --help"
    grep -q -- "--json" <<<"$help" || fail "installed check tool"
    desktop-file-validate /usr/share/applications/corvane-monitor.desktop
    [[ -x /usr/share/corvane-monitor/remote-health-json ]] || fail "installed agent"
    apt-get remove -y -qq corvane-monitor >/dev/null 2>&1
    echo "installed, ran and removed the package"
fi
echo "package ok"
