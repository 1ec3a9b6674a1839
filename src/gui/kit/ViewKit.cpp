/*
 * Small builders for labels, symbols and dividers whose colours come from the application palette;
 * each one that sets a colour registers a recolour function with PaletteFollower, so it is redone
 * when the palette changes. The dynamic properties "symbol" and "colorRole" record what a widget
 * shows, and setSymbol compares them to skip redrawing.
 */
#include "gui/kit/ViewKit.h"

#include "gui/kit/Palette.h"
#include "gui/kit/PaletteFollower.h"
#include "gui/kit/Symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>

namespace corvane::viewkit {

bool compositorPlacesWindows()
{
    // Any platform name beginning with "wayland", such as "wayland-egl", counts.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void setTextColor(QWidget* widget, std::optional<ColorRole> role)
{
    // Without a role the palette is left alone and nothing is registered, so an earlier follow
    // stays in place.
    if (!role)
        return;
    QPalette p = widget->palette();
    // Taken from the application palette, not the widget's, so the colour set here never feeds
    // back into the next lookup.
    const QColor c = palette::color(*role, QApplication::palette());
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    widget->setPalette(p);
    widget->setProperty("colorRole", colorRoleName(*role));
    // follow replaces any earlier function, so repeated calls, including this lambda's own, keep
    // one registration.
    PaletteFollower::follow(widget, [role](QWidget* w) { setTextColor(w, role); });
}

void clearTextColor(QWidget* widget, const QPalette& palette)
{
    // Unfollowed first, so a later palette change does not reapply the role over the palette given
    // here.
    PaletteFollower::unfollow(widget);
    widget->setPalette(palette);
    widget->setProperty("colorRole", QVariant());
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Reorder controls are escaped, then the text is wrapped as rich text so markup in it shows
    // literally; empty text gives an empty string, which shows no tooltip.
    return Qt::convertFromPlainText(visibleText(text), Qt::WhiteSpaceNormal);
}

QLabel* text(const QString& text, const QFont& font, std::optional<ColorRole> role)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, role);
    return label;
}

QLabel* text(const QString& text, TextStyle style, std::optional<ColorRole> role)
{
    return viewkit::text(text, textstyles::font(style), role);
}

int symbolSide(const QFont& font)
{
    // One pixel under the line height, never below 10: a height of 17 gives 16.
    return std::max(10, QFontMetrics(font).height() - 1);
}

QLabel* symbol(const QString& name, std::optional<ColorRole> role, int side)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFixedSize(side, side);
    setSymbol(label, name, role);
    return label;
}

void setSymbol(QLabel* label, const QString& name, std::optional<ColorRole> role)
{
    const QString roleName = role ? colorRoleName(*role) : QString();
    // Redraws only when there is no pixmap yet or the name or role changed; the follower's
    // function clears "symbol" to force a redraw.
    if (!label->pixmap().isNull() && label->property("symbol").toString() == name &&
        label->property("colorRole").toString() == roleName)
        return;
    const QColor tint = role ? palette::color(*role, QApplication::palette())
                             : QApplication::palette().color(QPalette::WindowText);
    // Without an application object the ratio falls back to 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap's side is the label's width, so the label must already be sized, as symbol() does
    // before calling here.
    label->setPixmap(symbols::pixmap(name, tint, label->width(), ratio));
    label->setProperty("symbol", name);
    label->setProperty("colorRole", roleName);
    PaletteFollower::follow(label, [name, role](QWidget* w) {
        auto* symbolLabel = static_cast<QLabel*>(w);
        symbolLabel->setProperty("symbol", QVariant()); // draw it again in the new tint
        setSymbol(symbolLabel, name, role);
    });
}

QWidget* symbolText(const QString& symbolName, const QString& text, const QFont& font,
                    std::optional<ColorRole> role)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    QLabel* icon = symbol(symbolName, role, symbolSide(font));
    icon->setObjectName(QStringLiteral("symbol"));
    QLabel* label = viewkit::text(text, font, role);
    label->setObjectName(QStringLiteral("text"));
    row->addWidget(icon);
    row->addWidget(label);
    box->setProperty("symbol", symbolName);
    // The container repeats its children's symbol and role as properties of its own.
    box->setProperty("colorRole", role ? colorRoleName(*role) : QString());
    return box;
}

QFrame* divider(int leftInset)
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    auto tint = [](QWidget* w) {
        QPalette p = w->palette();
        QColor c = QApplication::palette().color(QPalette::WindowText);
        // Window text at 15% alpha keeps the line faint on both light and dark palettes.
        c.setAlphaF(0.15f);
        p.setColor(QPalette::WindowText, c);
        w->setPalette(p);
    };
    tint(line);
    PaletteFollower::follow(line, tint);
    line->setContentsMargins(leftInset, 0, 0, 0);
    // When wrapped, the line's own margin is reset and the inset moves to the holder's layout.
    if (leftInset > 0) {
        // An inset line: an empty margin on the left, the line on the rest.
        auto* holder = new QFrame;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(leftInset, 0, 0, 0);
        row->setSpacing(0);
        line->setContentsMargins(0, 0, 0, 0);
        row->addWidget(line);
        holder->setFixedHeight(1);
        holder->setObjectName(QStringLiteral("insetDivider"));
        return holder;
    }
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

void setPadding(QBoxLayout* layout, int horizontal, int top, int bottom)
{
    // The same inset on the left and right.
    layout->setContentsMargins(horizontal, top, horizontal, bottom);
}

} // namespace corvane::viewkit
