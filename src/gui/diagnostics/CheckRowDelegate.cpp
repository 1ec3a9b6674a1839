/*
 * Paints each check row as a status symbol beside two lines: the name in a medium-weight body
 * font, and the first line of the detail in a caption font, both elided at the right. sizeHint
 * gives every row the same height from those two fonts plus the gaps.
 */
#include "gui/diagnostics/CheckRowDelegate.h"

#include "gui/diagnostics/CheckListModel.h"
#include "gui/kit/ViewKit.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"

#include <QApplication>
#include <QPainter>

namespace corvane {

QFont CheckRowDelegate::nameFont()
{
    QFont font = textstyles::font(TextStyle::body);
    font.setWeight(QFont::Medium);
    return font;
}

QFont CheckRowDelegate::detailFont()
{
    return textstyles::font(TextStyle::caption);
}

void CheckRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Cleared so that drawControl paints no text or icon of its own under what is painted below.
    item.text.clear();
    item.icon = QIcon();
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The selection background, the focus frame and nothing else from the style.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const QFont name = nameFont();
    const QFont detail = detailFont();
    const QFontMetrics nameMetrics(name);
    const QFontMetrics detailMetrics(detail);
    const int side = viewkit::symbolSide(name);
    // Insets four pixels on each side and half the row gap above and below, matching the rowGap
    // that sizeHint adds.
    const QRect row = option.rect.adjusted(4, rowGap / 2, -4, -rowGap / 2);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;

    painter->save();
    // The symbol is centred vertically on the name line. Example: a 20-pixel line and a 14-pixel
    // side start it 3 pixels below the row's top.
    symbols::paint(
        *painter, index.data(CheckListModel::SymbolRole).toString(),
        QRectF(row.left(), row.top() + (nameMetrics.height() - side) / 2.0, side, side),
        palette::color(static_cast<ColorRole>(index.data(CheckListModel::ColorValueRole).toInt()),
                       palette));
    const int left = row.left() + side + 6;
    // Zero when the row is narrower than the symbol and its gap, so no negative width reaches the
    // text rectangles.
    const int width = std::max(0, row.right() - left);
    painter->setFont(name);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(
        QRect(left, row.top(), width, nameMetrics.height()), Qt::AlignLeft,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    // Only the text before the first line break is painted; the tooltip role carries all of it.
    const QString text = index.data(CheckListModel::DetailRole).toString().section(u'\n', 0, 0);
    painter->setFont(detail);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : palette::color(ColorRole::secondary, palette));
    painter->drawText(
        QRect(left, row.top() + nameMetrics.height() + lineGap, width, detailMetrics.height()),
        Qt::AlignLeft, detailMetrics.elidedText(text, Qt::ElideRight, width));
    painter->restore();
}

QSize CheckRowDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                 const QModelIndex& /*index*/) const
{
    // Every row has two lines, an empty detail too, so all rows are as high.
    const int height =
        QFontMetrics(nameFont()).height() + lineGap + QFontMetrics(detailFont()).height() + rowGap;
    // The hint ignores the row's content, so a longer or empty detail never changes a row's
    // height.
    return {1, height};
}

} // namespace corvane
