/*
 * Turns the monitor's records (server profiles and results, health reports with their groups and
 * checks, discovered services and reported alerts) into the words, symbols, colours and detail
 * sheets the panel shows. Each function is a plain function of the values it is given, with the
 * current time passed in rather than read, so the texts can be checked without a window. Several
 * build on one another: failingSince decides between the stale-report wordings of rowStaleMark and
 * selectedStaleLine, serverDetailText fills the sheet made by serverDetailItem, and errorCopyText
 * prepares anything shown selectable. User-facing words go through QCoreApplication::translate in
 * the "PanelTexts" context.
 */
#include "gui/panel/PanelTexts.h"

#include "gui/kit/Presentation.h"
#include "monitor/Freshness.h"
#include "monitor/SinceText.h"
#include "records/AlertmanagerAlerts.h"
#include "records/TextControls.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace corvane::texts {

namespace {

// A blank line between parts of a sheet; also separates the failing checks and a group's related
// checks.
const QString kParagraph = QStringLiteral("\n\n");

// Drops the empty parts first, so a missing optional part leaves no run of blank lines: {"Server:
// a", "", "Host: b"} gives "Server: a\n\nHost: b". No parts, or only empty ones, give an empty
// string.
QString joinNonEmpty(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty())
            kept.append(part);
    return kept.join(kParagraph);
}

} // namespace

QString trayToolTip(HealthStatus fleet)
{
    return QCoreApplication::translate("PanelTexts", "Corvane Monitor — ") + title(fleet);
}

// Zero or a negative count gives no text, so the caller leaves the mark out; 3 gives "3 offline".
std::optional<QString> offlineText(qint64 offlineCount)
{
    if (offlineCount < 1)
        return std::nullopt;
    return QString::number(offlineCount) + QCoreApplication::translate("PanelTexts", " offline");
}

// The arguments fill %1, %2 and %3 in order: ok, then warn, then fail.
QString summaryLine(const HealthCounts& aggregate)
{
    return QCoreApplication::translate("PanelTexts", "ALL SERVERS: %1 OK  ·  %2 WARN  ·  %3 FAIL")
        .arg(aggregate.ok)
        .arg(aggregate.warn)
        .arg(aggregate.fail);
}

QString okCountText(const HealthReport& report)
{
    return QString::number(report.counts.ok) + QCoreApplication::translate("PanelTexts", " OK");
}

std::optional<QString> rowUptimeText(const HealthReport& report)
{
    // A report without an uptime label gives no text, not an "Up" with nothing after it.
    const std::optional<QString> label = report.uptimeLabel();
    if (!label)
        return std::nullopt;
    return QCoreApplication::translate("PanelTexts", "Up ") + *label;
}

QString rowSymbol(const std::optional<ServerResult>& result)
{
    // A server with no result yet takes the awaiting tone's symbol.
    return (result ? tone(result->status()) : awaitingTone()).symbol;
}

ColorRole rowColor(const ServerProfile& profile, const std::optional<ServerResult>& result)
{
    // A disabled profile shows the paused colour whatever its last result was.
    if (!profile.enabled)
        return pausedColor();
    return (result ? tone(result->status()) : awaitingTone()).color;
}

