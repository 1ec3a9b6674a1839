/*
 * Exercises SettingsState, the editing layer that sits between a settings window and a
 * ServerMonitor, using GuiFixture for a settings store and canned health reports. A typical test
 * builds a monitor from a list of profiles and a selected id, wraps it in a SettingsState, and
 * calls shown() so the draft holds the panel's selection. It then drives the draft through
 * setDraft, save, removeEdited, undoRemove, duplicate and the required-service field. Assertions
 * look in three places: the state's draft, editing id and message; the monitor's list and
 * selection; and the blobs stored under the monitor's keys, which is what a restart would read.
 * Alertmanager entries are checked to live in their own stored list and to keep their tokens in a
 * separate TokenFile.
 */
#include "GuiFixture.h"

#include "gui/settings/SettingsState.h"
#include "gui/settings/SettingsTexts.h"
#include "records/AlertSource.h"
#include "sources/TokenFile.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace Qt::StringLiterals;
using namespace corvane::test;

namespace {

// save() sets this one message for any failed server-form check, whichever field failed. Tests
// compare it exactly, so its wording has to match what SettingsState produces.
const QString kFormMessage =
    QStringLiteral("Enter a name, host, SSH username, valid port and remote command.");
// addRequiredService sets this when it refuses a typed name. It replaces whatever message was
// there before, including kFormMessage.
const QString kNameMessage =
    QStringLiteral("Use a valid systemd service name (letters, digits, @, _, -, or .).");

// Reduces profiles to their names, in list order, so that a failed QCOMPARE prints a readable list
// and order assertions stay exact.
QStringList names(const QList<ServerProfile>& profiles)
{
    QStringList out;
    for (const ServerProfile& p : profiles)
        out.append(p.name);
    return out;
}

// Renders each service as "name=state", so that one string list checks both which services show
// and what state each has. For example, nginx running becomes "nginx=running".
QStringList names(const QList<DiscoveredService>& services)
{
    QStringList out;
    for (const DiscoveredService& s : services)
        out.append(s.name + QLatin1Char('=') + s.state);
    return out;
}

// The profile list as the store holds it, so a test sees what a restart would read.
QStringList storedNames(const GuiFixture& fixture)
{
    // Reads the blob straight from the store rather than through the monitor. The two sentinel
    // strings keep "nothing stored" and "not decodable" distinct from an empty list when a
    // comparison fails.
    const auto blob = fixture.store->blob(QString::fromLatin1(ServerMonitor::profilesKey));
    if (!blob)
        return {QStringLiteral("<nothing stored>")};
    const auto decoded = decodeServerProfiles(*blob);
    return decoded ? names(*decoded) : QStringList{QStringLiteral("<unreadable>")};
}

// Starts from an ok report and replaces its service list, so visibility tests control exactly
// which services the probe returns.
HealthReport withServices(const QList<DiscoveredService>& services)
{
    HealthReport r = report(HealthStatus::ok, 1);
    r.services = services;
    return r;
}

// Builds a profile that passes every form check. Name, host and user are set; the other fields
// keep the ServerProfile defaults, so a row in saveChecksTheDraft fails only because of the one
// field it changes.
ServerProfile valid()
{
    ServerProfile p;
    p.name = QStringLiteral("web");
    p.host = QStringLiteral("127.0.0.1");
    p.user = QStringLiteral("ops");
    // Disabled so that saving it never starts a run.
    p.enabled = false;
    return p;
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies rows to the slot of the same
// name, which reads them through QFETCH.
class SettingsStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveChecksTheDraft_data();
    void saveChecksTheDraft();
    void saveNewThenExisting();
    void removeEditsTheFirstServer();
    void removingTheLastServerKeepsTheDraft();
    void clearingTheSelectionKeepsTheDraft();
    void choosingAnotherServerDropsEdits();
    void newProfileStartsFresh();
    void settingsWriteOncePerRealChange_data();
    void settingsWriteOncePerRealChange();
    void shownFollowsThePanelSelection();
    void visibleServices_data();
    void visibleServices();
    void setRequired();
    void addRequiredService_data();
    void addRequiredService();
    void addingAPresentNameOnlyClears();
    void summaryOrder_data();
    void summaryOrder();
    void refreshServicesProbesTheStoredProfile();
    void undoPutsTheServerBackInItsPlace_data();
    void undoPutsTheServerBackInItsPlace();
    void duplicateFollowsTheOriginal_data();
    void duplicateFollowsTheOriginal();
    void unsavedEditsOfNewAndStoredProfiles();
    void alertmanagerEntryKeepsItsKindAndList();
    void alertmanagerUrlIsChecked_data();
    void alertmanagerUrlIsChecked();
    void alertmanagerTokenIsStoredNeverShown();
};

// Each row sets one field on top of valid(). The rows show the rules: a blank name, host or user
// fails; port must be ASCII digits with an optional single plus and leading zeros, in 1..65535;
// and a command must not begin with '-' once leading blanks are skipped.
void SettingsStateTest::saveChecksTheDraft_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("passes");

