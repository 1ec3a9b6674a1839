/*
 * Runs the real ssh client against a private sshd from SshdFixture, which starts once for the
 * whole test case. Before each test the host key is trusted again, report.json is rewritten with
 * kHealthy, and a fresh FakeFleet is built. Some tests drive a ServerMonitor from the fleet and
 * poll until the server's result is checked and no longer refreshing; others call SSHRunner
 * directly and collect its outcome through PendingRun. Each of these waits is bounded by kGuardMs.
 */
#include "FakeFleet.h"
#include "PendingRun.h"
#include "SshdFixture.h"

#include "records/HealthReportJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using namespace corvane;

namespace {

// Each wait allows a minute, since a real ssh connection can take far longer than an in-process
// fake.
constexpr int kGuardMs = 60000;

// A valid schema-1 report with two passing checks in the System group and two services.
// requiredServicesMissing relies on redis being reported stopped and postgresql not being reported
// at all.
const QByteArray kHealthy = R"({"schema":1,"host":"web-1","uptimeSeconds":93784,"overall":"ok",
"counts":{"ok":2,"warn":0,"fail":0},
"groups":[{"name":"System","status":"ok","missing":[]}],
"checks":[{"name":"disk /","status":"ok","detail":"41% used","section":"System"},
          {"name":"load","status":"ok","detail":"0.12","section":"System"}],
"services":[{"name":"nginx","state":"running","detail":"active"},
            {"name":"redis","state":"stopped","detail":"inactive"}]}
)";

// Decodes through the app's own decoder, so expected reports can be compared with ==. A fixture
// that does not decode stops the whole binary with qFatal.
HealthReport decoded(const QByteArray& json)
{
    const Result<HealthReport> report = decodeHealthReport(json);
    if (!report)
        qFatal("test report does not decode: %s", qPrintable(report.error()));
    return report.value();
}

// What a failed comparison prints.
const char* reportText(const HealthReport& report)
{
    // Static, so the returned pointer stays valid after the function returns; each call overwrites
    // the previous text.
    static QByteArray text;
    text = QJsonDocument(encodeHealthReport(report)).toJson(QJsonDocument::Compact);
    return text.constData();
}

} // namespace

// The real ssh client against a private sshd on 127.0.0.1, with the argument vector the app uses.
class RealSshdTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void healthyReport();
    void sshFailure_data();
    void sshFailure();
    void standardErrorLineOnly();
    void schemaTwoKeepsLastReport();
    void requiredServicesMissing();
    void commandThatIsAnOptionRunsNothing_data();
    void commandThatIsAnOptionRunsNothing();

private:
    [[nodiscard]] ServerProfile profile(const QString& command) const;
    // Only loopback profiles: the real ssh must never reach another address.
    std::unique_ptr<ServerMonitor> monitorFor(const ServerProfile& server);
    [[nodiscard]] static bool finished(const ServerMonitor& monitor, const QUuid& id);

    std::unique_ptr<test::SshdFixture> m_sshd;
    std::unique_ptr<test::FakeFleet> m_fleet;
};

void RealSshdTest::initTestCase()
{
    m_sshd = std::make_unique<test::SshdFixture>();
    QVERIFY2(m_sshd->start(), qPrintable(m_sshd->error()));
    // report.sh only prints report.json, so a test changes what the remote side answers by
    // rewriting that file.
    m_sshd->writeScript(QStringLiteral("report.sh"),
                        QStringLiteral("cat %1").arg(m_sshd->path(QStringLiteral("report.json"))));
}

void RealSshdTest::cleanupTestCase()
{
    m_sshd.reset();
}

void RealSshdTest::init()
{
    QVERIFY(m_sshd);
    // sshFailure rows untrust the host key, so every test starts trusted again.
    m_sshd->trustHostKey(true);
    m_sshd->writeFile(QStringLiteral("report.json"), kHealthy);
    m_fleet = std::make_unique<test::FakeFleet>(test::FakeFleet::Runs::overSsh);
}

// A profile aimed at the loopback sshd with the fixture's user, port and client key; only the
// command differs between tests.
ServerProfile RealSshdTest::profile(const QString& command) const
{
    ServerProfile server;
    server.name = QStringLiteral("loopback");
    server.host = test::SshdFixture::host();
    server.user = m_sshd->user();
    server.port = m_sshd->portText();
    server.keyFile = m_sshd->clientKey();
    server.remoteCommand = command;
    return server;
}

