#pragma once

#include <QString>

namespace corvane::clipboard {

// Replaces whatever the clipboard holds with one plain text, without control characters other
// than tab and line feed; carriage returns become line feeds.
void setPlainText(const QString& text);

} // namespace corvane::clipboard