    QTest::newRow("name of three spaces") << u"name"_s << u"   "_s << false;
    QTest::newRow("name of a tab") << u"name"_s << u"\t"_s << false;
    // A no-break space counts as blank, just like an ordinary space or a tab.
    QTest::newRow("name of a no-break space") << u"name"_s << QStringLiteral("\u00a0") << false;
    QTest::newRow("name of a line break only") << u"name"_s << u"\n"_s << true;
    // Surrounding spaces pass the check, and a later comparison shows they are still there after
    // the save.
    QTest::newRow("name with spaces around") << u"name"_s << u"  web  "_s << true;
    QTest::newRow("host with two spaces around") << u"host"_s << u"  db.example  "_s << true;
    QTest::newRow("empty host") << u"host"_s << u""_s << false;
    QTest::newRow("blank user") << u"user"_s << u" \t "_s << false;
    QTest::newRow("port 22") << u"port"_s << u"22"_s << true;
    // A single leading plus and leading zeros are both accepted. However, "-0", "+-22" and a bare
    // "+" all fail.
    QTest::newRow("port +22") << u"port"_s << u"+22"_s << true;
    QTest::newRow("port 022") << u"port"_s << u"022"_s << true;
    QTest::newRow("port 1") << u"port"_s << u"1"_s << true;
    QTest::newRow("port 65535") << u"port"_s << u"65535"_s << true;
    // Unlike name and host, the port is not trimmed, so any whitespace around it makes it fail.
    QTest::newRow("port with a leading space") << u"port"_s << u" 22"_s << false;
    QTest::newRow("port with a trailing space") << u"port"_s << u"22 "_s << false;
    QTest::newRow("empty port") << u"port"_s << u""_s << false;
    QTest::newRow("port 0") << u"port"_s << u"0"_s << false;
    QTest::newRow("port -0") << u"port"_s << u"-0"_s << false;
    QTest::newRow("port 65536") << u"port"_s << u"65536"_s << false;
    QTest::newRow("port -1") << u"port"_s << u"-1"_s << false;
    QTest::newRow("port 22.0") << u"port"_s << u"22.0"_s << false;
    QTest::newRow("port abc") << u"port"_s << u"abc"_s << false;
    QTest::newRow("port +-22") << u"port"_s << u"+-22"_s << false;
    QTest::newRow("port sign only") << u"port"_s << u"+"_s << false;
    // These are digit characters outside ASCII. A parser that accepted any Unicode digit would let
    // these rows pass.
    QTest::newRow("port in Arabic-Indic digits")
        << u"port"_s << QStringLiteral("\u0662\u0662") << false;
    QTest::newRow("port in full-width digits")
        << u"port"_s << QStringLiteral("\uff12\uff12") << false;
    // Overflow has to fail rather than wrap around to some value that happens to lie in range.
    QTest::newRow("port beyond 64 bits") << u"port"_s << u"99999999999999999999"_s << false;
    QTest::newRow("port 0x16") << u"port"_s << u"0x16"_s << false;
    QTest::newRow("port with a trailing line feed") << u"port"_s << u"22\n"_s << false;
    QTest::newRow("port with a trailing carriage return") << u"port"_s << u"22\r"_s << false;
    QTest::newRow("port with a trailing tab") << u"port"_s << u"22\t"_s << false;
    // The NUL is appended as a QChar so that it is really part of the string. The port check must
    // not stop reading at it.
    QTest::newRow("port with a trailing NUL") << u"port"_s << u"22"_s + QChar(0) << false;
    QTest::newRow("blank command") << u"command"_s << u"  "_s << false;
    // ssh would read it as its own option and run a local command.
    QTest::newRow("command that is an option")
        << u"command"_s << u"-oProxyCommand=sh -c id"_s << false;
    // Leading blanks and tabs are skipped before the '-' test, so padding cannot hide an option.
    QTest::newRow("command that is an option after blanks")
        << u"command"_s << u" \t-oProxyCommand=id"_s << false;
    QTest::newRow("command with an option later") << u"command"_s << u"/opt/health -v"_s << true;
    // An empty key file is allowed, so keyFile is not a required field.
    QTest::newRow("empty key path") << u"keyFile"_s << u""_s << true;
}

void SettingsStateTest::saveChecksTheDraft()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, passes);

    // "other" is stored and selected first, so a failed save can be shown to leave both the list
    // and the selection untouched.
    GuiFixture fixture;
    const ServerProfile other = fixture.server(QStringLiteral("other"), false);
    auto monitor = fixture.make({other}, other.id);
    SettingsState state(*monitor);
    // newProfile gives the draft a fresh id. Copying that id into the row's draft makes a
    // successful save add a new entry instead of replacing one.
    state.newProfile();

    ServerProfile draft = valid();
    draft.id = state.draft().id;
    if (field == QLatin1String("name"))
        draft.name = value;
    else if (field == QLatin1String("host"))
        draft.host = value;
    else if (field == QLatin1String("user"))
        draft.user = value;
    else if (field == QLatin1String("port"))
        draft.port = value;
    else if (field == QLatin1String("command"))
        draft.remoteCommand = value;
    else
        draft.keyFile = value;
    state.setDraft(draft);

    // save() returns true only when every check passes. The draft is compared afterwards to prove
    // save rewrites nothing that was typed, whether it passed or not.
    QCOMPARE(state.save(), passes);
    QCOMPARE(state.draft(), draft);
    if (!passes) {
        QCOMPARE(state.validation(), kFormMessage);
        // A failed save of a new profile leaves editingID empty and changes nothing in the
        // monitor.
        QCOMPARE(state.editingID(), std::nullopt);
        QCOMPARE(monitor->servers(), QList<ServerProfile>{other});
        QCOMPARE(monitor->selectedID(), std::optional<QUuid>(other.id));
        return;
    }
    QCOMPARE(state.validation(), QString());
    // A successful save makes the new id the edited one and appends the profile after the existing
    // ones.
    QCOMPARE(state.editingID(), std::optional<QUuid>(draft.id));
    // Stored exactly as typed; trimming only served the checks.
    QCOMPARE(monitor->servers(), (QList<ServerProfile>{other, draft}));
    const auto stored =
        decodeServerProfiles(*fixture.store->blob(QString::fromLatin1(ServerMonitor::profilesKey)));
    QVERIFY(stored);
    QCOMPARE(stored->last(), draft);
}

