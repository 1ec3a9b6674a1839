// The settings window driven with real keys and clicks on an X server with a window manager:
// picking a completion, the keyboard's way round the window, the unsaved marker, undoing a
// remove, importing from a private ~/.ssh/config, duplicating, and the window on small screens.

#include "GuiFixture.h"
#include "PrivateSshHome.h"

#include "gui/app/SceneWindow.h"
#include "gui/panel/FleetModel.h"
#include "gui/settings/SettingsTexts.h"
#include "gui/settings/SettingsView.h"
#include "gui/settings/SshImportDialog.h"
#include "history/HistoryRecorder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <QCoro/QCoroTask>

#include "DesktopProbe.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Every host resolves to loopback, so a refresh of an imported server stays on this machine.
const QByteArray sshConfig = "Host web-1\n"
                             "  HostName 127.0.0.1\n"
                             "  Port 2222\n"
                             "  User ops\n"
                             "  IdentityFile ~/.ssh/web_key\n"
                             "Host web-2 db\n"
                             "  HostName 127.0.0.1\n"
                             "Host db-* !db-old\n"
                             "  User dba\n"
                             "Host already\n"
                             "  HostName 127.0.0.1\n"
                             "Host *\n"
                             "  HostName 127.0.0.1\n";

// Where a widget's point is on the X screen, in the server's pixels.
QPoint onX(const QWidget* widget, const QPoint& point)
{
    // mapToGlobal gives device-independent coordinates, and the X server counts physical pixels.
    // Multiplying by the ratio bridges the two: at ratio 2, a global point (100, 50) becomes (200,
    // 100). qRound handles fractional ratios such as 1.5.
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint global = widget->mapToGlobal(point);
    return QPoint(qRound(global.x() * ratio), qRound(global.y() * ratio));
}

// button follows X numbering: 1 is the left button (the default), 3 the right one used for context
// menus. The widget must already be on the screen, because the click goes to wherever the point
// maps.
void click(const QWidget* widget, int button = 1)
{
    // A check box answers on its box and label, not across the rest of its row.
    const QPoint point = qobject_cast<const QCheckBox*>(widget)
                             ? QPoint(widget->height() / 2, widget->height() / 2)
                             : widget->rect().center();
    // The point is in the widget's own coordinates, so onX turns it into the position the X server
    // needs for the real click.
    const QPoint at = onX(widget, point);
    QVERIFY(desktop::x11Click(at.x(), at.y(), button));
}

// Takes the key names the callers pass, such as "ctrl+a", "BackSpace", "Tab" or "Return". A failed
// send fails the running test.
void key(const QString& name)
{
    QVERIFY(desktop::x11Key(name));
}

// Types real keystrokes through xdotool, 40 ms apart. A non-zero exit code from xdotool fails the
// check.
void type(const QString& text)
{
    QCOMPARE(
        desktop::run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                 QStringLiteral("40"), text})
            .exitCode,
        0);
}

