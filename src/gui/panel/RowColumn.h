#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane {

// A column of rows, each at its own height, placed without a layout. In a box layout a row
// that shows a spinner or a new count makes the whole column lay out again, once per change:
// with hundreds of servers that is most of a refresh's cost. Here a row lays itself out, and
// the column only moves rows when a row's height changed.
class RowColumn : public QWidget
{
    Q_OBJECT

public:
    explicit RowColumn(int spacing, QWidget* parent = nullptr);

    // The rows in order; they become children of the column. Rows left out are not deleted.
    void setRows(const QList<QWidget*>& rows);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QList<QPointer<QWidget>> m_rows;
    int m_spacing;
    int m_height = 0;
};

} // namespace corvane
