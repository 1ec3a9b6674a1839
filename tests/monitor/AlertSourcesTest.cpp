// Alertmanager entries in the monitor: read after the servers, refreshed like them through the
// real HTTP source, counted in the fleet, and stored in a list of their own that saving the
// servers never loses.

#include "FakeHealthSource.h"
#include "FakeHttpServer.h"
#include "Printers.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"

#include "monitor/AlertSilencer.h"
#include "monitor/ServerMonitor.h"
#include "platform/MemorySettingsStore.h"
#include "records/AlertSource.h"
#include "sources/AlertmanagerSource.h"
#include "sources/SourceRouter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace corvane;

namespace {

// One active alert with warning severity that nothing silences or inhibits. The tests expect an
// entry serving it to report warn, with a check named after its alertname and its summary among
// the report's alerts.
const QByteArray kWarning =
    R"([{"labels":{"alertname":"Load","instance":"web:9100","severity":"warning"},)"
    R"("annotations":{"summary":"load 9"},"startsAt":"2026-12-14T02:00:00Z",)"
    R"("status":{"state":"active","silencedBy":[],"inhibitedBy":[]}}])";

// Builds an ssh-style server profile with only its name, host and user set, so that every other
// field keeps the ServerProfile default.
ServerProfile sshServer(const char* name)
{
    ServerProfile profile;
    profile.name = QString::fromLatin1(name);
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("ops");
    return profile;
}

// Builds an Alertmanager entry from a name and a URL. The id and the other fields keep their
// defaults, and savingServersKeepsTheEntries compares the whole returned value against what was
// stored.
AlertSource alertSource(const char* name, const QString& url)
{
    AlertSource source;
    source.name = QString::fromLatin1(name);
    source.url = url;
    return source;
}

// Collects the names in list order, so that a QStringList comparison checks both which entries are
// present and where they stand.
QStringList names(const QList<ServerProfile>& profiles)
{
    QStringList out;
    for (const ServerProfile& profile : profiles)
        out.append(profile.name);
    return out;
}

} // namespace

// QtTest runs each private slot as its own test case, in declaration order.
class AlertSourcesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entriesFollowTheServersWithTheirStatus();
    void savingServersKeepsTheEntries();
    void anUnreadableListIsNeverWrittenOver();
    void notificationSilencesForAnHour();
    void everyAlertSilencedIsQuiet();
};

void AlertSourcesTest::entriesFollowTheServersWithTheirStatus()
{
    // Each fake server answers every request with the same canned reply: one with a single warning
    // alert, the other with an empty alert list.
    test::FakeHttpServer warning(test::replyWith(test::httpResponse(200, kWarning)));
    test::FakeHttpServer quiet(test::replyWith(test::httpResponse(200, "[]")));
    QVERIFY(warning.listening() && quiet.listening());

    auto store = std::make_shared<MemorySettingsStore>();
    // The entries come first in the store's own order; the monitor lists them after the servers.
    store->set(QString::fromLatin1(settingsKey::alertSources),
               SettingsValue(encodeAlertSources(
                   {alertSource("am-warn", warning.url()), alertSource("am-quiet", quiet.url()),
                    alertSource("am-bad", QStringLiteral("ftp://x"))})));
    store->set(QString::fromLatin1(settingsKey::profiles),
               SettingsValue(encodeServerProfiles({sshServer("web"), sshServer("db")})));

    auto ssh = std::make_shared<test::FakeHealthSource>();
    ssh->answer(QStringLiteral("web"), test::minimalReport("ok", 3));
    ssh->answer(QStringLiteral("db"), test::minimalReport("ok", 3));
    MonitorSeams seams;
    seams.store = store;
    // The router pairs the ssh fake with the real HTTP source. Later checks show that am-bad never
    // reaches the ssh fake and that the warning server is asked exactly once.
    seams.source = std::make_shared<SourceRouter>(ssh, std::make_shared<AlertmanagerSource>());
    ServerMonitor monitor(std::move(seams));
    QVERIFY(test::settle(monitor));

    QCOMPARE(names(monitor.servers()), (QStringList{"web", "db", "am-warn", "am-quiet", "am-bad"}));
    // A missing result falls back to a default ServerResult, so a lookup that finds nothing fails
    // the comparison instead of dereferencing an empty optional.
    const auto status = [&](qsizetype at) {
        return monitor.result(monitor.servers().at(at).id).value_or(ServerResult()).status();
    };
    QCOMPARE(status(0), HealthStatus::ok);
    QCOMPARE(status(2), HealthStatus::warn);
    QCOMPARE(status(3), HealthStatus::ok);
    // An address that cannot be used is the entry's error, never an ssh run.
    QCOMPARE(status(4), HealthStatus::fail);
    // This dereference relies on the fail status above, which showed that a result exists for this
    // entry.
    QVERIFY(monitor.result(monitor.servers().at(4).id)->error);
    QCOMPARE(ssh->runs(QStringLiteral("am-bad")), 0);
    QCOMPARE(warning.requests().size(), 1);

    const ServerResult warned = *monitor.result(monitor.servers().at(2).id);
    QCOMPARE(warned.report->checks.value(0).name, QStringLiteral("Load"));
    QCOMPARE(warned.report->alerts->value(0).summary, QStringLiteral("load 9"));
    // The fleet status is fail because of am-bad, even though am-warn only warns and the servers
    // are ok.
    QCOMPARE(monitor.status(), HealthStatus::fail);
}

