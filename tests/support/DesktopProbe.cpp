/*
 * Test helpers that ask the desktop what it shows by running command-line tools. run starts a
 * process with stdin on the null device, waits with a timeout and returns its exit code and
 * captured output. Every other function builds arguments for xwininfo, xdotool, xprop, swaymsg,
 * import or grim and parses the printed text. A failed tool comes back as an exit code of -1 or
 * non-zero, with stderr or a short message in err. Callers turn that into an empty list, a null
 * image, error text in place of a value, or, for sway, a fatal stop.
 */
#include "DesktopProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace corvane::test::desktop {

// The timeout applies to starting and to finishing separately, so one call can last up to twice
// timeoutMs plus a second after a kill.
Run run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess process;
    // A tool that reads stdin gets end of file at once instead of blocking until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    Run out;
    if (!process.waitForStarted(timeoutMs)) {
        out.err = process.errorString().toUtf8();
        return out;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the killed process a moment to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        out.err = QByteArrayLiteral("timed out");
        return out;
    }
    out.out = process.readAllStandardOutput();
    out.err = process.readAllStandardError();
    // A crash leaves exitCode at -1, so every caller comparing it with 0 treats a crash like a
    // failure to start.
    if (process.exitStatus() == QProcess::NormalExit)
        out.exitCode = process.exitCode();
    return out;
}

QString x11MapState(unsigned long window)
{
    const Run info =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    // The trimmed stderr stands in for the state, so a test comparing with "IsViewable" fails and
    // shows the reason.
    if (info.exitCode != 0)
        return QString::fromUtf8(info.err).trimmed();
    static const QRegularExpression state(QStringLiteral("Map State: (\\w+)"));
    const QRegularExpressionMatch match = state.match(QString::fromUtf8(info.out));
    // Without a "Map State:" line the whole output is returned, which again cannot equal a state
    // name.
    return match.hasMatch() ? match.captured(1) : QString::fromUtf8(info.out);
}

QStringList x11VisibleWindowsNamed(const QString& title)
{
    // xdotool takes --name as a regular expression, so the title is escaped and anchored: "A (1)"
    // matches only a window titled exactly that, not "A (1) copy".
    const Run search =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    // One window id per output line; no match or a failed run gives an empty list.
    return QString::fromUtf8(search.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString x11Title(unsigned long window)
{
    const Run prop = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                   QStringLiteral("_NET_WM_NAME")});
    // Takes the quoted value from a line like _NET_WM_NAME(UTF8_STRING) = "Title". The greedy
    // group keeps quotes inside the title up to the final one.
    static const QRegularExpression quoted(QStringLiteral("= \"(.*)\"$"));
    const QRegularExpressionMatch match = quoted.match(QString::fromUtf8(prop.out).trimmed());
    // Without a match, stdout and stderr together are returned so a failing comparison shows what
    // xprop said.
    return match.hasMatch() ? match.captured(1) : QString::fromUtf8(prop.out + prop.err);
}

// One xprop run per managed window, so the cost grows with the number of windows on the screen.
QList<unsigned long> x11ClientWindowsOf(qint64 pid)
{
    const Run list =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                      QStringLiteral("_NET_CLIENT_LIST")});
    QList<unsigned long> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& match : id.globalMatch(QString::fromUtf8(list.out))) {
        // The hex id from the client list is passed back to xprop in decimal.
        const unsigned long window = match.captured().toULong(nullptr, 16);
        const Run owner = run(QStringLiteral("xprop"),
                              {QStringLiteral("-id"), QString::number(window),
                               QStringLiteral("-notype"), QStringLiteral("_NET_WM_PID")});
        // The whole line must match exactly. A window without _NET_WM_PID, or one owned by another
        // process, is skipped.
        if (QString::fromUtf8(owner.out).trimmed() == QStringLiteral("_NET_WM_PID = %1").arg(pid))
            windows.append(window);
    }
    return windows;
}

QImage x11WindowIcon(unsigned long window)
{
    // Every number of the property, comma-separated: width, height, then that many ARGB pixels,
    // for each picture in turn. xprop reads the first 250 KB only unless told: an icon theme's
    // sizes up to 256 px make more than that.
    const Run prop = run(QStringLiteral("xprop"),
                         {QStringLiteral("-len"), QString::number(64 << 20), QStringLiteral("-id"),
                          QString::number(window), QStringLiteral("-notype"), QStringLiteral("-f"),
                          QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"),
                          QStringLiteral(" $0+"), QStringLiteral("_NET_WM_ICON")});
    const QString text = QString::fromUtf8(prop.out).trimmed();
    // A failed run, or output not in the formatted property form, means the window has no icon.
    if (prop.exitCode != 0 || !text.startsWith(QLatin1String("_NET_WM_ICON ")))
        return {};
    const QStringList numbers =
        text.mid(int(qstrlen("_NET_WM_ICON "))).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QImage largest;
    qsizetype at = 0;
    // Each picture needs at least its width and height. A lone trailing number ends the loop.
    while (at + 2 <= numbers.size()) {
        const int width = numbers.at(at).trimmed().toInt();
        const int height = numbers.at(at + 1).trimmed().toInt();
        at += 2;
        // One inconsistent picture voids the whole icon. A 16×16 picture read from at = 0 needs at
        // = 2 plus 256 pixel numbers, so the list must hold at least 258 entries.
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > numbers.size())
            return {};
        // Pixels come row by row, each as one 32-bit ARGB number.
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, numbers.at(at++).trimmed().toUInt());
        // A null image has width 0, so the first picture is always taken. Only a strictly wider
        // one replaces it, so among equal widths the first wins.
        if (image.width() > largest.width())
            largest = image;
    }
    return largest;
}

bool x11Click(int x, int y, int button)
{
    // Moves the pointer to absolute screen coordinates before clicking; the button number is
    // passed through in xdotool's numbering.
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                QStringLiteral("click"), QString::number(button)})
               .exitCode == 0;
}

bool x11Key(const QString& key)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), key}).exitCode == 0;
}

namespace {

// Depth first: a node is tested before its children, and tiled children before floating ones. The
// first match in that order is returned.
std::optional<QJsonObject> findNode(const QJsonObject& node, const QString& name)
{
    if (node.value(QStringLiteral("name")).toString() == name)
        return node;
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
            if (std::optional<QJsonObject> found = findNode(child.toObject(), name))
                return found;
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> swayNode(const QString& name)
{
    const Run tree =
        run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    // A failing swaymsg stops the test instead of returning nullopt, so "no such node" never hides
    // "no sway".
    if (tree.exitCode != 0)
        qFatal("swaymsg -t get_tree failed: %s", tree.err.constData());
    // Output that is not a JSON object parses to an empty object, which yields nullopt.
    return findNode(QJsonDocument::fromJson(tree.out).object(), name);
}

QString screenshotPath(const QString& file)
{
    // The environment variable overrides the default under the build directory. mkpath does
    // nothing when the directory already exists.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR",
                                             QStringLiteral(CORVANE_BINARY_DIR "/screenshots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + file;
}

bool screenshotX11(const QString& file)
{
    // Deleting first keeps a file from an earlier run from making a failed capture look written;
    // the size check also rejects an empty file.
    QFile::remove(file);
    return run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file})
                   .exitCode == 0 &&
           QFileInfo(file).size() > 0;
}

bool screenshotWayland(const QString& file)
{
    QFile::remove(file);
    return run(QStringLiteral("grim"), {file}).exitCode == 0 && QFileInfo(file).size() > 0;
}

} // namespace corvane::test::desktop