QString errorLineText(const QString& error, int maxLines)
{
    // Shown selectable: a selection copied from it must not carry a server's control characters.
    QStringList lines = errorCopyText(error).split(QLatin1Char('\n'));
    // Trailing blank lines are dropped, but one line always stays, so an empty error still yields
    // a single line.
    while (lines.size() > 1 && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // When the text fits, or maxLines is under 3 and leaves no room for a first line, an ellipsis
    // and a tail, only the first maxLines lines are kept, and at least one.
    if (lines.size() <= maxLines || maxLines < 3)
        return lines.mid(0, std::max(maxLines, 1)).join(QLatin1Char('\n'));
    QStringList shown{lines.first(), QStringLiteral("…")};
    shown += lines.mid(lines.size() - (maxLines - 2));
    return shown.join(QLatin1Char('\n'));
}

QString errorCopyText(const QString& error)
{
    return copyText(error);
}

// An unreadable server list outranks a failed save; with neither there is no line.
std::optional<QString> settingsStatusLine(const QString& serverListError, const QString& saveError)
{
    if (!serverListError.isEmpty())
        return serverListError;
    if (!saveError.isEmpty())
        return settingsSaveErrorText(saveError);
    return std::nullopt;
}

int serverListHeight(qsizetype profileCount)
{
    // 58 per server, counted as at least one, and capped at 175: no servers or one give 58, two
    // give 116, three or more give 175.
    return static_cast<int>(std::min<qsizetype>(std::max<qsizetype>(profileCount, 1) * 58, 175));
}

QString lastCheckedLine(const std::optional<ServerResult>& result, const QDateTime& now)
{
    // A server never checked passes a default ServerResult, so lastCheckedText words that case
    // too.
    return lastCheckedText(result.value_or(ServerResult{}), now);
}

std::optional<QString> sinceLine(const std::optional<ServerResult>& result, const QDateTime& now)
{
    if (!result)
        return std::nullopt;
    return sinceText(*result, now);
}

// Only an error with a start time later than the last good report counts; a start at or before
// that report, or no error or start time at all, gives nothing.
std::optional<QDateTime> failingSince(const ServerResult& result)
{
    if (!result.error || !result.since)
        return std::nullopt;
    if (result.lastReportAt && *result.since <= *result.lastReportAt)
        return std::nullopt;
    return result.since;
}

std::optional<QString> rowStaleMark(const std::optional<ServerResult>& result,
                                    qint64 intervalMinutes, const QDateTime& now)
{
    if (!result)
        return std::nullopt;
    // A failing server whose last report is stale and which has no failingSince time is named
    // unreachable with the report's clock time; every other case takes the general staleMark.
    if (result->error && result->lastReportAt && !failingSince(*result) &&
        isStale(*result, intervalMinutes, now))
        return QCoreApplication::translate("PanelTexts", "unreachable, last report ") +
               clockTime(*result->lastReportAt, now);
    return staleMark(*result, intervalMinutes, now);
}

QString serverStatusTitle(const std::optional<ServerResult>& result)
{
    return result ? title(result->status()) : unknownTitle();
}

QString serverDetailText(const ServerProfile& profile, const std::optional<ServerResult>& result,
                         qint64 intervalMinutes, const QDateTime& now)
{
    // The report comes only with a result; without one the check, group and diagnostics parts stay
    // empty.
    const std::optional<HealthReport> report = result ? result->report : std::nullopt;

    QStringList failingChecks;
    QStringList failingGroups;
    QString diagnostics;
    if (report) {
        // Each check that is not ok becomes "section / name [Status]" with its detail on the next
        // line; these are joined by blank lines further down.
        for (const HealthCheck& check : report->checks)
            if (check.status != HealthStatus::ok)
                failingChecks.append(check.section + QStringLiteral(" / ") + check.name +
                                     QStringLiteral(" [") + title(check.status) +
                                     QStringLiteral("]\n") + check.detail);
        // Each group that is not ok gets one line with its missing names joined by commas.
        for (const HealthGroup& group : report->groups)
            if (group.status != HealthStatus::ok)
                failingGroups.append(group.name + QStringLiteral(": ") +
                                     group.missing.join(QStringLiteral(", ")));
        diagnostics = report->diagnostics.value_or(QString());
    }
    QString statusLines =
        QCoreApplication::translate("PanelTexts", "Status: ") + serverStatusTitle(result);
    // The last-report line is asked for only when there is a result, and follows the status on its
    // own line.
    if (const std::optional<QString> line =
            result ? lastReportLine(*result, intervalMinutes, now) : std::nullopt)
        statusLines += QLatin1Char('\n') + *line;
    // Carriage returns are removed from the error; a hint is added on the next line only when
    // errorHintText gives one.
    QString errorLines =
        result && result->error ? withoutCarriageReturns(*result->error) : QString();
    if (const std::optional<QString> hint = errorHintText(result))
        errorLines += QLatin1Char('\n') + *hint;
    // The sheet's fixed order; empty parts, such as no error or no failing groups, drop out with
    // their blank lines.
    return joinNonEmpty({
        QCoreApplication::translate("PanelTexts", "Server: ") + profile.name,
        QCoreApplication::translate("PanelTexts", "Host: ") + profile.host,
        statusLines,
        errorLines,
        failingGroups.join(QLatin1Char('\n')),
        failingChecks.join(kParagraph),
        diagnostics,
    });
}

QString serverErrorText(const std::optional<ServerResult>& result)
{
    // An error is returned as it stands; otherwise each check that is not ok gives "name: detail"
    // on its own line, and when there is none the fixed no-errors text is used.
    if (result && result->error)
        return *result->error;
    QStringList lines;
    if (result && result->report)
        for (const HealthCheck& check : result->report->checks)
            if (check.status != HealthStatus::ok)
                lines.append(check.name + QStringLiteral(": ") + check.detail);
    const QString text = lines.join(QLatin1Char('\n'));
    return text.isEmpty() ? QCoreApplication::translate("PanelTexts", "No errors reported.") : text;
}

MonitorDetailItem serverDetailItem(const ServerProfile& profile,
                                   const std::optional<ServerResult>& result,
                                   qint64 intervalMinutes, const QDateTime& now)
{
    // Without a result the sheet takes the unknown title and tone.
    return MonitorDetailItem::make(visibleText(profile.name), serverStatusTitle(result),
                                   result ? tone(result->status()) : unknownTone(),
                                   serverDetailText(profile, result, intervalMinutes, now));
}

QString selectedHeading(const ServerProfile& profile)
{
    // Upper-cased first: the escapes keep their own spelling.
    return visibleText(profile.name.toUpper());
}

QString uptimeValue(const HealthReport& report)
{
    // A report with no uptime label shows "Not available" instead.
    return report.uptimeLabel().value_or(
        QCoreApplication::translate("PanelTexts", "Not available"));
}

std::optional<QString> selectedStaleLine(const std::optional<ServerResult>& result,
                                         qint64 intervalMinutes, const QDateTime& now)
{
    // Nothing unless there is a result with a last good report that isStale judges old.
    if (!result || !result->lastReportAt || !isStale(*result, intervalMinutes, now))
        return std::nullopt;
    const QString received = QCoreApplication::translate("PanelTexts", "Last good report ") +
                             clockTime(*result->lastReportAt, now);
    // The wording after the report time is chosen in order: no error gives "none since", then a
    // failingSince time, then the last check time, and failing all of those the report time stands
    // alone.
    if (!result->error)
        return received + QCoreApplication::translate("PanelTexts", " · none since");
    if (const std::optional<QDateTime> since = failingSince(*result))
        return received + QCoreApplication::translate("PanelTexts", " · failing since ") +
               clockTime(*since, now);
    if (result->lastChecked)
        return received + QCoreApplication::translate("PanelTexts", " · failed at ") +
               clockTime(*result->lastChecked, now);
    return received;
}

std::optional<QString> errorHintText(const std::optional<ServerResult>& result)
{
    // A hint is shown only alongside an error, and an empty hint counts as none.
    if (!result || !result->error || !result->hint || result->hint->isEmpty())
        return std::nullopt;
    return result->hint;
}

QString noReportText(const std::optional<ServerResult>& result)
{
    // The waiting text stands only while there is no error to show instead.
    if (result && result->error)
        return *result->error;
    return QCoreApplication::translate("PanelTexts", "Waiting for health data…");
}

bool isRequired(const ServerProfile& profile, const DiscoveredService& service)
{
    return profile.requiredServices.contains(service.name);
}

MonitorDetailItem serviceDetailItem(const DiscoveredService& service)
{
    return MonitorDetailItem::make(visibleText(service.name), service.title(), serviceTone(service),
                                   service.detail);
}

QString serviceCopyText(const DiscoveredService& service)
{
    return service.detail;
}

QString groupDetailText(const HealthGroup& group, const HealthReport& report)
{
    QStringList lines;
    for (const HealthCheck& check : report.checks) {
        // A check belongs to the group when its name is among the group's missing ones, or when it
        // is not ok and its section bears the group's name.
        const bool related = group.missing.contains(check.name) ||
                             (check.status != HealthStatus::ok && check.section == group.name);
        if (related)
            lines.append(check.name + QStringLiteral(": ") + check.detail);
    }
    QString checks = lines.join(kParagraph);
    // With no related checks, an ok group says all passed and any other says no details were
    // returned.
    if (checks.isEmpty())
        checks = group.status == HealthStatus::ok
                     ? QCoreApplication::translate("PanelTexts", "All required checks passed.")
                     : QCoreApplication::translate(
                           "PanelTexts", "No matching individual check details were returned.");
    return joinNonEmpty({
        QCoreApplication::translate("PanelTexts", "Group: ") + group.name,
        QCoreApplication::translate("PanelTexts", "Status: ") + title(group.status),
        group.missing.isEmpty() ? QString()
                                : QCoreApplication::translate("PanelTexts", "Missing: ") +
                                      group.missing.join(QStringLiteral(", ")),
        checks,
    });
}

QString groupCopyText(const HealthGroup& group)
{
    // The group's name and status on one line, then each missing name on a line of its own.
    return group.name + QStringLiteral(": ") + title(group.status) + QLatin1Char('\n') +
           group.missing.join(QLatin1Char('\n'));
}

MonitorDetailItem groupDetailItem(const HealthGroup& group, const HealthReport& report)
{
    return MonitorDetailItem::make(visibleText(group.name), title(group.status), tone(group.status),
                                   groupDetailText(group, report));
}

MonitorDetailItem checkDetailItem(const HealthCheck& check)
{
    return MonitorDetailItem::make(visibleText(check.name), title(check.status), tone(check.status),
                                   QCoreApplication::translate("PanelTexts", "Section: ") +
                                       check.section + kParagraph + check.detail);
}

QString sheetDetailsShown(const QString& details)
{
    // Selectable and copyable by the keyboard: without the controls a server may have sent.
    return details.isEmpty() ? QCoreApplication::translate(
                                   "PanelTexts", "No additional diagnostic information available.")
                             : errorCopyText(details);
}

QString alertSummaryText(const QList<ReportedAlert>& alerts)
{
    if (alerts.isEmpty())
        return QCoreApplication::translate("PanelTexts", "No alerts");
    // Three alerts with one whose severity alertStatus maps to fail and none silenced give "3
    // alerts · 1 critical"; counts of zero add no part.
    QStringList parts{alerts.size() == 1 ? QCoreApplication::translate("PanelTexts", "1 alert")
                                         : QCoreApplication::translate("PanelTexts", "%1 alerts")
                                               .arg(QString::number(alerts.size()))};
    const auto critical = std::count_if(alerts.cbegin(), alerts.cend(), [](const ReportedAlert& a) {
        return alertStatus(a.severity) == HealthStatus::fail;
    });
    if (critical > 0)
        parts.append(QCoreApplication::translate("PanelTexts", "%1 critical")
                         .arg(QString::number(critical)));
    const auto silenced = std::count_if(alerts.cbegin(), alerts.cend(), corvane::isSilenced);
    if (silenced > 0)
        parts.append(QCoreApplication::translate("PanelTexts", "%1 silenced")
                         .arg(QString::number(silenced)));
    return parts.join(QStringLiteral(" · "));
}

QString alertTitleText(const ReportedAlert& alert)
{
    // A nameless alert gets a placeholder; the instance follows after " · " only when there is
    // one.
    const QString name = alert.name.isEmpty()
                             ? QCoreApplication::translate("PanelTexts", "(unnamed alert)")
                             : visibleText(alert.name);
    return alert.instance.isEmpty() ? name
                                    : name + QStringLiteral(" · ") + visibleText(alert.instance);
}

QString alertDetailLine(const ReportedAlert& alert, const QDateTime& now)
{
    QStringList parts{alert.severity.isEmpty()
                          ? QCoreApplication::translate("PanelTexts", "no severity")
                          : visibleText(alert.severity)};
    if (alert.since)
        parts.append(QCoreApplication::translate("PanelTexts", "for %1")
                         .arg(heldForText(std::max<qint64>(0, alert.since->secsTo(now)))));
    if (corvane::isSilenced(alert))
        parts.append(QCoreApplication::translate("PanelTexts", "silenced"));
    if (!alert.summary.isEmpty())
        parts.append(visibleText(alert.summary));
    return parts.join(QStringLiteral(" · "));
}

QString alertAccessibleText(const ReportedAlert& alert, const QDateTime& now)
{
    return alertTitleText(alert) + QStringLiteral(", ") + alertDetailLine(alert, now);
}

QString noAlertsText()
{
    return QCoreApplication::translate("PanelTexts", "No active alerts");
}

bool hasSshActions(const ServerProfile& profile)
{
    // Only profiles whose source kind is ssh offer the ssh actions.
    return profile.kind == SourceKind::ssh;
}

} // namespace corvane::texts
