/*
 * Turns a layout size in units into a point size relative to the desktop font, taking 13 units as
 * that font's own size, and builds each TextStyle's font from it. Sizes at or above body scale in
 * proportion; smaller ones are held above a readability floor.
 */
#include "gui/kit/TextStyles.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

namespace corvane::textstyles {

namespace {

constexpr qreal kBodyUnits = 13.0;

qreal scaled(qreal units, const QFont& base)
{
    // A font sized in pixels reports a point size of -1, so 10 pt is assumed in that case.
    const qreal basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    const qreal proportional = units * basePoints / kBodyUnits;
    if (units >= kBodyUnits)
        return proportional;
    // Captions shrink with a small desktop font only down to what stays readable (8 pt for the
    // smallest), never past the body size, and keep their order.
    const qreal floor = std::min(basePoints, 8.0 + std::max<qreal>(0.0, units - 10.0) * 0.5);
    return std::max(proportional, floor);
}

} // namespace

QFont font(TextStyle style, const QFont& base)
{
    switch (style) {
    case TextStyle::body:
        return systemFont(13, QFont::Normal, false, base);
    case TextStyle::headline:
        return systemFont(13, QFont::Bold, false, base);
    case TextStyle::title2:
        return systemFont(17, QFont::Normal, false, base);
    case TextStyle::title3:
        return systemFont(15, QFont::Normal, false, base);
    case TextStyle::caption:
        return systemFont(11, QFont::Normal, false, base);
    case TextStyle::captionBold:
        return systemFont(11, QFont::Bold, false, base);
    case TextStyle::caption2:
        return systemFont(10, QFont::Normal, false, base);
    }
    return base;
}

QFont font(TextStyle style)
{
    return font(style, QGuiApplication::font());
}

QFont systemFont(qreal size, QFont::Weight weight, bool monospaced, const QFont& base)
{
    // The monospaced face replaces the base's family, but the size is still scaled from the base.
    QFont out = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
    out.setPointSizeF(scaled(size, base));
    out.setWeight(weight);
    return out;
}

QFont systemFont(qreal size, QFont::Weight weight, bool monospaced)
{
    return systemFont(size, weight, monospaced, QGuiApplication::font());
}

} // namespace corvane::textstyles
