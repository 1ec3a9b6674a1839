/*
 * Drives ServerMonitor through single-server refreshes against a FakeFleet that answers, holds,
 * fails or cancels each server's runs, either directly or through scripted ssh, with a clock the
 * tests move by hand. init builds a fresh fleet for every test, and cleanup releases held runs and
 * settles the monitor before destroying it and then the fleet. The tests cover refresh calls that
 * must do nothing, the profile reaching ssh's arguments, and how exit status, stderr and output
 * become the stored error and report. They also cover settings refused before any run, which
 * status changes post a notification, and a cancelled run leaving the earlier result.
 */
#include "FakeFleet.h"
#include "TestSupport.h"

#include "records/HealthReportJson.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

using namespace corvane;

namespace {

// Upper bound in milliseconds for each settle and QTRY wait, so a run that never ends fails the
// test instead of stalling it.
constexpr int kGuardMs = 30000;

// Turns an expected report into a HealthReport so tests compare decoded values, not JSON text; a
// fixture that does not decode aborts the whole run through qFatal instead of failing one row.
HealthReport decoded(const QByteArray& json)
{
    const Result<HealthReport> report = decodeHealthReport(json);
    if (!report)
        qFatal("test report does not decode: %s", qPrintable(report.error()));
    return report.value();
}

// Compact JSON of a report, used in this file as the failure message when a stored report differs
// from the expected one.
QByteArray reportText(const HealthReport& report)
{
    return QJsonDocument(encodeHealthReport(report)).toJson(QJsonDocument::Compact);
}

const QByteArray kHealthy = test::minimalReport("ok", 4, 0, 0);
const QByteArray kWarning = test::minimalReport("warn", 3, 2, 0);
// Error texts the monitor must store word for word: the first for settings refused before ssh
// runs, the second for a report with a schema it does not take.
const QString kInvalidSettings =
    QStringLiteral("Invalid SSH settings (host, user, port or command).");
const QString kInvalidResponse =
    QStringLiteral("Invalid health JSON. Install the remote health adapter.");

// Plain byte replacement: it changes only the exact text "schema":1 with no space, so
// withSchema(kWarning, 2) yields the same report with "schema":2, and other spellings come back
// unchanged.
QByteArray withSchema(QByteArray report, int schema)
{
    return report.replace("\"schema\":1", "\"schema\":" + QByteArray::number(schema));
}

// The bytes become printf's %s argument inside single quotes, so percent signs and backslashes
// print as they are, but a single quote in them would end the quoting.
QString printing(const QByteArray& bytes)
{
    return QStringLiteral("printf '%s' '%1'").arg(QString::fromUtf8(bytes));
}

} // namespace

class RefreshCycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from a fresh fleet; tests that need ssh replace it before building their
    // monitor.
    void init();
    void cleanup();

    void unknownOrDisabledIdChangesNothing();
    void secondRefreshWhileRunningDoesNothing();
    void refreshSelectedRefreshesOnlyTheSelection();
    void passesProfileToSsh();
    void storesOutcome_data();
    void storesOutcome();
    void failureBeforeAnyRun_data();
    void failureBeforeAnyRun();
    void previousStatusDecidesNotification_data();
    void previousStatusDecidesNotification();
    void cancelledRunLeavesWhatWasShown_data();
    void cancelledRunLeavesWhatWasShown();

private:
    std::unique_ptr<test::FakeFleet> m_fleet;
    std::unique_ptr<ServerMonitor> m_monitor;
};

void RefreshCycleTest::init()
{
    m_fleet = std::make_unique<test::FakeFleet>();
    QVERIFY(m_fleet->isValid());
}

void RefreshCycleTest::cleanup()
{
    // Let held runs finish before their monitor goes.
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")})
        m_fleet->release(name);
    if (m_monitor)
        QVERIFY(test::settle(*m_monitor, kGuardMs));
    // The monitor is destroyed before the fleet it was built from.
    m_monitor.reset();
    m_fleet.reset();
}