void SettingsStateTest::saveNewThenExisting()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, a.id);
    SettingsState state(*monitor);
    // shown() makes the monitor's selected profile, a, the edited one.
    state.shown();
    QCOMPARE(state.editingID(), std::optional<QUuid>(a.id));

    // A failed save leaves its message until a good one.
    state.newProfile();
    // editorTitle depends only on whether an editing id is set. It reads "Add a server" while the
    // id is empty.
    QCOMPARE(settingstexts::editorTitle(state.editingID()), QStringLiteral("Add a server"));
    // The fresh draft fails until host and user are filled in below.
    QVERIFY(!state.save());
    QCOMPARE(state.validation(), kFormMessage);
    ServerProfile fresh = state.draft();
    fresh.host = QStringLiteral("127.0.0.1");
    fresh.user = QStringLiteral("ops");
    fresh.enabled = false;
    state.setDraft(fresh);
    // setDraft does not run the checks again, so the old message stays until the next save.
    QCOMPARE(state.validation(), kFormMessage);
    // Half-typed text sits in the required-service field. Saving a new profile clears it, while
    // saving an existing profile leaves it alone.
    state.setNewRequiredService(QStringLiteral("half-typed"));
    QVERIFY(state.save());
    // The new profile, still under its default name "New Server", goes at the end. The save also
    // makes it the monitor's selection.
    QCOMPARE(names(monitor->servers()), (QStringList{"A", "B", "New Server"}));
    QCOMPARE(monitor->selectedID(), std::optional<QUuid>(fresh.id));
    QCOMPARE(state.editingID(), std::optional<QUuid>(fresh.id));
    QCOMPARE(settingstexts::editorTitle(state.editingID()), QStringLiteral("Connection details"));
    QCOMPARE(state.validation(), QString());
    QCOMPARE(state.newRequiredService(), QString());

    // An existing profile keeps its place, and the add field keeps its text.
    state.setEditingID(a.id);
    ServerProfile edited = state.draft();
    edited.name = QStringLiteral("A2");
    state.setDraft(edited);
    state.setNewRequiredService(QStringLiteral("half-typed"));
    QVERIFY(state.save());
    QCOMPARE(names(monitor->servers()), (QStringList{"A2", "B", "New Server"}));
    QCOMPARE(storedNames(fixture), (QStringList{"A2", "B", "New Server"}));
    // Saving an existing profile also moves the panel's selection to it.
    QCOMPARE(monitor->selectedID(), std::optional<QUuid>(a.id));
    QCOMPARE(state.newRequiredService(), QStringLiteral("half-typed"));
}

void SettingsStateTest::removeEditsTheFirstServer()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    ServerProfile c = fixture.server(QStringLiteral("C"), false);
    // C gets a port the others lack, so any of C's values surviving into the next draft would show
    // up in the comparison with a.
    c.port = QStringLiteral("2222");
    auto monitor = fixture.make({a, b, c}, c.id);
    SettingsState state(*monitor);
    state.shown();
    state.setNewRequiredService(QStringLiteral("x"));

    // The list's first, not the removed one's neighbour.
    state.removeEdited();
    QCOMPARE(names(monitor->servers()), (QStringList{"A", "B"}));
    QCOMPARE(storedNames(fixture), (QStringList{"A", "B"}));
    QCOMPARE(state.editingID(), std::optional<QUuid>(a.id));
    QCOMPARE(state.draft(), a);
    QCOMPARE(state.newRequiredService(), QString());
    QCOMPARE(monitor->selectedID(), std::optional<QUuid>(a.id));

    state.setEditingID(b.id);
    // Removing B while A is selected moves editing back to A and leaves the selection on A.
    state.removeEdited();
    QCOMPARE(names(monitor->servers()), QStringList{"A"});
    QCOMPARE(state.editingID(), std::optional<QUuid>(a.id));
    QCOMPARE(monitor->selectedID(), std::optional<QUuid>(a.id));

    // Nothing edited: nothing removed.
    state.newProfile();
    state.removeEdited();
    QCOMPARE(names(monitor->servers()), QStringList{"A"});
}

void SettingsStateTest::removingTheLastServerKeepsTheDraft()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    SettingsState state(*monitor);
    state.shown();
    // With no server left, the editing id becomes empty but the draft keeps the removed profile,
    // id included.
    state.removeEdited();
    QVERIFY(monitor->servers().isEmpty());
    QCOMPARE(state.editingID(), std::nullopt);
    QCOMPARE(state.draft(), a);

    // Saving it again brings it back under its old id.
    QVERIFY(state.save());
    QCOMPARE(monitor->servers(), QList<ServerProfile>{a});
    QCOMPARE(state.editingID(), std::optional<QUuid>(a.id));
}

void SettingsStateTest::clearingTheSelectionKeepsTheDraft()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, b.id);
    SettingsState state(*monitor);
    state.shown();
    // Clearing the editing id keeps the draft, including b's id. Only the title switches to the
    // add form.
    state.setEditingID(std::nullopt);
    QCOMPARE(state.draft(), b);
    QCOMPARE(settingstexts::editorTitle(state.editingID()), QStringLiteral("Add a server"));

    // Saved under its own id: it updates the server it came from, in place.
    ServerProfile edited = state.draft();
    edited.user = QStringLiteral("root");
    state.setDraft(edited);
    QVERIFY(state.save());
    // The order is still a then edited, which shows the save replaced b in its slot rather than
    // appending a copy.
    QCOMPARE(monitor->servers(), (QList<ServerProfile>{a, edited}));
    QCOMPARE(state.editingID(), std::optional<QUuid>(b.id));
}

void SettingsStateTest::choosingAnotherServerDropsEdits()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, a.id);
    SettingsState state(*monitor);
    state.shown();
    ServerProfile edited = state.draft();
    edited.host.clear();
    state.setDraft(edited);
    // The failed save sets the form message, and then text goes into the add field. Switching
    // servers below must drop both.
    QVERIFY(!state.save());
    state.setNewRequiredService(QStringLiteral("mysql"));

    state.setEditingID(b.id);
    QCOMPARE(state.draft(), b);
    QCOMPARE(state.validation(), QString());
    QCOMPARE(state.newRequiredService(), QString());
    QCOMPARE(monitor->servers(), (QList<ServerProfile>{a, b}));
    // Choosing in the window does not move the panel's selection.
    QCOMPARE(monitor->selectedID(), std::optional<QUuid>(a.id));

    // An id that is not in the list leaves the draft as it is.
    state.setEditingID(QUuid::createUuid());
    QCOMPARE(state.draft(), b);
}

