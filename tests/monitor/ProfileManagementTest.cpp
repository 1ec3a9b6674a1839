/*
 * Exercises ServerMonitor's profile operations (select, save, remove and move) through a
 * MonitorFixture that provides an in-memory settings store, a notifier and a fake ssh. Every test
 * begins with start(), which seeds lettered profiles, builds the monitor, waits for its first
 * refreshes to settle, picks a selection and empties the write log. Each check therefore sees only
 * what the operation under test did. The checks cover the list, the selected id, the results hash,
 * signals and their order, the store's writes and commits, and how many ssh runs took place.
 */
#include "MonitorFixture.h"

#include "TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Turns the monitor's char key constants into QString so they compare with the keys of recorded
// writes.
QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Index of a letter in a list of letters, -1 for none; "" names no profile.
std::optional<QUuid> idAt(const QString& letters, int index)
{
    // A negative index means no selection. Otherwise the index must be valid for the letters:
    // idAt("BC", 1) gives C's id.
    if (index < 0)
        return std::nullopt;
    return idOf(letters.at(index));
}

ServerResult finishedResult()
{
    // Nine ok and an error text: values unlike the three-ok report a refresh gives here, so a test
    // that plants this result can tell whether it survived.
    HealthReport report;
    report.counts.ok = 9;
    return ServerResult{report, QStringLiteral("old error"), QDateTime::currentDateTimeUtc(),
                        false};
}

} // namespace

class ProfileManagementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void select_data();
    void select();
    void save_data();
    void save();
    void remove_data();
    void remove();
    void removeForgetsEarlierRefreshes_data();
    void removeForgetsEarlierRefreshes();
    void move_data();
    void move();
    void outcomeOfAnOutdatedRunIsDropped_data();
    void outcomeOfAnOutdatedRunIsDropped();
    void elementsOfTheListItself();

private:
    // A settled monitor over the profiles named by letters, with the one at selected chosen
    // (-1: nothing selected) and the store's write log emptied.
    [[nodiscard]] bool start(const QString& letters, int selected = 0);

    // Owns the store, notifier and fake ssh the monitor is built from. Both cleanup and move reset
    // the monitor before this.
    std::unique_ptr<MonitorFixture> m_fixture;
    std::unique_ptr<ServerMonitor> m_monitor;
};

void ProfileManagementTest::init()
{
    m_fixture = std::make_unique<MonitorFixture>();
}

void ProfileManagementTest::cleanup()
{
    // Waits for refreshes still in flight, so that none is running when the monitor is destroyed.
    if (m_monitor)
        QVERIFY(settle(*m_monitor));
    m_monitor.reset();
    m_fixture.reset();
}

bool ProfileManagementTest::start(const QString& letters, int selected)
{
    // Settling before selecting means the startup refreshes are complete. Clearing the writes
    // afterwards drops whatever setup wrote, including the selection.
    m_fixture->seedProfiles(letteredList(letters));
    m_monitor = m_fixture->make();
    if (!settle(*m_monitor))
        return false;
    m_monitor->setSelectedID(idAt(letters, selected));
    m_fixture->store->clearWrites();
    return true;
}

void ProfileManagementTest::select_data()
{
    QTest::addColumn<QChar>("target");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("another profile") << QChar(QLatin1Char('C')) << true;
    // Choosing the already selected profile still counts as a choice: it emits one signal and
    // writes once.
    QTest::newRow("the selected profile again") << QChar(QLatin1Char('A')) << true;
    // Z is not in ABC, so nothing changes: A stays selected, nothing is signalled and nothing is
    // written.
    QTest::newRow("an id no profile has") << QChar(QLatin1Char('Z')) << false;
}

