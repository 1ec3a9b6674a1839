/*
 * Builds each symbol as one QPainterPath in a 24-unit box, from strokes turned into outlines,
 * discs and polygons combined by union and subtraction so that cut-outs become holes. The builders
 * sit in a static table of name to lambda and run only when path() first asks for a name; path()
 * then caches the result. paint() scales that cached path into a square centred in the given box,
 * and icon() and pixmap() wrap paint() in a SymbolIconEngine or a device-sized pixmap.
 */
#include "gui/kit/Symbols.h"

#include "gui/kit/SymbolIconEngine.h"

#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <cmath>
#include <functional>

namespace corvane::symbols {

namespace {

// Side of the design grid all coordinates below use; paint scales by side / kBox.
constexpr qreal kBox = 24.0;
constexpr qreal kPi = 3.14159265358979323846;

// Turns a centre line into a fillable area of the given width, so strokes can be united with and
// subtracted from filled shapes; simplified() merges the stroke's overlapping subpaths into one
// outline.
QPainterPath outline(const QPainterPath& line, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

// The first point starts the subpath and each later one extends it; an empty list gives an empty
// path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath line;
    bool first = true;
    for (const QPointF& p : points) {
        if (first)
            line.moveTo(p);
        else
            line.lineTo(p);
        first = false;
    }
    return line;
}

QPainterPath disc(QPointF centre, qreal radius)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

// A 1.8-wide stroke on radius 9.5 reaches 10.4 from the centre, inside the 12-unit half box.
QPainterPath ring()
{
    QPainterPath circle;
    circle.addEllipse(QPointF(12, 12), 9.5, 9.5);
    return outline(circle, 1.8);
}

// Radius 10.5 leaves 1.5 units between the disc and the box edge.
QPainterPath filledCircle()
{
    return disc(QPointF(12, 12), 10.5);
}

// The hook ends at y 13.9 with a 2-wide stroke, so its end sits at 14.9; the dot of radius 1.25 at
// 17.2 starts at 15.95, leaving a visible gap.
QPainterPath questionMark()
{
    QPainterPath q;
    q.moveTo(9.2, 9.6);
    q.cubicTo(9.2, 7.6, 10.6, 6.6, 12.1, 6.6);
    q.cubicTo(13.7, 6.6, 14.9, 7.7, 14.9, 9.3);
    q.cubicTo(14.9, 11.4, 12.1, 11.7, 12.1, 13.9);
    return outline(q, 2.0).united(disc(QPointF(12.1, 17.2), 1.25));
}

// arcMoveTo puts the start on the circle; without it arcTo would first draw a line from the path's
// origin. Angles run counter-clockwise from three o'clock, so a negative sweep goes clockwise.
QPainterPath arcLine(QPointF centre, qreal radius, qreal startDeg, qreal sweepDeg)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, sweepDeg);
    return arc;
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath p;
    p.addPolygon(QPolygonF({a, b, c}));
    p.closeSubpath();
    return p;
}

// A 17 x 5.2 frame from x 3.5 to 20.5 with a dot and a slot on its middle line. The three units
// sit 6.8 apart (2.6, 9.4, 16.2); with 0.8 of stroke on each side the first ends at 8.6 exactly
// where the second begins.
QPainterPath rackUnit(qreal top)
{
    QPainterPath box;
    box.addRoundedRect(QRectF(3.5, top, 17, 5.2), 1.4, 1.4);
    return outline(box, 1.6)
        .united(disc(QPointF(17.3, top + 2.6), 1.05))
        .united(outline(polyline({{6.6, top + 2.6}, {10.6, top + 2.6}}), 1.4));
}

using Builder = std::function<QPainterPath()>;

