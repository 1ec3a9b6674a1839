#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvane::autostart {

namespace {

// Quoting of the Exec key: reserved characters make the whole argument quoted, and inside
// quotes ", `, $ and \ are escaped.
QString quotedExec(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : program)
        if (reserved.contains(c))
            needsQuotes = true;
    QString out = program;
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes)
        return out;
    QString quoted;
    for (QChar c : out) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The desktop file's own string escaping doubles every backslash once more and writes line
    // breaks and tabs as escapes: a raw line break would end the Exec line.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString filePath()
{
    // A relative value is to be ignored, like an unset one.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/corvane-monitor.desktop");
}

bool isEnabled(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return true;
}

QByteArray entry(const QString& executable)
{
    return QByteArray("[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Corvane Monitor\n"
                      "Comment=Watch the health of your Linux servers from the tray\n"
                      "Exec=") +
           quotedExec(executable).toUtf8() +
           QByteArray("\n"
                      "Icon=corvane-monitor\n"
                      "Terminal=false\n"
                      "Categories=System;Monitor;\n"
                      "StartupNotify=false\n"
                      "X-GNOME-Autostart-enabled=true\n");
}

bool setEnabled(bool on, const QString& executable, const QString& path)
{
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    // A desktop file has escapes for line breaks and tabs only; other controls cannot be written.
    for (const QChar c : executable)
        if ((c.unicode() < 0x20 || c.unicode() == 0x7f) && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r') && c != QLatin1Char('\t'))
            return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry(executable));
    return file.commit();
}

} // namespace corvane::autostart
