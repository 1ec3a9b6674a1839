/*
 * Draws one server's status over a time range as a horizontal bar. setSegments stores the range
 * and segments and repaints only on a change. paintEvent maps each segment's start and end
 * linearly onto the bar's width. The static fill is shared with swatch, which paints one status
 * into a square pixmap for legends, so a legend matches the bar.
 */
#include "gui/history/HistoryStrip.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Presentation.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

HistoryStrip::HistoryStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("historyStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryStrip::setSegments(const QDateTime& from, const QDateTime& to,
                               const QList<HistorySegment>& segments)
{
    if (from == m_from && to == m_to && segments == m_segments)
        return;
    m_from = from;
    m_to = to;
    m_segments = segments;
    update();
}

QSize HistoryStrip::sizeHint() const
{
    // The height is one text line plus the 2 pixels that paintEvent takes off both the top and the
    // bottom.
    return {360, fontMetrics().height() + 4};
}

QSize HistoryStrip::minimumSizeHint() const
{
    return {120, fontMetrics().height() + 4};
}

void HistoryStrip::fill(QPainter& painter, const QRectF& rect, std::optional<HealthStatus> status,
                        const QPalette& palette)
{
    if (status) {
        painter.fillRect(rect, palette::color(color(*status), palette));
        return;
    }
    // Unknown is never a pale status colour: a neutral ground with a hatch reads as "no data"
    // on light and dark palettes alike.
    const QColor gray = palette::color(noDataColor(), palette);
    QColor ground = gray;
    ground.setAlphaF(0.18);
    painter.fillRect(rect, ground);
    QColor hatch = gray;
    hatch.setAlphaF(0.6);
    QBrush lines(hatch, Qt::BDiagPattern);
    painter.save();
    painter.setBrushOrigin(rect.topLeft());
    painter.fillRect(rect, lines);
    painter.restore();
}

QPixmap HistoryStrip::swatch(std::optional<HealthStatus> status, int side, const QPalette& palette,
                             qreal ratio)
{
    // The pixmap holds side × ratio device pixels but paints in side logical units; side 12 at
    // ratio 2 is 24×24 pixels.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A transparent base lets the unknown fill's translucent ground blend with whatever lies under
    // the label.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    fill(painter, QRectF(0, 0, side, side), status, palette);
    return pixmap;
}

void HistoryStrip::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRectF bar = QRectF(rect()).adjusted(0, 2, 0, -2);
    const qint64 span = m_from.msecsTo(m_to);
    // A zero or reversed range, or no segments at all, draws the whole bar as unknown.
    if (span <= 0 || m_segments.isEmpty()) {
        fill(painter, bar, std::nullopt, palette());
        return;
    }
    // A linear map: over a 24 h span, a time 6 h after the start lands a quarter of the way
    // across.
    const auto xOf = [&](const QDateTime& time) {
        return bar.left() + bar.width() * double(m_from.msecsTo(time)) / double(span);
    };
    for (const HistorySegment& segment : m_segments) {
        // Later segments paint over earlier ones where they overlap, such as a failure widened to
        // one pixel.
        QRectF part(QPointF(xOf(segment.from), bar.top()), QPointF(xOf(segment.to), bar.bottom()));
        // A short failure still shows: at least one device pixel wide.
        if (segment.status && *segment.status != HealthStatus::ok && part.width() < 1.0)
            part.setWidth(1.0);
        fill(painter, part, segment.status, palette());
    }
    // A half-opacity grey outline, inset half a pixel so that the 1-pixel pen covers whole pixels.
    QColor edge = palette::color(ColorRole::gray, palette());
    edge.setAlphaF(0.5);
    painter.setPen(QPen(edge, 1));
    painter.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace corvane
