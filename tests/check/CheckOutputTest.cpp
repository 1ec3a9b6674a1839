// corvane-monitor-check --output: every format lands in the file whole, readable by a collector
// running as another user, and a write that fails leaves the old file as it was.

#include "TestSupport.h"

#include "records/ServerProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <unistd.h>

using namespace corvane;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// "ok-host" answers with a healthy report, anything else is unreachable.
const char* const fakeBody = R"(for last; do :; done
case "$*" in
*@ok-host*) printf '%s' '{"schema":1,"overall":"ok","counts":{"ok":3,"warn":0,"fail":0},"groups":[],"checks":[],"uptimeSeconds":3600}' ;;
*) echo "ssh: connect to host down-host port 22: Connection refused" >&2; exit 255 ;;
esac)";

const QByteArray oldContent = "corvane_fleet_status 0\n# EOF\n";

class Sandbox
{
public:
    explicit Sandbox(int servers = 2)
    {
        m_fake = test::writeFakeSsh(m_dir.path(), QString::fromUtf8(fakeBody));
        QList<ServerProfile> profiles;
        for (int i = 0; i < servers; ++i) {
            ServerProfile p;
            p.name = QStringLiteral("server-%1").arg(i);
            // The last one is down, so every format has a problem to show.
            p.host = i + 1 < servers ? QStringLiteral("ok-host") : QStringLiteral("down-host");
            p.user = QStringLiteral("ops");
            profiles.append(p);
        }
        const QString dir = m_dir.path() + QStringLiteral("/config/corvane-monitor");
        QDir().mkpath(dir);
        const QJsonObject settings{
            {QStringLiteral("monitor.serverProfiles.v1"),
             QJsonObject{{QStringLiteral("base64"),
                          QString::fromLatin1(encodeServerProfiles(profiles).toBase64())}}},
            {QStringLiteral("monitor.notifications"), false},
        };
        test::writeFile(dir + QStringLiteral("/settings.json"), QJsonDocument(settings).toJson());
        QDir().mkpath(outputDir());
    }

    // Where the tests write; nothing else lives there.
    [[nodiscard]] QString outputDir() const { return m_dir.path() + QStringLiteral("/out"); }

    // The tool, behind `sh -c PREFIX` when a prefix sets up its process (umask, limits).
    [[nodiscard]] Run run(const QStringList& arguments, const QString& prefix = {}) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"));
        tool.setProcessEnvironment(env);
        tool.setStandardInputFile(QProcess::nullDevice());
        const QStringList all = arguments + QStringList{QStringLiteral("--ssh"), m_fake};
        QSignalSpy finished(&tool, &QProcess::finished);
        if (prefix.isEmpty())
            tool.start(QStringLiteral(CORVANE_CHECK_TOOL), all);
        else
            tool.start(QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral("-c"), prefix + QStringLiteral(" \"$@\""),
                                   QStringLiteral("sh"), QStringLiteral(CORVANE_CHECK_TOOL)} +
                           all);
        if (!finished.wait(60000)) {
            tool.kill();
            return {};
        }
        return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
    }

private:
    QTemporaryDir m_dir;
    QString m_fake;
};

// The two runs of one format differ only in their clock readings.
QString withoutTimes(const QByteArray& text)
{
    static const QRegularExpression iso(
        QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)"));
    static const QRegularExpression epoch(QStringLiteral(R"(\b\d{10}\.\d{3}\b)"));
    static const QRegularExpression clock(QStringLiteral(R"(\b\d\d:\d\d\b)"));
    QString out = QString::fromUtf8(text);
    out.replace(iso, QStringLiteral("TIME")).replace(epoch, QStringLiteral("EPOCH"));
    return out.replace(clock, QStringLiteral("HH:MM"));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A root test run bypasses a folder's mode: the tool then runs without that power.
QString withoutFileAccessOverride()
{
    return ::geteuid() == 0 ? QStringLiteral("exec setpriv --bounding-set -dac_override,"
                                             "-dac_read_search --inh-caps -dac_override,"
                                             "-dac_read_search --")
                            : QStringLiteral("exec");
}

} // namespace

class CheckOutputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFormat_data();
    void everyFormat();
    void unwritable_data();
    void unwritable();
    void failedWriteKeepsOldFile();
    void readerSeesOnlyWholeFiles();
};

void CheckOutputTest::everyFormat_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("table") << QStringList{} << 2;
    QTest::newRow("json") << QStringList{"--json"} << 2;
    QTest::newRow("plugin") << QStringList{"--plugin"} << 2;
    QTest::newRow("openmetrics") << QStringList{"--openmetrics"} << 2;
    QTest::newRow("problems") << QStringList{"--problems"} << 2;
    QTest::newRow("problems as json") << QStringList{"--problems", "--json"} << 2;
    QTest::newRow("history") << QStringList{"--history"} << 0;
    QTest::newRow("history as json") << QStringList{"--history", "--json"} << 0;
}

