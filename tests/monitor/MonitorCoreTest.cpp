/*
 * Exercises how ServerMonitor reads its settings at start, repairs them in memory, and writes them
 * back, through MonitorFixture, which seeds a settings store, builds the monitor and counts fake
 * ssh runs. A test seeds keys, calls make(), checks servers, selection, errors and results, and
 * usually asserts the store saw no writes once settle() succeeds, since start-up alone must never
 * write. init builds a fresh fixture for every test, and cleanup settles any monitor before
 * destroying it and then the fixture. The helpers here build stored values of each type and
 * hand-edited profile lists that reach each reading error.
 */
#include "MonitorFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "monitor/HealthEvaluation.h"

#include <functional>

using namespace corvane;
using namespace corvane::test;

// Needed so rows can carry StoredValue columns.
Q_DECLARE_METATYPE(corvane::test::StoredValue)

namespace {

// Sentinel in the expected column meaning the built-in fallback profile; it is checked before any
// letters are turned into profiles.
const QString kLegacy = QStringLiteral("legacy");

// ServerMonitor's key constants and the older keys are plain C strings; the store is queried with
// QString.
QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// These four wrap a value in one chosen SettingsValue alternative, so rows can store a key with
// the wrong type and see it ignored. A default StoredValue stands for an absent key.
StoredValue blob(const QByteArray& bytes)
{
    return SettingsValue(bytes);
}
StoredValue text(const QString& value)
{
    return SettingsValue(value);
}
StoredValue integer(qint64 value)
{
    return SettingsValue(value);
}
StoredValue boolean(bool value)
{
    return SettingsValue(value);
}

// The stored list of A and B with one element changed by edit.
QByteArray editedList(qsizetype element, const std::function<void(QJsonObject&)>& edit)
{
    // The element is edited on a copy and written back with replace, because QJsonArray::at
    // returns a value, not a reference.
    QJsonArray array =
        QJsonDocument::fromJson(encodeServerProfiles(letteredList(QStringLiteral("AB")))).array();
    QJsonObject object = array.at(element).toObject();
    edit(object);
    array.replace(element, object);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The stored list of A, B and C whose third element has a short id, as a copied block might.
QByteArray listWithShortThirdId()
{
    QJsonArray array =
        QJsonDocument::fromJson(encodeServerProfiles(letteredList(QStringLiteral("ABC")))).array();
    QJsonObject third = array.at(2).toObject();
    third.insert(QStringLiteral("id"), QStringLiteral("c0ffee"));
    array.replace(2, third);
    return QJsonDocument(array).toJson();
}

// A store that keeps copies of unreadable values only once it is allowed to.
class CopyingStore : public MemorySettingsStore
{
public:
    // Every attempt is recorded as key and name, refused or not, so tests can count attempts; a
    // non-empty refusal turns the attempt into a failure.
    Result<QString> keepCopy(const QString& key, const QString& name) override
    {
        copies.append(key + QLatin1Char(' ') + name);
        if (!refusal.isEmpty())
            return Result<QString>::failure(refusal);
        return QStringLiteral("/copies/") + name;
    }
    QStringList copies;
    QString refusal;
};

// A store that could not be read at all, as a broken settings file reads: every key absent.
class UnreadableStore : public MemorySettingsStore
{
public:
    // A non-empty reason marks the whole store as unreadable; the monitor prefixes it to the
    // server-list error.
    [[nodiscard]] QString whyUnreadable() const override { return QStringLiteral("broken"); }
};

} // namespace

class MonitorCoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void profilesAndSelectionAtStart_data();
    void profilesAndSelectionAtStart();
    void fallbackProfileUsesOlderKeys();
    void unreadableListIsReplacedOnlyByTheUser_data();
    void unreadableListIsReplacedOnlyByTheUser();
    void unreadableListIsReplacedOnlyOnceCopied();
    void unreadableStoreIsNoEmptyStore();
    void duplicateIdsGetFreshOnes_data();
    void duplicateIdsGetFreshOnes();
    void fleetStatusFollowsEveryChange();
    void intervalAtStart_data();
    void intervalAtStart();
    void notificationsAtStart_data();
    void notificationsAtStart();
    void maxConcurrentRunsAtStart_data();
    void maxConcurrentRunsAtStart();
    void startRefreshesEnabledProfiles();
    void refreshFinishedWhenNothingRuns();
    void defaultSeamsAreInert();
    void writingInterval_data();
    void writingInterval();
    void writingNotifications_data();
    void writingNotifications();
    void writingMaxConcurrentRuns_data();
    void writingMaxConcurrentRuns();
    void plainPropertiesOnlyNotify();

private:
    std::unique_ptr<MonitorFixture> m_fixture;
    std::unique_ptr<ServerMonitor> m_monitor;
};

// A fresh fixture per test keeps seeds, stores and run counts from leaking between rows.
void MonitorCoreTest::init()
{
    m_fixture = std::make_unique<MonitorFixture>();
}

// A failing settle fails the test here too; the monitor is released before the fixture it was
// built from.
void MonitorCoreTest::cleanup()
{
    // No fake ssh may outlive its folder.
    if (m_monitor)
        QVERIFY(settle(*m_monitor));
    m_monitor.reset();
    m_fixture.reset();
}

