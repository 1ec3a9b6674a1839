/*
 * Turns a server's latest result and the refresh interval into freshness text. isStale decides
 * whether a kept report is old news, and staleMark and lastReportLine say something only when it
 * returns true. clockText and lastCheckedText give relative words under an hour and otherwise fall
 * back to clockTime's fixed-format time of day. Each function takes now as a parameter, so one
 * caller-supplied instant keeps related texts consistent.
 */
#include "monitor/Freshness.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace corvane {

bool isStale(const ServerResult& result, qint64 intervalMinutes, const QDateTime& now)
{
    // With no report there is nothing kept to go stale, even when the latest run failed.
    if (!result.report)
        return false;
    // A report plus an error means the latest run failed, so the kept report is stale at once,
    // whatever its age.
    if (result.error)
        return true;
    // A report with no time of its own cannot be aged, so it counts as fresh.
    if (!result.lastReportAt)
        return false;
    // The timer never runs faster than once a minute, whatever is stored.
    const qint64 interval = std::max<qint64>(1, intervalMinutes);
    // With an interval of 5 the limit is 600 seconds: 600 is still fresh, 601 is stale.
    return result.lastReportAt->secsTo(now) > 2 * interval * 60;
}

QString clockTime(const QDateTime& when, const QDateTime& now)
{
    const QDateTime local = when.toLocalTime();
    // The C locale keeps month abbreviations in English whatever the system locale is.
    const QLocale c = QLocale::c();
    if (local.date() == now.toLocalTime().date())
        return c.toString(local, QStringLiteral("HH:mm"));
    return c.toString(local, QStringLiteral("MMM d HH:mm"));
}

QString clockText(const QDateTime& when, const QDateTime& now)
{
    const qint64 seconds = when.secsTo(now);
    // A time ahead of now gives negative seconds and lands here as "just now".
    if (seconds < 60)
        return QCoreApplication::translate("Freshness", "just now");
    if (seconds < 60 * 60)
        return QCoreApplication::translate("Freshness", "%1 min ago").arg(seconds / 60);
    return clockTime(when, now);
}

QString lastCheckedText(const ServerResult& result, const QDateTime& now)
{
    if (!result.lastChecked)
        return QCoreApplication::translate("Freshness", "Not checked yet");
    return QCoreApplication::translate("Freshness", "Last checked ") +
           clockText(*result.lastChecked, now);
}

std::optional<QString> staleMark(const ServerResult& result, qint64 intervalMinutes,
                                 const QDateTime& now)
{
    if (!isStale(result, intervalMinutes, now))
        return std::nullopt;
    if (result.error) {
        // When the failure's start is unknown, the last check time stands in for it.
        const std::optional<QDateTime> since = result.since ? result.since : result.lastChecked;
        if (!since)
            return QCoreApplication::translate("Freshness", "unreachable");
        return QCoreApplication::translate("Freshness", "unreachable since ") +
               clockTime(*since, now);
    }
    return QCoreApplication::translate("Freshness", "last report ") +
           clockTime(*result.lastReportAt, now);
}

std::optional<QString> lastReportLine(const ServerResult& result, qint64 intervalMinutes,
                                      const QDateTime& now)
{
    if (!isStale(result, intervalMinutes, now) || !result.lastReportAt)
        return std::nullopt;
    return QCoreApplication::translate("Freshness", "Last report: ") +
           clockTime(*result.lastReportAt, now);
}

} // namespace corvane
