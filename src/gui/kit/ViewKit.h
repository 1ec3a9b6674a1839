#pragma once

#include "gui/kit/Presentation.h"
#include "gui/kit/TextStyles.h"

#include <QFont>
#include <QString>

#include <optional>

class QBoxLayout;
class QFrame;
class QLabel;
class QPalette;
class QWidget;

// Small builders shared by the views. Every label they make shows its text literally: server and
// profile texts must never be taken as markup. Labels carry the symbol name and colour role they
// were given as properties, so tests can read what is shown without comparing pixels.
namespace corvane::viewkit {

// On Wayland the compositor alone places windows, and Qt sees neither the bars' exclusive
// zones nor where a window will go.
[[nodiscard]] bool compositorPlacesWindows();

[[nodiscard]] QLabel* text(const QString& text, const QFont& font,
                           std::optional<ColorRole> role = std::nullopt);
[[nodiscard]] QLabel* text(const QString& text, TextStyle style,
                           std::optional<ColorRole> role = std::nullopt);
// The icon alone; no role means the default text colour.
[[nodiscard]] QLabel* symbol(const QString& name, std::optional<ColorRole> role, int side);
// Draws another icon into a label made by symbol(), at its size; nothing when it shows that one.
void setSymbol(QLabel* label, const QString& name, std::optional<ColorRole> role);
// An icon followed by a text, both in one colour, as one widget.
[[nodiscard]] QWidget* symbolText(const QString& symbolName, const QString& text, const QFont& font,
                                  std::optional<ColorRole> role = std::nullopt);
[[nodiscard]] int symbolSide(const QFont& font);
[[nodiscard]] QFrame* divider(int leftInset = 0);
// Text in a colour role's colour, kept in it when the desktop's palette changes.
void setTextColor(QWidget* widget, std::optional<ColorRole> role);
// Back to the given palette, no longer following a colour role.
void clearTextColor(QWidget* widget, const QPalette& palette);
// A tooltip that shows the text as written: tooltips take anything that looks like markup as
// rich text, so server and profile texts are escaped, and reordering characters are shown as
// visibleText shows them.
[[nodiscard]] QString plainToolTip(const QString& text);
void setPadding(QBoxLayout* layout, int horizontal, int top, int bottom);

} // namespace corvane::viewkit