void MonitorCoreTest::profilesAndSelectionAtStart_data()
{
    QTest::addColumn<StoredValue>("profiles");
    QTest::addColumn<StoredValue>("selection");
    QTest::addColumn<QString>("expected");  // letters of the profiles, or the fallback
    QTest::addColumn<int>("selectedIndex"); // -1: nothing selected
    QTest::addColumn<QString>("error");     // after "Server list could not be read: "

    // The stored list of A and B, and the id text of B that a selection row can point at.
    const QByteArray ab = encodeServerProfiles(letteredList(QStringLiteral("AB")));
    const QString b = uuidText(idOf(QLatin1Char('B')));

    // Nothing stored gives the single fallback profile, selected.
    QTest::newRow("empty store") << StoredValue() << StoredValue() << kLegacy << 0 << QString();
    // An explicitly stored empty list is kept as empty: no fallback, nothing selected, no error.
    QTest::newRow("empty list") << blob("[]") << StoredValue() << QString() << -1 << QString();
    QTest::newRow("empty list, stale selection")
        << blob("[]") << text(uuidText(idOf(QLatin1Char('A')))) << QString() << -1 << QString();
    QTest::newRow("list, no selection")
        << blob(ab) << StoredValue() << QStringLiteral("AB") << 0 << QString();
    QTest::newRow("selection of the second")
        << blob(ab) << text(b) << QStringLiteral("AB") << 1 << QString();
    // Id text is matched case-insensitively.
    QTest::newRow("selection in lower case")
        << blob(ab) << text(b.toLower()) << QStringLiteral("AB") << 1 << QString();
    // A selection that names no listed profile, is not plain UUID text (braces included), is
    // empty, or is stored as a blob falls back to the first profile.
    QTest::newRow("selection of a removed profile")
        << blob(ab) << text(uuidText(idOf(QLatin1Char('Z')))) << QStringLiteral("AB") << 0
        << QString();
    QTest::newRow("selection not a UUID")
        << blob(ab) << text(QStringLiteral("B")) << QStringLiteral("AB") << 0 << QString();
    QTest::newRow("selection in braces")
        << blob(ab) << text(QLatin1Char('{') + b + QLatin1Char('}')) << QStringLiteral("AB") << 0
        << QString();
    QTest::newRow("selection empty text")
        << blob(ab) << text(QString()) << QStringLiteral("AB") << 0 << QString();
    QTest::newRow("selection stored as blob")
        << blob(ab) << blob(b.toUtf8()) << QStringLiteral("AB") << 0 << QString();

    // A stored list that cannot be read is the user's: no built-in profile stands in for it
    // (that one points at a host nobody configured), and the error names the server, from 1.
    QTest::newRow("element without host")
        << blob(editedList(1, [](QJsonObject& o) { o.remove(QStringLiteral("host")); })) << text(b)
        << QString() << -1 << QStringLiteral("server 2: host is missing");
    QTest::newRow("element with numeric port")
        << blob(editedList(0, [](QJsonObject& o) { o.insert(QStringLiteral("port"), 22); }))
        << StoredValue() << QString() << -1 << QStringLiteral("server 1: port is not text");
    // A JSON null counts as missing, not as a value of the wrong type.
    QTest::newRow("element with null enabled") << blob(editedList(1, [](QJsonObject& o) {
        o.insert(QStringLiteral("enabled"), QJsonValue());
    })) << StoredValue() << QString() << -1 << QStringLiteral("server 2: enabled is missing");
    QTest::newRow("required service not text")
        << blob(editedList(
               1,
               [](QJsonObject& o) { o.insert(QStringLiteral("requiredServices"), QJsonArray{1}); }))
        << StoredValue() << QString() << -1
        << QStringLiteral("server 2: requiredServices is not a list of texts");
    QTest::newRow("element with id that is no UUID") << blob(editedList(0, [](QJsonObject& o) {
        o.insert(QStringLiteral("id"), QStringLiteral("A"));
    })) << StoredValue() << QString() << -1 << QStringLiteral("server 1: id is not a UUID");
    QTest::newRow("short id in the third of three")
        << blob(listWithShortThirdId()) << text(b) << QString() << -1
        << QStringLiteral("server 3: id is not a UUID");
    QTest::newRow("element not an object") << blob("[1]") << StoredValue() << QString() << -1
                                           << QStringLiteral("server 1: not a JSON object");
    // The JSON parser's offset and reason are passed through in the message.
    QTest::newRow("not JSON") << blob("garbage") << StoredValue() << QString() << -1
                              << QStringLiteral("not valid JSON at byte 0 (unexpected character)");
    QTest::newRow("object instead of array")
        << blob(R"({"id":"x"})") << StoredValue() << QString() << -1
        << QStringLiteral("the stored value is not a JSON list");
    // Valid list bytes stored as text are still rejected; only a blob is read as a list.
    QTest::newRow("list stored as text") << text(QString::fromUtf8(ab)) << text(b) << QString()
                                         << -1 << QStringLiteral("the stored value is not a blob");
    QTest::newRow("list stored as integer") << integer(1) << StoredValue() << QString() << -1
                                            << QStringLiteral("the stored value is not a blob");
}

void MonitorCoreTest::profilesAndSelectionAtStart()
{
    QFETCH(StoredValue, profiles);
    QFETCH(StoredValue, selection);
    QFETCH(QString, expected);
    QFETCH(int, selectedIndex);
    QFETCH(QString, error);
    m_fixture->seed(ServerMonitor::profilesKey, profiles);
    m_fixture->seed(ServerMonitor::selectedKey, selection);

    m_monitor = m_fixture->make();
    const QList<ServerProfile>& servers = m_monitor->servers();
    // The fallback has a fixed name and remote command instead of lettered fields.
    if (expected == kLegacy) {
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first().name, QStringLiteral("Corvane"));
        QCOMPARE(servers.first().remoteCommand,
                 QStringLiteral("sudo -n /usr/local/bin/corvane-health-json"));
    } else {
        QCOMPARE(servers, letteredList(expected));
    }
    if (selectedIndex < 0)
        QCOMPARE(m_monitor->selectedID(), std::nullopt);
    else
        QCOMPARE(m_monitor->selectedID(), servers.at(selectedIndex).id);
    // The prefix is added only when there is an error.
    QCOMPARE(m_monitor->serverListError(),
             error.isEmpty() ? QString()
                             : QStringLiteral("Server list could not be read: ") + error);

    // Start-up repairs in memory only; the fallback reaches the store with the next write-back.
    QVERIFY(settle(*m_monitor));
    QVERIFY(m_fixture->store->writes().isEmpty());
    // The profile key ends as it was seeded: the same bytes if seeded as a blob, otherwise no blob
    // at all.
    QCOMPARE(m_fixture->store->blob(key(ServerMonitor::profilesKey)),
             profiles && std::holds_alternative<QByteArray>(*profiles)
                 ? std::optional(std::get<QByteArray>(*profiles))
                 : std::nullopt);
}