// Looks a child up by object name. If it is not found, qFatal ends the whole test run at once, so
// no caller ever goes on with a null pointer.
template <typename T> T* part(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Scrolls the area, as its scroll bar would, until the whole widget is in view; a line edit's
// own ensureWidgetVisible only brings its cursor into view.
void scrollIntoView(QScrollArea* area, QWidget* widget)
{
    // The rectangle is taken in the scrolled content's coordinates, which match the scroll bar's
    // value. Example: viewport 300 high, bar at 100, widget spanning 450..479. The bottom 479 is
    // at least 400, so the value becomes 479 - 300 + 1 = 180, showing 180..479. Only the vertical
    // bar is moved; a widget already in view leaves it untouched.
    const QRect wanted(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
    QScrollBar* bar = area->verticalScrollBar();
    const int shown = area->viewport()->height();
    if (wanted.top() < bar->value())
        bar->setValue(wanted.top());
    else if (wanted.bottom() >= bar->value() + shown)
        bar->setValue(wanted.bottom() - shown + 1);
}

// The window's client area as the X server places it, and the size of the root window, which is
// the whole X screen.
struct XGeometry
{
    QRect client;
    QSize root;
};

// Runs xwininfo twice, once for the window and once for the root, and reads the numbers out of the
// text it prints.
XGeometry xGeometry(const QWidget& window)
{
    // When a label is missing, the regular expression has no capture, and toInt on the empty
    // capture yields 0.
    auto number = [](const QString& out, const char* label) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return re.match(out).captured(1).toInt();
    };
    const QString client = QString::fromLocal8Bit(
        desktop::run(QStringLiteral("xwininfo"),
                     {QStringLiteral("-id"), QString::number(window.winId())})
            .out);
    const QString root = QString::fromLocal8Bit(
        desktop::run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}).out);
    // The client rectangle is in absolute root coordinates, so it can be compared directly with a
    // rectangle at the origin of root size.
    return {QRect(number(client, "Absolute upper-left X"), number(client, "Absolute upper-left Y"),
                  number(client, "Width"), number(client, "Height")),
            QSize(number(root, "Width"), number(root, "Height"))};
}

// A settings window around a new view, shown and exposed.
struct Window
{
    // Members are built in declaration order, not in the order of this list. fleet must therefore
    // stay declared before view, which is built from it, and view before frame, which receives it.
    explicit Window(ServerMonitor& monitor)
        : fleet(monitor), view(new SettingsView(monitor, fleet)),
          frame(sceneInfo(AppWindow::settings), view)
    {
        // The frame is a member of this struct, not a heap object, so closing it must not delete
        // it.
        frame.setAttribute(Qt::WA_DeleteOnClose, false);
        frame.show();
        // Raising and activating the window lets the real keys sent through the X server reach
        // this window rather than another one.
        frame.raise();
        frame.activateWindow();
    }
    // Wraps the monitor for the view and lives as long as the window does.
    FleetModel fleet;
    // Kept so the tests can find the view's parts by name and read its state.
    SettingsView* view;
    // The shown window around the view; the tests close it and wait on its exposure.
    SceneWindow frame;
};

// The bytes of a file and of its write-ahead log, hashed: unchanged means nothing was written.
QByteArray fileState(const QString& path)
{
    // Both the database file and its "-wal" file feed the hash, each preceded by its name. A write
    // to either one therefore changes the result. A missing file and an empty one hash alike.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        hash.addData(name.toUtf8());
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

// Ids come out in the monitor's own order, so comparing two such lists checks the order of the
// servers as well as their membership.
QStringList ids(const ServerMonitor& monitor)
{
    QStringList out;
    for (const ServerProfile& p : monitor.servers())
        out.append(p.id.toString());
    return out;
}

} // namespace

class SettingsInputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fails unless Qt runs on xcb, because every helper here drives a real X server. Fusion keeps
    // the look independent of the desktop's style.
    void initTestCase();
    void pickedAliasIsStored_data();
    void pickedAliasIsStored();
    void keyboardRoundTheWindow();
    void unsavedMarkerAndUndoOfARemove();
    void importFromSshConfig();
    void duplicateFromButtonAndMenu();
    void windowFitsTheScreen();
    void keepHistoryDaysTyped();
};

void SettingsInputTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// The "keys" row takes the first completion with Down and Return, so it relies on web-1 being
// listed first after typing "web". The "mouse" row clicks web-2's own row in the popup.
void SettingsInputTest::pickedAliasIsStored_data()
{
    QTest::addColumn<bool>("mouse");
    QTest::addColumn<QString>("picked");
    QTest::newRow("keys") << false << "web-1";
    QTest::newRow("mouse") << true << "web-2";
}

