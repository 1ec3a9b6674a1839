/*
 * Tests that a server monitor posts desktop notifications over D-Bus when a server's health
 * changes, and that it withdraws them, summarises them or reacts to clicks on them. Each test
 * first primes the shared FakeFleet with an Outcome through play. It then starts or refreshes a
 * monitor and reads what reached the in-process NotificationServer through takeMonitorCalls, which
 * brackets the monitor's traffic with a fence notification of its own. Expected traffic is written
 * out as text by describe and posted, so a failure prints both sides. initTestCase runs once, so
 * the server, the fence notifier and the counters of seen calls and fences carry over across every
 * test function and data row.
 */
#include "FakeFleet.h"
#include "NotificationServer.h"
#include "TestSupport.h"

#include "platform/DBusNotifier.h"
#include "platform/ScreenLockWatcher.h"
#include "platform/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>
#include <optional>

using namespace corvane;
using corvane::test::NotificationServer;

namespace {

// What every server answers on its next run, as ssh would give it.
struct Outcome
{
    // A non-empty out is served as the report; otherwise play turns err and exitCode into a failed
    // run.
    QByteArray out;
    QByteArray err;
    int exitCode = 0;
};

// One refresh and the notification it must post; no title means nothing at all is posted.
struct Step
{
    // Played before the refresh that is meant to read it.
    Outcome outcome;
    QString title;
    QString body;
    // The urgency hint as the server saw it: "y:2" critical, "y:1" normal.
    QString urgency;
};

// A successful run: the minimal report on stdout, empty stderr and exit code 0.
Outcome report(const char* overall, qint64 ok, qint64 warn, qint64 fail)
{
    return {test::minimalReport(overall, ok, warn, fail), {}, 0};
}

Outcome down(const QByteArray& stderrText)
{
    // No stdout, so play takes its failure path, with this stderr as the message and 255 as the
    // code.
    return {{}, stderrText, 255};
}

// A schema 1 report that says ok with no warnings or failures but lists one nginx service in the
// given state. It lets a row check that a required service that has stopped is counted as a
// failure despite the agent's ok.
Outcome withNginx(const char* state)
{
    return {QByteArrayLiteral(R"({"schema":1,"overall":"ok","counts":{"ok":4,"warn":0,"fail":0},)"
                              R"("groups":[],"checks":[],"services":[{"name":"nginx","state":")") +
                state + QByteArrayLiteral(R"(","detail":"web front"}]})"),
            {},
            0};
}

// It ends in a line break, which the expected bodies trim off.
const QByteArray kRefused = "ssh: connect to host 127.0.0.1 port 22: Connection refused\n";

// Only name, host and user are set; remoteCommand keeps its default, which play relies on to
// answer every profile alike.
ServerProfile loopbackProfile(const QString& name)
{
    ServerProfile profile;
    profile.name = name;
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("corvane");
    return profile;
}

// Calls other than Notify reduce to their method name, so capability questions and closes compare
// by name alone. A Notify is rendered with every field the tests check, but without its id, so
// server-assigned ids never break a comparison.
QString describe(const NotificationServer::Call& call)
{
    if (call.method != QLatin1String("Notify"))
        return call.method;
    return QStringLiteral("Notify app=\"%1\" icon=\"%2\" replaces=%3 title=\"%4\" body=\"%5\" "
                          "urgency=%6 entry=%7")
        .arg(call.appName, call.appIcon)
        .arg(call.replacesId)
        .arg(call.summary, call.body, call.hints.value(QStringLiteral("urgency")),
             call.hints.value(QStringLiteral("desktop-entry")));
}

// Calls are joined in the order they are listed; an empty list gives "(no call)", which is what
// silent steps expect.
QString describe(const QList<NotificationServer::Call>& calls)
{
    QStringList parts;
    for (const NotificationServer::Call& call : calls)
        parts << describe(call);
    return parts.isEmpty() ? QStringLiteral("(no call)") : parts.join(QStringLiteral(" | "));
}

