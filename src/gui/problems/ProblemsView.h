#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeView;

namespace corvane {

class ProblemListModel;
class ServerMonitor;

// The content of the Problems window: every current problem of the fleet, worst and oldest
// first, whether its server's alerts are snoozed, and a copy of the list as text. Changes are
// drawn once per turn of the event loop and only while the window is shown; a double click asks
// for that server in the panel.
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
    bool m_queued = false;
};

} // namespace corvane
