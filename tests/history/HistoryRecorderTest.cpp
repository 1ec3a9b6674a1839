// The history beside a running monitor: a file that cannot be written never stops monitoring,
// says why, and loses nothing once it can be written again; since when a status holds
// outlives a restart.

#include "FakeFleet.h"
#include "TestSupport.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Run a real monitor with a history recorder beside it against a fake fleet, and break the history
// file in three ways: read-only, a folder in its place, or a disk that is full as far as SQLite
// can tell. Two guards change the process so the faults hold even for root: one makes threads
// started while it lives check file access as nobody, the other caps the size of any file written.
// Each case settles the monitor, flushes the recorder so its writer has finished, then looks at
// the recorder's error and moved-aside path and opens the file read-only to count what reached it.
// Other cases check that since is read back after a restart and that the number of kept days
// starts and stops recording.
constexpr uid_t nobody = 65534;

// Threads started while it lives check file access as nobody: root's writes go through
// read-only modes, nobody's do not. Only root needs it; anyone else meets the modes as they are.
class AccessAsNobody
{
public:
    AccessAsNobody()
    {
        if (geteuid() != 0)
            return;
        setfsuid(nobody);
        // setfsuid returns the previous value, so calling it with an invalid id leaves the fsuid
        // unchanged and reads it back, showing whether the switch took.
        m_active = setfsuid(uid_t(-1)) == nobody;
    }
    ~AccessAsNobody()
    {
        // The fsuid goes back to root's own on this thread; threads started meanwhile keep nobody.
        if (geteuid() == 0)
            setfsuid(0);
    }
    [[nodiscard]] bool works() const { return geteuid() != 0 || m_active; }

private:
    bool m_active = false;
};

// Files larger than the limit cannot be written: the disk is full as far as SQLite can tell.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Without this, a write past the limit would kill the process; ignored, the write fails
        // and SQLite sees an error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal's death
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        // lift can run early for the repair step, and the destructor must not restore twice.
        if (m_lifted)
            return;
        m_lifted = true;
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_lifted = false;
};

// A warning with this many failing checks, each with a long name: a write of some 200 KiB.
QByteArray bulkyReport(int checks)
{
    QByteArray list;
    for (int i = 0; i < checks; ++i) {
        if (i > 0)
            list += ',';
        // Each check has a name of about 490 bytes; 400 of them are well above the 64 KiB limit
        // set for the full case.
        list += R"({"name":"check-)" + QByteArray::number(i) + '-' + QByteArray(480, 'x') +
                R"(","status":"warn","detail":"","section":"system"})";
    }
    return R"({"schema":1,"overall":"warn","counts":{"ok":0,"warn":)" + QByteArray::number(checks) +
           R"(,"fail":0},"groups":[],"checks":[)" + list + "]}";
}

} // namespace

class HistoryRecorderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsMonitoringWhenTheFileCannotBeWritten_data();
    void keepsMonitoringWhenTheFileCannotBeWritten();
    void movesADamagedFileAsideAndStartsAfresh();
    void sinceComesFromTheHistoryAfterARestart_data();
    void sinceComesFromTheHistoryAfterARestart();
    void zeroDaysRecordsNothing();
    void followsTheKeptDaysWhileRunning();
};

void HistoryRecorderTest::keepsMonitoringWhenTheFileCannotBeWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("read-only file") << QStringLiteral("read-only");
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
    QTest::newRow("full disk") << QStringLiteral("full");
}

