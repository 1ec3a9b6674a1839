#pragma once

#include "gui/panel/MonitorDetailSheet.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QTimer;

namespace corvane {

class CheckListModel;
class ErrorText;
class ServerMonitor;
struct HealthCheck;

// The content of the diagnostics window: every check of the selected server's report, one
// row each. When the latest refresh failed, its error, hint and time stand above the list, and
// the list says which older report its checks come from. It only reads the monitor. Changes are
// gathered and drawn once per turn of the event loop, only while the window is shown, and rows are
// updated in place, so a selection and the scroll position survive a refresh. A row's context menu
// opens the detail sheet over this window or copies the check's detail; the selected rows copy as
// text.
class DiagnosticsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int leastWidth = 650;
    static constexpr int leastHeight = 450;
    // Lines of a failed refresh's error shown above the list.
    static constexpr int errorLines = 6;
    // How often an open window checks whether its report has become old news.
    static constexpr int clockTickMs = 60000;

    explicit DiagnosticsView(ServerMonitor& monitor, QWidget* parent = nullptr);
    ~DiagnosticsView() override;

    // The open detail sheet, if any.
    [[nodiscard]] MonitorDetailSheet* sheet() const { return m_sheet; }
    // The row menu while it is open.
    [[nodiscard]] QMenu* openMenu() const { return m_menu; }
    [[nodiscard]] QListView* checkList() const { return m_list; }
    [[nodiscard]] CheckListModel& checks() const { return *m_model; }

    void showDetails(const MonitorDetailItem& item);
    // Draws the monitor's state now.
    void rebuild();
    // The selected rows as text: each check's name and, on the next line, its detail.
    [[nodiscard]] QString selectedText() const;

Q_SIGNALS:
    // A sheet was opened for that item.
    void detailsShown(const MonitorDetailItem& item);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void syncFailure();
    void popupRowMenu(const HealthCheck& check, const QPoint& globalPos);

    ServerMonitor& m_monitor;
    CheckListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_failure = nullptr;
    ErrorText* m_failureError = nullptr;
    ErrorText* m_failureHint = nullptr;
    QLabel* m_failureTime = nullptr;
    QLabel* m_reportMark = nullptr;
    QTimer* m_clock = nullptr;
    QTimer* m_pending = nullptr;
    bool m_stale = false;
    QPointer<MonitorDetailSheet> m_sheet;
    QPointer<QMenu> m_menu;
};

} // namespace corvane