// What one posted notification looks like on the bus: a capability question, then the post.
QString posted(const QString& title, const QString& body, const QString& urgency)
{
    // The id is left unset because describe does not print it.
    NotificationServer::Call notify;
    notify.method = QStringLiteral("Notify");
    notify.appName = QStringLiteral("Corvane Monitor");
    notify.appIcon = QStringLiteral("corvane-monitor");
    notify.hints = {{QStringLiteral("urgency"), urgency},
                    {QStringLiteral("desktop-entry"), QStringLiteral("s:corvane-monitor")}};
    // Expected posts never replace an earlier notification.
    notify.replacesId = 0;
    notify.summary = title;
    notify.body = body;
    // The question is placed first because each post is preceded by its own capability question,
    // and takeMonitorCalls leaves exactly one question per monitor post.
    return QStringLiteral("GetCapabilities | ") + describe(notify);
}

// The screensaver's ActiveChanged, sent from a connection of its own as a desktop's would be.
bool screensaverActive(const QString& interface, const QString& path, bool active)
{
    // A connection under its own name gives the signal a sender other than the session bus
    // connection the watcher listens on.
    QDBusConnection saver =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screensaver"));
    QDBusMessage signal =
        QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
    signal << active;
    // The result only says the message was queued; callers then wait with QTRY for the watcher to
    // react.
    return saver.send(signal);
}

} // namespace

// These declarations let addColumn and QFETCH carry Outcome, Step and lists of Step.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Step)

class MonitorNotificationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the bus, starts the notification server and creates the fence notifier once for the
    // whole run.
    void initTestCase();

    void notifiesOnStatusChange_data();
    void notifiesOnStatusChange();
    void refreshAfterSave_data();
    void refreshAfterSave();
    void serversRefreshedTogetherPostTheirOwn();
    void recoveryWithdrawsAndClickOpens();
    void awaySummaryAfterUnlock();

private:
    void play(const Outcome& outcome);
    std::unique_ptr<ServerMonitor> startMonitor(const QList<ServerProfile>& profiles,
                                                bool notificationsOn = true);
    [[nodiscard]] std::optional<QList<NotificationServer::Call>> takeMonitorCalls();

    // Shared by every test; play sets its answers and every monitor is built from it.
    test::FakeFleet m_fleet;
    // A desktop server renders markup, so remote text must arrive escaped.
    NotificationServer m_server{{QStringLiteral("body"), QStringLiteral("body-markup")}};
    // Kept apart from the monitors' notifiers and used only to post fence markers.
    std::unique_ptr<DBusNotifier> m_fence;
    // How many of the server's recorded calls earlier takes have consumed; the server's list only
    // grows across tests.
    qsizetype m_seen = 0;
    // Numbers the fences, so each take waits for its own summary and never for an older fence.
    int m_fences = 0;
};

void MonitorNotificationTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session");
    // Checked before starting, so the test's server is the one that receives every call.
    QVERIFY2(!NotificationServer::ownerPresent(),
             "a notification service is already on this bus; expected a private bus");
    // start returns an empty string on success, or otherwise the reason, which QVERIFY2 prints.
    const QString why = m_server.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    m_fence = std::make_unique<DBusNotifier>();
}

void MonitorNotificationTest::play(const Outcome& outcome)
{
    // The profiles here share the default remote command, and so their answer.
    const QString every = ServerProfile().remoteCommand;
    // Non-empty stdout wins even when err or exitCode is also set.
    if (!outcome.out.isEmpty()) {
        m_fleet.answer(every, outcome.out);
        return;
    }
    // A run that printed nothing fails with its stderr, or says it had no data.
    m_fleet.source->fail(every, SourceFailure::of(SourceFailure::Kind::failed,
                                                  outcome.err.isEmpty()
                                                      ? QStringLiteral("SSH returned no data")
                                                      : QString::fromUtf8(outcome.err),
                                                  outcome.exitCode));
}