void MonitorCoreTest::unreadableListIsReplacedOnlyByTheUser_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("stored"); // letters of the list stored by the action
    QTest::newRow("save") << QStringLiteral("save") << QStringLiteral("D");
    // The in-memory list is empty, so removing or moving stores an empty list, while save stores
    // only the new profile and drops the unreadable entries.
    QTest::newRow("remove") << QStringLiteral("remove") << QString();
    QTest::newRow("move") << QStringLiteral("move") << QString();
}

// Before, the built-in profile stood in for an unreadable list, was probed, and the next
// write-back stored it in place of the user's servers.
void MonitorCoreTest::unreadableListIsReplacedOnlyByTheUser()
{
    QFETCH(QString, action);
    QFETCH(QString, stored);
    const QByteArray unreadable = listWithShortThirdId();
    m_fixture->seed(ServerMonitor::profilesKey, blob(unreadable));
    m_fixture->seed(ServerMonitor::selectedKey, text(uuidText(idOf(QLatin1Char('A')))));
    m_monitor = m_fixture->make();
    QVERIFY(m_monitor->servers().isEmpty());
    const QString error = m_monitor->serverListError();
    QVERIFY2(error.contains(QLatin1String("server 3")) && error.contains(QLatin1String("UUID")),
             qPrintable(error));
    // Attached after construction, so it counts only changes the actions below cause.
    QSignalSpy errorChanged(m_monitor.get(), &ServerMonitor::serverListErrorChanged);

    // Nothing the monitor does by itself, and no other setting, touches the list.
    QVERIFY(settle(*m_monitor));
    m_monitor->setIntervalMinutes(7);
    m_monitor->setNotifications(false);
    m_monitor->select(idOf(QLatin1Char('A')));
    QVERIFY(settle(*m_monitor));
    // With no profiles read there is nothing to probe.
    QCOMPARE(m_fixture->sshRuns(), 0);
    QCOMPARE(m_fixture->store->blob(key(ServerMonitor::profilesKey)), unreadable);
    QCOMPARE(m_monitor->serverListError(), error);
    QCOMPARE(errorChanged.count(), 0);

    if (action == QLatin1String("save"))
        m_monitor->save(lettered(QLatin1Char('D')));
    else if (action == QLatin1String("remove"))
        m_monitor->remove(idOf(QLatin1Char('A')));
    else
        m_monitor->move({0}, 0);
    QCOMPARE(storedProfiles(*m_fixture->store), letteredList(stored));
    QCOMPARE(m_monitor->serverListError(), QString());
    // The error clears exactly once, with the first write of a list.
    QCOMPARE(errorChanged.count(), 1);
    QCOMPARE(m_monitor->settingsSaveError(), QString());
}

void MonitorCoreTest::unreadableListIsReplacedOnlyOnceCopied()
{
    // The refusal is set before make so the attempt at start fails too.
    auto store = std::make_shared<CopyingStore>();
    store->refusal = QStringLiteral("No space left on device");
    m_fixture->store = store;
    const QByteArray unreadable = listWithShortThirdId();
    m_fixture->seed(ServerMonitor::profilesKey, blob(unreadable));
    m_monitor = m_fixture->make();
    // The key of the list and the name of its copy, joined as keepCopy records them.
    const QString copy = QStringLiteral("monitor.serverProfiles.v1 serverProfiles");
    // Tried once at start.
    QCOMPARE(store->copies, QStringList{copy});
    QCOMPARE(m_monitor->serverListCopyPath(), QString());

    // Without a copy the user's new list stays in memory, and the reason is shown.
    const ServerProfile d = lettered(QLatin1Char('D'));
    m_monitor->save(d);
    // Saving tries the copy again; while it fails the blob keeps the unreadable bytes, though the
    // selection is still written.
    QCOMPARE(store->copies.size(), 2);
    QCOMPARE(store->blob(key(ServerMonitor::profilesKey)), unreadable);
    QCOMPARE(store->text(key(ServerMonitor::selectedKey)), uuidText(d.id));
    QCOMPARE(m_monitor->servers(), QList<ServerProfile>{d});
    QVERIFY2(m_monitor->settingsSaveError().contains(store->refusal),
             qPrintable(m_monitor->settingsSaveError()));
    QVERIFY(!m_monitor->serverListError().isEmpty());

    // Once the copy is kept the list is stored, and the copy is not made again.
    store->refusal.clear();
    // This third attempt succeeds, so the list is stored and the copy path is kept.
    m_monitor->move({0}, 1);
    QCOMPARE(store->copies.size(), 3);
    QCOMPARE(m_monitor->serverListCopyPath(), QStringLiteral("/copies/serverProfiles"));
    QCOMPARE(storedProfiles(*store), QList<ServerProfile>{d});
    QCOMPARE(m_monitor->settingsSaveError(), QString());
    QCOMPARE(m_monitor->serverListError(), QString());
    // With a copy already kept, later writes do not try again.
    m_monitor->move({0}, 1);
    QCOMPARE(store->copies.size(), 3);
}

