/*
 * Table-driven checks of the freshness helpers: isStale, staleMark and lastReportLine judge a
 * ServerResult against a refresh interval in minutes, clockText words a time relative to a
 * reference moment, and lastCheckedText words the latest check. Every row is measured against the
 * one constant now, so the expected texts are fixed clock readings. initTestCase pins the process
 * time zone before any row runs, and every local-time text depends on that.
 */
#include "Printers.h"

#include "monitor/Freshness.h"

#include <QTest>

#include <time.h>

using namespace corvane;

// QTest columns and QFETCH need these types registered with the meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(corvane::ServerResult)

// When a kept report is old news, and how times read. Local time is fixed at UTC+2 for the
// whole run, so that a day boundary in UTC is not one here.
class FreshnessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stale_data();
    void stale();
    void clockText_data();
    void clockText();
    void lastChecked_data();
    void lastChecked();
};

namespace {

// Mar 14 2026, 09:26:53 UTC: 11:26:53 local.
const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);

// A moment the given number of seconds before now; a negative count gives a moment after it.
QDateTime ago(qint64 seconds)
{
    return now.addSecs(-seconds);
}

// A report whose only set field is three passing checks; the rows only need a report to be
// present.
HealthReport report()
{
    HealthReport kept;
    kept.counts.ok = 3;
    return kept;
}

} // namespace

void FreshnessTest::initTestCase()
{
    // In the POSIX TZ form the offset is measured west of UTC, so -2 means two hours ahead of UTC.
    // tzset must follow so the C library rereads TZ before any local conversion.
    qputenv("TZ", "<+02>-2");
    ::tzset();
    // Fails at once if the zone did not take, rather than letting every local-time row fail with a
    // confusing text.
    QCOMPARE(now.toLocalTime().time(), QTime(11, 26, 53));
}

// ServerResult is filled positionally in these rows: report, error, last check, refreshing,
// unreachable since, and time of the last report.
void FreshnessTest::stale_data()
{
    QTest::addColumn<ServerResult>("result");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<bool>("stale");
    // The muted row text and the line in copied texts; null for none.
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("line");
    // A default QString is null, and the test reads null as the helper returning no text at all.
    const QString none;
    const QString refused = QStringLiteral("Connection refused");

    // Last report 60 s ago with interval 5 is well inside two intervals (600 s), and there is no
    // error, so there is nothing to mark.
    ServerResult fresh{report(), {}, ago(60), false, ago(3600), ago(60)};
    QTest::newRow("fresh report") << fresh << qint64(5) << false << none << none;
    ServerResult failed = fresh;
    failed.error = refused;
    failed.since = ago(30);
    failed.lastChecked = ago(30);
    // A failed latest run marks a kept report stale even though it is only 60 s old; since is
    // 11:26:23 local and the report 11:25:53, both cut to minutes.
    QTest::newRow("latest run failed, report kept")
        << failed << qint64(5) << true << "unreachable since 11:26"
        << "Last report: 11:25";
    ServerResult failedLongAgo = failed;
    failedLongAgo.since = ago(20 * 3600);
    failedLongAgo.lastReportAt = ago(21 * 3600);
    // Twenty and twenty-one hours back land on the previous local day, so the date is added: 15:26
    // and 14:26 on Mar 13.
    QTest::newRow("unreachable since yesterday")
        << failedLongAgo << qint64(5) << true << "unreachable since Mar 13 15:26"
        << "Last report: Mar 13 14:26";
    // Without a report there is nothing to call stale, even though the run failed.
    ServerResult neverAnswered{{}, refused, ago(30), false, ago(30), {}};
    QTest::newRow("failed without a report") << neverAnswered << qint64(5) << false << none << none;
    ServerResult notRun;
    QTest::newRow("not checked yet") << notRun << qint64(5) << false << none << none;

    ServerResult old = fresh;
    old.lastReportAt = ago(10 * 60);
    // The limit is inclusive: an age of exactly 2 × 5 min = 600 s is still fresh.
    QTest::newRow("exactly two intervals old") << old << qint64(5) << false << none << none;
    old.lastReportAt = ago(10 * 60 + 1);
    // 601 s ago is 11:16:52 local, shown as 11:16.
    QTest::newRow("a second over two intervals") << old << qint64(5) << true << "last report 11:16"
                                                 << "Last report: 11:16";
    // With interval 15 the limit is 1800 s, so the same 601 s age is fresh.
    QTest::newRow("within two long intervals") << old << qint64(15) << false << none << none;
    // The timer never runs faster than once a minute.
    old.lastReportAt = ago(2 * 60 + 1);
    // An interval of 0 or below is raised to one minute, making the limit 120 s; 121 s ago reads
    // 11:24.
    QTest::newRow("interval 0 counts as 1 minute")
        << old << qint64(0) << true << "last report 11:24"
        << "Last report: 11:24";
    QTest::newRow("negative interval counts as 1 minute")
        << old << qint64(-5) << true << "last report 11:24"
        << "Last report: 11:24";
    // Refreshing changes nothing: the report is as old as it was.
    old.refreshing = true;
    QTest::newRow("old and refreshing") << old << qint64(1) << true << "last report 11:24"
                                        << "Last report: 11:24";
    // No time for the last report means its age is unknown, and such a report is never stale.
    ServerResult given{report(), {}, ago(60), false, ago(60), {}};
    QTest::newRow("report of unknown age") << given << qint64(5) << false << none << none;
}