std::unique_ptr<ServerMonitor>
MonitorNotificationTest::startMonitor(const QList<ServerProfile>& profiles, bool notificationsOn)
{
    // The fleet's source answers in this process: nothing leaves this machine.
    test::FakeFleet::Options options;
    // With notifications off, the rows expect no call at all.
    options.notifications = notificationsOn;
    options.wallClock = true;
    // Each monitor gets a notifier of its own, distinct from m_fence.
    options.notifier = std::make_shared<DBusNotifier>();
    auto monitor = m_fleet.monitor(profiles, options);
    // QVERIFY returns void on failure, so it cannot be used in a function that returns a value;
    // qFatal aborts the run instead.
    if (!test::settle(*monitor))
        qFatal("the start-up refresh did not end");
    return monitor;
}

// Everything the monitor sent to the server since the last take. A fence notification goes out
// after the refresh; every capability question is followed by its post, so once the fence is in
// and the posts have caught up with the questions, whatever the refresh posted is in as well.
// (Qt does not keep the order of two posts on one connection, so arrival order is no fence.)
std::optional<QList<NotificationServer::Call>> MonitorNotificationTest::takeMonitorCalls()
{
    // Pre-increment makes the first fence "fence 1".
    const QString fence = QStringLiteral("fence %1").arg(++m_fences);
    // Like any post, the fence also sends one capability question.
    m_fence->post(fence, QString(), Notifier::Urgency::normal);
    QList<NotificationServer::Call> fresh;
    bool fenced = false;
    const bool settled = QTest::qWaitFor(
        [&] {
            // Recomputed on each poll from m_seen, so only calls since the last take count.
            fresh = m_server.calls().mid(m_seen);
            const auto count = [&](const char* method) {
                return std::count_if(fresh.cbegin(), fresh.cend(), [&](const auto& call) {
                    return call.method == QLatin1String(method);
                });
            };
            fenced = std::any_of(fresh.cbegin(), fresh.cend(),
                                 [&](const auto& call) { return call.summary == fence; });
            // For example, if the monitor posts once: its question and Notify plus the fence's
            // question and Notify make 2 Notify against 2 GetCapabilities, so the wait ends. A
            // CloseNotification counts on neither side.
            return fenced && count("Notify") == count("GetCapabilities");
        },
        10000);
    // Without the fence nothing can be said about what arrived, so the caller fails.
    if (!fenced)
        return std::nullopt;
    // If the fence arrived but the counts never balanced, whatever arrived is still returned and
    // the comparison shows the gap.
    if (!settled)
        qWarning("a capability question was never followed by its post");
    // Everything is marked seen, the fence included, so the next take starts after it.
    m_seen += fresh.size();
    fresh.removeIf([&](const NotificationServer::Call& call) { return call.summary == fence; });
    // The fence asked for capabilities once, like every post; the questions look alike.
    const auto question = std::find_if(fresh.cbegin(), fresh.cend(), [](const auto& call) {
        return call.method == QLatin1String("GetCapabilities");
    });
    if (question != fresh.cend())
        fresh.removeAt(question - fresh.cbegin());
    return fresh;
}

