// What the user is told on coming back: the summary's text from the changes, and the way there
// from the lock, the sleep and the wake-up, over a fake ssh and the test's clock.

#include "FakeFleet.h"
#include "TestSupport.h"

#include "monitor/AwaySummary.h"
#include "platform/ScreenLockWatcher.h"
#include "platform/SleepWatcher.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace corvane;

namespace {

const QStringList kNames = {QStringLiteral("web-1"), QStringLiteral("db-1"),
                            QStringLiteral("web-2"), QStringLiteral("db-2"),
                            QStringLiteral("cache"), QStringLiteral("queue")};

QDateTime at(const QString& hhmm)
{
    return QDateTime(QDate(2026, 3, 14), QTime::fromString(hhmm, QStringLiteral("HH:mm")));
}

ServerResult resultOf(const QString& status, const QDateTime& since)
{
    ServerResult result;
    result.lastChecked = at(QStringLiteral("12:29"));
    result.since = since;
    if (status == QLatin1String("unreachable")) {
        result.error = QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused");
        return result;
    }
    HealthReport report;
    report.overall = status == QLatin1String("ok")        ? HealthStatus::ok
                     : status == QLatin1String("warning") ? HealthStatus::warn
                                                          : HealthStatus::fail;
    result.report = report;
    return result;
}

AwayChange changeOf(const QUuid& server, const QString& status, const QDateTime& when)
{
    const ServerResult result = resultOf(status, when);
    return AwayChange{server, when, result.status(), result.error.has_value()};
}

// A fleet answering "ok" until a test says otherwise; what the monitor posts is recorded.
const QByteArray kOk = test::minimalReport("ok", 3, 0, 0);
const QString kRefused =
    QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused");

// Not connected: the watchers' signals come from the test.
QDBusConnection noBus()
{
    return QDBusConnection(QStringLiteral("corvane-no-bus"));
}

QList<test::RecordingNotifier::Posted> summaries(const test::RecordingNotifier& notifier)
{
    QList<test::RecordingNotifier::Posted> found = notifier.posted();
    found.removeIf(
        [](const auto& posted) { return posted.title != QLatin1String(awaySummaryTitle); });
    return found;
}

} // namespace

class AwaySummaryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summaryText_data();
    void summaryText();
    void wakeUpSummarises_data();
    void wakeUpSummarises();
    void lockedThroughTheSleepIsOneAbsence();
};

void AwaySummaryTest::summaryText_data()
{
    // Changes and current statuses as "name status HH:MM"; servers not named are ok since 08:00.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QString>("expected"); // empty: no summary

    QTest::newRow("one recovered")
        << QStringList{"db-1 unreachable 11:30", "db-1 ok 12:10"} << QStringList{"db-1 ok 12:10"}
        << "db-1 unreachable 40 min, recovered";
    QTest::newRow("one still warning")
        << QStringList{"web-2 warning 12:10"} << QStringList{"web-2 warning 12:10"}
        << "web-2 warning since 12:10";
    QTest::newRow("named in list order, not by time")
        << QStringList{"web-2 warning 11:10", "db-1 unreachable 11:30", "db-1 ok 12:10"}
        << QStringList{"web-2 warning 11:10", "db-1 ok 12:10"}
        << "db-1 unreachable 40 min, recovered; web-2 warning since 11:10";
    QTest::newRow("the worst of a trouble names it")
        << QStringList{"web-1 warning 11:00", "web-1 critical 11:20", "web-1 ok 11:50"}
        << QStringList{"web-1 ok 11:50"} << "web-1 critical 50 min, recovered";
    QTest::newRow("bad before the lock, back since")
        << QStringList{"cache ok 12:00"} << QStringList{"cache ok 12:00"} << "cache recovered";
    QTest::newRow("many: four named, +N more")
        << QStringList{"web-1 critical 12:00", "db-1 critical 12:00",  "web-2 critical 12:00",
                       "db-2 critical 12:00",  "cache critical 12:00", "queue critical 12:00"}
        << QStringList{"web-1 critical 12:00", "db-1 critical 12:00",  "web-2 critical 12:00",
                       "db-2 critical 12:00",  "cache critical 12:00", "queue critical 12:00"}
        << "web-1 critical since 12:00; db-1 critical since 12:00; web-2 critical since 12:00; "
           "db-2 critical since 12:00; +2 more";
    QTest::newRow("nothing changed") << QStringList{} << QStringList{} << QString();
    QTest::newRow("only a server no longer in the list")
        << QStringList{"gone critical 12:00"} << QStringList{} << QString();
}

