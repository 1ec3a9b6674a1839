/*
 * Draws a named symbol through symbols::paint as a QIcon engine, resolving its tint on every draw
 * so that palette-role tints pick up the application palette of that moment. Both paint and
 * scaledPixmap go through tint(), and pixmap is scaledPixmap at ratio 1.
 */
#include "gui/kit/SymbolIconEngine.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"

#include <QGuiApplication>
#include <QPainter>

namespace corvane {

SymbolIconEngine::SymbolIconEngine(QString name, Tint tint)
    : m_name(std::move(name)), m_tint(std::move(tint))
{
}

QColor SymbolIconEngine::tint(QIcon::Mode mode) const
{
    QColor color;
    // Which alternative the variant holds decides the lookup: a fixed colour as given, a QPalette
    // role from the application palette, a view role through palette::color.
    if (const auto* fixed = std::get_if<QColor>(&m_tint))
        color = *fixed;
    else if (const auto* role = std::get_if<QPalette::ColorRole>(&m_tint))
        color = QGuiApplication::palette().color(*role);
    else
        color = palette::color(std::get<ColorRole>(m_tint));
    if (mode != QIcon::Disabled)
        return color;
    // Disabled icons keep their hue at 40% of their alpha: an opaque tint becomes alpha 0.4.
    color.setAlphaF(color.alphaF() * 0.4f);
    return color;
}

void SymbolIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    symbols::paint(*painter, m_name, QRectF(rect), tint(mode));
}

QPixmap SymbolIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State,
                                       qreal scale)
{
    // QIcon hands over the size in device pixels already.
    const QSize device = size;
    QPixmap out(device);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        symbols::paint(painter, m_name, QRectF(QPointF(0, 0), QSizeF(device)), tint(mode));
    }
    // The pixmap is drawn at the device size and marked with the ratio, so it lays out at size
    // divided by scale.
    out.setDevicePixelRatio(scale);
    return out;
}

QIconEngine* SymbolIconEngine::clone() const
{
    // The copy keeps the tint variant itself, so it still resolves roles when it is drawn.
    return new SymbolIconEngine(m_name, m_tint);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("corvane-symbol");
}

} // namespace corvane
