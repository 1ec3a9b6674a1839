// The alert decision as a person meets it: what is posted after each refresh, grouped, held
// back or withdrawn, snoozes and their stored form, and the problems list. A fake ssh plays
// each server's answers; the clock is the test's.

#include "FakeFleet.h"
#include "TestSupport.h"

#include "monitor/Problems.h"
#include "monitor/ServerProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace corvane;

namespace {

// Every test starts its servers on this answer, so the start-up refresh records a healthy server;
// nginx is listed as running, which also satisfies a profile that requires it.
const QByteArray kOk =
    R"({"schema":1,"overall":"ok","counts":{"ok":3,"warn":0,"fail":0},"groups":[],"checks":[],)"
    R"("services":[{"name":"nginx","state":"running","detail":"web front"}]})";
// One disk check at warn with nginx still running; after an ok refresh under default settings it
// posts "web: Warning|0 failures, 1 warnings".
const QByteArray kWarn =
    R"({"schema":1,"overall":"warn","counts":{"ok":2,"warn":1,"fail":0},"groups":[],)"
    R"("checks":[{"name":"var","status":"warn","detail":"86% used","section":"disk"}],)"
    R"("services":[{"name":"nginx","state":"running","detail":"web front"}]})";
// The agent says warn; nginx is required and stopped, so the monitor makes it critical.
const QByteArray kCritical =
    R"({"schema":1,"overall":"warn","counts":{"ok":2,"warn":1,"fail":0},"groups":[],)"
    R"("checks":[{"name":"var","status":"warn","detail":"86% used","section":"disk"}],)"
    R"("services":[{"name":"nginx","state":"stopped","detail":"web front"}]})";
// The text of a failed ssh connection; it reappears word for word as the body of every
// "unreachable" post, and whatFailedNamesIt feeds it with a trailing newline to get the hint.
const QString kRefused =
    QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused");

// Scripts what the server answers by name: ok, warn, critical, refused (no connection), denied
// (a login refused: the network is there).
void answer(const test::FakeFleet& fleet, const QString& name, const QString& answer)
{
    // An unknown name stops the test with qFatal, so a mistyped step in a data table fails loudly
    // instead of quietly keeping the previous answer. Both failures exit with 255, so only the
    // message tells refused from denied, and offlineWhenNoServerConnects depends on that
    // difference.
    if (answer == QLatin1String("ok"))
        fleet.answer(name, kOk);
    else if (answer == QLatin1String("warn"))
        fleet.answer(name, kWarn);
    else if (answer == QLatin1String("critical"))
        fleet.answer(name, kCritical);
    else if (answer == QLatin1String("refused"))
        fleet.fail(name, kRefused, 255);
    else if (answer == QLatin1String("denied"))
        fleet.fail(name, QStringLiteral("corvane@127.0.0.1: Permission denied (publickey)."), 255);
    else
        qFatal("no such answer: %s", qPrintable(answer));
}

// One refresh: what the server answers, minutes since the last one, and every notification it
// must post ("title|body"), or withdraw ("withdrawn").
struct Step
{
    // The first step's answer is scripted before the monitor exists, so it is what the start-up
    // refresh sees.
    QString answer;
    // Compared exactly and in order against postsOf: posts first, then "withdrawn" entries; an
    // empty list means the refresh must stay silent.
    QStringList posts;
    // How far the fake clock moves before this step's refresh; the first step never refreshes, so
    // its value is unused. In the recovery row, 30 plus 35 minutes from the refused step give the
    // "1 h 5 min" of trouble.
    qint64 minutes = 5;
};

// Reads from two cursors taken before the step, so only what that step added is compared. Posts
// are always listed before withdrawals, whatever order they happened in.
QStringList postsOf(const test::RecordingNotifier& notifier, qsizetype from,
                    qsizetype withdrawnFrom)
{
    QStringList out;
    for (qsizetype i = from; i < notifier.posted().size(); ++i)
        out << notifier.posted().at(i).title + QLatin1Char('|') + notifier.posted().at(i).body;
    // Each entry is whatever the notifier recorded as withdrawn, written after the word
    // "withdrawn".
    for (qsizetype i = withdrawnFrom; i < notifier.withdrawn().size(); ++i)
        out << QStringLiteral("withdrawn %1").arg(notifier.withdrawn().at(i));
    return out;
}

} // namespace

// QTest::addColumn and QFETCH need these types registered with the meta-type system; otherwise the
// data tables cannot carry them.
Q_DECLARE_METATYPE(AlertSettings)
Q_DECLARE_METATYPE(QList<Step>)

class AlertCenterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls each _data slot first and then runs its paired slot once per row; the slots
    // without one run once.
    void postsFollowTheSettings_data();
    void postsFollowTheSettings();
    void sweepGroupsItsFailures_data();
    void sweepGroupsItsFailures();
    void offlineWhenNoServerConnects_data();
    void offlineWhenNoServerConnects();
    void snoozeSilencesAndEnds_data();
    void snoozeSilencesAndEnds();
    void snoozesSurviveARestart();
    void openingANotificationAsksForItsServer();
    void settingsReadLikeTheSwitch_data();
    void settingsReadLikeTheSwitch();
    void whatFailedNamesIt_data();
    void whatFailedNamesIt();
    void problemsWorstThenOldest();
};

// Each row is a settings value and the refreshes of one server "web" that requires nginx, with
// what each refresh must post.
void AlertCenterTest::postsFollowTheSettings_data()
{
    QTest::addColumn<AlertSettings>("settings");
    QTest::addColumn<QList<Step>>("steps");

    // Default-constructed settings; the rows show them posting on leaving ok, staying silent on
    // recovery and staying silent when a warning turns critical.
    const AlertSettings defaults;
    // kCritical's own counts report no failures; the one failure here is the required nginx found
    // stopped.
    const QString critical = QStringLiteral("web: Critical|1 failures, 1 warnings");
    const QString warning = QStringLiteral("web: Warning|0 failures, 1 warnings");
    const QString unreachable = QStringLiteral("web unreachable|") + kRefused;

    // Traced: ok is the start-up answer; critical posts; ok is silent with no recovery notice;
    // warn posts a warning; critical after warn is silent under the defaults.
    QTest::newRow("defaults: ok to critical, back, again") << defaults
                                                           << QList<Step>{{"ok", {}},
                                                                          {"critical", {critical}},
                                                                          {"ok", {}},
                                                                          {"warn", {warning}},
                                                                          {"critical", {}}};
    AlertSettings named;
    // A second line is added to the body: for critical, what failed, joined by a middle dot; for
    // refused, the hint about the port.
    named.nameWhatFailed = true;
    QTest::newRow("name what failed")
        << named
        << QList<Step>{
               {"ok", {}},
               {"critical", {critical + QStringLiteral("\nnginx stopped \u00b7 var 86% used")}},
               {"ok", {}},
               {"refused",
                {unreachable + QStringLiteral("\nNothing accepts ssh connections on "
                                              "127.0.0.1 port 22: check the port and that "
                                              "sshd runs there")}}};
    AlertSettings recovery;
    recovery.recovery = true;
    // The refused step posts; critical 30 minutes later posts nothing new; ok 35 minutes after
    // that reports the whole 65 minutes as "1 h 5 min" and withdraws the earlier alert; the last
    // ok is silent, so recovery is said only once.
    QTest::newRow("recovery once, with how long, the alert withdrawn")
        << recovery
        << QList<Step>{{"ok", {}},
                       {"refused", {unreachable}},
                       {"critical", {}, 30},
                       {"ok",
                        {QStringLiteral("web recovered|In trouble for 1 h 5 min"),
                         QStringLiteral("withdrawn 1")},
                        35},
                       {"ok", {}}};
    // The warning arrives with the start-up refresh, which posts nothing, so the later ok has no
    // notified problem to recover from.
    QTest::newRow("recovery without a notified problem is silent")
        << recovery << QList<Step>{{"warn", {}}, {"ok", {}}};
    AlertSettings worse;
    worse.warningToCritical = true;
    // With warningToCritical on, critical after a start-up warn posts, and the fall back to warn
    // is silent.
    QTest::newRow("warning to critical, when asked")
        << worse << QList<Step>{{"warn", {}}, {"critical", {critical}}, {"warn", {}}};
    QTest::newRow("warning to critical, by default silent")
        << defaults << QList<Step>{{"warn", {}}, {"critical", {}}};

    AlertSettings three;
    three.notifyAfterFailures = 3;
    // With notifyAfterFailures at 3, the third critical in a row posts and the fourth stays
    // silent, so an alert is posted once per run.
    QTest::newRow("three in a row: the third posts") << three
                                                     << QList<Step>{{"ok", {}},
                                                                    {"critical", {}},
                                                                    {"critical", {}},
                                                                    {"critical", {critical}},
                                                                    {"critical", {}}};
    // The ok after two criticals resets the count, so the critical after it starts again at one.
    QTest::newRow("three in a row: a flap posts nothing")
        << three << QList<Step>{{"ok", {}}, {"critical", {}}, {"critical", {}},
                                {"ok", {}}, {"critical", {}}, {"ok", {}}};
    // Warn, critical and refused count together as three bad refreshes, and the post describes the
    // latest state, unreachable, not the first.
    QTest::newRow("three in a row: worse on the way counts on, says how it is now")
        << three
        << QList<Step>{{"ok", {}}, {"warn", {}}, {"critical", {}}, {"refused", {unreachable}}};
    // Here the start-up warning does not join the count: only the three refusals do, so the post
    // comes on the fourth step, not the third.
    QTest::newRow("three in a row: unreachable after a warning")
        << three
        << QList<Step>{{"warn", {}}, {"refused", {}}, {"refused", {}}, {"refused", {unreachable}}};
    // The warn between refusals restarts the unreachable count, so the two refusals at the end
    // stay silent.
    QTest::newRow("three in a row: a report ends an unreachable count")
        << three
        << QList<Step>{
               {"warn", {}}, {"refused", {}}, {"warn", {}}, {"refused", {}}, {"refused", {}}};
}