void MonitorNotificationTest::notifiesOnStatusChange_data()
{
    // Columns: whether notifications are on, the services the profile requires, and the refreshes
    // played in order.
    QTest::addColumn<bool>("notificationsOn");
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<QList<Step>>("steps");

    const Outcome ok = report("ok", 5, 0, 0);
    const Outcome warn = report("warn", 3, 2, 0);
    // With 2 ok, 1 warn and 1 fail, the expected body is "1 failures, 1 warnings".
    const Outcome critical = report("fail", 2, 1, 1);
    const QString warning = QStringLiteral("web1: Warning");
    const QString criticalTitle = QStringLiteral("web1: Critical");
    const QString unreachable = QStringLiteral("web1 unreachable");
    // ssh's trailing line break does not reach the desktop.
    const QString refused = QString::fromUtf8(kRefused).trimmed();
    // The urgency hint as the server records it: y:1 for normal posts and y:2 for critical ones.
    const QString normal = QStringLiteral("y:1");
    const QString urgent = QStringLiteral("y:2");

    // Across these rows, a post comes only when a server already seen goes from ok to warn or
    // critical, or from ok or warn to unreachable. A first result, a worsening among problem
    // states, a repeat while down and any recovery all stay silent.
    QTest::newRow("first result critical is silent")
        << true << QStringList{} << QList<Step>{{critical, {}, {}, {}}};
    QTest::newRow("first result unreachable is silent")
        << true << QStringList{} << QList<Step>{{down(kRefused), {}, {}, {}}};
    QTest::newRow("ok to warn") << true << QStringList{}
                                << QList<Step>{{ok, {}, {}, {}},
                                               {warn, warning,
                                                QStringLiteral("0 failures, 2 warnings"), normal}};
    QTest::newRow("ok to critical, words stay plural")
        << true << QStringList{}
        << QList<Step>{{ok, {}, {}, {}},
                       {critical, criticalTitle, QStringLiteral("1 failures, 1 warnings"), urgent}};
    QTest::newRow("ok stays ok") << true << QStringList{}
                                 << QList<Step>{{ok, {}, {}, {}}, {ok, {}, {}, {}}};
    QTest::newRow("warn to critical is silent")
        << true << QStringList{} << QList<Step>{{warn, {}, {}, {}}, {critical, {}, {}, {}}};
    QTest::newRow("critical to warn is silent")
        << true << QStringList{} << QList<Step>{{critical, {}, {}, {}}, {warn, {}, {}, {}}};
    QTest::newRow("back to ok is silent")
        << true << QStringList{}
        << QList<Step>{{ok, {}, {}, {}},
                       {critical, criticalTitle, QStringLiteral("1 failures, 1 warnings"), urgent},
                       {ok, {}, {}, {}}};
    QTest::newRow("ok to unreachable, then silent while down")
        << true << QStringList{}
        << QList<Step>{{ok, {}, {}, {}},
                       {down(kRefused), unreachable, refused, urgent},
                       {down(kRefused), {}, {}, {}},
                       {down("Permission denied (publickey).\n"), {}, {}, {}}};
    QTest::newRow("warn to unreachable")
        << true << QStringList{}
        << QList<Step>{{warn, {}, {}, {}}, {down(kRefused), unreachable, refused, urgent}};
    QTest::newRow("critical to unreachable is silent")
        << true << QStringList{}
        << QList<Step>{{critical, {}, {}, {}}, {down(kRefused), {}, {}, {}}};
    QTest::newRow("unreachable to a report is silent")
        << true << QStringList{}
        << QList<Step>{{ok, {}, {}, {}},
                       {down(kRefused), unreachable, refused, urgent},
                       {warn, {}, {}, {}},
                       {critical, {}, {}, {}}};
    QTest::newRow("unreachable to ok is silent")
        << true << QStringList{}
        << QList<Step>{
               {ok, {}, {}, {}}, {down(kRefused), unreachable, refused, urgent}, {ok, {}, {}, {}}};
    // A report with a schema other than 1 is treated as unreachable, with a fixed message about
    // the adapter.
    QTest::newRow("ok to schema 2")
        << true << QStringList{}
        << QList<Step>{
               {ok, {}, {}, {}},
               {{R"({"schema":2,"overall":"ok","counts":{"ok":1,"warn":0,"fail":0},"groups":[],"checks":[]})",
                 {},
                 0},
                unreachable,
                QStringLiteral("Invalid health JSON. Install the remote health adapter."),
                urgent}};
    QTest::newRow("ok to nothing printed")
        << true << QStringList{}
        << QList<Step>{{ok, {}, {}, {}},
                       {{{}, {}, 1}, unreachable, QStringLiteral("SSH returned no data"), urgent}};
    // The server advertises body-markup, so the angle brackets and ampersand must reach it as
    // entities.
    QTest::newRow("remote error text arrives escaped")
        << true << QStringList{}
        << QList<Step>{
               {ok, {}, {}, {}},
               {down("ssh: Could not resolve hostname <db&cache>: Name or service not known\n"),
                unreachable,
                QStringLiteral("ssh: Could not resolve hostname &lt;db&amp;cache&gt;: Name or "
                               "service not known"),
                urgent}};
    // The agent reports ok, but the required nginx is stopped, which is counted as one failure and
    // raises a critical post.
    QTest::newRow("required service stops while the agent says ok")
        << true << QStringList{QStringLiteral("nginx")}
        << QList<Step>{{withNginx("running"), {}, {}, {}},
                       {withNginx("stopped"), criticalTitle,
                        QStringLiteral("1 failures, 0 warnings"), urgent}};
    // The switched-off rows play transitions that would post if notifications were on.
    QTest::newRow("switched off: ok to critical")
        << false << QStringList{} << QList<Step>{{ok, {}, {}, {}}, {critical, {}, {}, {}}};
    QTest::newRow("switched off: ok to unreachable")
        << false << QStringList{} << QList<Step>{{ok, {}, {}, {}}, {down(kRefused), {}, {}, {}}};
}