void ProfileManagementTest::select()
{
    QFETCH(QChar, target);
    QFETCH(bool, accepted);
    QVERIFY(start(QStringLiteral("ABC"), 0));
    const QHash<QUuid, ServerResult> results = m_monitor->results();
    const int runs = m_fixture->sshRuns();
    QSignalSpy selection(m_monitor.get(), &ServerMonitor::selectedIDChanged);
    QSignalSpy servers(m_monitor.get(), &ServerMonitor::serversChanged);

    m_monitor->select(idOf(target));

    const QList<MemorySettingsStore::Write>& writes = m_fixture->store->writes();
    if (accepted) {
        QCOMPARE(m_monitor->selectedID(), idOf(target));
        QCOMPARE(selection.count(), 1);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().key, key(ServerMonitor::selectedKey));
        // The canonical upper-case form, 36 characters.
        const QString stored = std::get<QString>(*writes.first().value);
        // Without braces, 32 hex digits plus 4 hyphens make the 36 characters.
        QCOMPARE(stored, idOf(target).toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(stored.size(), 36);
    } else {
        QCOMPARE(m_monitor->selectedID(), idOf(QLatin1Char('A')));
        QCOMPARE(selection.count(), 0);
        QVERIFY(writes.isEmpty());
    }
    // Choosing refreshes nothing and leaves the list alone.
    QCOMPARE(m_monitor->results(), results);
    QCOMPARE(servers.count(), 0);
    QCOMPARE(m_fixture->sshRuns(), runs);
}

void ProfileManagementTest::save_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QChar>("saved");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replaces the first in place")
        << QStringLiteral("ABC") << QChar(QLatin1Char('A')) << true << QStringLiteral("ABC");
    QTest::newRow("replaces the last in place")
        << QStringLiteral("ABC") << QChar(QLatin1Char('C')) << true << QStringLiteral("ABC");
    QTest::newRow("appends a new one")
        << QStringLiteral("ABC") << QChar(QLatin1Char('D')) << true << QStringLiteral("ABCD");
    QTest::newRow("appends a new disabled one")
        << QStringLiteral("ABC") << QChar(QLatin1Char('D')) << false << QStringLiteral("ABCD");
    QTest::newRow("disables one in place")
        << QStringLiteral("ABC") << QChar(QLatin1Char('B')) << false << QStringLiteral("ABC");
    QTest::newRow("into an empty list")
        << QString() << QChar(QLatin1Char('D')) << true << QStringLiteral("D");
}

