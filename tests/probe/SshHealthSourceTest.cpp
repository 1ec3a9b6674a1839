/*
 * Checks SshHealthSource in two ways. read() alone turns each SSHOutcome alternative into the
 * SourceOutcome a caller sees, decoding report bytes and mapping every error to a SourceFailure
 * kind, message, exit status and answer. fetch() runs a fake ssh through a real SSHRunner for a
 * ServerProfile and returns a QCoro task. The fetch test drops the source right after starting the
 * run and awaits the task from a detached coroutine, so the result must arrive without the source.
 */
#include "TestSupport.h"

#include "records/HealthReportJson.h"
#include "sources/SshHealthSource.h"

#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace corvane;

// Both variants are QTest data columns, so both must be registered metatypes.
Q_DECLARE_METATYPE(corvane::SSHOutcome)
Q_DECLARE_METATYPE(corvane::SourceOutcome)

namespace {

constexpr int kGuardMs = 20000;

// Built once and shared by the rows; decoded() relies on it parsing as a report.
const QByteArray kReport = test::minimalReport("warn", 3, 1, 0);

// value() assumes the bytes decode, so this is used only on bytes meant to be a valid report, to
// build the expected outcome.
HealthReport decoded(const QByteArray& bytes)
{
    return decodeHealthReport(bytes).value();
}

SourceOutcome failure(SourceFailure::Kind kind, const QString& message,
                      std::optional<int> exitStatus = {}, const QByteArray& answer = {})
{
    return SourceFailure::of(kind, message, exitStatus, answer);
}

// Text for failure output: either "a report", or the failure's kind as a number, its exit status
// or none, its message and the answer's length.
QString describe(const SourceOutcome& outcome)
{
    if (std::holds_alternative<HealthReport>(outcome))
        return QStringLiteral("a report");
    const SourceFailure& failure = std::get<SourceFailure>(outcome);
    return QStringLiteral("failure %1 (exit status %2): %3 [answer %4 bytes]")
        .arg(static_cast<int>(failure.kind))
        .arg(failure.exitStatus ? QString::number(*failure.exitStatus) : QStringLiteral("none"))
        .arg(failure.message)
        .arg(failure.answer.size());
}

} // namespace

class SshHealthSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryRunOutcome_data();
    void readsEveryRunOutcome();
    void fetchRunsTheProfilesCommand_data();
    void fetchRunsTheProfilesCommand();
};

