#include "Printers.h"

#include "monitor/FailureHint.h"
#include "monitor/ServerProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

// Which advice a failed run gets. The messages are ssh's own words as OpenSSH 9.2 prints them
// (standard error, \r\n included), captured from runs against a loopback sshd; the timeouts and
// the routing failure of a connect() come in the format of the "Connection refused" line.
class FailureHintTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hint_data();
    void hint();
    void firstLine_data();
    void firstLine();
    void notAReportGetsItsFirstLine();

private:
    QTemporaryDir m_dir;
};

namespace {

const char* const unknownHostKey =
    "No ED25519 host key is known for [127.0.0.1]:22991 and you have requested strict "
    "checking.\r\nHost key verification failed.\r\n";
const char* const changedHostKey =
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
    "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
    "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n"
    "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\r\n"
    "It is also possible that a host key has just been changed.\r\n"
    "The fingerprint for the ED25519 key sent by the remote host is\n"
    "SHA256:YTWj6B5F70ONmJbzyWiaRP7gH75yRD6R28j6Da6JrHw.\r\n"
    "Please contact your system administrator.\r\n"
    "Add correct host key in /root/.ssh/known_hosts to get rid of this message.\r\n"
    "Offending ED25519 key in /root/.ssh/known_hosts:1\r\n"
    "  remove with:\r\n"
    "  ssh-keygen -f \"/root/.ssh/known_hosts\" -R \"[127.0.0.1]:22991\"\r\n"
    "Host key for [127.0.0.1]:22991 has changed and you have requested strict checking.\r\n"
    "Host key verification failed.\r\n";
// The banner alone, as a client that prints no removal advice would leave it.
const char* const changedHostKeyUnnamed =
    "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
    "Host key verification failed.\r\n";
const char* const authRefused = "root@127.0.0.1: Permission denied (publickey).\r\n";
const char* const missingIdentity =
    "Warning: Identity file /tmp/keys/nonexistent not accessible: No such file or directory.\n"
    "root@127.0.0.1: Permission denied (publickey).\r\n";
const char* const tooManyFailures =
    "Received disconnect from 127.0.0.1 port 22991:2: Too many authentication failures\r\n"
    "Disconnected from 127.0.0.1 port 22991\r\n";
const char* const connectionRefused =
    "ssh: connect to host 127.0.0.1 port 1: Connection refused\r\n";
const char* const connectTimedOut =
    "ssh: connect to host 192.0.2.7 port 22: Connection timed out\r\n";
const char* const connectTimedOutBsd =
    "ssh: connect to host 192.0.2.7 port 22: Operation timed out\r\n";
const char* const bannerTimedOut = "Connection timed out during banner exchange\r\n"
                                   "Connection to 127.0.0.1 port 22992 timed out\r\n";
const char* const keepaliveUnanswered = "Timeout, server 127.0.0.1 not responding.\r\n";
const char* const noRoute = "ssh: connect to host 192.0.2.7 port 22: No route to host\r\n";
const char* const unresolved =
    "ssh: Could not resolve hostname no-such-host.invalid: Name or service not known\r\n";
const char* const bashNoSuchFile =
    "bash: line 1: /usr/local/bin/corvane-monitor-health-json: No such file or directory\n";
const char* const dashNotFound = "sh: 1: corvane-monitor-health-json: not found\n";
const char* const bashNotFound = "bash: line 1: corvane-monitor-health-json: command not found\n";

} // namespace

void FailureHintTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile key(m_dir.filePath(QStringLiteral("id_ed25519")));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    key.close();
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("a-directory")));
}

