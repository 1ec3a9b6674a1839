#pragma once

#include "monitor/ServerResult.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// Whether a server's kept report is old news: the latest run failed (error set), or the report
// is older than two refresh intervals with no newer success. False without a report.
// A mark only: the status, its colour and the notifications do not depend on it.
[[nodiscard]] bool isStale(const ServerResult& result, qint64 intervalMinutes,
                           const QDateTime& now);

// A time of day as people read it in a list: "10:47" on the same local day as now, else
// "Dec 12 10:47" (English month abbreviation, whatever the locale, 24-hour clock).
[[nodiscard]] QString clockTime(const QDateTime& when, const QDateTime& now);

// "just now" under a minute (and for times ahead of now), "N min ago" under an hour, else
// clockTime().
[[nodiscard]] QString clockText(const QDateTime& when, const QDateTime& now);

// "Last checked 2 min ago", "Last checked 10:47", or "Not checked yet".
[[nodiscard]] QString lastCheckedText(const ServerResult& result, const QDateTime& now);

// The muted text beside a stale server: "unreachable since 10:47" while the latest run failed,
// "last report 10:42" when the report is merely old; none while fresh.
[[nodiscard]] std::optional<QString> staleMark(const ServerResult& result, qint64 intervalMinutes,
                                               const QDateTime& now);

// "Last report: 10:42" for copied texts, only while the report is stale.
[[nodiscard]] std::optional<QString> lastReportLine(const ServerResult& result,
                                                    qint64 intervalMinutes, const QDateTime& now);

} // namespace corvane
