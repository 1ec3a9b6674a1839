// The history file on disk: its layout and upgrades, what becomes an event, the hourly rows,
// retention and availability, on real SQLite files in a temp dir.

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryWriter.h"
#include "monitor/ServerResult.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace corvane;

namespace {

// Checks the history store on real SQLite files in a temporary folder: the layout it creates, how
// it upgrades an older one and refuses a newer one, when results become events, the hourly rows,
// pruning, availability and coverage. Small helpers turn a compact text such as "warn:disk" into a
// monitor result, wrap it as an observation for one server, and turn stored events back into the
// same text so whole sequences compare as string lists. Each case opens its own file, writes
// observations one by one or as a batch, then reads back through the store or a raw SQLite
// connection. All times count from t0, with results spaced by whole minutes.
const QDateTime t0(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
const QUuid serverA = QUuid::fromString(QStringLiteral("{0A000000-0000-4000-8000-000000000001}"));
const QUuid serverB = QUuid::fromString(QStringLiteral("{0B000000-0000-4000-8000-000000000002}"));

// "ok", "warn:disk,load" (failing checks), "fail!connection refused" (an error).
ServerResult outcome(const QString& text, const QDateTime& at)
{
    // Only lastChecked and since are set here; an error result returns without a report, which is
    // how the store is shown a failed check rather than a health report.
    ServerResult result;
    result.lastChecked = at;
    result.since = at;
    if (const qsizetype bang = text.indexOf(QLatin1Char('!')); bang >= 0) {
        // The second line is added so the round trip through describe shows that only the error's
        // first line is kept: "fail!refused" comes back as "refused".
        result.error = text.mid(bang + 1) + QStringLiteral("\nsecond line");
        return result;
    }
    const QString status = text.section(QLatin1Char(':'), 0, 0);
    HealthReport report;
    // The text before the colon must be a known status name, since the optional is dereferenced
    // unchecked.
    report.overall = *healthStatusFromRaw(status);
    for (const QString& name :
         text.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        report.checks.append({name, report.overall, QString(), QStringLiteral("system")});
    // An ok check is always added, so the expected problem lists show that ok checks never count
    // as problems.
    report.checks.append({QStringLiteral("fine"), HealthStatus::ok, QString(), QString()});
    result.report = report;
    return result;
}

HistoryObservation observe(const QUuid& server, const QString& text, const QDateTime& at,
                           qint64 intervalMinutes = 1, qint64 durationMs = 0)
{
    // Every observation carries the name "db-1", which the availability case reads back.
    HistoryObservation observation =
        historyObservation(QStringLiteral("db-1"), outcome(text, at), intervalMinutes, durationMs);
    observation.server = server;
    return observation;
}

// "warn:disk" for an event, with its error's first line after a bang.
QString describe(const HistoryEvent& event)
{
    QString text = rawText(event.status);
    if (!event.problems.isEmpty())
        text += QLatin1Char(':') + event.problems.join(QLatin1Char(','));
    if (!event.error.isEmpty())
        text += QLatin1Char('!') + event.error;
    return text;
}

std::shared_ptr<HistoryDatabase> openWritable(const QString& path, const QDateTime& now = t0)
{
    auto opened = HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, now);
    if (!opened)
        qWarning("open: %s", qPrintable(opened.error()));
    // A failed open gives a null pointer after a warning, so callers fail on QVERIFY(db) instead
    // of dereferencing an error.
    return opened ? *opened : nullptr;
}

// The reason a result failed, for a failure message; evaluated also when it did not fail.
template <typename T> const char* why(const Result<T>& result)
{
    // Static so the returned pointer outlives this call while QVERIFY2 prints it; each call
    // overwrites the previous text.
    static QByteArray text;
    text = result ? QByteArray() : result.error().toUtf8();
    return text.constData();
}

// A raw connection for what the store does not show: pragmas, an older layout.
QString sqlValue(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // A separate connection opened on the same file, so it reads what the store committed,
    // including the journal mode it set.
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

bool sqlExec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // sqlite3_exec runs every statement in the text in turn, so one call can lay out a whole older
    // schema.
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

class HistoryDatabaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsCurrentLayoutInWalMode();
    void upgradesAnOlderLayoutKeepingItsRows();
    void leavesANewerLayoutAlone();
    void recordsEventsOnlyOnChange_data();
    void recordsEventsOnlyOnChange();
    void compactsResultsIntoHours();
    void sinceSurvivesARestart();
    void prunesByAgeKeepingWhatStillHolds();
    void writerPrunesDailyByTheResultsClock();
    void availabilityCountsOnlyObservedTime_data();
    void availabilityCountsOnlyObservedTime();
    void coverageTilesTheRangeWithUnknownGaps_data();
    void coverageTilesTheRangeWithUnknownGaps();
    void steadyServerKeepsOneSpan();
    void eventsKnowTheStatusBeforeThem();
    void readOnlyNeverCreatesOrWrites();
};

void HistoryDatabaseTest::createsCurrentLayoutInWalMode()
{
    QTemporaryDir dir;
    // The folders in the path do not exist yet, so a successful open shows it creates them.
    const QString path = dir.filePath(QStringLiteral("state/corvane-monitor/history.sqlite3"));
    const auto db = openWritable(path);
    QVERIFY(db);
    QCOMPARE(db->userVersion(), HistoryDatabase::schemaVersion);
    QCOMPARE(sqlValue(path, "PRAGMA journal_mode"), QStringLiteral("wal"));
    QVERIFY(db->write({observe(serverA, QStringLiteral("ok"), t0)}));
    // One ok result on an empty file is still an event: the first status of a server is always
    // news.
    QCOMPARE(db->events(t0, t0.addDays(1))->size(), 1);
}

void HistoryDatabaseTest::upgradesAnOlderLayoutKeepingItsRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    // The first layout: events and hourly counts, no covered time.
    QVERIFY(sqlExec(path,
                    "CREATE TABLE events(at INTEGER NOT NULL, server TEXT NOT NULL,"
                    " name TEXT NOT NULL, status INTEGER NOT NULL, problems TEXT NOT NULL,"
                    " error TEXT);"
                    "CREATE INDEX events_by_server ON events(server, at);"
                    "CREATE INDEX events_by_time ON events(at);"
                    "CREATE TABLE hours(server TEXT NOT NULL, hour INTEGER NOT NULL,"
                    " checks INTEGER NOT NULL, ok INTEGER NOT NULL, worst INTEGER NOT NULL,"
                    " duration_ms INTEGER NOT NULL, PRIMARY KEY(server, hour)) WITHOUT ROWID;"
                    "INSERT INTO events VALUES(1773482400000,"
                    " '0A000000-0000-4000-8000-000000000001', 'old name', 1, '[\"disk\"]', NULL);"
                    "INSERT INTO hours VALUES('0A000000-0000-4000-8000-000000000001',"
                    " 1773482400000, 4, 3, 1, 400);"
                    "PRAGMA user_version=1;"));
    const auto db = openWritable(path);
    QVERIFY(db);
    // After the upgrade the file reports the current version, so the next open finds nothing to
    // migrate.
    QCOMPARE(db->userVersion(), HistoryDatabase::schemaVersion);
    const auto events = db->events(t0, t0.addSecs(3600));
    QVERIFY2(events, why(events));
    QCOMPARE(events->size(), 1);
    QCOMPARE(events->first().name, QStringLiteral("old name"));
    QCOMPARE(describe(events->first()), QStringLiteral("warn:disk"));
    const auto hours = db->hours(serverA, t0, t0.addSecs(3600));
    QVERIFY2(hours, why(hours));
    QCOMPARE(hours->size(), 1);
    QCOMPARE(hours->first().checks, 4);
    // The old row stored the total duration: 400 ms over 4 checks gives a mean of 100 ms.
    QCOMPARE(hours->first().meanDurationMs, 100);
    // Covered time did not exist in the old layout, so upgraded hours report none rather than
    // guessing.
    QCOMPARE(hours->first().observedMs, 0);
    // And it takes new results on the old rows.
    QVERIFY(db->write({observe(serverA, QStringLiteral("warn:disk"), t0.addSecs(60))}));
    // The new warning adds to the upgraded row: 4 checks become 5 in the same hour.
    QCOMPARE(db->hours(serverA, t0, t0.addSecs(3600))->first().checks, 5);
}

void HistoryDatabaseTest::leavesANewerLayoutAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    // A layout newer than this code knows must be refused without touching it.
    QVERIFY(sqlExec(path, "CREATE TABLE future(x); PRAGMA user_version=99;"));
    const auto opened = HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, t0);
    QVERIFY(!opened);
    QVERIFY2(opened.error().contains(QStringLiteral("newer")), qPrintable(opened.error()));
    // The version and the missing events table show that the refused open neither downgraded nor
    // added tables.
    QCOMPARE(sqlValue(path, "PRAGMA user_version"), QStringLiteral("99"));
    QCOMPARE(sqlValue(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'events'"),
             QStringLiteral("0"));
}

