// The real ssh client against a private sshd on 127.0.0.1 whose remote command misbehaves: the
// broken server gets the right error, the healthy servers in the same monitor keep their reports.
#include "FakeFleet.h"
#include "SshdFixture.h"
#include "TestSupport.h"

#include "probe/SSHError.h"
#include "records/HealthReportJson.h"

#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr int kGuardMs = 60000;

// Short enough that a hung command costs seconds, long enough for a loopback login on a busy box.
constexpr std::chrono::milliseconds kRunLimit{6000};

// Marks a row whose error is text that ssh or the remote shell wrote: their wording is theirs
// (ssh says "closed by remote host" or "Broken pipe", depending on who noticed first), so such a
// row checks only that the text came through as the error.
const QString kTheirText = QStringLiteral("<their text>");

// What this system itself says when a run fails; ssh's own text is none of these.
[[nodiscard]] bool ourOwnText(const QString& error)
{
    return error == QLatin1String("SSH returned no data") ||
           error.startsWith(QLatin1String("Health report too large")) ||
           error == SSHError::invalidSettings().errorDescription() ||
           error == SSHError::invalidResponse().errorDescription() ||
           error.startsWith(QLatin1String("Invalid health report")) ||
           error.startsWith(QLatin1String("Could not start"));
}

} // namespace

class RealSshdFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void brokenServerBesideHealthyOnes_data();
    void brokenServerBesideHealthyOnes();
    void failureGetsItsHint_data();
    void failureGetsItsHint();

private:
    [[nodiscard]] ServerProfile profile(const QString& name, const QString& script) const;
    void verifyHealthy(const ServerMonitor& monitor, const ServerProfile& profile,
                       const char* overall) const;

    std::unique_ptr<SshdFixture> m_sshd;
};

void RealSshdFaultsTest::initTestCase()
{
    m_sshd = std::make_unique<SshdFixture>();
    QVERIFY2(m_sshd->start(), qPrintable(m_sshd->error()));
    for (const char* overall : {"ok", "warn"}) {
        const QString name = QString::fromLatin1(overall);
        m_sshd->writeFile(name + QStringLiteral(".json"), minimalReport(overall, 1, 0, 0));
        m_sshd->writeScript(name + QStringLiteral(".sh"),
                            QStringLiteral("cat ") + m_sshd->path(name + QStringLiteral(".json")));
    }
}

void RealSshdFaultsTest::cleanupTestCase()
{
    m_sshd.reset();
}

ServerProfile RealSshdFaultsTest::profile(const QString& name, const QString& script) const
{
    ServerProfile server;
    server.name = name;
    server.host = SshdFixture::host();
    server.user = m_sshd->user();
    server.port = m_sshd->portText();
    server.keyFile = m_sshd->clientKey();
    server.remoteCommand = m_sshd->path(script);
    return server;
}

void RealSshdFaultsTest::verifyHealthy(const ServerMonitor& monitor, const ServerProfile& profile,
                                       const char* overall) const
{
    const ServerResult result = monitor.results().value(profile.id);
    QVERIFY2(!result.error, qPrintable(profile.name + QStringLiteral(": ") +
                                       result.error.value_or(QString()) + m_sshd->log()));
    QVERIFY2(result.report, qPrintable(profile.name));
    QVERIFY(*result.report == decodeHealthReport(minimalReport(overall, 1, 0, 0)).value());
}

