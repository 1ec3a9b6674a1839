/*
 * Drives SSHRunner against fake ssh scripts written into a fresh temporary directory and checks
 * what each run yields: the argument vector passed to ssh, rejection of bad settings before any
 * process starts, how stdout, stderr and exit status become an SSHOutcome, start failures, the
 * terminate-then-kill run limit, the 16 MiB output cap, the 64 KiB stderr cut, children left
 * holding the pipes, and a closed standard input. Each test builds a runner, wraps runner.run() in
 * test::PendingRun, spins the event loop with QTRY until it is done, then compares the outcome.
 * Fakes leave evidence such as argv, started, signals and leftover.pids in the directory, which
 * init() creates and cleanup() removes after killing the listed children.
 */
#include "PendingRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;

// Registered so SSHOutcome can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(corvane::SSHOutcome)

namespace {

// Upper bound in milliseconds for each QTRY wait. It sits well above the run limits the tests set,
// so reaching it means the run never finished rather than that a limit was slow.
constexpr int kGuardMs = 20000;

// Builds the argument vector the runner is expected to hand to ssh: the fixed options, then -p and
// the port, then the key arguments (none, or -i and a path), then user@host and the command as one
// final argument. For example, port "22", no key, "u@h" and "/opt/health" give the thirteen fixed
// items followed by "u@h" and "/opt/health".
QStringList sshArguments(const QString& port, const QStringList& key, const QString& destination,
                         const QString& command)
{
    QStringList args{QStringLiteral("-T"),
                     QStringLiteral("-o"),
                     QStringLiteral("BatchMode=yes"),
                     QStringLiteral("-o"),
                     QStringLiteral("StrictHostKeyChecking=yes"),
                     QStringLiteral("-o"),
                     QStringLiteral("ConnectTimeout=8"),
                     QStringLiteral("-o"),
                     QStringLiteral("ServerAliveInterval=5"),
                     QStringLiteral("-o"),
                     QStringLiteral("ServerAliveCountMax=2"),
                     QStringLiteral("-p"),
                     port};
    // key is appended as a list, so an empty list adds nothing between the port and the
    // destination.
    return args << key << destination << command;
}

// Wraps the bytes as the successful alternative of SSHOutcome through the variant's converting
// constructor.
SSHOutcome output(const QByteArray& bytes)
{
    return bytes;
}
// exitStatus: none when the child did not exit by itself.
SSHOutcome failure(const char* message, std::optional<int> exitStatus)
{
    return SSHError::process(QString::fromUtf8(message), exitStatus);
}

// Stopped at the run limit: what it had said on stderr by then.
SSHOutcome timedOut(const char* message)
{
    return SSHError::timedOut(QString::fromUtf8(message));
}

// Message expected when a run ends without usable stdout or stderr, including when stderr is not
// valid UTF-8.
const char* const kNoData = "SSH returned no data";
// Message expected when stdout passes the 16 MiB cap; outputCap compares it verbatim.
const char* const kTooLarge = "Health report too large (over 16 MiB)";

} // namespace

// Each slot pair is a QTest data-driven test: the _data function fills the rows, and the test
// function runs once per row, with init() and cleanup() around it.
class SSHRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void argumentVector_data();
    void argumentVector();
    void invalidSettingsStartNothing_data();
    void invalidSettingsStartNothing();
    void outcome_data();
    void outcome();
    void startFailure_data();
    void startFailure();
    void runLimitTerminatesThenKills_data();
    void runLimitTerminatesThenKills();
    void outputCap_data();
    void outputCap();
    void errorOutputKeepsFirst64KiB_data();
    void errorOutputKeepsFirst64KiB();
    void leftBehindChildDoesNotStall_data();
    void leftBehindChildDoesNotStall();
    void standardInputIsNullDevice();

