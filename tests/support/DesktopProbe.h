#pragma once

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a person sees on the screen, asked of the window system itself: X11 map state through
// xwininfo and xdotool, Wayland through sway's tree, screenshots through import and grim.
namespace corvane::test::desktop {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a tool to its end; a tool that is missing or hangs counts as a failed run.
[[nodiscard]] Run run(const QString& program, const QStringList& args, int timeoutMs = 15000);

// "IsViewable", "IsUnMapped" or "IsUnviewable" of that X window, or the error.
[[nodiscard]] QString x11MapState(unsigned long window);
// Top-level X windows that are viewable and carry exactly that title.
[[nodiscard]] QStringList x11VisibleWindowsNamed(const QString& title);
// The _NET_WM_NAME that the window manager shows for that window.
[[nodiscard]] QString x11Title(unsigned long window);
// The windows the window manager manages (_NET_CLIENT_LIST) that name that process as theirs
// (_NET_WM_PID).
[[nodiscard]] QList<unsigned long> x11ClientWindowsOf(qint64 pid);
// The largest picture in the window's _NET_WM_ICON, the icon taskbars and switchers draw; a
// null image when it has none.
[[nodiscard]] QImage x11WindowIcon(unsigned long window);
bool x11Click(int x, int y, int button);
bool x11Key(const QString& key);

// The first node of sway's tree with that name, if any; with visible set only if sway shows it.
[[nodiscard]] std::optional<QJsonObject> swayNode(const QString& name);

// Where screenshots go: <build>/screenshots, created if missing.
[[nodiscard]] QString screenshotPath(const QString& file);
// The whole screen from the X server or from sway; true when the file was written.
bool screenshotX11(const QString& file);
bool screenshotWayland(const QString& file);

} // namespace corvane::test::desktop