void ProfileManagementTest::save()
{
    QFETCH(QString, initial);
    QFETCH(QChar, saved);
    QFETCH(bool, enabled);
    QFETCH(QString, expected);
    // Selects index 1 % size: B in ABC, the only profile in a one-letter list, and nothing for an
    // empty list. Either way, save then moves the selection to the saved profile.
    QVERIFY(start(initial, initial.isEmpty() ? -1 : 1 % initial.size()));

    ServerProfile profile = lettered(saved, enabled);
    // A changed command and service list make the replacement visible, unlike a plain lettered
    // profile. The expected list puts it in the saved letter's slot, so for ABC + D that is slot 3
    // of ABCD.
    profile.remoteCommand = QStringLiteral("health-json --edited");
    profile.requiredServices = {QStringLiteral("edited")};
    QList<ServerProfile> expectedList = letteredList(expected);
    expectedList[expected.indexOf(saved)] = profile;

    // An old outcome for the saved id, also for a new one, that save must forget.
    QHash<QUuid, ServerResult> results = m_monitor->results();
    results.insert(profile.id, finishedResult());
    m_monitor->setResults(results);
    // Cleared again so that only writes from save are counted.
    m_fixture->store->clearWrites();
    const int runs = m_fixture->sshRuns();

    QStringList events;
    // Dies with this frame, and its connections with it: a failed check returns early.
    QObject listener;
    connect(m_monitor.get(), &ServerMonitor::serversChanged, &listener,
            [&] { events << QStringLiteral("servers"); });
    connect(m_monitor.get(), &ServerMonitor::resultsChanged, &listener,
            [&] { events << QStringLiteral("results"); });
    connect(m_monitor.get(), &ServerMonitor::selectedIDChanged, &listener,
            [&] { events << QStringLiteral("selection"); });

    m_monitor->save(profile);

    QCOMPARE(m_monitor->servers(), expectedList);
    QCOMPARE(m_monitor->selectedID(), profile.id);
    // The order is checked too: the list first, then the forgotten result, then the new selection.
    QStringList expectedEvents{QStringLiteral("servers"), QStringLiteral("results"),
                               QStringLiteral("selection")};
    if (enabled)
        expectedEvents << QStringLiteral("results"); // its refresh has started
    QCOMPARE(events, expectedEvents);

    // The list and the new selection, stored together in one write.
    const QList<MemorySettingsStore::Write>& writes = m_fixture->store->writes();
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).key, key(ServerMonitor::profilesKey));
    // The profiles are written before the selection, and both go in a single commit.
    QCOMPARE(writes.at(1).key, key(ServerMonitor::selectedKey));
    QCOMPARE(m_fixture->store->commits(), 1);
    QCOMPARE(storedProfiles(*m_fixture->store), expectedList);
    QCOMPARE(m_fixture->store->text(key(ServerMonitor::selectedKey)), uuidText(profile.id));

    // Until its refresh ends the saved server has neither report nor error.
    if (enabled) {
        const ServerResult pending = m_monitor->results().value(profile.id);
        QVERIFY(pending.refreshing);
        QVERIFY(!pending.report);
        QVERIFY(!pending.error);
        // A result that is still refreshing, with neither report nor error, reads as warn.
        QCOMPARE(pending.status(), HealthStatus::warn);
    } else {
        QVERIFY(!m_monitor->results().contains(profile.id));
    }
    // Nobody else's outcome is touched.
    for (const ServerProfile& other : m_monitor->servers())
        if (other.id != profile.id)
            QVERIFY(m_monitor->results().value(other.id).report);

    // When enabled, one extra ssh run replaces the planted nine-ok result with the three-ok
    // report. When disabled, no run happens and no result entry is left at all.
    QVERIFY(settle(*m_monitor));
    if (enabled) {
        const ServerResult done = m_monitor->results().value(profile.id);
        QVERIFY(done.report);
        QVERIFY(!done.error);
        QCOMPARE(done.report->counts.ok, 3);
        QCOMPARE(m_fixture->sshRuns(), runs + 1);
    } else {
        QVERIFY(!m_monitor->results().contains(profile.id));
        QCOMPARE(m_fixture->sshRuns(), runs);
    }
}