void AwaySummaryTest::summaryText()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, current);
    QFETCH(QString, expected);

    QList<ServerProfile> servers;
    QHash<QString, QUuid> ids;
    QHash<QUuid, ServerResult> results;
    for (const QString& name : kNames + QStringList{QStringLiteral("gone")}) {
        ids.insert(name, QUuid::createUuid());
        if (name == QLatin1String("gone"))
            continue;
        ServerProfile profile;
        profile.id = ids.value(name);
        profile.name = name;
        servers << profile;
        results.insert(profile.id, resultOf(QStringLiteral("ok"), at(QStringLiteral("08:00"))));
    }
    for (const QString& line : current) {
        const QStringList parts = line.split(QLatin1Char(' '));
        results.insert(ids.value(parts[0]), resultOf(parts[1], at(parts[2])));
    }
    QList<AwayChange> list;
    for (const QString& line : changes) {
        const QStringList parts = line.split(QLatin1Char(' '));
        list << changeOf(ids.value(parts[0]), parts[1], at(parts[2]));
    }
    const std::optional<QString> text =
        awaySummaryText(servers, results, list, at(QStringLiteral("12:30")));
    QCOMPARE(text.value_or(QString()), expected);
    QCOMPARE(text.has_value(), !expected.isEmpty());
}

void AwaySummaryTest::wakeUpSummarises_data()
{
    QTest::addColumn<bool>("summaryOn");
    QTest::addColumn<bool>("notificationsOn");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("posted");

    QTest::newRow("on, a server went down") << true << true << true << true;
    QTest::newRow("nothing changed") << true << true << false << false;
    QTest::newRow("setting off") << false << true << true << false;
    QTest::newRow("notifications off") << true << false << true << false;
}

// Put to sleep, a server goes down meanwhile; the wake-up's refresh finds it, and then, only
// then, one summary goes out. A click on it asks for the history.
void AwaySummaryTest::wakeUpSummarises()
{
    QFETCH(bool, summaryOn);
    QFETCH(bool, notificationsOn);
    QFETCH(bool, changed);
    QFETCH(bool, posted);

    test::FakeFleet fleet;
    const ServerProfile web = fleet.server(QStringLiteral("web-1"));
    const ServerProfile db = fleet.server(QStringLiteral("db-1"));
    fleet.answer(web.name, kOk);
    fleet.answer(db.name, kOk);
    test::FakeFleet::Options options;
    options.notifications = notificationsOn;
    auto monitor = fleet.monitor({web, db}, options);
    QVERIFY(test::settle(*monitor));
    AlertSettings settings = monitor->alerts().settings();
    settings.awaySummary = summaryOn;
    monitor->alerts().setSettings(settings);
    QCOMPARE(fleet.store->boolean(QString::fromLatin1(settingsKey::notifyAwaySummary))
                 .value_or(!summaryOn),
             summaryOn);

    ScreenLockWatcher lock(noBus());
    SleepWatcher sleep(noBus());
    // As the app does: the wake-up refreshes every server.
    connect(&sleep, &SleepWatcher::resumed, monitor.get(), [&] { monitor->refreshAll(); });
    AwaySummary& away = monitor->alerts().away();
    away.follow(lock, sleep);
    QSignalSpy history(&monitor->alerts(), &AlertCenter::historyRequested);

    Q_EMIT sleep.aboutToSleep();
    QVERIFY(away.isAway());
    fleet.clock->advance(40 * 60);
    if (changed)
        fleet.fail(db.name, kRefused, 255);
    Q_EMIT sleep.resumed();
    QTRY_VERIFY(!away.isAway());
    QVERIFY(test::settle(*monitor));

    const auto found = summaries(*fleet.notifier);
    QCOMPARE(found.size(), posted ? 1 : 0);
    if (!posted)
        return;
    const QString since = fleet.clock->now().toLocalTime().toString(QStringLiteral("HH:mm"));
    QCOMPARE(found.first().body, QStringLiteral("db-1 unreachable since ") + since);
    QCOMPARE(found.first().urgency, Notifier::Urgency::normal);
    fleet.notifier->open(fleet.notifier->lastTicket());
    QCOMPARE(history.size(), 1);
}

// Locked, then asleep, then woken behind the lock screen: the user is back at the unlock, and
// that absence is summarised once.
void AwaySummaryTest::lockedThroughTheSleepIsOneAbsence()
{
    test::FakeFleet fleet;
    const ServerProfile web = fleet.server(QStringLiteral("web-1"));
    fleet.answer(web.name, kOk);
    auto monitor = fleet.monitor({web});
    QVERIFY(test::settle(*monitor));
    AlertSettings settings;
    settings.awaySummary = true;
    monitor->alerts().setSettings(settings);
    ScreenLockWatcher lock(noBus());
    SleepWatcher sleep(noBus());
    AwaySummary& away = monitor->alerts().away();
    away.follow(lock, sleep);

    Q_EMIT lock.locked();
    fleet.clock->advance(10 * 60);
    fleet.fail(web.name, kRefused, 255);
    QCoro::waitFor(monitor->refresh(web.id));
    Q_EMIT sleep.aboutToSleep();
    fleet.clock->advance(60 * 60);
    fleet.answer(web.name, kOk);
    Q_EMIT sleep.resumed();
    QCoro::waitFor(monitor->refresh(web.id));
    QCoreApplication::processEvents();
    QVERIFY(away.isAway());
    QVERIFY(summaries(*fleet.notifier).isEmpty());

    Q_EMIT lock.unlocked();
    QTRY_VERIFY(!away.isAway());
    const auto found = summaries(*fleet.notifier);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().body, QStringLiteral("web-1 unreachable 1 h, recovered"));
}

QTEST_GUILESS_MAIN(AwaySummaryTest)
#include "AwaySummaryTest.moc"