void HistoryDatabaseTest::recordsEventsOnlyOnChange_data()
{
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QStringList>("events");
    const auto list = [](const char* text) {
        return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    // Each row pairs the results written in order with the events expected, in the text form of
    // describe.
    QTest::newRow("steady") << list("ok ok ok ok") << list("ok");
    QTest::newRow("flap") << list("ok warn:disk ok warn:disk") << list("ok warn:disk ok warn:disk");
    QTest::newRow("new problem, same status")
        << list("warn:disk warn:disk warn:disk,load warn:load")
        << list("warn:disk warn:disk,load warn:load");
    QTest::newRow("problems in another order are the same set")
        << list("fail:b,a fail:a,b") << list("fail:a,b");
    QTest::newRow("another error text is no change")
        << list("ok fail!refused fail!timed-out ok") << list("ok fail!refused ok");
    QTest::newRow("error after a critical report")
        << list("fail:disk fail!refused fail!refused") << list("fail:disk fail!refused");
}

void HistoryDatabaseTest::recordsEventsOnlyOnChange()
{
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, events);
    QTemporaryDir dir;
    const auto db = openWritable(dir.filePath(QStringLiteral("history.sqlite3")));
    QVERIFY(db);
    QDateTime at = t0;
    // One result per write, as the refreshes come, and then all of them in one batch.
    for (const QString& text : outcomes) {
        QVERIFY(db->write({observe(serverA, text, at)}));
        at = at.addSecs(60);
    }
    QList<HistoryObservation> batch;
    for (const QString& text : outcomes) {
        batch.append(observe(serverB, text, at));
        at = at.addSecs(60);
    }
    QVERIFY(db->write(batch));
    const auto kept = db->events(t0, at);
    QVERIFY2(kept, why(kept));
    QStringList a;
    QStringList b;
    for (const HistoryEvent& event : *kept)
        (event.server == serverA ? a : b).append(describe(event));
    QCOMPARE(a, events);
    QCOMPARE(b, events);
}

