#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; quick when all are present.
#   scripts/packages.sh [GROUP...]
# Each group adds packages only some scripts need, on top of the usual list:
#   bench          the peer of the benchmarks' ssh comparison (pssh, for parallel-ssh)
#   desktop        the XFCE session the test suite runs the app in (same as desktop-xfce)
#   desktop-xfce, desktop-lxqt, desktop-kde, desktop-gnome
#                  each shell for scripts/desktop-check
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config clang-format
    # packaging: library dependencies of the .deb, desktop entry check, manual pages, the
    # package's checks (AppStream metadata, lintian)
    dpkg-dev desktop-file-utils scdoc appstream lintian man-db
    qt6-base-dev qcoro-qt6-dev qt6-svg-dev
    # the translation template (.ts) generated at build time: lupdate and its CMake functions
    qt6-l10n-tools qt6-tools-dev
    # the strict JSON reader (header-only: nothing at run time)
    rapidjson-dev
    # the history file: the package's library scan adds libsqlite3-0 to Depends
    libsqlite3-dev
    # the app reads the X tray selection itself (Qt answers once for the process's life)
    libxcb1-dev
    # tests: real ssh server and client, a temp home for ssh, a private session bus
    openssh-server openssh-client libnss-wrapper dbus python3 python3-dbus python3-gi
    # tests: the panel read as a screen reader reads it (the accessibility bus and its client)
    at-spi2-core gir1.2-atspi-2.0
    # tests: a real parser for the check tool's OpenMetrics output
    python3-prometheus-client
    # fuzzing the decoders (libFuzzer)
    clang libclang-rt-14-dev
    # tests of the desktop shell on X11: a window manager, map state and screenshots; Qt's GTK
    # theme, so one run uses a desktop's own dark palette (Adwaita)
    xvfb xauth trayer xdotool openbox x11-utils imagemagick qt6-gtk-platformtheme
    # and on Wayland: headless sway, waybar's tray, screenshots, Qt's Wayland platform
    sway waybar grim qt6-wayland
)

for group in "$@"; do
    case $group in
        bench) packages+=(pssh) ;;
        # The panel with its status tray, the window manager, the desktop, the settings and
        # notification daemons, the settings store they read.
        desktop | desktop-xfce)
            packages+=(xfce4-panel xfwm4 xfdesktop4 xfce4-settings xfce4-notifyd xfconf dbus-x11) ;;
        # The panel with its XEmbed tray, its notification server, the window manager.
        desktop-lxqt) packages+=(lxqt-panel lxqt-notificationd openbox trayer) ;;
        # kwin, plasmashell with its tray and notifications, kded for the tray watcher.
        desktop-kde) packages+=(kwin-x11 plasma-workspace plasma-desktop kded5 breeze) ;;
        # The shell, its tray extension, the GTK theme's settings daemon, a system bus.
        desktop-gnome)
            packages+=(gnome-shell gnome-shell-extension-appindicator gjs gnome-settings-daemon
                mutter dbus-x11) ;;
        *)
            echo "packages.sh: unknown group '$group' (known: bench desktop desktop-xfce" \
                "desktop-lxqt desktop-kde desktop-gnome)" >&2
            exit 2
            ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