void RefreshCycleTest::unknownOrDisabledIdChangesNothing()
{
    const ServerProfile a = m_fleet->server(QStringLiteral("A"));
    const ServerProfile d = m_fleet->server(QStringLiteral("D"), false);
    m_fleet->answer(QStringLiteral("A"), kHealthy);
    m_fleet->answer(QStringLiteral("D"), kHealthy);
    // D is disabled, so the startup refresh runs only A and results hold an entry for A alone.
    m_monitor = m_fleet->monitor({a, d});
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    QSignalSpy writes(m_monitor.get(), &ServerMonitor::resultsChanged);
    // Both tasks are ready as soon as the calls return: neither asks for a run nor writes results.
    const QCoro::Task<> unknown = m_monitor->refresh(QUuid::createUuid());
    const QCoro::Task<> disabled = m_monitor->refresh(d.id);
    QVERIFY(unknown.isReady());
    QVERIFY(disabled.isReady());
    QCOMPARE(writes.count(), 0);
    QVERIFY(!m_monitor->results().contains(d.id));
    QCOMPARE(m_monitor->results().size(), 1);
    QCOMPARE(m_fleet->runs(QStringLiteral("D")), 0);
    QCOMPARE(m_fleet->runs(QStringLiteral("A")), 1);
}

void RefreshCycleTest::secondRefreshWhileRunningDoesNothing()
{
    const ServerProfile a = m_fleet->server(QStringLiteral("A"));
    m_fleet->answer(QStringLiteral("A"), kHealthy);
    m_fleet->hold(QStringLiteral("A"));
    m_monitor = m_fleet->monitor({a});
    // The hold keeps A's startup run open, and refreshing is already true when the constructor
    // returns.
    QVERIFY(m_monitor->results().value(a.id).refreshing);
    QTRY_COMPARE_WITH_TIMEOUT(m_fleet->source->held(QStringLiteral("A")), 1, kGuardMs);

    QSignalSpy writes(m_monitor.get(), &ServerMonitor::resultsChanged);
    // While A runs, every way of asking for a refresh returns a finished task and writes nothing.
    const QCoro::Task<> again = m_monitor->refresh(a.id);
    const QCoro::Task<> all = m_monitor->refreshAll();
    const QCoro::Task<> selected = m_monitor->refreshSelected();
    QVERIFY(again.isReady());
    QVERIFY(all.isReady());
    QVERIFY(selected.isReady());
    QCOMPARE(writes.count(), 0);

    // The time of the check is taken when the run ends, not when it starts.
    m_fleet->clock->advance(90);
    const QDateTime finish = m_fleet->clock->now();
    m_fleet->release(QStringLiteral("A"));
    QVERIFY(test::settle(*m_monitor, kGuardMs));
    QCOMPARE(m_fleet->runs(QStringLiteral("A")), 1);
    // The single write is the end of the held run; the refused calls added none.
    QCOMPARE(writes.count(), 1);
    const ServerResult result = m_monitor->results().value(a.id);
    QVERIFY(!result.refreshing);
    QCOMPARE(result.lastChecked.value_or(QDateTime()), finish);
    QVERIFY(result.report);
}

void RefreshCycleTest::refreshSelectedRefreshesOnlyTheSelection()
{
    const ServerProfile a = m_fleet->server(QStringLiteral("A"));
    const ServerProfile b = m_fleet->server(QStringLiteral("B"));
    m_fleet->answer(QStringLiteral("A"), kHealthy);
    m_fleet->answer(QStringLiteral("B"), kHealthy);
    // The selection is read from the settings store under selectedKey as B's uuid text, so it must
    // be set before the monitor is built.
    m_fleet->store->set(QString::fromLatin1(ServerMonitor::selectedKey),
                        SettingsValue(uuidText(b.id)));
    m_monitor = m_fleet->monitor({a, b});
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    const QCoro::Task<> selected = m_monitor->refreshSelected();
    QTRY_VERIFY_WITH_TIMEOUT(selected.isReady(), kGuardMs);
    QCOMPARE(m_fleet->runs(QStringLiteral("A")), 1);
    // Startup gave each server one run; only B, the selected one, got a second.
    QCOMPARE(m_fleet->runs(QStringLiteral("B")), 2);
}

