#include "gui/kit/Clipboard.h"

#include "gui/kit/Presentation.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane::clipboard {

void setPlainText(const QString& text)
{
    QClipboard* board = QGuiApplication::clipboard();
    board->clear();
    // setText would leave other formats of an earlier owner in place on some platforms.
    auto* data = new QMimeData;
    // A lone carriage return pasted into a terminal would overwrite the line before it.
    QString kept = clipboardText(text);
    kept.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    kept.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    data->setText(kept);
    board->setMimeData(data);
}

} // namespace corvane::clipboard
