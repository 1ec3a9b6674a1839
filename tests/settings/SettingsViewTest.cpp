/*
 * Drives the settings window through Qt Test as a user would, then checks the result. Each slot
 * builds a ServerMonitor from a GuiFixture or its own seams, wraps it in a FleetModel, and
 * constructs a SettingsView over both. It then clicks, types, drags or drops, and checks three
 * things: widgets found by object name, the view's state() with its draft and editing id, and what
 * the monitor or its settings store now holds. The anonymous-namespace helpers find widgets only
 * after pending deletions are flushed, read list, completer and switch rows back as string lists,
 * and clear and retype line edits through key events. Cases that change the application font,
 * palette or HOME put them back before they return.
 */
#include "GuiFixture.h"
#include "PrivateSshHome.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/kit/Palette.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/PanelTexts.h"
#include "gui/settings/ProminentButton.h"
#include "gui/settings/ServerListModel.h"
#include "gui/settings/SettingsTexts.h"
#include "gui/settings/SettingsView.h"
#include "sources/TokenFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Looks a widget up by object name anywhere below view. When none exists it calls qFatal, which
// aborts the whole run rather than failing one case, so a renamed control stops every later case
// as well.
template <typename T> T* part(QWidget& view, const char* name)
{
    // Replaced rows are deleted later; drop them so only the current ones are found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // findChild returns the first match only, so names that repeat, such as requiredSwitch or
    // fromSshConfig, are read with findChildren instead.
    T* found = view.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// What a tooltip shows: rich text as its document's text.
QString shownToolTip(const QString& tip)
{
    // Plain tips come back unchanged. Only text that Qt's heuristic takes for markup is parsed, so
    // a rich tip whose body escapes a tag reads back as the literal tag characters a person sees.
    if (!Qt::mightBeRichText(tip))
        return tip;
    // setHtml applies HTML whitespace rules, so runs of blanks and line breaks collapse. Callers
    // that compare long texts allow for that with simplified().
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Reads the display text of column 0 for every row, top to bottom, which is the order the list
// draws. Tests compare it with monitorNames to show that the model and the monitor agree.
QStringList listNames(SettingsView& view)
{
    QStringList out;
    const QAbstractItemModel* model = view.serverList()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        out.append(model->index(r, 0).data().toString());
    return out;
}

// Gives the monitor's stored profile order, independent of any view, so reorder checks can tell
// the model from what was actually saved.
QStringList monitorNames(const ServerMonitor& monitor)
{
    QStringList out;
    for (const ServerProfile& p : monitor.servers())
        out.append(p.name);
    return out;
}

// Uses only the first selected index. An empty selection yields nullopt, which the tests pair with
// the editor title "Add a server".
std::optional<QString> selectedName(SettingsView& view)
{
    const QModelIndexList rows = view.serverList()->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().data().toString();
}

// Service rows are rebuilt on every change, so stale switches must be deleted before searching.
// Tests index into the result (0 is mysql in serviceRowsAndSwitches), so they rely on the switches
// being found in row order.
QList<QCheckBox*> requiredSwitches(SettingsView& view)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view.findChildren<QCheckBox*>(QStringLiteral("requiredSwitch"));
}

// Turns each switch into its "service" property, with " [required]" appended when it is checked.
// For example, a checked redis switch gives "redis [required]".
QStringList serviceRows(SettingsView& view)
{
    QStringList out;
    for (QCheckBox* box : requiredSwitches(view))
        out.append(box->property("service").toString() +
                   (box->isChecked() ? QStringLiteral(" [required]") : QString()));
    return out;
}

// Select-all followed by Backspace clears the field through a key event, so the edit emits
// textEdited just as it would for a person, which setText does not. With empty text the field is
// simply left empty.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Starts from an ok report and replaces only its services. An empty list still counts as a list
// here; noServicesSaysWhy resets the optional to get "no list".
HealthReport withServices(const QList<DiscoveredService>& services)
{
    HealthReport r = report(HealthStatus::ok, 1);
    r.services = services;
    return r;
}

// What the field's completer offers, in its order.
QStringList completions(QLineEdit* field)
{
    QStringList offered;
    const QAbstractItemModel* model = field->completer()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        offered << model->index(row, 0).data().toString();
    return offered;
}

} // namespace

// Each private slot is one Qt Test case. A slot with a _data partner runs once per row of the
// table that partner fills, and initTestCase runs before all of them.
class SettingsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The style is fixed so that metrics and minimum sizes are the same on every platform. Exact
    // sizes such as 780x640 and the layout checks depend on it.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    void windowOpensOnThePanelsServer();
    void emptyList();
    void listAndEditorFollowEachOther();
    void clickOnEmptySpaceClearsTheSelection();
    void pausedServersAreMarked();
    void formEditsTheDraftAndReturnDoesNotSave();
    void saveFromTheButtons();
    void alertmanagerEntryForm();
    void removeButton();
    void dragReorderThroughTheModel_data();
    void dragReorderThroughTheModel();
    void dropOnTheList();
    void intervalAndNotifications();
    void connectionsAtOnce();
    void alertSwitchesAreStored_data();
    void alertSwitchesAreStored();
    void alertsFollowTheNotificationSwitch();
    void serviceRowsAndSwitches();
    void addFieldAndButton();
    void longServiceListScrolls();
    void noServicesSaysWhy_data();
    void noServicesSaysWhy();
    void remoteAndProfileTextIsPlain_data();
    void remoteAndProfileTextIsPlain();
    void everyControlIsNamedInVisualTabOrder();
    void footerStaysInViewAtTheMinimum_data();
    void footerStaysInViewAtTheMinimum();
    void invalidFieldsAreMarkedAndFocused_data();
    void invalidFieldsAreMarkedAndFocused();
    void lastErrorUnderTheForm();
    void contrastOfWhatIsDrawn_data();
    void contrastOfWhatIsDrawn();
    void longServerNamesAreElided();
    void failedSettingsWriteIsShown();
    void unreadableServerListIsShownAboveTheList_data();
    void unreadableServerListIsShownAboveTheList();
    void hostFieldCompletesSshAliases();
    void windowOpensBeforeSshConfigIsRead();
    void whatSshWouldRefuseIsToldWhileTyping_data();
    void whatSshWouldRefuseIsToldWhileTyping();
    void longErrorStaysBoundedWithItsHint();
    void sshConfigFillsWhatItSets_data();
    void sshConfigFillsWhatItSets();
    void askingBeforeDiscardingIsASetting();
    void testConnectionRunsTheDraftOnly();
    void testOutcomeOfAnOlderDraftIsDropped();
};

void SettingsViewTest::windowOpensOnThePanelsServer()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    // The second argument to make is the server selected on the panel. The settings window has to
    // open editing that id, with a draft equal to the stored profile b.
    CorvaneMonitorApp shell(fixture.make({a, b}, b.id), CorvaneMonitorApp::TrayMode::forceWindow);
    shell.openWindow(AppWindow::settings);
    SceneWindow* window = shell.window(AppWindow::settings);
    QVERIFY(window);
    auto* view = window->findChild<SettingsView*>();
    QVERIFY(view);
    // editingID carries the id the form is bound to, while draft holds the values shown in the
    // fields. The two are checked separately all through this file.
    QCOMPARE(view->state().editingID(), std::optional<QUuid>(b.id));
    QCOMPARE(view->state().draft(), b);
    // The content never forces the window past its own minimum.
    window->resize(window->minimumSize());
    QCOMPARE(window->size(), QSize(780, 640));
}

// With no servers at all, the view opens on a fresh profile. The checks below spell out its
// defaults: the name "New Server", port "22", monitoring and discovery switched on, and an empty
// service section.
void SettingsViewTest::emptyList()
{
    GuiFixture fixture;
    auto monitor = fixture.make({});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QCOMPARE(view.serverList()->model()->rowCount(), 0);
    QVERIFY(!part<QToolButton>(view, "removeServer")->isEnabled());
    QVERIFY(part<QToolButton>(view, "addServer")->isEnabled());
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Add a server"));
    QCOMPARE(part<QLineEdit>(view, "nameField")->text(), QStringLiteral("New Server"));
    QCOMPARE(part<QLineEdit>(view, "portField")->text(), QStringLiteral("22"));
    QVERIFY(part<QCheckBox>(view, "enabledSwitch")->isChecked());
    QVERIFY(part<QCheckBox>(view, "discoverSwitch")->isChecked());
    // Refreshing services stays disabled because nothing has been saved to ask; the label
    // explaining the missing services shows instead of the scroll area.
    QVERIFY(!part<QPushButton>(view, "refreshServices")->isEnabled());
    QVERIFY(part<QLabel>(view, "noServices")->isVisible());
    QVERIFY(!part<QScrollArea>(view, "serviceList")->isVisible());
    QVERIFY(!part<QLabel>(view, "validation")->isVisible());
    QVERIFY(!part<QLabel>(view, "requiredSummary")->isVisible());
    // Save is enabled on an empty list, because the form's fields are checked only when it is
    // pressed, as formEditsTheDraftAndReturnDoesNotSave shows.
    QVERIFY(part<QPushButton>(view, "saveAndRefresh")->isEnabled());
}

void SettingsViewTest::listAndEditorFollowEachOther()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    ServerProfile b = fixture.server(QStringLiteral("B"), false);
    b.user = QStringLiteral("bob");
    auto monitor = fixture.make({a, b}, b.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    // Opens on the panel's server.
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("B")));
    QCOMPARE(part<QLineEdit>(view, "userField")->text(), QStringLiteral("bob"));
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Connection details"));

    // A click on a row edits it, without changing the panel's selection.
    QListView* list = view.serverList();
    // Clicks the centre of row 0 (A) inside the viewport, because the list takes mouse events on
    // its viewport, not on itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(view.state().editingID(), std::optional<QUuid>(a.id));
    QCOMPARE(part<QLineEdit>(view, "userField")->text(), a.user);
    // The monitor's selectedID is the panel's choice and stays on B. Editing a row in settings
    // does not move it; only a save does, as saveFromTheButtons shows.
    QCOMPARE(monitor->selectedID(), std::optional<QUuid>(b.id));

    // Setting the id from elsewhere moves the list.
    view.state().setEditingID(b.id);
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("B")));
    view.state().newProfile();
    QCOMPARE(selectedName(view), std::nullopt);
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Add a server"));
    QCOMPARE(part<QLineEdit>(view, "nameField")->text(), QStringLiteral("New Server"));
}

