/*
 * Derives the app's colours from a QPalette. A contrast ratio is built on sRGB relative luminance,
 * and a search moves a colour toward black or white until it reaches a given ratio. Role colours
 * are picked by whether the window background is dark. Two fixed palettes, light and dark, are
 * each built from one set of colours. platformPalette and choosePalette decide, from the theme
 * asked for, the desktop and the colour-scheme preferences, whether the platform's palette or one
 * of the fixed ones is used, and readableText adjusts a single role of a theme palette to stay
 * legible.
 */
#include "gui/kit/Palette.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace corvane::palette {

namespace {

// A linear blend per RGB channel: towardsB 0 gives a, 1 gives b, 0.35 moves a 35% of the way. The
// result is opaque, so any alpha of a or b is dropped.
QColor mix(const QColor& a, const QColor& b, qreal towardsB)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * towardsB,
                            a.greenF() + (b.greenF() - a.greenF()) * towardsB,
                            a.blueF() + (b.blueF() - a.blueF()) * towardsB);
}

double luminance(const QColor& color)
{
    // Linearises one sRGB channel in 0..1: below the 0.03928 knee it is a straight scale, above it
    // a 2.4 power curve.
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
    // The lighter luminance goes on top, so the order of a and b does not matter and the ratio
    // runs from 1 for equal colours to 21 for black on white (1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor& color, const QColor& other, double ratio)
{
    // Away from the other colour: darker on a light one, lighter on a dark one.
    const QColor target = luminance(other) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor out = color.toRgb();
    // Each step mixes from the original colour, not from the last result, by step/40 toward the
    // target, and the loop stops at the first step that reaches ratio. A colour already at ratio
    // comes back unchanged. At step 40 it is pure black or white, and if that still falls short it
    // is returned below ratio.
    for (int step = 1; step <= 40 && contrast(out, other) < ratio; ++step)
        out = mix(color.toRgb(), target, step / 40.0);
    return out;
}

QColor prominentFill(const QPalette& palette)
{
    // The highlight is brought to 4.6:1 against the highlighted text drawn on it.
    return withContrast(palette.color(QPalette::Highlight),
                        palette.color(QPalette::HighlightedText), 4.6);
}

QColor controlEdge(const QPalette& palette)
{
    // 3:1 against the lighter (on a dark theme: darker) of the two backgrounds it sits between.
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    // Starts halfway between text and window colour, is pushed to 3.2 against the window, and then
    // the base step runs on that result.
    const QColor start = mix(palette.color(QPalette::WindowText), window, 0.5);
    const QColor edge = withContrast(start, window, 3.2);
    return withContrast(edge, base, 3.2);
}

bool isDark(const QPalette& palette)
{
    // Lightness is 0..255 and below 128 counts as dark, so the light palette's window (0xef, 239)
    // is light and the dark palette's (0x2d, 45) is dark.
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
        // The accent is the palette's own highlight, with no contrast adjustment.
        return palette.color(QPalette::Highlight);
    }
    // Reached only for a value outside the enum's cases.
    return palette.color(QPalette::WindowText);
}

QColor color(ColorRole role)
{
    // Reads the application palette at the call, so the result follows a later palette change only
    // when called again.
    return color(role, QGuiApplication::palette());
}

QColor quaternaryFill(const QPalette& palette)
{
    QColor fill = palette.color(QPalette::WindowText);
    // A translucent wash of the text colour, 16% opaque on dark palettes and 10% on light ones.
    fill.setAlphaF(isDark(palette) ? 0.16f : 0.10f);
    return fill;
}

} // namespace corvane::palette

namespace corvane::palette {

namespace {

// Every colour group gets the same colours, but disabled text.
QPalette built(const QColor& window, const QColor& windowText, const QColor& base,
               const QColor& alternateBase, const QColor& button, const QColor& highlight,
               const QColor& placeholder, const QColor& link, const QColor& linkVisited,
               const QColor& toolTipBase, const QColor& disabledText, bool dark)
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // In the Disabled group the text roles take disabledText, the field takes the window
        // colour and the highlight sits halfway toward the window.
        const bool off = group == QPalette::Disabled;
        const QColor text = off ? disabledText : windowText;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, off ? window : base);
        p.setColor(group, QPalette::AlternateBase, alternateBase);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, off ? disabledText : placeholder);
        p.setColor(group, QPalette::Highlight, off ? mix(highlight, window, 0.5) : highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, link);
        p.setColor(group, QPalette::LinkVisited, linkVisited);
        p.setColor(group, QPalette::ToolTipBase, toolTipBase);
        p.setColor(group, QPalette::ToolTipText, windowText);
        // The bevel shades Fusion draws frames, grooves and handles with.
        p.setColor(group, QPalette::Light, dark ? button.lighter(150) : QColor(Qt::white));
        p.setColor(group, QPalette::Midlight, dark ? button.lighter(125) : button.lighter(110));
        p.setColor(group, QPalette::Mid, dark ? button.darker(140) : button.darker(130));
        p.setColor(group, QPalette::Dark, dark ? button.darker(180) : button.darker(150));
        p.setColor(group, QPalette::Shadow,
                   dark ? QColor(0x0a, 0x0a, 0x0c) : QColor(0x76, 0x76, 0x76));
    }
    return p;
}

} // namespace

