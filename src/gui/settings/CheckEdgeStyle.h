#pragma once

#include <QProxyStyle>

namespace corvane {

// The application's style, with an unchecked check box drawn inside an edge that stands out
// from the window and the field colours. Dark palettes otherwise get an edge barely darker than
// the window.
class CheckEdgeStyle : public QProxyStyle
{
    Q_OBJECT

public:
    CheckEdgeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace corvane
