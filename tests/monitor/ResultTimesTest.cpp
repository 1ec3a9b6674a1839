/*
 * Drives one monitored server through a table of runs on a fake fleet and checks what each
 * finished refresh keeps: status, when it was last checked, since when the status holds, the kept
 * report with its time, and the hint. Each table row says how the server answers and which earlier
 * runs' clock times since and lastReportAt must equal. A second test holds a run open to show a
 * started refresh changes only the refreshing flag. A third runs a one-off probe over ssh and
 * checks it touches neither the monitor's results nor its signals.
 */
#include "FakeFleet.h"
#include "Printers.h"
#include "TestSupport.h"

#include "monitor/ServerProbe.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <functional>

using namespace corvane;

// What a finished refresh records beside the report: since when the status holds, when the kept
// report came, and the advice for the error. The fleet's clock moves only when the test says.
class ResultTimesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timesAndHintsFollowTheRuns();
    void startingARefreshMovesNothing();
    void probeStoresNothing();
};

namespace {

// How the server answers a run.
using Answer = std::function<void(const test::FakeFleet&, const QString& name)>;

// Captures the output by value so the answer outlives the caller's array; applying it hands that
// output to fleet.answer for the named server.
Answer printing(const QByteArray& output)
{
    return
        [output](const test::FakeFleet& fleet, const QString& name) { fleet.answer(name, output); };
}

// Like printing, but applying it calls fleet.fail, so the run ends as an error with this message
// and exit status.
Answer failing(const QString& message, int exitStatus)
{
    return [message, exitStatus](const test::FakeFleet& fleet, const QString& name) {
        fleet.fail(name, message, exitStatus);
    };
}

struct Step
{
    const char* what;
    Answer answer;
    HealthStatus status;
    // Indexes of the steps whose clock time is expected; -1 for none.
    int since;
    // Index into the same recorded times for when the kept report arrived; it stays on an older
    // step while runs give no report, e.g. 1 through the failures at steps 2 to 4.
    int lastReportAt;
    // The start of the hint, or null for none.
    QString hint;
};

} // namespace

void ResultTimesTest::timesAndHintsFollowTheRuns()
{
    test::FakeFleet fleet;
    QVERIFY(fleet.isValid());
    const ServerProfile web = fleet.server(QStringLiteral("web"));
    const Answer ok = printing(test::minimalReport("ok", 3));
    const QString none;
    // Traced: steps 0 and 1 are ok, so since stays 0 while lastReportAt moves to 1; step 2 turns
    // fail, so since jumps to 2 and stays through steps 3 and 4 while the step 1 report is kept;
    // step 5 warns, moving both to 5; step 7's schema 2 output is refused, so status fails with
    // since 7 and the step 6 report stays.
    const QList<Step> steps{
        {"first report", ok, HealthStatus::ok, 0, 0, none},
        {"same status again", ok, HealthStatus::ok, 0, 1, none},
        {"ssh cannot connect",
         failing(QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused"), 255),
         HealthStatus::fail, 2, 1, QStringLiteral("Nothing accepts ssh connections on 127.0.0.1")},
        // Only the exit status says "not found" here: dash's words are not bash's.
        {"agent missing, a failure again",
         failing(QStringLiteral("sh: 1: /opt/corvane/health: not found"), 127), HealthStatus::fail,
         2, 1, QStringLiteral("The health agent is not installed on 127.0.0.1")},
        {"not a report", printing("Welcome to web\r\n\033[1mhello\n"), HealthStatus::fail, 2, 1,
         QStringLiteral("The command printed this instead of a health report: Welcome to web")},
        {"a warning report", printing(test::minimalReport("warn", 2, 1)), HealthStatus::warn, 5, 5,
         none},
        {"another warning report", printing(test::minimalReport("warn", 1, 2)), HealthStatus::warn,
         5, 6, none},
        {"schema 2",
         printing(
             R"({"schema":2,"overall":"ok","counts":{"ok":0,"warn":0,"fail":0},"groups":[],"checks":[]})"),
         HealthStatus::fail, 7, 6, none},
    };

    QList<QDateTime> times;
    // The first answer must be set before the monitor exists, since its first settle is step 0's
    // run; that run's time is recorded first to match.
    steps.first().answer(fleet, QStringLiteral("web"));
    times << fleet.clock->now();
    auto monitor = fleet.monitor({web});
    QVERIFY(test::settle(*monitor));
    QCOMPARE(monitor->now(), fleet.clock->now());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        // Step 0 was the monitor's first run; each later step moves the clock 300 on, records the
        // new time, sets the answer and waits for the refresh to finish.
        if (i > 0) {
            fleet.clock->advance(300);
            times << fleet.clock->now();
            step.answer(fleet, QStringLiteral("web"));
            QCoro::waitFor(monitor->refresh(web.id));
        }
        const std::optional<ServerResult> result = monitor->result(web.id);
        QVERIFY2(result, step.what);
        QVERIFY2(!result->refreshing, step.what);
        QVERIFY2(result->status() == step.status, step.what);
        QCOMPARE(result->lastChecked, std::optional(times.at(i)));
        QVERIFY2(result->since == times.at(step.since), step.what);
        // A report must be present even after failures, because the one from an earlier run is
        // kept.
        QVERIFY2(result->report, step.what);
        QVERIFY2(result->lastReportAt == times.at(step.lastReportAt), step.what);
        if (step.hint.isNull()) {
            QVERIFY2(!result->hint, qPrintable(result->hint.value_or(QString())));
        } else {
            QVERIFY2(result->hint && result->hint->startsWith(step.hint),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what),
                                                             result->hint.value_or("(none)"))));
            // The not-a-report output holds a carriage return and escape characters; the hint must
            // quote the text without them.
            QVERIFY2(!result->hint->contains(QLatin1Char('\r')) &&
                         !result->hint->contains(QLatin1Char('\033')),
                     qPrintable(*result->hint));
        }
    }
}

