#include "gui/panel/RowColumn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>

#include <algorithm>

namespace corvane {

RowColumn::RowColumn(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing) {}

void RowColumn::setRows(const QList<QWidget*>& rows)
{
    m_rows.clear();
    for (QWidget* row : rows) {
        if (row->parentWidget() != this)
            row->setParent(this);
        row->show();
        m_rows.append(row);
    }
    place();
}

QSize RowColumn::sizeHint() const
{
    return {0, m_height};
}

QSize RowColumn::minimumSizeHint() const
{
    return {0, m_height};
}

bool RowColumn::event(QEvent* event)
{
    // A row whose content changed asks its parent to lay out again: only heights matter here.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void RowColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void RowColumn::place()
{
    int y = 0;
    for (const QPointer<QWidget>& row : std::as_const(m_rows)) {
        if (!row || row->isHidden())
            continue;
        // The height a layout would give it: its hint, within its own bounds.
        const QSize size = row->sizeHint();
        const int hint = size.isValid() ? size.height() : 0;
        const QRect rect(0, y, width(),
                         std::clamp(hint, row->minimumHeight(), row->maximumHeight()));
        if (row->geometry() != rect)
            row->setGeometry(rect);
        y += rect.height() + m_spacing;
    }
    const int height = std::max(0, y - m_spacing);
    if (height == m_height)
        return;
    m_height = height;
    updateGeometry();
    // The scroll area around the column sizes it from its hint; it hears of a new hint only
    // through a layout request of its own, since the column has no layout to pass one on.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            if (area->widget() == this)
                QCoreApplication::postEvent(area, new QEvent(QEvent::LayoutRequest));
            break;
        }
}

} // namespace corvane