// Before, a store that could not be read counted as one with nothing stored: the built-in
// profile stood in and was probed, though the user's list may well be in what was not read.
void MonitorCoreTest::unreadableStoreIsNoEmptyStore()
{
    // The store must be set before make, which reads it.
    m_fixture->store = std::make_shared<UnreadableStore>();
    m_monitor = m_fixture->make();
    QVERIFY(m_monitor->servers().isEmpty());
    QCOMPARE(m_monitor->selectedID(), std::nullopt);
    QCOMPARE(m_monitor->serverListError(), QStringLiteral("Server list could not be read: broken"));
    QVERIFY(settle(*m_monitor));
    QCOMPARE(m_fixture->sshRuns(), 0);

    // Nothing goes in its place but a list the user stores, which takes what was held along.
    m_monitor->setIntervalMinutes(7);
    m_monitor->setNotifications(false);
    // While the store is unreadable, setting writes are held back and reported as a save error.
    QVERIFY(m_fixture->store->writes().isEmpty());
    QVERIFY(!m_monitor->settingsSaveError().isEmpty());
    const ServerProfile d = lettered(QLatin1Char('D'), false);
    m_monitor->save(d);
    QCOMPARE(storedProfiles(*m_fixture->store), QList<ServerProfile>{d});
    // The held interval and notification setting are written along with the first stored list.
    QCOMPARE(m_fixture->store->integer(key(ServerMonitor::intervalKey)), 7);
    QCOMPARE(m_fixture->store->boolean(key(ServerMonitor::notificationsKey)), false);
    QCOMPARE(m_monitor->settingsSaveError(), QString());
    QCOMPARE(m_monitor->serverListError(), QString());
    m_monitor->setIntervalMinutes(9);
    // Once a list has been stored, settings go straight to the store.
    QCOMPARE(m_fixture->store->integer(key(ServerMonitor::intervalKey)), 9);
}

void MonitorCoreTest::fallbackProfileUsesOlderKeys()
{
    // With no list stored, these older text keys fill the fallback profile; the port is kept as
    // text.
    m_fixture->seed("server.host", text(QStringLiteral("127.0.0.1")));
    m_fixture->seed("server.user", text(QStringLiteral("olduser")));
    m_fixture->seed("server.port", text(QStringLiteral("2200")));
    m_fixture->seed("server.keyFile", text(QStringLiteral("~/.ssh/old_key")));

    m_monitor = m_fixture->make();
    QCOMPARE(m_monitor->servers().size(), 1);
    const ServerProfile& profile = m_monitor->servers().first();
    QCOMPARE(profile.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(profile.user, QStringLiteral("olduser"));
    QCOMPARE(profile.port, QStringLiteral("2200"));
    QCOMPARE(profile.keyFile, QStringLiteral("~/.ssh/old_key"));
    QVERIFY(settle(*m_monitor));
    // The older keys are only read, never rewritten or removed.
    QVERIFY(m_fixture->store->writes().isEmpty());
    QCOMPARE(m_fixture->store->text(QStringLiteral("server.host")), QStringLiteral("127.0.0.1"));
}

void MonitorCoreTest::duplicateIdsGetFreshOnes_data()
{
    QTest::addColumn<QString>("letters"); // a letter seen before is a copy with the same id
    QTest::newRow("copied block right after") << QStringLiteral("AAB");
    QTest::newRow("copy at the end") << QStringLiteral("ABA");
    QTest::newRow("three copies") << QStringLiteral("AAA");
    QTest::newRow("two pairs") << QStringLiteral("ABAB");
}

// A block copied in a hand-edited file repeats an id: the copy was never probed and its row
// showed the original's health. The first keeps its id, every later copy gets a fresh one.
void MonitorCoreTest::duplicateIdsGetFreshOnes()
{
    QFETCH(QString, letters);
    QList<ServerProfile> seeded;
    // Each name gets its index so a copy differs from its original in more than the id, and rows
    // compare position by position.
    for (qsizetype i = 0; i < letters.size(); ++i) {
        ServerProfile profile = lettered(letters.at(i));
        profile.name += QString::number(i);
        seeded.append(profile);
    }
    m_fixture->seedProfiles(seeded);
    m_monitor = m_fixture->make();

    const QList<ServerProfile> servers = m_monitor->servers();
    QCOMPARE(servers.size(), seeded.size());
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        ServerProfile expected = seeded.at(i);
        // Only the first occurrence keeps its id; for ABA, positions 0 and 1 keep theirs and
        // position 2 gets a new non-null one.
        if (letters.indexOf(letters.at(i)) == i)
            QCOMPARE(servers.at(i).id, expected.id);
        else
            QVERIFY(!seeded.contains(servers.at(i)) && !servers.at(i).id.isNull());
        // Apart from the id, each profile is read exactly as seeded.
        expected.id = servers.at(i).id;
        QCOMPARE(servers.at(i), expected);
        ids.insert(servers.at(i).id);
    }
    // All ids, fresh and kept, are distinct.
    QCOMPARE(ids.size(), servers.size());

    // Every one is probed and has a result of its own.
    QVERIFY(settle(*m_monitor));
    // The copies are probed too, one run per profile.
    QCOMPARE(m_fixture->sshRuns(), servers.size());
    for (const ServerProfile& profile : servers)
        QVERIFY2(m_monitor->results().value(profile.id).report, qPrintable(profile.name));

    // Repaired in memory; the next write stores the fresh ids.
    QVERIFY(m_fixture->store->writes().isEmpty());
    m_monitor->select(servers.last().id);
    // Moving the first profile to the end writes the list, fresh ids included.
    m_monitor->move({0}, servers.size());
    QCOMPARE(storedProfiles(*m_fixture->store), m_monitor->servers());
    m_monitor.reset();
    m_monitor = m_fixture->make();
    // After a restart the first profile's original id is now last, and the selected fresh id of
    // the last copy survives.
    QCOMPARE(m_monitor->servers().last().id, servers.first().id);
    QCOMPARE(m_monitor->selectedID(), servers.last().id);
}