void SettingsStateTest::newProfileStartsFresh()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    SettingsState state(*monitor);
    state.shown();
    // The add field and a failing message are both set first, so newProfile can be seen to clear
    // them.
    state.setNewRequiredService(QStringLiteral("x"));
    ServerProfile broken = state.draft();
    broken.name.clear();
    state.setDraft(broken);
    QVERIFY(!state.save());

    state.newProfile();
    QCOMPARE(state.editingID(), std::nullopt);
    QCOMPARE(state.validation(), QString());
    QCOMPARE(state.newRequiredService(), QString());
    const ServerProfile fresh = state.draft();
    QVERIFY(fresh.id != a.id);
    // Apart from its id, the fresh draft equals a default-constructed ServerProfile. Nothing is
    // carried over from the profile edited before.
    ServerProfile expected;
    expected.id = fresh.id;
    QCOMPARE(fresh, expected);
    QCOMPARE(monitor->servers(), QList<ServerProfile>{a});

    // Each new profile has its own id.
    state.newProfile();
    QVERIFY(state.draft().id != fresh.id);
}

void SettingsStateTest::settingsWriteOncePerRealChange_data()
{
    // The interval is in minutes, as the 30 * 60000 ms timer period below confirms. The write
    // columns count change signals emitted during shown().
    QTest::addColumn<qint64>("storedInterval");
    QTest::addColumn<bool>("storedNotifications");
    QTest::addColumn<int>("intervalWritesOnShow");
    QTest::addColumn<int>("notificationWritesOnShow");

    // Going by these rows, shown() emits one change for an offered non-default interval or for
    // notifications off. It emits none for 5 minutes with notifications on, or for an interval the
    // picker lacks.
    QTest::newRow("defaults") << qint64(5) << true << 0 << 0;
    QTest::newRow("another interval") << qint64(15) << true << 1 << 0;
    // Shown as it is, not written back until the user picks a choice.
    QTest::newRow("an interval not offered") << qint64(2) << true << 0 << 0;
    QTest::newRow("notifications off") << qint64(5) << false << 0 << 1;
}

void SettingsStateTest::settingsWriteOncePerRealChange()
{
    QFETCH(qint64, storedInterval);
    QFETCH(bool, storedNotifications);
    QFETCH(int, intervalWritesOnShow);
    QFETCH(int, notificationWritesOnShow);

    GuiFixture fixture;
    // The interval goes into the store before the monitor is made, and the monitor reports it as
    // its interval below.
    fixture.store->set(QString::fromLatin1(ServerMonitor::intervalKey),
                       SettingsValue(storedInterval));
    auto monitor = fixture.make({});
    monitor->setNotifications(storedNotifications);
    // The spies are attached after setup, so they count only signals caused by SettingsState.
    QSignalSpy intervalWrites(monitor.get(), &ServerMonitor::intervalMinutesChanged);
    QSignalSpy notificationWrites(monitor.get(), &ServerMonitor::notificationsChanged);

    SettingsState state(*monitor);
    state.shown();
    QCOMPARE(intervalWrites.size(), intervalWritesOnShow);
    QCOMPARE(notificationWrites.size(), notificationWritesOnShow);
    QCOMPARE(state.interval(), storedInterval);
    QCOMPARE(state.notifications(), storedNotifications);
    // A value the picker does not offer stays in force.
    QCOMPARE(monitor->intervalMinutes(), storedInterval);

    intervalWrites.clear();
    notificationWrites.clear();
    // Setting the same values again must emit nothing, so a signal marks a real change.
    state.setInterval(storedInterval);
    state.setNotifications(storedNotifications);
    QCOMPARE(intervalWrites.size(), 0);
    QCOMPARE(notificationWrites.size(), 0);

    // A real change emits once and stores both keys. The new 30-minute interval becomes a timer
    // period of 30 * 60000 = 1,800,000 ms.
    state.setInterval(30);
    state.setNotifications(!storedNotifications);
    QCOMPARE(intervalWrites.size(), 1);
    QCOMPARE(notificationWrites.size(), 1);
    QCOMPARE(fixture.store->integer(QString::fromLatin1(ServerMonitor::intervalKey)),
             std::optional<qint64>(30));
    QCOMPARE(fixture.store->boolean(QString::fromLatin1(ServerMonitor::notificationsKey)),
             std::optional<bool>(!storedNotifications));
    QCOMPARE(monitor->timerPeriodMs(), std::optional<qint64>(30 * 60000));
}

void SettingsStateTest::shownFollowsThePanelSelection()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, b.id);
    SettingsState state(*monitor);
    // shown() copies the monitor's selected profile, b, into both the editing id and the draft.
    state.shown();
    QCOMPARE(state.editingID(), std::optional<QUuid>(b.id));
    QCOMPARE(state.draft(), b);

    // No profiles: nothing selected, and the draft stays the default one.
    auto empty = fixture.make({});
    // The draft is taken before shown(), so the comparison after it proves shown() left the
    // constructor's draft alone when there was no selection.
    SettingsState fresh(*empty);
    const ServerProfile untouched = fresh.draft();
    fresh.shown();
    QCOMPARE(fresh.editingID(), std::nullopt);
    QCOMPARE(fresh.draft(), untouched);
    QCOMPARE(fresh.draft().name, QStringLiteral("New Server"));
}

