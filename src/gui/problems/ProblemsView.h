#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QTreeView;

namespace corvane {

class ProblemListModel;
class ServerMonitor;

// The content of the Problems window: every current problem of the fleet, worst and oldest
// first, whether its server's alerts are snoozed, and a copy of the list as text. Changes are
// drawn once per turn of the event loop and only while the window is shown; a double click asks
// for that server in the panel, and an alert's menu silences it.
class ProblemsView : public QWidget
{
    Q_OBJECT

public:
    explicit ProblemsView(ServerMonitor& monitor, QWidget* parent = nullptr);

    [[nodiscard]] QTreeView* list() const { return m_list; }
    [[nodiscard]] ProblemListModel& problems() const { return *m_model; }

    // Computes the list now.
    void sync();
    void copyAsText() const;
    // The menu of a problem (silencing its alert, on an Alertmanager entry), while it is open.
    [[nodiscard]] QMenu* openMenu() const { return m_menu; }
    // Opens that row's menu at globalPos; nothing for a problem that is not an alert.
    void openRowMenu(int row, const QPoint& globalPos);

Q_SIGNALS:
    void serverChosen(const QUuid& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void schedule();

    ServerMonitor& m_monitor;
    ProblemListModel* m_model = nullptr;
    QTreeView* m_list = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_silenceNews = nullptr;
    QPointer<QMenu> m_menu;
    bool m_queued = false;
};

} // namespace corvane