void HistoryDatabaseTest::compactsResultsIntoHours()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    const auto db = openWritable(path);
    QVERIFY(db);
    // 90 results a minute apart from 10:00: 30 ok, 30 warning, 30 ok; durations 1..90 s.
    for (int i = 0; i < 90; ++i) {
        // Results 30 to 59, that is 10:30 to 10:59, warn; the rest are ok.
        const QString text = i >= 30 && i < 60 ? QStringLiteral("warn:disk") : QStringLiteral("ok");
        // The interval is one minute, so each result covers the minute up to the next one.
        QVERIFY(db->write({observe(serverA, text, t0.addSecs(60 * i), 1, 1000 * (i + 1))}));
    }
    const auto hours = db->hours(serverA, t0.addDays(-1), t0.addDays(1));
    QVERIFY2(hours, why(hours));
    QCOMPARE(hours->size(), 2);
    const HistoryHour& first = hours->at(0);
    QCOMPARE(first.hour, t0);
    // 10:00 to 10:59 holds 60 results; the hour row counts 30 ok, and its worst status is the
    // warning.
    QCOMPARE(first.checks, 60);
    QCOMPARE(first.okChecks, 30);
    QCOMPARE(first.worst, HealthStatus::warn);
    // Durations 1 to 60 s sum to 1830 s, and 1830 s / 60 = 30.5 s.
    QCOMPARE(first.meanDurationMs, 30500); // (1 + ... + 60) s / 60
    // Every minute of the first hour is covered by a result, so observed time is the full 3600 s
    // and ok time is the 30 ok minutes.
    QCOMPARE(first.observedMs, 60 * 60 * 1000);
    QCOMPARE(first.okMs, 30 * 60 * 1000);
    const HistoryHour& second = hours->at(1);
    QCOMPARE(second.hour, t0.addSecs(3600));
    QCOMPARE(second.checks, 30);
    QCOMPARE(second.okChecks, 30);
    QCOMPARE(second.worst, HealthStatus::ok);
    // The latest result's minute is not closed yet.
    QCOMPARE(second.observedMs, 29 * 60 * 1000);
    // Compaction keeps one row per server and hour in the table itself, not one row per result.
    QCOMPARE(sqlValue(path, "SELECT count(*) FROM hours"), QStringLiteral("2"));
}