void RealSshdFaultsTest::brokenServerBesideHealthyOnes_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error"); // exactly, or kTheirText
    const QByteArray halfReport = minimalReport("ok", 1, 0, 0).chopped(30);
    const QString half = QString::fromUtf8(halfReport);
    const QString halfError = decodeHealthReport(halfReport).error();
    const QString noData = QStringLiteral("SSH returned no data");
    const QString flood = QStringLiteral("head -c 8000000 /dev/zero | tr '\\0' 'E' >&2");

    // ssh is sent SIGTERM at the limit; what came through until then is what the server gets.
    QTest::newRow("silent past the limit") << QStringLiteral("exec sleep 20") << noData;
    QTest::newRow("stderr line, then past the limit")
        << QStringLiteral("echo 'still starting' >&2; exec sleep 20")
        << QStringLiteral("still starting\n");
    QTest::newRow("half a document, then past the limit")
        << QStringLiteral("printf '%s' '%1'; exec sleep 20").arg(half) << halfError;

    QTest::newRow("half a document, then exit 0")
        << QStringLiteral("printf '%s' '%1'; exit 0").arg(half) << halfError;

    // Only the first 64 KiB of stderr is kept, cut at a character boundary.
    QTest::newRow("stderr flood, then exit 3")
        << flood + QStringLiteral("; exit 3") << QString(64 * 1024, QLatin1Char('E'));
    QTest::newRow("two-byte stderr flood cut mid-character")
        << QStringLiteral("printf x >&2; yes '%1' | tr -d '\\n' | head -c 200001 >&2; exit 1")
               .arg(QString(16, QChar(0xE9)))
        << QStringLiteral("x") + QString(32767, QChar(0xE9));

    // The command runs as a child of the login shell, which reports its death on stderr.
    QTest::newRow("remote command SIGKILLed mid-output")
        << QStringLiteral("printf '%s' '%1'; kill -KILL $$").arg(half) << halfError;
    QTest::newRow("remote command SIGKILLed before output")
        << QStringLiteral("kill -KILL $$") << kTheirText;
    // The sshd process that carries the connection, the login shell's parent.
    const QString session = QStringLiteral("read -r _ _ _ session _ < /proc/$PPID/stat; ");
    QTest::newRow("sshd session SIGKILLed mid-output")
        << session + QStringLiteral("printf '%s' '%1'; sleep 1; kill -KILL $session; exec sleep 20")
                         .arg(half)
        << halfError;
    QTest::newRow("sshd session SIGKILLed before output")
        << session + QStringLiteral("kill -KILL $session; exec sleep 20") << kTheirText;
}

void RealSshdFaultsTest::brokenServerBesideHealthyOnes()
{
    QFETCH(QString, body);
    QFETCH(QString, error);
    m_sshd->writeScript(QStringLiteral("broken.sh"), body);
    const ServerProfile before = profile(QStringLiteral("before"), QStringLiteral("ok.sh"));
    const ServerProfile broken = profile(QStringLiteral("broken"), QStringLiteral("broken.sh"));
    const ServerProfile after = profile(QStringLiteral("after"), QStringLiteral("warn.sh"));

    // Loopback profiles only: the real ssh must never reach another address.
    FakeFleet fleet{FakeFleet::Runs::overSsh};
    FakeFleet::Options options;
    options.limits.runLimit = kRunLimit;
    options.limits.killGrace = std::chrono::milliseconds(1000);
    options.sshExecutable = QString::fromLatin1(SSHRunner::defaultExecutable);
    const std::unique_ptr<ServerMonitor> started = fleet.monitor({before, broken, after}, options);
    const ServerMonitor& monitor = *started;
    QCOMPARE(monitor.runner().executable(), QStringLiteral("/usr/bin/ssh"));
    QVERIFY(settle(monitor, kGuardMs));

    const ServerResult result = monitor.results().value(broken.id);
    QVERIFY(!result.report);
    const QString shown = result.error.value_or(QString());
    if (error == kTheirText)
        QVERIFY2(!shown.trimmed().isEmpty() && !ourOwnText(shown), qPrintable(shown));
    else
        QCOMPARE(shown, error);
    verifyHealthy(monitor, before, "ok");
    verifyHealthy(monitor, after, "warn");
}

