/*
 * Test helpers that write plain files or an executable fake ssh script, aborting the run when a
 * file cannot be opened, describe a path as a comparable string, build a minimal JSON health
 * report, and wait for a monitor's refresh round to end. The functions share no state.
 */
#include "TestSupport.h"

#include "monitor/ServerMonitor.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

namespace corvane::test {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

QString nodeOf(const QString& path)
{
    struct stat info = {};
    // lstat rather than stat, so a symlink is described as itself rather than by its target.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    // Type bits in octal, e.g. "100000" for a regular file, "40000" for a directory.
    QString node = QString::number(info.st_mode & S_IFMT, 8);
    if (S_ISLNK(info.st_mode))
        node += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
    if (S_ISREG(info.st_mode)) {
        QFile file(path);
        node += QLatin1Char(' ') + QString::fromLatin1(file.open(QIODevice::ReadOnly)
                                                           ? file.readAll().toHex()
                                                           : QByteArray("<unreadable>"));
    }
    return node;
}

QString writeFakeSsh(const QString& dir, const QString& body, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    // Owner-only read, write and execute, so the script can be run as ssh.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QByteArray minimalReport(const char* overall, qint64 ok, qint64 warn, qint64 fail)
{
    return QStringLiteral(R"({"schema":1,"overall":"%1","counts":{"ok":%2,"warn":%3,"fail":%4},)"
                          R"("groups":[],"checks":[]})")
        .arg(QString::fromLatin1(overall))
        .arg(ok)
        .arg(warn)
        .arg(fail)
        .toUtf8();
}

bool settle(const ServerMonitor& monitor, int timeoutMs)
{
    // Without this early return, an idle monitor would never emit refreshFinished and the wait
    // would time out.
    if (monitor.isIdle())
        return true;
    QSignalSpy finished(&monitor, &ServerMonitor::refreshFinished);
    // Returns false when no refreshFinished arrives within timeoutMs.
    return finished.wait(timeoutMs);
}

} // namespace corvane::test