void MonitorCoreTest::intervalAtStart_data()
{
    QTest::addColumn<StoredValue>("stored");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("periodMs");
    // The period is minutes × 60 000 ms: 5 minutes arm 300 000 ms.
    QTest::newRow("absent") << StoredValue() << qint64(5) << qint64(300000);
    QTest::newRow("15") << integer(15) << qint64(15) << qint64(900000);
    QTest::newRow("90, no upper bound") << integer(90) << qint64(90) << qint64(5400000);
    QTest::newRow("1") << integer(1) << qint64(1) << qint64(60000);
    // Zero and negative values are raised to one minute; values of the wrong type give the default
    // of 5.
    QTest::newRow("0 raised to 1") << integer(0) << qint64(1) << qint64(60000);
    QTest::newRow("negative raised to 1") << integer(-7) << qint64(1) << qint64(60000);
    QTest::newRow("saved as text") << text(QStringLiteral("15")) << qint64(5) << qint64(300000);
    QTest::newRow("saved as boolean") << boolean(true) << qint64(5) << qint64(300000);
    QTest::newRow("saved as blob") << blob("15") << qint64(5) << qint64(300000);
    // Beyond what a timer can count the period is clamped, and the stored value still holds.
    QTest::newRow("beyond the timer's range") << integer(1000000000000) << qint64(1000000000000)
                                              << qint64(std::numeric_limits<int>::max());
}

void MonitorCoreTest::intervalAtStart()
{
    QFETCH(StoredValue, stored);
    QFETCH(qint64, minutes);
    QFETCH(qint64, periodMs);
    m_fixture->seedProfiles(letteredList(QStringLiteral("A")));
    m_fixture->seed(ServerMonitor::intervalKey, stored);

    m_monitor = m_fixture->make();
    QCOMPARE(m_monitor->intervalMinutes(), minutes);
    QCOMPARE(m_monitor->timerPeriodMs(), periodMs);
    QVERIFY(settle(*m_monitor));
    // Neither raising nor clamping writes back to the store.
    QVERIFY(m_fixture->store->writes().isEmpty());
}

void MonitorCoreTest::notificationsAtStart_data()
{
    QTest::addColumn<StoredValue>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << StoredValue() << true;
    QTest::newRow("off") << boolean(false) << false;
    QTest::newRow("on") << boolean(true) << true;
    // Only a stored boolean counts; an integer 0 or the text false leave the default on.
    QTest::newRow("saved as integer 0") << integer(0) << true;
    QTest::newRow("saved as text false") << text(QStringLiteral("false")) << true;
}

void MonitorCoreTest::notificationsAtStart()
{
    QFETCH(StoredValue, stored);
    QFETCH(bool, expected);
    m_fixture->seedProfiles(letteredList(QStringLiteral("A")));
    m_fixture->seed(ServerMonitor::notificationsKey, stored);

    m_monitor = m_fixture->make();
    QCOMPARE(m_monitor->notifications(), expected);
    QVERIFY(settle(*m_monitor));
    QVERIFY(m_fixture->store->writes().isEmpty());
}

void MonitorCoreTest::maxConcurrentRunsAtStart_data()
{
    QTest::addColumn<StoredValue>("stored");
    QTest::addColumn<qint64>("expected");
    // The default is 32, values above 256 are cut to 256, and zero, negatives or wrong types at
    // start give the default.
    QTest::newRow("absent") << StoredValue() << qint64(32);
    QTest::newRow("8") << integer(8) << qint64(8);
    QTest::newRow("1") << integer(1) << qint64(1);
    QTest::newRow("256") << integer(256) << qint64(256);
    QTest::newRow("above 256") << integer(100000) << qint64(256);
    QTest::newRow("0") << integer(0) << qint64(32);
    QTest::newRow("-1") << integer(-1) << qint64(32);
    QTest::newRow("saved as text") << text(QStringLiteral("8")) << qint64(32);
    QTest::newRow("saved as boolean") << boolean(true) << qint64(32);
}

void MonitorCoreTest::maxConcurrentRunsAtStart()
{
    QFETCH(StoredValue, stored);
    QFETCH(qint64, expected);
    m_fixture->seedProfiles(letteredList(QStringLiteral("A")));
    m_fixture->seed(ServerMonitor::maxConcurrentRunsKey, stored);

    m_monitor = m_fixture->make();
    QCOMPARE(m_monitor->maxConcurrentRuns(), expected);
    QVERIFY(settle(*m_monitor));
    QVERIFY(m_fixture->store->writes().isEmpty());
}

