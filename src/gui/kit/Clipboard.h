#pragma once

#include <QString>

namespace corvane::clipboard {

// Replaces whatever the clipboard holds with one plain text, without control characters other
// than tab and line breaks.
void setPlainText(const QString& text);

} // namespace corvane::clipboard
