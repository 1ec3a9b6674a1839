#pragma once

#include <QFont>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

namespace corvane {

// Paints a server's row of FleetModel as the panel shows it: the status symbol, the name (bold
// for the selected server) with the snooze mark after it, the host with the mark of an old
// report, a spinner while it refreshes, the count of good checks over the uptime, and the
// selected server's check mark. Names give way to the trailing parts and end in "…".
class FleetRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Where each part of a row goes; an empty rectangle is a part the row does not show.
    struct RowLayout
    {
        QRect icon, name, snoozeMark, host, staleMark, spinner, summary, uptime, checkmark;
        QString nameShown, hostShown;
    };

    // Rows are at least this tall, so that three fit the panel's list whole.
    static constexpr int minimumRowHeight = 56;

    explicit FleetRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;
    [[nodiscard]] RowLayout layout(const QRect& rect, const QModelIndex& index) const;

    // The row under the pointer and the one pressed, shaded as the pointer leaves them.
    void setHovered(const QModelIndex& index) { m_hovered = index; }
    void setPressed(const QModelIndex& index) { m_pressed = index; }
    [[nodiscard]] QModelIndex hovered() const { return m_hovered; }
    void setSpinnerStep(int step) { m_step = step; }
    // Fonts follow the desktop's; call after it changes.
    void updateFonts();

private:
    QFont m_body;
    QFont m_bold;
    QFont m_caption;
    QFont m_mark;
    int m_height = minimumRowHeight;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_pressed;
    int m_step = 0;
};

} // namespace corvane
