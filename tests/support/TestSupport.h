#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {
class ServerMonitor;
}

namespace corvane::test {

// Writes the file whole, or ends the test run when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);

// What lstat says a path is: its type bits, for a link where it points, for a regular file its
// bytes; "missing" when there is nothing. Two equal answers mean nothing there was touched.
[[nodiscard]] QString nodeOf(const QString& path);

// A fake ssh: a /bin/sh script that runs the given body with ssh's arguments as "$@".
// Returns the script's path inside dir.
QString writeFakeSsh(const QString& dir, const QString& body,
                     const QString& name = QStringLiteral("ssh"));

// The smallest accepted health report with the given overall status and counts.
QByteArray minimalReport(const char* overall = "ok", qint64 ok = 0, qint64 warn = 0,
                         qint64 fail = 0);

// Waits, within a generous bound, until the monitor's refresh round is over: at once when none
// runs, else for its refreshFinished. The one "settled" every test uses.
[[nodiscard]] bool settle(const ServerMonitor& monitor, int timeoutMs = 30000);

} // namespace corvane::test
