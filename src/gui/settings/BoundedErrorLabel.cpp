/*
 * A QLabel that shows at most maxLines lines of an error, each cut to the current width, while
 * keeping the whole text for the tooltip, the accessible description and the clipboard. setError
 * stores the full text and the lines from settingstexts, then re-elides. resizeEvent re-elides at
 * each new width. The size hints report the height of the line count and ask for no minimum width,
 * so a long error cannot force the form wider.
 */
#include "gui/settings/BoundedErrorLabel.h"

#include "gui/kit/ViewKit.h"
#include "gui/settings/SettingsTexts.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

namespace corvane {

BoundedErrorLabel::BoundedErrorLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // An ignored horizontal policy lets the layout give any width; a fixed vertical policy holds
    // the height at sizeHint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Selectable as before; a copy takes the whole error, not the shortened lines.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void BoundedErrorLabel::setError(const QString& error)
{
    const QString full = settingstexts::errorCopyText(error);
    // An unchanged error skips the relayout and the re-elision.
    if (full == m_full)
        return;
    m_full = full;
    // The lines come from the raw error, not from the copy text.
    m_lines = settingstexts::errorShownLines(error, maxLines);
    // No tooltip when there is no error.
    setToolTip(m_full.isEmpty() ? QString() : viewkit::plainToolTip(m_full));
    setAccessibleDescription(m_full);
    // The line count may have changed, and the height follows it.
    updateGeometry();
    elide();
}

QSize BoundedErrorLabel::sizeHint() const
{
    // At least one line: with no lines, the label still reserves one line's height.
    const int lines = int(std::max<qsizetype>(1, m_lines.size()));
    const QMargins margins = contentsMargins();
    // The width is nominal, twenty average characters; the ignored horizontal policy overrides it.
    return {fontMetrics().averageCharWidth() * 20,
            lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

QSize BoundedErrorLabel::minimumSizeHint() const
{
    // A zero minimum width lets the layout squeeze the label, which then elides more.
    return {0, sizeHint().height()};
}

void BoundedErrorLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void BoundedErrorLabel::elide()
{
    const int width = contentsRect().width();
    QStringList shown;
    for (const QString& line : std::as_const(m_lines))
        shown.append(fontMetrics().elidedText(line, Qt::ElideRight, std::max(width, 0)));
    const QString text = shown.join(QLatin1Char('\n'));
    // Text is set only when it changed, which avoids needless repaints on every resize.
    if (text != QLabel::text())
        QLabel::setText(text);
}

void BoundedErrorLabel::copy() const
{
    // The full error is copied, not the shortened lines on screen.
    QGuiApplication::clipboard()->setText(m_full);
}

void BoundedErrorLabel::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAll = menu.addAction(tr("Copy"));
    connect(copyAll, &QAction::triggered, this, &BoundedErrorLabel::copy);
    // exec blocks until the menu closes, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

void BoundedErrorLabel::keyPressEvent(QKeyEvent* event)
{
    // The standard copy shortcut takes the full text; every other key goes to QLabel, which keeps
    // keyboard selection.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace corvane