void AlertSourcesTest::savingServersKeepsTheEntries()
{
    // Only the stored bytes of this entry are checked, so nothing has to answer at port 1.
    const AlertSource entry = alertSource("am", QStringLiteral("http://127.0.0.1:1"));
    auto store = std::make_shared<MemorySettingsStore>();
    store->set(QString::fromLatin1(settingsKey::alertSources),
               SettingsValue(encodeAlertSources({entry})));
    store->set(QString::fromLatin1(settingsKey::profiles),
               SettingsValue(encodeServerProfiles({sshServer("web")})));
    auto ssh = std::make_shared<test::FakeHealthSource>();
    MonitorSeams seams;
    seams.store = store;
    seams.source = ssh;
    ServerMonitor monitor(std::move(seams));
    QVERIFY(test::settle(monitor));

    // Renaming and saving the first server rewrites the server list. move({1}, 0) then lifts index
    // 1, which is the entry listed after web, to the front of the combined list.
    ServerProfile web = monitor.servers().first();
    web.name = QStringLiteral("web-1");
    monitor.save(web);
    monitor.move({1}, 0);
    QVERIFY(test::settle(monitor));

    // The server list keeps its form and holds servers only; the entry is where it was.
    const std::optional<QByteArray> storedServers =
        store->blob(QString::fromLatin1(settingsKey::profiles));
    const std::optional<QByteArray> storedEntries =
        store->blob(QString::fromLatin1(settingsKey::alertSources));
    QVERIFY(storedServers && storedEntries);
    const Result<QList<ServerProfile>> servers = decodeServerProfiles(*storedServers);
    QVERIFY(servers);
    QCOMPARE(names(servers.value()), QStringList{"web-1"});
    const Result<QList<AlertSource>> entries = decodeAlertSources(*storedEntries);
    QVERIFY(entries);
    // The comparison covers the whole AlertSource, id included, so the entry must come back from
    // storage byte-for-byte unchanged.
    QCOMPARE(entries.value(), QList<AlertSource>{entry});

    // Where no entry was ever kept, saving writes no list of them.
    auto plain = std::make_shared<MemorySettingsStore>();
    plain->set(QString::fromLatin1(settingsKey::profiles),
               SettingsValue(encodeServerProfiles({sshServer("web")})));
    MonitorSeams plainSeams;
    plainSeams.store = plain;
    plainSeams.source = ssh;
    ServerMonitor plainMonitor(std::move(plainSeams));
    // This saves the server unchanged. Even a save with no real edit must not create the
    // alert-source key.
    plainMonitor.save(plainMonitor.servers().first());
    QVERIFY(test::settle(plainMonitor));
    QVERIFY(!plain->contains(QString::fromLatin1(settingsKey::alertSources)));
}