private:
    // Path inside the current test's temporary directory. It is only meaningful between init() and
    // cleanup().
    [[nodiscard]] QString file(const QString& name) const { return m_dir->filePath(name); }
    // Writes the fake ssh; DIR in the body stands for the test's temp dir.
    QString fake(const QString& body) const
    {
        // body is const, so the DIR substitution works on a copy, and every occurrence is
        // replaced.
        QString text = body;
        return test::writeFakeSsh(m_dir->path(),
                                  text.replace(QStringLiteral("DIR"), m_dir->path()));
    }
    [[nodiscard]] QStringList loggedArguments() const;

    // Recreated in init() for every row, so files from one row never leak into the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each row. If the directory is not valid, the row stops here, because file() and
// fake() both depend on it.
void SSHRunnerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void SSHRunnerTest::cleanup()
{
    // Children that fakes leave behind on purpose.
    QFile pids(file(QStringLiteral("leftover.pids")));
    // The list is read before the reset below, which deletes the directory and the list with it; a
    // missing file just means no fake left children. Lines that do not parse to a positive number,
    // such as the empty part after the last newline, are skipped, so kill never receives 0 or a
    // negative value, which POSIX treats as a process group.
    if (pids.open(QIODevice::ReadOnly))
        for (const QByteArray& line : pids.readAll().split('\n'))
            if (const int pid = line.trimmed().toInt(); pid > 0)
                ::kill(pid, SIGKILL);
    // Destroying the QTemporaryDir removes it together with everything the fakes wrote.
    m_dir.reset();
}

// Reads back what the argv fake recorded, each argument followed by a NUL byte. Splitting on NUL
// leaves one empty part after the final terminator, so the loop stops one short: "a\0b\0" splits
// into ["a","b",""] and returns two arguments. An empty argument in the middle is kept. If there
// is no log, the fake never ran and the list is empty.
QStringList SSHRunnerTest::loggedArguments() const
{
    QFile log(file(QStringLiteral("argv")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    const QList<QByteArray> parts = log.readAll().split('\0');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        args.append(QString::fromUtf8(parts.at(i)));
    return args;
}

// Rows pair raw settings with the exact argv expected. They pin that the port is passed in
// normalised decimal (+2222 becomes 2222, 0022 becomes 22), that a leading ~ in the key file
// expands to the home directory while a ~ elsewhere is kept, that host and user are joined with @
// even for an IPv6 literal, and that the command passes through untouched, surrounding spaces and
// line breaks included.
void SSHRunnerTest::argumentVector_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("expected");

    const QString health = QStringLiteral("/usr/local/bin/corvane-monitor-health-json");
    // The expected expansion of a leading ~ uses the home directory this test process sees.
    const QString home = QDir::homePath();
    QTest::newRow("plain") << "web-1.example.org"
                           << "admin"
                           << "22"
                           << "" << health
                           << sshArguments("22", {}, "admin@web-1.example.org", health);
    QTest::newRow("host with underscore")
        << "db_2.lan"
        << "svc_mon-1"
        << "22"
        << "" << health << sshArguments("22", {}, "svc_mon-1@db_2.lan", health);
    QTest::newRow("IPv6 literal") << "fe80::1:ab"
                                  << "root"
                                  << "22"
                                  << "" << health
                                  << sshArguments("22", {}, "root@fe80::1:ab", health);
    QTest::newRow("lowest port") << "h"
                                 << "u"
                                 << "1"
                                 << "" << health << sshArguments("1", {}, "u@h", health);
    QTest::newRow("highest port") << "h"
                                  << "u"
                                  << "65535"
                                  << "" << health << sshArguments("65535", {}, "u@h", health);
    QTest::newRow("port with plus sign") << "h"
                                         << "u"
                                         << "+2222"
                                         << "" << health << sshArguments("2222", {}, "u@h", health);
    QTest::newRow("port with leading zeros")
        << "h"
        << "u"
        << "0022"
        << "" << health << sshArguments("22", {}, "u@h", health);
    QTest::newRow("key file") << "h"
                              << "u"
                              << "22"
                              << "/etc/corvane/id_ed25519" << health
                              << sshArguments("22", {"-i", "/etc/corvane/id_ed25519"}, "u@h",
                                              health);
    QTest::newRow("key file under home")
        << "h"
        << "u"
        << "22"
        << "~/.ssh/id_ed25519" << health
        << sshArguments("22", {"-i", home + "/.ssh/id_ed25519"}, "u@h", health);
    QTest::newRow("key file is home")
        << "h"
        << "u"
        << "22"
        << "~" << health << sshArguments("22", {"-i", home}, "u@h", health);
    QTest::newRow("tilde not leading")
        << "h"
        << "u"
        << "22"
        << "/keys/~old" << health << sshArguments("22", {"-i", "/keys/~old"}, "u@h", health);
    QTest::newRow("command with surrounding spaces")
        << "h"
        << "u"
        << "22"
        << ""
        << "  /opt/health --json  " << sshArguments("22", {}, "u@h", "  /opt/health --json  ");
    QTest::newRow("command with line breaks")
        << "h"
        << "u"
        << "22"
        << ""
        << "cd /tmp\n/opt/health\n"
        << sshArguments("22", {}, "u@h", "cd /tmp\n/opt/health\n");
}

void SSHRunnerTest::argumentVector()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, keyFile);
    QFETCH(QString, command);
    QFETCH(QStringList, expected);

    // The fake writes its arguments NUL-terminated into DIR/argv and prints ok. The outcome check
    // confirms the run completed before the argv comparison is trusted.
    const SSHRunner runner(fake(QStringLiteral("printf '%s\\0' \"$@\" > DIR/argv\nprintf ok")));
    const test::PendingRun run(runner.run(host, user, port, keyFile, command));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == output("ok"), qPrintable(run.describe()));
    QCOMPARE(loggedArguments(), expected);
}