void HistoryDatabaseTest::sinceSurvivesARestart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    {
        const auto db = openWritable(path);
        QVERIFY(db);
        QVERIFY(db->write({observe(serverA, QStringLiteral("ok"), t0),
                           observe(serverA, QStringLiteral("warn:disk"), t0.addSecs(60)),
                           observe(serverA, QStringLiteral("warn:disk,load"), t0.addSecs(120)),
                           observe(serverB, QStringLiteral("ok"), t0.addSecs(60))}));
    }
    const auto db = openWritable(path);
    QVERIFY(db);
    const QDateTime later = t0.addSecs(5 * 3600);
    // A still warns (its problems changed meanwhile: the status holds since 10:01); B is now
    // critical, so its since is the monitor's own.
    const auto answers = db->write({observe(serverA, QStringLiteral("warn:load"), later),
                                    observe(serverB, QStringLiteral("fail:disk"), later)});
    QVERIFY(answers);
    QCOMPARE(answers->size(), 1);
    QCOMPARE(answers->first().server, serverA);
    // The answer carries the time of the result it was asked for, so the caller can match it to
    // the result still current.
    QCOMPARE(answers->first().expected, later);
    // The warning began with the 10:01 result; the later problem changes at 10:02 and at restart
    // keep that start.
    QCOMPARE(answers->first().since, t0.addSecs(60));
    // Asked once per server and connection.
    QCOMPARE(db->write({observe(serverA, QStringLiteral("warn:load"), later.addSecs(60))})->size(),
             0);
}