void SettingsInputTest::pickedAliasIsStored()
{
    QFETCH(bool, mouse);
    QFETCH(QString, picked);
    // Every case that reads the SSH config sets up its own private home and stops early with the
    // reported text if that setup failed.
    PrivateSshHome home(sshConfig);
    QVERIFY2(home.error().isEmpty(), qPrintable(home.error()));
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    auto monitor = fixture.make({a}, a.id);
    Window window(*monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    auto* host = part<QLineEdit>(window.view, "hostField");
    // Waits until the completer has rows, so typing "web" below can open a popup instead of racing
    // the loading of the aliases.
    QTRY_VERIFY(host->completer()->model()->rowCount() > 0);

    click(host);
    QTRY_VERIFY(host->hasFocus());
    // Select-all then BackSpace empties the host field, so the typed "web" is the whole text the
    // completer matches.
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    type(QStringLiteral("web"));
    QAbstractItemView* popup = host->completer()->popup();
    QTRY_VERIFY(popup->isVisible());
    if (mouse) {
        // Searches the popup's own model for the wanted alias. If it appears more than once the
        // last match wins; if it is absent, the row stays invalid and the check fails.
        const QAbstractItemModel* offered = popup->model();
        QModelIndex row;
        for (int r = 0; r < offered->rowCount(); ++r)
            if (offered->index(r, 0).data().toString() == picked)
                row = offered->index(r, 0);
        QVERIFY(row.isValid());
        // visualRect is in the viewport's coordinates, which is why the viewport, not the popup,
        // is mapped to the screen.
        const QPoint at = onX(popup->viewport(), popup->visualRect(row).center());
        QVERIFY(desktop::x11Click(at.x(), at.y(), 1));
    } else {
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }
    // The pick is complete only when the popup has closed and the field holds the chosen alias.
    QTRY_VERIFY(!popup->isVisible());
    QTRY_COMPARE(host->text(), picked);

    // Saving stores the picked alias as the host of the only server.
    click(part<QPushButton>(window.view, "saveAndRefresh"));
    QTRY_COMPARE(monitor->servers().first().host, picked);
    window.frame.close();
}

void SettingsInputTest::keyboardRoundTheWindow()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, a.id);
    Window window(*monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    SettingsView* view = window.view;

    // New Server leaves the focus in the name field, its default selected to be typed over.
    click(part<QPushButton>(view, "newServer"));
    auto* name = part<QLineEdit>(view, "nameField");
    QTRY_VERIFY(name->hasFocus());
    // The name field's default text is selected, so this single letter replaces it in the draft.
    type(QStringLiteral("x"));
    QTRY_COMPARE(view->state().draft().name, QStringLiteral("x"));

    // From the list, Tab reaches the add and remove buttons before the form.
    QListView* list = view->serverList();
    // Row 0 is A, the first server given to the fixture, so clicking it puts A in the form.
    const QPoint row = onX(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    QVERIFY(desktop::x11Click(row.x(), row.y(), 1));
    QTRY_VERIFY(list->hasFocus());
    QTRY_COMPARE(view->state().editingID(), std::optional<QUuid>(a.id));
    QStringList reached;
    QWidget* was = list;
    // Six real Tabs starting from the list. Each step waits until the focus has left the previous
    // widget, then records the new one's accessible name, so the order of the tab chain is what
    // gets compared.
    for (int i = 0; i < 6; ++i) {
        key(QStringLiteral("Tab"));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != was);
        was = QApplication::focusWidget();
        reached.append(was->accessibleName());
    }
    QCOMPARE(reached, (QStringList{"Add Server", "Remove Server", "Duplicate Server",
                                   "Import from SSH config", "Add Alertmanager", "Display name"}));

    // Escape keeps a window with unsaved edits open, and closes one without.
    type(QStringLiteral("y"));
    QTRY_VERIFY(part<QLabel>(view, "unsavedMarker")->isVisible());
    // A window that stays open sends no signal to wait for, so a fixed pause stands in before
    // checking that Escape did not close it.
    key(QStringLiteral("Escape"));
    QTest::qWait(300);
    QVERIFY(window.frame.isVisible());
    click(part<QPushButton>(view, "saveAndRefresh"));
    QTRY_VERIFY(!part<QLabel>(view, "unsavedMarker")->isVisible());
    // Tab selects the field's text, so the typed letter replaced it.
    QCOMPARE(monitor->servers().first().name, QStringLiteral("y"));
    // After the save the marker is gone, so the same key now closes the window.
    key(QStringLiteral("Escape"));
    QTRY_VERIFY(!window.frame.isVisible());
}

