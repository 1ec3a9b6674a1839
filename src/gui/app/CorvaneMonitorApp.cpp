#include "gui/app/CorvaneMonitorApp.h"

#include "gui/app/SceneWindow.h"
#include "gui/app/X11Desktop.h"
#include "gui/diagnostics/DiagnosticsView.h"
#include "gui/history/HistoryView.h"
#include "gui/kit/ViewKit.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/MenuEntries.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/PanelTexts.h"
#include "gui/problems/ProblemsView.h"
#include "gui/settings/SettingsView.h"
#include "gui/tray/OutsideClickWatcher.h"
#include "gui/tray/PanelPlacement.h"
#include "gui/tray/TrayPresence.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"
#include "monitor/ServerMonitor.h"
#include "platform/Autostart.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace corvane {

namespace {

// Pixmaps only: an icon with a name is published by name, and hosts that prefer names would
// look for ours in the icon theme, find nothing and show a blank.
QIcon trayIcon(HealthStatus status)
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(symbols::pixmap(symbol(status), palette::color(color(status)), side));
    return icon;
}

} // namespace

CorvaneMonitorApp::CorvaneMonitorApp(std::unique_ptr<ServerMonitor> monitor, TrayMode mode,
                                     QObject* parent)
    : QObject(parent), m_monitor(std::move(monitor))
{
    m_panel = std::make_unique<MonitorMenuView>(*m_monitor);
    connect(m_panel.get(), &MonitorMenuView::openWindowRequested, this,
            &CorvaneMonitorApp::openWindow);
    connect(m_panel.get(), &MonitorMenuView::quitRequested, this,
            &CorvaneMonitorApp::quitRequested);

    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_trayMenu->addAction(tr("Show Panel"), this, &CorvaneMonitorApp::showPanel);
    m_trayMenu->addAction(tr("Refresh All"), this, [this] { m_monitor->refreshAll(); });
    m_trayMenu->addAction(tr("Problems…"), this, [this] { openWindow(AppWindow::problems); });
    m_trayMenu->addAction(tr("History…"), this, &CorvaneMonitorApp::showHistory);
    // The selected server's snooze entries, made afresh on every showing.
    m_traySnoozeEnd = m_trayMenu->addSeparator();
    connect(m_trayMenu.get(), &QMenu::aboutToShow, this, &CorvaneMonitorApp::fillTraySnooze);
    m_trayMenu->addAction(tr("Settings"), this, [this] { openWindow(AppWindow::settings); });
    // Read from the autostart file each time: desktop tools may change it behind our back.
    QAction* startAtLogin = m_trayMenu->addAction(tr("Start at Login"));
    startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    startAtLogin->setCheckable(true);
    startAtLogin->setChecked(autostart::isEnabled());
    connect(m_trayMenu.get(), &QMenu::aboutToShow, startAtLogin,
            [startAtLogin] { startAtLogin->setChecked(autostart::isEnabled()); });
    connect(startAtLogin, &QAction::triggered, this, [startAtLogin](bool on) {
        autostart::setEnabled(on, QCoreApplication::applicationFilePath());
        startAtLogin->setChecked(autostart::isEnabled());
    });
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("Quit"), this, &CorvaneMonitorApp::quitRequested);

    m_panel->setWindowTitle(QString::fromLatin1(fallbackTitle));
    m_panel->installEventFilter(this);
    m_outsideClicks = new OutsideClickWatcher(this);
    connect(m_outsideClicks, &OutsideClickWatcher::pressed, this,
            &CorvaneMonitorApp::dismissOnOutsideClick);

    bool trayAvailable = mode == TrayMode::forceTray;
    if (mode == TrayMode::automatic) {
        // Started at login before the desktop's tray, or beside a tray that quits: follow it.
        m_presence = new TrayPresence(QDBusConnection::sessionBus(), this);
        trayAvailable = m_presence->available();
        connect(m_presence, &TrayPresence::availableChanged, this, [this](bool available) {
            if (available && m_windowMode)
                enterTrayMode();
            else if (!available && !m_windowMode)
                enterWindowMode();
        });
    }
    if (trayAvailable) {
        enterTrayMode();
    } else {
        enterWindowMode();
    }
    connect(m_monitor.get(), &ServerMonitor::serversChanged, this,
            &CorvaneMonitorApp::scheduleTrayUpdate);
    connect(m_monitor.get(), &ServerMonitor::resultsChanged, this,
            &CorvaneMonitorApp::scheduleTrayUpdate);
    connect(&m_monitor->alerts(), &AlertCenter::trayStatusChanged, this,
            &CorvaneMonitorApp::scheduleTrayUpdate);
    // A click on a notification: that server, in the panel, where Show Panel puts it.
    connect(&m_monitor->alerts(), &AlertCenter::openRequested, this,
            &CorvaneMonitorApp::showServer);
    connect(&m_monitor->alerts(), &AlertCenter::historyRequested, this,
            &CorvaneMonitorApp::showHistory);
}

