#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace corvane {

// Paints the rows of SelectedHealthModel: the uptime row, the two headings, service rows and
// group rows. Names that do not fit end in "…"; the status text at the right stays whole.
class SelectedHealthDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SelectedHealthDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;

    // Fonts follow the desktop's; call after it changes.
    void updateFonts();

private:
    QFont m_medium;
    QFont m_mono;
    QFont m_regular;
    QFont m_heading;
    QFont m_caption;
    QFont m_badge;
    int m_heights[5] = {};
};

} // namespace corvane
