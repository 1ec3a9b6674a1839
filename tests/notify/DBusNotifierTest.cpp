/*
 * Exercises DBusNotifier against a NotificationServer run on a private session bus, checking what
 * each post sends over D-Bus and how the notifier handles the server's answers, clicks and
 * absence. Each test starts its own server through startServer, with the capabilities it should
 * announce and, if asked, holding calls until release(). cleanup destroys the server, so no server
 * outlives its test. Posting does not wait for replies, so the tests poll the server's recorded
 * calls with qWaitFor and use loopTurns to show the event loop kept running. Tickets returned by
 * post and postWithAction are matched against server ids to test withdraw and the click and action
 * handlers.
 */
#include "platform/DBusNotifier.h"
#include "NotificationServer.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

using corvane::DBusNotifier;
using Urgency = corvane::Notifier::Urgency;
using corvane::test::NotificationServer;

// Lets Urgency be a QTest data column in the _data functions below.
Q_DECLARE_METATYPE(corvane::Notifier::Urgency)

namespace {

// True once the event loop has run a zero timer started now: the caller was not blocked.
bool loopTurns()
{
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    // qWaitFor processes events while it polls. A loop stuck in a blocking call would never run
    // the timer, so 5 s would pass and this returns false.
    return QTest::qWaitFor([&turned] { return turned; }, 5000);
}

} // namespace

class DBusNotifierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void postsEachNotificationAsNew();
    void escapesBodyOnlyForMarkupServers_data();
    void escapesBodyOnlyForMarkupServers();
    void namesAppAndUrgency_data();
    void namesAppAndUrgency();
    void iconFileGoesAsUri_data();
    void iconFileGoesAsUri();
    void dropsWithoutServer();
    void survivesWithoutBus_data();
    void survivesWithoutBus();
    void postReturnsBeforeServerAnswers();
    void actionsFollowCapabilities_data();
    void actionsFollowCapabilities();
    void withdrawClosesWhatTheServerNamed_data();
    void withdrawClosesWhatTheServerNamed();
    void clickNamesThePost();
    void extraActionOnlyWhereActionsShow_data();
    void extraActionOnlyWhereActionsShow();

private:
    // Posts titled "n1", "n2" ... and waits until the server has them; their server ids by title.
    QHash<QString, qint64> postAndWait(DBusNotifier& notifier, int count);

    void startServer(const QStringList& capabilities, bool hold = false);

    // This holds the server for the current test. It is null until startServer runs and is reset
    // in cleanup.
    std::unique_ptr<NotificationServer> m_server;
};

void DBusNotifierTest::initTestCase()
{
    // Only ever on a private bus, so that nothing reaches a real desktop.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session");
    // Posts to a foreign service would reach a real desktop, and its calls would never show up in
    // this test's server.
    QVERIFY2(!NotificationServer::ownerPresent(),
             "a notification service is already on this bus; expected a private bus");
}

void DBusNotifierTest::cleanup()
{
    // Destroying the server here means each test starts with no server on the bus;
    // dropsWithoutServer depends on that.
    m_server.reset();
}

void DBusNotifierTest::startServer(const QStringList& capabilities, bool hold)
{
    // With hold set, the server keeps incoming calls unanswered and counts them in held() until
    // release() lets them through.
    m_server = std::make_unique<NotificationServer>(capabilities, hold);
    const QString why = m_server->start();
    // QVERIFY2 in a helper only returns from the helper, so each caller checks
    // QTest::currentTestFailed afterwards.
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void DBusNotifierTest::postsEachNotificationAsNew()
{
    startServer({QStringLiteral("body")});
    // Without this check, a test would go on posting to a server that never started and would fail
    // later with a less telling timeout.
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    notifier.post(QStringLiteral("web1: Critical"), QStringLiteral("2 failures, 1 warnings"),
                  Urgency::critical);
    notifier.post(QStringLiteral("web1 unreachable"), QStringLiteral("SSH returned no data"),
                  Urgency::critical);

    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = m_server->notifications();
            return posted.size() >= 2;
        },
        10000));
    // The wait stops at two or more. Requiring exactly two catches a post that was sent twice.
    QCOMPARE(posted.size(), 2);
    // Posts in flight together may reach the server in either order.
    std::sort(posted.begin(), posted.end(),
              [](const auto& a, const auto& b) { return a.summary < b.summary; });
    // Sorting by summary puts "web1 unreachable" first, because a space (0x20) sorts before ':'
    // (0x3A).
    QCOMPARE(posted.at(0).summary, QStringLiteral("web1 unreachable"));
    QCOMPARE(posted.at(0).body, QStringLiteral("SSH returned no data"));
    QCOMPARE(posted.at(1).summary, QStringLiteral("web1: Critical"));
    QCOMPARE(posted.at(1).body, QStringLiteral("2 failures, 1 warnings"));
    for (const NotificationServer::Call& call : posted) {
        QCOMPARE(call.appName, QStringLiteral("Corvane Monitor"));
        // 0 asks for a new notification: the second must not replace the first.
        QCOMPARE(call.replacesId, 0);
    }
    // Distinct server ids confirm that two separate notifications exist, not one that was updated.
    QVERIFY(posted.at(0).id != posted.at(1).id);
}