void MonitorCoreTest::startRefreshesEnabledProfiles()
{
    QList<ServerProfile> profiles = letteredList(QStringLiteral("ABC"));
    profiles[1].enabled = false;
    m_fixture->seedProfiles(profiles);

    m_monitor = m_fixture->make();
    // Started, not awaited: both runs are in flight when construction returns.
    QCOMPARE(m_monitor->results().size(), 2);
    for (const QChar letter : {QLatin1Char('A'), QLatin1Char('C')}) {
        const ServerResult result = m_monitor->results().value(idOf(letter));
        QVERIFY(result.refreshing);
        QVERIFY(!result.report);
    }

    QVERIFY(settle(*m_monitor));
    QCOMPARE(m_fixture->sshRuns(), 2);
    // A disabled profile gets no run and no result entry.
    QVERIFY(!m_monitor->results().contains(idOf(QLatin1Char('B'))));
    for (const QChar letter : {QLatin1Char('A'), QLatin1Char('C')}) {
        const ServerResult result = m_monitor->results().value(idOf(letter));
        QVERIFY(result.report);
        QCOMPARE(result.report->counts.ok, 3);
        QVERIFY(!result.error);
    }
    // The first result after start-up never notifies.
    QVERIFY(m_fixture->notifier->posted().isEmpty());
}

void MonitorCoreTest::refreshFinishedWhenNothingRuns()
{
    QList<ServerProfile> profiles = letteredList(QStringLiteral("ABC"));
    profiles[1].enabled = false;
    m_fixture->seedProfiles(profiles);
    m_monitor = m_fixture->make();
    // Attached after construction while the start-up runs are still in flight, so the first signal
    // caught is theirs.
    QSignalSpy finished(m_monitor.get(), &ServerMonitor::refreshFinished);
    QVERIFY(!m_monitor->isIdle());

    // Once for the start-up round, when both runs have ended.
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(m_monitor->isIdle());
    for (const QChar letter : {QLatin1Char('A'), QLatin1Char('C')}) {
        const std::optional<ServerResult> result = m_monitor->result(idOf(letter));
        QVERIFY(result && result->lastChecked && !result->refreshing);
    }
    QVERIFY(!m_monitor->result(idOf(QLatin1Char('B'))));
    QCOMPARE(m_monitor->profile(idOf(QLatin1Char('B')))->enabled, false);
    QVERIFY(!m_monitor->profile(idOf(QLatin1Char('Z'))));

    // One server alone, and a round over all: one signal each, at their end.
    m_monitor->refresh(idOf(QLatin1Char('A')));
    QVERIFY(!m_monitor->isIdle());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 2);
    m_monitor->refreshAll();
    // C is already part of the round, so it starts no second run and the round still ends with one
    // signal.
    m_monitor->refresh(idOf(QLatin1Char('C'))); // already running: joins the round
    QVERIFY(finished.wait(20000));
    // A short extra wait catches a stray second signal from the joined refresh.
    QTest::qWait(100);
    QCOMPARE(finished.count(), 3);
    // Two start-up runs, one for A alone, and two for the round: 5.
    QCOMPARE(m_fixture->sshRuns(), 5);

    // A disabled server starts nothing, so there is nothing to finish.
    m_monitor->refresh(idOf(QLatin1Char('B')));
    QVERIFY(m_monitor->isIdle());
    QCOMPARE(finished.count(), 3);
}

void MonitorCoreTest::defaultSeamsAreInert()
{
    // Where the real settings file and anything else written under home would go.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Keeps whether each variable was set at all, so restore can unset one that was not.
    const auto keep = [](const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    };
    const std::optional<QByteArray> oldHome = keep("HOME");
    const std::optional<QByteArray> oldConfig = keep("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // Runs on any return, failed checks included; declared after the temporary folder, so it is
    // destroyed first and the variables are back before the folder goes.
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, value] :
             {std::pair{"HOME", oldHome}, std::pair{"XDG_CONFIG_HOME", oldConfig}})
            value ? qputenv(name, *value) : qunsetenv(name);
    });

    ServerMonitor monitor;
    // The fallback profile points at a private-range address: no ssh may run for it.
    QCOMPARE(monitor.runner().executable(), QString());
    QCOMPARE(monitor.servers().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isIdle(), 20000);
    const std::optional<ServerResult> result = monitor.result(monitor.servers().first().id);
    // The fallback's run ends with an error and no report rather than hanging or reaching a host.
    QVERIFY(result && result->error && !result->report);

    monitor.setIntervalMinutes(7);
    monitor.setNotifications(false);
    ServerProfile added = lettered(QLatin1Char('A'));
    monitor.save(added);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isIdle(), 20000);
    QCOMPARE(monitor.settingsSaveError(), QString());
    QCOMPARE(monitor.intervalMinutes(), 7);
    // Saving succeeds, yet nothing, hidden files included, appears under the redirected home.
    QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void MonitorCoreTest::writingInterval_data()
{
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("secondsPerMinute");
    QTest::addColumn<qint64>("periodMs");
    // The period is minutes × secondsPerMinute × 1000, with minutes raised to 1 first: 3 × 2 s
    // gives 6000 ms, 0 with one-second minutes gives 1000 ms.
    QTest::addColumn<qint64>("nextStart"); // the interval a later start-up reads back
    QTest::newRow("same as before") << qint64(5) << qint64(60) << qint64(300000) << qint64(5);
    QTest::newRow("15") << qint64(15) << qint64(60) << qint64(900000) << qint64(15);
    // The raw 0 is what gets stored and read back now; the timer uses one minute, and the next
    // start raises the stored 0 to 1.
    QTest::newRow("0 arms one minute") << qint64(0) << qint64(60) << qint64(60000) << qint64(1);
    QTest::newRow("negative arms one minute")
        << qint64(-3) << qint64(60) << qint64(60000) << qint64(1);
    QTest::newRow("short minutes") << qint64(3) << qint64(2) << qint64(6000) << qint64(3);
    QTest::newRow("0 with one-second minutes")
        << qint64(0) << qint64(1) << qint64(1000) << qint64(1);
}

