#pragma once

#include "gui/kit/Presentation.h"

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

} // namespace corvane::palette