void FailureHintTest::hint_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<std::optional<int>>("exitStatus");
    QTest::addColumn<QString>("port");
    // DIR stands for a temp dir holding a readable "id_ed25519" and "a-directory".
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<std::optional<QString>>("hint");
    const std::optional<int> ssh = 255;
    const std::optional<int> notRun;
    const std::optional<QString> none;
    const QString key = QStringLiteral("DIR/id_ed25519");
    const auto hint = [](const char* text) { return std::optional(QString::fromUtf8(text)); };
    const std::optional<QString> unknown =
        hint("Host key not known: run `ssh -p 2222 ops@web-1` once in a terminal, check the "
             "fingerprint it shows, and accept it");
    const std::optional<QString> notInstalled =
        hint("The health agent is not installed on web-1: see \"Watch your own servers\" in the "
             "README for how");
    const std::optional<QString> refusedLogin =
        hint("web-1 refused the login as ops: check the user name and that the key's public "
             "half is in that user's ~/.ssh/authorized_keys");
    const std::optional<QString> slow =
        hint("web-1 did not answer in time: check the address, the port and any firewall on the "
             "way");

    QTest::newRow("unknown host key") << unknownHostKey << ssh << "2222" << key << unknown;
    QTest::newRow("unknown host key, ssh killed by the run limit")
        << unknownHostKey << notRun << "2222" << key << unknown;
    QTest::newRow("unknown host key on the default port")
        << unknownHostKey << ssh << "22" << key
        << hint("Host key not known: run `ssh -p 22 ops@web-1` once in a terminal, check the "
                "fingerprint it shows, and accept it");
    // ssh names the entry to remove: for an alias, the address behind it.
    QTest::newRow("changed host key")
        << changedHostKey << ssh << "2222" << key
        << hint("The host key of web-1 has changed: if the server was reinstalled, remove the "
                "old key with `ssh-keygen -R '[127.0.0.1]:22991'`, then run `ssh -p 2222 "
                "ops@web-1` once in a terminal and check the new fingerprint before accepting it");
    QTest::newRow("changed host key, ssh names no entry")
        << changedHostKeyUnnamed << ssh << "2222" << key
        << hint("The host key of web-1 has changed: if the server was reinstalled, remove the "
                "old key with `ssh-keygen -R '[web-1]:2222'`, then run `ssh -p 2222 ops@web-1` "
                "once in a terminal and check the new fingerprint before accepting it");
    QTest::newRow("changed host key on the default port")
        << changedHostKeyUnnamed << ssh << "22" << key
        << hint("The host key of web-1 has changed: if the server was reinstalled, remove the "
                "old key with `ssh-keygen -R web-1`, then run `ssh -p 22 ops@web-1` once in a "
                "terminal and check the new fingerprint before accepting it");
    QTest::newRow("login refused") << authRefused << ssh << "2222" << key << refusedLogin;
    QTest::newRow("login refused, no key file set")
        << authRefused << ssh << "2222" << QString() << refusedLogin;
    QTest::newRow("too many authentication failures")
        << tooManyFailures << ssh << "2222" << key << refusedLogin;
    QTest::newRow("connection refused")
        << connectionRefused << ssh << "2222" << key
        << hint("Nothing accepts ssh connections on web-1 port 2222: check the port and that "
                "sshd runs there");
    QTest::newRow("connect timed out") << connectTimedOut << ssh << "2222" << key << slow;
    QTest::newRow("connect timed out, BSD wording")
        << connectTimedOutBsd << ssh << "2222" << key << slow;
    QTest::newRow("timed out during banner exchange")
        << bannerTimedOut << ssh << "2222" << key << slow;
    QTest::newRow("server stopped answering keepalives")
        << keepaliveUnanswered << ssh << "2222" << key << slow;
    QTest::newRow("no route to host")
        << noRoute << ssh << "2222" << key
        << hint("No route to web-1: check the address and that its network (or VPN) is up");
    QTest::newRow("name not resolved")
        << unresolved << ssh << "2222" << key
        << hint("The name web-1 is not known: check its spelling, DNS or the Host entries in "
                "~/.ssh/config");
    QTest::newRow("agent path missing, bash")
        << bashNoSuchFile << std::optional(127) << "2222" << key << notInstalled;
    QTest::newRow("agent missing, sh")
        << dashNotFound << std::optional(127) << "2222" << key << notInstalled;
    QTest::newRow("agent missing, bash")
        << bashNotFound << std::optional(127) << "2222" << key << notInstalled;
    QTest::newRow("agent missing, ssh killed by the run limit")
        << bashNotFound << notRun << "2222" << key << notInstalled;
    QTest::newRow("proxy command missing")
        << "/bin/bash: line 1: exec: corvane-no-such-proxy: not found\n"
           "kex_exchange_identification: Connection closed by remote host\r\n"
           "Connection closed by UNKNOWN port 65535\r\n"
        << ssh << "2222" << key << none;
    QTest::newRow("exit 127 without a word")
        << "SSH returned no data" << std::optional(127) << "2222" << key << notInstalled;
    // ssh went on without the key file, so the refusal is most likely its absence.
    QTest::newRow("key file missing")
        << missingIdentity << ssh << "2222"
        << "DIR/nonexistent"
        << hint("The key file DIR/nonexistent does not exist, so ssh tried the agent's and the "
                "default keys instead");
    QTest::newRow("key file a directory")
        << authRefused << ssh << "2222"
        << "DIR/a-directory"
        << hint("The key file DIR/a-directory cannot be read, so ssh tried the agent's and the "
                "default keys instead");
    QTest::newRow("key file missing, found after the tilde")
        << authRefused << ssh << "2222"
        << "~/corvane-no-such-key"
        << std::optional(QStringLiteral("The key file ") + QDir::homePath() +
                         QStringLiteral("/corvane-no-such-key does not exist, so ssh tried the "
                                        "agent's and the default keys instead"));
    QTest::newRow("key file with a line break in its name")
        << authRefused << ssh << "2222"
        << "DIR/no\nsuch-key"
        << hint("The key file DIR/no\\x0Asuch-key does not exist, so ssh tried the agent's and "
                "the default keys instead");
    // The login worked, so the missing key file did not matter.
    QTest::newRow("key file missing, agent missing") << bashNotFound << std::optional(127) << "2222"
                                                     << "DIR/nonexistent" << notInstalled;
    QTest::newRow("key file missing, remote command failed") << "disk check crashed\n"
                                                             << std::optional(1) << "2222"
                                                             << "DIR/nonexistent" << none;
    // The remote command's own words are not ssh's.
    QTest::newRow("remote command says connection refused")
        << "curl: (7) Failed to connect to localhost port 80: Connection refused\n"
        << std::optional(7) << "2222" << key << none;
    QTest::newRow("remote command says permission denied")
        << "sh: 1: /usr/local/bin/corvane-monitor-health-json: Permission denied\n"
        << std::optional(126) << "2222" << key << none;
    QTest::newRow("remote command says timed out") << "sensor read timed out\n"
                                                   << std::optional(2) << "2222" << key << none;
    QTest::newRow("something else") << "kex_exchange_identification: read: Connection reset by "
                                       "peer\r\n"
                                    << ssh << "2222" << key << none;
    QTest::newRow("nothing said, nothing known")
        << "SSH returned no data" << std::optional(1) << "2222" << key << none;
}