void MonitorNotificationTest::notifiesOnStatusChange()
{
    QFETCH(bool, notificationsOn);
    QFETCH(QStringList, required);
    QFETCH(QList<Step>, steps);

    ServerProfile profile = loopbackProfile(QStringLiteral("web1"));
    profile.requiredServices = required;
    std::unique_ptr<ServerMonitor> monitor;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        // The outcome is set before the refresh that reads it.
        play(step.outcome);
        if (i == 0) {
            // The first step's outcome is read by the start-up refresh inside startMonitor, so it
            // is that server's first result.
            monitor = startMonitor({profile}, notificationsOn);
        } else {
            // Later steps refresh only this profile and wait for that refresh to finish.
            QCoro::waitFor(monitor->refresh(profile.id));
        }
        const auto calls = takeMonitorCalls();
        QVERIFY2(calls, "the fence notification never reached the server");
        const QString expected = step.title.isEmpty() ? QStringLiteral("(no call)")
                                                      : posted(step.title, step.body, step.urgency);
        // The message names the refresh counting from 1, with the expected and the actual traffic.
        QVERIFY2(describe(*calls) == expected,
                 qPrintable(QStringLiteral("refresh %1: expected %2\n   got %3")
                                .arg(i + 1)
                                .arg(expected, describe(*calls))));
    }
}

void MonitorNotificationTest::refreshAfterSave_data()
{
    // Columns: whether the profile is removed before saving, the outcome read by the refresh after
    // the save, and the post expected, if any.
    QTest::addColumn<bool>("removeFirst");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("urgency");

    // Saving forgets the result but not that the server was seen.
    QTest::newRow("critical after save is silent")
        << false << report("fail", 1, 0, 2) << QString() << QString() << QString();
    // The ok seen at start-up still counts, so going down after a save is reported like any
    // ok-to-unreachable change.
    QTest::newRow("unreachable after save") << false << down(kRefused) << "web1 unreachable"
                                            << QString::fromUtf8(kRefused).trimmed() << "y:2";
    // Removing forgets it too: the profile is new again.
    QTest::newRow("unreachable after remove and add back is silent")
        << true << down(kRefused) << QString() << QString() << QString();
}

void MonitorNotificationTest::refreshAfterSave()
{
    QFETCH(bool, removeFirst);
    QFETCH(Outcome, outcome);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, urgency);

    ServerProfile profile = loopbackProfile(QStringLiteral("web1"));
    play(report("ok", 5, 0, 0));
    const std::unique_ptr<ServerMonitor> monitor = startMonitor({profile});
    auto calls = takeMonitorCalls();
    QVERIFY(calls);
    // An ok as the first result posts nothing.
    QCOMPARE(describe(*calls), QStringLiteral("(no call)"));

    // Played before the save, so the refresh that settle waits for reads it.
    play(outcome);
    // Removing first makes the following save add the profile back as a new one.
    if (removeFirst)
        monitor->remove(profile.id);
    // The edit changes only the user; the id stays the same, so the save applies to the same
    // profile.
    profile.user = QStringLiteral("monitor");
    monitor->save(profile);
    QVERIFY(test::settle(*monitor));
    calls = takeMonitorCalls();
    QVERIFY(calls);
    QCOMPARE(describe(*calls),
             title.isEmpty() ? QStringLiteral("(no call)") : posted(title, body, urgency));
}

