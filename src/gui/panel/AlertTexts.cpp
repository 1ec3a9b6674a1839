/*
 * Builds the translated texts for snoozing and for the Problems window, all in the "AlertTexts"
 * translation context. snoozeChoices fixes the menu order, and snoozeChoiceText and
 * snoozeChoiceEnd give each choice its label and end time; untilRecovered alone has no end. The
 * problem functions turn a Problem's name, severity, start and snooze or silence into table cells
 * and a line for screen readers.
 */
#include "gui/panel/AlertTexts.h"

#include "gui/kit/Presentation.h"
#include "monitor/Freshness.h"

#include <QCoreApplication>

namespace corvane::texts {

QList<SnoozeChoice> snoozeChoices()
{
    // A choice added here also needs a case in snoozeChoiceText and snoozeChoiceEnd.
    return {SnoozeChoice::oneHour, SnoozeChoice::fourHours, SnoozeChoice::tomorrowMorning,
            SnoozeChoice::untilRecovered};
}

QString snoozeChoiceText(SnoozeChoice choice)
{
    switch (choice) {
    case SnoozeChoice::oneHour:
        return QCoreApplication::translate("AlertTexts", "1 hour");
    case SnoozeChoice::fourHours:
        return QCoreApplication::translate("AlertTexts", "4 hours");
    case SnoozeChoice::tomorrowMorning:
        return QCoreApplication::translate("AlertTexts", "until tomorrow 09:00");
    case SnoozeChoice::untilRecovered:
        // Leaving the switch lets the return below serve untilRecovered and also any value that
        // matches no case.
        break;
    }
    return QCoreApplication::translate("AlertTexts", "until it recovers");
}

std::optional<QDateTime> snoozeChoiceEnd(SnoozeChoice choice, const QDateTime& now)
{
    switch (choice) {
    case SnoozeChoice::oneHour:
        // Counted in elapsed seconds from now: a snooze chosen at 14:20 ends at 15:20, and the
        // four-hour one at 18:20.
        return now.addSecs(3600);
    case SnoozeChoice::fourHours:
        return now.addSecs(4 * 3600);
    case SnoozeChoice::tomorrowMorning:
        return tomorrowAtNine(now);
    case SnoozeChoice::untilRecovered:
        break;
    }
    // No end time means the snooze lasts until the server recovers.
    return std::nullopt;
}

QString snoozeMenuTitle(const QString& serverName)
{
    return QCoreApplication::translate("AlertTexts", "Snooze ") + serverName;
}

QString resumeAlertsText()
{
    return QCoreApplication::translate("AlertTexts", "Resume alerts");
}

std::optional<QString> rowSnoozeMark(const std::optional<Snooze>& snooze, const QDateTime& now)
{
    // A row without a snooze shows no mark. A snoozed row shows the same snoozeText as the
    // Problems window's snooze cell.
    if (!snooze)
        return std::nullopt;
    return snoozeText(*snooze, now);
}

QString problemServerText(const Problem& problem)
{
    return visibleText(problem.name);
}

QString problemSinceText(const Problem& problem, const QDateTime& now)
{
    // An em dash when the start is unknown, so the cell is never blank.
    return problem.since ? clockTime(*problem.since, now) : QStringLiteral("—");
}

QString problemSnoozeText(const Problem& problem, const QDateTime& now)
{
    // A snooze is checked first, so a problem that is both snoozed and silenced shows its snooze
    // end. An empty result means the problem is neither snoozed nor silenced.
    if (problem.snooze)
        return snoozeText(*problem.snooze, now);
    // Muted at its source: as quiet as a snoozed server.
    if (problem.alert && !problem.alert->silencedBy.isEmpty())
        return QCoreApplication::translate("AlertTexts", "silenced");
    return {};
}

QString problemAccessibleText(const Problem& problem, const QDateTime& now)
{
    // Server, severity title and what is wrong, joined by commas. The start time and the snooze
    // are added only when present, and the silenced mark is not added.
    QString text = problemServerText(problem) + QStringLiteral(", ") + title(problem.severity) +
                   QStringLiteral(", ") + visibleText(problem.what);
    if (problem.since)
        text +=
            QCoreApplication::translate("AlertTexts", ", since ") + clockTime(*problem.since, now);
    if (problem.snooze)
        text += QStringLiteral(", ") + snoozeText(*problem.snooze, now);
    return text;
}

QString problemsSummary(qsizetype count)
{
    // Zero gets its own sentence and one the singular form. Any other count is prefixed: 3 gives
    // "3 problems".
    if (count == 0)
        return QCoreApplication::translate("AlertTexts", "No problems right now.");
    return count == 1
               ? QCoreApplication::translate("AlertTexts", "1 problem")
               : QString::number(count) + QCoreApplication::translate("AlertTexts", " problems");
}

} // namespace corvane::texts