std::unique_ptr<ServerMonitor> RealSshdTest::monitorFor(const ServerProfile& server)
{
    // The real ssh, to the loopback sshd only.
    test::FakeFleet::Options options;
    // Sets the executable to SSHRunner's default, which healthyReport checks is /usr/bin/ssh.
    options.sshExecutable = QString::fromLatin1(SSHRunner::defaultExecutable);
    return m_fleet->monitor({server}, options);
}

// A result counts as finished once it has a check time and is not refreshing. A server with no
// entry in results is not finished.
bool RealSshdTest::finished(const ServerMonitor& monitor, const QUuid& id)
{
    const auto it = monitor.results().constFind(id);
    return it != monitor.results().constEnd() && !it->refreshing && it->lastChecked;
}

void RealSshdTest::healthyReport()
{
    const ServerProfile server = profile(m_sshd->path(QStringLiteral("report.sh")));
    const auto monitor = monitorFor(server);
    QCOMPARE(monitor->runner().executable(), QStringLiteral("/usr/bin/ssh"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(*monitor, server.id), kGuardMs);

    const ServerResult result = monitor->results().value(server.id);
    QVERIFY2(!result.error, qPrintable(result.error.value_or(QString()) + m_sshd->log()));
    QVERIFY(result.report);
    QVERIFY2(*result.report == decoded(kHealthy), reportText(*result.report));
    QCOMPARE(result.report->host.value_or(QString()), QStringLiteral("web-1"));
    QCOMPARE(result.status(), HealthStatus::ok);
    // The check time comes from the fleet's clock, so it equals that clock's now() exactly.
    QCOMPARE(result.lastChecked.value_or(QDateTime()), m_fleet->clock->now());
}

// Three ways for ssh itself to fail: an unknown host key, a closed port, and a key the server does
// not accept.
void RealSshdTest::sshFailure_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("refusedPort");
    QTest::addColumn<bool>("unauthorizedKey");

    QTest::newRow("unknown host key") << false << false << false;
    QTest::newRow("refused port") << true << true << false;
    QTest::newRow("key not authorized") << true << false << true;
}

void RealSshdTest::sshFailure()
{
    QFETCH(bool, trusted);
    QFETCH(bool, refusedPort);
    QFETCH(bool, unauthorizedKey);

    m_sshd->trustHostKey(trusted);
    const quint16 port = refusedPort ? test::SshdFixture::closedPort() : m_sshd->port();
    QVERIFY(port != 0);
    // The host key is a valid private key that authorized_keys does not list.
    const QString key =
        m_sshd->path(unauthorizedKey ? QStringLiteral("host_key") : QStringLiteral("client_key"));

    // Calls SSHRunner directly rather than through a monitor, so the raw SSHError reaches the
    // test.
    const SSHRunner runner;
    const test::PendingRun run(runner.run(test::SshdFixture::host(), m_sshd->user(),
                                          QString::number(port), key,
                                          m_sshd->path(QStringLiteral("report.sh"))));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    const auto* error = std::get_if<SSHError>(&run.outcome());
    QVERIFY2(error && error->kind() == SSHError::Kind::process, qPrintable(run.describe()));
    // ssh's wording is its own and changes with its version and with timing; what the runner
    // guarantees is that ssh's message is the error, not the runner's "no data".
    const QString message = error->errorDescription();
    QVERIFY2(!message.trimmed().isEmpty(), qPrintable(run.describe()));
    QVERIFY2(message != QLatin1String("SSH returned no data"), qPrintable(run.describe()));
}

// A remote command that writes to standard error and exits 127 must become a process error. That
// error must hold exactly that text, trailing newline kept, with exit status 127.
void RealSshdTest::standardErrorLineOnly()
{
    const QString command =
        m_sshd->writeScript(QStringLiteral("broken.sh"),
                            QStringLiteral("echo 'health agent not installed' >&2\nexit 127"));
    const SSHRunner runner;
    const test::PendingRun run(runner.run(test::SshdFixture::host(), m_sshd->user(),
                                          m_sshd->portText(), m_sshd->clientKey(), command));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == SSHOutcome(SSHError::process("health agent not installed\n", 127)),
             qPrintable(run.describe()));
}