void MonitorCoreTest::writingInterval()
{
    QFETCH(qint64, minutes);
    QFETCH(qint64, secondsPerMinute);
    QFETCH(qint64, periodMs);
    QFETCH(qint64, nextStart);
    m_fixture->seedProfiles(letteredList(QStringLiteral("A")));
    m_monitor = m_fixture->make(secondsPerMinute);
    QVERIFY(settle(*m_monitor));
    QSignalSpy changed(m_monitor.get(), &ServerMonitor::intervalMinutesChanged);
    QList<qint64> seenBySlot;
    // Dies with this frame, and its connections with it: a failed check returns early.
    QObject listener;
    connect(m_monitor.get(), &ServerMonitor::intervalMinutesChanged, &listener,
            [&] { seenBySlot.append(m_monitor->intervalMinutes()); });

    // Every write stores and re-arms, whether or not the value changed.
    for (int round = 1; round <= 2; ++round) {
        m_monitor->setIntervalMinutes(minutes);
        QCOMPARE(changed.count(), round);
        QCOMPARE(seenBySlot.last(), minutes);
        QCOMPARE(m_monitor->intervalMinutes(), minutes);
        QCOMPARE(m_monitor->timerPeriodMs(), periodMs);
        // One write per call: storing the same value again still writes.
        QCOMPARE(m_fixture->store->writes().size(), round);
        const MemorySettingsStore::Write& write = m_fixture->store->writes().last();
        QCOMPARE(write.key, key(ServerMonitor::intervalKey));
        QCOMPARE(write.value, integer(minutes));
    }
    // Re-arming does not refresh by itself.
    QVERIFY(!m_monitor->results().value(idOf(QLatin1Char('A'))).refreshing);
    // Only the start-up run has happened.
    QCOMPARE(m_fixture->sshRuns(), 1);

    m_monitor.reset();
    // A new monitor over the same store reads back what was written.
    m_monitor = m_fixture->make(secondsPerMinute);
    QCOMPARE(m_monitor->intervalMinutes(), nextStart);
}

void MonitorCoreTest::writingNotifications_data()
{
    QTest::addColumn<StoredValue>("stored");
    QTest::addColumn<bool>("written");
    QTest::newRow("default on, written on") << StoredValue() << true;
    QTest::newRow("default on, written off") << StoredValue() << false;
    QTest::newRow("off, written on") << boolean(false) << true;
    QTest::newRow("off, written off") << boolean(false) << false;
}

void MonitorCoreTest::writingNotifications()
{
    QFETCH(StoredValue, stored);
    QFETCH(bool, written);
    m_fixture->seedProfiles(letteredList(QStringLiteral("A")));
    m_fixture->seed(ServerMonitor::notificationsKey, stored);
    m_monitor = m_fixture->make();
    QVERIFY(settle(*m_monitor));
    const std::optional<qint64> period = m_monitor->timerPeriodMs();
    QSignalSpy changed(m_monitor.get(), &ServerMonitor::notificationsChanged);

    for (int round = 1; round <= 2; ++round) {
        m_monitor->setNotifications(written);
        QCOMPARE(changed.count(), round);
        QCOMPARE(m_monitor->notifications(), written);
        QCOMPARE(m_fixture->store->writes().size(), round);
        const MemorySettingsStore::Write& write = m_fixture->store->writes().last();
        QCOMPARE(write.key, key(ServerMonitor::notificationsKey));
        QCOMPARE(write.value, boolean(written));
    }
    // The switch itself posts nothing and leaves the timer alone.
    QVERIFY(m_fixture->notifier->posted().isEmpty());
    // The period is an optional, compared as a whole against the one taken before the writes.
    QCOMPARE(m_monitor->timerPeriodMs(), period);
    QCOMPARE(m_fixture->sshRuns(), 1);
}

void MonitorCoreTest::writingMaxConcurrentRuns_data()
{
    QTest::addColumn<qint64>("written");
    QTest::addColumn<qint64>("kept"); // read back now, stored, and read by the next start
    QTest::newRow("8") << qint64(8) << qint64(8);
    QTest::newRow("the default") << qint64(32) << qint64(32);
    // Written values are clamped to 1…256 and the clamped value is what is stored; unlike
    // start-up, 0 becomes 1, not the default.
    QTest::newRow("0 keeps one") << qint64(0) << qint64(1);
    QTest::newRow("above 256") << qint64(1000) << qint64(256);
}

void MonitorCoreTest::writingMaxConcurrentRuns()
{
    QFETCH(qint64, written);
    QFETCH(qint64, kept);
    m_fixture->seedProfiles(letteredList(QStringLiteral("A")));
    m_monitor = m_fixture->make();
    QVERIFY(settle(*m_monitor));
    QSignalSpy changed(m_monitor.get(), &ServerMonitor::maxConcurrentRunsChanged);

    for (int round = 1; round <= 2; ++round) {
        m_monitor->setMaxConcurrentRuns(written);
        QCOMPARE(changed.count(), round);
        QCOMPARE(m_monitor->maxConcurrentRuns(), kept);
        QCOMPARE(m_fixture->store->writes().size(), round);
        const MemorySettingsStore::Write& write = m_fixture->store->writes().last();
        QCOMPARE(write.key, key(ServerMonitor::maxConcurrentRunsKey));
        QCOMPARE(write.value, integer(kept));
    }
    QCOMPARE(m_fixture->sshRuns(), 1);

    m_monitor.reset();
    m_monitor = m_fixture->make();
    // Read back after a restart as the clamped value.
    QCOMPARE(m_monitor->maxConcurrentRuns(), kept);
}