void CorvaneMonitorApp::fillTraySnooze()
{
    for (QAction* action : std::as_const(m_traySnoozeActions)) {
        m_trayMenu->removeAction(action);
        action->deleteLater();
    }
    m_traySnoozeActions.clear();
    if (const std::optional<ServerProfile> selected = m_monitor->selected())
        m_traySnoozeActions =
            addMenuEntries(m_trayMenu.get(), snoozeEntries(*m_monitor, *selected), m_traySnoozeEnd);
    m_traySnoozeEnd->setVisible(!m_traySnoozeActions.isEmpty());
}

void CorvaneMonitorApp::showServer(const QUuid& id)
{
    if (!m_monitor->profile(id))
        return;
    m_monitor->select(id);
    showPanel();
}

void CorvaneMonitorApp::setIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(fallbackTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane-monitor"));
    // The theme's copy when installed, else the one built into the program.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("corvane-monitor"), QIcon(QStringLiteral(":/icons/corvane-monitor.svg"))));
}

bool CorvaneMonitorApp::canPlacePanel()
{
    return !viewkit::compositorPlacesWindows();
}

void CorvaneMonitorApp::configurePanel()
{
    const bool shown = m_panel->isVisible();
    // An ordinary window with a title bar without a tray, where it is the app's only face, and
    // on Wayland, where the compositor alone decides where a window goes; but the tray's panel
    // goes without where that title bar would be Qt's own (GNOME on Wayland).
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (m_windowMode)
        flags = Qt::Window;
    else if (!canPlacePanel())
        flags = clientDrawsTitleBars(true, qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
                    ? Qt::Window | Qt::FramelessWindowHint
                    : Qt::Window;
    m_panel->hide();
    if (m_panel->windowFlags() != flags) {
        // A fresh native window for the new role: the window manager keeps state about the old
        // one (a withdrawn normal window) and would not map it again as a tool window.
        if (m_panel->windowHandle())
            m_panel->windowHandle()->destroy();
        m_panel->setWindowFlags(flags);
    }
    m_panel->setWindowTitle(QString::fromLatin1(fallbackTitle));
    if (shown)
        m_panel->show();
}

void CorvaneMonitorApp::enterWindowMode()
{
    if (m_tray) {
        m_tray->hide();
        m_tray->setContextMenu(nullptr);
        delete m_tray;
        m_tray = nullptr;
    }
    m_windowMode = true;
    configurePanel();
    showPanel();
    Q_EMIT windowModeEntered();
}

void CorvaneMonitorApp::enterTrayMode()
{
    m_panel->hide();
    m_windowMode = false;
    configurePanel();
    if (m_presence)
        m_presence->noteFirstTrayIcon();
    // Made only now that a tray is there: Qt decides once, at the first icon, whether the icon
    // goes to the bus or to an XEmbed tray.
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, &CorvaneMonitorApp::onActivated);
    m_trayStatus.reset();
    updateTray();
    m_tray->show();
    Q_EMIT trayModeEntered();
}