void SettingsStateTest::visibleServices_data()
{
    // Columns: the services the stored profile requires, those the draft requires, whether
    // not-installed services are shown, and the expected "name=state" list.
    QTest::addColumn<QStringList>("storedRequired");
    QTest::addColumn<QStringList>("draftRequired");
    QTest::addColumn<bool>("showUninstalled");
    QTest::addColumn<QStringList>("expected");

    // The report lists: nginx (running), MySQL (running), cups (not installed).
    QTest::newRow("installed only")
        << QStringList{} << QStringList{} << false << QStringList{"MySQL=running", "nginx=running"};
    QTest::newRow("not installed shown on request")
        << QStringList{} << QStringList{} << true
        << QStringList{"cups=not_installed", "MySQL=running", "nginx=running"};
    // A not-installed service stays visible while the draft requires it, even with the uninstalled
    // filter off.
    QTest::newRow("a not-installed service the draft requires")
        << QStringList{} << QStringList{"cups"} << false
        << QStringList{"cups=not_installed", "MySQL=running", "nginx=running"};
    // redis is missing from the report. The stored profile's requirement turns it into a
    // not_installed placeholder while the draft still requires it.
    QTest::newRow("placeholder of the stored profile while the draft requires it")
        << QStringList{"redis"} << QStringList{"redis"} << false
        << QStringList{"MySQL=running", "nginx=running", "redis=not_installed"};
    QTest::newRow("placeholder the draft no longer requires")
        << QStringList{"redis"} << QStringList{} << false
        << QStringList{"MySQL=running", "nginx=running"};
    // A placeholder no longer required by the draft still appears once not-installed services are
    // shown.
    QTest::newRow("placeholder the draft no longer requires, not installed shown")
        << QStringList{"redis"} << QStringList{} << true
        << QStringList{"cups=not_installed", "MySQL=running", "nginx=running",
                       "redis=not_installed"};
    // Placeholders come from the stored profile only.
    QTest::newRow("a name only the draft requires")
        << QStringList{} << QStringList{"postgres"} << true
        << QStringList{"cups=not_installed", "MySQL=running", "nginx=running"};
    // Case matters: requiring mysql is not requiring MySQL.
    QTest::newRow("case-sensitive placeholder")
        << QStringList{"mysql"} << QStringList{"mysql"} << false
        << QStringList{"MySQL=running", "mysql=not_installed", "nginx=running"};
}

void SettingsStateTest::visibleServices()
{
    QFETCH(QStringList, storedRequired);
    QFETCH(QStringList, draftRequired);
    QFETCH(bool, showUninstalled);
    QFETCH(QStringList, expected);

    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    web.requiredServices = storedRequired;
    // The report is registered under the server name, so the fixture answers probes of "web" with
    // these three services.
    fixture.setReport(
        QStringLiteral("web"),
        withServices({{QStringLiteral("nginx"), QStringLiteral("running"), {}},
                      {QStringLiteral("MySQL"), QStringLiteral("running"), {}},
                      {QStringLiteral("cups"), QStringLiteral("not_installed"), {}}}));
    auto monitor = fixture.make({web}, web.id);
    // settle is checked first, so the report's services are in the monitor before the state reads
    // them.
    QVERIFY(settle(*monitor));
    SettingsState state(*monitor);
    // Before shown() nothing is edited, so no services are visible even though the monitor has
    // results.
    QVERIFY(state.visibleServices().isEmpty());
    state.shown();
    ServerProfile draft = state.draft();
    draft.requiredServices = draftRequired;
    state.setDraft(draft);
    state.setShowUninstalled(showUninstalled);
    QCOMPARE(names(state.visibleServices()), expected);

    // A new profile shows none.
    state.newProfile();
    QVERIFY(state.visibleServices().isEmpty());
}

void SettingsStateTest::setRequired()
{
    GuiFixture fixture;
    auto monitor = fixture.make({});
    SettingsState state(*monitor);
    // A failed save on the default draft sets the form message. The last check shows setRequired
    // never changed it.
    QVERIFY(!state.save());
    // Marking appends a name only if it is absent, in call order. So b, a, b gives {"b", "a"}.
    state.setRequired(QStringLiteral("b"), true);
    state.setRequired(QStringLiteral("a"), true);
    state.setRequired(QStringLiteral("b"), true);
    QCOMPARE(state.draft().requiredServices, (QStringList{"b", "a"}));

    ServerProfile draft = state.draft();
    draft.requiredServices = QStringList{"x", "a", "x", "c"};
    state.setDraft(draft);
    // Unmarking removes every copy: {"x", "a", "x", "c"} becomes {"a", "c"}. The match is
    // case-sensitive, so "A" removes nothing.
    state.setRequired(QStringLiteral("x"), false);
    QCOMPARE(state.draft().requiredServices, (QStringList{"a", "c"}));
    state.setRequired(QStringLiteral("A"), false);
    QCOMPARE(state.draft().requiredServices, (QStringList{"a", "c"}));
    // Marks never touch the message.
    QCOMPARE(state.validation(), kFormMessage);
}

void SettingsStateTest::addRequiredService_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("added"); // empty: refused

    // Accepted names are trimmed of surrounding whitespace, line breaks included. They may then
    // hold only ASCII letters and digits, '@', '_', '-' and '.', and keep their case.
    QTest::newRow("plain") << u"mysql"_s << u"mysql"_s;
    QTest::newRow("unit name") << u"nginx.service"_s << u"nginx.service"_s;
    QTest::newRow("template instance") << u"getty@tty1.service"_s << u"getty@tty1.service"_s;
    QTest::newRow("at sign") << u"a@b"_s << u"a@b"_s;
    QTest::newRow("underscore and hyphen") << u"my_app-2"_s << u"my_app-2"_s;
    QTest::newRow("case kept") << u"MySQL"_s << u"MySQL"_s;
    QTest::newRow("spaces around") << u"  mysql  "_s << u"mysql"_s;
    QTest::newRow("line breaks and tabs around") << u"\n\tmysql\r\n"_s << u"mysql"_s;
    QTest::newRow("inner space") << u"my sql"_s << u""_s;
    QTest::newRow("slash") << u"a/b"_s << u""_s;
    QTest::newRow("colon") << u"a:b"_s << u""_s;
    QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9") << u""_s;
    QTest::newRow("empty") << u""_s << u""_s;
    QTest::newRow("blank") << u"   "_s << u""_s;
    QTest::newRow("line break only") << u"\n"_s << u""_s;
}