void ProfileManagementTest::remove_data()
{
    QTest::addColumn<QString>("initial");
    // Removing the selected profile passes the selection to the first remaining one. Removing
    // another keeps the selection, whose index may shift.
    QTest::addColumn<int>("selected"); // index in initial, -1: none
    QTest::addColumn<QChar>("removed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("selectedAfter"); // index in expected, -1: none
    const QString abc = QStringLiteral("ABC");
    QTest::newRow("selected first: the second takes over")
        << abc << 0 << QChar(QLatin1Char('A')) << QStringLiteral("BC") << 0;
    QTest::newRow("selected middle: the first takes over")
        << abc << 1 << QChar(QLatin1Char('B')) << QStringLiteral("AC") << 0;
    QTest::newRow("selected last: the first takes over")
        << abc << 2 << QChar(QLatin1Char('C')) << QStringLiteral("AB") << 0;
    QTest::newRow("not selected, selection before it")
        << abc << 0 << QChar(QLatin1Char('C')) << QStringLiteral("AB") << 0;
    // Removing A shifts C from index 2 to index 1.
    QTest::newRow("not selected, selection after it")
        << abc << 2 << QChar(QLatin1Char('A')) << QStringLiteral("BC") << 1;
    QTest::newRow("nothing selected")
        << abc << -1 << QChar(QLatin1Char('B')) << QStringLiteral("AC") << -1;
    // An unknown id leaves the list and selection as they were, yet the checks below still expect
    // both writes and a commit.
    QTest::newRow("an id no profile has") << abc << 1 << QChar(QLatin1Char('Z')) << abc << 1;
    QTest::newRow("selected of two: the other takes over")
        << QStringLiteral("AB") << 1 << QChar(QLatin1Char('B')) << QStringLiteral("A") << 0;
    // Removing the last profile leaves an empty list and no selection.
    QTest::newRow("the only profile")
        << QStringLiteral("A") << 0 << QChar(QLatin1Char('A')) << QString() << -1;
}

void ProfileManagementTest::remove()
{
    QFETCH(QString, initial);
    QFETCH(int, selected);
    QFETCH(QChar, removed);
    QFETCH(QString, expected);
    QFETCH(int, selectedAfter);
    QVERIFY(start(initial, selected));
    // A stray outcome for the removed id goes too, even when no profile has that id.
    QHash<QUuid, ServerResult> results = m_monitor->results();
    results.insert(idOf(removed), finishedResult());
    m_monitor->setResults(results);
    m_fixture->store->clearWrites();
    const int runs = m_fixture->sshRuns();

    m_monitor->remove(idOf(removed));

    QCOMPARE(m_monitor->servers(), letteredList(expected));
    QCOMPARE(m_monitor->selectedID(), idAt(expected, selectedAfter));
    QVERIFY(!m_monitor->results().contains(idOf(removed)));
    // Every remaining profile keeps exactly one result, and the removed id has none.
    QCOMPARE(m_monitor->results().size(), expected.size());

    const QList<MemorySettingsStore::Write>& writes = m_fixture->store->writes();
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).key, key(ServerMonitor::profilesKey));
    QCOMPARE(writes.at(1).key, key(ServerMonitor::selectedKey));
    QCOMPARE(m_fixture->store->commits(), 1);
    QCOMPARE(storedProfiles(*m_fixture->store), letteredList(expected));
    if (selectedAfter < 0) {
        // With no selection, the second write carries no value and the key is gone from the store.
        QCOMPARE(writes.at(1).value, std::nullopt);
        QVERIFY(!m_fixture->store->contains(key(ServerMonitor::selectedKey)));
    } else {
        QCOMPARE(m_fixture->store->text(key(ServerMonitor::selectedKey)),
                 uuidText(idOf(expected.at(selectedAfter))));
    }
    // Removing starts no refresh.
    QCOMPARE(m_fixture->sshRuns(), runs);
}

void ProfileManagementTest::removeForgetsEarlierRefreshes_data()
{
    QTest::addColumn<bool>("removeFirst");
    QTest::addColumn<int>("notifications");
    // Saved again while still known: a failure after its earlier refresh is news.
    QTest::newRow("saved again") << false << 1;
    // Removed and added back: it counts as new, and its first outcome is silent.
    QTest::newRow("removed, then added back") << true << 0;
}

void ProfileManagementTest::removeForgetsEarlierRefreshes()
{
    QFETCH(bool, removeFirst);
    QFETCH(int, notifications);
    QVERIFY(start(QStringLiteral("A"), 0));
    QVERIFY(m_monitor->results().value(idOf(QLatin1Char('A'))).report);

    // Removal must also drop the monitor's memory of A's earlier good refresh. Otherwise the
    // failing refresh after re-adding would count as news and post a notification.
    if (removeFirst)
        m_monitor->remove(idOf(QLatin1Char('A')));
    // From now on refreshes fail, so the re-saved A ends with an error.
    m_fixture->setFailing(true);
    m_monitor->save(lettered(QLatin1Char('A')));
    QVERIFY(settle(*m_monitor));

    QVERIFY(m_monitor->results().value(idOf(QLatin1Char('A'))).error);
    QCOMPARE(m_fixture->notifier->posted().size(), notifications);
    if (notifications)
        QCOMPARE(m_fixture->notifier->posted().first().title, QStringLiteral("A unreachable"));
}

void ProfileManagementTest::outcomeOfAnOutdatedRunIsDropped_data()
{
    QTest::addColumn<bool>("removed"); // else saved with another user
    QTest::newRow("saved while its run is in flight") << false;
    QTest::newRow("removed while its run is in flight") << true;
}