// Settings are applied only after the start-up refresh, so step zero compares against cursors
// taken after it and must always expect nothing.
void AlertCenterTest::postsFollowTheSettings()
{
    QFETCH(AlertSettings, settings);
    QFETCH(QList<Step>, steps);
    test::FakeFleet fleet;
    ServerProfile web = fleet.server(QStringLiteral("web"));
    // Requiring nginx is what turns kCritical's stopped nginx into a critical result.
    web.requiredServices = {QStringLiteral("nginx")};
    answer(fleet, QStringLiteral("web"), steps.first().answer);
    auto monitor = fleet.monitor({web});
    QVERIFY(test::settle(*monitor));
    monitor->alerts().setSettings(settings);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const qsizetype posted = fleet.notifier->posted().size();
        const qsizetype withdrawn = fleet.notifier->withdrawn().size();
        if (i > 0) {
            // The clock moves before the answer and the refresh, so durations in posts come from
            // the fake clock alone.
            fleet.clock->advance(steps.at(i).minutes * 60);
            answer(fleet, QStringLiteral("web"), steps.at(i).answer);
            // QCoro::waitFor drives the refresh coroutine to its end in a nested event loop, so
            // every post it makes is recorded before the comparison.
            QCoro::waitFor(monitor->refresh(web.id));
        }
        QCOMPARE(postsOf(*fleet.notifier, posted, withdrawn), steps.at(i).posts);
    }
}

// Five servers s0 to s4 are refreshed together once; the rows show grouping at three and four
// failures, and one post each when only two fail.
void AlertCenterTest::sweepGroupsItsFailures_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("titles");

    const QStringList four{"refused", "refused", "refused", "refused", "ok"};
    QTest::newRow("grouped: four unreachable")
        << true << four << QStringList{QStringLiteral("4 servers unreachable: s0, s1, s2, +1")};
    QTest::newRow("by default one each")
        << false << four
        << QStringList{"s0 unreachable", "s1 unreachable", "s2 unreachable", "s3 unreachable"};
    QTest::newRow("grouped: mixed kinds")
        << true << QStringList{"refused", "critical", "warn", "ok", "ok"}
        << QStringList{QStringLiteral("3 servers need attention: s0, s1, s2")};
    QTest::newRow("grouped: two stay apart")
        << true << QStringList{"critical", "ok", "critical", "ok", "ok"}
        << QStringList{"s0: Critical", "s2: Critical"};
}

// All servers start ok so the start-up refresh posts nothing; then every answer is scripted and
// one refreshAll makes the sweep that is judged.
void AlertCenterTest::sweepGroupsItsFailures()
{
    QFETCH(bool, group);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, titles);
    test::FakeFleet fleet;
    QList<ServerProfile> servers;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        ServerProfile server = fleet.server(QStringLiteral("s%1").arg(i));
        server.requiredServices = {QStringLiteral("nginx")};
        servers << server;
        answer(fleet, server.name, QStringLiteral("ok"));
    }
    auto monitor = fleet.monitor(servers);
    QVERIFY(test::settle(*monitor));
    AlertSettings settings;
    settings.group = group;
    monitor->alerts().setSettings(settings);
    for (qsizetype i = 0; i < answers.size(); ++i)
        answer(fleet, servers.at(i).name, answers.at(i));
    QCoro::waitFor(monitor->refreshAll());

    QStringList got;
    for (const auto& post : fleet.notifier->posted())
        got << post.title;
    // Titles are sorted because the order in which servers finish and post is not pinned.
    got.sort();
    QCOMPARE(got, titles);
    // Every row keeps at least one ok server, so the fleet never counts as offline.
    QVERIFY(!monitor->alerts().isOffline());
}