// Rows the runner must reject before starting anything. A port must be plain ASCII decimal in
// 1..65535: no blanks, no hex, no lone sign, no non-ASCII digits and no overflow. Host and user
// must be non-empty, free of blanks, slashes and @ (the user also of dots), and must not start
// with -, so ssh cannot read them as options. The command must not be blank and must not start
// with - after leading blanks.
void SSHRunnerTest::invalidSettingsStartNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("command");

    const QString cmd = QStringLiteral("/opt/health");
    QTest::newRow("empty host") << ""
                                << "u"
                                << "22" << cmd;
    QTest::newRow("empty user") << "h"
                                << ""
                                << "22" << cmd;
    QTest::newRow("empty user, bad host") << "a b"
                                          << ""
                                          << "22" << cmd;
    QTest::newRow("empty port") << "h"
                                << "u"
                                << "" << cmd;
    QTest::newRow("port 0") << "h"
                            << "u"
                            << "0" << cmd;
    QTest::newRow("port 65536") << "h"
                                << "u"
                                << "65536" << cmd;
    QTest::newRow("negative port") << "h"
                                   << "u"
                                   << "-22" << cmd;
    QTest::newRow("port with leading space") << "h"
                                             << "u"
                                             << " 22" << cmd;
    QTest::newRow("port with trailing space") << "h"
                                              << "u"
                                              << "22 " << cmd;
    QTest::newRow("port with trailing letter") << "h"
                                               << "u"
                                               << "22a" << cmd;
    QTest::newRow("port in hexadecimal") << "h"
                                         << "u"
                                         << "0x16" << cmd;
    QTest::newRow("sign only") << "h"
                               << "u"
                               << "+" << cmd;
    QTest::newRow("port overflows 64 bits") << "h"
                                            << "u"
                                            << "99999999999999999999" << cmd;
    QTest::newRow("host with space") << "web 1"
                                     << "u"
                                     << "22" << cmd;
    QTest::newRow("host with slash") << "web/1"
                                     << "u"
                                     << "22" << cmd;
    QTest::newRow("host with at sign") << "admin@web"
                                       << "u"
                                       << "22" << cmd;
    QTest::newRow("host that is an option") << "-oProxyCommand"
                                            << "u"
                                            << "22" << cmd;
    QTest::newRow("user with dot") << "h"
                                   << "first.last"
                                   << "22" << cmd;
    QTest::newRow("user with space") << "h"
                                     << "ad min"
                                     << "22" << cmd;
    QTest::newRow("user that is an option") << "h"
                                            << "-oProxyCommand"
                                            << "22" << cmd;
    QTest::newRow("empty command") << "h"
                                   << "u"
                                   << "22"
                                   << "";
    QTest::newRow("blank command") << "h"
                                   << "u"
                                   << "22"
                                   << " \n\t \r\n ";

    // Nothing may follow the text, not even what "$" lets through before the end.
    const QList<std::pair<const char*, QString>> trailers{
        {"line feed", QStringLiteral("\n")}, {"carriage return", QStringLiteral("\r")},
        {"tab", QStringLiteral("\t")},       {"NUL", QString(QChar(0))},
        {"CR LF", QStringLiteral("\r\n")},
    };
    // addRow formats the row name with name. Each of the five trailers is tried at the end of
    // host, user and port, giving fifteen rows.
    for (const auto& [name, trailer] : trailers) {
        QTest::addRow("host with trailing %s", name) << "h21" + trailer << "u"
                                                     << "22" << cmd;
        QTest::addRow("user with trailing %s", name) << "h"
                                                     << "ops" + trailer << "22" << cmd;
        QTest::addRow("port with trailing %s", name) << "h"
                                                     << "u"
                                                     << "22" + trailer << cmd;
    }
    // Digit characters outside ASCII, which a Unicode-aware digit check would accept.
    QTest::newRow("port in Arabic-Indic digits") << "h"
                                                 << "u" << QStringLiteral("\u0662\u0662") << cmd;
    QTest::newRow("port in fullwidth digits") << "h"
                                              << "u" << QStringLiteral("\uFF12\uFF12") << cmd;
    QTest::newRow("port with a Devanagari digit") << "h"
                                                  << "u" << QStringLiteral("2\u0968") << cmd;
    QTest::newRow("port with superscript digit") << "h"
                                                 << "u" << QStringLiteral("2\u00B2") << cmd;
    // ssh reads on for options after user@host.
    QTest::newRow("command that is an option") << "h"
                                               << "u"
                                               << "22" << QStringLiteral("-oProxyCommand=sh -c id");
    QTest::newRow("command that is an option after blanks")
        << "h"
        << "u"
        << "22" << QStringLiteral(" \t-oProxyCommand=id");
    QTest::newRow("command that is a bare dash") << "h"
                                                 << "u"
                                                 << "22"
                                                 << "-";
}

