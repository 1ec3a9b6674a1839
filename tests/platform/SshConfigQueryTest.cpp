// What the real ssh client says about a host of a private ~/.ssh/config, against what it says
// for any host; and the failures that must answer nothing: an option for a host, a client that
// hangs or is missing, a receiver that is gone.

#include "PrivateSshHome.h"

#include "platform/SshConfigQuery.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using corvane::test::PrivateSshHome;

namespace {

// Every host resolves to loopback: nothing here may name another address.
const QByteArray config = "Host web-1\n"
                          "  HostName 127.0.0.1\n"
                          "  Port 2222\n"
                          "  User ops\n"
                          "  IdentityFile ~/.ssh/web_key\n"
                          "Host db-*\n"
                          "  HostName 127.0.0.1\n"
                          "  User dba\n"
                          "Host plain\n"
                          "  HostName 127.0.0.1\n"
                          "Host *\n"
                          "  User everyone\n";

// "called" separates a callback that never ran from one that ran with no options.
struct Answer
{
    bool called = false;
    std::optional<SshConfiguredOptions> options;
};

// The receiver lives on this stack frame until the wait ends, so the answer cannot be dropped for
// a missing receiver while ask waits.
Answer ask(const QString& program, const QString& host)
{
    Answer answer;
    QObject receiver;
    SshConfigQuery::query(program, host, &receiver,
                          [&answer](std::optional<SshConfiguredOptions> options) {
                              answer.called = true;
                              answer.options = std::move(options);
                          });
    // Long enough for a hanging client to be stopped; the limit itself is not what is tested.
    (void)QTest::qWaitFor([&] { return answer.called; }, 20000);
    // If the wait runs out, "called" stays false, and each caller's QVERIFY(answer.called) reports
    // it.
    return answer;
}

// Writes a shell script named "ssh" into dir and returns its path. Since no status is returned, a
// write failure aborts the whole run through qFatal.
QString script(const QTemporaryDir& dir, const QByteArray& body)
{
    const QString path = dir.filePath(QStringLiteral("ssh"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // Owner read, write and execute only; without the execute bit the script could not run as the
    // client.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class SshConfigQueryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatTheConfigurationSetsForAHost_data();
    void whatTheConfigurationSetsForAHost();
    void failuresAnswerNothing_data();
    void failuresAnswerNothing();
    void noAnswerOnceTheReceiverIsGone();
};

// user, port and keyFile are what the host's own blocks set beyond the "Host *" defaults.
// resolvedUser is the full resolution, defaults included.
void SshConfigQueryTest::whatTheConfigurationSetsForAHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("resolvedUser");
    QTest::newRow("user, port and key") << "web-1"
                                        << "ops"
                                        << "2222"
                                        << "~/.ssh/web_key"
                                        << "ops";
    // "db-7" matches "db-*", which sets only a user, so port and key stay empty.
    QTest::newRow("user from a pattern") << "db-7"
                                         << "dba"
                                         << ""
                                         << ""
                                         << "dba";
    // Host * sets it for every host: the same as any host, so nothing to fill in.
    QTest::newRow("what every host gets") << "plain"
                                          << ""
                                          << ""
                                          << ""
                                          << "everyone";
}

void SshConfigQueryTest::whatTheConfigurationSetsForAHost()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, keyFile);
    QFETCH(QString, resolvedUser);
    // The real client is run against a home holding only the config above, so the user's own ssh
    // files play no part.
    PrivateSshHome home(config);
    QVERIFY2(home.error().isEmpty(), qPrintable(home.error()));
    const Answer answer = ask(QStringLiteral("/usr/bin/ssh"), host);
    QVERIFY(answer.called);
    QVERIFY(answer.options);
    QCOMPARE(answer.options->user, user);
    QCOMPARE(answer.options->port, port);
    QCOMPARE(answer.options->keyFile, keyFile);
    QCOMPARE(answer.options->resolved.user, resolvedUser);
    // The resolved port is never empty even when no block sets one, unlike the filled-in port
    // column.
    QVERIFY(!answer.options->resolved.port.isEmpty());
}

void SshConfigQueryTest::failuresAnswerNothing_data()
{
    QTest::addColumn<QByteArray>("body"); // empty: no program at all
    QTest::addColumn<QString>("host");
    // The script touches "<script>.ran" when it runs. A host starting with "-" would otherwise be
    // parsed by ssh as an option, here one that runs a command.
    QTest::newRow("host read as an option")
        << QByteArray("touch \"$0.ran\"; echo 'user x'\n") << "-oProxyCommand=touch /tmp/x";
    QTest::newRow("blank host") << QByteArray("touch \"$0.ran\"; echo 'user x'\n") << " ";
    // exec makes sleep the process itself, so stopping the client stops the sleep. The query's own
    // limit has to end it within ask's 20 s.
    QTest::newRow("client that hangs") << QByteArray("exec sleep 60\n") << "web-1";
    QTest::newRow("client that fails")
        << QByteArray("echo 'Bad configuration' >&2; exit 255\n") << "web-1";
    QTest::newRow("no client") << QByteArray() << "web-1";
}

void SshConfigQueryTest::failuresAnswerNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, host);
    QTemporaryDir dir;
    const QString program =
        body.isEmpty() ? dir.filePath(QStringLiteral("missing")) : script(dir, body);
    const Answer answer = ask(program, host);
    QVERIFY(answer.called);
    QVERIFY(!answer.options);
    // A host that is no host never reaches the client.
    QVERIFY(!QFile::exists(program + QStringLiteral(".ran")));
}

// The receiver is deleted right after the query starts, while the script is still in its 0.3 s
// sleep. The 1.5 s wait lets the output arrive, so a callback that was going to run would have
// run.
void SshConfigQueryTest::noAnswerOnceTheReceiverIsGone()
{
    QTemporaryDir dir;
    const QString program = script(dir, "sleep 0.3; echo 'user x'; echo 'port 22'\n");
    bool called = false;
    // Created on the heap so it can be deleted while the query is still running.
    auto* receiver = new QObject;
    SshConfigQuery::query(program, QStringLiteral("web-1"), receiver,
                          [&called](std::optional<SshConfiguredOptions>) { called = true; });
    delete receiver;
    QTest::qWait(1500);
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(SshConfigQueryTest)
#include "SshConfigQueryTest.moc"