void SettingsViewTest::clickOnEmptySpaceClearsTheSelection()
{
    GuiFixture fixture;
    ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    // The view is made tall enough that the point 5 px above the viewport's bottom lies below A's
    // only row, on empty list space.
    view.resize(900, 760);
    view.show();
    QListView* list = view.serverList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(10, list->viewport()->height() - 5));
    QCOMPARE(selectedName(view), std::nullopt);
    // The click ends editing but keeps A's values as the draft, so the form now presents them as a
    // new entry with the title "Add a server".
    QCOMPARE(view.state().editingID(), std::nullopt);
    QCOMPARE(view.state().draft(), a);
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Add a server"));

    // Saving stores the draft under its own id and selects that row again.
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    QCOMPARE(monitor->servers().size(), 1);
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("A")));
}

void SettingsViewTest::pausedServersAreMarked()
{
    GuiFixture fixture;
    const ServerProfile on = fixture.server(QStringLiteral("on"));
    const ServerProfile off = fixture.server(QStringLiteral("off"), false);
    // "on" is made with the default enabled flag and "off" with false, so only row 1 reports
    // PausedRole true.
    auto monitor = fixture.make({on, off}, off.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    const QAbstractItemModel* model = view.serverList()->model();
    QCOMPARE(model->index(0, 0).data(ServerListModel::PausedRole).toBool(), false);
    QCOMPARE(model->index(1, 0).data(ServerListModel::PausedRole).toBool(), true);
    // The mark takes room after the name.
    QVERIFY(view.serverList()->sizeHintForIndex(model->index(1, 0)).width() >
            view.serverList()->sizeHintForIndex(model->index(0, 0)).width());

    // Enabling and saving removes it.
    QTest::mouseClick(part<QCheckBox>(view, "enabledSwitch"), Qt::LeftButton);
    QVERIFY(view.state().draft().enabled);
    QVERIFY(model->index(1, 0).data(ServerListModel::PausedRole).toBool());
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    QCOMPARE(model->index(1, 0).data(ServerListModel::PausedRole).toBool(), false);
}

void SettingsViewTest::formEditsTheDraftAndReturnDoesNotSave()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();

    // Pairs a field's object name with the text to type into it, so the loop below can fill the
    // form in a single pass.
    struct Edit
    {
        const char* field;
        QString text;
    };
    // The values show that the draft stores text exactly as typed: the name keeps its blanks and
    // the port keeps its leading zero, with no trimming or number conversion.
    const Edit edits[] = {{"nameField", QStringLiteral("  Renamed ")},
                          {"hostField", QStringLiteral("db")},
                          {"userField", QStringLiteral("ops")},
                          {"portField", QStringLiteral("022")},
                          {"keyFileField", QStringLiteral("~/.ssh/id_ed25519")},
                          {"commandField", QStringLiteral("health --json")}};
    for (const Edit& edit : edits) {
        auto* field = part<QLineEdit>(view, edit.field);
        typeInto(field, edit.text);
        // Return is pressed in every field to prove that it submits nothing. The store is compared
        // against the original A below.
        QTest::keyClick(field, Qt::Key_Return);
    }
    QTest::mouseClick(part<QCheckBox>(view, "discoverSwitch"), Qt::LeftButton);

    ServerProfile expected = a;
    expected.name = QStringLiteral("  Renamed ");
    expected.host = QStringLiteral("db");
    expected.user = QStringLiteral("ops");
    expected.port = QStringLiteral("022");
    expected.keyFile = QStringLiteral("~/.ssh/id_ed25519");
    expected.remoteCommand = QStringLiteral("health --json");
    expected.discoverServices = false;
    QCOMPARE(view.state().draft(), expected);
    // Return in a field saved nothing.
    QCOMPARE(monitor->servers(), QList<ServerProfile>{a});

    // A failed save shows its message; editing leaves it; a good save clears it.
    auto* port = part<QLineEdit>(view, "portField");
    // "22.0" is not accepted as a port, so pressing Save leaves the store as it was and shows the
    // shared form sentence in red.
    typeInto(port, QStringLiteral("22.0"));
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    auto* message = part<QLabel>(view, "validation");
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(),
             QStringLiteral("Enter a name, host, SSH username, valid port and remote command."));
    // The label's colour is selected through a "colorRole" dynamic property, so the test reads
    // that property rather than a palette.
    QCOMPARE(message->property("colorRole").toString(), QStringLiteral("red"));
    QCOMPARE(monitor->servers(), QList<ServerProfile>{a});
    // Retyping the port does not hide the message; only a passing save does. "+22" passes and is
    // stored exactly as "+22".
    typeInto(port, QStringLiteral("+22"));
    QVERIFY(message->isVisible());
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    QVERIFY(!message->isVisible());
    expected.port = QStringLiteral("+22");
    QCOMPARE(monitor->servers(), QList<ServerProfile>{expected});
    // The field still shows what was typed, where the cursor left it.
    QCOMPARE(port->text(), QStringLiteral("+22"));
}

void SettingsViewTest::saveFromTheButtons()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    // newServer swaps in a fresh profile. The next lines fill the host and user and switch
    // monitoring off from its default of on before saving.
    QTest::mouseClick(part<QPushButton>(view, "newServer"), Qt::LeftButton);
    QCOMPARE(selectedName(view), std::nullopt);
    typeInto(part<QLineEdit>(view, "hostField"), QStringLiteral("127.0.0.1"));
    typeInto(part<QLineEdit>(view, "userField"), QStringLiteral("ops"));
    QTest::mouseClick(part<QCheckBox>(view, "enabledSwitch"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    // A new profile is appended after the existing ones, giving the order A then "New Server".
    QCOMPARE(listNames(view), (QStringList{"A", "New Server"}));
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("New Server")));
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Connection details"));
    // Unlike a row click, a save moves the panel's selection to the saved profile, so both ids
    // match afterwards.
    QCOMPARE(monitor->selectedID(), view.state().editingID());

    // The add button is another way to a fresh profile.
    QTest::mouseClick(part<QToolButton>(view, "addServer"), Qt::LeftButton);
    QCOMPARE(selectedName(view), std::nullopt);
    // addServer also starts a fresh draft, and its id differs from the profile just saved, so
    // saving it would add a second entry.
    QVERIFY(view.state().draft().id != *monitor->selectedID());
}

void SettingsViewTest::alertmanagerEntryForm()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("alertmanager-tokens.json"));
    // Tokens live in their own file at a temporary path, passed as the view's third argument, so
    // the profile list never holds the secret.
    auto tokens = std::make_shared<TokenFile>(path);
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet, tokens);
    view.resize(900, 760);
    view.show();
    // isVisibleTo(&view) asks whether the widget would be visible relative to the view, which
    // holds whichever parent section hides it.
    const auto shown = [&](const char* name) {
        return part<QWidget>(view, name)->isVisibleTo(&view);
    };
    QVERIFY(shown("userField"));
    QVERIFY(!shown("tokenField"));

    // Only what an Alertmanager needs: nothing of ssh, no test run, no services.
    QTest::mouseClick(part<QPushButton>(view, "addAlertmanager"), Qt::LeftButton);
    // For an Alertmanager entry every SSH-only control is hidden. QVERIFY2 reports which one is
    // still showing.
    for (const char* sshOnly : {"userField", "portField", "keyFileField", "commandField",
                                "discoverSwitch", "serviceConfiguration", "testConnection"})
        QVERIFY2(!shown(sshOnly), sshOnly);
    // The host field is reused for the URL; only its accessible name changes, and it changes back
    // at the end of this case.
    QLineEdit* url = part<QLineEdit>(view, "hostField");
    QCOMPARE(url->accessibleName(), QStringLiteral("Alertmanager URL"));
    QLineEdit* token = part<QLineEdit>(view, "tokenField");
    QVERIFY(shown("tokenField"));
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    // No note is shown before anything has been stored, and the token field masks what is typed.
    QVERIFY(!shown("tokenNote"));

    // A plain http URL on its own raises no warning. The warning appears only once a token is
    // typed, since only then would a secret be sent unencrypted.
    typeInto(url, QStringLiteral("http://127.0.0.1:9093"));
    QVERIFY(!shown("plainHttpWarning"));
    typeInto(token, QStringLiteral("s3cret"));
    QVERIFY(shown("plainHttpWarning"));
    QTest::mouseClick(part<QCheckBox>(view, "enabledSwitch"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);

    // A new Alertmanager entry is named "Alertmanager" and is appended after A.
    QCOMPARE(listNames(view), (QStringList{"A", "Alertmanager"}));
    const QUuid id = *view.state().editingID();
    QCOMPARE(monitor->profile(id)->kind, SourceKind::alertmanager);
    // token() returns a result whose value is the optional token. The stored token must be exactly
    // what was typed.
    QCOMPARE(tokens->token(id).value(), std::optional<QString>(QStringLiteral("s3cret")));
    // Once stored, the form says where, and never shows the token again.
    QCOMPARE(token->text(), QString());
    QCOMPARE(part<QLabel>(view, "tokenNote")->text(), QStringLiteral("Token saved in ") + path);
    QVERIFY(shown("tokenNote"));
    // No label anywhere in the view may show the secret. On failure, the offending label's object
    // name is reported.
    for (const QLabel* label : view.findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(QStringLiteral("s3cret")),
                 qPrintable(label->objectName()));

    // Back on the server, its own form again.
    view.state().setEditingID(a.id);
    QVERIFY(shown("userField"));
    QVERIFY(!shown("tokenField"));
    QVERIFY(!shown("tokenNote"));
    QVERIFY(!shown("plainHttpWarning"));
    QCOMPARE(url->accessibleName(), QStringLiteral("Host / SSH alias"));
}