void DBusNotifierTest::escapesBodyOnlyForMarkupServers_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shownBody");

    // Only "body-markup" decides escaping. linksOnly announces hyperlinks and images without
    // markup, and its body must still go unescaped.
    const QStringList markup{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};
    const QStringList plain{QStringLiteral("body")};
    const QStringList linksOnly{QStringLiteral("body"), QStringLiteral("body-hyperlinks"),
                                QStringLiteral("body-images")};

    QTest::newRow("markup: ampersand") << markup << "db1 unreachable"
                                       << "a & b"
                                       << "a &amp; b";
    QTest::newRow("markup: tags") << markup << "db1 unreachable"
                                  << "<b>bold</b>"
                                  << "&lt;b&gt;bold&lt;/b&gt;";
    // Escaping does not recognise existing entities: "&amp;" becomes "&amp;amp;", so the user sees
    // exactly the characters that were posted.
    QTest::newRow("markup: an entity stays as written") << markup << "db1 unreachable"
                                                        << "&amp; &#60;"
                                                        << "&amp;amp; &amp;#60;";
    // Across these rows only &, < and > are changed; quotes and apostrophes pass through.
    QTest::newRow("markup: quotes untouched") << markup << "db1 unreachable"
                                              << "it's \"down\""
                                              << "it's \"down\"";
    QTest::newRow("markup: plain text unchanged") << markup << "db1 unreachable"
                                                  << "Connection refused"
                                                  << "Connection refused";
    // Escaping works per character, so non-ASCII text and inner line breaks survive unchanged
    // around the escaped < > and &.
    QTest::newRow("markup: non-ASCII and line breaks")
        << markup << "db1 unreachable"
        << "Zeitüberschreitung <x>\nline 2 & 3"
        << "Zeitüberschreitung &lt;x&gt;\nline 2 &amp; 3";
    // The summary goes as written even to a markup server: only the body is escaped.
    QTest::newRow("markup: title is never markup") << markup << "<db> & co unreachable"
                                                   << "x"
                                                   << "x";
    QTest::newRow("no markup: body as written") << plain << "db1 unreachable"
                                                << "<b>a & b</b>"
                                                << "<b>a & b</b>";
    QTest::newRow("hyperlinks without markup: body as written") << linksOnly << "db1 unreachable"
                                                                << "<a href=\"x\">a & b</a>"
                                                                << "<a href=\"x\">a & b</a>";
    QTest::newRow("no capabilities: body as written") << QStringList{} << "db1 unreachable"
                                                      << "a < b"
                                                      << "a < b";
}

void DBusNotifierTest::escapesBodyOnlyForMarkupServers()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, shownBody);

    startServer(capabilities);
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    notifier.post(title, body, Urgency::normal);

    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = m_server->notifications();
            return !posted.isEmpty();
        },
        10000));
    // Exactly one call shows the post was not retried or duplicated.
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.at(0).summary, title);
    QCOMPARE(posted.at(0).body, shownBody);
}

