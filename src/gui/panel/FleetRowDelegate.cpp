/*
 * Measures and paints one row of the fleet list. updateFonts derives the four fonts and the cached
 * row height that sizeHint returns. layout() places the icon at the left, then fills from the
 * right edge inward with the check mark, the right-aligned summary/uptime column and the spinner;
 * the name and host lines share whatever width is left. paint() shades the row for press, focus or
 * hover, calls layout() with the same rectangle and draws each part whose box is not empty. The
 * spinner frame comes from setSpinnerStep, because paint never advances it.
 */
#include "gui/panel/FleetRowDelegate.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"
#include "gui/kit/TextStyles.h"
#include "gui/kit/ViewKit.h"
#include "gui/panel/FleetModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Horizontal padding inside each end of the row.
constexpr int kPad = 14;
// Space between neighbouring parts on one line.
constexpr int kGap = 6;
// Vertical space between the name line and the host line.
constexpr int kLineGap = 2;
// Side of the square spinner box.
constexpr int kSpinner = 14;
// Spoke count of the spinner, which is also the number of distinct step values.
constexpr int kSpokes = 8;

QString text(const QModelIndex& index, int role)
{
    return index.data(role).toString();
}

int advance(const QFont& font, const QString& text)
{
    // Empty text measures as zero, so a missing part takes no width and the trailing > 0 test
    // below sees it as absent.
    return text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
}

void drawSpinner(QPainter* painter, const QRect& box, int step, const QColor& color)
{
    painter->save();
    const qreal side = std::min(box.width(), box.height());
    painter->translate(QRectF(box).center());
    QPen pen(color);
    // The pen scales with the box but is never thinner than 1.5; a 14 px box gives 14/9 ≈ 1.56.
    pen.setWidthF(std::max(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = color;
        // Spoke `step` has age 0 and full opacity; older spokes fade. Step 3: spoke 3 has alpha
        // 1.0, spoke 2 has age 1 and alpha 0.9, and spoke 4 has age 7 and alpha 1 − 0.8·7/8 = 0.3.
        // Adding kSpokes keeps the left operand of % non-negative for steps of 0 and up.
        const int age = (step - i + kSpokes) % kSpokes;
        c.setAlphaF(1.0f - 0.8f * static_cast<float>(age) / kSpokes);
        pen.setColor(c);
        painter->setPen(pen);
        painter->save();
        painter->rotate(360.0 * i / kSpokes);
        // Each spoke runs from 22% to 42% of the side out from the centre, so 3.1 to 5.9 px in a
        // 14 px box.
        painter->drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
        painter->restore();
    }
    painter->restore();
}

} // namespace

FleetRowDelegate::FleetRowDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    updateFonts();
}

void FleetRowDelegate::updateFonts()
{
    m_body = textstyles::font(TextStyle::body);
    m_bold = m_body;
    m_bold.setBold(true);
    m_caption = textstyles::font(TextStyle::caption2);
    m_mark = m_caption;
    m_mark.setItalic(true);
    // The first line is sized with the bold font and the icon, so a row keeps its height when
    // selection makes its name bold. The result adds 8 px above and 8 px below, and never falls
    // under minimumRowHeight.
    const int lines = std::max(QFontMetrics(m_bold).height(), viewkit::symbolSide(m_body) + 2) +
                      kLineGap + QFontMetrics(m_caption).height();
    m_height = std::max(minimumRowHeight, 8 + lines + 8);
}

QSize FleetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width follows the view, at least 1. The height is cached, so rows only change height
    // after updateFonts has run.
    return {std::max(1, option.rect.width()), m_height};
}

