#pragma once

#include "gui/kit/AppWindow.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/PanelActions.h"

#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QSortFilterProxyModel;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class HistoryRecorder;

class ErrorText;
class FleetModel;
class SelectedServerSection;
class ServerListView;
class ServerMonitor;
struct ServerProfile;
struct ServerResult;

// The panel under the tray icon. Its parts are built once and kept; a published change marks
// what it touches (one server's row, the selection, the list of servers) and the panel brings
// those parts up to date once per event-loop turn, and only while it is shown.
class MonitorMenuView : public QWidget, public PanelActions
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 410;
    // The error line shows at most this many lines; the full text is in the details and copies.
    static constexpr int errorLines = 4;
    // Lines of the hint under an error: room for the longest advice whole at the panel's width;
    // only a very long host or key path is cut.
    static constexpr int hintLines = 6;
    // How often the relative times ("2 min ago") and old-report marks are brought up to date.
    static constexpr int clockTickMs = 30000;

    explicit MonitorMenuView(ServerMonitor& monitor, QWidget* parent = nullptr);
    ~MonitorMenuView() override;

    [[nodiscard]] MonitorDetailSheet* sheet() const { return m_sheet; }
    // The context menu last opened by a row or the chooser, while it is open.
    [[nodiscard]] QMenu* openMenu() const { return m_menu; }
    [[nodiscard]] SelectedServerSection* selectedSection() const { return m_section; }
    // The fleet as the panel lists it, and the list that shows it (through the filter).
    [[nodiscard]] FleetModel* fleetModel() const { return m_fleet; }
    [[nodiscard]] ServerListView* serverList() const { return m_serverList; }
    // More servers than the list shows at once: the filter field above it is offered.
    [[nodiscard]] static bool offersFilter(qsizetype serverCount);

    void showDetails(const MonitorDetailItem& item) override;
    void popupMenu(const QList<MenuEntry>& entries, const QPoint& globalPos) override;
    void openSshSession(const ServerProfile& profile) override;

    // Brings every part up to date now.
    void rebuild();
    // The history's write errors go on the status line; none when history is not kept.
    void setHistory(const HistoryRecorder* history);

Q_SIGNALS:
    void openWindowRequested(corvane::AppWindow window);
    void quitRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void schedule();
    void sync();
    void syncHeader();
    void syncList();
    void syncErrorLine();
    void syncStatusLine();
    void fitHeight();
    void openChooser();
    void openRowMenu(const QUuid& id, const QPoint& at);
    void tick();

    [[nodiscard]] QWidget* buildServerHeading();
    [[nodiscard]] QWidget* buildCommands();

    ServerMonitor& m_monitor;
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_header = nullptr;
    FleetModel* m_fleet = nullptr;
    QSortFilterProxyModel* m_filtered = nullptr;
    QWidget* m_filterBox = nullptr;
    QLineEdit* m_filter = nullptr;
    ServerListView* m_serverList = nullptr;
    QWidget* m_sectionDivider = nullptr;
    SelectedServerSection* m_section = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_errorBox = nullptr;
    ErrorText* m_error = nullptr;
    ErrorText* m_errorHint = nullptr;
    // Ages the times the rows and the section show, only while the panel is on screen.
    QTimer* m_clock = nullptr;
    QDateTime m_drawnAt;
    QWidget* m_statusBox = nullptr;
    QLabel* m_statusLine = nullptr;
    QToolButton* m_statusAction = nullptr;
    // Why the last Open SSH Session brought up no terminal; cleared by the next one that does.
    QString m_terminalError;
    // The latest silence made or ended, until the panel closes.
    QString m_silenceNews;
    QPointer<const HistoryRecorder> m_history;
    QPointer<MonitorDetailSheet> m_sheet;
    QPointer<QMenu> m_menu;

    // What changed since the last update.
    bool m_queued = false;
    bool m_allDirty = true;
    bool m_serversDirty = true;
    bool m_sectionDirty = true;
    // What the height was last measured for (see sync()).
    QStringList m_shape;
};

} // namespace corvane
