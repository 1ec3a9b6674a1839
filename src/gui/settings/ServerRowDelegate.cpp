#include "gui/settings/ServerRowDelegate.h"

#include "gui/settings/ServerListModel.h"

#include "gui/kit/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace corvane {

namespace {

constexpr int gap = 4;

int pauseSide(const QStyleOptionViewItem& option)
{
    return option.fontMetrics.height();
}

} // namespace

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // A row is never wider than the list shows, so its name is elided instead of cut off.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(item.widget))
        item.rect.setRight(std::min(item.rect.right(), view->viewport()->rect().right()));
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    const bool paused = index.data(ServerListModel::PausedRole).toBool();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    const int side = pauseSide(option);
    const int textMargin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    // Elided here, always with "…"; a long name gives way to the pause symbol, so the symbol is
    // never cut off.
    const int room = textRect.width() - 2 * textMargin - (paused ? side + 3 * gap : 0);
    item.text = item.fontMetrics.elidedText(item.text, Qt::ElideRight, std::max(0, room));
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    if (!paused)
        return;

    const int left =
        textRect.left() + textMargin + item.fontMetrics.horizontalAdvance(item.text) + gap;
    const QRect box(std::min(left, textRect.right() - side), textRect.center().y() - side / 2 + 1,
                    side, side);
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QPalette::ColorRole role =
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    symbols::paint(*painter, QStringLiteral("pause.circle"), box,
                   option.palette.color(group, role));
    painter->restore();
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(ServerListModel::PausedRole).toBool())
        size.rwidth() += pauseSide(option) + 2 * gap;
    // The list never scrolls sideways: a row asks for no more than the visible width.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(parent()))
        size.setWidth(std::min(size.width(), view->viewport()->width()));
    return size;
}

} // namespace corvane
