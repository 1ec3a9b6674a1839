/*
 * Turns a frame into a row that answers the mouse, the keyboard and hover. A press and a release
 * inside the row emit clicked, context-menu events and the Menu key emit menuRequested, and the
 * arrow keys pass focus to the nearest clickable sibling row. Pressed, hovered and focused states
 * are kept in fields, and each change calls update, so paintEvent draws a rounded shade for the
 * strongest of them. On a row that is not clickable only the context menu works; its keys and
 * mouse buttons go to QFrame.
 */
#include "gui/panel/RowFrame.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace corvane {

RowFrame::RowFrame(bool clickable, QWidget* parent) : QFrame(parent), m_clickable(clickable)
{
    // Hover events arrive only with WA_Hover set, so a row that is not clickable is never marked
    // hovered.
    setAttribute(Qt::WA_Hover, clickable);
    if (clickable)
        setFocusPolicy(Qt::StrongFocus);
}

void RowFrame::keyPressEvent(QKeyEvent* event)
{
    if (!m_clickable) {
        QFrame::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Return, Enter and Space emit clicked at once, with no pressed shading in between.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        // Hover is cleared before the menu opens, because the menu takes the pointer and the row
        // may get no HoverLeave.
        setHovered(false);
        // The keyboard gives no pointer position, so the menu opens at the row's centre in global
        // coordinates.
        Q_EMIT menuRequested(mapToGlobal(QPoint(width() / 2, height() / 2)));
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        event->accept();
        QList<RowFrame*> rows;
        if (parentWidget())
            rows = parentWidget()->findChildren<RowFrame*>(Qt::FindDirectChildrenOnly);
        // Neighbours are the parent's direct RowFrame children that are visible and clickable,
        // sorted by y, since child order need not match where the rows are placed.
        rows.removeIf([](RowFrame* r) { return !r->isVisible() || !r->m_clickable; });
        std::sort(rows.begin(), rows.end(),
                  [](RowFrame* a, RowFrame* b) { return a->y() < b->y(); });
        // If this row is not in the list, indexOf gives -1: Down then lands on row 0, and Up gives
        // -2, which is out of range.
        const qsizetype at = rows.indexOf(this) + (key == Qt::Key_Up ? -1 : 1);
        // Up on the first row or Down on the last does nothing, but the key is still accepted.
        if (at < 0 || at >= rows.size())
            return;
        RowFrame* next = rows.at(at);
        next->setFocus(Qt::TabFocusReason);
        // The nearest scroll area above scrolls just far enough, with zero margins, to show the
        // newly focused row.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(next, 0, 0);
                break;
            }
        return;
    }
    QFrame::keyPressEvent(event);
}

void RowFrame::focusInEvent(QFocusEvent* event)
{
    // The shade depends on focus, so a focus change needs a repaint.
    update();
    QFrame::focusInEvent(event);
}

void RowFrame::focusOutEvent(QFocusEvent* event)
{
    update();
    QFrame::focusOutEvent(event);
}

void RowFrame::mousePressEvent(QMouseEvent* event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        // A press only records state; clicked waits for the release.
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void RowFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_clickable && event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        event->accept();
        // A release outside the row ends the press without a click; m_pressed is cleared either
        // way.
        if (rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void RowFrame::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting keeps the event from reaching the parent, so only this row's menu opens.
    event->accept();
    setHovered(false);
    Q_EMIT menuRequested(event->globalPos());
}

bool RowFrame::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHovered(true);
        break;
    case QEvent::HoverLeave:
        setHovered(false);
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void RowFrame::setHovered(bool hovered)
{
    // HoverMove arrives on every pointer move, so an unchanged state skips the repaint.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

void RowFrame::paintEvent(QPaintEvent* event)
{
    if (m_clickable && (m_pressed || m_hovered || hasFocus())) {
        QPainter painter(this);
        QColor shade = palette().color(QPalette::WindowText);
        // The pressed shade is strongest at 0.14, focus is 0.10 and hover alone is 0.06.
        shade.setAlphaF(m_pressed ? 0.14f : hasFocus() ? 0.10f : 0.06f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        // Inset 4 px at each side with 6 px corners, and painted before QFrame::paintEvent so the
        // frame's own drawing lies on top.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
    }
    QFrame::paintEvent(event);
}

} // namespace corvane