void RealSshdFaultsTest::failureGetsItsHint_data()
{
    QTest::addColumn<QString>("knownHosts"); // "trusted", "empty" or "other key"
    QTest::addColumn<QString>("port");       // "fixture" or "closed"
    QTest::addColumn<QString>("command");    // a script name in the fixture, or a command line
    QTest::addColumn<QString>("keyFile");    // "client", or a name in the fixture's dir
    // Our own words, with PORT, USER and DIR standing for the fixture's values.
    QTest::addColumn<QString>("hint");

    QTest::newRow("unknown host key")
        << "empty"
        << "fixture"
        << "ok.sh"
        << "client"
        << "Host key not known: run `ssh -p PORT USER@127.0.0.1` once in a terminal, check the "
           "fingerprint it shows, and accept it";
    QTest::newRow("changed host key")
        << "other key"
        << "fixture"
        << "ok.sh"
        << "client"
        << "The host key of 127.0.0.1 has changed: if the server was reinstalled, remove the old "
           "key with `ssh-keygen -R '[127.0.0.1]:PORT'`, then run `ssh -p PORT USER@127.0.0.1` "
           "once in a terminal and check the new fingerprint before accepting it";
    const QString notInstalled =
        QStringLiteral("The health agent is not installed on 127.0.0.1: see \"Watch your own "
                       "servers\" in the README for how");
    QTest::newRow("agent path missing") << "trusted"
                                        << "fixture"
                                        << "no-such-agent"
                                        << "client" << notInstalled;
    QTest::newRow("agent missing from the PATH") << "trusted"
                                                 << "fixture"
                                                 << "sh -c corvane-no-such-agent"
                                                 << "client" << notInstalled;
    QTest::newRow("key file missing")
        << "trusted"
        << "fixture"
        << "ok.sh"
        << "no-such-key"
        << "The key file DIR/no-such-key does not exist, so ssh tried the agent's and the default "
           "keys instead";
    QTest::newRow("nothing listens")
        << "trusted"
        << "closed"
        << "ok.sh"
        << "client"
        << "Nothing accepts ssh connections on 127.0.0.1 port PORT: check the port and that sshd "
           "runs there";
}

void RealSshdFaultsTest::failureGetsItsHint()
{
    QFETCH(QString, knownHosts);
    QFETCH(QString, port);
    QFETCH(QString, command);
    QFETCH(QString, keyFile);
    QFETCH(QString, hint);

    ServerProfile server = profile(QStringLiteral("web"), QStringLiteral("ok.sh"));
    if (command != QLatin1String("ok.sh"))
        server.remoteCommand = command.contains(QLatin1Char(' ')) ? command : m_sshd->path(command);
    if (keyFile != QLatin1String("client"))
        server.keyFile = m_sshd->path(keyFile);
    if (port == QLatin1String("closed"))
        server.port = QString::number(SshdFixture::closedPort());
    m_sshd->trustHostKey(knownHosts == QLatin1String("trusted"));
    if (knownHosts == QLatin1String("other key"))
        m_sshd->writeFile(QStringLiteral("home/.ssh/known_hosts"),
                          "[127.0.0.1]:" + m_sshd->portText().toLatin1() +
                              " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBA0oBQhZZOjLY9rLnedinLpNioNf"
                              "LnGiRYAmaIUZKtE\n");
    const auto trustAgain = qScopeGuard([this] { m_sshd->trustHostKey(true); });

    FakeFleet fleet{FakeFleet::Runs::overSsh};
    FakeFleet::Options options;
    options.limits.runLimit = kRunLimit;
    options.sshExecutable = QString::fromLatin1(SSHRunner::defaultExecutable);
    const std::unique_ptr<ServerMonitor> monitor = fleet.monitor({server}, options);
    QVERIFY(settle(*monitor, kGuardMs));

    const ServerResult result = monitor->results().value(server.id);
    QVERIFY2(result.error, qPrintable(m_sshd->log()));
    hint.replace(QStringLiteral("PORT"), server.port)
        .replace(QStringLiteral("USER"), server.user)
        .replace(QStringLiteral("DIR/"), m_sshd->path(QStringLiteral("x")).chopped(1));
    QVERIFY2(result.hint == hint, qPrintable(result.hint.value_or(QStringLiteral("(no hint)")) +
                                             QStringLiteral("\nafter: ") + *result.error));
}

QTEST_GUILESS_MAIN(RealSshdFaultsTest)
#include "RealSshdFaultsTest.moc"