void DBusNotifierTest::namesAppAndUrgency_data()
{
    QTest::addColumn<Urgency>("urgency");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shownBody");
    QTest::addColumn<QString>("urgencyHint");

    // The hint value is recorded with its D-Bus type code as a prefix: y for a byte, s for a
    // string. Normal urgency is byte 1 and critical is byte 2.
    QTest::newRow("critical is urgency 2") << Urgency::critical << "1 failures, 0 warnings"
                                           << "1 failures, 0 warnings"
                                           << "y:2";
    QTest::newRow("normal is urgency 1") << Urgency::normal << "0 failures, 1 warnings"
                                         << "0 failures, 1 warnings"
                                         << "y:1";
    // Trailing line breaks are trimmed, as in this line of ssh output, which ends in \n.
    QTest::newRow("ssh's trailing line break is trimmed")
        << Urgency::critical << "ssh: connect to host 127.0.0.1 port 22: Connection refused\n"
        << "ssh: connect to host 127.0.0.1 port 22: Connection refused"
        << "y:2";
    QTest::newRow("trailing CR LF is trimmed") << Urgency::critical << "Permission denied.\r\n"
                                               << "Permission denied."
                                               << "y:2";
    // Both trailing breaks go, but the break between the lines stays: only the end of the text is
    // trimmed.
    QTest::newRow("inner line breaks stay") << Urgency::critical << "line 1\nline 2\n\n"
                                            << "line 1\nline 2"
                                            << "y:2";
    // Only trailing whitespace is removed; leading spaces reach the server.
    QTest::newRow("leading space stays") << Urgency::normal << "  indented\n"
                                         << "  indented"
                                         << "y:1";
    // A body of just a line break trims to an empty string, and the post is still sent.
    QTest::newRow("a lone line break leaves an empty body") << Urgency::critical << "\n"
                                                            << ""
                                                            << "y:2";
}

void DBusNotifierTest::namesAppAndUrgency()
{
    QFETCH(Urgency, urgency);
    QFETCH(QString, body);
    QFETCH(QString, shownBody);
    QFETCH(QString, urgencyHint);

    startServer({QStringLiteral("body")});
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    notifier.post(QStringLiteral("web1 unreachable"), body, urgency);

    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = m_server->notifications();
            return !posted.isEmpty();
        },
        10000));
    QCOMPARE(posted.size(), 1);
    const NotificationServer::Call& call = posted.at(0);
    QCOMPARE(call.body, shownBody);
    // The desktop finds our icon and groups the notification under our desktop entry.
    QCOMPARE(call.appIcon, QStringLiteral("corvane-monitor"));
    const QMap<QString, QString> hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("s:corvane-monitor")},
        {QStringLiteral("urgency"), urgencyHint}};
    // Comparing the whole map means any extra hint, an image hint included, fails this test.
    QCOMPARE(call.hints, hints);
}

void DBusNotifierTest::iconFileGoesAsUri_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("uri");

    // An icon file set on the notifier goes as a file URI in the app icon field, in place of the
    // name.
    QTest::newRow("plain path") << "/run/user/1000/corvane-monitor/corvane-monitor.png"
                                << "file:///run/user/1000/corvane-monitor/corvane-monitor.png";
    // A URI cannot hold a space or a bare "%", and servers decode what they get.
    QTest::newRow("space, percent sign and non-ASCII")
        << QString::fromUtf8("/home/ana m/.cache/100%/Grüße/corvane-monitor.png")
        << "file:///home/ana%20m/.cache/100%25/Gr%C3%BC%C3%9Fe/corvane-monitor.png";
}

void DBusNotifierTest::iconFileGoesAsUri()
{
    QFETCH(QString, path);
    QFETCH(QString, uri);

    startServer({QStringLiteral("body")});
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    notifier.setIconFile(path);
    notifier.post(QStringLiteral("web1 unreachable"), QStringLiteral("x"), Urgency::critical);

    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = m_server->notifications();
            return !posted.isEmpty();
        },
        10000));
    QCOMPARE(posted.size(), 1);
    const NotificationServer::Call& call = posted.at(0);
    QCOMPARE(call.appIcon, uri);
    // Decoding the URI back gives the original path, so a server can find the file.
    QCOMPARE(QUrl(call.appIcon).toLocalFile(), path);
    // No image-path hint: a server that misreads it (LXQt 1.2) would drop the icon too.
    const QMap<QString, QString> hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("s:corvane-monitor")},
        {QStringLiteral("urgency"), QStringLiteral("y:2")}};
    // Even with a file icon, the hints stay the same two as in namesAppAndUrgency.
    QCOMPARE(call.hints, hints);
}