void AlertSourcesTest::anUnreadableListIsNeverWrittenOver()
{
    // The JSON parses, but its id field fails validation. The error message below names the entry
    // by its 1-based position.
    const QByteArray broken =
        R"([{"id":"not-a-uuid","name":"am","url":"http://h","enabled":true}])";
    auto store = std::make_shared<MemorySettingsStore>();
    store->set(QString::fromLatin1(settingsKey::alertSources), SettingsValue(broken));
    store->set(QString::fromLatin1(settingsKey::profiles),
               SettingsValue(encodeServerProfiles({sshServer("web")})));
    MonitorSeams seams;
    seams.store = store;
    seams.source = std::make_shared<test::FakeHealthSource>();
    ServerMonitor monitor(std::move(seams));
    QVERIFY(test::settle(monitor));

    QCOMPARE(
        monitor.alertSourceListError(),
        QStringLiteral("Alertmanager list could not be read: Alertmanager 1: id is not a UUID"));
    // The servers are unharmed.
    QVERIFY(monitor.serverListError().isEmpty());
    QCOMPARE(names(monitor.servers()), QStringList{"web"});
    // Saving the servers after a failed read must leave the unreadable bytes in place rather than
    // replacing them with a list built from nothing.
    monitor.save(monitor.servers().first());
    QVERIFY(test::settle(monitor));
    QCOMPARE(store->blob(QString::fromLatin1(settingsKey::alertSources)), broken);
}

void AlertSourcesTest::notificationSilencesForAnHour()
{
    // Quiet at first, then a warning; a silence is answered with its id.
    QByteArray alerts = "[]";
    // The handler needs the server it belongs to, so it can look at the request that triggered it.
    // The server does not exist yet when the lambda is built, so the lambda captures this pointer,
    // which is set just below before any connection arrives.
    test::FakeHttpServer* am = nullptr;
    test::FakeHttpServer server([&](QTcpSocket* socket) {
        const bool post = am->requests().last().startsWith("POST ");
        // Both `alerts` and `am` are captured by reference. A POST gets the silence reply, and any
        // other request gets whatever `alerts` holds at that moment.
        socket->write(test::httpResponse(200, post ? R"({"silenceID":"s-1"})" : alerts));
        socket->disconnectFromHost();
    });
    am = &server;
    QVERIFY(server.listening());
    const AlertSource entry = alertSource("am", server.url());
    auto store = std::make_shared<MemorySettingsStore>();
    // The store holds an empty server list, so the entry is the only thing monitored. No source
    // seam is set, yet the entry is still read from the fake server.
    store->set(QString::fromLatin1(settingsKey::profiles), SettingsValue(encodeServerProfiles({})));
    store->set(QString::fromLatin1(settingsKey::alertSources),
               SettingsValue(encodeAlertSources({entry})));
    auto notifier = std::make_shared<test::RecordingNotifier>();
    MonitorSeams seams;
    seams.store = store;
    seams.notifier = notifier;
    ServerMonitor monitor(std::move(seams));
    QVERIFY(test::settle(monitor));
    // The first settle records ok. The warning is served only afterwards, so the refresh sees a
    // change of status, and that change is what gets posted.
    alerts = kWarning;
    monitor.refresh(entry.id);
    QVERIFY(test::settle(monitor));
    QCOMPARE(notifier->posted().size(), 1);
    QCOMPARE(notifier->posted().first().action, QString::fromLatin1(AlertCenter::silenceActionKey));

    QSignalSpy silenced(&monitor.silences(), &AlertSilencer::silenced);
    // An unknown action is chosen first. It must add no POST, or the list of posts below would
    // hold two lines.
    notifier->choose(notifier->lastTicket(), QStringLiteral("unknown"));
    notifier->choose(notifier->lastTicket(), QString::fromLatin1(AlertCenter::silenceActionKey));
    // The test waits up to ten seconds for the signal. Its second argument carries the id taken
    // from the POST reply.
    QVERIFY(silenced.wait(10000));
    QCOMPARE(silenced.first().at(1).toString(), QStringLiteral("s-1"));
    QVERIFY(test::settle(monitor));

    // One silence, of that alert's every label, for an hour; then the entry was read again.
    QStringList posts;
    // Only the request line of each POST is kept: the bytes before the first CRLF.
    for (const QByteArray& request : server.requests())
        if (request.startsWith("POST "))
            posts.append(QString::fromLatin1(request.left(request.indexOf("\r\n"))));
    QCOMPARE(posts, QStringList{QStringLiteral("POST /api/v2/silences HTTP/1.1")});
    // The requests add up to four: two reads before the silence, one POST, and one read after it.
    // Any extra request from the unknown action would make five.
    QCOMPARE(server.requests().size(), 4);
    QVERIFY(monitor.silences().news().startsWith(QStringLiteral("Silenced Load until ")));
}

