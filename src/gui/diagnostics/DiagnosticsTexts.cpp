/*
 * Builds the diagnostics window's strings from the selected profile, a check and the monitor's
 * latest result. Each is a free function that the view calls again on every redraw. Times go
 * through clockTime against the caller's now, so the same result can read differently as the clock
 * moves on.
 */
#include "gui/diagnostics/DiagnosticsTexts.h"

#include "gui/kit/Presentation.h"
#include "gui/panel/PanelTexts.h"
#include "monitor/Freshness.h"

#include <QCoreApplication>

namespace corvane::texts {

QString diagnosticsTitle(const std::optional<ServerProfile>& selected)
{
    // An empty name stays empty: only a missing selection takes the generic word.
    const QString name = selected ? visibleText(selected->name)
                                  : QCoreApplication::translate("DiagnosticsTexts", "Server");
    // The suffix is translated as its own piece and appended, so the title ends with it whether or
    // not a server is selected.
    return name + QCoreApplication::translate("DiagnosticsTexts", " — Diagnostics");
}

QString diagnosticsHint()
{
    return QCoreApplication::translate("DiagnosticsTexts",
                                       "Select a server in the panel to change this report.");
}

QString checkCopyText(const HealthCheck& check)
{
    return check.detail;
}

std::optional<QString> diagnosticsFailureTime(const std::optional<ServerResult>& result,
                                              const QDateTime& now)
{
    if (!result || !result->error)
        return std::nullopt;
    // An error with no check time yet gets the bare word and no clock.
    if (!result->lastChecked)
        return QCoreApplication::translate("DiagnosticsTexts", "Failed");
    QString line = QCoreApplication::translate("DiagnosticsTexts", "Failed at ") +
                   clockTime(*result->lastChecked, now);
    // The since-clause is added only when the failure began strictly before the last check. When
    // both times are equal, the failure is new and one time says it all.
    if (const std::optional<QDateTime> since = failingSince(*result);
        since && *since < *result->lastChecked)
        line += QCoreApplication::translate("DiagnosticsTexts", " · failing since ") +
                clockTime(*since, now);
    return line;
}

std::optional<QString> diagnosticsReportMark(const std::optional<ServerResult>& result,
                                             qint64 intervalMinutes, const QDateTime& now)
{
    // No mark without a received report, and none while isStale says the result is still within
    // the refresh interval.
    if (!result || !result->lastReportAt || !isStale(*result, intervalMinutes, now))
        return std::nullopt;
    return QCoreApplication::translate("DiagnosticsTexts",
                                       "Checks of the last good report, received ") +
           clockTime(*result->lastReportAt, now);
}

} // namespace corvane::texts
