/*
 * Exercises the application shell on top of a GuiFixture monitor: its scene windows, the panel in
 * window and tray modes, the tray icon, tooltip and menu, start at login, quitting, and the
 * SingleInstance lock that keeps one copy running. Helpers read menus by action text, compare tray
 * icons with symbols drawn in palette colours, and wait out the shell's focus guard before
 * checking visibility. The SingleInstance tests build FIFOs, links, foreign lock contents and
 * folders with various owners and modes in temporary folders through POSIX calls; the row that
 * gives a folder to another owner needs the suite to run as root.
 */
#include "GuiFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/app/SingleInstance.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/PanelTexts.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLockFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QStringList actionTexts(QMenu* menu)
{
    // Separators are skipped, so the result lists only the entries a user can see and pick.
    QStringList out;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            out.append(action->text());
    return out;
}

QAction* action(QMenu* menu, const QString& text)
{
    // Returns the first action whose text matches exactly, or nullptr when none does.
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

bool sameImage(const QIcon& icon, const char* symbol, ColorRole color)
{
    const QColor tint = palette::color(color);
    // Both sides are converted to ARGB32 so that two images with the same pixels but different
    // formats still compare equal.
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32) ==
           symbols::pixmap(QString::fromLatin1(symbol), tint, 32)
               .toImage()
               .convertToFormat(QImage::Format_ARGB32);
}

bool activate(QWidget* window)
{
    // qWaitFor keeps processing events until the window is active, or gives up after its default
    // timeout and returns false.
    window->activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; });
}

// Longer than the shell waits before it takes a lost focus as final.
void settleFocus()
{
    // The 200 ms margin lets the shell's guard timer fire before the caller checks visibility.
    QTest::qWait(CorvaneMonitorApp::reopenGuardMs + 200);
}

int openScenes(AppWindow id)
{
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* scene = qobject_cast<SceneWindow*>(top);
            scene && scene->scene() == id && scene->isVisible())
            ++count;
    return count;
}

} // namespace

class ShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowIconIsTheProgramsOwn();
    void windows_data();
    void windows();
    void withoutTrayThePanelIsAWindow();
    void panelUnderTheTrayClosesWhenLeft();
    void trayFollowsFleetStatus();
    void trayMenu();
    void snoozedServerLeavesTheTrayColour();
    void startAtLogin();
    void quitOnlyThroughQuit();
    void singleInstanceByLockFile();
    void oddFilesInTheLockFolder_data();
    void oddFilesInTheLockFolder();
    void lockFolderIsPrivate_data();
    void lockFolderIsPrivate();
    void relativeRuntimeFolderIsIgnored();
};

void ShellTest::windows_data()
{
    QTest::addColumn<AppWindow>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    // The object name, title, default size and minimum size expected for each scene window.
    QTest::newRow("settings") << AppWindow::settings << "monitor-settings"
                              << "Corvane Monitor Settings" << QSize(880, 750) << QSize(780, 640);
    QTest::newRow("diagnostics") << AppWindow::diagnostics << "monitor-diagnostics"
                                 << "Server Diagnostics" << QSize(760, 600) << QSize(650, 450);
}

