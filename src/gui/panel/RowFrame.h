#pragma once

#include <QFrame>
#include <QPoint>

namespace corvane {

// A row whose whole rectangle answers clicks and context-menu clicks, the empty middle too. A
// clickable row takes keyboard focus: Return or Space clicks it, the arrow keys move to the row
// above or below, the Menu key or Shift+F10 opens its context menu.
class RowFrame : public QFrame
{
    Q_OBJECT

public:
    explicit RowFrame(bool clickable, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();
    void menuRequested(QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool m_clickable;
    bool m_pressed = false;
    // Kept from hover events rather than underMouse(): a context menu takes the pointer, and
    // the row is not told when it is left meanwhile, so it would stay shaded beside the next one.
    bool m_hovered = false;
};

} // namespace corvane
