// The autostart file: where it lives, what counts as on, and what gets written.

#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace corvane;

// Qt Test runs each slot; a slot ending in _data supplies the rows for the slot of the same name.
class AutostartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filePathFollowsXdg_data();
    void filePathFollowsXdg();
    void enabledReadsTheFile_data();
    void enabledReadsTheFile();
    void writeAndRemove();
    void execIsQuoted_data();
    void execIsQuoted();
    void failedWriteKeepsOldFile();
    void programWithOtherControlsIsRefused_data();
    void programWithOtherControlsIsRefused();
};

// Only an absolute XDG_CONFIG_HOME is used; an empty, relative or "./" value falls back to
// ~/.config.
void AutostartTest::filePathFollowsXdg_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/tmp/cfg") << "/tmp/cfg/autostart/corvane-monitor.desktop";
    QTest::newRow("empty") << QByteArray("")
                           << QDir::homePath() + "/.config/autostart/corvane-monitor.desktop";
    QTest::newRow("relative, ignored")
        << QByteArray("cfg") << QDir::homePath() + "/.config/autostart/corvane-monitor.desktop";
    QTest::newRow("dot-relative, ignored")
        << QByteArray("./cfg") << QDir::homePath() + "/.config/autostart/corvane-monitor.desktop";
}

void AutostartTest::filePathFollowsXdg()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    // The old value is kept so it can be put back after the comparison, ready for the next row.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", xdg);
    QCOMPARE(autostart::filePath(), expected);
    qputenv("XDG_CONFIG_HOME", saved);
}

// Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off only inside [Desktop Entry];
// spaces around "=" still count.
void AutostartTest::enabledReadsTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=x\n")
                                 << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
    QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nExec=x\nHidden=false\n") << true;
    QTest::newRow("gnome disabled")
        << QByteArray("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("hidden in another group")
        << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n") << true;
    QTest::newRow("spaces around =") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
}

void AutostartTest::enabledReadsTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, enabled);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane-monitor.desktop"));
    // A file that does not exist counts as off.
    QVERIFY(!autostart::isEnabled(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(autostart::isEnabled(path), enabled);
}

void AutostartTest::writeAndRemove()
{
    QTemporaryDir dir;
    // The autostart subfolder does not exist yet, so setEnabled has to create it.
    const QString path = dir.filePath(QStringLiteral("autostart/corvane-monitor.desktop"));
    QVERIFY(autostart::setEnabled(true, QStringLiteral("/usr/bin/corvane-monitor"), path));
    QVERIFY(autostart::isEnabled(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nExec=/usr/bin/corvane-monitor\n"));
    QVERIFY(text.contains("\nName=Corvane Monitor\n"));
    file.close();

    // Turning on again over a hidden entry replaces it.
    QVERIFY(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    QVERIFY(!autostart::isEnabled(path));
    QVERIFY(autostart::setEnabled(true, QStringLiteral("/usr/bin/corvane-monitor"), path));
    QVERIFY(autostart::isEnabled(path));

    // Turning off deletes the file, and deleting a file that is already gone still reports
    // success.
    QVERIFY(autostart::setEnabled(false, QString(), path));
    QVERIFY(!QFile::exists(path));
    QVERIFY2(autostart::setEnabled(false, QString(), path), "removing twice is fine");
}

// A path with a space, a "$" or an escaped control character is wrapped in double quotes; "%" is
// doubled even without quotes.
void AutostartTest::execIsQuoted_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << "/opt/cm/bin/corvane-monitor"
                           << QByteArray("/opt/cm/bin/corvane-monitor");
    QTest::newRow("space") << "/home/a b/corvane-monitor"
                           << QByteArray("\"/home/a b/corvane-monitor\"");
    // In the file this reads "/home/\\$x/cm" in quotes: the backslash escaping the dollar is
    // itself doubled by the string escaping.
    QTest::newRow("dollar") << "/home/$x/cm" << QByteArray("\"/home/\\\\$x/cm\"");
    QTest::newRow("percent") << "/home/100%/cm" << QByteArray("/home/100%%/cm");
    // A raw line break would end the Exec line and start a key of the path's choosing.
    QTest::newRow("line feed") << "/home/a\nHidden=true/cm"
                               << QByteArray("\"/home/a\\nHidden=true/cm\"");
    QTest::newRow("carriage return") << "/home/a\rb/cm" << QByteArray("\"/home/a\\rb/cm\"");
    QTest::newRow("tab") << "/home/a\tb/cm" << QByteArray("\"/home/a\\tb/cm\"");
    // The input is a backslash followed by a line feed; the file gets four backslashes and then
    // \n. The backslash is doubled once for quoting and again for string escaping.
    QTest::newRow("backslash before a line feed")
        << "/home/a\\\nb/cm" << QByteArray("\"/home/a\\\\\\\\\\nb/cm\"");
}

void AutostartTest::execIsQuoted()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    const QByteArray entry = autostart::entry(program);
    // On failure the whole entry is printed as the message.
    QVERIFY2(entry.contains("\nExec=" + exec + "\n"), entry.constData());
    // Whatever the path holds, the entry keeps its lines and the file stays enabled.
    QCOMPARE(entry.count('\n'), autostart::entry(QStringLiteral("/x")).count('\n'));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("autostart/corvane-monitor.desktop"));
    QVERIFY(autostart::setEnabled(true, program, path));
    QVERIFY(autostart::isEnabled(path));
}

// The other control characters (ESC, NUL, DEL) cannot be escaped, so setEnabled refuses the path
// and writes nothing.
void AutostartTest::programWithOtherControlsIsRefused_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("escape") << QStringLiteral("/home/\x1b[8m/cm");
    // The explicit length keeps the embedded NUL, which a conversion that stops at NUL would drop.
    QTest::newRow("NUL") << QString::fromUtf16(u"/home/a\0b/cm", 13);
    QTest::newRow("DEL") << QStringLiteral("/home/a\x7f/cm");
}

void AutostartTest::programWithOtherControlsIsRefused()
{
    QFETCH(QString, program);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("autostart/corvane-monitor.desktop"));
    QVERIFY(!autostart::setEnabled(true, program, path));
    QVERIFY(!QFile::exists(path));
}

// Both branches make a second write fail: as root through a file sitting where the folder should
// be, otherwise through a read-only folder.
void AutostartTest::failedWriteKeepsOldFile()
{
    if (geteuid() == 0) {
        // Root ignores folder permissions; a file where the folder should be fails for anyone.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!autostart::setEnabled(
            true, QStringLiteral("/usr/bin/corvane-monitor"),
            dir.filePath(QStringLiteral("autostart/corvane-monitor.desktop"))));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane-monitor.desktop"));
    QVERIFY(autostart::setEnabled(true, QStringLiteral("/old"), path));
    // With read and execute only, the old file is still readable but the folder cannot be changed,
    // so rewriting it fails.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QVERIFY(!autostart::setEnabled(true, QStringLiteral("/new"), path));
    // Write access is given back before the check so the file can be read and QTemporaryDir can
    // delete the folder.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The failed write left the earlier entry in place.
    QVERIFY(file.readAll().contains("Exec=/old\n"));
}

QTEST_GUILESS_MAIN(AutostartTest)
#include "AutostartTest.moc"