// The run for the old settings finishes after the save or removal: its outcome belongs to
// settings that no longer exist and must not land as the profile's result.
void ProfileManagementTest::outcomeOfAnOutdatedRunIsDropped()
{
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fake ssh checks its arguments. A run for user old marks old-started, blocks until a
    // release file appears, then prints a fail report and marks old-done. Every other run prints a
    // report with seven ok at once.
    const QString ssh = writeFakeSsh(
        dir.path(), QStringLiteral("case \"$*\" in\n"
                                   "*old@*) touch '%1/old-started'\n"
                                   "  while [ ! -e '%1/release' ]; do sleep 0.05; done\n"
                                   "  printf '%s' '%2'; touch '%1/old-done' ;;\n"
                                   "*) printf '%s' '%3' ;;\n"
                                   "esac")
                        .arg(dir.path(), QString::fromUtf8(minimalReport("fail", 1, 0, 1)),
                             QString::fromUtf8(minimalReport("ok", 7, 0, 0))));
    ServerProfile old = lettered(QLatin1Char('A'));
    old.user = QStringLiteral("old");
    // Without required services, the result depends only on the report the script prints.
    old.requiredServices.clear();
    m_fixture->seedProfiles({old, lettered(QLatin1Char('B'))});
    m_monitor = m_fixture->make(60, ssh);
    // The save or removal below happens only once the old run is blocked inside the script.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("old-started"))), 20000);

    QList<qint64> landed;
    // Dies with this frame, and its connections with it: a failed check returns early.
    QObject listener;
    // Records the ok count of each report that lands for the old id, so any report from the
    // blocked run would show up.
    connect(m_monitor.get(), &ServerMonitor::resultsChanged, &listener, [&] {
        const ServerResult result = m_monitor->results().value(old.id);
        if (result.report)
            landed.append(result.report->counts.ok);
    });
    ServerProfile renewed = old;
    renewed.user = QStringLiteral("new");
    if (removed)
        m_monitor->remove(old.id);
    else
        m_monitor->save(renewed);
    // The renewed profile's run uses user new and answers at once, so its seven-ok report lands
    // while the old run is still blocked.
    if (!removed)
        QTRY_COMPARE_WITH_TIMEOUT(landed, QList<qint64>{7}, 20000);

    QFile release(dir.filePath(QStringLiteral("release")));
    // Opening for writing creates the release file, which unblocks the old run.
    QVERIFY(release.open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("old-done"))), 20000);
    // Time for the old run's exit to reach the monitor.
    QTest::qWait(500);
    QVERIFY(settle(*m_monitor));

    // Only the renewed run's report ever lands. After removal nothing lands and no entry remains.
    // No notification is posted in either case.
    QCOMPARE(landed, removed ? QList<qint64>() : QList<qint64>{7});
    QCOMPARE(m_monitor->results().contains(old.id), !removed);
    QVERIFY(m_fixture->notifier->posted().isEmpty());
}

void ProfileManagementTest::move_data()
{
    // The to index counts positions in the original list, and the moved items go before what stood
    // there: moving {0} to 3 in ABCD puts A before D, giving BCAD.
    QTest::addColumn<QList<qsizetype>>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first before the last")
        << QList<qsizetype>{0} << qsizetype(3) << QStringLiteral("BCAD");
    QTest::newRow("second and fourth to the top")
        << QList<qsizetype>{1, 3} << qsizetype(0) << QStringLiteral("BDAC");
    QTest::newRow("first onto itself")
        << QList<qsizetype>{0} << qsizetype(0) << QStringLiteral("ABCD");
    QTest::newRow("first just after itself")
        << QList<qsizetype>{0} << qsizetype(1) << QStringLiteral("ABCD");
    QTest::newRow("first to the end")
        << QList<qsizetype>{0} << qsizetype(4) << QStringLiteral("BCDA");
    QTest::newRow("last to the top")
        << QList<qsizetype>{3} << qsizetype(0) << QStringLiteral("DABC");
    QTest::newRow("last onto the end")
        << QList<qsizetype>{3} << qsizetype(4) << QStringLiteral("ABCD");
    QTest::newRow("two leading to the end")
        << QList<qsizetype>{0, 1} << qsizetype(4) << QStringLiteral("CDAB");
    QTest::newRow("block onto its own inside")
        << QList<qsizetype>{1, 2} << qsizetype(2) << QStringLiteral("ABCD");
    // A and D are placed before C, giving B A D C.
    QTest::newRow("outer two into the middle")
        << QList<qsizetype>{0, 3} << qsizetype(2) << QStringLiteral("BADC");
    // The positions are used in list order, so {3, 1} acts like {1, 3}.
    QTest::newRow("positions given out of order")
        << QList<qsizetype>{3, 1} << qsizetype(0) << QStringLiteral("BDAC");
    QTest::newRow("all of them") << QList<qsizetype>{0, 1, 2, 3} << qsizetype(2)
                                 << QStringLiteral("ABCD");
}