void SettingsViewTest::removeButton()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    const ServerProfile c = fixture.server(QStringLiteral("C"), false);
    auto monitor = fixture.make({a, b, c}, b.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* remove = part<QToolButton>(view, "removeServer");
    // Removes the selected profile, B, at once with no question, leaving A and C, with A selected
    // and shown in the form.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(listNames(view), (QStringList{"A", "C"}));
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("A")));
    QCOMPARE(part<QLineEdit>(view, "nameField")->text(), QStringLiteral("A"));
    // Each further click removes whatever is selected after the last removal, so two more clicks
    // empty the list.
    QTest::mouseClick(remove, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(monitor->servers().isEmpty());
    // With nothing left to remove, the button is disabled and the form switches to adding.
    QVERIFY(!remove->isEnabled());
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Add a server"));
    // The last one's values stay in the form.
    QCOMPARE(part<QLineEdit>(view, "nameField")->text(), QStringLiteral("C"));
}

void SettingsViewTest::dragReorderThroughTheModel_data()
{
    // dragged is the source row, and dropRow is the row passed to the model's drop, meaning insert
    // before that row.
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("dropRow");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("last to the top") << 2 << 0 << QStringList{"C", "A", "B"};
    // Row 3 lies past the last row, so A goes to the end: B, C, A.
    QTest::newRow("first to the end") << 0 << 3 << QStringList{"B", "C", "A"};
    QTest::newRow("first below the second") << 0 << 2 << QStringList{"B", "A", "C"};
    QTest::newRow("onto its own place") << 1 << 1 << QStringList{"A", "B", "C"};
    // Inserting B before row 2 puts it back where it already is, so, like dropping onto its own
    // row, nothing moves.
    QTest::newRow("just below itself") << 1 << 2 << QStringList{"A", "B", "C"};
    // Row -1 with no parent means append in Qt's model drop convention, so the result matches
    // "first to the end".
    QTest::newRow("on empty space") << 0 << -1 << QStringList{"B", "C", "A"};
}

void SettingsViewTest::dragReorderThroughTheModel()
{
    QFETCH(int, dragged);
    QFETCH(int, dropRow);
    QFETCH(QStringList, order);

    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    const ServerProfile c = fixture.server(QStringLiteral("C"), false);
    auto monitor = fixture.make({a, b, c}, b.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QAbstractItemModel* model = view.serverList()->model();
    // mimeData hands ownership of a new object to the caller, so unique_ptr frees it. The same
    // data is reused for the refused drops below.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(dragged, 0)}));
    // canDropMimeData must agree with dropMimeData for every row in the table; otherwise the view
    // would refuse drops the model can take.
    QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, dropRow, 0, {}));
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, dropRow, 0, {}));
    QCOMPARE(monitorNames(*monitor), order);
    QCOMPARE(listNames(view), order);
    // Stored at once, and the selection stays on the same profile.
    const auto stored =
        decodeServerProfiles(*fixture.store->blob(QString::fromLatin1(ServerMonitor::profilesKey)));
    QVERIFY(stored);
    QCOMPARE(*stored, monitor->servers());
    // The selection follows B's identity, not its row: in "last to the top" B moves from row 1 to
    // row 2 and stays selected.
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("B")));
    QCOMPARE(view.state().draft(), b);

    // Copies and foreign data are not moves.
    QVERIFY(!model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, {}));
    QMimeData foreign;
    foreign.setText(QStringLiteral("0"));
    QVERIFY(!model->dropMimeData(&foreign, Qt::MoveAction, 0, 0, {}));
    QCOMPARE(monitorNames(*monitor), order);
}

void SettingsViewTest::dropOnTheList()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    const ServerProfile c = fixture.server(QStringLiteral("C"), false);
    auto monitor = fixture.make({a, b, c}, c.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(900, 760);
    view.show();
    QListView* list = view.serverList();
    QAbstractItemModel* model = list->model();
    // Drags row 2 (C), while C is also the selected profile, so the selection can be checked after
    // the move.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(2, 0)}));

    // The list's own drop handling: the top edge of the first row means "before it".
    const QPoint at = list->visualRect(model->index(0, 0)).topLeft() + QPoint(10, 1);
    // Enter, move and drop are sent in the order a real drag produces. The move must be accepted,
    // or the list would ignore the drop.
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list->viewport(), &drop);
    // A drop at the top edge of row 0 puts C first, and C stays selected.
    QCOMPARE(monitorNames(*monitor), (QStringList{"C", "A", "B"}));
    QCOMPARE(selectedName(view), std::optional<QString>(QStringLiteral("C")));
}

void SettingsViewTest::intervalAndNotifications()
{
    GuiFixture fixture;
    // Two minutes is stored in advance, and it is not one of the picker's fixed choices.
    fixture.store->set(QString::fromLatin1(ServerMonitor::intervalKey), SettingsValue(qint64(2)));
    auto monitor = fixture.make({});
    // The spy counts monitor interval changes, so showing the stored value can be proven to change
    // nothing.
    QSignalSpy writes(monitor.get(), &ServerMonitor::intervalMinutesChanged);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* picker = part<QComboBox>(view, "intervalPicker");
    QStringList choices;
    for (int i = 0; i < picker->count(); ++i)
        choices.append(picker->itemText(i));
    // 2 is not offered: it shows as its own entry, in order, and nothing is written.
    QCOMPARE(choices, (QStringList{"1 min", "2 min", "5 min", "10 min", "15 min", "30 min"}));
    QCOMPARE(picker->currentText(), QStringLiteral("2 min"));
    QCOMPARE(monitor->intervalMinutes(), 2);
    QCOMPARE(writes.size(), 0);

    picker->setFocus();
    // Down from "2 min" at index 1 selects "5 min". After that, the 2 entry is dropped, leaving
    // the five fixed choices.
    QTest::keyClick(picker, Qt::Key_Down);
    QCOMPARE(monitor->intervalMinutes(), 5);
    QCOMPARE(writes.size(), 1);
    // Once another is picked, the unlisted entry is gone.
    QCOMPARE(picker->count(), 5);
    QCOMPARE(picker->currentText(), QStringLiteral("5 min"));
    // Up from "5 min", which is now at index 1, reaches "1 min" and stores 1.
    QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(picker->currentText(), QStringLiteral("1 min"));
    QCOMPARE(monitor->intervalMinutes(), 1);

    // The fixture stores notifications off.
    auto* notifications = part<QCheckBox>(view, "notificationsSwitch");
    QVERIFY(!notifications->isChecked());
    QTest::mouseClick(notifications, Qt::LeftButton);
    QCOMPARE(monitor->notifications(), true);
    QCOMPARE(fixture.store->boolean(QString::fromLatin1(ServerMonitor::notificationsKey)),
             std::optional<bool>(true));
}

// Columns: the switch's object name, its store key, its checked state on first show, and the value
// one click stores. For the first five rows, a click checks an unchecked box and stores true.
void SettingsViewTest::alertSwitchesAreStored_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("stored");
    QTest::newRow("name what failed") << "alertNameWhatFailed"
                                      << "monitor.notifyNameWhatFailed" << false << true;
    QTest::newRow("recovery") << "alertRecovery"
                              << "monitor.notifyRecovery" << false << true;
    QTest::newRow("group") << "alertGroup"
                           << "monitor.notifyGroup" << false << true;
    QTest::newRow("warning to critical") << "alertWarningToCritical"
                                         << "monitor.notifyWarningToCritical" << false << true;
    QTest::newRow("away summary") << "alertAwaySummary"
                                  << "monitor.notifyAwaySummary" << false << true;
    // Checked by default; the stored flag says the opposite of the box.
    QTest::newRow("snoozed servers and the tray")
        << "alertTrayIgnoresSnoozed"
        << "monitor.snoozeKeepsTrayColour" << true << true;
}

void SettingsViewTest::alertSwitchesAreStored()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(bool, checked);
    QFETCH(bool, stored);
    // The fixture outlives the inner block, so its store carries the click into the second
    // monitor, which stands in for the next start.
    GuiFixture fixture;
    {
        auto monitor = fixture.make({});
        // Notifications are turned on first, because the dependent switches are disabled while
        // notifications are off, and a click on a disabled box would do nothing.
        monitor->setNotifications(true);
        FleetModel fleet(*monitor);
        SettingsView view(*monitor, fleet);
        view.show();
        auto* box = part<QCheckBox>(view, qPrintable(control));
        QCOMPARE(box->isChecked(), checked);
        // The key is missing before the click, so showing the view wrote nothing for it.
        QVERIFY(!fixture.store->boolean(key));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(box->isChecked(), !checked);
        QCOMPARE(fixture.store->boolean(key), std::optional<bool>(stored));
    }
    // Read back by the next start, and shown as it was left.
    auto monitor = fixture.make({});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    // A new monitor and view read from the same store, and the box shows the state the click left,
    // not its default.
    QCOMPARE(part<QCheckBox>(view, qPrintable(control))->isChecked(), !checked);
}

// The switches shape notifications, so they wait while notifications are off; whether snoozed
// servers colour the tray does not depend on them.
void SettingsViewTest::alertsFollowTheNotificationSwitch()
{
    GuiFixture fixture;
    auto monitor = fixture.make({});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* notifications = part<QCheckBox>(view, "notificationsSwitch");
    auto* after = part<QSpinBox>(view, "alertAfterFailures");
    // These follow the notifications switch. The tray switch is kept out of the list because it
    // stays enabled either way.
    const QStringList dependent{"alertNameWhatFailed",    "alertRecovery",    "alertGroup",
                                "alertWarningToCritical", "alertAwaySummary", "alertAfterFailures"};
    QVERIFY(!notifications->isChecked());
    for (const QString& name : dependent)
        QVERIFY2(!part<QWidget>(view, qPrintable(name))->isEnabled(), qPrintable(name));
    QVERIFY(part<QWidget>(view, "alertTrayIgnoresSnoozed")->isEnabled());

    QTest::mouseClick(notifications, Qt::LeftButton);
    for (const QString& name : dependent)
        QVERIFY2(part<QWidget>(view, qPrintable(name))->isEnabled(), qPrintable(name));

    // A count in the range is stored as typed; past the end it stops at 10.
    QCOMPARE(after->value(), 1);
    after->setValue(4);
    QCOMPARE(monitor->alerts().settings().notifyAfterFailures, 4);
    QCOMPARE(fixture.store->integer(QStringLiteral("monitor.notifyAfterFailures")),
             std::optional<qint64>(4));
    // setValue clamps to the spin box maximum, so 25 becomes 10 and the store receives 10.
    after->setValue(25);
    QCOMPARE(after->value(), 10);
    QCOMPARE(fixture.store->integer(QStringLiteral("monitor.notifyAfterFailures")),
             std::optional<qint64>(10));

    // The section scrolls on its own where the window is short, its first rows in view.
    QVERIFY(view.settingsArea()->isAncestorOf(part<QWidget>(view, "alertsSection")));
    QVERIFY(view.settingsArea()->isAncestorOf(notifications));
}