void RefreshCycleTest::passesProfileToSsh()
{
    // This fleet runs A through ssh, so lastArguments holds the command line the monitor built.
    m_fleet = std::make_unique<test::FakeFleet>(test::FakeFleet::Runs::overSsh);
    ServerProfile a = m_fleet->server(QStringLiteral("A"));
    a.host = QStringLiteral("::1");
    a.user = QStringLiteral("svc_monitor");
    // The port carries a leading plus and must reach ssh as 2222, and the IPv6 host is joined to
    // the user without brackets as svc_monitor@::1.
    a.port = QStringLiteral("+2222");
    a.keyFile = QStringLiteral("/etc/corvane/id_ed25519");
    m_fleet->answer(QStringLiteral("A"), kHealthy);
    m_monitor = m_fleet->monitor({a});
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    const QStringList args = m_fleet->lastArguments();
    QVERIFY2(args.size() >= 5, qPrintable(args.join(QLatin1Char(' '))));
    // Only the last five arguments are checked, so the options before them are not fixed by this
    // test.
    QCOMPARE(args.mid(args.size() - 5), QStringList({"2222", "-i", "/etc/corvane/id_ed25519",
                                                     "svc_monitor@::1", a.remoteCommand}));
}

void RefreshCycleTest::storesOutcome_data()
{
    // Each row sets the first run's script, the second run's script and the required services,
    // then the error and report the second run must leave.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<QString>("error");     // empty: none
    QTest::addColumn<QByteArray>("report"); // empty: none

    const QString healthy = printing(kHealthy);
    // Writes ssh's refusal to stderr with a CRLF ending and exits 255; the stored error keeps that
    // text as it is, line ending included.
    const QString refused = QStringLiteral(
        "printf 'ssh: connect to host 127.0.0.1 port 22: Connection refused\\r\\n' >&2\nexit 255");
    // Valid JSON with schema 1 but missing fields; the expected error is whatever
    // decodeHealthReport reports for it, not a fixed text.
    const QByteArray unreadable = R"({"schema":1,"overall":"ok"})";
    // Text before the JSON makes the whole output fail to decode, so the expected error is again
    // the decoder's own message.
    const QByteArray banner = "Welcome to web-1\n" + kWarning;

    QTest::newRow("new report replaces the last")
        << healthy << printing(kWarning) << QStringList() << QString() << kWarning;
    // Output that decodes is stored even though the exit status is 1.
    QTest::newRow("report despite exit status 1")
        << healthy << printing(kWarning) + "\nexit 1" << QStringList() << QString() << kWarning;
    // A failed run leaves the earlier report in place next to the new error.
    QTest::newRow("ssh failure keeps the last report")
        << healthy << refused << QStringList()
        << "ssh: connect to host 127.0.0.1 port 22: Connection refused\r\n"
        << kHealthy;
    // Exit 255 with no stdout and no stderr stores the fixed error SSH returned no data.
    QTest::newRow("no data keeps the last report")
        << healthy << "exit 255" << QStringList() << "SSH returned no data" << kHealthy;
    QTest::newRow("unreadable report keeps the last report")
        << healthy << printing(unreadable) << QStringList()
        << decodeHealthReport(unreadable).error() << kHealthy;
    QTest::newRow("banner before the report") << healthy << printing(banner) << QStringList()
                                              << decodeHealthReport(banner).error() << kHealthy;
    // Schemas 2 and 0 are refused with the fixed kInvalidResponse text, not a decoder message.
    QTest::newRow("schema 2 keeps the last report")
        << healthy << printing(withSchema(kWarning, 2)) << QStringList() << kInvalidResponse
        << kHealthy;
    QTest::newRow("schema 0") << healthy << printing(withSchema(kWarning, 0)) << QStringList()
                              << kInvalidResponse << kHealthy;
    // The first run fails, so no report exists yet; a good second run stores one and clears the
    // error.
    QTest::newRow("success clears the error")
        << refused << printing(kWarning) << QStringList() << QString() << kWarning;
    // After two failures the error is the second run's stderr and no report ever existed.
    QTest::newRow("failure after failure, still no report")
        << refused << "printf 'Permission denied (publickey).\\n' >&2\nexit 255" << QStringList()
        << "Permission denied (publickey).\n"
        << QByteArray();
    // The stored report is the one after the required-service policy.
    const QByteArray stopped =
        R"({"schema":1,"overall":"ok","counts":{"ok":4,"warn":0,"fail":0},"groups":[],"checks":[],)"
        R"("services":[{"name":"nginx","state":"stopped","detail":"inactive"}]})";
    // Requiring nginx while it is stopped adds one fail count, a Required services group and a
    // failing check, and turns overall from ok to fail.
    const QByteArray stoppedAfterPolicy =
        R"({"schema":1,"overall":"fail","counts":{"ok":4,"warn":0,"fail":1},)"
        R"("groups":[{"name":"Required services","status":"fail","missing":["Required: nginx"]}],)"
        R"("checks":[{"name":"Required: nginx","status":"fail","detail":"Stopped",)"
        R"("section":"Required services"}],)"
        R"("services":[{"name":"nginx","state":"stopped","detail":"inactive"}]})";
    QTest::newRow("required service stopped")
        << healthy << printing(stopped) << QStringList{"nginx"} << QString() << stoppedAfterPolicy;
}

