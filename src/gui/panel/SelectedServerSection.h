#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QStackedWidget;

namespace corvane {

class AlertListModel;
class ElidedLabel;
class ErrorText;
class PanelActions;
class SelectedHealthModel;
class ServerMonitor;

// The selected server's heading, uptime, services and health groups. It is kept while the panel
// lives and brought up to date by sync(); rows are painted by a list view, so a report with
// thousands of groups costs only the rows in sight.
class SelectedServerSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr int scrollHeight = 300;
    // Lines of an error shown in place of the health, before the first report.
    static constexpr int noReportLines = 12;
    static constexpr int hintLines = 6;

    SelectedServerSection(ServerMonitor& monitor, PanelActions& actions, QWidget* parent = nullptr);

    // Reads the selected server from the monitor and updates what differs.
    void sync();
    // The health area's height: scrollHeight unless the screen is too short for it.
    void setAreaHeight(int height);

    [[nodiscard]] QStackedWidget* area() const { return m_area; }
    [[nodiscard]] QListView* healthView() const { return m_view; }
    [[nodiscard]] SelectedHealthModel* model() const { return m_model; }
    [[nodiscard]] ErrorText* noReportLabel() const { return m_noReport; }
    // An Alertmanager entry's alerts, or the line saying it has none.
    [[nodiscard]] QListView* alertView() const { return m_alertView; }
    [[nodiscard]] AlertListModel* alertModel() const { return m_alertModel; }
    [[nodiscard]] QLabel* noAlertsLabel() const { return m_noAlerts; }

private:
    void openMenu(const QPoint& viewportPos);

    ServerMonitor& m_monitor;
    PanelActions& m_actions;
    ElidedLabel* m_heading = nullptr;
    QStackedWidget* m_area = nullptr;
    QListView* m_view = nullptr;
    QWidget* m_noReportPage = nullptr;
    ErrorText* m_noReport = nullptr;
    ErrorText* m_noReportHint = nullptr;
    QLabel* m_sinceLine = nullptr;
    QLabel* m_lastChecked = nullptr;
    QLabel* m_staleLine = nullptr;
    SelectedHealthModel* m_model = nullptr;
    QListView* m_alertView = nullptr;
    AlertListModel* m_alertModel = nullptr;
    QLabel* m_noAlerts = nullptr;
    std::optional<QUuid> m_shownId;
};

} // namespace corvane
