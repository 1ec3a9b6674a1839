/*
 * A label that keeps the full text in QLabel::text() but paints only one elided line. setFullText
 * stores the text and the accessible name, and shownText cuts that text to the current contents
 * width. paintEvent draws shownText through the style, and minimumSizeHint lets layouts shrink the
 * label to three ellipsis widths.
 */
#include "gui/panel/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace corvane {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Plain text, so markup in names is shown as written. A fixed vertical policy keeps the label
    // one line high.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    // An equal text changes neither the label nor its accessible name.
    if (text == QLabel::text())
        return;
    setText(text);
    setAccessibleName(text);
}

QString ElidedLabel::shownText() const
{
    // One line: a line break in a name would otherwise make the row taller.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Three ellipsis widths wide: with an "…" 8 px wide the label may shrink to 24 px. The height
    // is QLabel's own.
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The style draws the elided line with the palette and the enabled state. TextSingleLine stops
    // any remaining break from wrapping.
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace corvane