void RefreshCycleTest::storesOutcome()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, required);
    QFETCH(QString, error);
    QFETCH(QByteArray, report);

    // What ssh's exit status, stderr and output make of a run.
    m_fleet = std::make_unique<test::FakeFleet>(test::FakeFleet::Runs::overSsh);
    ServerProfile a = m_fleet->server(QStringLiteral("A"));
    a.requiredServices = required;
    // A script applies to the next run of that server, so the second one is set only after the
    // first has settled.
    m_fleet->script(QStringLiteral("A"), first);
    m_monitor = m_fleet->monitor({a});
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    m_fleet->script(QStringLiteral("A"), second);
    // Moving the clock before the refresh shows that the stored check time belongs to the second
    // run.
    m_fleet->clock->advance(300);
    const QCoro::Task<> refresh = m_monitor->refresh(a.id);
    // refreshing is already set when refresh returns, before the run ends.
    QVERIFY(m_monitor->results().value(a.id).refreshing);
    QTRY_VERIFY_WITH_TIMEOUT(refresh.isReady(), kGuardMs);

    const ServerResult result = m_monitor->results().value(a.id);
    QVERIFY(!result.refreshing);
    QCOMPARE(result.lastChecked.value_or(QDateTime()), m_fleet->clock->now());
    QCOMPARE(result.error.value_or(QString()), error);
    // An empty expected error means no error at all, not an error with empty text.
    QCOMPARE(result.error.has_value(), !error.isEmpty());
    if (report.isEmpty()) {
        QVERIFY(!result.report);
    } else {
        QVERIFY(result.report);
        QVERIFY2(*result.report == decoded(report), reportText(*result.report).constData());
    }
    // A stored error makes the status fail whatever report is kept; otherwise the status is the
    // report's overall. In the ssh-refused row, for example, kHealthy stays stored but the status
    // is fail.
    QCOMPARE(result.status(), error.isEmpty() ? decoded(report).overall : HealthStatus::fail);
}

void RefreshCycleTest::failureBeforeAnyRun_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("executable"); // empty: the fake
    QTest::addColumn<QString>("error");

    QTest::newRow("empty host") << ""
                                << "monitor"
                                << "22"
                                << ""
                                << "" << kInvalidSettings;
    // A user starting with a dash would be read by ssh as an option, so it is refused.
    QTest::newRow("user that is an option") << "127.0.0.1"
                                            << "-oProxyCommand"
                                            << "22"
                                            << ""
                                            << "" << kInvalidSettings;
    // 70000 is above 65535, the highest TCP port.
    QTest::newRow("port out of range") << "127.0.0.1"
                                       << "monitor"
                                       << "70000"
                                       << ""
                                       << "" << kInvalidSettings;
    // A command of only whitespace counts as blank; an empty cell instead keeps the profile's own
    // command.
    QTest::newRow("blank command") << "127.0.0.1"
                                   << "monitor"
                                   << "22"
                                   << " \n "
                                   << "" << kInvalidSettings;
    // The error ends with the system's text for ENOENT, so it matches on any platform's wording.
    QTest::newRow("ssh missing") << "127.0.0.1"
                                 << "monitor"
                                 << "22"
                                 << ""
                                 << "DIR/missing/ssh"
                                 << "Could not start DIR/missing/ssh: " + qt_error_string(ENOENT);
}

