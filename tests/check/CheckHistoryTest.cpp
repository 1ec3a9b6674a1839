// corvane-monitor-check --history: the kept history read back from a real file, read-only,
// its JSON through python's own parser.

#include "TestSupport.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "monitor/ServerResult.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// Fixed ids, so each server's rows keep one identity across the observations written by seed.
const QUuid serverA = QUuid::fromString(QStringLiteral("{0A000000-0000-4000-8000-000000000001}"));
const QUuid serverB = QUuid::fromString(QStringLiteral("{0B000000-0000-4000-8000-000000000002}"));

// Prints what the JSON says, one fact a line, so the test compares text.
const char* const summarise = R"(import json, sys
d = json.load(sys.stdin)
for e in d["events"]:
    print("event", e["name"], e["from"], "->", e["status"], ",".join(e["problems"]), e["error"])
for s in d["servers"]:
    a = s["availability"]
    print("server", s["name"], "unknown" if a is None else round(a, 4), s["problems"],
          round(s["observedSeconds"]), s["checks"])
)";

// Default exitCode -1 with empty streams marks a run that timed out.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An error makes an unreachable result; otherwise overall comes from status and each problem
// becomes a check with that same status. status must be a raw value healthStatusFromRaw accepts,
// since its result is dereferenced.
HistoryObservation observe(const QUuid& server, const QString& name, const char* status,
                           const QDateTime& at, const QStringList& problems = {},
                           const QString& error = {})
{
    ServerResult result;
    result.lastChecked = at;
    if (!error.isEmpty()) {
        result.error = error;
    } else {
        HealthReport report;
        report.overall = *healthStatusFromRaw(QString::fromLatin1(status));
        for (const QString& problem : problems)
            report.checks.append({problem, report.overall, {}, {}});
        result.report = report;
    }
    // 30 is the interval used in seed's comment; the server id is not passed in, so it is filled
    // in just after.
    HistoryObservation observation = historyObservation(name, result, 30, 100);
    observation.server = server;
    return observation;
}

} // namespace

class CheckHistoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void printsEventsAndAvailabilityAsJson_data();
    void printsEventsAndAvailabilityAsJson();
    void printsText();
    void unreadableHistory_data();
    void unreadableHistory();

private:
    [[nodiscard]] QString historyPath() const
    {
        return m_dir->filePath(QStringLiteral("state/corvane-monitor/history.sqlite3"));
    }
    void seed(const QDateTime& now) const;
    [[nodiscard]] Run run(const QStringList& arguments) const;
    [[nodiscard]] static QString parsed(const QByteArray& json);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void CheckHistoryTest::init()
{
    // init runs before every test function and data row, so each gets a new directory and no
    // history leaks between rows.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // --history runs no ssh: this one would leave a mark.
    test::writeFakeSsh(
        m_dir->path(),
        QStringLiteral("touch '%1'\n").arg(m_dir->filePath(QStringLiteral("ssh.ran"))));
}

// A: ok three hours ago, a warning two hours ago, ok again an hour ago (interval 30 min, so
// each result covers an hour at most). B: critical 30 h ago, ok ten hours ago. The ranges the
// tests ask for start in hours without data: the hourly rows cut by a range's start count in
// proportion, which only whole hours make exact.
void CheckHistoryTest::seed(const QDateTime& now) const
{
    // Opened read-write at now, so the file is made here at the path the tool finds through
    // XDG_STATE_HOME.
    const auto opened = HistoryDatabase::open(historyPath(), HistoryDatabase::Mode::readWrite, now);
    QVERIFY(opened);
    // hours(3) is now minus 10800 s, matching the offsets in the comment above seed.
    const auto hours = [&](int h) { return now.addSecs(-3600 * h); };
    QVERIFY((*opened)->write({
        observe(serverB, QStringLiteral("web-2"), "fail", hours(30), {}, QStringLiteral("refused")),
        observe(serverB, QStringLiteral("web-2"), "ok", hours(10)),
        observe(serverA, QStringLiteral("db-1"), "ok", hours(3)),
        observe(serverA, QStringLiteral("db-1"), "warn", hours(2), {QStringLiteral("disk")}),
        observe(serverA, QStringLiteral("db-1"), "ok", hours(1)),
    }));
}

Run CheckHistoryTest::run(const QStringList& arguments) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both XDG roots sit under the temporary dir, so the tool reads this history and no user
    // config.
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir->filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    tool.setProcessEnvironment(env);
    tool.setStandardInputFile(QProcess::nullDevice());
    QSignalSpy finished(&tool, &QProcess::finished);
    // --history first, then the row's arguments, then --ssh with the marking script; any ssh call
    // would leave ssh.ran behind.
    tool.start(QStringLiteral(CORVANE_CHECK_TOOL),
               QStringList{QStringLiteral("--history")} + arguments +
                   QStringList{QStringLiteral("--ssh"), m_dir->filePath(QStringLiteral("ssh"))});
    if (!finished.wait(60000)) {
        tool.kill();
        return {};
    }
    return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