void HistoryRecorderTest::keepsMonitoringWhenTheFileCannotBeWritten()
{
    QFETCH(QString, fault);
    test::FakeFleet fleet;
    QVERIFY(fleet.isValid());
    const ServerProfile server = fleet.server(QStringLiteral("db-1"));
    const bool full = fault == QLatin1String("full");
    fleet.answer(QStringLiteral("db-1"),
                 full ? bulkyReport(400) : test::minimalReport("warn", 0, 1));
    const QString folder = fleet.path(QStringLiteral("state"));
    const QString path = folder + QStringLiteral("/history.sqlite3");
    QVERIFY(QDir().mkpath(folder));

    std::optional<AccessAsNobody> asNobody;
    std::optional<FileSizeLimit> limit;
    if (fault == QLatin1String("read-only")) {
        // The file is created with the current layout first, so the fault is in writing, not in
        // creating.
        QVERIFY(HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, fleet.clock->now()));
        if (geteuid() == 0) {
            // As root, the fleet folder must let nobody pass, and nobody must own the state folder
            // and file, so that the modes below are what stops the writes.
            QCOMPARE(chmod(qPrintable(fleet.dir()), 0755), 0);
            QCOMPARE(chown(qPrintable(folder), nobody, nobody), 0);
            QCOMPARE(chown(qPrintable(path), nobody, nobody), 0);
        }
        QCOMPARE(chmod(qPrintable(path), 0444), 0);
        // The folder is read-only too, so SQLite cannot make its side files either.
        QCOMPARE(chmod(qPrintable(folder), 0555), 0);
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        limit.emplace(64 * 1024);
    }

    auto monitor = fleet.monitor({server});
    if (fault == QLatin1String("read-only")) {
        // Switched only after the monitor exists, so the recorder's writer thread, started inside
        // the recorder's constructor, is the one that checks access as nobody.
        asNobody.emplace();
        QVERIFY2(asNobody->works(), "root could not check file access as nobody (setfsuid)");
    }
    HistoryRecorder recorder(*monitor, {path, 90});
    // This thread goes back to root's access; the writer thread keeps nobody's.
    asNobody.reset(); // the writer's thread keeps it
    QSignalSpy errors(&recorder, &HistoryRecorder::saveErrorChanged);
    QVERIFY(test::settle(*monitor));
    recorder.flush();
    QTRY_VERIFY(!recorder.saveError().isEmpty());
    // The error is announced once, when it appears.
    QCOMPARE(errors.size(), 1);
    // Monitoring went on: the result is there, the next refresh runs.
    QCOMPARE(monitor->result(server.id)->status(), HealthStatus::warn);
    fleet.clock->advance(60);
    monitor->refresh(server.id);
    QVERIFY(test::settle(*monitor));
    // The second refresh ran although the file still could not be written.
    QCOMPARE(fleet.runs(QStringLiteral("db-1")), 2);
    QCOMPARE(monitor->result(server.id)->lastChecked, fleet.clock->now());

    // Put right, the next result writes, the line goes, and the results kept meanwhile are in.
    if (fault == QLatin1String("read-only")) {
        QCOMPARE(chmod(qPrintable(folder), 0755), 0);
        QCOMPARE(chmod(qPrintable(path), 0644), 0);
    } else if (fault == QLatin1String("folder")) {
        // The folder in place of the file goes, so the next write can create the file.
        QVERIFY(QDir(path).removeRecursively());
    } else {
        limit->lift();
    }
    fleet.clock->advance(60);
    monitor->refresh(server.id);
    QVERIFY(test::settle(*monitor));
    recorder.flush();
    QTRY_VERIFY(recorder.saveError().isEmpty());
    const auto reader =
        HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, fleet.clock->now());
    QVERIFY(reader);
    const QDateTime now = fleet.clock->now();
    // The three warnings are one event, and the hour rows hold all three checks, including the two
    // taken while the file could not be written.
    QCOMPARE((*reader)->events(now.addDays(-1), now.addSecs(1))->size(), 1);
    const auto hours = (*reader)->hours(server.id, now.addDays(-1), now.addSecs(1));
    qint64 checks = 0;
    for (const HistoryHour& hour : *hours)
        checks += hour.checks;
    QCOMPARE(checks, 3);
}

void HistoryRecorderTest::movesADamagedFileAsideAndStartsAfresh()
{
    test::FakeFleet fleet;
    const ServerProfile server = fleet.server(QStringLiteral("db-1"));
    fleet.answer(QStringLiteral("db-1"), test::minimalReport("ok"));
    const QString path = fleet.path(QStringLiteral("history.sqlite3"));
    // The bytes are not an SQLite header, so opening the file fails as damaged.
    const QByteArray garbage = QByteArray(16384, '\x5a');
    test::writeFile(path, garbage);
    test::writeFile(path + QStringLiteral("-wal"), "not a log");

    auto monitor = fleet.monitor({server});
    HistoryRecorder recorder(*monitor, {path, 90});
    QVERIFY(test::settle(*monitor));
    recorder.flush();
    QTRY_VERIFY(!recorder.movedAside().isEmpty());
    QCOMPARE(recorder.saveError(), QString());
    // The damaged file keeps its name with a suffix of the clock's time.
    QCOMPARE(recorder.movedAside(), path + QStringLiteral(".corrupt-20260314-092653"));
    QFile kept(recorder.movedAside());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The moved file keeps its bytes unchanged, and the write-ahead log moves with it under the
    // same suffix.
    QCOMPARE(kept.readAll(), garbage);
    QVERIFY2(QFileInfo::exists(recorder.movedAside() + QStringLiteral("-wal")),
             qPrintable(QDir(fleet.dir()).entryList().join(QLatin1Char(' '))));
    const auto reader =
        HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, fleet.clock->now());
    // A fresh file was made at the old path and holds the new result.
    QVERIFY(reader);
    QCOMPARE(
        (*reader)->events(fleet.clock->now().addDays(-1), fleet.clock->now().addSecs(1))->size(),
        1);
    QCOMPARE(monitor->result(server.id)->status(), HealthStatus::ok);
}

void HistoryRecorderTest::sinceComesFromTheHistoryAfterARestart_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("kept");
    QTest::newRow("still warning")
        << test::minimalReport("warn", 0, 1) << test::minimalReport("warn", 0, 1) << true;
    QTest::newRow("now healthy") << test::minimalReport("warn", 0, 1) << test::minimalReport("ok")
                                 << false;
}