void AlertCenterTest::offlineWhenNoServerConnects_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("offline");
    QTest::newRow("every server refused") << QStringList{"refused", "refused"} << true;
    QTest::newRow("one answers") << QStringList{"refused", "critical"} << false;
    // A refused login proves the network reached that server, so the fleet stays online.
    QTest::newRow("a refused login is a network") << QStringList{"refused", "denied"} << false;
}

// Grouping is on and the spy is made after start-up, so only the sweep's own change of offline
// state is counted.
void AlertCenterTest::offlineWhenNoServerConnects()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, offline);
    test::FakeFleet fleet;
    QList<ServerProfile> servers;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        servers << fleet.server(QStringLiteral("s%1").arg(i));
        answer(fleet, servers.last().name, QStringLiteral("ok"));
    }
    // A disabled server is never asked and cannot keep the fleet online.
    servers << fleet.server(QStringLiteral("off"), false);
    auto monitor = fleet.monitor(servers);
    QVERIFY(test::settle(*monitor));
    AlertSettings settings;
    settings.group = true;
    monitor->alerts().setSettings(settings);
    QSignalSpy changed(&monitor->alerts(), &AlertCenter::offlineChanged);
    for (qsizetype i = 0; i < answers.size(); ++i)
        answer(fleet, servers.at(i).name, answers.at(i));
    QCoro::waitFor(monitor->refreshAll());
    QCOMPARE(monitor->alerts().isOffline(), offline);
    // offlineChanged fires once on going offline and not at all when any server connects.
    QCOMPARE(changed.size(), offline ? 1 : 0);
    if (offline) {
        // Grouping on: one message for the whole fleet.
        QCOMPARE(fleet.notifier->posted().size(), 1);
        QCOMPARE(fleet.notifier->posted().first().title,
                 QStringLiteral("Offline \u2014 no server could be reached"));
        // Back on the network: one answer ends it.
        answer(fleet, servers.first().name, QStringLiteral("ok"));
        // Refreshing only the first server with an ok answer is enough to end offline, which
        // raises the second signal.
        QCoro::waitFor(monitor->refresh(servers.first().id));
        QVERIFY(!monitor->alerts().isOffline());
        QCOMPARE(changed.size(), 2);
    }
    // Offline is no status of its own: the servers are as they are.
    QCOMPARE(monitor->status(), HealthStatus::fail);
}

void AlertCenterTest::snoozeSilencesAndEnds_data()
{
    QTest::addColumn<bool>("untilRecovered");
    QTest::addColumn<bool>("keepsTrayColour");
    QTest::newRow("for an hour") << false << false;
    QTest::newRow("until it recovers") << true << false;
    QTest::newRow("for an hour, tray still coloured") << false << true;
}