void SSHRunnerTest::invalidSettingsStartNothing()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, command);

    // The fake creates DIR/started if it ever runs, so the last check proves no process was
    // launched, not merely that an error came back.
    const SSHRunner runner(fake(QStringLiteral("touch DIR/started\nprintf ok")));
    const test::PendingRun run(runner.run(host, user, port, QString(), command));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == SSHOutcome(SSHError::invalidSettings()), qPrintable(run.describe()));
    QCOMPARE(failureMessage(run.outcome()),
             QStringLiteral("Invalid SSH settings (host, user, port or command)."));
    QVERIFY(!QFile::exists(file(QStringLiteral("started"))));
}

// Rows map fake behaviour to an outcome. Any stdout makes the outcome that output, whatever the
// exit status or stderr. Without stdout, stderr becomes the process error text byte for byte,
// together with the exit status, or nullopt if a signal ended the child. With neither, or with
// stderr that is not valid UTF-8, the message is kNoData.
void SSHRunnerTest::outcome_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<SSHOutcome>("expected");

    QTest::newRow("report and exit status 1")
        << "printf '{\"schema\":1}'\nexit 1" << output("{\"schema\":1}");
    QTest::newRow("output wins over standard error")
        << "echo noise >&2\nprintf out" << output("out");
    QTest::newRow("output that is not a report")
        << "printf 'Welcome to web-1\\n'" << output("Welcome to web-1\n");
    QTest::newRow("one standard error line")
        << "printf 'Permission denied (publickey).\\r\\n' >&2\nexit 255"
        << failure("Permission denied (publickey).\r\n", 255);
    QTest::newRow("standard error kept unchanged")
        << "printf '  first\\n\\tsecond  \\n\\n' >&2\nexit 1"
        << failure("  first\n\tsecond  \n\n", 1);
    QTest::newRow("standard error only a line break")
        << "printf '\\n' >&2\nexit 1" << failure("\n", 1);
    QTest::newRow("standard error in UTF-8")
        << "printf 'Z\\303\\274rich unreachable\\n' >&2\nexit 255"
        << failure("Z\u00fcrich unreachable\n", 255);
    // These leading bytes are not valid UTF-8, so the stderr text gives way to kNoData while the
    // exit status is still kept.
    QTest::newRow("standard error not UTF-8")
        << "printf '\\377\\376 broken\\n' >&2\nexit 1" << failure(kNoData, 1);
    QTest::newRow("nothing, exit status 0") << "exit 0" << failure(kNoData, 0);
    QTest::newRow("nothing, exit status 255") << "exit 255" << failure(kNoData, 255);
    // $$ is the fake shell's own pid, so SIGKILL ends it and there is no exit status.
    QTest::newRow("killed by a signal")
        << "printf 'dying\\n' >&2\nkill -KILL $$" << failure("dying\n", std::nullopt);
    // 1 MiB on stderr would fill the pipe and stall the child unless both streams are drained.
    QTest::newRow("standard error flood before the output")
        << "head -c 1048576 /dev/zero >&2\nprintf done" << output("done");
}