// The file holds what standard output would, replaces the old file whole, and is 0644 even
// under a umask that would keep a collector running as another user out.
void CheckOutputTest::everyFormat()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    Sandbox sandbox;
    const Run printed = sandbox.run(arguments);
    QVERIFY2(printed.exitCode == exitCode, printed.err.constData());
    QVERIFY(!printed.out.isEmpty());

    const QString path = sandbox.outputDir() + QStringLiteral("/corvane.prom");
    test::writeFile(path, oldContent + QByteArray(100000, '#'));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const Run written = sandbox.run(arguments + QStringList{QStringLiteral("--output"), path},
                                    QStringLiteral("umask 077; exec"));
    QVERIFY2(written.exitCode == exitCode, written.err.constData());
    QCOMPARE(written.out, QByteArray());
    QCOMPARE(withoutTimes(contentOf(path)), withoutTimes(printed.out));
    QCOMPARE(QFileInfo(path).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QCOMPARE(entriesOf(sandbox.outputDir()), QStringList{QStringLiteral("corvane.prom")});
}

void CheckOutputTest::unwritable_data()
{
    QTest::addColumn<QString>("setup"); // what stands in the way
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("folder is a file") << "file";
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("file is a folder") << "folder";
}

// An error exit that says which path and what to do; whatever was there stays as it was.
void CheckOutputTest::unwritable()
{
    QFETCH(QString, setup);

    Sandbox sandbox;
    const QString dir = sandbox.outputDir();
    QString path = dir + QStringLiteral("/corvane.prom");
    if (setup == QLatin1String("missing")) {
        path = dir + QStringLiteral("/missing/corvane.prom");
    } else if (setup == QLatin1String("file")) {
        test::writeFile(dir + QStringLiteral("/file"), oldContent);
        path = dir + QStringLiteral("/file/corvane.prom");
    } else if (setup == QLatin1String("read-only")) {
        test::writeFile(path, oldContent);
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        QVERIFY(QDir().mkpath(path));
        test::writeFile(path + QStringLiteral("/inside"), oldContent);
    }
    const QStringList before = entriesOf(dir);

    const Run run = sandbox.run({QStringLiteral("--openmetrics"), QStringLiteral("--output"), path},
                                withoutFileAccessOverride());
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, QByteArray());
    const QString message = QString::fromUtf8(run.err).trimmed();
    QVERIFY2(message.contains(path) && message.contains(QLatin1String("--output")) &&
                 !message.contains(QLatin1Char('\n')),
             qPrintable(message));
    QCOMPARE(entriesOf(dir), before);
    if (setup == QLatin1String("read-only"))
        QCOMPARE(contentOf(path), oldContent);
    if (setup == QLatin1String("folder"))
        QCOMPARE(contentOf(path + QStringLiteral("/inside")), oldContent);
}

// A write cut short (here by a file size limit; a full disk fails the same way) fails the run
// and leaves the old file, not half of the new one, and no temporary file.
void CheckOutputTest::failedWriteKeepsOldFile()
{
    Sandbox sandbox;
    const QString path = sandbox.outputDir() + QStringLiteral("/corvane.prom");
    test::writeFile(path, oldContent);
    // 512 bytes, and the signal ignored so that write() itself reports the limit.
    const Run run = sandbox.run({QStringLiteral("--openmetrics"), QStringLiteral("--output"), path},
                                QStringLiteral("ulimit -f 1 && trap '' XFSZ && exec"));
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QFile::encodeName(path)), run.err.constData());
    QCOMPARE(contentOf(path), oldContent);
    QCOMPARE(entriesOf(sandbox.outputDir()), QStringList{QStringLiteral("corvane.prom")});
}

// A collector reads the file whenever it is scraped: while the tool replaces it again and
// again, every read is a whole report.
void CheckOutputTest::readerSeesOnlyWholeFiles()
{
    // A few hundred servers make a file of many pages, which a plain write lays down in steps.
    Sandbox sandbox(300);
    const QString path = sandbox.outputDir() + QStringLiteral("/corvane.prom");
    const Run first =
        sandbox.run({QStringLiteral("--openmetrics"), QStringLiteral("--output"), path});
    QVERIFY2(first.exitCode == 2, first.err.constData());
    const QByteArray whole = contentOf(path);
    QVERIFY(whole.size() > 100000);

    std::atomic<bool> stop = false;
    std::atomic<int> reads = 0;
    std::atomic<int> partial = 0;
    std::thread reader([&] {
        while (!stop) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            ++reads;
            if (text.size() < whole.size() / 2 || !text.startsWith("# HELP") ||
                !text.endsWith("\n# EOF\n"))
                ++partial;
        }
    });
    for (int round = 0; round < 5; ++round) {
        const Run run =
            sandbox.run({QStringLiteral("--openmetrics"), QStringLiteral("--output"), path});
        if (run.exitCode != 2) {
            stop = true;
            reader.join();
            QFAIL(run.err.constData());
        }
    }
    stop = true;
    reader.join();
    QVERIFY(reads > 5);
    QCOMPARE(partial.load(), 0);
    QCOMPARE(entriesOf(sandbox.outputDir()), QStringList{QStringLiteral("corvane.prom")});
}

QTEST_GUILESS_MAIN(CheckOutputTest)
#include "CheckOutputTest.moc"