// The snooze on web is checked three ways: its own failure posts nothing, db's failure still
// posts, and the snooze ends by recovery or by time.
void AlertCenterTest::snoozeSilencesAndEnds()
{
    QFETCH(bool, untilRecovered);
    QFETCH(bool, keepsTrayColour);
    test::FakeFleet fleet;
    const ServerProfile web = fleet.server(QStringLiteral("web"));
    const ServerProfile db = fleet.server(QStringLiteral("db"));
    answer(fleet, QStringLiteral("web"), QStringLiteral("ok"));
    answer(fleet, QStringLiteral("db"), QStringLiteral("ok"));
    auto monitor = fleet.monitor({web, db});
    QVERIFY(test::settle(*monitor));
    AlertCenter& alerts = monitor->alerts();
    AlertSettings settings;
    settings.snoozeKeepsTrayColour = keepsTrayColour;
    alerts.setSettings(settings);
    QSignalSpy snoozes(&alerts, &AlertCenter::snoozesChanged);
    QSignalSpy tray(&alerts, &AlertCenter::trayStatusChanged);

    if (untilRecovered)
        alerts.snoozeUntilRecovered(web.id);
    else
        alerts.snoozeUntil(web.id, fleet.clock->now().addSecs(3600));
    // snoozesChanged fires once per change: here for the new snooze, and below once more when it
    // ends.
    QCOMPARE(snoozes.size(), 1);
    QVERIFY(alerts.snooze(web.id));

    answer(fleet, QStringLiteral("web"), QStringLiteral("refused"));
    fleet.clock->advance(600);
    QCoro::waitFor(monitor->refresh(web.id));
    QVERIFY(fleet.notifier->posted().isEmpty());
    // Only the tray forgets it; the fleet's status is the truth.
    QCOMPARE(monitor->status(), HealthStatus::fail);
    // Unless snoozeKeepsTrayColour is set, the tray shows ok while the only failing server is
    // snoozed; with it set, the tray turns fail and trayStatusChanged fires once.
    QCOMPARE(alerts.trayStatus(), keepsTrayColour ? HealthStatus::fail : HealthStatus::ok);
    QCOMPARE(tray.size(), keepsTrayColour ? 1 : 0);

    // Another server's trouble still speaks.
    answer(fleet, QStringLiteral("db"), QStringLiteral("refused"));
    QCoro::waitFor(monitor->refresh(db.id));
    QCOMPARE(fleet.notifier->posted().size(), 1);
    QCOMPARE(fleet.notifier->posted().first().title, QStringLiteral("db unreachable"));
    // db is not snoozed, so its failure colours the tray whatever the setting.
    QCOMPARE(alerts.trayStatus(), HealthStatus::fail);

    if (untilRecovered) {
        // A day later and still critical, the snooze until recovery holds; only the ok answer that
        // follows ends it.
        fleet.clock->advance(24 * 3600);
        answer(fleet, QStringLiteral("web"), QStringLiteral("critical"));
        QCoro::waitFor(monitor->refresh(web.id));
        QVERIFY(alerts.snooze(web.id));
        answer(fleet, QStringLiteral("web"), QStringLiteral("ok"));
        QCoro::waitFor(monitor->refresh(web.id));
    } else {
        // Total time since the snooze is now 70 minutes, past its hour; the refresh of db, not
        // web, is what the check below expects to have ended it.
        fleet.clock->advance(3600);
        QCoro::waitFor(monitor->refresh(db.id));
    }
    QVERIFY(!alerts.snooze(web.id));
    QCOMPARE(snoozes.size(), 2);
    // With no snooze left, the stored key is gone entirely rather than kept as an empty object.
    QVERIFY(!fleet.store->blob(QStringLiteral("monitor.snoozes.v1")));

    // Snoozed no more: the next trouble is posted.
    answer(fleet, QStringLiteral("web"), QStringLiteral("ok"));
    // web goes back to ok first, so the following refusal is a fresh failure and posts.
    QCoro::waitFor(monitor->refresh(web.id));
    answer(fleet, QStringLiteral("web"), QStringLiteral("refused"));
    QCoro::waitFor(monitor->refresh(web.id));
    QCOMPARE(fleet.notifier->posted().last().title, QStringLiteral("web unreachable"));
}

// The stored form maps each server's uuid text to an ISO UTC end time or to "recovered" for a
// snooze that lasts until recovery.
void AlertCenterTest::snoozesSurviveARestart()
{
    test::FakeFleet fleet;
    const ServerProfile web = fleet.server(QStringLiteral("web"));
    const ServerProfile db = fleet.server(QStringLiteral("db"));
    const ServerProfile mail = fleet.server(QStringLiteral("mail"));
    for (const ServerProfile& server : {web, db, mail})
        answer(fleet, server.name, QStringLiteral("ok"));
    auto monitor = fleet.monitor({web, db, mail});
    QVERIFY(test::settle(*monitor));
    monitor->alerts().snoozeUntil(web.id, QDateTime(QDate(2026, 3, 14), QTime(14, 30), Qt::UTC));
    monitor->alerts().snoozeUntilRecovered(db.id);
    // mail is snoozed, resumed and snoozed again to an earlier end, and only the last snooze is
    // stored.
    monitor->alerts().snoozeUntil(mail.id, QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC));
    monitor->alerts().resume(mail.id);
    monitor->alerts().snoozeUntil(mail.id, QDateTime(QDate(2026, 3, 14), QTime(9, 45), Qt::UTC));

    const auto stored = [&] {
        return QJsonDocument::fromJson(
                   fleet.store->blob(QStringLiteral("monitor.snoozes.v1")).value_or(QByteArray()))
            .object();
    };
    QCOMPARE(stored(), (QJsonObject{{uuidText(web.id), QStringLiteral("2026-03-14T14:30:00Z")},
                                    {uuidText(db.id), QStringLiteral("recovered")},
                                    {uuidText(mail.id), QStringLiteral("2026-03-14T09:45:00Z")}}));

    // Restarted after mail's snooze ended: it is dropped on load. db is still down.
    answer(fleet, QStringLiteral("db"), QStringLiteral("refused"));
    // The first monitor is destroyed before the clock is set to 10:00, after mail's snooze ended
    // at 9:45, so the new monitor must drop it while loading.
    monitor.reset();
    fleet.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC));
    monitor = fleet.monitor(test::FakeFleet::Options{});
    QVERIFY(test::settle(*monitor));
    // Snooze{} stands for until recovered, and db, still refused, keeps it.
    QCOMPARE(monitor->alerts().snoozes(),
             (QHash<QUuid, Snooze>{
                 {web.id, Snooze{QDateTime(QDate(2026, 3, 14), QTime(14, 30), Qt::UTC)}},
                 {db.id, Snooze{}}}));

    // A removed server's snooze goes with it, from the store too.
    monitor->remove(db.id);
    QCOMPARE(monitor->alerts().snoozes().size(), 1);
    QCOMPARE(stored(), (QJsonObject{{uuidText(web.id), QStringLiteral("2026-03-14T14:30:00Z")}}));
}