void MonitorCoreTest::plainPropertiesOnlyNotify()
{
    m_fixture->seedProfiles(letteredList(QStringLiteral("AB")));
    m_monitor = m_fixture->make();
    QVERIFY(settle(*m_monitor));
    QSignalSpy servers(m_monitor.get(), &ServerMonitor::serversChanged);
    QSignalSpy results(m_monitor.get(), &ServerMonitor::resultsChanged);
    QSignalSpy selection(m_monitor.get(), &ServerMonitor::selectedIDChanged);
    QSignalSpy perServer(m_monitor.get(), &ServerMonitor::resultChanged);

    // Writing the same values again still notifies, and stores nothing.
    m_monitor->setServers(m_monitor->servers());
    m_monitor->setResults(m_monitor->results());
    m_monitor->setSelectedID(m_monitor->selectedID());
    QCOMPARE(servers.count(), 1);
    QCOMPARE(results.count(), 1);
    QCOMPARE(selection.count(), 1);
    // Only servers whose result differs are named one by one: here a changed and a removed one.
    QVERIFY(perServer.isEmpty());
    QHash<QUuid, ServerResult> changed = m_monitor->results();
    const QUuid a = m_monitor->servers().at(0).id;
    const QUuid b = m_monitor->servers().at(1).id;
    changed[a].error = QStringLiteral("gone");
    changed.remove(b);
    m_monitor->setResults(changed);
    QSet<QUuid> named;
    // The first argument of each emission is the server's id.
    for (const QList<QVariant>& call : std::as_const(perServer))
        named.insert(call.at(0).toUuid());
    QCOMPARE(named, QSet<QUuid>({a, b}));
    QCOMPARE(perServer.count(), 2);
    // The wholesale signal still fires once for the changed set.
    QCOMPARE(results.count(), 2);

    m_monitor->setServers({lettered(QLatin1Char('C'), false)});
    m_monitor->setSelectedID(std::nullopt);
    QCOMPARE(lettersOf(m_monitor->servers()), QStringLiteral("C"));
    QCOMPARE(m_monitor->selectedID(), std::nullopt);
    QCOMPARE(servers.count(), 2);
    QCOMPARE(selection.count(), 2);
    QVERIFY(m_fixture->store->writes().isEmpty());
    // Replacing the list through the setter starts no run for C: the two runs are from start-up.
    QCOMPARE(m_fixture->sshRuns(), 2);
}

// The fleet's status is kept as results come rather than worked out over every server: after
// each kind of change it must still be what a walk over the servers and results says.
void MonitorCoreTest::fleetStatusFollowsEveryChange()
{
    const QByteArray ok = R"({"schema":1,"overall":"ok","counts":{"ok":1,"warn":0,"fail":0},)"
                          R"("groups":[],"checks":[]})";
    const QByteArray warn = R"({"schema":1,"overall":"warn","counts":{"ok":0,"warn":1,"fail":0},)"
                            R"("groups":[],"checks":[]})";
    FakeFleet fleet;
    for (const char* name : {"a", "b", "c"})
        fleet.answer(QString::fromLatin1(name), ok);
    ServerProfile a = fleet.server(QStringLiteral("a"));
    ServerProfile b = fleet.server(QStringLiteral("b"));
    ServerProfile c = fleet.server(QStringLiteral("c"), false);
    auto monitor = fleet.monitor({a, b, c});
    QVERIFY(settle(*monitor));
    // Compares the status kept by the monitor with fleetStatus walked over the same servers and
    // results, and logs both when they differ.
    const auto expect = [&](HealthStatus expected) {
        const HealthStatus walked = fleetStatus(monitor->servers(), monitor->results());
        if (walked != expected || monitor->status() != expected)
            qWarning("walked %s, kept %s", qPrintable(rawText(walked)),
                     qPrintable(rawText(monitor->status())));
        return walked == expected && monitor->status() == expected;
    };
    QVERIFY(expect(HealthStatus::ok));

    fleet.answer(QStringLiteral("b"), warn);
    monitor->refresh(b.id);
    QVERIFY(settle(*monitor));
    QVERIFY(expect(HealthStatus::warn));

    // A failed run on any enabled server makes the fleet fail.
    fleet.fail(QStringLiteral("a"), QStringLiteral("ssh: connect to host a: Connection refused"));
    monitor->refreshAll();
    QVERIFY(settle(*monitor));
    QVERIFY(expect(HealthStatus::fail));

    // A run stopped before its end puts back what the server showed.
    fleet.answer(QStringLiteral("a"), ok);
    fleet.hold(QStringLiteral("a"));
    monitor->refresh(a.id);
    // While a's run is held, the fleet still shows a's failure.
    QVERIFY(expect(HealthStatus::fail));
    a.enabled = false;
    monitor->save(a);
    fleet.release(QStringLiteral("a"));
    QVERIFY(settle(*monitor));
    // Disabling a during its run drops it, leaving b's warn.
    QVERIFY(expect(HealthStatus::warn));

    monitor->remove(b.id);
    QVERIFY(settle(*monitor));
    // With a and c disabled and b removed, no server counts, and an empty fleet reads as warn.
    QVERIFY(expect(HealthStatus::warn)); // no server enabled

    c.enabled = true;
    monitor->save(c);
    QVERIFY(settle(*monitor));
    // Enabling c probes it and its ok report is all that counts.
    QVERIFY(expect(HealthStatus::ok));

    // Results written wholesale, as removing a server does.
    QHash<QUuid, ServerResult> results = monitor->results();
    results[c.id].error = QStringLiteral("gone");
    monitor->setResults(results);
    // An error in a wholesale write is taken into the kept status at once.
    QVERIFY(expect(HealthStatus::fail));
    monitor->setResults({});
    // Clearing all results leaves c enabled but never checked, which reads as warn.
    QVERIFY(expect(HealthStatus::warn)); // c enabled, never checked
}

// Runs under a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(MonitorCoreTest)
#include "MonitorCoreTest.moc"