void SettingsStateTest::addRequiredService()
{
    QFETCH(QString, typed);
    QFETCH(QString, added);

    GuiFixture fixture;
    auto monitor = fixture.make({});
    SettingsState state(*monitor);
    ServerProfile draft = state.draft();
    draft.requiredServices = QStringList{"sshd"};
    state.setDraft(draft);
    QVERIFY(!state.save()); // leaves the form's message
    state.setNewRequiredService(typed);
    // canAddRequiredService checks only that the trimmed text is not empty. A name such as "a/b"
    // enables the action and is then refused.
    QCOMPARE(state.canAddRequiredService(), !typed.trimmed().isEmpty());
    state.addRequiredService();

    // When a name is refused, the name message replaces the form message, the typed text stays for
    // correction, and the list is unchanged. When one is accepted, any message is cleared, the
    // field empties, and the trimmed name is appended.
    if (added.isEmpty()) {
        QCOMPARE(state.validation(), kNameMessage);
        QCOMPARE(state.newRequiredService(), typed);
        QCOMPARE(state.draft().requiredServices, QStringList{"sshd"});
    } else {
        QCOMPARE(state.validation(), QString());
        QCOMPARE(state.newRequiredService(), QString());
        QCOMPARE(state.draft().requiredServices, (QStringList{"sshd", added}));
    }
    // Only the draft: the monitor has nothing new.
    QVERIFY(monitor->servers().isEmpty());
}

void SettingsStateTest::addingAPresentNameOnlyClears()
{
    GuiFixture fixture;
    auto monitor = fixture.make({});
    SettingsState state(*monitor);
    // mysql is already required before the attempts below.
    state.setRequired(QStringLiteral("mysql"), true);
    state.setNewRequiredService(QStringLiteral("bad name"));
    state.addRequiredService();
    QCOMPARE(state.validation(), kNameMessage);
    // After trimming, " mysql" matches the name already present. It is not added twice, yet the
    // field and the earlier refusal message are still cleared.
    state.setNewRequiredService(QStringLiteral(" mysql"));
    state.addRequiredService();
    QCOMPARE(state.draft().requiredServices, QStringList{"mysql"});
    QCOMPARE(state.newRequiredService(), QString());
    QCOMPARE(state.validation(), QString());
}

void SettingsStateTest::summaryOrder_data()
{
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<QString>("summary");

    // An empty list gives an empty summary with no "Required:" prefix.
    QTest::newRow("none") << QStringList{} << QString();
    // Names are ordered by code point: '9', 'M', 'Z', '_', 'm' is ascending ASCII order. So digits
    // come before upper case, which comes before underscore, which comes before lower case.
    QTest::newRow("digits, upper case, underscore, lower case")
        << QStringList{"mysql", "_a", "Zed", "MySQL", "9x"}
        << QStringLiteral("Required: 9x, MySQL, Zed, _a, mysql");
    // The summary is sorted whatever order the list holds, and the list passed in is const.
    QTest::newRow("stored order kept apart") << QStringList{"b", "a"} << "Required: a, b";
    // By code point, not by UTF-16 unit: U+1F600 comes after U+FF21.
    QTest::newRow("astral after full-width")
        << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}
        << QStringLiteral("Required: \uFF21, \U0001F600");
    // A decomposed e-acute sorts as the composed one, after f.
    QTest::newRow("canonically normalised")
        << QStringList{QStringLiteral("e\u0301"), QStringLiteral("f")}
        << QStringLiteral("Required: f, e\u0301");
}

void SettingsStateTest::summaryOrder()
{
    QFETCH(QStringList, required);
    QFETCH(QString, summary);
    // requiredSummary is a free function, so these rows need no fixture or monitor.
    QCOMPARE(settingstexts::requiredSummary(required), summary);
}

void SettingsStateTest::refreshServicesProbesTheStoredProfile()
{
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    SettingsState state(*monitor);

    // Nothing stored is edited: nothing runs.
    QSignalSpy results(monitor.get(), &ServerMonitor::resultsChanged);
    // QCoro::waitFor runs the event loop until the coroutine finishes, which lets a synchronous
    // test await the refresh.
    QCoro::waitFor(state.refreshServices());
    QCOMPARE(results.size(), 0);

    state.shown();
    ServerProfile draft = state.draft();
    // The draft's broken command is not what is probed.
    draft.remoteCommand = QStringLiteral("exit 7");
    state.setDraft(draft);
    // The report is swapped after the first settle, so the visible list can only hold what this
    // refresh fetched.
    fixture.setReport(QStringLiteral("web"),
                      withServices({{QStringLiteral("nginx"), QStringLiteral("failed"), {}}}));
    QCoro::waitFor(state.refreshServices());
    QCOMPARE(names(state.visibleServices()), QStringList{"nginx=failed"});
    // web's result carries no error, which fits the stored command being probed rather than the
    // draft's "exit 7".
    QVERIFY(!monitor->results().value(web.id).error);
}

void SettingsStateTest::undoPutsTheServerBackInItsPlace_data()
{
    // The index, among three servers, of the one to remove.
    QTest::addColumn<int>("removed");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("last") << 2;
}

void SettingsStateTest::undoPutsTheServerBackInItsPlace()
{
    QFETCH(int, removed);
    GuiFixture fixture;
    const QList<ServerProfile> servers{fixture.server(QStringLiteral("A"), false),
                                       fixture.server(QStringLiteral("B"), false),
                                       fixture.server(QStringLiteral("C"), false)};
    // The server to remove is made the selection, so shown() edits it and removeEdited takes it.
    auto monitor = fixture.make(servers, servers.at(removed).id);
    SettingsState state(*monitor);
    state.shown();
    state.removeEdited();
    // removed() keeps the removed profile's former index until it is undone.
    QVERIFY(state.removed());
    QCOMPARE(state.removed()->position, qsizetype(removed));
    QCOMPARE(monitor->servers().size(), qsizetype(2));

    // undoRemove puts the profile back at that index, in both the monitor and the store, edits it
    // again and clears removed().
    state.undoRemove();
    QCOMPARE(monitor->servers(), servers);
    QCOMPARE(storedNames(fixture), (QStringList{"A", "B", "C"}));
    QCOMPARE(state.editingID(), std::optional<QUuid>(servers.at(removed).id));
    QVERIFY(!state.removed());
    // Once only.
    state.undoRemove();
    QCOMPARE(monitor->servers(), servers);
}

void SettingsStateTest::duplicateFollowsTheOriginal_data()
{
    QTest::addColumn<int>("original");
    QTest::newRow("first") << 0;
    QTest::newRow("last") << 1;
}