// Opening a posted notification's ticket raises openRequested with that server's uuid.
void AlertCenterTest::openingANotificationAsksForItsServer()
{
    test::FakeFleet fleet;
    QList<ServerProfile> servers;
    for (const char* name : {"s0", "s1", "s2", "web"}) {
        servers << fleet.server(QString::fromLatin1(name));
        answer(fleet, servers.last().name, QStringLiteral("ok"));
    }
    auto monitor = fleet.monitor(servers);
    QVERIFY(test::settle(*monitor));
    QSignalSpy open(&monitor->alerts(), &AlertCenter::openRequested);

    answer(fleet, QStringLiteral("web"), QStringLiteral("refused"));
    QCoro::waitFor(monitor->refresh(servers.last().id));
    QCOMPARE(fleet.notifier->posted().size(), 1);
    fleet.notifier->open(fleet.notifier->lastTicket());
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().first().value<QUuid>(), servers.last().id);

    // A group opens on its first server; an unknown ticket opens nothing.
    AlertSettings settings;
    settings.group = true;
    monitor->alerts().setSettings(settings);
    for (qsizetype i = 0; i < 3; ++i)
        answer(fleet, servers.at(i).name, QStringLiteral("critical"));
    QCoro::waitFor(monitor->refreshAll());
    // Three criticals with grouping on add one grouped post, the second in all.
    QCOMPARE(fleet.notifier->posted().size(), 2);
    fleet.notifier->open(fleet.notifier->lastTicket());
    // A ticket that was never posted opens nothing, so the signal count stays at two.
    fleet.notifier->open(fleet.notifier->lastTicket() + 7);
    QCOMPARE(open.size(), 2);
    QCOMPARE(open.last().first().value<QUuid>(), servers.first().id);
}

// Each row writes one raw value under one key before the monitor starts and states the settings it
// must read.
void AlertCenterTest::settingsReadLikeTheSwitch_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<AlertSettings>("expected");

    const AlertSettings defaults;
    AlertSettings all;
    all.nameWhatFailed = all.recovery = all.group = all.warningToCritical =
        all.snoozeKeepsTrayColour = true;
    QTest::newRow("recovery on") << "monitor.notifyRecovery" << QVariant(true) << [] {
        AlertSettings s;
        s.recovery = true;
        return s;
    }();
    QTest::newRow("away summary on") << "monitor.notifyAwaySummary" << QVariant(true) << [] {
        AlertSettings s;
        s.awaySummary = true;
        return s;
    }();
    // A boolean key stored as text is not taken as true; the settings stay at their defaults.
    QTest::newRow("group as a text")
        << "monitor.notifyGroup" << QVariant(QStringLiteral("true")) << defaults;
    QTest::newRow("after 4") << "monitor.notifyAfterFailures" << QVariant(qint64(4)) << [] {
        AlertSettings s;
        s.notifyAfterFailures = 4;
        return s;
    }();
    // 0 and 11 fall back to the default while 4, and 10 below, read back, so they lie outside the
    // accepted range.
    QTest::newRow("after 0") << "monitor.notifyAfterFailures" << QVariant(qint64(0)) << defaults;
    QTest::newRow("after 11") << "monitor.notifyAfterFailures" << QVariant(qint64(11)) << defaults;
    QTest::newRow("after as a boolean")
        << "monitor.notifyAfterFailures" << QVariant(true) << defaults;
}

