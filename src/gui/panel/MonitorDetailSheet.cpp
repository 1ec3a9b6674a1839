/*
 * Builds a window-modal dialog for one MonitorDetailItem. The header shows the tone's symbol and
 * colour beside a bold, wrapping title and the status word. Below a divider sits a read-only
 * plain-text view of the details, then Copy and Close buttons. The view shows the details as
 * texts::sheetDetailsShown renders them, while Copy puts the unaltered details on the clipboard.
 * The dialog deletes itself when closed.
 */
#include "gui/panel/MonitorDetailSheet.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/PanelTexts.h"

#include "gui/kit/Clipboard.h"
#include "gui/kit/Palette.h"
#include "gui/kit/PaletteFollower.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

MonitorDetailSheet::MonitorDetailSheet(MonitorDetailItem item, QWidget* parent)
    : QDialog(parent), m_item(std::move(item))
{
    setObjectName(QStringLiteral("detailSheet"));
    // The dialog deletes itself once closed, so outside pointers to it go stale.
    setAttribute(Qt::WA_DeleteOnClose);
    // WindowModal blocks only the parent's window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_item.title);
    setMinimumSize(minimumWidth, minimumHeight);

    const ColorRole tone = m_item.tone.color;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    const QFont title2 = textstyles::font(TextStyle::title2);
    // The icon is 4 px larger than a symbol at the title font's size.
    QLabel* icon = viewkit::symbol(m_item.tone.symbol, tone, viewkit::symbolSide(title2) + 4);
    icon->setObjectName(QStringLiteral("sheetSymbol"));
    header->addWidget(icon);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    QFont boldTitle = title2;
    boldTitle.setBold(true);
    QLabel* title = viewkit::text(m_item.title, boldTitle);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setWordWrap(true);
    lines->addWidget(title);
    QLabel* status = viewkit::text(m_item.status, TextStyle::body, tone);
    status->setObjectName(QStringLiteral("sheetStatus"));
    lines->addWidget(status);
    // Stretch 1 gives the text column all the width beside the icon.
    header->addLayout(lines, 1);
    column->addLayout(header);
    column->addWidget(viewkit::divider());

    // A plain-text view cannot show markup, and it selects, scrolls and wraps on its own.
    auto* details = new QPlainTextEdit;
    details->setObjectName(QStringLiteral("sheetDetails"));
    details->setReadOnly(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // An ssh banner may hold a "word" of thousands of characters: it wraps like any other.
    details->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    details->setFont(textstyles::systemFont(12, QFont::Normal, true));
    details->setPlainText(texts::sheetDetailsShown(m_item.details));
    // Keeping the scroll bar shown stops the text from rewrapping when the bar would come and go.
    details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details->setFrameShape(QFrame::NoFrame);
    details->document()->setDocumentMargin(12);
    details->setFocusPolicy(Qt::ClickFocus);
    // The fill is read from the current application palette. The style sheet names the view's
    // object name, so only this view gets the background.
    auto fillBehind = [](QWidget* w) {
        const QColor fill = palette::quaternaryFill(QApplication::palette());
        w->setStyleSheet(QStringLiteral("QPlainTextEdit#sheetDetails { background: rgba(%1, %2, "
                                        "%3, %4); border-radius: 8px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alphaF(), 0, 'f', 2));
    };
    fillBehind(details);
    // Registering the same function lets the fill be applied again through PaletteFollower, not
    // only once here.
    PaletteFollower::follow(details, fillBehind);
    column->addWidget(details, 1);

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(tr("Copy Details"));
    copy->setObjectName(QStringLiteral("copyDetailsButton"));
    // Without auto-default, Return goes to Close rather than to Copy.
    copy->setAutoDefault(false);
    auto* close = new QPushButton(tr("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);

    // The raw details are copied into the handler, so Copy gives the text as stored, not as
    // displayed.
    const QString raw = m_item.details;
    connect(copy, &QPushButton::clicked, this, [raw] { clipboard::setPlainText(raw); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Focus starts on Close, so Return or Space dismisses the sheet.
    close->setFocus();
}

} // namespace corvane