const QHash<QString, Builder>& builders()
{
    static const QHash<QString, Builder> table = {
        {QStringLiteral("checkmark.circle.fill"),
         [] {
             // Subtracting the stroked tick from the filled disc leaves it as a hole, so the tick
             // shows whatever is behind the icon.
             return filledCircle().subtracted(
                 outline(polyline({{7.2, 12.4}, {10.6, 15.8}, {16.9, 8.6}}), 2.4));
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [] {
             const QPainterPath body = triangle({12, 3.2}, {21.6, 19.9}, {2.4, 19.9});
             // Uniting the triangle with its own round-joined 2.2-wide outline grows it 1.1 units
             // outward and rounds its corners.
             const QPainterPath rounded = body.united(outline(body, 2.2));
             return rounded.subtracted(outline(polyline({{12, 8.6}, {12, 13.6}}), 2.4))
                 .subtracted(disc(QPointF(12, 17.0), 1.35));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [] {
             return filledCircle()
                 .subtracted(outline(polyline({{8.2, 8.2}, {15.8, 15.8}}), 2.4))
                 .subtracted(outline(polyline({{15.8, 8.2}, {8.2, 15.8}}), 2.4));
         }},
        {QStringLiteral("pause.circle"),
         [] {
             QPainterPath bars;
             bars.addRoundedRect(QRectF(8.6, 7.6, 2.3, 8.8), 0.8, 0.8);
             bars.addRoundedRect(QRectF(13.1, 7.6, 2.3, 8.8), 0.8, 0.8);
             return ring().united(bars);
         }},
        {QStringLiteral("minus.circle"),
         [] {
             return ring().united(outline(polyline({{7.6, 12}, {16.4, 12}}), 2.0));
         }},
        {QStringLiteral("questionmark.circle"), [] { return ring().united(questionMark()); }},
        {QStringLiteral("circle.dotted"),
         [] {
             QPainterPath dots;
             // Twelve dots at 30-degree steps on radius 9.5, the same radius the ring uses.
             for (int i = 0; i < 12; ++i) {
                 const qreal angle = i * kPi / 6.0;
                 dots.addEllipse(QPointF(12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle)),
                                 1.15, 1.15);
             }
             return dots;
         }},
        {QStringLiteral("server.rack"),
         [] { return rackUnit(2.6).united(rackUnit(9.4)).united(rackUnit(16.2)); }},
        {QStringLiteral("chevron.down.circle"),
         [] {
             return ring().united(outline(polyline({{8.0, 10.4}, {12, 14.4}, {16.0, 10.4}}), 2.0));
         }},
        {QStringLiteral("checkmark"),
         [] {
             return outline(polyline({{4.6, 12.6}, {9.6, 17.6}, {19.6, 6.4}}), 2.4);
         }},
        {QStringLiteral("arrow.clockwise"),
         [] {
             // Clockwise from the upper right round to the top, where the head points on.
             return outline(arcLine(QPointF(12, 13), 7.5, 35, -295), 2.0, Qt::FlatCap)
                 .united(triangle({11.0, 1.9}, {15.6, 5.5}, {11.0, 9.1}));
         }},
        {QStringLiteral("clock.arrow.circlepath"),
         [] {
             // Flat caps keep the arc's ends square, so the arrowhead triangle meets the start of
             // the arc cleanly.
             return outline(arcLine(QPointF(12.5, 12), 8.2, 200, -300), 1.8, Qt::FlatCap)
                 .united(triangle({1.4, 12.4}, {7.6, 12.4}, {4.5, 16.6}))
                 .united(outline(polyline({{12.5, 7.4}, {12.5, 12.2}, {15.6, 14.2}}), 1.7));
         }},
        {QStringLiteral("plus"),
         [] {
             return outline(polyline({{12, 4.8}, {12, 19.2}}), 2.2)
                 .united(outline(polyline({{4.8, 12}, {19.2, 12}}), 2.2));
         }},
        {QStringLiteral("minus"),
         [] {
             return outline(polyline({{4.8, 12}, {19.2, 12}}), 2.2);
         }},
    };
    return table;
}

} // namespace

QStringList names()
{
    // Hash order is unspecified, so the keys are sorted to give a stable alphabetical list.
    QStringList all = builders().keys();
    all.sort();
    return all;
}

bool has(const QString& name)
{
    return builders().contains(name);
}

QPainterPath path(const QString& name)
{
    // Filled on the first use of each name and kept for the life of the process, shared by every
    // caller.
    static QHash<QString, QPainterPath> cache;
    // Every unknown name maps to the question mark's key, so they all share one cache entry.
    const QString key = has(name) ? name : QStringLiteral("questionmark.circle");
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Keep the fill rule the boolean operations chose: it is what makes the cut-outs holes.
        it = cache.insert(key, builders().value(key)());
    }
    return *it;
}

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color)
{
    // Symbols are square: the shorter side rules and the shape is centred on the longer one. A 40
    // x 24 box gives side 24, an x offset of 20 - 12 = 8 and scale 1.0.
    const qreal side = std::min(box.width(), box.height());
    // An empty or inverted box draws nothing.
    if (side <= 0)
        return;
    // Saved and restored so the transform, pen, brush and hint do not leak into the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / kBox, side / kBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path(name));
    painter.restore();
}

QIcon icon(const QString& name, const QColor& color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color));
}

QIcon icon(const QString& name, QPalette::ColorRole role)
{
    return QIcon(new SymbolIconEngine(name, role));
}

QIcon icon(const QString& name, ColorRole role)
{
    return QIcon(new SymbolIconEngine(name, role));
}

QPixmap pixmap(const QString& name, const QColor& color, int side, qreal devicePixelRatio)
{
    // Logical side times ratio, rounded, at least 1: 16 at 1.5 gives 24 device pixels, and side 0
    // still gives a 1-pixel pixmap.
    const int device = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        paint(painter, name, QRectF(0, 0, device, device), color);
    }
    // Marked with the ratio so the pixmap lays out at side logical pixels.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace corvane::symbols