void ProfileManagementTest::move()
{
    QFETCH(QList<qsizetype>, from);
    QFETCH(qsizetype, to);
    QFETCH(QString, expected);

    // Once with a selection and once without, which the write-back then removes.
    for (const bool withSelection : {true, false}) {
        // B, at index 1, stays selected wherever the move puts it.
        QVERIFY(start(QStringLiteral("ABCD"), withSelection ? 1 : -1));
        const QHash<QUuid, ServerResult> results = m_monitor->results();
        QSignalSpy servers(m_monitor.get(), &ServerMonitor::serversChanged);

        m_monitor->move(from, to);

        QCOMPARE(lettersOf(m_monitor->servers()), expected);
        QCOMPARE(m_monitor->servers(), letteredList(expected));
        // Exactly one signal and two writes, even for moves that leave the order unchanged.
        QCOMPARE(servers.count(), 1);
        QCOMPARE(m_monitor->results(), results);
        const QList<MemorySettingsStore::Write>& writes = m_fixture->store->writes();
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes.at(0).key, key(ServerMonitor::profilesKey));
        QCOMPARE(writes.at(1).key, key(ServerMonitor::selectedKey));
        QCOMPARE(m_fixture->store->commits(), 1);
        QCOMPARE(storedProfiles(*m_fixture->store), letteredList(expected));
        if (withSelection) {
            QCOMPARE(m_monitor->selectedID(), idOf(QLatin1Char('B')));
            QCOMPARE(m_fixture->store->text(key(ServerMonitor::selectedKey)),
                     uuidText(idOf(QLatin1Char('B'))));
        } else {
            QCOMPARE(m_monitor->selectedID(), std::nullopt);
            QCOMPARE(writes.at(1).value, std::nullopt);
            QVERIFY(!m_fixture->store->contains(key(ServerMonitor::selectedKey)));
        }
        // Each pass needs a fresh fixture so the second pass starts with an empty store. The
        // monitor goes first, before the fixture it was made from.
        m_monitor.reset();
        m_fixture = std::make_unique<MonitorFixture>();
    }
}

// Save and remove replace the list their argument may come from: an element of servers() must
// still work (a sanitizer build reads freed memory where one is kept by reference).
void ProfileManagementTest::elementsOfTheListItself()
{
    QVERIFY(start(QStringLiteral("ABC"), 0));
    // Saving an unchanged B keeps the list as it is but selects B, as save always does with the
    // saved profile.
    m_monitor->save(m_monitor->servers().at(1));
    QVERIFY(settle(*m_monitor));
    QCOMPARE(m_monitor->servers(), letteredList(QStringLiteral("ABC")));
    QCOMPARE(m_monitor->selectedID(), idOf(QLatin1Char('B')));

    m_monitor->remove(m_monitor->servers().at(0).id);
    QVERIFY(settle(*m_monitor));
    QCOMPARE(m_monitor->servers(), letteredList(QStringLiteral("BC")));
    // The removed profile's result goes along with it.
    QVERIFY(!m_monitor->results().contains(idOf(QLatin1Char('A'))));
}

QTEST_GUILESS_MAIN(ProfileManagementTest)
#include "ProfileManagementTest.moc"