void SettingsStateTest::duplicateFollowsTheOriginal()
{
    QFETCH(int, original);
    GuiFixture fixture;
    ServerProfile a = fixture.server(QStringLiteral("A"), false);
    // A non-default port and a required service are set, so the copy is shown to carry more than
    // the default fields.
    a.requiredServices = {QStringLiteral("nginx")};
    a.port = QStringLiteral("2222");
    const QList<ServerProfile> servers{a, fixture.server(QStringLiteral("B"), false)};
    auto monitor = fixture.make(servers, servers.at(original).id);
    SettingsState state(*monitor);
    state.shown();
    // duplicate inserts the copy straight after the original, with " copy" appended to the name
    // and a new id, and makes the copy the edited profile.
    state.duplicate(servers.at(original).id);
    QCOMPARE(monitor->servers().size(), qsizetype(3));
    ServerProfile copy = monitor->servers().at(original + 1);
    QCOMPARE(copy.name, servers.at(original).name + QStringLiteral(" copy"));
    QVERIFY(copy.id != servers.at(original).id);
    QCOMPARE(state.editingID(), std::optional<QUuid>(copy.id));
    // Once the id and name are put back, the full comparison proves every other field was copied.
    copy.id = servers.at(original).id;
    copy.name = servers.at(original).name;
    QCOMPARE(copy, servers.at(original));
}

void SettingsStateTest::unsavedEditsOfNewAndStoredProfiles()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    SettingsState state(*monitor);
    state.shown();
    // hasUnsavedEdits compares the draft with the stored profile. Setting the port back to its
    // stored value makes it false again.
    QVERIFY(!state.hasUnsavedEdits());
    ServerProfile draft = state.draft();
    draft.port = QStringLiteral("2222");
    state.setDraft(draft);
    QVERIFY(state.hasUnsavedEdits());
    draft.port = a.port;
    state.setDraft(draft);
    QVERIFY(!state.hasUnsavedEdits());

    // A new profile counts as edited once it differs from a fresh one.
    state.newProfile();
    QVERIFY(!state.hasUnsavedEdits());
    draft = state.draft();
    draft.host = QStringLiteral("web-1");
    state.setDraft(draft);
    QVERIFY(state.hasUnsavedEdits());
    draft.user = QStringLiteral("ops");
    state.setDraft(draft);
    // After the save, the draft matches the stored profile, so it no longer counts as edited.
    QVERIFY(state.save());
    QVERIFY(!state.hasUnsavedEdits());
    // The save's refresh ends before the monitor goes.
    QVERIFY(settle(*monitor));
}

namespace {

// Disabled, so that saving it asks no Alertmanager.
ServerProfile entry(const QString& name)
{
    AlertSource source;
    source.name = name;
    source.url = QStringLiteral("https://127.0.0.1:9093");
    source.enabled = false;
    // The entry reaches the state as a ServerProfile, and later checks read its URL back from
    // host.
    return profileOf(source);
}

// Any access for the group or for others.
constexpr QFileDevice::Permissions kOthers(0x00ff);

// Works like storedNames but for the entries' list under alertSourcesKey.
QStringList storedEntryNames(const GuiFixture& fixture)
{
    const auto blob = fixture.store->blob(QString::fromLatin1(ServerMonitor::alertSourcesKey));
    if (!blob)
        return {QStringLiteral("<nothing stored>")};
    const auto decoded = decodeAlertSources(*blob);
    if (!decoded)
        return {QStringLiteral("<unreadable>")};
    QStringList out;
    for (const AlertSource& source : *decoded)
        out.append(source.name);
    return out;
}

} // namespace

void SettingsStateTest::alertmanagerEntryKeepsItsKindAndList()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile am = entry(QStringLiteral("AM"));
    // Stored as the app stores it: in the entries' own list.
    fixture.store->set(QString::fromLatin1(ServerMonitor::alertSourcesKey),
                       SettingsValue(encodeAlertSources({alertSourceOf(am)})));
    auto monitor = fixture.make({a}, a.id);
    // The monitor lists servers first and then entries, even though they are stored under separate
    // keys.
    QCOMPARE(names(monitor->servers()), (QStringList{"A", "AM"}));
    SettingsState state(*monitor);
    state.shown();

    // Edited and saved, the entry stays an entry, in its own stored list.
    state.setEditingID(am.id);
    // editsAlertSource is true when the edited id belongs to an entry.
    QVERIFY(state.editsAlertSource());
    ServerProfile edited = state.draft();
    edited.name = QStringLiteral("AM2");
    state.setDraft(edited);
    QVERIFY(state.save());
    QCOMPARE(state.validation(), QString());
    // After the save, the entry keeps the alertmanager kind and its URL. The rename goes to the
    // entries' list only, and the server list still holds just A.
    QCOMPARE(monitor->profile(am.id)->kind, SourceKind::alertmanager);
    QCOMPARE(monitor->profile(am.id)->host, am.host);
    QCOMPARE(storedNames(fixture), QStringList{"A"});
    QCOMPARE(storedEntryNames(fixture), QStringList{"AM2"});

    // A new server goes before the entries.
    state.newProfile();
    QVERIFY(!state.editsAlertSource());
    ServerProfile server = state.draft();
    server.host = QStringLiteral("127.0.0.1");
    server.user = QStringLiteral("ops");
    server.enabled = false;
    state.setDraft(server);
    QVERIFY(state.save());
    // In the monitor's list, a new server goes after A but before the entry AM2.
    QCOMPARE(names(monitor->servers()), (QStringList{"A", "New Server", "AM2"}));
    QCOMPARE(storedNames(fixture), (QStringList{"A", "New Server"}));

    // A new entry after them all.
    state.newAlertSource();
    QVERIFY(state.editsAlertSource());
    QVERIFY(!state.hasUnsavedEdits());
    ServerProfile added = state.draft();
    // An http URL with a trailing slash is accepted.
    added.host = QStringLiteral("http://127.0.0.1:9093/");
    added.enabled = false;
    state.setDraft(added);
    QVERIFY(state.hasUnsavedEdits());
    QVERIFY(state.save());
    QCOMPARE(names(monitor->servers()), (QStringList{"A", "New Server", "AM2", "Alertmanager"}));
    QCOMPARE(storedEntryNames(fixture), (QStringList{"AM2", "Alertmanager"}));
    QCOMPARE(monitor->profile(added.id)->kind, SourceKind::alertmanager);

    // Removed from its own list only.
    state.setEditingID(am.id);
    // Removing the entry touches only the entries' list in the store.
    state.removeEdited();
    QCOMPARE(storedEntryNames(fixture), QStringList{"Alertmanager"});
    QCOMPARE(storedNames(fixture), (QStringList{"A", "New Server"}));
    // Put back as it was, kind and all.
    state.undoRemove();
    QCOMPARE(monitor->profile(am.id)->kind, SourceKind::alertmanager);
    // Undo restores the entry's kind and brings the entries' list back to two.
    QCOMPARE(storedEntryNames(fixture).size(), 2);
}