void SettingsInputTest::unsavedMarkerAndUndoOfARemove()
{
    GuiFixture fixture;
    const ServerProfile a = fixture.server(QStringLiteral("A"), false);
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    const ServerProfile c = fixture.server(QStringLiteral("C"), false);
    // B is the server being edited, so the remove below acts on the middle one.
    auto monitor = fixture.make({a, b, c}, b.id);
    const QStringList before = ids(*monitor);
    Window window(*monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    SettingsView* view = window.view;
    auto* marker = part<QLabel>(view, "unsavedMarker");
    QVERIFY(!marker->isVisible());

    // Typing marks the draft; typing it back as it was clears the mark.
    auto* port = part<QLineEdit>(view, "portField");
    click(port);
    QTRY_VERIFY(port->hasFocus());
    key(QStringLiteral("End"));
    type(QStringLiteral("0"));
    QTRY_VERIFY(marker->isVisible());
    key(QStringLiteral("BackSpace"));
    QTRY_VERIFY(!marker->isVisible());

    // Remove the middle server, then put it back with Undo: same place, same id.
    click(part<QToolButton>(view, "removeServer"));
    // The count is cast to qsizetype because QCOMPARE needs both sides of the same type.
    QTRY_COMPARE(monitor->servers().size(), qsizetype(2));
    auto* undo = part<QPushButton>(view, "undoRemove");
    QTRY_VERIFY(undo->isVisible());
    QCOMPARE(part<QLabel>(view, "undoText")->text(),
             settingstexts::removedLine(QStringLiteral("B")));
    click(undo);
    // Undo must restore B with its old id and at its old index, between A and C, and must make B
    // the server being edited again.
    QTRY_COMPARE(ids(*monitor), before);
    QCOMPARE(monitor->servers().at(1), b);
    QCOMPARE(view->state().editingID(), std::optional<QUuid>(b.id));
    QTRY_VERIFY(!undo->isVisible());
    window.frame.close();
}

void SettingsInputTest::importFromSshConfig()
{
    PrivateSshHome home(sshConfig);
    QVERIFY2(home.error().isEmpty(), qPrintable(home.error()));
    // A disabled server whose host is already "already" keeps that alias out of the offered list.
    ServerProfile already;
    already.name = QStringLiteral("already");
    already.host = QStringLiteral("already");
    already.user = QStringLiteral("me");
    already.enabled = false;
    // The real client answers ssh -G; imported servers refresh against loopback only.
    ServerMonitor monitor(MonitorSeams{}, QStringLiteral("/usr/bin/ssh"));
    monitor.setServers({already});
    Window window(monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    auto* host = part<QLineEdit>(window.view, "hostField");
    // The completer being filled shows the config was read before the import dialog opens.
    QTRY_VERIFY(host->completer()->model()->rowCount() > 0);

    click(part<QPushButton>(window.view, "importServers"));
    // The dialog deletes itself once it closes.
    QPointer<SshImportDialog> dialog;
    QTRY_VERIFY((dialog = window.view->findChild<SshImportDialog*>()) && dialog->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Waits for the dialog to become the active window, so the real clicks below reach its check
    // boxes.
    QTRY_VERIFY(dialog->isActiveWindow());
    QStringList offered;
    for (QCheckBox* box : dialog->boxes())
        offered.append(box->text());
    // Concrete aliases only, and none that a server uses already.
    QCOMPARE(offered, (QStringList{"web-1", "web-2", "db"}));
    // Checks web-1 and db and leaves web-2 out. Each click waits for its box to show the new state
    // before the next one.
    for (QCheckBox* box : dialog->boxes())
        if (box->text() != QLatin1String("web-2")) {
            click(box);
            QTRY_VERIFY(box->isChecked());
        }
    click(part<QPushButton>(dialog, "importButton"));
    // Three servers: "already" plus the two aliases that were picked.
    QTRY_COMPARE(monitor.servers().size(), qsizetype(3));

    // Imported servers come after the existing one, in the order the dialog offered them.
    const ServerProfile web = monitor.servers().at(1);
    const ServerProfile db = monitor.servers().at(2);
    QCOMPARE(web.name, QStringLiteral("web-1"));
    QCOMPARE(web.host, QStringLiteral("web-1"));
    QCOMPARE(web.user, QStringLiteral("ops"));
    // The port keeps the config's text "2222", not a number.
    QCOMPARE(web.port, QStringLiteral("2222"));
    QCOMPARE(web.keyFile, QStringLiteral("~/.ssh/web_key"));
    QCOMPARE(web.remoteCommand, ServerProfile().remoteCommand);
    // Without a User line ssh gives the account's name, which the form requires.
    QCOMPARE(db.host, QStringLiteral("db"));
    QCOMPARE(db.user, home.user());
    // With no Port line for db, ssh -G reports the default port 22.
    QCOMPARE(db.port, QStringLiteral("22"));
    QCOMPARE(db.keyFile, QString());
    QVERIFY(web.id != db.id);
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    window.frame.close();
    // Imported servers may still be refreshing. Waiting until the monitor is idle lets that work
    // finish before the monitor, a local here, is destroyed.
    QTRY_VERIFY(monitor.isIdle());
}

void SettingsInputTest::duplicateFromButtonAndMenu()
{
    GuiFixture fixture;
    ServerProfile a = fixture.server(QStringLiteral("A"), false);
    a.requiredServices = {QStringLiteral("nginx")};
    const ServerProfile b = fixture.server(QStringLiteral("B"), false);
    auto monitor = fixture.make({a, b}, a.id);
    Window window(*monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    SettingsView* view = window.view;

    // A is being edited, so its copy is inserted right after it, at index 1, and becomes the
    // server being edited.
    click(part<QPushButton>(view, "duplicateServer"));
    QTRY_COMPARE(monitor->servers().size(), qsizetype(3));
    ServerProfile copy = monitor->servers().at(1);
    QCOMPARE(copy.name, QStringLiteral("A copy"));
    QVERIFY(copy.id != a.id);
    QCOMPARE(view->state().editingID(), std::optional<QUuid>(copy.id));
    // With the id and name set back to A's, the copy must equal A in every other field, including
    // the required services.
    copy.id = a.id;
    copy.name = a.name;
    QCOMPARE(copy, a);

    // The list's context menu, on B's row.
    QListView* list = view->serverList();
    // After the copy's insertion, B has moved to index 2.
    const QModelIndex row = list->model()->index(2, 0);
    QCOMPARE(row.data().toString(), QStringLiteral("B"));
    // The right click opens the menu, which may run its own event loop. A timer checks every 100
    // ms for an open popup menu and clicks its "Duplicate" entry. The picked flag makes sure it
    // clicks only once, however many times it fires afterwards.
    bool picked = false;
    QTimer pick;
    pick.setInterval(100);
    connect(&pick, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || picked || !menu->isVisible())
            return;
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String("Duplicate")) {
                picked = true;
                const QPoint at = onX(menu, menu->actionGeometry(action).center());
                QVERIFY(desktop::x11Click(at.x(), at.y(), 1));
            }
    });
    pick.start();
    const QPoint at = onX(list->viewport(), list->visualRect(row).center());
    // Button 3 is the right button, which opens the list's context menu on B's row.
    QVERIFY(desktop::x11Click(at.x(), at.y(), 3));
    QTRY_COMPARE(monitor->servers().size(), qsizetype(4));
    pick.stop();
    // The copy of B, the last server, is appended at the end, index 3.
    QCOMPARE(monitor->servers().at(3).name, QStringLiteral("B copy"));
    QVERIFY(monitor->servers().at(3).id != b.id);
    window.frame.close();
}

// Run on a 1280x720 screen and on 1920x1080 at scale 2: the window, frame and all, lies inside
// the screen, and every control can be scrolled into view inside it.
void SettingsInputTest::windowFitsTheScreen()
{
    // A 12-point font makes the controls larger, so it is harder for everything to fit.
    QFont font = QApplication::font();
    font.setPointSize(12);
    QApplication::setFont(font);
    GuiFixture fixture;
    ServerProfile web = fixture.server(QStringLiteral("web-01"));
    HealthReport many = report(HealthStatus::ok, 1);
    QList<DiscoveredService> services;
    // Twelve services give the inner service list enough rows to need scrolling.
    for (int i = 0; i < 12; ++i)
        services.append({QStringLiteral("service-%1").arg(i), QStringLiteral("running"), {}});
    many.services = services;
    fixture.setReport(web.name, many);
    auto monitor = fixture.make({web}, web.id);
    QVERIFY(settle(*monitor));
    Window window(*monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    // The available geometry leaves out the space the desktop reserves, such as panels.
    const QRect available = window.frame.screen()->availableGeometry();
    // Once the window manager has framed it, the frame lies inside the free area.
    QTRY_VERIFY2(available.contains(window.frame.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(window.frame.frameGeometry().x())
                                .arg(window.frame.frameGeometry().y())
                                .arg(window.frame.frameGeometry().width())
                                .arg(window.frame.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    // This is a second check, in the X server's own pixels: the client area lies on the root
    // window.
    const XGeometry x = xGeometry(window.frame);
    QVERIFY(QRect(QPoint(0, 0), x.root).contains(x.client));
    // The wanted minimum where the screen has room for it.
    if (available.height() >= 800)
        QCOMPARE(window.frame.minimumSize(), QSize(780, 640));

    // Whatever the window manager still does to the window is done.
    QTest::qWait(500);
    // All rectangles below are in the frame's coordinates, so they are compared against the
    // frame's own rectangle.
    const QRect client = window.frame.rect();
    QScrollArea* editor = window.view->editorArea();
    // A control is anything reachable with Tab that is shown and has an accessible name.
    for (QWidget* widget : window.view->findChildren<QWidget*>()) {
        const bool control = (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() &&
                             !widget->accessibleName().isEmpty();
        if (!control)
            continue;
        // Inner scrolled areas first (the service list), then the editor around them.
        for (QWidget* around = widget->parentWidget(); around; around = around->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(around);
                area && area->widget() && area->widget()->isAncestorOf(widget))
                scrollIntoView(area, widget);
        // Lets the scroll positions and any moves take effect before the widget is measured.
        QCoreApplication::processEvents();
        const QRect onScreen(widget->mapTo(&window.frame, QPoint(0, 0)), widget->size());
        QVERIFY2(client.contains(onScreen), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                           .arg(widget->accessibleName())
                                                           .arg(onScreen.x())
                                                           .arg(onScreen.y())
                                                           .arg(onScreen.width())
                                                           .arg(onScreen.height())));
        // Not cut by the scrolled area or any other part around it.
        for (QWidget* around = widget->parentWidget(); around != &window.frame;
             around = around->parentWidget())
            QVERIFY2(QRect(around->mapTo(&window.frame, QPoint(0, 0)), around->size())
                         .contains(onScreen),
                     qPrintable(widget->accessibleName() + QLatin1Char(' ') + around->objectName() +
                                QLatin1Char(' ') + QString::number(onScreen.y()) +
                                QLatin1Char(' ') +
                                QString::number(around->mapTo(&window.frame, QPoint(0, 0)).y()) +
                                QLatin1Char(' ') + QString::number(around->height())));
    }
    // Scrolls back to the top field so the screenshot shows the start of the form.
    editor->ensureWidgetVisible(part<QWidget>(window.view, "nameField"));
    QTest::qWait(200);
    // The file name carries the X screen's pixel size, so each screen setup leaves its own
    // picture.
    QVERIFY(desktop::screenshotX11(desktop::screenshotPath(
        QStringLiteral("settings-fit-%1x%2.png").arg(x.root.width()).arg(x.root.height()))));
    window.frame.close();
}

// "Keep history for N days" typed in: stored at once, the recorder follows without a restart,
// and 0 leaves the history file as it is while refreshes go on.
void SettingsInputTest::keepHistoryDaysTyped()
{
    // The history database lives in a temporary directory that is removed when the test ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    GuiFixture fixture;
    const ServerProfile web = fixture.server(QStringLiteral("web"));
    auto monitor = fixture.make({web}, web.id);
    // The recorder starts with the monitor's current keep-days, which the test then changes only
    // through the form.
    HistoryRecorder recorder(*monitor, {path, monitor->historyKeepDays()});
    QVERIFY(settle(*monitor));
    QCOMPARE(monitor->historyKeepDays(), settingsDefault::historyKeepDays);
    QVERIFY(recorder.isRecording());

    Window window(*monitor);
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    auto* days = part<QSpinBox>(window.view, "historyKeepDays");
    QCOMPARE(days->value(), int(settingsDefault::historyKeepDays));
    // The spin box may sit below the fold, so it is scrolled into view the same way controls are
    // in windowFitsTheScreen.
    for (QWidget* around = days->parentWidget(); around; around = around->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(around);
            area && area->widget() && area->widget()->isAncestorOf(days))
            scrollIntoView(area, days);
    QCoreApplication::processEvents();
    // Select-all then typing replaces the whole number, and Return commits it the way a person
    // would.
    const auto enter = [&](const QString& number) {
        click(days);
        QTRY_VERIFY(days->hasFocus());
        key(QStringLiteral("ctrl+a"));
        type(number);
        key(QStringLiteral("Return"));
    };
    const QString stored = QString::fromLatin1(settingsKey::historyKeepDays);

    enter(QStringLiteral("30"));
    // The store holds the new value, and the recorder has taken it with no restart in between.
    QTRY_COMPARE(fixture.store->integer(stored), std::optional<qint64>(30));
    QCOMPARE(recorder.keepDays(), qint64(30));
    QVERIFY(recorder.isRecording());
    // A refresh followed by a flush creates the history file, which gives the 0 case a file to
    // compare against.
    QCoro::waitFor(monitor->refresh(web.id));
    recorder.flush();
    QVERIFY(QFile::exists(path));

    // With 0 the recorder stops. Two refreshes and a flush must then leave the bytes of the file
    // and of its log unchanged.
    enter(QStringLiteral("0"));
    QTRY_COMPARE(fixture.store->integer(stored), std::optional<qint64>(0));
    QVERIFY(!recorder.isRecording());
    const QByteArray before = fileState(path);
    for (int i = 0; i < 2; ++i)
        QCoro::waitFor(monitor->refresh(web.id));
    recorder.flush();
    QCOMPARE(fileState(path), before);
    // The note says what 0 does.
    QVERIFY(part<QLabel>(window.view, "historyKeepDaysNote")
                ->text()
                .contains(QStringLiteral("0 records nothing")));
    window.frame.close();
}

QTEST_MAIN(SettingsInputTest)
#include "SettingsInputTest.moc"