void AlertCenterTest::settingsReadLikeTheSwitch()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(AlertSettings, expected);
    test::FakeFleet fleet;
    const ServerProfile web = fleet.server(QStringLiteral("web"));
    answer(fleet, QStringLiteral("web"), QStringLiteral("ok"));
    // The row's variant type picks which SettingsValue to store, so the store holds a boolean,
    // text or integer as the row meant.
    if (stored.typeId() == QMetaType::Bool)
        fleet.store->set(key, SettingsValue(stored.toBool()));
    else if (stored.typeId() == QMetaType::QString)
        fleet.store->set(key, SettingsValue(stored.toString()));
    else
        fleet.store->set(key, SettingsValue(stored.toLongLong()));
    auto monitor = fleet.monitor({web});
    QVERIFY(test::settle(*monitor));
    QVERIFY(monitor->alerts().settings() == expected);

    // What is set is stored, every key, and read back by the next start.
    AlertSettings changed;
    changed.group = changed.snoozeKeepsTrayColour = changed.awaySummary = true;
    changed.notifyAfterFailures = 10;
    QSignalSpy spy(&monitor->alerts(), &AlertCenter::settingsChanged);
    // One setSettings call emits settingsChanged once, whatever number of fields changed.
    monitor->alerts().setSettings(changed);
    QCOMPARE(spy.size(), 1);
    monitor.reset();
    monitor = fleet.monitor(test::FakeFleet::Options{});
    // Its start-up refresh ends before the monitor does.
    QVERIFY(test::settle(*monitor));
    QVERIFY(monitor->alerts().settings() == changed);
    // Every key is written, so a switch left off is stored as false rather than left absent.
    QCOMPARE(fleet.store->boolean(QStringLiteral("monitor.notifyRecovery")), std::optional(false));
}

// Each row is an agent's output, or nothing for an unreachable server, with the required services
// and the line whatFailed must give.
void AlertCenterTest::whatFailedNamesIt_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<QString>("line");

    QTest::newRow("required service stopped, then a warning")
        << kCritical << QStringList{"nginx"} << QStringLiteral("nginx stopped \u00b7 var 86% used");
    QTest::newRow("a required service the agent does not know")
        << kOk << QStringList{"postgresql"}
        << QStringLiteral("postgresql not reported by monitoring agent");
    // Failures come before warnings, ok checks are left out, and a check with an empty detail is
    // named alone.
    QTest::newRow("failures before warnings, ok checks left out")
        << QByteArray(
               R"({"schema":1,"overall":"fail","counts":{"ok":1,"warn":1,"fail":1},"groups":[],"checks":[)"
               R"({"name":"load","status":"warn","detail":"5.2","section":"cpu"},)"
               R"({"name":"root","status":"ok","detail":"41% used","section":"disk"},)"
               R"({"name":"clock","status":"fail","detail":"","section":"time"}]})")
        << QStringList{} << QStringLiteral("clock \u00b7 load 5.2");
    // "Reboot required" and "load 3.65 on 2 cores" already begin with their check's name and are
    // not prefixed; loadavg's detail does not, so its name comes first.
    QTest::newRow("a detail that starts with the check's name says it once")
        << QByteArray(
               R"({"schema":1,"overall":"warn","counts":{"ok":0,"warn":3,"fail":0},"groups":[],"checks":[)"
               R"({"name":"reboot","status":"warn","detail":"Reboot required","section":"s"},)"
               R"({"name":"load","status":"warn","detail":"load 3.65 on 2 cores","section":"c"},)"
               R"({"name":"loadavg","status":"warn","detail":"load 3.65","section":"c"}]})")
        << QStringList{}
        << QStringLiteral("Reboot required \u00b7 load 3.65 on 2 cores \u00b7 loadavg load 3.65");
    // The newline becomes a space and the control character is written out as escape text, so the
    // server's text cannot break or reorder the line.
    QTest::newRow("server text kept on one line")
        << QByteArray(
               R"({"schema":1,"overall":"fail","counts":{"ok":0,"warn":0,"fail":1},"groups":[],"checks":[)"
               R"({"name":"disk","status":"fail","detail":"full\n\u202egnp.exe","section":"d"}]})")
        << QStringList{} << QStringLiteral("disk full \\u202Egnp.exe");
    QTest::newRow("unreachable: the hint")
        << QByteArray() << QStringList{}
        << QStringLiteral("Nothing accepts ssh connections on 127.0.0.1 port 22: check the port "
                          "and that sshd runs there");
    // Forty failing checks named mount0 to mount39, all read-only, more than fit in one line.
    const QByteArray many = [] {
        QByteArray checks;
        for (int i = 0; i < 40; ++i)
            checks += (i ? "," : "") + QByteArray(R"({"name":"mount)") + QByteArray::number(i) +
                      R"(","status":"fail","detail":"read-only","section":"disk"})";
        return QByteArray(
                   R"({"schema":1,"overall":"fail","counts":{"ok":0,"warn":0,"fail":40},"groups":[],"checks":[)") +
               checks + "]}";
    }();
    QTest::newRow("cut at 200") << many << QStringList{} << QString();
}