void HistoryDatabaseTest::prunesByAgeKeepingWhatStillHolds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    const auto db = openWritable(path);
    QVERIFY(db);
    // A has been ok since day 0 and is still seen; B was seen on day 0 only.
    QVERIFY(db->write({observe(serverA, QStringLiteral("warn:disk"), t0),
                       observe(serverA, QStringLiteral("ok"), t0.addSecs(60)),
                       observe(serverB, QStringLiteral("fail!refused"), t0)}));
    const QDateTime day100 = t0.addDays(100);
    QVERIFY(db->write({observe(serverA, QStringLiteral("ok"), day100)}));

    // Zero days means pruning is off: all three day-0 events stay.
    QCOMPARE(db->prune(day100, 0), QString()); // off: nothing goes
    QCOMPARE(db->events(t0, day100.addSecs(1))->size(), 3);

    // With 90 days kept, the day-0 events of both servers are older than the cutoff.
    QCOMPARE(db->prune(day100, 90), QString());
    const auto events = db->events(t0, day100.addSecs(1));
    QCOMPARE(events->size(), 1);
    QCOMPARE(events->first().server, serverA);
    // A's ok event is kept even though it is old, because no later event replaces it and it is
    // what tells since when A is ok.
    QCOMPARE(events->first().at, t0.addSecs(60)); // still says since when A is ok
    QCOMPARE(db->hours(serverA, t0, day100)->size(), 0);
    // The day-0 hours go for both servers; only the hour with the day-100 result remains.
    QCOMPARE(db->hours(serverB, t0, day100)->size(), 0);
    QCOMPARE(db->hours(serverA, day100.addSecs(-3600), day100.addSecs(3600))->size(), 1);
    // B has nothing left and is dropped from the latest table as well; only A's row stays.
    QCOMPARE(sqlValue(path, "SELECT count(*) FROM latest"), QStringLiteral("1"));
}

void HistoryDatabaseTest::writerPrunesDailyByTheResultsClock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    {
        // Thirty days kept; flush makes each record reach the file before the next step.
        HistoryWriter writer(path, 30, {});
        writer.record(observe(serverB, QStringLiteral("ok"), t0));
        writer.flush();
        // The next day's first result prunes: B's day-0 rows are 31 days old by then.
        writer.record(observe(serverA, QStringLiteral("ok"), t0.addDays(31)));
        writer.flush();
    }
    // Opened after the writer is gone, at the day-31 time, so this open's own now does not prune
    // the events read here.
    const auto db = openWritable(path, t0.addDays(31));
    const auto events = db->events(t0, t0.addDays(32));
    QCOMPARE(events->size(), 1);
    QCOMPARE(events->first().server, serverA);
}

void HistoryDatabaseTest::availabilityCountsOnlyObservedTime_data()
{
    QTest::addColumn<int>("fromMinute");
    QTest::addColumn<int>("toMinute");
    QTest::addColumn<qint64>("observedSeconds");
    QTest::addColumn<qint64>("okSeconds");
    QTest::addColumn<qint64>("problems");
    // Results at 10:00, 10:01, 10:02 (ok), the app stopped, then 13:00 (critical) and 13:01 (ok);
    // now is 13:02:30, interval 1 minute: 10:02 covers two minutes, not the three hours after.
    QTest::newRow("all of it") << 0 << 240 << qint64(390) << qint64(330) << qint64(1);
    QTest::newRow("before the stop") << 0 << 60 << qint64(240) << qint64(240) << qint64(0);
    // No result covers 11:00 to 13:00, so the range has nothing observed and no problem.
    QTest::newRow("while stopped") << 60 << 180 << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("after the restart") << 180 << 240 << qint64(150) << qint64(90) << qint64(1);
    // The hour under way holds only what happened until now: a range ending soon after now
    // (the check tool's "last 24 h") takes all of it, not the range's share of a whole hour.
    QTest::newRow("the hour under way") << 180 << 183 << qint64(150) << qint64(90) << qint64(1);
}

