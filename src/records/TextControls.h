#pragma once

#include <QString>

namespace corvane {

// Line and paragraph separators and bidirectional embedding, override and isolate controls
// (U+2028, U+2029, U+202A to U+202E, U+2066 to U+2069). In text a server controls they would
// break a line or reorder what a person reads around them, so every output shows them escaped.
[[nodiscard]] constexpr bool reordersText(char16_t code)
{
    return code == 0x2028 || code == 0x2029 || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

// Carriage returns would make a terminal or a notification overwrite the start of a line.
[[nodiscard]] inline QString withoutCarriageReturns(QString text)
{
    text.remove(QLatin1Char('\r'));
    return text;
}

} // namespace corvane