// The outcome is read the way a probe reads it, and only its report, error and hint go into the
// ServerResult given to whatFailed.
void AlertCenterTest::whatFailedNamesIt()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, required);
    QFETCH(QString, line);
    ServerProfile profile;
    // This host and the port in kRefused are what the hint quotes.
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("corvane");
    profile.requiredServices = required;
    const ProbeOutcome outcome =
        output.isEmpty()
            ? readOutcome(SSHOutcome(SSHError::process(kRefused + QLatin1Char('\n'), 255)), profile)
            : readOutcome(SSHOutcome(output), profile);
    ServerResult result;
    result.report = outcome.report;
    result.error = outcome.error;
    result.hint = outcome.hint;
    const QString what = whatFailed(result);
    // A null line marks the long row: the text is cut to 200 characters and ends with an ellipsis,
    // 201 characters in all.
    if (line.isNull()) {
        QCOMPARE(what.size(), 201);
        QVERIFY(what.startsWith(QStringLiteral("mount0 read-only \u00b7 mount1 read-only")));
        QVERIFY(what.endsWith(QChar(0x2026)));
    } else {
        QCOMPARE(what, line);
    }
}

// Six servers: four with results that matter, one disabled and one with no result yet; only the
// first four may give rows.
void AlertCenterTest::problemsWorstThenOldest()
{
    const auto at = [](int hour) { return QDateTime(QDate(2026, 3, 14), QTime(hour, 0), Qt::UTC); };
    const auto server = [](const char* name, bool enabled = true) {
        ServerProfile p;
        p.name = QString::fromLatin1(name);
        p.enabled = enabled;
        return p;
    };
    const ServerProfile web = server("web"), db = server("db"), mail = server("mail"),
                        fine = server("fine"), off = server("off", false), fresh = server("fresh");
    const auto report = [](const QByteArray& json, const ServerProfile& p) {
        return readOutcome(SSHOutcome(json), p).report;
    };
    ServerProfile webRequired = web;
    webRequired.requiredServices = {QStringLiteral("nginx")};
    QHash<QUuid, ServerResult> results;
    // web requires nginx, so kCritical gives it two problems: nginx stopped, which fails, and var,
    // which warns.
    results[web.id] = {report(kCritical, webRequired), {}, at(9), false, at(8)};
    // db's error starts with a newline and ends with another line, yet its problem shows only the
    // ssh line.
    results[db.id] = {report(kOk, db),
                      QStringLiteral("\nssh: connect to host db port 22: No route to host\nmore"),
                      at(9), false, at(7)};
    results[mail.id] = {report(kWarn, mail), {}, at(9), false, at(6)};
    results[fine.id] = {report(kOk, fine), {}, at(9), false, at(1)};
    // off carries an error, but it is disabled, so it gives no row.
    results[off.id] = {{}, QStringLiteral("down"), at(9), false, at(1)};
    results[fresh.id] = {{}, {}, {}, true, {}};
    const QHash<QUuid, Snooze> snoozes{{db.id, Snooze{}}};

    const QList<Problem> problems =
        fleetProblems({web, db, mail, fine, off, fresh}, results, snoozes);
    QStringList rows;
    for (const Problem& p : problems)
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(rawText(p.severity), p.name, p.what, p.since->toString(Qt::ISODate),
                         p.snooze ? QStringLiteral("snoozed") : QStringLiteral("-"));
    // Failures come before warnings and, within each, the oldest first: db from 7:00 before web
    // from 8:00, and mail from 6:00 before web.
    QCOMPARE(rows, (QStringList{
                       "fail db unreachable: ssh: connect to host db port 22: No route to host "
                       "2026-03-14T07:00:00Z snoozed",
                       "fail web nginx stopped 2026-03-14T08:00:00Z -",
                       "warn mail var 86% used 2026-03-14T06:00:00Z -",
                       "warn web var 86% used 2026-03-14T08:00:00Z -",
                   }));
    const QString text = problemsText(problems, at(10));
    // Four problems give four lines, each ending in a newline.
    QCOMPARE(text.count(QLatin1Char('\n')), 4);
    QVERIFY2(text.startsWith(QStringLiteral("CRITICAL  db: unreachable: ")), qPrintable(text));
    // db's line gives its start in local time and 3 h, counted from 7:00 to the 10:00 passed in,
    // and says its snooze lasts until recovery.
    QVERIFY2(
        text.section(QLatin1Char('\n'), 0, 0)
            .endsWith(QStringLiteral("(since %1, 3 h)  [snoozed until it recovers]")
                          .arg(at(7).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))),
        qPrintable(text));
    // An empty list still gives a line of its own.
    QCOMPARE(problemsText({}, at(10)), QStringLiteral("No problems\n"));
}

QTEST_GUILESS_MAIN(AlertCenterTest)
#include "AlertCenterTest.moc"