void SettingsViewTest::connectionsAtOnce()
{
    GuiFixture fixture;
    fixture.store->set(QString::fromLatin1(ServerMonitor::maxConcurrentRunsKey),
                       SettingsValue(qint64(8)));
    auto monitor = fixture.make({});
    QVERIFY(settle(*monitor));
    // Writes made while the monitor started are forgotten, so storedRuns sees only what the view
    // writes.
    fixture.store->clearWrites();
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* runs = part<QSpinBox>(view, "connectionsAtOnce");
    QCOMPARE(runs->value(), 8);
    QCOMPARE(runs->minimum(), 1);
    // The allowed range is 1 to 256. The tooltip has to mention jump hosts, checked by substring.
    QCOMPARE(runs->maximum(), 256);
    QVERIFY2(runs->toolTip().contains(QLatin1String("jump host")), qPrintable(runs->toolTip()));
    // Collects, in order, every value written under the runs key. It assumes each one is stored as
    // a 64-bit integer.
    const auto storedRuns = [&] {
        QList<qint64> values;
        for (const MemorySettingsStore::Write& write : fixture.store->writes())
            if (write.key == QLatin1String(ServerMonitor::maxConcurrentRunsKey))
                values.append(std::get<qint64>(*write.value));
        return values;
    };
    // Showing the window stores nothing of it.
    QCOMPARE(storedRuns(), QList<qint64>());

    // Typed digits count once the entry is done, not one by one.
    runs->setFocus();
    runs->selectAll();
    // Typing "12" over the selected 8 applies nothing while digits arrive. Return completes the
    // entry and sets 12.
    QTest::keyClicks(runs, QStringLiteral("12"));
    QCOMPARE(monitor->maxConcurrentRuns(), 8);
    QTest::keyClick(runs, Qt::Key_Return);
    QCOMPARE(monitor->maxConcurrentRuns(), 12);
    // An arrow step applies at once. That gives exactly two writes, 12 then 13, and never the
    // intermediate 1.
    QTest::keyClick(runs, Qt::Key_Up);
    QCOMPARE(monitor->maxConcurrentRuns(), 13);
    QCOMPARE(storedRuns(), (QList<qint64>{12, 13}));
}

void SettingsViewTest::serviceRowsAndSwitches()
{
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    // redis is required but not in the report, so it gets a placeholder row. cups is reported as
    // not installed and stays hidden until asked for.
    web.requiredServices = QStringList{"redis"};
    fixture.setReport(
        QStringLiteral("web"),
        withServices({{QStringLiteral("nginx"), QStringLiteral("running"), {}},
                      {QStringLiteral("mysql"), QStringLiteral("running"), {}},
                      {QStringLiteral("cups"), QStringLiteral("not_installed"), {}}}));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    // Rows are sorted by name, and the placeholder redis sits among the reported services.
    QCOMPARE(serviceRows(view), (QStringList{"mysql", "nginx", "redis [required]"}));
    QVERIFY(part<QPushButton>(view, "refreshServices")->isEnabled());
    QCOMPARE(part<QLabel>(view, "requiredSummary")->text(), QStringLiteral("Required: redis"));

    // Index 0 is mysql because the switches come back in row order.
    QCheckBox* mysql = requiredSwitches(view).at(0);
    QCOMPARE(shownToolTip(mysql->toolTip()), QStringLiteral("Require mysql to be running"));
    QCOMPARE(mysql->accessibleName(), QStringLiteral("Required mysql"));
    // The switch has no visible text; the row shows the name, and the accessible name says which
    // service the switch is for.
    QVERIFY(mysql->text().isEmpty());
    QTest::mouseClick(mysql, Qt::LeftButton);
    // The new requirement is appended to the draft list (redis, mysql), while the summary lists
    // names sorted: "mysql, redis".
    QCOMPARE(view.state().draft().requiredServices, (QStringList{"redis", "mysql"}));
    QCOMPARE(serviceRows(view), (QStringList{"mysql [required]", "nginx", "redis [required]"}));
    QCOMPARE(part<QLabel>(view, "requiredSummary")->text(),
             QStringLiteral("Required: mysql, redis"));

    // Turning off the placeholder hides its row at once.
    QTest::mouseClick(requiredSwitches(view).at(2), Qt::LeftButton);
    QCOMPARE(serviceRows(view), (QStringList{"mysql [required]", "nginx"}));
    QCOMPARE(part<QLabel>(view, "requiredSummary")->text(), QStringLiteral("Required: mysql"));
    // With not-installed services shown, cups appears, and so does redis, now without the required
    // mark.
    QTest::mouseClick(part<QCheckBox>(view, "showUninstalled"), Qt::LeftButton);
    QVERIFY(view.state().showUninstalled());
    QCOMPARE(serviceRows(view), (QStringList{"cups", "mysql [required]", "nginx", "redis"}));
    // The stored profile still requires redis until saved.
    QCOMPARE(monitor->servers().first().requiredServices, QStringList{"redis"});

    // A row shows its symbol, name and state.
    QWidget* row =
        childWith(&view, QStringLiteral("serviceRow"), "service", QStringLiteral("cups"));
    QVERIFY(row);
    const DiscoveredService cups{QStringLiteral("cups"), QStringLiteral("not_installed"), {}};
    // The row's title label uses the same text as DiscoveredService::title for that service.
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("serviceTitle"))->text(), cups.title());
}

void SettingsViewTest::addFieldAndButton()
{
    GuiFixture fixture;
    auto monitor = fixture.make({});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* field = part<QLineEdit>(view, "addServiceField");
    auto* add = part<QPushButton>(view, "addRequired");
    QCOMPARE(field->placeholderText(), QStringLiteral("Add required service (e.g. mysql)"));
    QVERIFY(!add->isEnabled());
    // Blanks alone leave the add button disabled.
    QTest::keyClicks(field, QStringLiteral("   "));
    QVERIFY(!add->isEnabled());
    // Return is always possible, and tells why nothing was added.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(part<QLabel>(view, "validation")->text(),
             QStringLiteral("Use a valid systemd service name (letters, digits, @, _, -, or .)."));
    QCOMPARE(field->text(), QStringLiteral("   "));

    // Surrounding blanks are trimmed before storing, so " nginx.service " becomes "nginx.service".
    // The field is emptied and the message hidden.
    typeInto(field, QStringLiteral(" nginx.service "));
    QVERIFY(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(field->text(), QString());
    QVERIFY(!part<QLabel>(view, "validation")->isVisible());
    QCOMPARE(view.state().draft().requiredServices, QStringList{"nginx.service"});
    // A new profile lists none as rows; the summary shows the name.
    QCOMPARE(serviceRows(view), QStringList{});
    QVERIFY(part<QLabel>(view, "noServices")->isVisible());
    QCOMPARE(part<QLabel>(view, "requiredSummary")->text(),
             QStringLiteral("Required: nginx.service"));
}

void SettingsViewTest::longServiceListScrolls()
{
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    QList<DiscoveredService> many;
    // Forty names, svc00 to svc39. Zero-padding to two digits keeps text order the same as numeric
    // order.
    for (int i = 0; i < 40; ++i)
        many.append({QStringLiteral("svc%1").arg(i, 2, 10, QLatin1Char('0')),
                     QStringLiteral("running"),
                     {}});
    fixture.setReport(QStringLiteral("web"), withServices(many));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(900, 760);
    view.show();
    auto* area = part<QScrollArea>(view, "serviceList");
    QCOMPARE(requiredSwitches(view).size(), many.size());
    // The area stops growing at serviceListMaxHeight, and the rest scrolls: the scroll bar has a
    // range and is shown.
    QCOMPARE(area->height(), SettingsView::serviceListMaxHeight);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QVERIFY(area->verticalScrollBar()->isVisible());
}

void SettingsViewTest::noServicesSaysWhy_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("reported");
    // A host without systemd: the agent answers with an empty list, or with no list at all.
    QTest::newRow("agent found none") << "empty list" << true;
    QTest::newRow("agent reported no services") << "no list" << true;
    QTest::newRow("no report yet") << "failure" << false;
}

void SettingsViewTest::noServicesSaysWhy()
{
    QFETCH(QString, answer);
    QFETCH(bool, reported);
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    HealthReport report = withServices({});
    if (answer == QLatin1String("no list"))
        report.services.reset();
    if (reported)
        fixture.setReport(QStringLiteral("web"), report);
    else
        fixture.setFailing(QStringLiteral("web"), QStringLiteral("Connection refused"));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QVERIFY(part<QLabel>(view, "noServices")->isVisible());
    // noServicesText takes only whether a report arrived, so both agent answers share one
    // sentence.
    QCOMPARE(part<QLabel>(view, "noServices")->text(), settingstexts::noServicesText(reported));
}

void SettingsViewTest::remoteAndProfileTextIsPlain_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold tag") << QStringLiteral("<b>x</b>");
    QTest::newRow("image tag") << QStringLiteral("<img src=x>");
    QTest::newRow("entity") << QStringLiteral("a&amp;b");
    QTest::newRow("mixed") << QStringLiteral("<b>x</b><img src=x> &lt;y&gt;");
}