void ResultTimesTest::startingARefreshMovesNothing()
{
    test::FakeFleet fleet;
    QVERIFY(fleet.isValid());
    const ServerProfile web = fleet.server(QStringLiteral("web"));
    fleet.answer(QStringLiteral("web"), test::minimalReport("ok", 3));
    auto monitor = fleet.monitor({web});
    QVERIFY(test::settle(*monitor));
    const ServerResult before = *monitor->result(web.id);

    fleet.clock->advance(600);
    fleet.hold(QStringLiteral("web"));
    monitor->refresh(web.id);
    ServerResult during = *monitor->result(web.id);
    QVERIFY(during.refreshing);
    // Clearing the flag lets the whole result be compared with the earlier one: nothing else may
    // move while the run is open.
    during.refreshing = false;
    QVERIFY(during == before);

    fleet.release(QStringLiteral("web"));
    QVERIFY(test::settle(*monitor));
    const ServerResult after = *monitor->result(web.id);
    QCOMPARE(after.since, before.since);
    // The status is still ok, so since keeps its old time while lastReportAt takes the clock
    // advanced by 600.
    QCOMPARE(after.lastReportAt, std::optional(fleet.clock->now()));
}

// The one-run probe a connection test uses (over ssh): read as a refresh reads it, kept by nobody.
void ResultTimesTest::probeStoresNothing()
{
    test::FakeFleet fleet{test::FakeFleet::Runs::overSsh};
    QVERIFY(fleet.isValid());
    ServerProfile web = fleet.server(QStringLiteral("web"));
    fleet.answer(QStringLiteral("web"), test::minimalReport("ok", 3));
    auto monitor = fleet.monitor({web});
    QVERIFY(test::settle(*monitor));
    const auto results = monitor->results();
    int changes = 0;
    connect(monitor.get(), &ServerMonitor::resultsChanged, this, [&] { ++changes; });

    web.requiredServices = {QStringLiteral("nginx")};
    const ProbeOutcome healthy = QCoro::waitFor(probeServer(monitor->runner(), web));
    QVERIFY(healthy.report);
    // The report itself is ok, but the probe reads it as a refresh does, with the
    // required-services policy, so the missing nginx makes it fail; still no error and no hint.
    QCOMPARE(healthy.report->overall, HealthStatus::fail);
    QVERIFY(!healthy.error);
    QVERIFY(!healthy.hint);

    fleet.script(QStringLiteral("web"),
                 QStringLiteral("echo 'sh: 1: agent: not found' >&2\nexit 127"));
    const ProbeOutcome missing = QCoro::waitFor(probeServer(monitor->runner(), web));
    QVERIFY(!missing.report);
    // The error is the run's stderr as written, trailing newline included; the hint follows from
    // exit status 127.
    QCOMPARE(missing.error, std::optional(QStringLiteral("sh: 1: agent: not found\n")));
    QVERIFY(missing.hint &&
            missing.hint->startsWith(QLatin1String("The health agent is not installed")));

    QCOMPARE(changes, 0);
    QVERIFY(monitor->results() == results);
    // One run from the monitor's first settle plus the two probes.
    QCOMPARE(fleet.runs(QStringLiteral("web")), 3);
}

QTEST_GUILESS_MAIN(ResultTimesTest)
#include "ResultTimesTest.moc"