QString CheckHistoryTest::parsed(const QByteArray& json)
{
    QProcess python;
    QSignalSpy finished(&python, &QProcess::finished);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(summarise)});
    python.write(json);
    python.closeWriteChannel();
    // A failure comes back as text, so QCOMPARE shows it rather than seeing an empty summary.
    if (!finished.wait(60000) || python.exitCode() != 0)
        return QStringLiteral("python3 failed: ") +
               QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput());
}

void CheckHistoryTest::printsEventsAndAvailabilityAsJson_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<QString>("expected");
    // web-2's failure at 30 h falls before the default one-day range, so only its recovery shows,
    // with "from" still fail. db-1 has 3 observed hours, 2 of them ok, giving 0.6667, 10800 s and
    // 3 checks. web-2 has one ok hour: 1 and 3600 s.
    QTest::newRow("last day") << QStringList{} << true
                              << QStringLiteral("event web-2 fail -> ok  None\n"
                                                "event db-1 None -> ok  None\n"
                                                "event db-1 ok -> warn disk None\n"
                                                "event db-1 warn -> ok  None\n"
                                                "server db-1 0.6667 1 10800 3\n"
                                                "server web-2 1 0 3600 1\n");
    // With 2d, web-2's failure falls inside: one failing hour and one ok hour give 0.5 and 7200 s,
    // and its first event has "from" None with error refused.
    QTest::newRow("the critical start, two days back")
        << QStringList{QStringLiteral("--since"), QStringLiteral("2d")} << true
        << QStringLiteral("event web-2 None -> fail  refused\n"
                          "event web-2 fail -> ok  None\n"
                          "event db-1 None -> ok  None\n"
                          "event db-1 ok -> warn disk None\n"
                          "event db-1 warn -> ok  None\n"
                          "server db-1 0.6667 1 10800 3\n"
                          "server web-2 0.5 1 7200 2\n");
    // Nothing seeded, so no events or servers print and the summary is empty.
    QTest::newRow("no history yet") << QStringList{} << false << QString();
}

void CheckHistoryTest::printsEventsAndAvailabilityAsJson()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, seeded);
    QFETCH(QString, expected);
    if (seeded)
        seed(QDateTime::currentDateTimeUtc());
    const Run result = run(arguments + QStringList{QStringLiteral("--json")});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(parsed(result.out), expected);
    // ssh.ran is absent, so the fake ssh never ran.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("ssh.ran"))));
    if (!seeded)
        QVERIFY(!QFileInfo::exists(historyPath())); // reading never creates it
}

void CheckHistoryTest::printsText()
{
    seed(QDateTime::currentDateTimeUtc());
    const Run result = run({});
    QCOMPARE(result.exitCode, 0);
    const QString text = QString::fromUtf8(result.out);
    // The text form writes statuses as OK and Warning, and shows 10800 s as 3 h of the default 1
    // day, with 66.67 %.
    QVERIFY2(text.contains(QStringLiteral("db-1  OK -> Warning  disk\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("db-1  66.67 %  observed 3 h of 1 day, 1 problem\n")),
             qPrintable(text));
}

void CheckHistoryTest::unreadableHistory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("garbage bytes") << QStringLiteral("garbage");
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
    QTest::newRow("bad --since") << QStringLiteral("since");
}

void CheckHistoryTest::unreadableHistory()
{
    QFETCH(QString, kind);
    QStringList arguments;
    // The folder exists in every case, so each failure comes from the file itself and not from a
    // missing path.
    QVERIFY(QDir().mkpath(QFileInfo(historyPath()).absolutePath()));
    if (kind == QLatin1String("garbage")) {
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 8192 identical bytes that HistoryDatabase cannot read as a history.
        file.write(QByteArray(8192, '\x5a'));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(historyPath()));
    } else {
        seed(QDateTime::currentDateTimeUtc());
        // A valid seeded history, paired with a --since value the tool rejects.
        arguments << QStringLiteral("--since") << QStringLiteral("yesterday");
    }
    // A copy of the garbage bytes, to compare with the file after the run.
    const QByteArray before =
        kind == QLatin1String("garbage") ? QByteArray(8192, '\x5a') : QByteArray();
    const Run result = run(arguments + QStringList{QStringLiteral("--json")});
    // Every case exits 3, with nothing on stdout and a reason on stderr.
    QCOMPARE(result.exitCode, 3);
    QVERIFY(result.out.isEmpty());
    QVERIFY(!result.err.isEmpty());
    if (kind == QLatin1String("garbage")) {
        // Read-only: the damaged file is the user's and stays as it is.
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // The message names the path of the damaged file.
        QVERIFY(result.err.contains(historyPath().toUtf8()));
    }
}

QTEST_GUILESS_MAIN(CheckHistoryTest)
#include "CheckHistoryTest.moc"