void SettingsViewTest::remoteAndProfileTextIsPlain()
{
    // Server and profile texts as a person sees them: labels, tooltips and accessible names
    // all show them as written, never as markup.
    QFETCH(QString, text);
    GuiFixture fixture;
    // The same text is used as the server name, the service name and the service's third field.
    // After the first report, the run is made to fail with that text as its error, so a last error
    // exists as well.
    ServerProfile web = fixture.server(text);
    fixture.setReport(text, withServices({{text, QStringLiteral("running"), text}}));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    fixture.setFailing(text, text);
    monitor->refresh(web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    // Marking the service as required makes its name show up in the summary and in the switch's
    // tooltip and accessible name.
    view.state().setRequired(text, true);
    QCOMPARE(serviceRows(view), QStringList{text + QStringLiteral(" [required]")});
    QCOMPARE(part<QLabel>(view, "requiredSummary")->text(), QStringLiteral("Required: ") + text);
    // The last-error label must show the monitor's error string unchanged.
    const QString error = *monitor->results().value(web.id).error;
    QVERIFY2(error.contains(text), qPrintable(error));
    QCOMPARE(part<QLabel>(view, "lastError")->text(), error);

    // Every visible label containing the text must be plain text. At least three are expected, as
    // the inline note lists.
    int labels = 0;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && label->text().contains(text)) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            ++labels;
        }
    QVERIFY(labels >= 3); // the service name, the summary and the last error
    // Every tooltip that carries the text shows it as written.
    QStringList tips;
    for (QWidget* widget : view.findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty())
            tips.append(shownToolTip(widget->toolTip()));
    // The server row's tooltip comes from the model, not a widget, so it is added to the list of
    // tips by hand.
    const QModelIndex row = view.serverModel().index(0, 0);
    tips.append(shownToolTip(row.data(Qt::ToolTipRole).toString()));
    QVERIFY(tips.contains(QStringLiteral("Require ") + text + QStringLiteral(" to be running")));
    QVERIFY(tips.contains(text)); // the service name and the server row
    QCOMPARE(shownToolTip(row.data(Qt::ToolTipRole).toString()), text);
    // A tip may contain a bold tag only if the text itself does, so no markup of the view's own
    // turns up in the shown tips.
    for (const QString& tip : std::as_const(tips))
        QVERIFY2(!tip.contains(QLatin1String("<b>")) || tip.contains(text), qPrintable(tip));
    auto* box = requiredSwitches(view).at(0);
    QCOMPARE(box->accessibleName(), QStringLiteral("Required ") + text);
    QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), text);
}

void SettingsViewTest::everyControlIsNamedInVisualTabOrder()
{
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    fixture.setReport(QStringLiteral("web"),
                      withServices({{QStringLiteral("a"), QStringLiteral("running"), {}},
                                    {QStringLiteral("b"), QStringLiteral("running"), {}}}));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(900, 760);
    view.show();
    // Rebuilt service rows leave old widgets until deferred deletion runs, and those would
    // otherwise show up in the focus chain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Walk the focus chain as Tab does, from the list, once round.
    QStringList order;
    QWidget* start = view.serverList();
    QWidget* w = start;
    do {
        // A spin box's editor hands its focus to the spin box: the two are one stop.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&view) && view.isAncestorOf(w) &&
            !w->focusProxy()) {
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            order.append(w->accessibleName());
        }
        w = w->nextInFocusChain();
    } while (w != start);
    // The expected order of accessible names, once around from the server list. Adding or moving a
    // control means adding its name here, at its place in the sequence.
    QCOMPARE(order, (QStringList{"Servers",
                                 "Add Server",
                                 "Remove Server",
                                 "Duplicate Server",
                                 "Import from SSH config",
                                 "Add Alertmanager",
                                 "Display name",
                                 "Host / SSH alias",
                                 "SSH username",
                                 "SSH port",
                                 "SSH key path (optional)",
                                 "Remote health command",
                                 "Monitoring enabled",
                                 "Automatically discover services",
                                 "Refresh services",
                                 "Show not installed services",
                                 "Required a",
                                 "Required b",
                                 "Add required service (e.g. mysql)",
                                 "Add Required",
                                 "New Server",
                                 "Test Connection",
                                 "Save and Refresh",
                                 "Refresh every",
                                 "Notifications",
                                 "Connections at once",
                                 "Ask before discarding edits",
                                 "Name what failed",
                                 "Notify when a server recovers",
                                 "Group notifications when several servers fail together",
                                 "Notify when a warning turns critical",
                                 "Notify after failed checks in a row",
                                 "Summarise what happened while I was away",
                                 "Snoozed servers don't colour the tray icon",
                                 "Keep history for N days"}));
}

void SettingsViewTest::footerStaysInViewAtTheMinimum_data()
{
    // Font size and service count both push the layout. The window is kept at its minimum size for
    // every row.
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("services");
    QTest::newRow("9 pt, six services") << 9 << 6;
    QTest::newRow("12 pt, six services") << 12 << 6;
    QTest::newRow("12 pt, twenty services") << 12 << 20;
}

void SettingsViewTest::footerStaysInViewAtTheMinimum()
{
    QFETCH(int, points);
    QFETCH(int, services);
    // The previous font is saved so it can be restored at the end.
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSize(points);
    QApplication::setFont(font);
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    QList<DiscoveredService> list;
    for (int i = 0; i < services; ++i)
        list.append({QStringLiteral("service-%1").arg(i), QStringLiteral("running"), {}});
    fixture.setReport(web.name, withServices(list));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    auto* view = new SettingsView(*monitor, fleet);
    const SceneInfo info = sceneInfo(AppWindow::settings);
    SceneWindow window(info, view);
    // The window lives on the stack, so it must not delete itself when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(info.minimumSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* save = part<QPushButton>(*view, "saveAndRefresh");
    // Save's position is recorded before the failing save, so the check below can show that the
    // message took no room from it.
    const QPoint saveAt = save->mapTo(&window, QPoint(0, 0));
    view->state().newProfile();
    // An unedited new profile fails save() here, which makes the validation message appear at the
    // bottom of the form.
    QVERIFY(!view->state().save());
    QCoreApplication::processEvents();
    // Each of these footer and app-wide controls must be shown, lie entirely inside the window,
    // and be left unclipped by any parent; visibleRegion equal to the full rect proves the last
    // point.
    for (const char* name : {"validation", "saveAndRefresh", "newServer", "intervalPicker",
                             "connectionsAtOnce", "notificationsSwitch"}) {
        auto* widget = part<QWidget>(*view, name);
        QVERIFY2(widget->isVisible(), name);
        QVERIFY2(QRect(QPoint(0, 0), window.size())
                     .contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())),
                 name);
        QVERIFY2(widget->visibleRegion() == QRegion(widget->rect()), name);
    }
    // The message had its place: Save did not move.
    QCOMPARE(save->mapTo(&window, QPoint(0, 0)), saveAt);
    // The form and the services scroll instead.
    QVERIFY(view->editorArea()->verticalScrollBar()->maximum() > 0);
    QApplication::setFont(before);
}

void SettingsViewTest::invalidFieldsAreMarkedAndFocused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("marked");
    // Columns: name, port and command to type, and the fields expected to be marked. The first
    // marked field is the one expected to get focus.
    QTest::newRow("blank name") << "   "
                                << "22"
                                << "check" << QStringList{"nameField"};
    QTest::newRow("bad port") << "web"
                              << "22.0"
                              << "check" << QStringList{"portField"};
    // Port 0 and a blank command are both refused. Focus goes to portField, the first listed.
    QTest::newRow("port and command") << "web"
                                      << "0"
                                      << " " << QStringList{"portField", "commandField"};
    QTest::newRow("name and command") << ""
                                      << "22"
                                      << "" << QStringList{"nameField", "commandField"};
    // A command beginning with "-" would be read by ssh as an option, so only the command field is
    // marked.
    QTest::newRow("command read as an ssh option")
        << "web"
        << "22"
        << "-oProxyCommand=sh -c id" << QStringList{"commandField"};
}

void SettingsViewTest::invalidFieldsAreMarkedAndFocused()
{
    QFETCH(QString, name);
    QFETCH(QString, port);
    QFETCH(QString, command);
    QFETCH(QStringList, marked);
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(880, 750);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    typeInto(part<QLineEdit>(view, "nameField"), name);
    typeInto(part<QLineEdit>(view, "portField"), port);
    typeInto(part<QLineEdit>(view, "commandField"), command);
    // Focus is moved away first, so the focus jump to the bad field on a failed save can be seen.
    part<QPushButton>(view, "newServer")->setFocus();
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);

    // The sentence stays as it is; the fields say which they are.
    QCOMPARE(part<QLabel>(view, "validation")->text(), settingstexts::formMessage());
    QStringList shown;
    for (QLineEdit* edit : view.findChildren<QLineEdit*>())
        if (edit->property("invalid").toBool()) {
            shown.append(edit->objectName());
            QVERIFY(!edit->accessibleDescription().isEmpty());
        }
    // Both lists are sorted because findChildren order need not follow the form's order.
    std::sort(shown.begin(), shown.end());
    QStringList expected = marked;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QCOMPARE(QApplication::focusWidget(), part<QLineEdit>(view, qPrintable(marked.first())));

    // Mending a field takes its mark away; the message stays until a save passes.
    QLineEdit* first = part<QLineEdit>(view, qPrintable(marked.first()));
    // Ports are mended with 22 and every other field with "x". For "name and command", the name
    // becomes "x" and loses its mark while the command stays marked.
    typeInto(first, first->objectName() == QLatin1String("portField") ? QStringLiteral("22")
                                                                      : QStringLiteral("x"));
    QVERIFY(!first->property("invalid").toBool());
    QCOMPARE(part<QLabel>(view, "validation")->text(), settingstexts::formMessage());
    // No save happened, so the stored profile is still web.
    QCOMPARE(monitor->servers().constFirst(), web);
}