// Alerts silenced in the Alertmanager are known about: an entry whose every alert is silenced
// keeps its status, but neither colours the tray nor notifies, as a snoozed server.
void AlertSourcesTest::everyAlertSilencedIsQuiet()
{
    // This is the kWarning alert, now suppressed and listing a silence id in silencedBy.
    const QByteArray silencedWarning =
        R"([{"labels":{"alertname":"Load","instance":"web:9100","severity":"warning"},)"
        R"("annotations":{"summary":"load 9"},"startsAt":"2026-12-14T02:00:00Z",)"
        R"("status":{"state":"suppressed","silencedBy":["s-1"],"inhibitedBy":[]}}])";
    QByteArray alerts = "[]";
    test::FakeHttpServer server([&](QTcpSocket* socket) {
        socket->write(test::httpResponse(200, alerts));
        socket->disconnectFromHost();
    });
    QVERIFY(server.listening());
    const AlertSource entry = alertSource("am", server.url());
    auto store = std::make_shared<MemorySettingsStore>();
    store->set(QString::fromLatin1(settingsKey::profiles),
               SettingsValue(encodeServerProfiles({sshServer("web")})));
    store->set(QString::fromLatin1(settingsKey::alertSources),
               SettingsValue(encodeAlertSources({entry})));
    auto ssh = std::make_shared<test::FakeHealthSource>();
    ssh->answer(QStringLiteral("web"), test::minimalReport("ok", 3));
    auto notifier = std::make_shared<test::RecordingNotifier>();
    MonitorSeams seams;
    seams.store = store;
    seams.notifier = notifier;
    seams.source = std::make_shared<SourceRouter>(ssh, std::make_shared<AlertmanagerSource>());
    ServerMonitor monitor(std::move(seams));
    QVERIFY(test::settle(monitor));
    // With no alerts yet and web reporting ok, the tray starts at ok, so the later checks compare
    // against a known baseline.
    QCOMPARE(monitor.alerts().trayStatus(), HealthStatus::ok);

    alerts = silencedWarning;
    monitor.refresh(entry.id);
    QVERIFY(test::settle(monitor));
    // The silenced alert still raises the monitor's status to warn, while the tray stays ok and
    // nothing is posted.
    QCOMPARE(monitor.status(), HealthStatus::warn);
    QCOMPARE(monitor.alerts().trayStatus(), HealthStatus::ok);
    QVERIFY(notifier->posted().isEmpty());

    // The silence ends: the same alert colours the tray (no post: the status did not change,
    // as when a snooze ends).
    alerts = kWarning;
    // Serving the unsilenced form of the same alert ends the silence without changing its status
    // of warn.
    monitor.refresh(entry.id);
    QVERIFY(test::settle(monitor));
    QCOMPARE(monitor.alerts().trayStatus(), HealthStatus::warn);
    QVERIFY(notifier->posted().isEmpty());
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, whose event loop drives the sockets,
// settle and the QSignalSpy wait. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(AlertSourcesTest)
#include "AlertSourcesTest.moc"