void HistoryRecorderTest::sinceComesFromTheHistoryAfterARestart()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, kept);
    test::FakeFleet fleet;
    const ServerProfile server = fleet.server(QStringLiteral("db-1"));
    const QString path = fleet.path(QStringLiteral("history.sqlite3"));
    const QDateTime first = fleet.clock->now();
    fleet.answer(QStringLiteral("db-1"), before);
    {
        auto monitor = fleet.monitor({server});
        HistoryRecorder recorder(*monitor, {path, 90});
        QVERIFY(test::settle(*monitor));
        recorder.flush();
    }
    fleet.clock->advance(5 * 3600);
    const QDateTime restart = fleet.clock->now();
    fleet.answer(QStringLiteral("db-1"), after);
    auto monitor = fleet.monitor({server});
    HistoryRecorder recorder(*monitor, {path, 90});
    QVERIFY(test::settle(*monitor));
    recorder.flush();
    if (kept) {
        // The answer from the history arrives later as a posted event, so the comparison waits for
        // it; the warning kept holding since the first run.
        QTRY_COMPARE(monitor->result(server.id)->since, first);
    } else {
        // When the status changed there is no answer to wait for; pending events run once so a
        // stray answer would show.
        QCoreApplication::processEvents(); // an answer would have been posted before flush ended
        QCOMPARE(monitor->result(server.id)->since, restart);
    }
    QCOMPARE(monitor->result(server.id)->lastChecked, restart);
}

void HistoryRecorderTest::zeroDaysRecordsNothing()
{
    test::FakeFleet fleet;
    const ServerProfile server = fleet.server(QStringLiteral("db-1"));
    fleet.answer(QStringLiteral("db-1"), test::minimalReport("ok"));
    const QString path = fleet.path(QStringLiteral("history.sqlite3"));
    // Zero days is a valid setting and means no history.
    fleet.store->set(QString::fromLatin1(settingsKey::historyKeepDays), SettingsValue(qint64(0)));
    auto monitor = fleet.monitor({server});
    HistoryRecorder recorder(*monitor, {path, historyKeepDays(*fleet.store)});
    QVERIFY(test::settle(*monitor));
    recorder.flush();
    QVERIFY(!recorder.isRecording());
    // No writer runs, so not even an empty file is created.
    QVERIFY(!QFileInfo::exists(path));
}

// The number of days changed in the running app: 0 stops the writer and the file stays as it
// was; a number again starts a writer on the same file.
void HistoryRecorderTest::followsTheKeptDaysWhileRunning()
{
    test::FakeFleet fleet;
    const ServerProfile server = fleet.server(QStringLiteral("db-1"));
    fleet.answer(server.name, test::minimalReport("ok"));
    const QString path = fleet.path(QStringLiteral("history.sqlite3"));
    auto monitor = fleet.monitor({server});
    HistoryRecorder recorder(*monitor, {path, monitor->historyKeepDays()});
    QVERIFY(test::settle(*monitor));
    recorder.flush();
    // Opens the file read-only each time, so each count sees what reached the file; -1 means it
    // could not be opened.
    const auto events = [&] {
        const auto db =
            HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, fleet.clock->now());
        return db ? (*db)
                        ->events(QDateTime::fromSecsSinceEpoch(0), fleet.clock->now().addDays(1))
                        ->size()
                  : -1;
    };
    QCOMPARE(events(), 1);

    QSignalSpy recording(&recorder, &HistoryRecorder::recordingChanged);
    monitor->setHistoryKeepDays(0);
    // The setting goes through the monitor into the store as well as to the recorder.
    QCOMPARE(fleet.store->integer(QString::fromLatin1(settingsKey::historyKeepDays)),
             std::optional<qint64>(0));
    QVERIFY(!recorder.isRecording());
    // Stopping is announced once.
    QCOMPARE(recording.size(), 1);
    fleet.answer(server.name, test::minimalReport("fail", 1, 0, 1));
    fleet.clock->advance(600);
    QCoro::waitFor(monitor->refresh(server.id));
    recorder.flush();
    // The failing result taken while stopped did not reach the file.
    QCOMPARE(events(), 1);

    monitor->setHistoryKeepDays(7);
    QVERIFY(recorder.isRecording());
    QCOMPARE(recorder.keepDays(), qint64(7));
    // Still failing: news to the file, which last saw it ok.
    fleet.clock->advance(600);
    QCoro::waitFor(monitor->refresh(server.id));
    recorder.flush();
    // The writer on the same file compares with the ok it last stored, so the still-failing result
    // is a new event: two in all.
    QCOMPARE(events(), 2);
}

QTEST_GUILESS_MAIN(HistoryRecorderTest)
#include "HistoryRecorderTest.moc"
