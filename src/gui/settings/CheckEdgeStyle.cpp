/*
 * A proxy style that draws a one-pixel outline, in the palette's control-edge colour, over every
 * checkbox indicator. It wraps a new instance of the application's current style, created by name,
 * and lets that style draw everything first.
 */
#include "gui/settings/CheckEdgeStyle.h"

#include "gui/kit/Palette.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace corvane {

CheckEdgeStyle::CheckEdgeStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

void CheckEdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The base style draws the indicator; only checkboxes get the outline over it.
    if (element != PE_IndicatorCheckBox)
        return;
    painter->save();
    // Antialiasing is off so the one-pixel edge stays sharp.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(palette::controlEdge(option->palette));
    // The rectangle is shrunk by one pixel because a pen outline covers one pixel past the width
    // and height.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace corvane
