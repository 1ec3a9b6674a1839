/*
 * Drives the Python portal script through its stdin and stdout. The constructor waits for a ready
 * line, set() writes a value and expects a sent line, and stop() asks the script to quit.
 */
#include "FakePortal.h"

#include <QDeadlineTimer>
#include <QtGlobal>

namespace corvane::test {

FakePortal::FakePortal(int colorScheme)
{
    // Debian's interpreter, which has python3-dbus and python3-gi, whatever python3 is first on
    // the path.
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(CORVANE_SOURCE_DIR "/tests/support/fake_portal.py"),
                     QString::number(colorScheme)});
    const QDeadlineTimer deadline(20000);
    // One deadline covers every wait, so startup gets 20 seconds in total. A timeout leaves no
    // line to read, and the check below then fails.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    if (!m_process.readLine().startsWith("ready"))
        qFatal("the fake portal did not start: %s", m_process.readAllStandardError().constData());
}

FakePortal::~FakePortal()
{
    stop();
}

bool FakePortal::set(int colorScheme)
{
    m_process.write(QByteArray::number(colorScheme) + '\n');
    const QDeadlineTimer deadline(10000);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            qWarning("the fake portal did not answer: %s",
                     m_process.readAllStandardError().constData());
            return false;
        }
    }
    return m_process.readLine().startsWith("sent");
}

void FakePortal::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    // Closing stdin also gives the script end of input. Once the process has ended, stop() returns
    // early, so the destructor may safely follow an explicit stop().
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace corvane::test
