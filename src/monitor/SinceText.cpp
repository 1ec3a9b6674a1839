#include "monitor/SinceText.h"

#include "monitor/Freshness.h"

#include <algorithm>

namespace corvane {

QString heldForText(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(0, seconds) / 60;
    if (minutes < 1)
        return QStringLiteral("less than 1 min");
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        if (minutes % 60 == 0)
            return QStringLiteral("%1 h").arg(hours);
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    }
    const qint64 days = hours / 24;
    return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
}

std::optional<QString> sinceText(const ServerResult& result, const QDateTime& now)
{
    if (!result.since || !result.lastChecked)
        return std::nullopt;
    const QString held = heldForText(result.since->secsTo(now));
    switch (result.status()) {
    case HealthStatus::ok:
        return QStringLiteral("OK for ") + held;
    case HealthStatus::warn:
        return QStringLiteral("Warning since %1 (%2)").arg(clockTime(*result.since, now), held);
    case HealthStatus::fail:
        return QStringLiteral("Critical since %1 (%2)").arg(clockTime(*result.since, now), held);
    }
    return std::nullopt;
}

} // namespace corvane