void MonitorNotificationTest::serversRefreshedTogetherPostTheirOwn()
{
    const ServerProfile web1 = loopbackProfile(QStringLiteral("web1"));
    const ServerProfile web2 = loopbackProfile(QStringLiteral("web2"));
    // Both profiles share the default command, so both get this answer.
    play(report("ok", 5, 0, 0));
    const std::unique_ptr<ServerMonitor> monitor = startMonitor({web1, web2});
    auto calls = takeMonitorCalls();
    QVERIFY(calls);
    QCOMPARE(describe(*calls), QStringLiteral("(no call)"));

    play(report("fail", 3, 0, 2));
    // Refreshes both servers at once, so their two posts arrive in no set order.
    QCoro::waitFor(monitor->refreshAll());
    calls = takeMonitorCalls();
    QVERIFY(calls);
    QList<NotificationServer::Call> notes = *calls;
    // Only the posts are kept; each post also sent a capability question.
    notes.removeIf([](const auto& call) { return call.method != QLatin1String("Notify"); });
    QCOMPARE(notes.size(), 2);
    QStringList titles;
    for (const NotificationServer::Call& note : notes) {
        titles << note.summary;
        QCOMPARE(note.body, QStringLiteral("2 failures, 0 warnings"));
        // Neither post replaces the other.
        QCOMPARE(note.replacesId, 0);
    }
    // Sorted because arrival order is not kept.
    titles.sort();
    QCOMPARE(titles,
             (QStringList{QStringLiteral("web1: Critical"), QStringLiteral("web2: Critical")}));
    // Two distinct notifications were shown, not one shown twice.
    QVERIFY(notes.at(0).id != notes.at(1).id);
}

// With recovery on: the problem's notification is opened from the desktop, then the server
// recovers, and the one the server showed is closed by its own id.
void MonitorNotificationTest::recoveryWithdrawsAndClickOpens()
{
    const ServerProfile web1 = loopbackProfile(QStringLiteral("web1"));
    play(report("ok", 5, 0, 0));
    const std::unique_ptr<ServerMonitor> monitor = startMonitor({web1});
    // Built fresh with recovery turned on, and every other setting at its default.
    AlertSettings settings;
    settings.recovery = true;
    monitor->alerts().setSettings(settings);
    // Created before the click, so the signal that the click raises is recorded.
    QSignalSpy open(&monitor->alerts(), &AlertCenter::openRequested);
    // Drains the start-up traffic; its content is not checked.
    QVERIFY(takeMonitorCalls());

    play(down(kRefused));
    QCoro::waitFor(monitor->refresh(web1.id));
    auto calls = takeMonitorCalls();
    QVERIFY(calls);
    QCOMPARE(describe(*calls),
             posted(QStringLiteral("web1 unreachable"), QString::fromUtf8(kRefused).trimmed(),
                    QStringLiteral("y:2")));
    // After the take, the calls are one question and then the Notify, so the last call carries the
    // id the server gave the post.
    const qint64 id = calls->last().id;
    // Invoking the default action stands for a click on the notification.
    m_server.invoke(id, QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&] { return open.size() == 1; }, 10000));
    // The first argument of the first signal names the server whose notification was clicked.
    QCOMPARE(open.first().first().value<QUuid>(), web1.id);

    play(report("ok", 5, 0, 0));
    QCoro::waitFor(monitor->refresh(web1.id));
    calls = takeMonitorCalls();
    QVERIFY(calls);
    QStringList methods;
    // Arrival order is not kept, so each call is checked according to its method.
    for (const NotificationServer::Call& call : *calls) {
        methods << call.method;
        if (call.method == QLatin1String("CloseNotification"))
            QCOMPARE(call.id, id);
        if (call.method == QLatin1String("Notify")) {
            QCOMPARE(call.summary, QStringLiteral("web1 recovered"));
            QVERIFY2(call.body.startsWith(QStringLiteral("In trouble for ")),
                     qPrintable(call.body));
        }
    }
    // Once sorted, the list must hold exactly one close, one question and one post.
    methods.sort();
    QCOMPARE(methods, (QStringList{QStringLiteral("CloseNotification"),
                                   QStringLiteral("GetCapabilities"), QStringLiteral("Notify")}));
}