FleetRowDelegate::RowLayout FleetRowDelegate::layout(const QRect& rect,
                                                     const QModelIndex& index) const
{
    RowLayout l;
    const bool selected = index.data(FleetModel::SelectedRole).toBool();
    const QFont& nameFont = selected ? m_bold : m_body;
    const int nameLine = QFontMetrics(nameFont).height();
    const int captionLine = QFontMetrics(m_caption).height();
    // Centres the two-line text block vertically in the row.
    const int top = rect.top() + (rect.height() - nameLine - kLineGap - captionLine) / 2;
    const int middle = rect.top() + rect.height() / 2;
    int left = rect.left() + kPad;
    // QRect::right() is the last pixel inside, so adding 1 makes `right` one past the edge and
    // `right - w` a box that ends flush with it.
    int right = rect.right() - kPad + 1;

    const int iconSide = viewkit::symbolSide(m_body) + 2;
    l.icon = QRect(left, middle - iconSide / 2, iconSide, iconSide);
    left += iconSide + kGap;

    // The check mark takes the outermost slot, only on the selected row.
    if (selected) {
        const int side = viewkit::symbolSide(m_body);
        l.checkmark = QRect(right - side, middle - side / 2, side, side);
        right -= side + kGap;
    }
    const QString summary = text(index, FleetModel::SummaryRole);
    const QString uptime = text(index, FleetModel::UptimeRole);
    // Summary and uptime stack in one right-aligned column as wide as the wider of the two. With
    // widths 40 and 60, the column is 60 wide and `right` moves left by 66.
    const int trailing = std::max(advance(m_caption, summary), advance(m_caption, uptime));
    if (trailing > 0) {
        const int w = advance(m_caption, summary);
        l.summary = summary.isEmpty() ? QRect() : QRect(right - w, top, w, captionLine);
        const int u = advance(m_caption, uptime);
        l.uptime = uptime.isEmpty()
                       ? QRect()
                       : QRect(right - u, top + captionLine + kLineGap, u, captionLine);
        right -= trailing + kGap;
    }
    // The spinner sits just before that column, only while the row refreshes.
    if (index.data(FleetModel::RefreshingRole).toBool()) {
        l.spinner = QRect(right - kSpinner, middle - kSpinner / 2, kSpinner, kSpinner);
        right -= kSpinner + kGap;
    }

    // The marks keep their width and the name or host before them gives way.
    const int room = std::max(0, right - left);
    const auto line = [&](const QString& full, const QFont& font, const QString& mark, int y,
                          int height, QRect& textBox, QRect& markBox, QString& shown) {
        // A mark is capped at the whole room. The text gets what remains after the mark and one
        // gap: with room 200 and a 50 px mark, the text gets 144. A mark as wide as the room
        // leaves the text 0 px, so it is elided to nothing.
        const int markWidth = std::min(advance(m_mark, mark), room);
        const int textRoom = std::max(0, room - (markWidth > 0 ? markWidth + kGap : 0));
        shown = QFontMetrics(font).elidedText(full, Qt::ElideRight, textRoom);
        const int w = std::min(advance(font, shown), textRoom);
        textBox = QRect(left, y, w, height);
        // The mark follows the text actually shown, not the far end of the room.
        if (markWidth > 0)
            markBox = QRect(left + w + kGap, y, markWidth, height);
    };
    // The first line holds the name, in bold when selected, and the snooze mark.
    line(text(index, FleetModel::NameRole), nameFont, text(index, FleetModel::SnoozeMarkRole), top,
         nameLine, l.name, l.snoozeMark, l.nameShown);
    // The second line holds the host in the caption font, with the stale mark.
    line(text(index, FleetModel::HostRole), m_caption, text(index, FleetModel::StaleMarkRole),
         top + nameLine + kLineGap, captionLine, l.host, l.staleMark, l.hostShown);
    return l;
}

void FleetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = option.palette;
    const QColor textColor = pal.color(QPalette::WindowText);
    const QColor secondary = palette::color(ColorRole::secondary, pal);
    // Hover and press are compared with the persistent indices set from outside; invalid ones
    // match no row.
    const bool pressed = m_pressed.isValid() && index == m_pressed;
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool hovered = m_hovered.isValid() && index == m_hovered;
    if (pressed || focused || hovered) {
        QColor shade = textColor;
        // Pressed shades darkest, then focused, then hovered.
        shade.setAlphaF(pressed ? 0.14f : focused ? 0.10f : 0.06f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(shade);
        // Inset by 4 px at each side, with 6 px corners.
        painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 0, -4, 0), 6, 6);
    }

    // Uses the same rectangle as the view gives, so parts land where layout() reports them.
    const RowLayout l = layout(option.rect, index);
    // The model stores the colour role as an int, which is cast back to ColorRole here.
    const auto role = static_cast<ColorRole>(index.data(FleetModel::ColorRoleRole).toInt());
    symbols::paint(*painter, text(index, FleetModel::SymbolRole), l.icon,
                   palette::color(role, pal));
    const auto draw = [&](const QRect& box, const QString& shown, const QFont& font,
                          const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
        if (box.isEmpty())
            return;
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    const bool selected = index.data(FleetModel::SelectedRole).toBool();
    draw(l.name, l.nameShown, selected ? m_bold : m_body, textColor);
    draw(l.host, l.hostShown, m_caption, secondary);
    const auto mark = [&](const QRect& box, int markRole) {
        if (!box.isEmpty())
            draw(
                box,
                QFontMetrics(m_mark).elidedText(text(index, markRole), Qt::ElideRight, box.width()),
                m_mark, secondary);
    };
    mark(l.snoozeMark, FleetModel::SnoozeMarkRole);
    mark(l.staleMark, FleetModel::StaleMarkRole);
    // Boxes are exactly the text's width at the right edge, so right alignment only guards against
    // rounding.
    draw(l.summary, text(index, FleetModel::SummaryRole), m_caption, secondary, Qt::AlignRight);
    draw(l.uptime, text(index, FleetModel::UptimeRole), m_caption, secondary, Qt::AlignRight);
    if (!l.spinner.isEmpty())
        drawSpinner(painter, l.spinner, m_step, textColor);
    if (!l.checkmark.isEmpty())
        symbols::paint(*painter, QStringLiteral("checkmark"), l.checkmark, textColor);
    // Undoes the antialiasing, pen, brush and font changes made here.
    painter->restore();
}

} // namespace corvane
