/*
 * Checks whether the desktop's icon theme already has the notification icon's name and, if not,
 * renders the built-in SVG to a 128-pixel PNG on disk that notifications can carry.
 * `notificationFile` asks `installed` first and calls `writeFile` with `fileFolder` only when the
 * theme has no file of that name. `installed` looks in every hicolor size folder under each data
 * folder and under `~/.icons`, then in the pixmaps folders. `writeFile` renders, makes the folder,
 * keeps an identical copy and otherwise replaces the file in one step. A failure gives an empty
 * path and a reason in `why`.
 */
#include "gui/app/AppIcon.h"

#include "platform/DBusNotifier.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cstdio>

namespace corvane::appicon {

namespace {

// Large enough for a notification's image on a screen scaled by two.
constexpr int kSide = 128;

QString iconName()
{
    return QString::fromLatin1(DBusNotifier::appIcon);
}

bool hasIconFile(const QString& folder)
{
    // Only these three suffixes count: a file of that name with any other suffix is not taken as
    // installed.
    for (const char* suffix : {".png", ".svg", ".xpm"})
        if (QFileInfo(folder + QLatin1Char('/') + iconName() + QLatin1String(suffix)).isFile())
            return true;
    return false;
}

QByteArray renderPng(QString* why)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/corvane-monitor.svg"));
    if (!renderer.isValid()) {
        *why = QStringLiteral("the built-in icon cannot be read");
        return {};
    }
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // The image starts uninitialised, so it is cleared first; parts the SVG does not cover stay
    // see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a target rectangle the renderer scales the SVG to the whole device, here all 128 by
    // 128 pixels.
    renderer.render(&painter);
    // The painter is ended before saving so that every drawing step is in the image.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *why = QStringLiteral("the built-in icon cannot be written as PNG");
        return {};
    }
    return png;
}

} // namespace

bool installed()
{
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    QStringList themes;
    for (const QString& folder : std::as_const(data))
        themes << folder + QStringLiteral("/icons/hicolor");
    themes << QDir::homePath() + QStringLiteral("/.icons/hicolor");
    for (const QString& theme : std::as_const(themes)) {
        const QDir dir(theme);
        // Every size folder of the theme: 48x48, scalable, 32x32@2 ...
        for (const QString& size : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (hasIconFile(dir.filePath(size) + QStringLiteral("/apps")))
                return true;
    }
    for (const QString& folder : std::as_const(data))
        if (hasIconFile(folder + QStringLiteral("/pixmaps")))
            return true;
    return false;
}

QString fileFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only an absolute runtime path is used: an unset, empty or relative value falls back to the
    // cache folder, giving for example `<cache>/corvane-monitor`.
    const QString base =
        QDir::isAbsolutePath(runtime)
            ? runtime
            : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QStringLiteral("/corvane-monitor");
}

QString writeFile(const QString& folder, QString* why)
{
    const QByteArray png = renderPng(why);
    if (png.isEmpty())
        return {};
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    const QString path = folder + QLatin1Char('/') + iconName() + QStringLiteral(".png");
    // Once per machine and version: a copy that is already right is left alone.
    QFile existing(path);
    // The PNG is never empty here, so a missing file (size 0) fails the size test without being
    // read; the bytes are read only when the lengths match.
    if (existing.size() == png.size() && existing.open(QIODevice::ReadOnly) &&
        existing.readAll() == png)
        return path;
    existing.close();
    // Written aside and renamed into place: a server reading it never sees half a picture.
    QSaveFile file(path);
    // A short write counts as a failure, and without `commit` the file at `path` is left as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return {};
    }
    return path;
}

QString notificationFile()
{
    // An empty path means the notification carries the icon name alone.
    if (installed())
        return {};
    QString why;
    const QString path = writeFile(fileFolder(), &why);
    if (path.isEmpty())
        std::fprintf(stderr, "corvane-monitor: notifications go without the icon: %s\n",
                     qPrintable(why));
    return path;
}

} // namespace corvane::appicon