void SSHRunnerTest::outcome()
{
    QFETCH(QString, body);
    QFETCH(SSHOutcome, expected);

    const SSHRunner runner(fake(body));
    // Settings are fixed and valid here, so only the fake's behaviour varies between rows.
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == expected, qPrintable(run.describe()));
}

// Each row names an executable that cannot be started. DIR is replaced inside the test itself,
// because these paths do not go through fake().
void SSHRunnerTest::startFailure_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("reason");

    // The system's own words for the error, whatever its language: the runner only drops Qt's
    // "execvp: " in front of them.
    QTest::newRow("no such file") << "DIR/missing/ssh" << qt_error_string(ENOENT);
    QTest::newRow("not executable") << "DIR/plain-file" << qt_error_string(EACCES);
}

void SSHRunnerTest::startFailure()
{
    QFETCH(QString, executable);
    QFETCH(QString, reason);

    // The file is written without the executable bit, so starting it fails with EACCES, while the
    // path under the nonexistent missing/ directory fails with ENOENT.
    QFile plain(file(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\nprintf ok\n");
    plain.close();

    executable.replace(QStringLiteral("DIR"), m_dir->path());
    const SSHRunner runner(executable);
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    // A start failure is a PlatformError rather than an SSHError, and its message carries the path
    // and the system's reason.
    QVERIFY2(std::holds_alternative<PlatformError>(run.outcome()), qPrintable(run.describe()));
    QCOMPARE(failureMessage(run.outcome()),
             QStringLiteral("Could not start %1: %2").arg(executable, reason));
}

// Rows for runs that outlast the limit. Output printed before the stop is returned as the outcome;
// otherwise the result is timedOut, carrying stderr or kNoData. ignoresTerm marks the rows whose
// trap logs TERM to DIR/signals, which the test then checks.
void SSHRunnerTest::runLimitTerminatesThenKills_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<SSHOutcome>("expected");
    QTest::addColumn<bool>("ignoresTerm");

    // The trap notes SIGTERM and carries on, so only SIGKILL ends these.
    const QString stubborn = QStringLiteral("trap 'echo TERM >> DIR/signals' TERM\n");
    // Keeps the shell in short sleeps. The shell runs a trap only after the current foreground
    // command returns, so the TERM trap fires within about 50 ms.
    const QString forever = QStringLiteral("\nwhile :; do sleep 0.05; done");
    QTest::newRow("obeys TERM, output kept")
        << "printf partial\nexec sleep 60" << output("partial") << false;
    QTest::newRow("obeys TERM, silent") << "exec sleep 60" << timedOut(kNoData) << false;
    // Its own exit code answers our signal, not anything ssh or the server said.
    QTest::newRow("exits with a code of its own on TERM")
        << "trap 'exit 3' TERM" + forever << timedOut(kNoData) << false;
    QTest::newRow("ignores TERM, output kept")
        << stubborn + "printf partial" + forever << output("partial") << true;
    QTest::newRow("ignores TERM, standard error kept")
        << stubborn + "printf 'still connecting\\n' >&2" + forever << timedOut("still connecting\n")
        << true;
    // SIG_IGN survives exec: nothing but SIGKILL stops this sleep.
    QTest::newRow("ignores TERM, silent")
        << "trap '' TERM\nexec sleep 60" << timedOut(kNoData) << false;
}

void SSHRunnerTest::runLimitTerminatesThenKills()
{
    QFETCH(QString, body);
    QFETCH(SSHOutcome, expected);
    QFETCH(bool, ignoresTerm);

    // The limit must not fall before the shell has printed or set its trap, even when the box is
    // busy and the shell is slow to start.
    const SSHRunner runner(fake(body), SSHLimits{.runLimit = 1000ms, .killGrace = 300ms});
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == expected, qPrintable(run.describe()));
    if (ignoresTerm) {
        QFile termLog(file(QStringLiteral("signals")));
        QVERIFY2(termLog.open(QIODevice::ReadOnly), "SIGTERM was never sent");
        // The log starts with TERM, which shows SIGTERM was delivered and handled before SIGKILL
        // ended the shell.
        QVERIFY(termLog.readAll().startsWith("TERM\n"));
    }
}