void HistoryDatabaseTest::availabilityCountsOnlyObservedTime()
{
    QFETCH(int, fromMinute);
    QFETCH(int, toMinute);
    QFETCH(qint64, observedSeconds);
    QFETCH(qint64, okSeconds);
    QFETCH(qint64, problems);
    QTemporaryDir dir;
    const auto db = openWritable(dir.filePath(QStringLiteral("history.sqlite3")));
    QVERIFY(db);
    // The same five results for each row; the 10:02 result is followed three hours later by the
    // critical one.
    for (const auto& [minute, text] : {std::pair(0, "ok"), std::pair(1, "ok"), std::pair(2, "ok"),
                                       std::pair(180, "fail!refused"), std::pair(181, "ok")})
        QVERIFY(db->write({observe(serverA, QString::fromLatin1(text), t0.addSecs(60 * minute))}));
    const QDateTime now = t0.addSecs(182 * 60 + 30);
    const auto availability =
        db->availability(t0.addSecs(60 * fromMinute), t0.addSecs(60 * toMinute), now);
    QVERIFY2(availability, why(availability));
    // An empty range may show the server with no ratio or not at all; either passes.
    if (observedSeconds == 0 && problems == 0) {
        QVERIFY(availability->isEmpty() || !availability->first().ratio());
        return;
    }
    QCOMPARE(availability->size(), 1);
    const ServerAvailability& a = availability->first();
    QCOMPARE(a.server, serverA);
    QCOMPARE(a.name, QStringLiteral("db-1"));
    QCOMPARE(a.observedMs, observedSeconds * 1000);
    QCOMPARE(a.okMs, okSeconds * 1000);
    QCOMPARE(a.problems, problems);
    // The range length is reported whole, so callers can see how much of it went unobserved.
    QCOMPARE(a.rangeMs, qint64(toMinute - fromMinute) * 60 * 1000);
}

void HistoryDatabaseTest::coverageTilesTheRangeWithUnknownGaps_data()
{
    QTest::addColumn<double>("fromMinute");
    QTest::addColumn<double>("toMinute");
    QTest::addColumn<QString>("segments");
    // The results of the availability case: ok at 10:00, 10:01, 10:02, the app stopped, critical
    // at 13:00, ok at 13:01, now 13:02:30, interval 1 minute. Minutes after 10:00; "?" is
    // unknown.
    QTest::newRow("all of it") << 0.0 << 240.0
                               << QStringLiteral("0-4 ok, 4-180 ?, 180-181 fail, 181-182.5 ok, "
                                                 "182.5-240 ?");
    QTest::newRow("the last result covers two intervals")
        << 0.0 << 60.0 << QStringLiteral("0-4 ok, 4-60 ?");
    QTest::newRow("while stopped") << 60.0 << 180.0 << QStringLiteral("60-180 ?");
    QTest::newRow("cut at both ends")
        << 2.5 << 180.5 << QStringLiteral("2.5-4 ok, 4-180 ?, 180-180.5 fail");
    QTest::newRow("the latest result until now")
        << 181.0 << 183.0 << QStringLiteral("181-182.5 ok, 182.5-183 ?");
    // A range before any result is one unknown segment.
    QTest::newRow("before anything") << -60.0 << -30.0 << QStringLiteral("-60--30 ?");
}

void HistoryDatabaseTest::coverageTilesTheRangeWithUnknownGaps()
{
    QFETCH(double, fromMinute);
    QFETCH(double, toMinute);
    QFETCH(QString, segments);
    QTemporaryDir dir;
    const auto db = openWritable(dir.filePath(QStringLiteral("history.sqlite3")));
    QVERIFY(db);
    for (const auto& [minute, text] : {std::pair(0, "ok"), std::pair(1, "ok"), std::pair(2, "ok"),
                                       std::pair(180, "fail!refused"), std::pair(181, "ok")})
        QVERIFY(db->write({observe(serverA, QString::fromLatin1(text), t0.addSecs(60 * minute))}));
    const QDateTime now = t0.addSecs(182 * 60 + 30);
    // Fractional minutes become milliseconds, so ranges like 2.5 to 180.5 can start inside a
    // covered minute.
    const auto at = [](double minute) { return t0.addMSecs(qint64(minute * 60000)); };
    const auto coverage = db->coverage(serverA, at(fromMinute), at(toMinute), now);
    QVERIFY2(coverage, why(coverage));
    QStringList shown;
    for (const HistorySegment& segment : *coverage)
        shown.append(QStringLiteral("%1-%2 %3")
                         .arg(double(t0.msecsTo(segment.from)) / 60000.0)
                         .arg(double(t0.msecsTo(segment.to)) / 60000.0)
                         .arg(segment.status ? rawText(*segment.status) : QStringLiteral("?")));
    QCOMPARE(shown.join(QStringLiteral(", ")), segments);
    // Another server's timeline is all unknown.
    const auto other = db->coverage(serverB, at(fromMinute), at(toMinute), now);
    QVERIFY2(other, why(other));
    QCOMPARE(other->size(), 1);
    QVERIFY(!other->first().status);
}