void ShellTest::windows()
{
    QFETCH(AppWindow, id);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    GuiFixture fx;
    // Forced window mode with an empty fleet: the windows need no servers.
    CorvaneMonitorApp shell(fx.make({}), CorvaneMonitorApp::TrayMode::forceWindow);

    shell.openWindow(id);
    SceneWindow* window = shell.window(id);
    QVERIFY(window);
    // The name the window is known by outside the program.
    QCOMPARE(window->objectName(), name);
    QCOMPARE(window->windowTitle(), title);
    // The default size where the screen has room for it and its frame; on a smaller screen (the
    // offscreen one is 800 wide) the window fits inside it instead.
    const QSize room = window->screen()->availableGeometry().size();
    const QSize opened = window->size();
    // The default size is expected only when the screen leaves 8 pixels of width and 100 of height
    // around it. On the 800-wide offscreen screen, settings (880 wide) takes the other branch,
    // while diagnostics (760 + 8 = 768) takes this one if the height fits.
    if (room.width() >= size.width() + 8 && room.height() >= size.height() + 100) {
        QCOMPARE(opened, size);
    } else {
        QVERIFY2(opened.width() <= room.width() && opened.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(opened.width()).arg(opened.height())));
        // When clamped, the width stays at least the minimum unless the screen is narrower: for
        // settings on an 800-wide screen, 780 or more passes.
        QVERIFY(opened.width() >= minimum.width() || opened.width() >= room.width() - 8);
    }
    QCOMPARE(window->minimumSize(), minimum);
    // Resizing below the minimum is clamped to it: 100 becomes 780 for settings.
    window->resize(100, 100);
    QCOMPARE(window->width(), std::max(100, minimum.width()));

    // Opening it again brings the same window forward.
    window->showMinimized();
    shell.openWindow(id);
    QCOMPARE(shell.window(id), window);
    QCOMPARE(openScenes(id), 1);
    QVERIFY(!window->isMinimized());

    // The panel's buttons open it too.
    window->close();
    // Polled because the closed window is removed from the shell on a later turn of the event
    // loop.
    QTRY_VERIFY(!shell.window(id));
    // The object names of the panel buttons that open each scene.
    const QString button = id == AppWindow::settings ? "settingsButton" : "diagnosticsButton";
    shell.panel()->findChild<QToolButton*>(button)->click();
    QVERIFY(shell.window(id));
    // Opened from the panel, the window comes back at the same size as the first opening.
    QCOMPARE(shell.window(id)->size(), opened);
    QCOMPARE(openScenes(id), 1);
}

void ShellTest::withoutTrayThePanelIsAWindow()
{
    GuiFixture fx;
    // The offscreen platform has no tray: the automatic choice must fall back.
    CorvaneMonitorApp shell(fx.make({}), CorvaneMonitorApp::TrayMode::automatic);
    QVERIFY(shell.windowMode());
    QVERIFY(!shell.tray());
    QVERIFY(shell.panel()->isVisible());
    QCOMPARE(shell.panel()->windowTitle(), QStringLiteral("Corvane Monitor"));
    QVERIFY(!(shell.panel()->windowFlags() & Qt::FramelessWindowHint));
    // Focus elsewhere and Escape leave it: nothing but a second launch could bring it back.
    QWidget elsewhere;
    elsewhere.show();
    // The panel loses focus to another window and the guard period is waited out; in window mode
    // it stays open.
    QVERIFY(activate(shell.panel()));
    QVERIFY(activate(&elsewhere));
    settleFocus();
    QVERIFY(shell.panel()->isVisible());
    QVERIFY(activate(shell.panel()));
    // Escape does not hide the panel in window mode either.
    QTest::keyClick(shell.panel(), Qt::Key_Escape);
    QVERIFY(shell.panel()->isVisible());
    // A second launch's request brings it back after the user closed it.
    shell.panel()->close();
    shell.showPanel();
    QVERIFY(shell.panel()->isVisible());
}