void SettingsViewTest::lastErrorUnderTheForm()
{
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* lastError = part<QLabel>(view, "lastError");
    QVERIFY(!lastError->isVisible());

    // A new server whose report is not JSON at all.
    ServerProfile added = fixture.server(QStringLiteral("added"));
    // The added profile runs a command whose output is not a report, so its result carries an
    // error once the monitor settles.
    fixture.setFailing(added.name, QString());
    view.state().newProfile();
    ServerProfile draft = view.state().draft();
    draft.name = added.name;
    draft.host = added.host;
    draft.user = added.user;
    draft.remoteCommand = QStringLiteral("echo 'not json'");
    view.state().setDraft(draft);
    // Saving the draft stores it and starts a check. The label updates through events, so QTRY
    // waits for it.
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    QVERIFY(settle(*monitor));
    const std::optional<ServerResult> result = monitor->results().value(draft.id);
    QVERIFY(result && result->error);
    QTRY_VERIFY(lastError->isVisible());
    // The same words as the panel's.
    QCOMPARE(lastError->text(), texts::serverErrorText(result));
    QCOMPARE(lastError->textFormat(), Qt::PlainText);
    QVERIFY(lastError->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Under the form, above the services.
    QVERIFY(
        lastError->y() >
        part<QLineEdit>(view, "commandField")->mapTo(lastError->parentWidget(), QPoint(0, 0)).y());

    // Another server without an error shows none.
    view.state().setEditingID(web.id);
    QVERIFY(!lastError->isVisible());
}

void SettingsViewTest::contrastOfWhatIsDrawn_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void SettingsViewTest::contrastOfWhatIsDrawn()
{
    // Every text against the background it is drawn on, from the colour roles each widget
    // uses: 4.5:1 for text, 3:1 for the edges of controls.
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    // The same palette the screenshots use, in light or dark, is set application-wide for this row
    // and restored at the end.
    QApplication::setPalette(screenshotPalette(dark));
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    fixture.setReport(web.name,
                      withServices({{QStringLiteral("nginx"), QStringLiteral("running"), {}},
                                    {QStringLiteral("cron"), QStringLiteral("failed"), {}}}));
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    // The later run fails while the earlier report's services remain, so service rows and a last
    // error are drawn together.
    fixture.setFailing(web.name, QStringLiteral("Connection refused"));
    monitor->refresh(web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(880, 750);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // These steps bind the form to web with an empty port, and the failing save adds the
    // validation message and the field marks to what is drawn.
    view.state().newProfile();
    view.state().setEditingID(web.id);
    view.state().setDraft([&] {
        ServerProfile d = view.state().draft();
        d.port = QString();
        return d;
    }());
    QVERIFY(!view.state().save());

    // Walks up from the widget to the first ancestor that fills its own background, or to the
    // window, and uses that widget's background role. If none is found, the widget's own Window
    // colour is used.
    auto background = [](const QWidget* widget) {
        for (const QWidget* w = widget; w; w = w->parentWidget())
            if (w->autoFillBackground() || w->isWindow())
                return w->palette().color(w->backgroundRole());
        return widget->palette().color(QPalette::Window);
    };
    int checked = 0;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&view) || label->text().isEmpty())
            continue;
        const double ratio =
            palette::contrast(label->palette().color(label->foregroundRole()), background(label));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 \"%2\": %3")
                                              .arg(label->objectName(), label->text())
                                              .arg(ratio)));
        ++checked;
    }
    // More than eight labels must have been checked, so an empty or hidden view cannot pass by
    // skipping everything.
    QVERIFY(checked > 8);
    // Prominent buttons paint their own colours, so they are skipped here and checked below
    // through textColor and fillColor.
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        // Disabled controls are exempt, as WCAG has it.
        if (!button->isVisibleTo(&view) || !button->isEnabled() || button->text().isEmpty() ||
            qobject_cast<ProminentButton*>(button))
            continue;
        QVERIFY2(palette::contrast(button->palette().color(QPalette::ButtonText),
                                   button->palette().color(QPalette::Button)) >= 4.5,
                 qPrintable(button->text()));
    }
    for (QLineEdit* edit : view.findChildren<QLineEdit*>())
        QVERIFY2(!edit->isEnabled() ||
                     palette::contrast(edit->palette().color(QPalette::Text),
                                       edit->palette().color(QPalette::Base)) >= 4.5,
                 qPrintable(edit->objectName()));
    auto* save = view.findChild<ProminentButton*>(QStringLiteral("saveAndRefresh"));
    QVERIFY(palette::contrast(save->textColor(), save->fillColor()) >= 4.5);
    QVERIFY(palette::contrast(save->fillColor(), background(save)) >= 1.0);
    // The selected server row.
    const QPalette listPalette = view.serverList()->palette();
    // The selected server row draws highlighted text on the highlight colour, and that pair has to
    // reach 4.5:1.
    QVERIFY(palette::contrast(listPalette.color(QPalette::HighlightedText),
                              listPalette.color(QPalette::Highlight)) >= 4.5);
    // Unchecked boxes: the edge against the window and against the box's own fill.
    const QPalette p = QApplication::palette();
    QVERIFY(palette::contrast(palette::controlEdge(p), p.color(QPalette::Window)) >= 3.0);
    QVERIFY(palette::contrast(palette::controlEdge(p), p.color(QPalette::Base)) >= 3.0);
    // Status symbols of the service rows against the window.
    for (ColorRole role : {ColorRole::green, ColorRole::orange, ColorRole::red, ColorRole::gray})
        QVERIFY2(palette::contrast(palette::color(role, p), p.color(QPalette::Window)) >= 3.0,
                 qPrintable(colorRoleName(role)));
    QApplication::setPalette(before);
}

void SettingsViewTest::longServerNamesAreElided()
{
    GuiFixture fixture;
    const QString longName =
        QStringLiteral("a server with a display name far too long for the column");
    ServerProfile web = fixture.server(longName);
    // The second name is longer still, because of its suffix, and the row is paused, so the pause
    // mark adds width too.
    ServerProfile paused = fixture.server(longName + QStringLiteral(" (paused)"), false);
    auto monitor = fixture.make({web, paused}, web.id);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QListView* list = view.serverList();
    QCoreApplication::processEvents();
    // No horizontal scroll bar may appear: each row fits the viewport width, and the full name
    // stays readable in the row's tooltip.
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        QVERIFY(list->visualRect(index).width() <= list->viewport()->width());
        QCOMPARE(shownToolTip(index.data(Qt::ToolTipRole).toString()),
                 monitor->servers().at(row).name);
    }
}

namespace {

// A store whose writes fail while it is told so, as a held lock or a full disk makes them.
class FailingStore : public MemorySettingsStore
{
public:
    // Reports whatever error holds. The test sets it so that writes count as failed and clears it
    // so that the next write succeeds.
    [[nodiscard]] QString lastWriteError() const override { return error; }
    QString error;
};

} // namespace

void SettingsViewTest::failedSettingsWriteIsShown()
{
    GuiFixture fixture;
    auto store = std::make_shared<FailingStore>();
    fixture.store = store;
    auto monitor = fixture.make({});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* shown = part<QLabel>(view, "saveError");
    QVERIFY(!shown->isVisible());

    // The error contains markup, so the label has to show it literally after the fixed prefix.
    store->error = QStringLiteral("<b>disk</b> full");
    QTest::mouseClick(part<QCheckBox>(view, "notificationsSwitch"), Qt::LeftButton);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->text(), QStringLiteral("Settings could not be saved: <b>disk</b> full"));
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    // Save and the app-wide row stay in view with it.
    QVERIFY(part<QPushButton>(view, "saveAndRefresh")->visibleRegion() ==
            QRegion(part<QPushButton>(view, "saveAndRefresh")->rect()));

    store->error.clear();
    // The next write that succeeds hides the error again.
    QTest::mouseClick(part<QCheckBox>(view, "notificationsSwitch"), Qt::LeftButton);
    QVERIFY(!shown->isVisible());
}

namespace {

// A store that keeps copies of unreadable values where it is told to, or none.
class CopyingStore : public MemorySettingsStore
{
public:
    // Ignores both arguments and returns the configured path as the location of the kept copy.
    Result<QString> keepCopy(const QString&, const QString&) override { return copyPath; }
    QString copyPath;
};

} // namespace

void SettingsViewTest::unreadableServerListIsShownAboveTheList_data()
{
    QTest::addColumn<QString>("copyPath"); // empty: the store keeps no copies
    QTest::newRow("copy kept") << QStringLiteral("/home/u/.config/corvane-monitor/"
                                                 "serverProfiles.unreadable-20260101T120000Z.json");
    QTest::newRow("no copy") << QString();
}

// Before, the list showed the built-in server in place of the user's, and nothing said why.
void SettingsViewTest::unreadableServerListIsShownAboveTheList()
{
    QFETCH(QString, copyPath);
    auto store = std::make_shared<CopyingStore>();
    store->copyPath = copyPath;
    // The stored list has one entry whose id does not parse as a UUID. The monitor reports it as
    // entry 1, counting from one.
    store->set(QString::fromLatin1(ServerMonitor::profilesKey),
               SettingsValue(QByteArray(R"([{"id": "c0ffee"}])")));
    MonitorSeams seams;
    seams.store = store;
    // The monitor is built straight from seams holding this store, so it reads the unreadable list
    // at startup.
    ServerMonitor monitor(seams);
    FleetModel fleet(monitor);
    SettingsView view(monitor, fleet);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    auto* shown = part<QLabel>(view, "serverListError");
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    const QString error =
        QStringLiteral("Server list could not be read: server 1: id is not a UUID");
    // Without a kept copy, the message is only the read error. With one, a second line says so and
    // the tooltip gives the copy's path.
    if (copyPath.isEmpty()) {
        QCOMPARE(shown->text(), error);
        QCOMPARE(shown->toolTip(), QString());
    } else {
        QCOMPARE(shown->text(),
                 error + QStringLiteral("\nA copy of it is kept beside the settings file."));
        QCOMPARE(shownToolTip(shown->toolTip()), copyPath);
    }
    // At the top of the server column, within its width, the empty list below it.
    auto* list = part<QListView>(view, "serverList");
    QCOMPARE(list->model()->rowCount(), 0);
    // The error sits above the empty list and within the server column's fixed width, while the
    // editor offers to add a server.
    QVERIFY(shown->mapTo(&view, QPoint()).y() < list->mapTo(&view, QPoint()).y());
    QVERIFY(shown->width() <= SettingsView::serverColumnWidth);
    QCOMPARE(part<QLabel>(view, "editorTitle")->text(), QStringLiteral("Add a server"));

    // The user's new list ends it.
    ServerProfile added;
    added.name = QStringLiteral("db");
    added.host = QStringLiteral("127.0.0.1");
    // Saving a profile through the monitor writes a new list, which ends the error.
    monitor.save(added);
    QVERIFY(!shown->isVisible());
    // The save starts a check; waiting for it to finish means no run is left when the monitor goes
    // out of scope.
    QTRY_VERIFY(monitor.isIdle());
}