const char* paletteChoiceName(PaletteChoice choice)
{
    switch (choice) {
    case PaletteChoice::platform:
        return "platform";
    case PaletteChoice::light:
        return "light";
    case PaletteChoice::dark:
        return "dark";
    }
    // Values outside the enum fall back to the platform name.
    return "platform";
}

bool isQtDefault(const QPalette& palette)
{
    // True only when all four roles equal these fixed colours; any one differing makes the palette
    // count as the theme's own.
    return palette.color(QPalette::Window) == QColor(0xef, 0xef, 0xef) &&
           palette.color(QPalette::Base) == QColor(Qt::white) &&
           palette.color(QPalette::Text) == QColor(Qt::black) &&
           palette.color(QPalette::Highlight) == QColor(0x30, 0x8c, 0xc6);
}

PlatformPalette platformPalette(const QString& requestedTheme, const QString& desktop,
                                bool ownColours)
{
    // When the theme brings no colours of its own, the platform gives nothing to use.
    if (!ownColours)
        return PlatformPalette::none;
    // Only the part before the first colon is used, trimmed and lower-cased. "KDE:x" gives "kde"
    // and startOnly; "gtk3" or any other name gives live.
    const QString requested = requestedTheme.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    if (!requested.isEmpty())
        return requested == QLatin1String("kde") ? PlatformPalette::startOnly
                                                 : PlatformPalette::live;
    // Unasked, Qt takes its KDE theme on KDE and its GTK theme on GTK desktops.
    const QStringList desktops = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Desktop names are split at colons and matched without case, so "ubuntu:KDE" gives startOnly
    // and "GNOME" gives live.
    for (const QString& name : desktops)
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return PlatformPalette::startOnly;
    return PlatformPalette::live;
}

PaletteChoice choosePalette(PlatformPalette platform, ColorScheme portal, ColorScheme kde,
                            bool platformIsDark)
{
    // A live theme follows the desktop itself, so its palette is kept as is.
    if (platform == PlatformPalette::live)
        return PaletteChoice::platform;
    // The portal's preference wins; the KDE setting counts only when the portal has none.
    const ColorScheme wanted = portal != ColorScheme::noPreference ? portal : kde;
    // A start-only theme is kept while nothing is wanted or its darkness matches the wanted
    // scheme. Dark wanted on a dark theme keeps it; dark wanted on a light theme gives the dark
    // palette.
    if (platform == PlatformPalette::startOnly &&
        (wanted == ColorScheme::noPreference || (wanted == ColorScheme::dark) == platformIsDark))
        return PaletteChoice::platform;
    // Otherwise, including PlatformPalette::none with no preference, the light palette is used
    // unless dark is wanted.
    return wanted == ColorScheme::dark ? PaletteChoice::dark : PaletteChoice::light;
}

QPalette lightPalette()
{
    // Arguments follow built's order: window, window text, base, alternate base, button,
    // highlight, placeholder, link, visited link, tooltip base, disabled text.
    return built(QColor(0xef, 0xef, 0xef), QColor(0x1d, 0x1d, 0x1f), QColor(Qt::white),
                 QColor(0xf5, 0xf5, 0xf5), QColor(0xef, 0xef, 0xef), QColor(0x1f, 0x63, 0xb5),
                 QColor(0x6b, 0x6b, 0x70), QColor(0x1a, 0x5f, 0xb4), QColor(0x70, 0x37, 0x8f),
                 QColor(0xff, 0xff, 0xdc), QColor(0x8c, 0x8c, 0x90), false);
}

QPalette darkPalette()
{
    return built(QColor(0x2d, 0x2d, 0x30), QColor(0xec, 0xec, 0xec), QColor(0x1f, 0x1f, 0x22),
                 QColor(0x28, 0x28, 0x2b), QColor(0x38, 0x38, 0x3c), QColor(0x1f, 0x63, 0xb5),
                 QColor(0xa0, 0xa0, 0xa6), QColor(0x8a, 0xb8, 0xf0), QColor(0xc8, 0x9b, 0xe0),
                 QColor(0x3a, 0x3a, 0x3e), QColor(0x7a, 0x7a, 0x80), true);
}

QColor readableText(const QPalette& palette, QPalette::ColorRole role, QPalette::ColorGroup group)
{
    const QColor base = palette.color(group, QPalette::Base);
    const QColor given = palette.color(group, role);
    // As drawn: a translucent colour over the field.
    QColor out = mix(base, given, given.alphaF());
    QList<QColor> behind{base};
    // Links also sit on the window's background, in labels.
    if (role != QPalette::PlaceholderText)
        behind.append(palette.color(group, QPalette::Window));
    // Each background is checked in turn against the current result, so the window check for links
    // runs on what the base check produced. A result below 4.5 is pushed to 4.6.
    for (const QColor& background : behind)
        if (contrast(out, background) < 4.5)
            out = withContrast(out, background, 4.6);
    return out;
}

} // namespace corvane::palette