void ShellTest::panelUnderTheTrayClosesWhenLeft()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    // Forced tray mode makes the panel the frameless popup under the tray icon.
    CorvaneMonitorApp shell(fx.make({web}, web.id), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    MonitorMenuView* panel = shell.panel();
    QWidget elsewhere;
    elsewhere.show();

    // The detail sheet keeps it.
    shell.showPanel();
    QVERIFY(activate(panel));
    // An open detail sheet holds the panel open even after focus moves away and the guard has run
    // out.
    panel->showDetails(texts::serverDetailItem(web, shell.monitor().result(web.id), 5,
                                               QDateTime::currentDateTime()));
    QVERIFY(panel->sheet());
    QVERIFY(activate(&elsewhere));
    settleFocus();
    QVERIFY2(panel->isVisible(), "the panel stays while its sheet is open");
    panel->sheet()->close();
    // panel->sheet() turns null once the closed sheet is gone, which may take a turn of the event
    // loop.
    QTRY_VERIFY(!panel->sheet());

    // Without it, focus elsewhere closes the panel; the tray icon opens it again.
    QVERIFY(activate(panel));
    QVERIFY(activate(&elsewhere));
    // Without a sheet, losing focus hides the panel; polled because the guard delays the decision.
    QTRY_VERIFY(!panel->isVisible());
    // The guard period is waited out before togglePanel is called.
    settleFocus();
    shell.togglePanel();
    QVERIFY(panel->isVisible());

    // Focus that comes straight back (a menu of the panel closing) keeps it.
    QVERIFY(activate(panel));
    // A deactivate event sent on its own, with focus staying on the panel, leaves the panel open.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(panel, &deactivate);
    settleFocus();
    QVERIFY(panel->isVisible());

    // Escape closes it.
    QTest::keyClick(panel, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
}

void ShellTest::trayFollowsFleetStatus()
{
    GuiFixture fx;
    const ServerProfile ok = fx.server(QStringLiteral("ok"));
    const ServerProfile bad = fx.server(QStringLiteral("bad"));
    fx.setReport(ok.name, report(HealthStatus::ok, 3));
    fx.setReport(bad.name, report(HealthStatus::ok, 3));
    // Holding one server keeps its first refresh from finishing, so the fleet has not yet been
    // fully checked when the tray is first drawn.
    fx.hold(ok.name);
    CorvaneMonitorApp shell(fx.make({ok, bad}), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(shell.tray());
    // Before the first refresh completes the fleet counts as a warning.
    QCOMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Warning"));
    // Drawn, never named: hosts that prefer names would find no such theme icon.
    QCOMPARE(shell.tray()->icon().name(), QString());
    QVERIFY(sameImage(shell.tray()->icon(), "exclamationmark.triangle.fill", ColorRole::orange));

    fx.release(ok.name);
    QVERIFY(settle(shell.monitor()));
    // The icon follows on the next turn of the event loop.
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Healthy"));
    QVERIFY(sameImage(shell.tray()->icon(), "checkmark.circle.fill", ColorRole::green));

    // One failing server is enough to turn the whole tray Critical.
    fx.setFailing(bad.name, QStringLiteral("refused"));
    shell.monitor().refresh(bad.id);
    QVERIFY(settle(shell.monitor()));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Critical"));
    QVERIFY(sameImage(shell.tray()->icon(), "xmark.circle.fill", ColorRole::red));
    // Tinted, not a monochrome template: the icon is drawn in the red of the palette.
    const QImage image = shell.tray()->icon().pixmap(QSize(32, 32)).toImage();
    // The pixel at (16, 2) is at the top middle of the 32-pixel icon, on the ring; a red channel
    // over 150 with green under 110 rules out a grey or black template rendering.
    QColor centreRing = image.pixelColor(16, 2);
    QVERIFY2(centreRing.red() > 150 && centreRing.green() < 110, qPrintable(centreRing.name()));
}

// Before, a server down for planned work kept the tray red, hiding any new problem.
void ShellTest::snoozedServerLeavesTheTrayColour()
{
    GuiFixture fx;
    const ServerProfile ok = fx.server(QStringLiteral("ok"));
    const ServerProfile down = fx.server(QStringLiteral("down"));
    fx.setReport(ok.name, report(HealthStatus::ok, 3));
    fx.setFailing(down.name, QStringLiteral("refused"));
    // The down server is selected, so the tray menu offers to snooze it.
    CorvaneMonitorApp shell(fx.make({ok, down}, down.id), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Critical"));

    // Snoozed from the tray menu, which offers the selected server.
    Q_EMIT shell.trayMenu()->aboutToShow();
    QAction* snooze = action(shell.trayMenu(), QStringLiteral("Snooze down"));
    QVERIFY(snooze && snooze->menu());
    action(snooze->menu(), QStringLiteral("until it recovers"))->trigger();
    // The snooze is stored for the server, so the tray no longer counts it.
    QVERIFY(shell.monitor().alerts().snooze(down.id));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Healthy"));
    QVERIFY(sameImage(shell.tray()->icon(), "checkmark.circle.fill", ColorRole::green));
    // Only the tray: the panel's header still shows the fleet as it is.
    QCOMPARE(shell.monitor().status(), HealthStatus::fail);

    // A new problem elsewhere colours the icon again.
    fx.setFailing(ok.name, QStringLiteral("refused"));
    shell.monitor().refresh(ok.id);
    QVERIFY(settle(shell.monitor()));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Critical"));
    fx.clearFailing(ok.name);
    shell.monitor().refresh(ok.id);
    QVERIFY(settle(shell.monitor()));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Healthy"));

    // With the option off, a snoozed server colours the tray like any other.
    AlertSettings keep = shell.monitor().alerts().settings();
    // Setting snoozeKeepsTrayColour to true brings Critical back for the snoozed server; setting
    // it back to false returns the tray to Healthy.
    keep.snoozeKeepsTrayColour = true;
    shell.monitor().alerts().setSettings(keep);
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Critical"));
    keep.snoozeKeepsTrayColour = false;
    shell.monitor().alerts().setSettings(keep);
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Healthy"));

    // Resumed from the same menu.
    Q_EMIT shell.trayMenu()->aboutToShow();
    action(shell.trayMenu(), QStringLiteral("Resume alerts"))->trigger();
    QVERIFY(!shell.monitor().alerts().snooze(down.id));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Critical"));
}

void ShellTest::trayMenu()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    CorvaneMonitorApp shell(fx.make({web}), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    // The menu the test drives is the one the tray icon shows on a context click.
    QCOMPARE(shell.tray()->contextMenu(), shell.trayMenu());
    // The snooze entries are made for the selected server as the menu opens.
    Q_EMIT shell.trayMenu()->aboutToShow();
    // Separators are left out; "Snooze web" names the server because it is the only one and so the
    // selected one.
    QCOMPARE(actionTexts(shell.trayMenu()),
             QStringList({"Show Panel", "Refresh All", "Problems…", "History…", "Snooze web",
                          "Settings", "Start at Login", "Quit"}));
    QVERIFY(!shell.panel()->isVisible());
    // In tray mode the panel is frameless and hidden until asked for.
    QVERIFY(shell.panel()->windowFlags() & Qt::FramelessWindowHint);

    action(shell.trayMenu(), QStringLiteral("Show Panel"))->trigger();
    QVERIFY(shell.panel()->isVisible());
    // Shown from the tray, the panel is 410 wide and fits entirely inside the available area of
    // the primary screen.
    QCOMPARE(shell.panel()->width(), 410);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(available.contains(shell.panel()->frameGeometry()));

    // Holding the server keeps its refresh open long enough to see the refreshing flag set.
    fx.hold(web.name);
    action(shell.trayMenu(), QStringLiteral("Refresh All"))->trigger();
    QVERIFY(shell.monitor().results().value(web.id).refreshing);
    fx.release(web.name);
    QVERIFY(settle(shell.monitor()));

    action(shell.trayMenu(), QStringLiteral("Settings"))->trigger();
    // Settings and Problems entries open their scene windows right away.
    QVERIFY(shell.window(AppWindow::settings));
    action(shell.trayMenu(), QString::fromUtf8("Problems…"))->trigger();
    QVERIFY(shell.window(AppWindow::problems));
    QCOMPARE(shell.window(AppWindow::problems)->windowTitle(), QStringLiteral("Problems"));

    QSignalSpy quit(&shell, &CorvaneMonitorApp::quitRequested);
    action(shell.trayMenu(), QStringLiteral("Quit"))->trigger();
    // Quit only emits quitRequested; exactly one emission is expected.
    QCOMPARE(quit.size(), 1);
}

void ShellTest::startAtLogin()
{
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME points at a throwaway folder so the autostart entry is written there; the
    // saved value is put back at the end.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString file = config.path() + QStringLiteral("/autostart/corvane-monitor.desktop");

    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}),
                            CorvaneMonitorApp::TrayMode::forceTray);
    QAction* item = action(shell.trayMenu(), QStringLiteral("Start at Login"));
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());

    // Checking the entry writes the autostart file under the configured folder.
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(QFile::exists(file));

    // Someone else hides the entry: the menu shows it as off the next time it opens.
    QFile hidden(file);
    QVERIFY(hidden.open(QIODevice::Append));
    // Under the XDG autostart rules, Hidden=true makes an entry count as removed; the menu reads
    // the file again as it opens and shows the option as off.
    hidden.write("Hidden=true\n");
    hidden.close();
    Q_EMIT shell.trayMenu()->aboutToShow();
    QVERIFY(!item->isChecked());

    // Turning it on again and then off removes the file altogether.
    item->trigger();
    QVERIFY(item->isChecked());
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(file));

    qputenv("XDG_CONFIG_HOME", saved);
}