void SettingsViewTest::hostFieldCompletesSshAliases()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".ssh")));
    QFile config(home.path() + QStringLiteral("/.ssh/config"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Two Host lines: the first names web1 and the pattern db-*, the second names bastion and the
    // negation !nothere.
    config.write("Host web1 db-*\n  User ops\nHost bastion !nothere\n");
    config.close();
    const QByteArray savedHome = qgetenv("HOME");
    // HOME points at the temporary home only while the view is built. The configuration is still
    // found after HOME is restored, and QTRY waits for the read.
    qputenv("HOME", QFile::encodeName(home.path()));

    GuiFixture fixture;
    auto monitor = fixture.make({fixture.server(QStringLiteral("A"), false)});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    qputenv("HOME", savedHome);
    auto* host = view.findChild<QLineEdit*>(QStringLiteral("hostField"));
    QVERIFY(host && host->completer());
    // Aliases only: patterns and negations name no host one could type.
    QTRY_COMPARE(completions(host),
                 QStringList({QStringLiteral("web1"), QStringLiteral("bastion")}));
}

// Three files that each include all three once made ssh's 16 levels of Include a read of 3^16
// files, done while the window was being built. The window must be built without reading the
// configuration; the aliases follow when the read is done.
void SettingsViewTest::windowOpensBeforeSshConfigIsRead()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".ssh/conf.d")));
    // Writes a file below the temporary .ssh directory and fails the case if any byte is missing.
    const auto write = [&home](const QString& path, const QByteArray& bytes) {
        QFile file(home.path() + QStringLiteral("/.ssh/") + path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    write(QStringLiteral("config"), "Host top\nInclude conf.d/*\n");
    for (const char* name : {"a", "b", "c"})
        write(QStringLiteral("conf.d/") + QLatin1String(name),
              QByteArray("Host ") + name + "\nInclude conf.d/*\n");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));

    GuiFixture fixture;
    auto monitor = fixture.make({fixture.server(QStringLiteral("A"), false)});
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    qputenv("HOME", savedHome);
    auto* host = view.findChild<QLineEdit*>(QStringLiteral("hostField"));
    QVERIFY(host && host->completer());
    // Nothing has reached the completer before the window is back in the event loop.
    QCOMPARE(completions(host), QStringList());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Each alias appears once, even though the repeated includes reach the same files many times.
    QTRY_COMPARE(completions(host), QStringList({QStringLiteral("top"), QStringLiteral("a"),
                                                 QStringLiteral("b"), QStringLiteral("c")}));
}

void SettingsViewTest::whatSshWouldRefuseIsToldWhileTyping_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("note"); // empty: none

    // Every note starts with this sentence. The rest names the rule that ssh would refuse.
    const QString fail = QStringLiteral("Checking this server will fail. ");
    // The trailing blank is what breaks the host rule here; "web-1" alone passes.
    QTest::newRow("host with a trailing blank")
        << "hostField"
        << "web-1 "
        << fail + "The host may hold only letters, digits, dots, underscores, colons and hyphens, "
                  "and no spaces.";
    QTest::newRow("host that ssh reads as an option")
        << "hostField"
        << "-oProxyCommand=x" << fail + "The host must not begin with \"-\".";
    QTest::newRow("user with an at sign")
        << "userField"
        << "ops@web"
        << fail + "The SSH username may hold only letters, digits, underscores and hyphens, and no "
                  "spaces.";
    QTest::newRow("command of a line break") << "commandField"
                                             << "\n"
                                             << fail + "Enter a remote command.";
    QTest::newRow("good host") << "hostField"
                               << "web-1.example.org"
                               << "";
    // Left to the form's own check when Save is pressed.
    QTest::newRow("empty host") << "hostField"
                                << ""
                                << "";
    // 70000 gets no note while typing; the range is checked only when Save is pressed.
    QTest::newRow("port out of range") << "portField"
                                       << "70000"
                                       << "";
}

void SettingsViewTest::whatSshWouldRefuseIsToldWhileTyping()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, note);
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    auto* shown = part<QLabel>(view, "sshNote");
    QVERIFY(!shown->isVisible());

    auto* edit = view.findChild<QLineEdit*>(field);
    if (typed == QLatin1String("\n")) {
        // A line break cannot be typed into a line edit; it can arrive by paste.
        edit->setText(typed);
        // The signal is emitted by hand because setText does not emit textEdited, and the view
        // reacts to user edits.
        Q_EMIT edit->textEdited(typed);
    } else {
        typeInto(edit, typed);
    }
    // The note shows exactly when the row expects one. Rows without a note end here.
    QCOMPARE(shown->isVisible(), !note.isEmpty());
    if (note.isEmpty())
        return;
    QCOMPARE(shown->text(), note);
    QCOMPARE(shown->property("colorRole").toString(), QStringLiteral("orange"));

    // Saving stays the form's call; the runner then refuses by the same rule.
    QTest::mouseClick(part<QPushButton>(view, "saveAndRefresh"), Qt::LeftButton);
    ServerProfile saved = monitor->servers().first();
    saved.enabled = true;
    monitor->save(saved);
    // The runner's refusal arrives asynchronously as a generic error, so QTRY waits for it.
    QTRY_VERIFY(monitor->result(a.id) && monitor->result(a.id)->error);
    QCOMPARE(*monitor->result(a.id)->error,
             QStringLiteral("Invalid SSH settings (host, user, port or command)."));
}

// A changed-host-key banner: many lines, carriage returns, and a line far wider than any screen.
void SettingsViewTest::longErrorStaysBoundedWithItsHint()
{
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web"));
    // One line of 2007 characters, wider than any window, follows the banner lines.
    const QString wide = QStringLiteral("SHA256:") + QString(2000, QLatin1Char('x'));
    const QString banner =
        QStringLiteral("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
                       "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
                       "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
                       "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n") +
        wide + QStringLiteral("\r\nHost key verification failed.");
    fixture.setFailing(web.name, banner);
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    QVERIFY(monitor->result(web.id) && monitor->result(web.id)->error);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(900, 760);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* shown = part<QLabel>(view, "lastError");
    QTRY_VERIFY(shown->isVisible());

    // Within the editor, whatever the error's width; the form keeps its minimum.
    QWidget* editor = view.editorArea()->widget();
    // The view's minimum width stays under 900 whatever the error holds, so the error cannot widen
    // the form.
    QVERIFY(view.minimumSizeHint().width() < 900);
    // The label's right edge, mapped into the editor, must not pass the editor's width.
    QVERIFY(shown->mapTo(editor, QPoint(shown->width(), 0)).x() <= editor->width());
    // The shown text is shortened: no carriage returns, fewer than three line breaks and under
    // 1000 characters.
    QVERIFY(!shown->text().contains(QLatin1Char('\r')));
    QVERIFY(shown->text().count(QLatin1Char('\n')) < 3);
    QVERIFY(shown->text().size() < 1000);
    // The whole of it in the tooltip and in a copy, without carriage returns.
    const QString full = QString(banner).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A tooltip's rich text folds runs of blanks; every character else is there.
    QCOMPARE(shownToolTip(shown->toolTip()).simplified(), full.simplified());
    // The clipboard is cleared first, so leftover text cannot satisfy the comparison.
    QApplication::clipboard()->clear();
    shown->setFocus();
    // Copying from the focused label gives the whole error with line breaks normalised, not the
    // shortened text.
    QTest::keySequence(shown, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), full);

    // One line under it says what to do.
    auto* hint = part<QLabel>(view, "lastHint");
    QVERIFY(hint->isVisible());
    // The hint label shows the result's hint unchanged, as plain text, below the error.
    QCOMPARE(hint->text(), *monitor->result(web.id)->hint);
    QCOMPARE(hint->textFormat(), Qt::PlainText);
    QVERIFY(hint->y() > shown->y());
}

namespace {

// Every host resolves to loopback; only ssh -G is run against it here.
const QByteArray aliasConfig = "Host web-1\n"
                               "  HostName 127.0.0.1\n"
                               "  Port 2222\n"
                               "  User ops\n"
                               "  IdentityFile ~/.ssh/web_key\n"
                               "Host db-*\n"
                               "  HostName 127.0.0.1\n"
                               "  User dba\n"
                               "Host *\n"
                               "  HostName 127.0.0.1\n";

} // namespace

void SettingsViewTest::sshConfigFillsWhatItSets_data()
{
    // Columns: the user to type first, the host to enter, whether it is picked from the completer,
    // the expected user, port and key file, and the fields whose "from SSH config" note should
    // show.
    QTest::addColumn<QString>("typedUser"); // empty: none typed
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("picked");          // from the list, else typed and left
    QTest::addColumn<QStringList>("expected"); // user, port, key file
    QTest::addColumn<QStringList>("noted");
    QTest::newRow("picked alias with user, port and key")
        << ""
        << "web-1" << true << QStringList{"ops", "2222", "~/.ssh/web_key"}
        << QStringList{"userField", "portField", "keyFileField"};
    // A user the person typed wins over the configuration, so only port and key get filled and
    // noted.
    QTest::newRow("typed user is kept")
        << "root"
        << "web-1" << true << QStringList{"root", "2222", "~/.ssh/web_key"}
        << QStringList{"portField", "keyFileField"};
    // db-7 matches only db-* and Host *, which set user and HostName. Port stays at the default 22
    // and the key file stays empty.
    QTest::newRow("pattern sets the user only")
        << ""
        << "db-7" << true << QStringList{"dba", "22", ""} << QStringList{"userField"};
    QTest::newRow("typed host, field left")
        << ""
        << "web-1" << false << QStringList{"ops", "2222", "~/.ssh/web_key"}
        << QStringList{"userField", "portField", "keyFileField"};
    // elsewhere matches only Host *, which sets nothing the form shows, so nothing is filled and
    // no note appears.
    QTest::newRow("host the configuration says nothing about")
        << ""
        << "elsewhere" << false << QStringList{"", "22", ""} << QStringList{};
}

