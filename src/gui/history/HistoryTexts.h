#pragma once

#include "history/HistoryQuery.h"
#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The texts of the History window and what it copies, as plain functions of the history.
namespace corvane::texts {

enum class HistoryRange
{
    day,
    week,
    month,
};

// In the order the chooser offers them.
[[nodiscard]] QList<HistoryRange> historyRanges();
[[nodiscard]] QString historyRangeText(HistoryRange range);
[[nodiscard]] qint64 historyRangeSeconds(HistoryRange range);

// "99.52 %" of the observed time; "—" when nothing was observed.
[[nodiscard]] QString availabilityText(std::optional<double> ratio);
// "Available 99.52 % of the time observed (6 h 10 min of 24 h)".
[[nodiscard]] QString availabilityDetailText(const ServerAvailability& server);
[[nodiscard]] QString problemCountText(qint64 problems);

// One event's cells: when (local time), the change, and what failed or the error's first line.
[[nodiscard]] QString eventTimeText(const HistoryEvent& event);
[[nodiscard]] QString eventChangeText(const HistoryEvent& event);
[[nodiscard]] QString eventWhatText(const HistoryEvent& event);

// "2026-03-13 12:00 to 2026-03-14 12:00", local time.
[[nodiscard]] QString historySpanText(const QDateTime& from, const QDateTime& to);
[[nodiscard]] QString historyLegendText(std::optional<HealthStatus> status);

// The line above the timelines when there is nothing to draw or the window cannot show it all;
// empty when there is nothing to say.
[[nodiscard]] QString historyStateText(const HistorySnapshot& snapshot, bool recording);

// One CSV cell (RFC 4180 quoting; rows end in a line feed, as every copy does): quoted when it
// holds a comma, a quote or a line break; a cell a spreadsheet would take as a formula (= + - @
// first) gets a leading apostrophe.
[[nodiscard]] QString csvCell(const QString& text);
// The events, a blank line, then each server's availability over the range.
[[nodiscard]] QString historyCsv(const HistorySnapshot& snapshot);

} // namespace corvane::texts