void ShellTest::quitOnlyThroughQuit()
{
    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({}), CorvaneMonitorApp::TrayMode::forceWindow);
    QSignalSpy quit(&shell, &CorvaneMonitorApp::quitRequested);
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Closing windows must not end the test process, so quitting on the last closed window is
    // turned off for the test.
    QApplication::setQuitOnLastWindowClosed(false);

    shell.openWindow(AppWindow::diagnostics);
    shell.window(AppWindow::diagnostics)->close();
    // Closing a scene window and the panel in window mode must not request a quit.
    shell.panel()->close();
    QCoreApplication::processEvents();
    QCOMPARE(quit.size(), 0);

    shell.showPanel();
    // Only the panel's own quit button requests one.
    shell.panel()->findChild<QToolButton*>(QStringLiteral("quitButton"))->click();
    QCOMPARE(quit.size(), 1);
}

void ShellTest::singleInstanceByLockFile()
{
    QTemporaryDir dir;
    SingleInstance first(std::nullopt, dir.path());
    // The first instance takes the lock in the temporary folder.
    QCOMPARE(first.claim(), SingleInstance::Claim::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(std::nullopt, dir.path());
    // A second instance finds the lock held and forwards a show request; the first gets
    // showRequested once the request arrives.
    QCOMPARE(second.claim(), SingleInstance::Claim::forwarded);
    QTRY_COMPARE(shown.size(), 1);
}

void ShellTest::oddFilesInTheLockFolder_data()
{
    // Each row names what stands at the lock path and at the request path before the first claim,
    // and the expected result of that claim.
    QTest::addColumn<QString>("lock");    // what stands at the lock's path; empty: nothing
    QTest::addColumn<QString>("request"); // what stands at the request file's path
    QTest::addColumn<int>("claim");
    // A FIFO or a symbolic link at the lock path fails the claim instead of being opened.
    QTest::newRow("FIFO as the lock") << "fifo"
                                      << "" << int(SingleInstance::Claim::failed);
    QTest::newRow("link as the lock") << "link"
                                      << "" << int(SingleInstance::Claim::failed);
    QTest::newRow("empty lock left by a crash") << "empty"
                                                << "" << int(SingleInstance::Claim::first);
    // A lock file written by QLockFile, naming this live process but held by nobody, is still
    // taken.
    QTest::newRow("an older version's lock naming a live process")
        << "old"
        << "" << int(SingleInstance::Claim::first);
    // A FIFO at the request path does not stop the first claim; only the second launch, which
    // would write to it, fails.
    QTest::newRow("FIFO as the request file") << ""
                                              << "fifo" << int(SingleInstance::Claim::first);
}

// A FIFO once blocked start-up for good, and a lock file nobody held made a lone launch hand
// over to an instance that was not there and exit. Start-up now always comes to an answer:
// a lock file nobody holds is taken, anything else in its place fails the claim, naming it.
void ShellTest::oddFilesInTheLockFolder()
{
    QFETCH(QString, lock);
    QFETCH(QString, request);
    QFETCH(int, claim);
    QTemporaryDir dir;
    const QString lockPath = dir.path() + QStringLiteral("/corvane-monitor.lock");
    const QString requestPath = dir.path() + QStringLiteral("/corvane-monitor.show");
    // Creates the asked-for kind of file at a path; an empty kind leaves the path free.
    const auto place = [&dir](const QString& kind, const QString& path) {
        const QByteArray at = QFile::encodeName(path);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(at.constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QCOMPARE(::symlink("/dev/zero", at.constData()), 0);
        } else if (kind == QLatin1String("empty")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("old")) {
            // The older lock is made by this process and read while held, so its content names a
            // live process; it is unlocked before being copied to the lock path, leaving no
            // holder.
            QLockFile older(dir.path() + QStringLiteral("/older.lock"));
            QVERIFY(older.tryLock(0));
            QFile from(older.fileName());
            QVERIFY(from.open(QIODevice::ReadOnly));
            const QByteArray content = from.readAll();
            older.unlock();
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
    };
    place(lock, lockPath);
    place(request, requestPath);

    SingleInstance first(std::nullopt, dir.path());
    QCOMPARE(int(first.claim()), claim);
    if (claim == int(SingleInstance::Claim::failed)) {
        // A failed claim must name the lock path and tell the user to remove it.
        QVERIFY2(first.failure().contains(lockPath) && first.failure().contains(u"remove it"),
                 qPrintable(first.failure()));
        return;
    }
    // The one instance holds the lock: a second launch never runs beside it.
    SingleInstance second(std::nullopt, dir.path());
    const SingleInstance::Claim secondClaim = second.claim();
    // With a normal request path the second launch forwards; with a FIFO there it fails and names
    // that path.
    if (request.isEmpty()) {
        QCOMPARE(secondClaim, SingleInstance::Claim::forwarded);
    } else {
        QCOMPARE(secondClaim, SingleInstance::Claim::failed);
        QVERIFY2(second.failure().contains(requestPath), qPrintable(second.failure()));
    }
}

void ShellTest::lockFolderIsPrivate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    // Only an owned real folder with mode 0700, or one the code creates itself, is accepted.
    QTest::newRow("own folder, 0700") << "own" << true;
    QTest::newRow("missing: made 0700") << "missing" << true;
    QTest::newRow("group may enter") << "0750" << false;
    QTest::newRow("others may enter") << "0701" << false;
    QTest::newRow("link to an own folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("another user's folder") << "foreign" << false;
}

void ShellTest::lockFolderIsPrivate()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    QTemporaryDir base;
    const QString own = base.path() + QStringLiteral("/own");
    // Made with owner-only permissions, giving mode 0700.
    QVERIFY(QDir().mkdir(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString path = own;
    const QByteArray at = QFile::encodeName(base.path() + QStringLiteral("/place"));
    // The missing case leaves the path absent for privateFolder to create.
    if (kind == QLatin1String("missing")) {
        path = base.path() + QStringLiteral("/place");
    } else if (kind.startsWith(QLatin1Char('0'))) {
        // The folder is made 0700 and then set to the exact mode parsed from the row name in base
        // 8, so the umask cannot change the result.
        QVERIFY(::mkdir(at.constData(), 0700) == 0);
        QVERIFY(::chmod(at.constData(), kind.toUInt(nullptr, 8)) == 0);
        path = QString::fromLocal8Bit(at);
    } else if (kind == QLatin1String("link")) {
        // A symbolic link is refused even though it points at an owned folder with mode 0700.
        QVERIFY(QFile::link(own, QString::fromLocal8Bit(at)));
        path = QString::fromLocal8Bit(at);
    } else if (kind == QLatin1String("file")) {
        QFile file(QString::fromLocal8Bit(at));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = file.fileName();
    } else if (kind == QLatin1String("foreign")) {
        // The suite runs as root, which may give a folder away.
        QVERIFY(::mkdir(at.constData(), 0700) == 0);
        // The folder is given to owner and group id 65534, which differs from the root the suite
        // runs as.
        QVERIFY2(::chown(at.constData(), 65534, 65534) == 0, "the suite runs as root");
        path = QString::fromLocal8Bit(at);
    }

    QString why;
    const std::optional<QString> folder = SingleInstance::privateFolder(path, &why);
    QCOMPARE(folder.has_value(), accepted);
    if (!accepted) {
        // A refused folder comes with a reason, fails the claim, and gets no lock file written
        // into it.
        QVERIFY(!why.isEmpty());
        SingleInstance instance(std::nullopt, path);
        QCOMPARE(instance.claim(), SingleInstance::Claim::failed);
        QVERIFY(!QFile::exists(path + QStringLiteral("/corvane-monitor.lock")));
        return;
    }
    QCOMPARE(*folder, path);
    struct stat info = {};
    // lstat does not follow links, so this checks the folder itself, including one privateFolder
    // created, has exactly mode 0700.
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
}

void ShellTest::relativeRuntimeFolderIsIgnored()
{
    // Whether the variable was set at all is kept apart from its value, so it can be unset again
    // rather than left empty.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "relative/runtime");
    QString why;
    // An empty path asks for the default folder; the environment is restored before any check can
    // fail and return early.
    const std::optional<QString> folder = SingleInstance::privateFolder(QString(), &why);
    if (wasSet)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY2(folder, qPrintable(why));
    // A relative runtime folder is ignored in favour of a per-user folder in the temp path, named
    // with the numeric uid.
    QCOMPARE(*folder,
             QDir::tempPath() + QStringLiteral("/corvane-monitor-") + QString::number(::getuid()));
    // Nothing is created under the relative path in the working folder.
    QVERIFY(!QDir(QStringLiteral("relative")).exists());
}

void ShellTest::windowIconIsTheProgramsOwn()
{
    // No icon theme here, as when run from the build folder: the built-in icon stands in.
    CorvaneMonitorApp::setIdentity();
    const QIcon icon = QGuiApplication::windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    QVERIFY(!image.isNull());
    // Drawn, not blank.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    // More than a quarter of the pixels must have some opacity: above 1,024 of the 4,096 in a 64
    // by 64 image.
    QVERIFY2(opaque > image.width() * image.height() / 4, qPrintable(QString::number(opaque)));
}

QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
