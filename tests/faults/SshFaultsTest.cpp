// Broken ssh runs next to healthy ones: the broken server gets the right error, the others keep
// their results.
#include "FakeFleet.h"
#include "TestSupport.h"

#include "records/HealthReportJson.h"

#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Not a raw string: moc counts the braces inside one.
const QByteArray kHalfReport = "{\"schema\":1,\"overall\":\"ok\",\"counts\":{\"ok\":3,\"wa";

// The fake ssh is the shell that runs the remote command itself (no extra process between), and
// the command sources the server's script, so a script that kills $$ kills what the monitor
// started.
class Fleet
{
public:
    // Registers the script before fetching the profile, then prefixes ". " so the remote command
    // sources the script in the very shell the monitor launched; exit and kill $$ then end that
    // process, not a subshell.
    ServerProfile server(const QString& name, const QString& body) const
    {
        m_fleet.script(name, body);
        ServerProfile profile = m_fleet.server(name);
        profile.remoteCommand = QStringLiteral(". ") + profile.remoteCommand;
        return profile;
    }

    ServerProfile healthy(const QString& name, const char* overall) const
    {
        // The report goes in as the argument of printf '%s', so a % in the JSON is not read as a
        // format; being inside single quotes, it must contain no single quote.
        return server(name, QStringLiteral("printf '%s' '%1'")
                                .arg(QString::fromUtf8(minimalReport(overall, 1, 0, 0))));
    }

    std::unique_ptr<ServerMonitor> monitor(const QList<ServerProfile>& servers)
    {
        FakeFleet::Options options;
        // Short enough that a hung server costs a second, long enough for 55 starts on a busy box.
        options.limits.runLimit = std::chrono::milliseconds(3000);
        // Extra time after the 3000 ms run limit; the row whose script ignores TERM depends on
        // this to end within the settle timeout.
        options.limits.killGrace = std::chrono::milliseconds(500);
        return m_fleet.monitor(servers, options);
    }

private:
    FakeFleet m_fleet{FakeFleet::Runs::overSsh};
};

// QVERIFY and QCOMPARE return only from this helper on failure, so the calling test keeps going
// but is still marked failed; the server name goes into the message to tell the failing server
// apart.
void verifyHealthy(const ServerMonitor& monitor, const ServerProfile& profile, HealthStatus overall)
{
    const ServerResult result = monitor.results().value(profile.id);
    QVERIFY2(!result.error,
             qPrintable(profile.name + QStringLiteral(": ") + result.error.value_or(QString())));
    QVERIFY2(result.report, qPrintable(profile.name));
    QCOMPARE(result.report->overall, overall);
}

} // namespace

class SshFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void brokenServerAmongHealthyOnes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        const QString half = QString::fromUtf8(kHalfReport);
        // The expected text for a truncated document comes from the decoder itself, so these rows
        // follow whatever message it gives rather than a copied literal.
        const QString halfError = decodeHealthReport(kHalfReport).error();

        QTest::newRow("SIGKILL mid-output")
            << QStringLiteral("printf '%s' '%1'; kill -KILL $$").arg(half) << halfError;
        // Empty stdout gives the fixed no-data message instead of a decode error.
        QTest::newRow("SIGKILL before output")
            << QStringLiteral("kill -KILL $$") << QStringLiteral("SSH returned no data");
        QTest::newRow("half a document, then exit 0")
            << QStringLiteral("printf '%s' '%1'; exit 0").arg(half) << halfError;
        QTest::newRow("half a document, then exit 255")
            << QStringLiteral("printf '%s' '%1'; echo 'Connection reset' >&2; exit 255").arg(half)
            << halfError;
        // The expected error is the stderr text gathered before the run limit ends it; exec
        // replaces the shell with sleep, so stopping the started process stops the sleep too.
        QTest::newRow("stops answering after connecting")
            << QStringLiteral("echo 'Connected' >&2; exec sleep 60")
            << QStringLiteral("Connected\n");
        QTest::newRow("stops answering and ignores SIGTERM")
            << QStringLiteral("trap '' TERM; exec sleep 60")
            << QStringLiteral("SSH returned no data");
        // 8,000,000 bytes of 'E' on stderr, but the expected error is exactly the first 64 × 1024
        // of them with no newline, since tr writes none.
        QTest::newRow("stderr flood, no output")
            << QStringLiteral("head -c 8000000 /dev/zero | tr '\\0' 'E' >&2; exit 255")
            << QString(64 * 1024, QLatin1Char('E'));
    }

    void brokenServerAmongHealthyOnes()
    {
        QFETCH(QString, body);
        QFETCH(QString, error);
        Fleet fleet;
        const ServerProfile before = fleet.healthy(QStringLiteral("before"), "ok");
        const ServerProfile broken = fleet.server(QStringLiteral("broken"), body);
        const ServerProfile after = fleet.healthy(QStringLiteral("after"), "warn");
        auto monitor = fleet.monitor({before, broken, after});
        // Rows that hang end after the 3 s run limit plus grace, well inside 30 s.
        QVERIFY(settle(*monitor, 30000));

        const ServerResult result = monitor->results().value(broken.id);
        QVERIFY(!result.report);
        QCOMPARE(result.error.value_or(QString()), error);
        verifyHealthy(*monitor, before, HealthStatus::ok);
        verifyHealthy(*monitor, after, HealthStatus::warn);
    }

    // A flood on stderr next to a good report does not stall the run or spoil the report.
    void stderrFloodWithGoodReport()
    {
        Fleet fleet;
        // The script writes all 8 MB to stderr before stdout gets anything, so the report arrives
        // only if stderr keeps being read; the report is fail with counts 0, 0, 1.
        const ServerProfile noisy = fleet.server(
            QStringLiteral("noisy"),
            QStringLiteral("head -c 8000000 /dev/zero | tr '\\0' 'E' >&2; printf '%s' '%1'")
                .arg(QString::fromUtf8(minimalReport("fail", 0, 0, 1))));
        const ServerProfile quiet = fleet.healthy(QStringLiteral("quiet"), "ok");
        auto monitor = fleet.monitor({noisy, quiet});
        QVERIFY(settle(*monitor, 30000));
        verifyHealthy(*monitor, noisy, HealthStatus::fail);
        verifyHealthy(*monitor, quiet, HealthStatus::ok);
    }

    void fiftyServersFailAtOnce()
    {
        Fleet fleet;
        QList<ServerProfile> servers;
        QList<ServerProfile> healthy;
        for (int i = 0; i < 50; ++i)
            servers.append(fleet.server(QStringLiteral("down-%1").arg(i),
                                        QStringLiteral("echo 'ssh: connect to host down-%1: "
                                                       "Connection refused' >&2; exit 255")
                                            .arg(i)));
        for (int i = 0; i < 5; ++i) {
            healthy.append(fleet.healthy(QStringLiteral("up-%1").arg(i), "ok"));
            // Inserting at 0, 10, 20, 30, 40 into a list that grows by one each time puts a
            // healthy server in front of every nine down ones: up-0 at 0, up-1 at 10 after down-0
            // to down-8.
            servers.insert(i * 10, healthy.last());
        }
        auto monitor = fleet.monitor(servers);
        // Longer than the other tests because 55 runs start together.
        QVERIFY(settle(*monitor, 60000));

        for (const ServerProfile& profile : servers) {
            if (profile.name.startsWith(QStringLiteral("up-"))) {
                verifyHealthy(*monitor, profile, HealthStatus::ok);
                continue;
            }
            const ServerResult result = monitor->results().value(profile.id);
            QVERIFY2(!result.report, qPrintable(profile.name));
            // The expected error is the script's stderr line with the newline echo adds; the host
            // name matches because each script was built from the same down-%1 name.
            QCOMPARE(
                result.error.value_or(QString()),
                QStringLiteral("ssh: connect to host %1: Connection refused\n").arg(profile.name));
        }
    }
};

QTEST_GUILESS_MAIN(SshFaultsTest)
#include "SshFaultsTest.moc"