void SshHealthSourceTest::readsEveryRunOutcome_data()
{
    QTest::addColumn<SSHOutcome>("run");
    QTest::addColumn<SourceOutcome>("expected");

    using Kind = SourceFailure::Kind;
    // Only the schema number changes, so the decoding fails on the schema alone and maps to
    // unsupportedSchema with an empty message.
    const QByteArray schemaTwo = QByteArray(kReport).replace("\"schema\":1", "\"schema\":2");
    // A login banner ahead of valid JSON means the bytes are not a report. The expected message is
    // whatever decodeHealthReport reports for them.
    const QByteArray banner = "Last login: Sun Dec 13\n" + kReport;

    QTest::newRow("a report") << SSHOutcome(kReport) << SourceOutcome(decoded(kReport));
    QTest::newRow("schema 2") << SSHOutcome(schemaTwo)
                              << failure(Kind::unsupportedSchema, QString());
    // The answer goes along, so that the hint can quote what was printed instead.
    QTest::newRow("not a report") << SSHOutcome(banner)
                                  << failure(Kind::notReport, decodeHealthReport(banner).error(),
                                             {}, banner);
    QTest::newRow("ssh could not start")
        << SSHOutcome(PlatformError{QStringLiteral("Could not start /x/ssh: No such file")})
        << failure(Kind::couldNotStart, QStringLiteral("Could not start /x/ssh: No such file"));
    QTest::newRow("settings ssh cannot run")
        << SSHOutcome(SSHError::invalidSettings())
        << failure(Kind::invalidSettings,
                   QStringLiteral("Invalid SSH settings (host, user, port or command)."));
    QTest::newRow("exited with a status")
        << SSHOutcome(SSHError::process(QStringLiteral("Permission denied (publickey).\n"), 255))
        << failure(Kind::failed, QStringLiteral("Permission denied (publickey).\n"), 255);
    // With no exit status, as when a signal ended ssh, the SourceFailure also carries none.
    QTest::newRow("killed by a signal") << SSHOutcome(SSHError::process(QStringLiteral("dying\n")))
                                        << failure(Kind::failed, QStringLiteral("dying\n"));
    QTest::newRow("stopped at the run limit")
        << SSHOutcome(SSHError::timedOut(QStringLiteral("still connecting\n")))
        << failure(Kind::timedOut, QStringLiteral("still connecting\n"));
    QTest::newRow("over its own cap")
        << SSHOutcome(SSHError::tooLarge())
        << failure(Kind::tooLarge, QStringLiteral("Health report too large (over 16 MiB)"));
    // The byte limit is written into the message: 2 * 1024 * 1024 appears as 2 MiB.
    QTest::newRow("over the budget of all runs")
        << SSHOutcome(SSHError::overBudget(2 * 1024 * 1024))
        << failure(Kind::overBudget,
                   QStringLiteral("Health report not read: the reports being read at once exceed "
                                  "2 MiB; lower \"Connections at once\" or check which server "
                                  "prints this much"));
}

void SshHealthSourceTest::readsEveryRunOutcome()
{
    QFETCH(SSHOutcome, run);
    QFETCH(SourceOutcome, expected);
    // read is static and needs no runner, so these rows test the mapping alone.
    const SourceOutcome read = SshHealthSource::read(run);
    QVERIFY2(read == expected, qPrintable(describe(read) + " instead of " + describe(expected)));
}

void SshHealthSourceTest::fetchRunsTheProfilesCommand_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<SourceOutcome>("expected");

    QTest::newRow("prints a report")
        << QStringLiteral("printf '%s' '%1'").arg(QString::fromUtf8(kReport))
        << SourceOutcome(decoded(kReport));
    QTest::newRow("agent missing")
        << QStringLiteral("echo 'sh: 1: health: not found' >&2\nexit 127")
        << failure(SourceFailure::Kind::failed, QStringLiteral("sh: 1: health: not found\n"), 127);
}

void SshHealthSourceTest::fetchRunsTheProfilesCommand()
{
    QFETCH(QString, body);
    QFETCH(SourceOutcome, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fake ssh checks that it was handed the profile's login and command.
    const QString ssh = test::writeFakeSsh(
        dir.path(), QStringLiteral("case \"$*\" in *'ops@127.0.0.1 /opt/health'*) ;;\n"
                                   "*) echo \"wrong arguments: $*\" >&2; exit 99 ;; esac\n") +
                        body);
    ServerProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("ops");
    profile.remoteCommand = QStringLiteral("/opt/health");
    auto source = std::make_unique<SshHealthSource>(SSHRunner(ssh));
    QCoro::Task<SourceOutcome> task = source->fetch(profile);
    // The run keeps what it needs: the source may go while it is under way.
    source.reset();
    std::optional<SourceOutcome> read;
    // The task is moved into the coroutine's parameter, so it lives in that coroutine frame until
    // it finishes. into refers to read, which stays in scope while QTRY spins the event loop.
    [](QCoro::Task<SourceOutcome> run, std::optional<SourceOutcome>& into) -> QCoro::Task<> {
        into = co_await run;
    }(std::move(task), read);
    QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), kGuardMs);
    QVERIFY2(*read == expected, qPrintable(describe(*read) + " instead of " + describe(expected)));
}

QTEST_GUILESS_MAIN(SshHealthSourceTest)
#include "SshHealthSourceTest.moc"