void DBusNotifierTest::dropsWithoutServer()
{
    DBusNotifier notifier;
    notifier.post(QStringLiteral("web1 unreachable"), QStringLiteral("nobody listens"),
                  Urgency::critical);
    // With no server on the bus the post still returns, and the event loop keeps turning.
    QVERIFY(loopTurns());

    // A server that comes later sees only what is posted after it came: nothing was queued,
    // and the notifier still works after the drop.
    startServer({QStringLiteral("body")});
    if (QTest::currentTestFailed())
        return;
    notifier.post(QStringLiteral("web1: Warning"), QStringLiteral("0 failures, 1 warnings"),
                  Urgency::normal);
    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = m_server->notifications();
            return !posted.isEmpty();
        },
        10000));
    // A second loop turn gives any late arrival, such as the dropped post, a chance to show up
    // before the count is taken.
    QVERIFY(loopTurns());
    posted = m_server->notifications();
    // Exactly one call: the post made before the server existed was never queued or resent.
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.at(0).summary, QStringLiteral("web1: Warning"));
}

void DBusNotifierTest::survivesWithoutBus_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withoutSessionBus");

    // The mode string is the probe's first argument and tells it which way to look for a bus.
    QTest::newRow("no session bus in the environment") << "session" << true;
    QTest::newRow("bus address that leads nowhere") << "address" << false;
}

void DBusNotifierTest::survivesWithoutBus()
{
    QFETCH(QString, mode);
    QFETCH(bool, withoutSessionBus);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList arguments{mode};
    if (withoutSessionBus) {
        // Every way to find a session bus is closed: no address, no display to autolaunch
        // one on, and a runtime directory with no bus socket in it.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    } else {
        // The address names a socket inside an empty temporary folder, so connecting fails at
        // once.
        arguments << QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-such-bus"));
    }

    QProcess probe;
    probe.setProcessEnvironment(env);
    // CORVANE_NOTIFY_PROBE is a macro holding the probe program to start. A separate process is
    // needed because this one is already connected to a bus.
    probe.start(QStringLiteral(CORVANE_NOTIFY_PROBE), arguments);
    QVERIFY2(probe.waitForStarted(10000), qPrintable(probe.errorString()));
    // A probe that does not finish within 30 s is taken as having blocked on the post.
    QVERIFY2(probe.waitForFinished(30000), "the probe hung after posting");
    const QByteArray output = probe.readAllStandardOutput();
    const QByteArray errors = probe.readAllStandardError();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    // A nonzero exit shows the probe's standard error as the failure message.
    QVERIFY2(probe.exitCode() == 0, errors.constData());
    // The probe really had no bus; otherwise this case would prove nothing.
    QVERIFY2(output.contains("connected: no"), output.constData());
    // "loop continued" must be printed by the probe after its post, so a dropped post did not stop
    // its event loop.
    QVERIFY2(output.contains("loop continued"), output.constData());
}

void DBusNotifierTest::postReturnsBeforeServerAnswers()
{
    // A held server keeps both Notify calls unanswered, so any waiting on a reply would show up
    // here.
    startServer({QStringLiteral("body")}, true);
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    notifier.post(QStringLiteral("web1: Critical"), QStringLiteral("1 failures, 0 warnings"),
                  Urgency::critical);
    notifier.post(QStringLiteral("web2: Critical"), QStringLiteral("3 failures, 0 warnings"),
                  Urgency::critical);
    QVERIFY(loopTurns());

    // Both posts are waiting for the server at the same time, and this thread runs on: neither
    // post waited for an answer, and the second did not queue behind the first.
    QVERIFY(QTest::qWaitFor([&] { return m_server->held() == 2; }, 10000));
    // Nothing is recorded as a notification while calls are held.
    QVERIFY(m_server->notifications().isEmpty());

    // After release both calls complete and are recorded.
    m_server->release();
    QList<NotificationServer::Call> posted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            posted = m_server->notifications();
            return posted.size() >= 2;
        },
        10000));
    QCOMPARE(posted.size(), 2);
    m_server->release();
}

