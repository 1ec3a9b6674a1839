#pragma once

#include "gui/kit/Presentation.h"
#include "platform/ColorSchemeWatcher.h"

#include <QColor>
#include <QPalette>

// The colour roles of the views, mapped once onto the current palette. Light and dark palettes
// get their own shades so that status colours keep their contrast on either background.
namespace corvane::palette {

[[nodiscard]] bool isDark(const QPalette& palette);
[[nodiscard]] QColor color(ColorRole role, const QPalette& palette);
// The application palette.
[[nodiscard]] QColor color(ColorRole role);
// The faint fill behind a block of detail text (already at its final opacity).
[[nodiscard]] QColor quaternaryFill(const QPalette& palette);

// The contrast ratio of two opaque colours as WCAG defines it, from 1 to 21.
[[nodiscard]] double contrast(const QColor& a, const QColor& b);
// The colour, darkened or lightened away from the other one just enough to reach the ratio.
[[nodiscard]] QColor withContrast(const QColor& color, const QColor& other, double ratio);
// The fill of a prominent button: the accent, deep enough that its text reads on it.
[[nodiscard]] QColor prominentFill(const QPalette& palette);
// The edge of an unchecked check box, visible against the window and the field background.
[[nodiscard]] QColor controlEdge(const QPalette& palette);

// Where the palette at start came from, which decides how it may be replaced.
enum class PlatformPalette
{
    // Qt's own default colours: no theme gave any.
    none,
    // A theme that read the desktop's colours once, at start (Qt's KDE theme reads kdeglobals).
    startOnly,
    // A theme that keeps its palette up to date itself (Qt's GTK theme, qt6ct, …).
    live
};

enum class PaletteChoice
{
    platform,
    light,
    dark
};

[[nodiscard]] const char* paletteChoiceName(PaletteChoice choice);

// What kind of palette the platform theme gives: from QT_QPA_PLATFORMTHEME, XDG_CURRENT_DESKTOP
// and whether the palette at start is other than Qt's default one.
[[nodiscard]] PlatformPalette platformPalette(const QString& requestedTheme, const QString& desktop,
                                              bool ownColours);
// True when the palette is Qt's default (Fusion's light one), which no theme gave.
[[nodiscard]] bool isQtDefault(const QPalette& palette);
// Which palette the application shows. A live theme is followed as it is; otherwise the portal's
// choice wins over kdeglobals, and the platform's palette stays where it agrees with that choice
// (it has the desktop's own colours). With no theme and no word, the light palette.
[[nodiscard]] PaletteChoice choosePalette(PlatformPalette platform, ColorScheme portal,
                                          ColorScheme kde, bool platformIsDark);

// Our own palettes, for where the platform gives none or a stale one. Every text role reads on
// its background at 4.5:1 or more.
[[nodiscard]] QPalette lightPalette();
[[nodiscard]] QPalette darkPalette();
// The colour a text role must have on this palette: the palette's own where it reads at 4.5:1,
// else that colour pushed away from the background until it does (many themes give placeholder
// text at half opacity, or links in a blue made for light backgrounds). Placeholder text is
// checked on the field background, links on the field and the window backgrounds.
[[nodiscard]] QColor readableText(const QPalette& palette, QPalette::ColorRole role,
                                  QPalette::ColorGroup group = QPalette::Active);

} // namespace corvane::palette
