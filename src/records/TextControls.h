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

// What an output does with the control characters (C0, DEL, C1) and reordering characters of
// text a server controls. Every rule escapes the reordering ones.
enum class ControlRule
{
    // One visible line: C0 and DEL as \xNN, C1 as \uNNNN.
    escape,
    // Pasted text: tab, line feed and carriage return kept, the other controls dropped.
    drop,
    // A monitoring plugin's line: the backslash doubled so that escapes read one way only, C0,
    // DEL, C1 and the "|" that would start performance data as \xnn, in lower case.
    escapePipe,
    // A label that lays out controls itself: only the reordering characters escaped.
    reordering,
};

// One character as the rule writes it: itself, an escape, or nothing.
[[nodiscard]] QString escapedControl(QChar c, ControlRule rule);
// The text with each character as the rule writes it.
[[nodiscard]] QString escapedControls(const QString& text, ControlRule rule);

} // namespace corvane