CorvaneMonitorApp::~CorvaneMonitorApp()
{
    for (const QPointer<SceneWindow>& window : std::as_const(m_windows))
        delete window.data();
    if (m_tray)
        m_tray->setContextMenu(nullptr);
}

SceneWindow* CorvaneMonitorApp::window(AppWindow which) const
{
    return m_windows.value(which);
}

void CorvaneMonitorApp::scheduleTrayUpdate()
{
    // A refresh publishes two changes per server: the icon follows them once per turn.
    if (m_trayQueued || !m_tray)
        return;
    m_trayQueued = true;
    QMetaObject::invokeMethod(this, &CorvaneMonitorApp::updateTray, Qt::QueuedConnection);
}

void CorvaneMonitorApp::updateTray()
{
    m_trayQueued = false;
    if (!m_tray)
        return;
    // The fleet status, less the servers whose alerts are snoozed when the user leaves them out:
    // a known-down server must not hide a new problem elsewhere. The tooltip says what the icon
    // shows. A new icon makes the tray host fetch and redraw it, so only a change is sent.
    const HealthStatus fleet = m_monitor->alerts().trayStatus();
    if (m_trayStatus == fleet)
        return;
    m_trayStatus = fleet;
    m_tray->setIcon(trayIcon(fleet));
    m_tray->setToolTip(texts::trayToolTip(fleet));
}

void CorvaneMonitorApp::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick ||
        reason == QSystemTrayIcon::DoubleClick)
        togglePanel();
}

void CorvaneMonitorApp::showPanel()
{
    // From the menu, a notification or a second launch the pointer is somewhere else: without
    // the icon's place the panel goes to the corner the tray is usually in.
    showPanelAt(m_tray ? m_tray->geometry() : QRect());
}

