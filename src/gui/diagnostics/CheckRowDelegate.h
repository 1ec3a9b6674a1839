#pragma once

#include <QStyledItemDelegate>

namespace corvane {

// A check row: the status symbol in its colour, the name in medium weight and below it the
// detail's first line in the caption style and the secondary colour, both elided to the width.
class CheckRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowGap = 10;
    static constexpr int lineGap = 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;

    [[nodiscard]] static QFont nameFont();
    [[nodiscard]] static QFont detailFont();
};

} // namespace corvane
