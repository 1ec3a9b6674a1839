#pragma once

#include "records/HealthReport.h"

#include <QString>

namespace corvane {

// Colour roles every view maps once to the toolkit's palette.
enum class ColorRole
{
    secondary,
    gray,
    red,
    orange,
    green,
    accent
};

[[nodiscard]] QString colorRoleName(ColorRole role);

// How a status looks wherever a window shows one: "Healthy", "Warning", "Critical", its symbol
// and its colour.
[[nodiscard]] QString title(HealthStatus status);
[[nodiscard]] QString symbol(HealthStatus status);
[[nodiscard]] ColorRole color(HealthStatus status);

// A status's look, decided where the status is known, so that nothing parses words back.
struct Tone
{
    QString symbol;
    ColorRole color = ColorRole::secondary;

    friend bool operator==(const Tone&, const Tone&) = default;
};

[[nodiscard]] Tone tone(HealthStatus status);
[[nodiscard]] Tone serviceTone(const DiscoveredService& service);

// The looks that deliberately differ from a status's, named here so that no view picks its own.
// For something whose status nobody knows yet: a question mark, and "Unknown".
[[nodiscard]] Tone unknownTone();
[[nodiscard]] QString unknownTitle();
// A server's row before its first result: a dotted ring, not yet a question.
[[nodiscard]] Tone awaitingTone();
// A paused server's row keeps its symbol in this colour.
[[nodiscard]] ColorRole pausedColor();
// Stretches of history nothing was recorded for: a hatch in this colour, never a pale status.
[[nodiscard]] ColorRole noDataColor();

// How a discovered service looks in a list, by its state; its words are DiscoveredService::title.
[[nodiscard]] QString serviceSymbol(const DiscoveredService& service);
[[nodiscard]] ColorRole serviceColor(const DiscoveredService& service);

// Text a server or a hand-edited file controls, as a window shows it: line and paragraph
// separators and the bidirectional embedding, override and isolate controls (U+2028, U+2029,
// U+202A to U+202E, U+2066 to U+2069) become visible escapes ("\u202E"), so that a name can
// neither reorder nor split what a person reads around it. Other text comes back unchanged.
[[nodiscard]] QString visibleText(const QString& text);

// Text for the clipboard: drops every C0 control other than tab, line feed and carriage return,
// DEL and the C1 controls, so that text from a server pasted into a terminal cannot carry escape
// sequences; the characters visibleText escapes are escaped here too, so that what is pasted
// reads as the window showed it.
[[nodiscard]] QString clipboardText(const QString& text);
// What a copy gives: clipboardText with every line break a line feed (a lone carriage return
// pasted into a terminal would overwrite the line before it).
[[nodiscard]] QString copyText(const QString& text);

// The line a view shows while the latest settings write failed.
[[nodiscard]] QString settingsSaveErrorText(const QString& error);

} // namespace corvane