void SettingsStateTest::alertmanagerUrlIsChecked_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("saved");
    // The rows require an http or https scheme, a host and no credentials. Surrounding spaces are
    // trimmed, and the trimmed form is what gets stored.
    QTest::newRow("https") << QStringLiteral("https://am.example:9093") << true;
    QTest::newRow("http with path") << QStringLiteral("http://127.0.0.1:9093/am") << true;
    QTest::newRow("trimmed") << QStringLiteral("  https://am.example  ") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("no scheme") << QStringLiteral("am.example:9093") << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://am.example") << false;
    QTest::newRow("no host") << QStringLiteral("https://") << false;
    QTest::newRow("credentials in the URL") << QStringLiteral("https://u:p@am.example") << false;
}

void SettingsStateTest::alertmanagerUrlIsChecked()
{
    QFETCH(QString, url);
    QFETCH(bool, saved);
    GuiFixture fixture;
    auto monitor = fixture.make({fixture.server(QStringLiteral("A"), false)});
    SettingsState state(*monitor);
    state.shown();
    state.newAlertSource();
    ServerProfile draft = state.draft();
    draft.host = url;
    draft.enabled = false;
    state.setDraft(draft);
    // A refused save adds nothing to the monitor, sets the URL message and marks only host as
    // invalid.
    QCOMPARE(state.save(), saved);
    if (saved) {
        QCOMPARE(monitor->profile(draft.id)->host, url.trimmed());
        QCOMPARE(state.invalidFields(), QList<ProfileField>{});
    } else {
        QVERIFY(!monitor->profile(draft.id));
        QCOMPARE(state.validation(), settingstexts::alertUrlMessage());
        QCOMPARE(state.invalidFields(), QList<ProfileField>{ProfileField::host});
    }
}

void SettingsStateTest::alertmanagerTokenIsStoredNeverShown()
{
    // The token file sits in a temporary directory that QTemporaryDir deletes when it goes out of
    // scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("alertmanager-tokens.json"));
    auto tokens = std::make_shared<TokenFile>(path);
    GuiFixture fixture;
    auto monitor = fixture.make({fixture.server(QStringLiteral("A"), false)});
    // The state is given the token store, and canStoreTokens reports true below.
    SettingsState state(*monitor, tokens);
    state.shown();
    state.newAlertSource();
    QVERIFY(state.canStoreTokens());
    ServerProfile draft = state.draft();
    draft.host = QStringLiteral("https://127.0.0.1:9093");
    draft.enabled = false;
    state.setDraft(draft);
    QVERIFY(!state.warnsPlainHttp());
    state.setTokenDraft(QStringLiteral("s3cret"));
    QVERIFY(!state.warnsPlainHttp());
    draft.host = QStringLiteral("HTTP://127.0.0.1:9093");
    state.setDraft(draft);
    QVERIFY(state.warnsPlainHttp());
    QVERIFY(state.save());

    // After the save, the typed token is cleared, the note names the file's path, the token is
    // stored under the entry's id, and the file grants group and others no access.
    QCOMPARE(state.tokenDraft(), QString());
    QCOMPARE(state.tokenNote(), QStringLiteral("Token saved in ") + path);
    QCOMPARE(tokens->token(draft.id).value(), std::optional<QString>(QStringLiteral("s3cret")));
    QCOMPARE(QFile::permissions(path) & kOthers, QFileDevice::Permissions());
    // Still warned: the stored token goes with every request to that address.
    QVERIFY(state.warnsPlainHttp());
    QVERIFY(!state.hasUnsavedEdits());

    // Saving again without typing one keeps it.
    draft = state.draft();
    draft.name = QStringLiteral("Renamed");
    state.setDraft(draft);
    QVERIFY(state.save());
    QCOMPARE(tokens->token(draft.id).value(), std::optional<QString>(QStringLiteral("s3cret")));

    // Coming back to the entry shows where it is kept, never the token.
    state.newProfile();
    QCOMPARE(state.tokenNote(), QString());
    state.setEditingID(draft.id);
    QCOMPARE(state.tokenNote(), QStringLiteral("Token saved in ") + path);
    QCOMPARE(state.tokenDraft(), QString());

    // A token that cannot be stored is said so, and the entry is saved all the same.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path)); // a folder where the file goes
    state.setTokenDraft(QStringLiteral("other"));
    QVERIFY(state.save());
    // The entry is still saved. tokenFailed is set, and the note gives the reason without echoing
    // the token.
    QVERIFY(state.tokenFailed());
    QVERIFY(state.tokenNote().startsWith(QStringLiteral("The token was not saved: ")));
    QVERIFY(!state.tokenNote().contains(QStringLiteral("other")));
    // Removing the folder lets the file be created again at that path.
    QVERIFY(QDir().rmdir(path));

    // Removing the entry forgets its token.
    QVERIFY(tokens->store(draft.id, QStringLiteral("s3cret")).ok());
    state.setEditingID(draft.id);
    state.removeEdited();
    QCOMPARE(tokens->token(draft.id).value(), std::optional<QString>());
}

// QTEST_MAIN generates main, which creates the application object and runs the private slots in
// the order they are declared.
QTEST_MAIN(SettingsStateTest)
#include "SettingsStateTest.moc"
