#pragma once

#include "monitor/AlertCenter.h"
#include "monitor/Problems.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The texts of snoozing and of the Problems window, as plain functions of the monitor's values.
namespace corvane::texts {

enum class SnoozeChoice
{
    oneHour,
    fourHours,
    tomorrowMorning,
    untilRecovered,
};

// In the order the menu offers them.
[[nodiscard]] QList<SnoozeChoice> snoozeChoices();
[[nodiscard]] QString snoozeChoiceText(SnoozeChoice choice);
// When a snooze chosen at `now` ends; none for one that lasts until the server recovers.
[[nodiscard]] std::optional<QDateTime> snoozeChoiceEnd(SnoozeChoice choice, const QDateTime& now);
[[nodiscard]] QString snoozeMenuTitle(const QString& serverName);
[[nodiscard]] QString resumeAlertsText();

// The muted mark of a snoozed server's row, with when the snooze ends; none when not snoozed.
[[nodiscard]] std::optional<QString> rowSnoozeMark(const std::optional<Snooze>& snooze,
                                                   const QDateTime& now);

// Problems window: one row's cells, and what its row says to a screen reader.
[[nodiscard]] QString problemServerText(const Problem& problem);
[[nodiscard]] QString problemSinceText(const Problem& problem, const QDateTime& now);
[[nodiscard]] QString problemSnoozeText(const Problem& problem, const QDateTime& now);
[[nodiscard]] QString problemAccessibleText(const Problem& problem, const QDateTime& now);
[[nodiscard]] QString problemsSummary(qsizetype count);

} // namespace corvane::texts
