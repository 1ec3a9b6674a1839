/*
 * Paints the five row kinds of SelectedHealthModel from the model's roles (kind, name, value,
 * symbol, colour and required flag) and gives each kind a fixed height. The heights come from font
 * metrics in updateFonts, with the same paddings that paint uses, so both must change together.
 * Each row is laid out from the right: the value is drawn whole, then the REQUIRED badge or
 * symbol, and the name is elided into whatever width is left. Colours are read from the
 * application palette on every paint, so palette changes show on the next repaint.
 */
#include "gui/panel/SelectedHealthDelegate.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/SelectedHealthModel.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"
#include "gui/kit/TextStyles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

using Kind = SelectedHealthModel::Kind;
// Inset in pixels of every row's content from the view's left and right edges.
constexpr int kPad = 14;

QColor tint(const QModelIndex& index)
{
    // The model passes the colour as the integer of a ColorRole, which is turned into a colour of
    // the current application palette.
    return palette::color(
        static_cast<ColorRole>(index.data(SelectedHealthModel::ColorValueRole).toInt()),
        QApplication::palette());
}

QColor lineColor()
{
    // Dividers are the text colour at 15% opacity, so they follow light and dark palettes alike.
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    return c;
}

// Draws text at the right edge of the box and returns the box left of it.
QRect drawRight(QPainter* painter, QRect box, const QString& text, const QFont& font,
                const QColor& color)
{
    const QFontMetrics metrics(font);
    // The text is measured at its full width and never elided. For example, with box.right() at
    // 300 and a width of 60, it is drawn over x 241 to 300 and the returned box ends at 240.
    const int width = metrics.horizontalAdvance(text);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(QRect(box.right() - width + 1, box.top(), width, box.height()),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    box.setRight(box.right() - width);
    return box;
}

void drawElided(QPainter* painter, const QRect& box, const QString& text, const QFont& font,
                const QColor& color)
{
    const QFontMetrics metrics(font);
    QString line = text;
    // Line feeds become spaces so a multi-line name still fits on one row. A negative width is
    // clamped to 0 before eliding.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      metrics.elidedText(line, Qt::ElideRight, std::max(0, box.width())));
}

} // namespace

SelectedHealthDelegate::SelectedHealthDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    updateFonts();
}

void SelectedHealthDelegate::updateFonts()
{
    m_medium = textstyles::systemFont(12, QFont::Medium);
    m_mono = textstyles::systemFont(12, QFont::Medium, true);
    m_regular = textstyles::systemFont(12, QFont::Normal);
    m_heading = textstyles::font(TextStyle::captionBold);
    m_caption = textstyles::font(TextStyle::caption);
    m_badge = textstyles::systemFont(9, QFont::Bold);
    const auto line = [](const QFont& f) { return QFontMetrics(f).height(); };
    // Paddings as the rows had them, plus one for the divider a row draws at its bottom or top.
    m_heights[int(Kind::uptime)] = 10 + std::max(line(m_medium), line(m_mono)) + 10 + 1;
    m_heights[int(Kind::servicesHeading)] = 8 + line(m_heading) + 8;
    m_heights[int(Kind::groupsHeading)] = 1 + 8 + line(m_heading) + 8;
    // Service rows draw no divider, so they get no extra pixel. With a 15 px line, a service row
    // is 5 + 15 + 5 = 25 and the uptime row is 10 + 15 + 10 + 1 = 36.
    m_heights[int(Kind::service)] = 5 + std::max(line(m_regular), line(m_caption)) + 5;
    m_heights[int(Kind::group)] = 8 + std::max(line(m_medium), line(m_caption)) + 8 + 1;
}

QSize SelectedHealthDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const int k = index.data(SelectedHealthModel::KindRole).toInt();
    // A kind outside 0 to 4 is clamped onto a valid height entry, and the width falls back to 1
    // when the view gives none.
    return {option.rect.width() > 0 ? option.rect.width() : 1, m_heights[std::clamp(k, 0, 4)]};
}

void SelectedHealthDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    // Saving and restoring the painter keeps the font, pen, brush and render hints set below from
    // carrying over to the next item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto kind = static_cast<Kind>(index.data(SelectedHealthModel::KindRole).toInt());
    const QPalette& pal = QApplication::palette();
    const QColor text = pal.color(QPalette::WindowText);
    const QColor secondary = palette::color(ColorRole::secondary, pal);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString value = index.data(SelectedHealthModel::ValueRole).toString();
    QRect box = option.rect;

    // The keyboard-focused row gets the same shade as a focused RowFrame: alpha 0.10, 4 px inset
    // and 6 px corners.
    if (option.state & QStyle::State_HasFocus) {
        QColor shade = text;
        shade.setAlphaF(0.10f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(shade);
        painter->drawRoundedRect(QRectF(box).adjusted(4, 0, -4, 0), 6, 6);
    }

    switch (kind) {
    case Kind::uptime: {
        // The divider takes the row's last pixel line, which is why the bottom padding below is
        // 11: 10 plus that line.
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), lineColor());
        box.adjust(kPad, 10, -kPad, -11);
        const int side = viewkit::symbolSide(m_medium);
        symbols::paint(*painter, index.data(SelectedHealthModel::SymbolRole).toString(),
                       QRectF(box.left(), box.center().y() - side / 2.0, side, side), tint(index));
        box.setLeft(box.left() + side + 8);
        // The value keeps its full width on the right, and the name gets the width that remains,
        // less an 8 px gap.
        box = drawRight(painter, box, value, m_mono, secondary);
        drawElided(painter, box.adjusted(0, 0, -8, 0), name, m_medium, text);
        break;
    }
    case Kind::groupsHeading:
        // The groups heading draws its divider along its top and moves its box down one pixel,
        // then falls through to share the services heading's drawing.
        painter->fillRect(QRect(box.left(), box.top(), box.width(), 1), lineColor());
        box.setTop(box.top() + 1);
        [[fallthrough]];
    case Kind::servicesHeading:
        drawElided(painter, box.adjusted(kPad, 8, -kPad, -8), name, m_heading, secondary);
        break;
    case Kind::service: {
        box.adjust(kPad, 5, -kPad, -5);
        const int side = viewkit::symbolSide(m_regular);
        symbols::paint(*painter, index.data(SelectedHealthModel::SymbolRole).toString(),
                       QRectF(box.left(), box.center().y() - side / 2.0, side, side), tint(index));
        box.setLeft(box.left() + side + 8);
        box = drawRight(painter, box, value, m_caption, secondary);
        // The badge sits 8 px left of the value, and the name ends 8 px before the badge, or
        // before the value when there is no badge.
        if (index.data(SelectedHealthModel::RequiredRole).toBool()) {
            box.setRight(box.right() - 8);
            box = drawRight(painter, box, QStringLiteral("REQUIRED"), m_badge,
                            palette::color(ColorRole::orange, pal));
        }
        drawElided(painter, box.adjusted(0, 0, -8, 0), name, m_regular, text);
        break;
    }
    case Kind::group: {
        QColor line = lineColor();
        // The group divider starts kPad in from the left and runs on to the right edge.
        painter->fillRect(QRect(box.left() + kPad, box.bottom(), box.width() - kPad, 1), line);
        box.adjust(kPad, 8, -kPad, -9);
        const QColor status = tint(index);
        // Unlike service rows, a group's value and symbol are both drawn in the status colour.
        box = drawRight(painter, box, value, m_caption, status);
        const int side = viewkit::symbolSide(m_caption);
        box.setRight(box.right() - 5);
        // The symbol is right-aligned 5 px left of the value; the +1 is needed because
        // QRect::right() is inclusive.
        symbols::paint(*painter, index.data(SelectedHealthModel::SymbolRole).toString(),
                       QRectF(box.right() - side + 1, box.center().y() - side / 2.0, side, side),
                       status);
        box.setRight(box.right() - side - 8);
        drawElided(painter, box, name, m_medium, text);
        break;
    }
    }
    // Matches the save at the top, so every branch leaves the painter as it found it.
    painter->restore();
}

} // namespace corvane