void RefreshCycleTest::failureBeforeAnyRun()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, command);
    QFETCH(QString, executable);
    QFETCH(QString, error);

    // Settings ssh cannot run with, and an ssh that cannot start.
    m_fleet = std::make_unique<test::FakeFleet>(test::FakeFleet::Runs::overSsh);
    ServerProfile a = m_fleet->server(QStringLiteral("A"));
    a.host = host;
    a.user = user;
    a.port = port;
    if (!command.isEmpty())
        a.remoteCommand = command;
    m_fleet->answer(QStringLiteral("A"), kHealthy);
    test::FakeFleet::Options options;
    if (!executable.isEmpty()) {
        // DIR is replaced with the fleet's path in both the executable and the expected message,
        // so the two still match.
        options.sshExecutable = executable.replace(QStringLiteral("DIR"), m_fleet->path({}));
        error.replace(QStringLiteral("DIR"), m_fleet->path({}));
    }
    m_monitor = m_fleet->monitor({a}, options);
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    const ServerResult result = m_monitor->results().value(a.id);
    QCOMPARE(result.error.value_or(QString()), error);
    QVERIFY(!result.report);
    QCOMPARE(result.status(), HealthStatus::fail);
    // The check time is still recorded, yet the fake server never runs: the failure is stored
    // without reaching it.
    QCOMPARE(result.lastChecked.value_or(QDateTime()), m_fleet->clock->now());
    QCOMPARE(m_fleet->runs(QStringLiteral("A")), 0);
}

void RefreshCycleTest::previousStatusDecidesNotification_data()
{
    // steps are the answers given in order, the first one to the startup run; posted is each
    // expected notification as title and body joined by a pipe.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("notifications");
    QTest::addColumn<QStringList>("posted");

    const QString warning = QStringLiteral("web-1: Warning|0 failures, 2 warnings");
    const QString critical = QStringLiteral("web-1: Critical|3 failures, 1 warnings");
    // The body is the cleaned error: the trailing line feed ssh printed is gone.
    const QString unreachable = QStringLiteral("web-1 unreachable|lost");
    using L = QStringList;
    // A first result never posts, whatever its status, because there is no earlier status to
    // compare with.
    QTest::newRow("first result critical") << L{"critical"} << true << L{};
    QTest::newRow("first result unreachable") << L{"down"} << true << L{};
    QTest::newRow("healthy to warning") << L{"ok", "warn"} << true << L{warning};
    QTest::newRow("healthy to critical") << L{"ok", "critical"} << true << L{critical};
    // Applying the policy to the stopped report makes counts 5 ok, 0 warn, 1 fail, hence the body
    // 1 failures, 0 warnings.
    QTest::newRow("required service stops")
        << L{"ok", "stopped"} << true << L{"web-1: Critical|1 failures, 0 warnings"};
    // Moving between warning and critical, or back to healthy, posts nothing.
    QTest::newRow("warning to critical") << L{"warn", "critical"} << true << L{};
    QTest::newRow("critical to warning") << L{"critical", "warn"} << true << L{};
    QTest::newRow("back to healthy") << L{"warn", "ok"} << true << L{};
    // The second failure in a row posts nothing because the previous status is already
    // unreachable.
    QTest::newRow("healthy to unreachable, twice")
        << L{"ok", "down", "down"} << true << L{unreachable};
    QTest::newRow("warning to unreachable") << L{"warn", "down"} << true << L{unreachable};
    // Critical to unreachable is silent, while warning to unreachable posts.
    QTest::newRow("critical to unreachable") << L{"critical", "down"} << true << L{};
    QTest::newRow("unreachable, healthy, warning")
        << L{"ok", "down", "ok", "warn"} << true << L{unreachable, warning};
    // With notifications off no step posts, even the changes that post in the rows above.
    QTest::newRow("notifications off") << L{"ok", "warn", "ok", "down"} << false << L{};
}

