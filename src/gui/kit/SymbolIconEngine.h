#pragma once

#include "gui/kit/Presentation.h"

#include <QColor>
#include <QIconEngine>
#include <QPalette>
#include <QString>

#include <variant>

namespace corvane {

// Draws one of our symbols at whatever size the icon is asked for, in one tint: a fixed colour,
// or a palette or view colour role looked up in the application palette each time it is drawn,
// so that the icon follows a change of the desktop's colours.
class SymbolIconEngine : public QIconEngine
{
public:
    using Tint = std::variant<QColor, QPalette::ColorRole, ColorRole>;

    SymbolIconEngine(QString name, Tint tint);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    [[nodiscard]] QIconEngine* clone() const override;
    [[nodiscard]] QString key() const override;
    [[nodiscard]] QString iconName() override { return m_name; }

private:
    [[nodiscard]] QColor tint(QIcon::Mode mode) const;

    QString m_name;
    Tint m_tint;
};

} // namespace corvane
