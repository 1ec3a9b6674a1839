#pragma once

#include "gui/kit/AppWindow.h"
#include "records/HealthReport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QUuid>

#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace corvane {

class HistoryRecorder;
class MonitorMenuView;
class OutsideClickWatcher;
class ServerMonitor;
class SceneWindow;
class TokenKeeper;
class TrayPresence;

// The application shell: owns the one monitor, the tray icon, the panel and the windows the
// panel opens by identifier.
class CorvaneMonitorApp : public QObject
{
    Q_OBJECT

public:
    enum class TrayMode
    {
        automatic,
        forceTray,
        forceWindow
    };

    explicit CorvaneMonitorApp(std::unique_ptr<ServerMonitor> monitor,
                               TrayMode mode = TrayMode::automatic, QObject* parent = nullptr);
    ~CorvaneMonitorApp() override;

    [[nodiscard]] ServerMonitor& monitor() const { return *m_monitor; }
    [[nodiscard]] MonitorMenuView* panel() const { return m_panel.get(); }
    [[nodiscard]] QSystemTrayIcon* tray() const { return m_tray; }
    [[nodiscard]] QMenu* trayMenu() const { return m_trayMenu.get(); }
    // True when there is no tray and the panel is an ordinary window instead.
    [[nodiscard]] bool windowMode() const { return m_windowMode; }
    [[nodiscard]] SceneWindow* window(AppWindow which) const;
    // Null unless the tray mode is automatic.
    [[nodiscard]] TrayPresence* trayPresence() const { return m_presence; }
    // False where the window system places windows itself (Wayland): the panel is then an
    // ordinary window the compositor places instead of a borderless one next to the tray icon;
    // titled, except under GNOME, where the title bar would be Qt's.
    [[nodiscard]] static bool canPlacePanel();
    // The name desktops show for the running app: the tray item's title is the application
    // name. No display name is set, since Qt would append it to every window title. The window
    // icon is the program's own.
    static void setIdentity();

    // Where the History window reads from, and whether history is being kept.
    void setHistory(const HistoryRecorder* history);
    // Where the settings window puts Alertmanager tokens; without one it offers no token field.
    void setTokenKeeper(std::shared_ptr<TokenKeeper> tokens) { m_tokens = std::move(tokens); }

    // Below the tray icon where its place is known, else at the top-right of the free area.
    void showPanel();
    // Selects that server and shows the panel, as a click on its notification does.
    void showServer(const QUuid& id);
    void togglePanel();
    void dismissIfInactive();
    // Opens that window, or brings the open one forward.
    void openWindow(AppWindow which);

public Q_SLOTS:
    // Shows the History window, or brings the open one forward: the tray menu's "History…",
    // a server row's menu and a click on the away summary.
    void showHistory();

public:
    static constexpr auto fallbackTitle = "Corvane Monitor";
    // A click on the tray icon that first takes the focus from the open panel closes it; the
    // same click then arrives as an activation and must not open it again.
    static constexpr int reopenGuardMs = 400;

Q_SIGNALS:
    void quitRequested();
    // A tray appeared after start: the icon is shown and the fallback window hidden.
    void trayModeEntered();
    // The tray went away: the icon is gone and the panel is shown as a window.
    void windowModeEntered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterTrayMode();
    // Below that rectangle, or in the free area's top-right corner when it is invalid.
    void showPanelAt(const QRect& anchor);
    void enterWindowMode();
    void configurePanel();
    void scheduleTrayUpdate();
    void updateTray();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void fillTraySnooze();
    // Whether the borderless panel may close now: not while the detail sheet or one of its
    // menus is open.
    [[nodiscard]] bool mayDismiss() const;
    void dismissOnOutsideClick();

    std::unique_ptr<ServerMonitor> m_monitor;
    std::unique_ptr<MonitorMenuView> m_panel;
    std::unique_ptr<QMenu> m_trayMenu;
    QSystemTrayIcon* m_tray = nullptr;
    TrayPresence* m_presence = nullptr;
    OutsideClickWatcher* m_outsideClicks = nullptr;
    bool m_windowMode = false;
    bool m_trayQueued = false;
    std::optional<HealthStatus> m_trayStatus;
    // Set when focus loss closed the panel, not by any other hide: only that click may be the
    // tray click that is about to arrive as an activation.
    QElapsedTimer m_panelDismissed;
    QElapsedTimer m_panelShown;
    // Counts the panel's showings, so that a check scheduled for one showing never closes the
    // next; and whether the desktop has made this showing active yet.
    quint64 m_showings = 0;
    bool m_activeSinceShown = false;
    QMap<AppWindow, QPointer<SceneWindow>> m_windows;
    QPointer<const HistoryRecorder> m_history;
    std::shared_ptr<TokenKeeper> m_tokens;
    QAction* m_traySnoozeEnd = nullptr;
    QList<QAction*> m_traySnoozeActions;
};

} // namespace corvane