void RefreshCycleTest::previousStatusDecidesNotification()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, notifications);
    QFETCH(QStringList, posted);

    // nginx is required and running, except in "stopped".
    const auto report = [](const char* overall, int ok, int warn, int fail, const char* nginx) {
        return QStringLiteral(
                   R"({"schema":1,"overall":"%1","counts":{"ok":%2,"warn":%3,"fail":%4},)"
                   R"("groups":[],"checks":[],)"
                   R"("services":[{"name":"nginx","state":"%5","detail":""}]})")
            .arg(QLatin1String(overall))
            .arg(ok)
            .arg(warn)
            .arg(fail)
            .arg(QLatin1String(nginx))
            .toUtf8();
    };
    const QHash<QString, QByteArray> reports{
        {"ok", report("ok", 5, 0, 0, "running")},
        {"warn", report("warn", 3, 2, 0, "running")},
        {"critical", report("fail", 1, 1, 3, "running")},
        {"stopped", report("ok", 5, 0, 0, "stopped")},
    };
    // down makes A's next run fail with stderr lost and exit status 255; any other step answers
    // with the matching report.
    const auto answer = [&](const QString& step) {
        if (step == QLatin1String("down"))
            m_fleet->fail(QStringLiteral("A"), QStringLiteral("lost"), 255);
        else
            m_fleet->answer(QStringLiteral("A"), reports.value(step));
    };

    ServerProfile a = m_fleet->server(QStringLiteral("A"));
    a.name = QStringLiteral("web-1");
    a.requiredServices = {QStringLiteral("nginx")};
    // The first step answers the startup run, made while the monitor is built.
    answer(steps.first());
    test::FakeFleet::Options options;
    options.notifications = notifications;
    m_monitor = m_fleet->monitor({a}, options);
    QVERIFY(test::settle(*m_monitor, kGuardMs));
    // Each later step is one explicit refresh, awaited before the next begins.
    for (const QString& step : steps.mid(1)) {
        answer(step);
        const QCoro::Task<> refresh = m_monitor->refresh(a.id);
        QTRY_VERIFY_WITH_TIMEOUT(refresh.isReady(), kGuardMs);
    }
    QStringList actual;
    for (const test::RecordingNotifier::Posted& post : m_fleet->notifier->posted())
        actual.append(post.title + QLatin1Char('|') + post.body);
    QCOMPARE(actual, posted);
}

void RefreshCycleTest::cancelledRunLeavesWhatWasShown_data()
{
    QTest::addColumn<bool>("firstRun");
    QTest::newRow("after a report") << false;
    QTest::newRow("the first run") << true;
}

// A run its source stopped before it ended says nothing about the server: no error, no new
// check time, and the server is no longer refreshing.
void RefreshCycleTest::cancelledRunLeavesWhatWasShown()
{
    QFETCH(bool, firstRun);

    const ServerProfile a = m_fleet->server(QStringLiteral("A"));
    m_fleet->answer(QStringLiteral("A"), kHealthy);
    // For the first run the hold is set before the monitor exists, so the startup run is the one
    // held.
    if (firstRun)
        m_fleet->hold(QStringLiteral("A"));
    m_monitor = m_fleet->monitor({a});
    std::optional<ServerResult> before;
    // Otherwise startup ends with a report, then a second run is held after the clock moves, so a
    // new check time would show.
    if (!firstRun) {
        QVERIFY(test::settle(*m_monitor, kGuardMs));
        before = m_monitor->result(a.id);
        QVERIFY(before && before->report);
        m_fleet->hold(QStringLiteral("A"));
        m_fleet->clock->advance(300);
        // The returned task is not kept; the test follows the run through results and the fleet.
        m_monitor->refresh(a.id);
    }
    QVERIFY(m_monitor->results().value(a.id).refreshing);
    QTRY_COMPARE_WITH_TIMEOUT(m_fleet->source->held(QStringLiteral("A")), 1, kGuardMs);

    QSignalSpy changed(m_monitor.get(), &ServerMonitor::resultChanged);
    // Cancelling from the source ends the run without any answer.
    m_fleet->source->cancel(QStringLiteral("A"));
    QVERIFY(test::settle(*m_monitor, kGuardMs));
    // Exactly one resultChanged: the write that clears refreshing.
    QCOMPARE(changed.count(), 1);
    // For the first run before is empty, so the result must be empty again; otherwise it must
    // equal the earlier result exactly.
    QVERIFY(m_monitor->result(a.id) == before);
    // A cancelled run posts no notification.
    QVERIFY(m_fleet->notifier->posted().isEmpty());
}

QTEST_GUILESS_MAIN(RefreshCycleTest)
#include "RefreshCycleTest.moc"
