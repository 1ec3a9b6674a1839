#pragma once

#include <QPushButton>

namespace corvane {

// A push button filled with the accent colour. It draws its own fill: styles lighten and
// desaturate a button's palette colour, which leaves light text on a pale fill.
class ProminentButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QColor fillColor() const;
    [[nodiscard]] QColor textColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