// A good run comes first, then a report with schema 2. The refresh must set the error and keep the
// earlier report, the status must show fail, and the new check time must still be recorded.
void RealSshdTest::schemaTwoKeepsLastReport()
{
    const ServerProfile server = profile(m_sshd->path(QStringLiteral("report.sh")));
    const auto monitor = monitorFor(server);
    QTRY_VERIFY_WITH_TIMEOUT(finished(*monitor, server.id), kGuardMs);
    QVERIFY(monitor->results().value(server.id).report);

    QByteArray schemaTwo = kHealthy;
    schemaTwo.replace(R"("schema":1)", R"("schema":2)");
    m_sshd->writeFile(QStringLiteral("report.json"), schemaTwo);
    // Moves the fleet's clock forward by 300, so the refresh gets a check time that differs from
    // the first run's.
    m_fleet->clock->advance(300);
    // Kept in a variable so the test can poll isReady() until the refresh has ended.
    const QCoro::Task<> refresh = monitor->refresh(server.id);
    QTRY_VERIFY_WITH_TIMEOUT(refresh.isReady(), kGuardMs);

    const ServerResult result = monitor->results().value(server.id);
    QCOMPARE(result.error.value_or(QString()),
             QStringLiteral("Invalid health JSON. Install the remote health adapter."));
    QVERIFY(result.report);
    QVERIFY2(*result.report == decoded(kHealthy), reportText(*result.report));
    QCOMPARE(result.status(), HealthStatus::fail);
    QCOMPARE(result.lastChecked.value_or(QDateTime()), m_fleet->clock->now());
}

// nginx is reported running, redis is reported stopped, and postgresql is not reported at all. The
// monitor must add failing checks for the last two under a new group and raise the fail count and
// the overall status.
void RealSshdTest::requiredServicesMissing()
{
    ServerProfile server = profile(m_sshd->path(QStringLiteral("report.sh")));
    server.requiredServices = {QStringLiteral("nginx"), QStringLiteral("postgresql"),
                               QStringLiteral("redis")};
    const auto monitor = monitorFor(server);
    QTRY_VERIFY_WITH_TIMEOUT(finished(*monitor, server.id), kGuardMs);

    HealthReport expected = decoded(kHealthy);
    const QString section = QStringLiteral("Required services");
    expected.checks << HealthCheck{QStringLiteral("Required: postgresql"), HealthStatus::fail,
                                   QStringLiteral("Not reported by monitoring agent"), section}
                    << HealthCheck{QStringLiteral("Required: redis"), HealthStatus::fail,
                                   QStringLiteral("Stopped"), section};
    expected.groups << HealthGroup{
        section,
        HealthStatus::fail,
        {QStringLiteral("Required: postgresql"), QStringLiteral("Required: redis")}};
    // The ok and warn counts stay as they were; only fail grows, by the two added checks.
    expected.counts.fail = 2;
    expected.overall = HealthStatus::fail;

    const ServerResult result = monitor->results().value(server.id);
    QVERIFY2(!result.error, qPrintable(result.error.value_or(QString())));
    QVERIFY(result.report);
    QVERIFY2(*result.report == expected, reportText(*result.report));
    QCOMPARE(result.status(), HealthStatus::fail);
}

void RealSshdTest::commandThatIsAnOptionRunsNothing_data()
{
    // The rows place the option glued to -o, as a separate word, and behind leading blanks and a
    // tab.
    QTest::addColumn<QString>("command");
    // FILE stands for a file the local command would create.
    QTest::newRow("glued option") << QStringLiteral("-oProxyCommand=sh -c 'id > FILE'");
    QTest::newRow("option and value") << QStringLiteral("-o ProxyCommand=touch FILE");
    QTest::newRow("after blanks") << QStringLiteral(" \t-oProxyCommand=touch FILE");
}

// OpenSSH parses options after user@host, so a command starting with "-" used to run a local
// command as the user. The run must be refused before ssh starts.
void RealSshdTest::commandThatIsAnOptionRunsNothing()
{
    QFETCH(QString, command);
    // If this file exists after the run, the local command ran.
    const QString witness = m_sshd->path(QStringLiteral("local-command-ran"));
    QFile::remove(witness);
    // QString::replace changes command in place and returns it, so the profile gets the text with
    // the witness path put in.
    const ServerProfile server = profile(command.replace(QStringLiteral("FILE"), witness));
    const auto monitor = monitorFor(server);
    QTRY_VERIFY_WITH_TIMEOUT(finished(*monitor, server.id), kGuardMs);

    const ServerResult result = monitor->results().value(server.id);
    // The run must end with the settings error rather than any error from ssh.
    QCOMPARE(result.error.value_or(QString()),
             QStringLiteral("Invalid SSH settings (host, user, port or command)."));
    QVERIFY2(!QFile::exists(witness), "the local command ran");
}

QTEST_GUILESS_MAIN(RealSshdTest)
#include "RealSshdTest.moc"
