#include "gui/kit/Palette.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace corvane::palette {

namespace {

QColor mix(const QColor& a, const QColor& b, qreal towardsB)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * towardsB,
                            a.greenF() + (b.greenF() - a.greenF()) * towardsB,
                            a.blueF() + (b.blueF() - a.blueF()) * towardsB);
}

double luminance(const QColor& color)
{
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor& color, const QColor& other, double ratio)
{
    // Away from the other colour: darker on a light one, lighter on a dark one.
    const QColor target = luminance(other) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor out = color.toRgb();
    for (int step = 1; step <= 40 && contrast(out, other) < ratio; ++step)
        out = mix(color.toRgb(), target, step / 40.0);
    return out;
}

QColor prominentFill(const QPalette& palette)
{
    return withContrast(palette.color(QPalette::Highlight),
                        palette.color(QPalette::HighlightedText), 4.6);
}

QColor controlEdge(const QPalette& palette)
{
    // 3:1 against the lighter (on a dark theme: darker) of the two backgrounds it sits between.
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor start = mix(palette.color(QPalette::WindowText), window, 0.5);
    const QColor edge = withContrast(start, window, 3.2);
    return withContrast(edge, base, 3.2);
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor color(ColorRole role, const QPalette& palette)
{
    const bool dark = isDark(palette);
    switch (role) {
    case ColorRole::secondary:
        // Dimmed text, solid so it blends the same on any row background.
        return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.35);
    // Every role is also a text colour (status words, service states, messages): at least
    // 4.5:1 on the window and field backgrounds of light and dark desktops alike.
    case ColorRole::gray:
        return dark ? QColor(0xa5, 0xa5, 0xaa) : QColor(0x68, 0x68, 0x6d);
    case ColorRole::red:
        return dark ? QColor(0xff, 0x80, 0x78) : QColor(0xc0, 0x1c, 0x12);
    case ColorRole::orange:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0x9a, 0x52, 0x00);
    case ColorRole::green:
        return dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x1a, 0x7a, 0x35);
    case ColorRole::accent:
        return palette.color(QPalette::Highlight);
    }
    return palette.color(QPalette::WindowText);
}

QColor color(ColorRole role)
{
    return color(role, QGuiApplication::palette());
}

QColor quaternaryFill(const QPalette& palette)
{
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(isDark(palette) ? 0.16f : 0.10f);
    return fill;
}

} // namespace corvane::palette
