#pragma once

#include <QListView>
#include <QTimer>
#include <QUuid>

namespace corvane {

class FleetRowDelegate;

// The panel's list of servers: one painted row per server of a FleetModel (or a proxy of it),
// so that a refresh of the whole fleet repaints only the rows in sight. A click, Return or Space
// selects a row's server; a right click, the Menu key or Shift+F10 asks for its menu; Up and
// Down move between rows.
class ServerListView : public QListView
{
    Q_OBJECT

public:
    explicit ServerListView(QWidget* parent = nullptr);

    [[nodiscard]] FleetRowDelegate* rowDelegate() const { return m_delegate; }
    // The row of that server in this view's order; invalid when it is not shown.
    [[nodiscard]] QModelIndex indexOfServer(const QUuid& id) const;

Q_SIGNALS:
    void serverChosen(const QUuid& id);
    void menuRequested(const QUuid& id, QPoint globalPos);
    // Printable text typed while the list has the focus, for a filter to take.
    void typed(const QString& text);
    // Up pressed on the first row.
    void leftAtTop();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = {}) override;
    bool event(QEvent* event) override;

private:
    void setHover(const QModelIndex& index);
    // Runs the spinner's timer only while a row in sight is refreshing.
    void followSpinners();
    [[nodiscard]] QList<QModelIndex> rowsInSight() const;

    FleetRowDelegate* m_delegate = nullptr;
    QTimer m_spinner;
    int m_step = 0;
};

} // namespace corvane