void HistoryDatabaseTest::steadyServerKeepsOneSpan()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    const auto db = openWritable(path);
    QVERIFY(db);
    // A day of results every 5 minutes, one of them late by more than two intervals.
    for (int minute = 0; minute < 24 * 60; minute += 5)
        if (minute != 600 && minute != 605)
            QVERIFY(
                db->write({observe(serverA, QStringLiteral("ok"), t0.addSecs(60 * minute), 5)}));
    // Equal ok results extend one span instead of adding rows; the late gap alone splits them into
    // two.
    QCOMPARE(sqlValue(path, "SELECT count(*) FROM spans"), QStringLiteral("2"));
    const auto coverage = db->coverage(serverA, t0, t0.addDays(1), t0.addDays(1));
    QVERIFY2(coverage, why(coverage));
    QCOMPARE(coverage->size(), 3);
    // The result at minute 595 covers two intervals, to 605, and the next result is at 610, so 605
    // to 610 is unknown.
    QCOMPARE(coverage->at(0).to, t0.addSecs(605 * 60)); // 595 covers two intervals
    QVERIFY(!coverage->at(1).status);
    QCOMPARE(coverage->at(2).from, t0.addSecs(610 * 60));
    // The last result at minute 1435 would cover two intervals, but coverage ends at now, which is
    // the range end.
    QCOMPARE(coverage->at(2).to, t0.addDays(1));
}

void HistoryDatabaseTest::eventsKnowTheStatusBeforeThem()
{
    QTemporaryDir dir;
    const auto db = openWritable(dir.filePath(QStringLiteral("history.sqlite3")));
    QVERIFY(db);
    QVERIFY(db->write({observe(serverA, QStringLiteral("ok"), t0),
                       observe(serverA, QStringLiteral("warn:disk"), t0.addSecs(3600)),
                       observe(serverA, QStringLiteral("fail!refused"), t0.addSecs(7200))}));
    const auto all = db->events(t0, t0.addDays(1));
    QCOMPARE(all->size(), 3);
    // The first event of a server has no status before it.
    QVERIFY(!all->at(0).from);
    QCOMPARE(all->at(1).from, HealthStatus::ok);
    // Out of range, the warning still tells where the last event came from.
    const auto last = db->events(t0.addSecs(7000), t0.addDays(1));
    QCOMPARE(last->size(), 1);
    // The range starts after the warning, yet the failure still reports it as the status before.
    QCOMPARE(last->first().from, HealthStatus::warn);
    QCOMPARE(last->first().error, QStringLiteral("refused"));
}

void HistoryDatabaseTest::readOnlyNeverCreatesOrWrites()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    // Read-only open on a missing file fails rather than creating it.
    QVERIFY(!HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, t0));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(openWritable(path)->write({observe(serverA, QStringLiteral("ok"), t0)}));
    const auto reader = HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, t0);
    QVERIFY2(reader, why(reader));
    // Writing through a read-only handle fails, and the count below shows nothing was added.
    QVERIFY(!(*reader)->write({observe(serverA, QStringLiteral("warn"), t0.addSecs(60))}));
    QCOMPARE((*reader)->events(t0, t0.addDays(1))->size(), 1);
}

QTEST_GUILESS_MAIN(HistoryDatabaseTest)
#include "HistoryDatabaseTest.moc"