void FailureHintTest::hint()
{
    QFETCH(QString, message);
    QFETCH(std::optional<int>, exitStatus);
    QFETCH(QString, port);
    QFETCH(QString, keyFile);
    QFETCH(std::optional<QString>, hint);

    ServerProfile profile;
    profile.host = QStringLiteral("web-1");
    profile.user = QStringLiteral("ops");
    profile.port = port;
    profile.keyFile = QString(keyFile).replace(QStringLiteral("DIR"), m_dir.path());
    if (hint)
        hint->replace(QStringLiteral("DIR"), m_dir.path());
    const std::optional<QString> found = failureHint(message, exitStatus, profile);
    QCOMPARE(found.value_or(QStringLiteral("(none)")), hint.value_or(QStringLiteral("(none)")));
}

void FailureHintTest::firstLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("line");
    const QString ellipsis(QChar(0x2026));

    QTest::newRow("a login banner")
        << QByteArray("Welcome to web-1\r\n{\"schema\":1}\n") << "Welcome to web-1";
    QTest::newRow("blank lines first") << QByteArray("\n  \r\n\tHello\n") << "\\x09Hello";
    QTest::newRow("terminal escapes")
        << QByteArray("\x1b[31mred\x1b[0m\x07\n") << "\\x1B[31mred\\x1B[0m\\x07";
    QTest::newRow("C1 control and reordering character") << QByteArray("a\xc2\x9b"
                                                                       "b\xe2\x80\xae"
                                                                       "c")
                                                         << "a\\u009Bb\\u202Ec";
    QTest::newRow("not UTF-8") << QByteArray("ab\xff\xfe") << "ab\ufffd\ufffd";
    QTest::newRow("exactly 200") << QByteArray(200, 'x') << QString(200, QLatin1Char('x'));
    QTest::newRow("one over 200") << QByteArray(201, 'x')
                                  << QString(200, QLatin1Char('x')) + ellipsis;
    QTest::newRow("escape not split at the cut")
        << QByteArray(198, 'x') + "\x01tail" << QString(198, QLatin1Char('x')) + ellipsis;
    QTest::newRow("one long line of a megabyte")
        << QByteArray(1 << 20, 'y') << QString(200, QLatin1Char('y')) + ellipsis;
    // Only the start of the line is decoded; a character cut there must not show as U+FFFD.
    QTest::newRow("long line of two-byte characters")
        << QString(1000, QChar(0xE9)).toUtf8() << QString(200, QChar(0xE9)) + ellipsis;
    QTest::newRow("long line of four-byte characters")
        << QStringLiteral("a\U0001F600").repeated(300).toUtf8()
        << QStringLiteral("a\U0001F600").repeated(66) + QStringLiteral("a") + ellipsis;
    QTest::newRow("a megabyte of blank lines first") << QByteArray(1 << 20, '\n') + "found\n"
                                                     << "found";
    QTest::newRow("nothing but blanks") << QByteArray("\n \r\n") << "";
}

void FailureHintTest::firstLine()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, line);
    QCOMPARE(firstLineShown(output), line);
}

void FailureHintTest::notAReportGetsItsFirstLine()
{
    ServerProfile profile;
    profile.host = QStringLiteral("web-1");
    const ProbeOutcome read =
        readOutcome(SSHOutcome(QByteArray("Last login: Sun Dec 13\r\n{\"schema\":1}")), profile);
    QVERIFY(!read.report);
    QVERIFY(read.error);
    QCOMPARE(read.hint, std::optional(QStringLiteral("The command printed this instead of a "
                                                     "health report: Last login: Sun Dec 13")));
}

QTEST_GUILESS_MAIN(FailureHintTest)
#include "FailureHintTest.moc"