// Rows around the 16 MiB stdout cap. 16777216 bytes (16 × 1024 × 1024) are accepted whole; one
// more byte, or an endless stream, gives tooLarge. An expectedSize of -1 marks the tooLarge rows.
// The last row ignores TERM and must still end as tooLarge within the guard.
void SSHRunnerTest::outputCap_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<qsizetype>("expectedSize");

    QTest::newRow("exactly 16 MiB") << "exec head -c 16777216 /dev/zero" << qsizetype(16777216);
    QTest::newRow("one byte over") << "exec head -c 16777217 /dev/zero" << qsizetype(-1);
    QTest::newRow("endless") << "exec yes corvane" << qsizetype(-1);
    QTest::newRow("endless, ignoring TERM") << "trap '' TERM\nexec yes corvane" << qsizetype(-1);
}

void SSHRunnerTest::outputCap()
{
    QFETCH(QString, body);
    QFETCH(qsizetype, expectedSize);

    const SSHRunner runner(fake(body));
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    if (expectedSize < 0) {
        QVERIFY2(run.outcome() == SSHOutcome(SSHError::tooLarge()), qPrintable(run.describe()));
        QCOMPARE(failureMessage(run.outcome()), QString::fromUtf8(kTooLarge));
    } else {
        // get_if returns null unless the outcome holds bytes, and QVERIFY2 stops the row before
        // the size is read.
        const auto* bytes = std::get_if<QByteArray>(&run.outcome());
        QVERIFY2(bytes, qPrintable(run.describe()));
        QCOMPARE(bytes->size(), expectedSize);
    }
}

// Two stderr floods far beyond 64 KiB, each paired with the exact bytes the fake writes, so the
// test can check that the kept text is a prefix of them.
void SSHRunnerTest::errorOutputKeepsFirst64KiB_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("written");

    QByteArray ascii(1024 * 1024, 'e');
    // 1048576 zero bytes turned into e by tr, matching ascii byte for byte.
    QTest::newRow("ASCII") << "head -c 1048576 /dev/zero | tr '\\000' e >&2\nexit 255" << ascii;
    // 7-byte lines: the 64 KiB boundary falls inside a three-byte character.
    const QByteArray line = QStringLiteral("\u20ac\u20ac\n").toUtf8();
    // 65536 = 9362 × 7 + 2, so the 64 KiB mark lands two bytes into a €; keeping only whole
    // characters leaves 65534 bytes.
    QTest::newRow("cut inside a character")
        << "yes '\u20ac\u20ac' | head -n 40000 >&2\nexit 255" << line.repeated(40000);
}

