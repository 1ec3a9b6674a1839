#include "gui/panel/ErrorText.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/PanelTexts.h"

#include <QEvent>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace corvane {

ErrorText::ErrorText(int maxLines, QWidget* parent) : QLabel(parent), m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The lines are cut to the width given; the label's own hint is never a reason to widen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ErrorText::setFullText(const QString& text)
{
    if (text == m_full && !QLabel::text().isEmpty())
        return;
    m_full = text;
    const QString whole = texts::errorCopyText(text);
    setToolTip(viewkit::plainToolTip(whole));
    setAccessibleDescription(whole);
    fit();
}

void ErrorText::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ErrorText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

QStringList ErrorText::linesFor(int width) const
{
    const QStringList logical = texts::errorLineText(m_full, m_maxLines).split(QLatin1Char('\n'));
    if (width <= 0)
        return logical;
    // Wrapped at the width, anywhere when a word is longer than a line.
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& line : logical) {
        if (line.isEmpty()) {
            lines.append(QString());
            continue;
        }
        QTextLayout layout(line, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
            part.setLineWidth(width);
            lines.append(line.mid(part.textStart(), part.textLength()));
        }
        layout.endLayout();
    }
    // Too many: the first line and the last ones, which name the cause.
    if (lines.size() > m_maxLines && m_maxLines >= 3) {
        QStringList kept{lines.first(), QStringLiteral("…")};
        kept += lines.mid(lines.size() - (m_maxLines - 2));
        lines = kept;
    } else if (lines.size() > m_maxLines) {
        lines = lines.mid(0, std::max(m_maxLines, 1));
    }
    const QFontMetrics metrics(font());
    for (QString& line : lines)
        line = metrics.elidedText(line.trimmed(), Qt::ElideRight, width);
    return lines;
}

bool ErrorText::hasHeightForWidth() const
{
    return true;
}

int ErrorText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const QString text = linesFor(width - margins.left() - margins.right()).join(QLatin1Char('\n'));
    const QFontMetrics metrics(font());
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::AlignLeft, text)
               .height() +
           margins.top() + margins.bottom();
}

QSize ErrorText::sizeHint() const
{
    // The width is whatever the layout gives; the height is that of the lines at that width.
    const int width = testAttribute(Qt::WA_Resized) ? this->width() : 0;
    return {0, heightForWidth(width)};
}

QSize ErrorText::minimumSizeHint() const
{
    return sizeHint();
}

void ErrorText::fit()
{
    // Until a layout has given the label its width there is nothing to cut to.
    const int width = testAttribute(Qt::WA_Resized) ? contentsRect().width() : 0;
    setShown(linesFor(width).join(QLatin1Char('\n')));
}

void ErrorText::setShown(const QString& text)
{
    if (QLabel::text() == text)
        return;
    setText(text);
    updateGeometry();
}

} // namespace corvane
