#pragma once

#include "gui/kit/Presentation.h"
#include "gui/panel/MonitorDetailItem.h"

#include "monitor/ServerResult.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QString>

#include <optional>

// Every text the panel and the detail sheet show or copy, as plain functions of the monitor's
// values, so that they are checked without a window. Names a server or a profile controls are
// shown through visibleText (gui/kit/Presentation.h), details through clipboardText.
namespace corvane::texts {

// Tray icon.
[[nodiscard]] QString trayToolTip(HealthStatus fleet);

// Panel header, rows and summary.
[[nodiscard]] std::optional<QString> offlineText(qint64 offlineCount);
[[nodiscard]] QString summaryLine(const HealthCounts& aggregate);
[[nodiscard]] QString okCountText(const HealthReport& report);
[[nodiscard]] std::optional<QString> rowUptimeText(const HealthReport& report);
[[nodiscard]] QString rowSymbol(const std::optional<ServerResult>& result);
[[nodiscard]] ColorRole rowColor(const ServerProfile& profile,
                                 const std::optional<ServerResult>& result);
// The selected server's error as the panel's red line shows it: at most maxLines lines. A longer
// error keeps its first line and its last ones, which name the cause, with "…" between.
[[nodiscard]] QString errorLineText(const QString& error, int maxLines);
// An error whole, as a tooltip shows it and a copy takes it: line breaks as line feeds alone, so
// that a banner sent with "\r\n" pastes as it reads.
[[nodiscard]] QString errorCopyText(const QString& error);
// The panel's one settings status line, the most pressing first: a stored server list that
// could not be read, then a settings write that failed. None while neither holds.
[[nodiscard]] std::optional<QString> settingsStatusLine(const QString& serverListError,
                                                        const QString& saveError);
// The height of the server list for that many profiles.
[[nodiscard]] int serverListHeight(qsizetype profileCount);

// When the server was last asked, for a row's tooltip and the selected section: every server.
[[nodiscard]] QString lastCheckedLine(const std::optional<ServerResult>& result,
                                      const QDateTime& now);
// Since when the current status holds ("Warning since 09:14 (2 h 5 min)", "OK for 6 days"), for
// the same places; none before the server's first result.
[[nodiscard]] std::optional<QString> sinceLine(const std::optional<ServerResult>& result,
                                               const QDateTime& now);
// Since when the server's refreshes fail, when that is known: a result's `since` says when its
// status last changed, which is the start of the failure only if the kept report was not
// already failing.
[[nodiscard]] std::optional<QDateTime> failingSince(const ServerResult& result);
// The muted mark beside a row whose report is old news; none while it is fresh.
[[nodiscard]] std::optional<QString> rowStaleMark(const std::optional<ServerResult>& result,
                                                  qint64 intervalMinutes, const QDateTime& now);

// Server context menu. The detail text carries "Last report: TIME" after its status line while
// the report it describes is old news.
[[nodiscard]] QString serverStatusTitle(const std::optional<ServerResult>& result);
[[nodiscard]] QString serverDetailText(const ServerProfile& profile,
                                       const std::optional<ServerResult>& result,
                                       qint64 intervalMinutes, const QDateTime& now);
[[nodiscard]] QString serverErrorText(const std::optional<ServerResult>& result);
[[nodiscard]] MonitorDetailItem serverDetailItem(const ServerProfile& profile,
                                                 const std::optional<ServerResult>& result,
                                                 qint64 intervalMinutes, const QDateTime& now);

// Selected server section.
[[nodiscard]] QString selectedHeading(const ServerProfile& profile);
[[nodiscard]] QString uptimeValue(const HealthReport& report);
// While the selected server's report is old news: when it was received and, when the latest
// refresh failed, since when the server fails. None while it is fresh.
[[nodiscard]] std::optional<QString> selectedStaleLine(const std::optional<ServerResult>& result,
                                                       qint64 intervalMinutes,
                                                       const QDateTime& now);
// What to do about the result's error, one line; none without an error or a hint.
[[nodiscard]] std::optional<QString> errorHintText(const std::optional<ServerResult>& result);
// Shown instead of the health when there is no report yet.
[[nodiscard]] QString noReportText(const std::optional<ServerResult>& result);
[[nodiscard]] bool isRequired(const ServerProfile& profile, const DiscoveredService& service);
[[nodiscard]] MonitorDetailItem serviceDetailItem(const DiscoveredService& service);
[[nodiscard]] QString serviceCopyText(const DiscoveredService& service);
[[nodiscard]] QString groupDetailText(const HealthGroup& group, const HealthReport& report);
[[nodiscard]] QString groupCopyText(const HealthGroup& group);
[[nodiscard]] MonitorDetailItem groupDetailItem(const HealthGroup& group,
                                                const HealthReport& report);

// Alertmanager entries. A row's summary: "No alerts", "1 alert", "2 alerts · 1 critical", with
// "· 1 silenced" while some are muted.
[[nodiscard]] QString alertSummaryText(const QList<ReportedAlert>& alerts);
// One alert of the selected section: "alertname · instance" above "severity · since · summary".
[[nodiscard]] QString alertTitleText(const ReportedAlert& alert);
[[nodiscard]] QString alertDetailLine(const ReportedAlert& alert, const QDateTime& now);
// What a screen reader says for the alert's row.
[[nodiscard]] QString alertAccessibleText(const ReportedAlert& alert, const QDateTime& now);
[[nodiscard]] QString noAlertsText();
// Actions that start ssh (a terminal session) apply to ssh servers only.
[[nodiscard]] bool hasSshActions(const ServerProfile& profile);

// Diagnostics rows.
[[nodiscard]] MonitorDetailItem checkDetailItem(const HealthCheck& check);

// Detail sheet.
[[nodiscard]] QString sheetDetailsShown(const QString& details);

} // namespace corvane::texts