void SSHRunnerTest::errorOutputKeepsFirst64KiB()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, written);

    const SSHRunner runner(fake(body));
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    // The flood ends with exit 255, so it must surface as a process error, not a timeout.
    const auto* error = std::get_if<SSHError>(&run.outcome());
    QVERIFY2(error && error->kind() == SSHError::Kind::process, qPrintable(run.describe()));
    const QByteArray kept = error->errorDescription().toUtf8();
    // At most 64 KiB and at least 65533 bytes: a cut may drop up to three bytes of an unfinished
    // UTF-8 character and no more.
    QVERIFY2(kept.size() <= 64 * 1024, qPrintable(QString::number(kept.size())));
    QVERIFY2(kept.size() > 64 * 1024 - 4, qPrintable(QString::number(kept.size())));
    // The kept text must be the start of what was written, not its end or a mix.
    QVERIFY(written.startsWith(kept));
}

// Each fake starts a 120 s sleeper that inherits the output pipes and records its pid, then
// finishes. The outcome must still come from what the fake itself wrote and from its exit status.
void SSHRunnerTest::leftBehindChildDoesNotStall_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<SSHOutcome>("expected");

    // $! is the pid of the last background job; appending it to the list lets cleanup() kill the
    // sleeper.
    const QString remember = QStringLiteral(" echo $! >> DIR/leftover.pids");
    QTest::newRow("background job holds both streams")
        << "sleep 120 &" + remember + "\nprintf report" << output("report");
    // The sleeper outlives the subshell that started it, yet still holds the inherited pipes.
    QTest::newRow("detached subshell holds both streams")
        << "(sleep 120 &" + remember + ")\nprintf report" << output("report");
    QTest::newRow("holds the streams, message on standard error")
        << "sleep 120 &" + remember + "\nprintf 'agent crashed\\n' >&2\nexit 1"
        << failure("agent crashed\n", 1);
    // The sleeper's stdout goes to /dev/null, so only standard error stays open.
    QTest::newRow("holds standard error only")
        << "sleep 120 >/dev/null &" + remember + "\nprintf report" << output("report");
}

void SSHRunnerTest::leftBehindChildDoesNotStall()
{
    QFETCH(QString, body);
    QFETCH(SSHOutcome, expected);

    const SSHRunner runner(fake(body));
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == expected, qPrintable(run.describe()));

    // The run must have ended while the child still held the pipes.
    QFile pids(file(QStringLiteral("leftover.pids")));
    QVERIFY(pids.open(QIODevice::ReadOnly));
    const int pid = pids.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    // kill with signal 0 only checks that the process exists. A result of 0 means the sleeper is
    // still alive after the outcome arrived, so the runner did not wait for the pipes to close.
    QCOMPARE(::kill(pid, 0), 0);
}

// The fake's read must hit end of file at once and print eof. Under the 5000 ms limit, a blocked
// read would end as a timeout and fail the comparison.
void SSHRunnerTest::standardInputIsNullDevice()
{
    // With an open stdin pipe the read would block until the limit.
    const SSHRunner runner(fake(QStringLiteral("if read line; then printf 'read:%s' \"$line\"; "
                                               "else printf eof; fi")),
                           SSHLimits{.runLimit = 5000ms, .killGrace = 300ms});
    const test::PendingRun run(runner.run("h", "u", "22", QString(), "/opt/health"));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), kGuardMs);
    QVERIFY2(run.outcome() == output("eof"), qPrintable(run.describe()));
}

// Runs the tests without a GUI application object. The .moc include supplies the Q_OBJECT code for
// a class defined in this .cpp.
QTEST_GUILESS_MAIN(SSHRunnerTest)
#include "SSHRunnerTest.moc"
