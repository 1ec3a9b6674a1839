/*
 * A QListView that paints FleetModel rows (or a proxy's) through a FleetRowDelegate, keeping
 * hover, press and spinner state in that delegate and repainting only the row rectangles that
 * change. A 100 ms timer steps an eight-frame spinner while a row in sight has RefreshingRole set,
 * and it stops itself on the first tick that finds none; followSpinners starts it again on show,
 * on scroll and on multi-row data changes. Mouse, keyboard and context-menu events become
 * serverChosen, menuRequested, typed and leftAtTop signals that carry the row's IdRole uuid.
 * dataChanged skips QListView's relayout because all rows share one height.
 */
#include "gui/panel/ServerListView.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/FleetRowDelegate.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

namespace corvane {

ServerListView::ServerListView(QWidget* parent) : QListView(parent)
{
    m_delegate = new FleetRowDelegate(this);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height: the view lays out none of them to place them.
    setUniformItemSizes(true);
    setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Servers"));

    m_spinner.setInterval(100);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        // The step wraps from 7 back to 0, and only refreshing rows in sight are repainted.
        m_step = (m_step + 1) % 8;
        m_delegate->setSpinnerStep(m_step);
        bool any = false;
        for (const QModelIndex& index : rowsInSight())
            if (index.data(FleetModel::RefreshingRole).toBool()) {
                any = true;
                viewport()->update(visualRect(index));
            }
        // When no row in sight is refreshing the timer stops, so an idle list runs no timer.
        if (!any)
            m_spinner.stop();
    });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        Q_EMIT serverChosen(index.data(FleetModel::IdRole).toUuid());
    });
}

// A linear scan in this view's row order, comparing IdRole; it returns an invalid index when there
// is no model or no match.
QModelIndex ServerListView::indexOfServer(const QUuid& id) const
{
    if (!model())
        return {};
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (index.data(FleetModel::IdRole).toUuid() == id)
            return index;
    }
    return {};
}

// Starts at the row under (1,1) of the viewport and walks down until a row's top reaches the
// viewport's bottom or the rows run out; with 40-pixel rows and a 300-pixel viewport at the top,
// rows 0 to 7 are returned, since row 7's top is 280.
QList<QModelIndex> ServerListView::rowsInSight() const
{
    QList<QModelIndex> rows;
    if (!model() || model()->rowCount() == 0)
        return rows;
    QModelIndex index = indexAt(QPoint(1, 1));
    const int bottom = viewport()->height();
    while (index.isValid() && visualRect(index).top() < bottom) {
        rows.append(index);
        index = index.sibling(index.row() + 1, 0);
    }
    return rows;
}

void ServerListView::followSpinners()
{
    // Nothing is done while hidden or while the timer already runs; stopping is left to the
    // timer's tick.
    if (!isVisible() || m_spinner.isActive())
        return;
    for (const QModelIndex& index : rowsInSight())
        if (index.data(FleetModel::RefreshingRole).toBool()) {
            m_spinner.start();
            return;
        }
}

void ServerListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles)
{
    // Hidden, nothing is painted: the next show paints every row anew.
    if (!isVisible())
        return;
    // Past QListView's own handler, which lays every row out again (and so repaints the whole
    // list) for any change: rows here have one fixed height, so a change of data moves none.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // One row, as a refresh changes them: whether it is in sight is left to the spinner's
    // next tick, since asking where a row is lays the list out.
    if (topLeft == bottomRight) {
        // A spinner started for a row that is out of sight stops on its first tick, when no row in
        // sight turns out to be refreshing.
        if (!m_spinner.isActive() && topLeft.data(FleetModel::RefreshingRole).toBool())
            m_spinner.start();
        return;
    }
    followSpinners();
}

void ServerListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // The whole viewport is repainted because dataChanged skipped every change while the list was
    // hidden.
    viewport()->update();
    followSpinners();
}

void ServerListView::hideEvent(QHideEvent* event)
{
    // Hover is cleared on hide so that no row still shows as hovered when the list is shown again.
    m_spinner.stop();
    setHover({});
    QListView::hideEvent(event);
}

void ServerListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    followSpinners();
}

void ServerListView::setHover(const QModelIndex& index)
{
    // Only the previously hovered row and the new one are repainted; the same index returns at
    // once.
    const QModelIndex before = m_delegate->hovered();
    if (before == index)
        return;
    m_delegate->setHovered(index);
    if (before.isValid())
        viewport()->update(visualRect(before));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

bool ServerListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Hovering over empty space gives an invalid index, which clears the hover.
        setHover(indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHover({});
        break;
    case QEvent::ToolTip: {
        // Shown as written: server texts are never taken as markup.
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), viewkit::plainToolTip(tip), viewport(),
                               visualRect(index));
        // Returning true for every tooltip event keeps QListView from showing a tooltip of its
        // own.
        return true;
    }
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void ServerListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        m_delegate->setPressed(index);
        if (index.isValid())
            viewport()->update(visualRect(index));
    }
    QListView::mousePressEvent(event);
}

void ServerListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The row is taken where the button is released, so pressing on one row and releasing on
        // another chooses the second, and releasing on empty space chooses none.
        const QModelIndex pressed = indexAt(event->position().toPoint());
        m_delegate->setPressed({});
        // The whole viewport is repainted because the pressed row is not kept here.
        viewport()->update();
        QListView::mouseReleaseEvent(event);
        if (pressed.isValid())
            Q_EMIT serverChosen(pressed.data(FleetModel::IdRole).toUuid());
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void ServerListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu asked for from the keyboard is for the current row and opens at its centre; a mouse
    // menu is for the row under the pointer.
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard
                                  ? currentIndex()
                                  : indexAt(viewport()->mapFromGlobal(event->globalPos()));
    event->accept();
    // The menu takes the pointer, and the row would not hear that it was left.
    setHover({});
    if (!index.isValid())
        return;
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(visualRect(index).center())
                          : event->globalPos();
    Q_EMIT menuRequested(index.data(FleetModel::IdRole).toUuid(), at);
}

void ServerListView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    QModelIndex current = currentIndex();
    // Up or Down with no current row makes row 0 current instead of letting the base class move.
    if (!current.isValid() && model() && model()->rowCount() > 0 &&
        (key == Qt::Key_Down || key == Qt::Key_Up)) {
        setCurrentIndex(model()->index(0, 0));
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        event->accept();
        if (current.isValid())
            Q_EMIT serverChosen(current.data(FleetModel::IdRole).toUuid());
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        setHover({});
        if (current.isValid())
            Q_EMIT menuRequested(current.data(FleetModel::IdRole).toUuid(),
                                 viewport()->mapToGlobal(visualRect(current).center()));
        return;
    }
    // Up on the first row hands the focus question to the listener through leftAtTop rather than
    // staying on row 0.
    if (key == Qt::Key_Up && current.isValid() && current.row() == 0) {
        event->accept();
        Q_EMIT leftAtTop();
        return;
    }
    QListView::keyPressEvent(event);
}

void ServerListView::keyboardSearch(const QString& search)
{
    // Replaces the base class's jump to a matching row; text made only of whitespace is dropped.
    if (!search.trimmed().isEmpty())
        Q_EMIT typed(search);
}

bool ServerListView::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // A new font can change the fixed row height, so the delegate's fonts are refreshed and
        // the rows are laid out again.
        m_delegate->updateFonts();
        scheduleDelayedItemsLayout();
    }
    return QListView::event(event);
}

} // namespace corvane