// Each title is posted with an empty body. Ids are collected by summary, so re-reading
// notifications() on every poll counts each title once.
QHash<QString, qint64> DBusNotifierTest::postAndWait(DBusNotifier& notifier, int count)
{
    for (int i = 1; i <= count; ++i)
        notifier.post(QStringLiteral("n%1").arg(i), QString(), Urgency::normal);
    QHash<QString, qint64> ids;
    const bool all = QTest::qWaitFor(
        [&] {
            for (const NotificationServer::Call& call : m_server->notifications())
                ids.insert(call.summary, call.id);
            return ids.size() >= count;
        },
        10000);
    // The wait's outcome is dropped; callers check the size of the returned hash instead.
    static_cast<void>(all);
    return ids;
}

void DBusNotifierTest::actionsFollowCapabilities_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QStringList>("actions");
    // Clicking runs the default action. Servers that draw actions as buttons draw it as "Open",
    // the default one included (LXQt's): one action, so no button shows twice.
    QTest::newRow("no actions listed") << QStringList{"body"} << QStringList{"default", "Open"};
    // Both rows expect the same list: the default action with the label "Open" is sent whatever
    // the capabilities say.
    QTest::newRow("actions listed")
        << QStringList{"body", "actions"} << QStringList{"default", "Open"};
}

void DBusNotifierTest::actionsFollowCapabilities()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QStringList, actions);
    startServer(capabilities);
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    QCOMPARE(postAndWait(notifier, 1).size(), 1);
    QCOMPARE(m_server->notifications().first().actions, actions);
}

void DBusNotifierTest::extraActionOnlyWhereActionsShow_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("no actions listed") << QStringList{"body"} << QStringList{"default", "Open"};
    // The extra action is appended, key then label, only where the server lists "actions".
    QTest::newRow("actions listed") << QStringList{"body", "actions"}
                                    << QStringList{"default", "Open", "silence-1h", "Silence 1 h"};
}

void DBusNotifierTest::extraActionOnlyWhereActionsShow()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QStringList, actions);
    // Only the "actions listed" row expects more than the default pair, so a list longer than two
    // marks the extra action as offered.
    const bool offered = actions.size() > 2;
    startServer(capabilities);
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    QList<corvane::Notifier::Ticket> opened;
    QList<std::pair<corvane::Notifier::Ticket, QString>> chosen;
    notifier.setActivationHandler([&](corvane::Notifier::Ticket t) { opened << t; });
    notifier.setActionHandler([&](corvane::Notifier::Ticket t, const QString& key) {
        chosen.append({t, key});
    });
    // The pair given to postWithAction is the key and label that appear after the default pair in
    // the actions list.
    const auto ticket = notifier.postWithAction(QStringLiteral("n1"), QString(), Urgency::normal,
                                                {"silence-1h", "Silence 1 h"});
    QVERIFY(QTest::qWaitFor([&] { return m_server->notifications().size() == 1; }, 10000));
    const NotificationServer::Call call = m_server->notifications().first();
    QCOMPARE(call.actions, actions);
    // This lets the reply that carries the server id be handled before the server invokes anything
    // on that id.
    QVERIFY(loopTurns());
    QTest::qWait(0);

    // The extra action reaches its handler with its key, only where it was offered; a click
    // still opens.
    m_server->invoke(call.id, QStringLiteral("silence-1h"));
    m_server->invoke(call.id, QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&] { return opened.size() == 1; }, 10000));
    using Chosen = QList<std::pair<corvane::Notifier::Ticket, QString>>;
    // Where the action was not offered, its invocation must reach no handler.
    const Chosen expected = offered ? Chosen{{ticket, "silence-1h"}} : Chosen{};
    QCOMPARE(chosen, expected);
    QCOMPARE(opened, QList<corvane::Notifier::Ticket>{ticket});
}

void DBusNotifierTest::withdrawClosesWhatTheServerNamed_data()
{
    QTest::addColumn<bool>("beforeAnswer");
    QTest::newRow("after the server answered") << false;
    // In this row the server holds calls, so the withdrawal happens before the notifier knows the
    // server's id.
    QTest::newRow("before the server answered") << true;
}

