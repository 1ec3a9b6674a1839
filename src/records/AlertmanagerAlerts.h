#pragma once

#include "records/HealthReport.h"
#include "records/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane {

// The status an alert gives its entry: label severity "critical" fails, any other (or none)
// warns.
[[nodiscard]] HealthStatus alertStatus(const QString& severity);

// Muted by a silence in the Alertmanager itself.
[[nodiscard]] bool isSilenced(const ReportedAlert& alert);
// An entry's report whose alerts (one at least) are all silenced: someone already knows, so the
// entry is quiet as a snoozed server is.
[[nodiscard]] bool everyAlertSilenced(const HealthReport& report);

// The body of Alertmanager's GET /api/v2/alerts: a JSON array of alerts, each with its labels
// (strings), annotations, startsAt and status. One alert that cannot be read makes the whole
// answer unreadable; the failure names it, counted from 1. Worst first, then oldest first.
[[nodiscard]] Result<QList<ReportedAlert>> decodeAlertmanagerAlerts(const QByteArray& bytes);

// The alerts as a report: each alert one check (name alertname, section instance, detail
// summary), overall the worst of them, ok with none.
[[nodiscard]] HealthReport alertsReport(QList<ReportedAlert> alerts);

} // namespace corvane