void FreshnessTest::stale()
{
    QFETCH(ServerResult, result);
    QFETCH(qint64, interval);
    QFETCH(bool, stale);
    QFETCH(QString, mark);
    QFETCH(QString, line);

    QCOMPARE(isStale(result, interval, now), stale);
    // Comparing value_or alone would not tell an empty text from none, so has_value is checked
    // against whether the expected text is null.
    QCOMPARE(staleMark(result, interval, now).value_or(QString()), mark);
    QCOMPARE(staleMark(result, interval, now).has_value(), !mark.isNull());
    QCOMPARE(lastReportLine(result, interval, now).value_or(QString()), line);
    QCOMPARE(lastReportLine(result, interval, now).has_value(), !line.isNull());
}

void FreshnessTest::clockText_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");

    // Anything under a minute old, and anything in the future, reads as just now.
    QTest::newRow("now") << now << "just now";
    QTest::newRow("59 seconds") << ago(59) << "just now";
    QTest::newRow("ahead of now") << now.addSecs(600) << "just now";
    QTest::newRow("one minute") << ago(60) << "1 min ago";
    // Minutes are counted down: 150 s is two whole minutes.
    QTest::newRow("two minutes") << ago(150) << "2 min ago";
    QTest::newRow("59 minutes 59") << ago(3599) << "59 min ago";
    // From an hour on the local clock time is shown: 08:26:53 UTC is 10:26 here.
    QTest::newRow("an hour") << ago(3600) << "10:26";
    QTest::newRow("early today, local") << ago(11 * 3600) << "00:26";
    // 23:26 UTC on Mar 13 is already Mar 14 here.
    QTest::newRow("yesterday in UTC, today here") << ago(10 * 3600) << "01:26";
    // 21:26 UTC on Mar 13 is 23:26 local, still Mar 13, so the date is prefixed.
    QTest::newRow("yesterday here") << ago(12 * 3600) << "Mar 13 23:26";
    // A time in another year shows month and day but no year; 18:05 UTC reads 20:05 local.
    QTest::newRow("last year") << QDateTime(QDate(2025, 12, 24), QTime(18, 5), Qt::UTC)
                               << "Dec 24 20:05";
}

void FreshnessTest::clockText()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QCOMPARE(corvane::clockText(when, now), text);
}

void FreshnessTest::lastChecked_data()
{
    QTest::addColumn<ServerResult>("result");
    QTest::addColumn<QString>("text");

    // Without a last check the text is the same whether or not a run is in flight.
    QTest::newRow("never") << ServerResult{} << "Not checked yet";
    QTest::newRow("never, refreshing") << ServerResult{{}, {}, {}, true} << "Not checked yet";
    QTest::newRow("seconds ago") << ServerResult{report(), {}, ago(5), false}
                                 << "Last checked just now";
    // An error on the latest run does not change the wording, only the time counts.
    QTest::newRow("minutes ago") << ServerResult{{}, QStringLiteral("x"), ago(150), false}
                                 << "Last checked 2 min ago";
    // Two hours back is 07:26:53 UTC, 09:26 local.
    QTest::newRow("hours ago") << ServerResult{report(), {}, ago(2 * 3600), false}
                               << "Last checked 09:26";
}

void FreshnessTest::lastChecked()
{
    QFETCH(ServerResult, result);
    QFETCH(QString, text);
    QCOMPARE(lastCheckedText(result, now), text);
}

// Runs under a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(FreshnessTest)
#include "FreshnessTest.moc"