void DBusNotifierTest::withdrawClosesWhatTheServerNamed()
{
    QFETCH(bool, beforeAnswer);
    startServer({QStringLiteral("body")}, beforeAnswer);
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    const auto first = notifier.post(QStringLiteral("n1"), QString(), Urgency::critical);
    const auto second = notifier.post(QStringLiteral("n2"), QString(), Urgency::critical);
    // Tickets are nonzero and distinct for each post, so a ticket names exactly one post.
    QVERIFY(first != 0 && second != 0 && first != second);
    if (beforeAnswer) {
        QVERIFY(QTest::qWaitFor([&] { return m_server->held() == 2; }, 10000));
        // The ticket has no server id yet. The close must follow once the held reply names one.
        notifier.withdraw(second);
        m_server->release();
        // This waits until held() reports 2 again after the first release, then releases the
        // server once more.
        QVERIFY(QTest::qWaitFor([&] { return m_server->held() == 2; }, 10000));
        m_server->release();
    }
    QHash<QString, qint64> ids;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const NotificationServer::Call& call : m_server->notifications())
                ids.insert(call.summary, call.id);
            return ids.size() == 2;
        },
        10000));
    if (!beforeAnswer)
        notifier.withdraw(second);
    QList<qint64> closed;
    QVERIFY(QTest::qWaitFor(
        [&] {
            closed.clear();
            for (const NotificationServer::Call& call : m_server->calls())
                if (call.method == QLatin1String("CloseNotification"))
                    closed << call.id;
            return !closed.isEmpty();
        },
        10000));
    // Exactly the server id of n2 is closed: the ticket was mapped to the id the server gave, and
    // n1 was left open.
    QCOMPARE(closed, QList<qint64>{ids.value(QStringLiteral("n2"))});
    // Withdrawn once; a second time, or a ticket never given, closes nothing more.
    notifier.withdraw(second);
    notifier.withdraw(second + 100);
    QVERIFY(loopTurns());
    const auto calls = m_server->calls();
    // Only one CloseNotification in all calls, although withdraw was called three times.
    QCOMPARE(std::count_if(calls.cbegin(), calls.cend(),
                           [](const auto& call) {
                               return call.method == QLatin1String("CloseNotification");
                           }),
             1);
}

void DBusNotifierTest::clickNamesThePost()
{
    startServer({QStringLiteral("body"), QStringLiteral("actions")});
    if (QTest::currentTestFailed())
        return;
    DBusNotifier notifier;
    QList<corvane::Notifier::Ticket> opened;
    notifier.setActivationHandler([&](corvane::Notifier::Ticket t) { opened << t; });
    const auto first = notifier.post(QStringLiteral("n1"), QString(), Urgency::normal);
    const auto second = notifier.post(QStringLiteral("n2"), QString(), Urgency::normal);
    QHash<QString, qint64> ids;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const NotificationServer::Call& call : m_server->notifications())
                ids.insert(call.summary, call.id);
            return ids.size() == 2;
        },
        10000));
    QVERIFY(loopTurns());
    QTest::qWait(0);

    // Invoking n2 before n1 and expecting second then first shows tickets are matched by server
    // id, not by posting order.
    m_server->invoke(ids.value(QStringLiteral("n2")), QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&] { return opened.size() == 1; }, 10000));
    m_server->invoke(ids.value(QStringLiteral("n1")), QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&] { return opened.size() == 2; }, 10000));
    QCOMPARE(opened, (QList<corvane::Notifier::Ticket>{second, first}));

    // Another program's notification, or one that was closed, opens nothing.
    m_server->invoke(ids.value(QStringLiteral("n1")) + 1000, QStringLiteral("default"));
    notifier.withdraw(first);
    // Wait until the close of n1 has reached the server before invoking it again.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto calls = m_server->calls();
            return std::any_of(calls.cbegin(), calls.cend(), [](const auto& call) {
                return call.method == QLatin1String("CloseNotification");
            });
        },
        10000));
    m_server->invoke(ids.value(QStringLiteral("n1")), QStringLiteral("default"));
    // A click on n2 still comes through after those, so they had their turn and did nothing.
    m_server->invoke(ids.value(QStringLiteral("n2")), QStringLiteral("default"));
    // The later n2 click coming through means the two invocations before it were handled and
    // opened nothing.
    QVERIFY(QTest::qWaitFor([&] { return opened.size() == 3; }, 10000));
    QCOMPARE(opened.last(), second);
    QVERIFY(loopTurns());
    // After another loop turn there is still no fourth entry.
    QCOMPARE(opened.size(), 3);
}

// Runs the tests with a QCoreApplication: no GUI is needed for D-Bus.
QTEST_GUILESS_MAIN(DBusNotifierTest)
#include "DBusNotifierTest.moc"
