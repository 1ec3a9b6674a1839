#!/usr/bin/env bash
# Runs a command as if the package were installed: the application icon in a hicolor theme of its
# own (the SVG and the PNGs the build rendered), first in XDG_DATA_DIRS.
# Usage: with_installed_icon.sh BUILD_DIR command...
set -euo pipefail
build=$1
shift
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
index=/usr/share/icons/hicolor/index.theme
[[ -f $index ]] || { echo "with_installed_icon: $index is missing (hicolor-icon-theme)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-icon.XXXXXX")
trap 'rm -rf "$work"' EXIT
theme=$work/icons/hicolor
mkdir -p "$theme/scalable/apps"
cp "$index" "$theme/"
cp "$source/data/icons/corvane-monitor.svg" "$theme/scalable/apps/"
found=0
for png in "$build"/data/icons/*/corvane-monitor.png; do
    [[ -f $png ]] || continue
    size=$(basename "$(dirname "$png")")
    mkdir -p "$theme/$size/apps"
    cp "$png" "$theme/$size/apps/"
    found=$((found + 1))
done
((found > 0)) || { echo "with_installed_icon: no rendered icons in $build/data/icons" >&2; exit 1; }
export XDG_DATA_DIRS="$work${XDG_DATA_DIRS:+:$XDG_DATA_DIRS}"
[[ $XDG_DATA_DIRS == *:* ]] || XDG_DATA_DIRS="$XDG_DATA_DIRS:/usr/local/share:/usr/share"
# Tells the test that the theme's copy must be the one in use.
export CORVANE_EXPECT_INSTALLED_ICON=1
"$@"