// Locked through the freedesktop interface, unlocked through GNOME's: one summary of what
// changed meanwhile, beside the server's own notification, and a click on it asks for the
// history.
void MonitorNotificationTest::awaySummaryAfterUnlock()
{
    const ServerProfile web1 = loopbackProfile(QStringLiteral("web1"));
    play(report("ok", 5, 0, 0));
    const std::unique_ptr<ServerMonitor> monitor = startMonitor({web1});
    // Starts from the current settings, so only awaySummary changes.
    AlertSettings settings = monitor->alerts().settings();
    settings.awaySummary = true;
    monitor->alerts().setSettings(settings);
    ScreenLockWatcher lock(QDBusConnection::sessionBus());
    // The watcher must be listening on the session bus before any screensaver signal is sent.
    QVERIFY(lock.isWatching());
    // The system bus stays out of this test.
    SleepWatcher sleep(QDBusConnection(QStringLiteral("corvane-no-system-bus")));
    AwaySummary& away = monitor->alerts().away();
    // The summary follows both watchers; the sleep watcher's connection is never opened.
    away.follow(lock, sleep);
    QSignalSpy history(&monitor->alerts(), &AlertCenter::historyRequested);
    // Drains the start-up traffic before the lock.
    QVERIFY(takeMonitorCalls());

    // The lock arrives on the freedesktop interface; QTRY waits because the signal is delivered
    // asynchronously.
    QVERIFY(screensaverActive(QStringLiteral("org.freedesktop.ScreenSaver"),
                              QStringLiteral("/org/freedesktop/ScreenSaver"), true));
    QTRY_VERIFY(away.isAway());
    // The server goes down while the screen is locked, which the summary must report.
    play(down(kRefused));
    QCoro::waitFor(monitor->refresh(web1.id));
    // The unlock arrives on GNOME's interface, so both interfaces are shown to be watched.
    QVERIFY(screensaverActive(QStringLiteral("org.gnome.ScreenSaver"),
                              QStringLiteral("/org/gnome/ScreenSaver"), false));
    QTRY_VERIFY(!away.isAway());

    auto calls = takeMonitorCalls();
    QVERIFY(calls);
    // The body shows the result's since time in local time as HH:mm, so the expectation is
    // formatted the same way.
    const QString since =
        monitor->result(web1.id)->since->toLocalTime().toString(QStringLiteral("HH:mm"));
    QList<NotificationServer::Call> summaries = *calls;
    // Only the away summary is kept; the server's own unreachable post also arrives.
    summaries.removeIf([](const auto& call) {
        return call.method != QLatin1String("Notify") ||
               call.summary != QLatin1String("While you were away");
    });
    QVERIFY2(summaries.size() == 1, qPrintable(describe(*calls)));
    QCOMPARE(summaries.first().body, QStringLiteral("web1 unreachable since ") + since);
    // The summary goes out at normal urgency, although the unreachable post is critical.
    QCOMPARE(summaries.first().hints.value(QStringLiteral("urgency")), QStringLiteral("y:1"));

    // A click on the summary must ask for the history once.
    m_server.invoke(summaries.first().id, QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&] { return history.size() == 1; }, 10000));
}

QTEST_GUILESS_MAIN(MonitorNotificationTest)
#include "MonitorNotificationTest.moc"