void CorvaneMonitorApp::showPanelAt(const QRect& anchor)
{
    m_panel->rebuild();
    if (!m_windowMode && canPlacePanel()) {
        const QPoint probe = anchor.isValid() ? anchor.center() : QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(probe);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            m_panel->move(panelPosition(anchor, m_panel->size(), screen->availableGeometry()));
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void CorvaneMonitorApp::togglePanel()
{
    if (m_panel->isVisible() && !m_windowMode)
        m_panel->hide();
    else if (m_windowMode || !m_panelDismissed.isValid() ||
             m_panelDismissed.elapsed() >= reopenGuardMs) {
        // A status notifier host does not say where its icon is; the click that activated it
        // was on it, so the pointer stands in.
        const QRect icon = m_tray ? m_tray->geometry() : QRect();
        showPanelAt(icon.isValid() && !icon.isEmpty() ? icon : QRect(QCursor::pos(), QSize(1, 1)));
    }
}

bool CorvaneMonitorApp::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (watched != m_panel.get() && widget && widget->isWindow()) {
        // The detail sheet: part of the panel, never a taskbar entry of its own.
        if (event->type() == QEvent::Show) {
            x11desktop::skipTaskbarAndPager(widget->windowHandle());
        } else if (event->type() == QEvent::Hide && m_panel->isVisible() && !m_windowMode) {
            // Window managers hand the focus back to the window under a closed dialog, but not
            // always to one kept off the taskbar: take it back, and judge a focus loss only
            // once that had its moment, as for a fresh showing.
            m_panelShown.start();
            ++m_showings;
            m_panel->activateWindow();
        }
    } else if (watched == m_panel.get()) {
        if (event->type() == QEvent::ApplicationPaletteChange) {
            // The status colours have light and dark shades: draw the tray icon again.
            m_trayStatus.reset();
            scheduleTrayUpdate();
        } else if (event->type() == QEvent::Show) {
            m_panelShown.start();
            ++m_showings;
            m_activeSinceShown = false;
            if (!m_windowMode && canPlacePanel()) {
                x11desktop::skipTaskbarAndPager(m_panel->windowHandle());
                m_outsideClicks->setWatching(true);
            }
        } else if (event->type() == QEvent::Hide) {
            m_outsideClicks->setWatching(false);
        } else if (event->type() == QEvent::ChildPolished) {
            if (auto* dialog = qobject_cast<QDialog*>(static_cast<QChildEvent*>(event)->child()))
                dialog->installEventFilter(this);
        } else if (event->type() == QEvent::WindowActivate) {
            m_activeSinceShown = true;
        } else if (event->type() == QEvent::WindowDeactivate && !m_windowMode &&
                   m_activeSinceShown) {
            // Without a tray nothing could bring a dismissed window back but a second launch.
            // Only a showing the desktop has made active can lose the focus: a deactivation
            // left over from an earlier showing (the window before the switch into the tray)
            // can arrive after this one is shown, later still on a busy machine. Look again
            // once that moment is over, and keep the panel if it is active by then.
            const qint64 shownFor = m_panelShown.isValid() ? m_panelShown.elapsed() : reopenGuardMs;
            const quint64 showing = m_showings;
            QTimer::singleShot(std::max<qint64>(0, reopenGuardMs - shownFor), this,
                               [this, showing] {
                                   if (showing == m_showings)
                                       dismissIfInactive();
                               });
        } else if (event->type() == QEvent::KeyPress && !m_windowMode &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_panel->hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool CorvaneMonitorApp::mayDismiss() const
{
    const bool menuOpen = (m_panel->openMenu() && m_panel->openMenu()->isVisible()) ||
                          QApplication::activePopupWidget();
    return !m_windowMode && m_panel->isVisible() && !m_panel->sheet() && !menuOpen;
}

void CorvaneMonitorApp::dismissIfInactive()
{
    if (!mayDismiss() || m_panel->isActiveWindow())
        return;
    if (x11desktop::noWindowActive()) {
        // The window manager took the focus from a closed sheet or menu and gave it to nobody,
        // later than the panel asked for it back on a busy machine: nothing else was chosen.
        m_panel->activateWindow();
        return;
    }
    m_panelDismissed.start();
    m_panel->hide();
}

void CorvaneMonitorApp::dismissOnOutsideClick()
{
    // The same close as for lost focus, for the clicks that move no focus: the bare desktop,
    // a shell's own bar. A click on the tray icon lands here too and is then not taken as a
    // request to open the panel again.
    if (mayDismiss() && !m_panel->frameGeometry().contains(QCursor::pos())) {
        m_panelDismissed.start();
        m_panel->hide();
    }
}

void CorvaneMonitorApp::setHistory(const HistoryRecorder* history)
{
    m_history = history;
    m_panel->setHistory(history);
}

void CorvaneMonitorApp::showHistory()
{
    openWindow(AppWindow::history);
}

void CorvaneMonitorApp::openWindow(AppWindow which)
{
    if (SceneWindow* open = m_windows.value(which)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    QWidget* content = nullptr;
    switch (which) {
    case AppWindow::diagnostics:
        content = new DiagnosticsView(*m_monitor);
        break;
    case AppWindow::problems: {
        auto* problems = new ProblemsView(*m_monitor);
        connect(problems, &ProblemsView::serverChosen, this, &CorvaneMonitorApp::showServer);
        content = problems;
        break;
    }
    case AppWindow::history: {
        auto* history =
            m_history ? new HistoryView(*m_monitor, m_history->path(), m_history->isRecording())
                      : new HistoryView(*m_monitor, HistoryDatabase::defaultPath(), false);
        if (m_history)
            connect(m_history, &HistoryRecorder::recordingChanged, history,
                    [history, recorder = m_history] {
                        history->setRecording(recorder->isRecording());
                    });
        content = history;
        break;
    }
    case AppWindow::settings:
        // The list is one more view of the panel's fleet model.
        content = new SettingsView(*m_monitor, *m_panel->fleetModel(), m_tokens);
        break;
    }
    auto* window = new SceneWindow(sceneInfo(which), content);
    m_windows.insert(which, window);
    // Wider than a small or scaled screen by default: it starts at what the screen has room
    // for, and its content scrolls.
    if (which == AppWindow::history)
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->resize(window->size().boundedTo(screen->availableGeometry().size() * 0.9));
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace corvane
