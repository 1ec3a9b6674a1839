#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; quick when all are present.
#   scripts/packages.sh [GROUP...]
# Each group adds packages only some scripts need, on top of the usual list:
#   bench          the peer of the benchmarks' ssh comparison (pssh, for parallel-ssh)
#   desktop        the XFCE session the test suite runs the app in (same as desktop-xfce)
#   desktop-xfce, desktop-lxqt, desktop-kde, desktop-gnome
#                  each shell for scripts/desktop-check
#   prometheus     promtool, the node exporter, Prometheus and Alertmanager that the end-to-end
#                  alert test runs on loopback (their services left stopped and off), and
#                  systemd-analyze for the user units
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
    # Alertmanager tokens in the desktop's keyring; its tests run a headless keyring daemon
    libsecret-1-dev gnome-keyring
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

# Packages whose installation starts and enables a daemon of their own.
daemons=(prometheus prometheus-alertmanager prometheus-node-exporter)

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
        # systemd-analyze checks the user units.
        prometheus) packages+=("${daemons[@]}" systemd) ;;
        *)
            echo "packages.sh: unknown group '$group' (known: bench desktop desktop-xfce" \
                "desktop-lxqt desktop-kde desktop-gnome prometheus)" >&2
            exit 2
            ;;
    esac
done

missing=()
missing_daemons=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] && continue
    if [[ " ${daemons[*]} " == *" $package "* ]]; then
        missing_daemons+=("$package")
    else
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 && ${#missing_daemons[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
echo "Installing:" "${missing[@]}" "${missing_daemons[@]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[[ ${#missing_daemons[@]} -eq 0 ]] && exit 0

# The tests start their own daemons on loopback; the packages' own would listen on every
# interface and start at each boot. A policy-rc.d that says no keeps invoke-rc.d and
# deb-systemd-invoke from starting them during the installation (one already there is left as
# it is); afterwards they are stopped and disabled, with systemd running or not.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\n# packages.sh: no daemon starts while it installs\nexit 101\n' |
        "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 0755 "$policy"
    trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing_daemons[@]}" >/dev/null
for daemon in "${missing_daemons[@]}"; do
    if [[ -d /run/systemd/system ]]; then
        "${sudo[@]}" systemctl disable --now "$daemon.service" >/dev/null 2>&1 || true
    else
        # Without a running systemd, disable only edits the links in /etc/systemd.
        "${sudo[@]}" systemctl disable "$daemon.service" >/dev/null 2>&1 || true
        if [[ -x /etc/init.d/$daemon ]]; then
            "${sudo[@]}" "/etc/init.d/$daemon" stop >/dev/null 2>&1 || true
            "${sudo[@]}" update-rc.d "$daemon" disable >/dev/null 2>&1 || true
        fi
    fi
done