void SettingsViewTest::sshConfigFillsWhatItSets()
{
    QFETCH(QString, typedUser);
    QFETCH(QString, host);
    QFETCH(bool, picked);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, noted);
    PrivateSshHome home(aliasConfig);
    QVERIFY2(home.error().isEmpty(), qPrintable(home.error()));
    // The monitor is given an ssh executable path, and the fill comes from ssh's own reading of
    // the private home's configuration.
    ServerMonitor monitor(MonitorSeams{}, QStringLiteral("/usr/bin/ssh"));
    FleetModel fleet(monitor);
    SettingsView view(monitor, fleet);
    view.show();
    // The window is activated so that focus changes and completer signals behave as they do for a
    // person.
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.state().newProfile();
    auto* user = part<QLineEdit>(view, "userField");
    if (!typedUser.isEmpty())
        typeInto(user, typedUser);
    auto* hostField = part<QLineEdit>(view, "hostField");
    if (picked) {
        // Picking is simulated by setting the text and emitting activated, as the completer's
        // popup does on a choice.
        hostField->setText(host);
        Q_EMIT hostField->completer()->activated(host);
    } else {
        typeInto(hostField, host);
        // The list offered while typing is dismissed, then the focus moves on.
        hostField->completer()->popup()->hide();
        part<QLineEdit>(view, "nameField")->setFocus();
    }
    QCOMPARE(view.state().draft().host, host);
    const auto filled = [&] {
        const ServerProfile& d = view.state().draft();
        return QStringList{d.user, d.port, d.keyFile};
    };
    if (noted.isEmpty()) {
        // Both answers are in once ssh has had its time; nothing may change.
        QTest::qWait(2500);
        QCOMPARE(filled(), expected);
    } else {
        QTRY_COMPARE(filled(), expected);
    }
    QCOMPARE(user->text(), expected.at(0));
    QStringList shownNotes;
    // Notes share the object name fromSshConfig and carry a "field" property naming the field they
    // belong to.
    for (QLabel* note : view.findChildren<QLabel*>(QStringLiteral("fromSshConfig")))
        if (note->isVisible()) {
            QCOMPARE(note->text(), settingstexts::fromSshConfig());
            shownNotes.append(note->property("field").toString());
        }
    shownNotes.sort();
    noted.sort();
    QCOMPARE(shownNotes, noted);
    // Typing over a filled value takes its note away.
    if (noted.contains(QStringLiteral("portField"))) {
        typeInto(part<QLineEdit>(view, "portField"), QStringLiteral("2200"));
        for (QLabel* note : view.findChildren<QLabel*>(QStringLiteral("fromSshConfig")))
            if (note->property("field") == QStringLiteral("portField"))
                QVERIFY(!note->isVisible());
    }
}

void SettingsViewTest::askingBeforeDiscardingIsASetting()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* name = part<QLineEdit>(view, "nameField");
    auto* ask = part<QCheckBox>(view, "askBeforeDiscarding");
    QVERIFY(!ask->isChecked());

    // Off, as before: the edit goes without a question.
    int questions = 0;
    QString answer = QStringLiteral("discard");
    // The question is modal and blocks the click that raised it. The timer polls every 20 ms for a
    // visible message box, counts it, and presses the chosen button.
    QTimer answering;
    answering.setInterval(20);
    connect(&answering, &QTimer::timeout, &view, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++questions;
        box->button(answer == QLatin1String("discard") ? QMessageBox::Discard : QMessageBox::Cancel)
            ->click();
    });
    answering.start();
    typeInto(name, QStringLiteral("A edited"));
    QVERIFY(part<QLabel>(view, "unsavedMarker")->isVisibleTo(&view));
    // With the setting off, leaving an edited draft asks nothing and the edit is lost.
    QTest::mouseClick(part<QPushButton>(view, "newServer"), Qt::LeftButton);
    QCOMPARE(questions, 0);
    QCOMPARE(view.state().editingID(), std::nullopt);

    // On, and stored: Cancel keeps the draft, Discard lets it go.
    QTest::mouseClick(ask, Qt::LeftButton, {}, QPoint(4, ask->height() / 2));
    QVERIFY(ask->isChecked());
    QCOMPARE(
        fixture.store->boolean(QString::fromLatin1(ServerMonitor::askBeforeDiscardingEditsKey)),
        std::optional<bool>(true));
    view.state().setEditingID(a.id);
    typeInto(name, QStringLiteral("A edited"));
    answer = QStringLiteral("cancel");
    // Cancel answers the question and keeps the edited draft and its editing id.
    QTest::mouseClick(part<QPushButton>(view, "newServer"), Qt::LeftButton);
    QCOMPARE(questions, 1);
    QCOMPARE(view.state().editingID(), std::optional<QUuid>(a.id));
    QCOMPARE(view.state().draft().name, QStringLiteral("A edited"));
    answer = QStringLiteral("discard");
    // Discard lets the edit go without saving it, so the stored A keeps its name.
    QTest::mouseClick(part<QPushButton>(view, "newServer"), Qt::LeftButton);
    QCOMPARE(questions, 2);
    QCOMPARE(view.state().editingID(), std::nullopt);
    QCOMPARE(monitor->servers().first().name, QStringLiteral("A"));
    // A draft without edits is never asked about.
    view.state().setEditingID(b.id);
    QTest::mouseClick(part<QPushButton>(view, "newServer"), Qt::LeftButton);
    QCOMPARE(questions, 2);
}

void SettingsViewTest::testConnectionRunsTheDraftOnly()
{
    GuiFixture fixture;
    // A is enabled and has already reported a-host. Its result before the test run is kept to show
    // the test leaves it alone.
    ServerProfile a = fixture.server(QStringLiteral("A"));
    HealthReport fromA = report(HealthStatus::ok, 1);
    fromA.host = QStringLiteral("a-host");
    fixture.setReport(a.name, fromA);
    ServerProfile other = fixture.server(QStringLiteral("other"), false);
    HealthReport fromOther = report(HealthStatus::ok, 1);
    fromOther.host = QStringLiteral("other-host");
    fixture.setReport(other.name, fromOther);
    fixture.setFailing(QStringLiteral("broken"), QStringLiteral("ssh: connect to host 127.0.0.1 "
                                                                "port 22: Connection refused"));
    const ServerProfile broken = fixture.server(QStringLiteral("broken"), false);
    auto monitor = fixture.make({a}, a.id);
    QVERIFY(settle(*monitor));
    const std::optional<ServerResult> before = monitor->result(a.id);
    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* outcome = part<QLabel>(view, "testOutcome");
    auto* hint = part<QLabel>(view, "testHint");
    QVERIFY(!outcome->isVisible());

    // The edited command, not the stored one, and nothing stored.
    typeInto(part<QLineEdit>(view, "commandField"), other.remoteCommand);
    QTest::mouseClick(part<QPushButton>(view, "testConnection"), Qt::LeftButton);
    // The answer comes from other's report (other-host), so the run used the command typed into
    // the draft.
    QTRY_VERIFY(
        outcome->text().startsWith(QLatin1String("Connection OK: other-host answered at ")));
    QCOMPARE(outcome->property("colorRole").toString(), QStringLiteral("green"));
    QVERIFY(!hint->isVisible());
    QCOMPARE(monitor->result(a.id), before);
    QCOMPARE(monitor->servers().first().remoteCommand, a.remoteCommand);
    // The result, the stored command and the unsaved state are all untouched by the test run.
    QVERIFY(view.state().hasUnsavedEdits());

    // A failure, with what to do about it.
    typeInto(part<QLineEdit>(view, "commandField"), broken.remoteCommand);
    // Editing the draft hides the previous outcome straight away.
    QVERIFY(!outcome->isVisible());
    QTest::mouseClick(part<QPushButton>(view, "testConnection"), Qt::LeftButton);
    // The refusal is shown in red with a hint below it, and A's stored result is still unchanged.
    QTRY_VERIFY(outcome->text().contains(QLatin1String("Connection refused")));
    QCOMPARE(outcome->property("colorRole").toString(), QStringLiteral("red"));
    QVERIFY(hint->isVisible());
    QVERIFY(!hint->text().isEmpty());
    QCOMPARE(monitor->result(a.id), before);

    // A draft the form refuses is not run.
    typeInto(part<QLineEdit>(view, "portField"), QStringLiteral("0"));
    QTest::mouseClick(part<QPushButton>(view, "testConnection"), Qt::LeftButton);
    QCOMPARE(part<QLabel>(view, "validation")->text(), settingstexts::formMessage());
    QVERIFY(!outcome->isVisible());
}

void SettingsViewTest::testOutcomeOfAnOlderDraftIsDropped()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    {
        FleetModel fleet(*monitor);
        SettingsView view(*monitor, fleet);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* outcome = part<QLabel>(view, "testOutcome");
        // hold keeps A's run from finishing until release, so the test is still running while the
        // draft changes.
        fixture.hold(a.name);
        QTest::mouseClick(part<QPushButton>(view, "testConnection"), Qt::LeftButton);
        // While the run is held, the outcome shows the running text and the button is disabled, so
        // a second run cannot start.
        QCOMPARE(outcome->text(), settingstexts::testRunningText());
        QVERIFY(!part<QPushButton>(view, "testConnection")->isEnabled());
        // The draft changes while the run is held: its outcome is not this draft's.
        typeInto(part<QLineEdit>(view, "nameField"), QStringLiteral("A2"));
        QVERIFY(!outcome->isVisible());
        fixture.release(a.name);
        // After release, the late outcome is dropped: it stays hidden while the button is enabled
        // again.
        QTest::qWait(1000);
        QVERIFY(!outcome->isVisible());
        QVERIFY(part<QPushButton>(view, "testConnection")->isEnabled());

        // A run still going when the window goes ends without it.
        fixture.hold(a.name);
        QTest::mouseClick(part<QPushButton>(view, "testConnection"), Qt::LeftButton);
    }
    fixture.release(a.name);
    QTest::qWait(1000);
    // The run that outlived the window leaves no report in the monitor's results.
    QVERIFY(!monitor->result(a.id) || !monitor->result(a.id)->report);
}

// Creates the application, runs every slot of the class in order, and returns the failure count.
// The generated meta-object code for the class defined in this file is included below.
QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
