/*
 * Paints a push button by hand: a rounded fill in the palette's prominent colour, a focus ring
 * around it and centred text. fillColor and textColor choose the colours from the enabled and
 * pressed state, and paintEvent draws with both, so a change to either shows up here.
 */
#include "gui/settings/ProminentButton.h"

#include "gui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace corvane {

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
}

QColor ProminentButton::fillColor() const
{
    QColor fill = palette::prominentFill(palette());
    // A disabled button takes the disabled button colour even while pressed: this check comes
    // before the darkening.
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::Button);
    if (isDown())
        fill = fill.darker(115);
    return fill;
}

QColor ProminentButton::textColor() const
{
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::ButtonText);
    return palette().color(QPalette::HighlightedText);
}

void ProminentButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5 px inset frees a band around the fill; the ring's 1.5 px pen, centred 0.75 px in,
    // covers exactly that band, from 0 to 1.5 px.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    painter.fillPath(shape, fillColor());
    if (hasFocus()) {
        // The ring stands off the fill, in the text colour of the window around it.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
    painter.setPen(textColor());
    painter.setFont(font());
    // With TextShowMnemonic, an "&" in the text underlines the shortcut letter instead of being
    // drawn.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

} // namespace corvane
