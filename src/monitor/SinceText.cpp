/*
 * Words how long a server's current status has held. heldForText rounds seconds down to whole
 * minutes, hours or days. sinceText picks the wording from ServerResult::status() and, for
 * warnings and failures, adds the start time from clockTime.
 */
#include "monitor/SinceText.h"

#include "monitor/Freshness.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvane {

QString heldForText(qint64 seconds)
{
    // A negative span, from a since later than now, counts as zero; 7,500 s becomes 125 min.
    const qint64 minutes = std::max<qint64>(0, seconds) / 60;
    if (minutes < 1)
        return QCoreApplication::translate("SinceText", "less than 1 min");
    if (minutes < 60)
        return QCoreApplication::translate("SinceText", "%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        if (minutes % 60 == 0)
            return QCoreApplication::translate("SinceText", "%1 h").arg(hours);
        // 125 min gives "2 h 5 min", while 120 min gives "2 h".
        return QCoreApplication::translate("SinceText", "%1 h %2 min").arg(hours).arg(minutes % 60);
    }
    // Days round down too: 47 h is "1 day".
    const qint64 days = hours / 24;
    return days == 1 ? QCoreApplication::translate("SinceText", "1 day")
                     : QCoreApplication::translate("SinceText", "%1 days").arg(days);
}

std::optional<QString> sinceText(const ServerResult& result, const QDateTime& now)
{
    // Both times must be set before there is anything to say.
    if (!result.since || !result.lastChecked)
        return std::nullopt;
    const QString held = heldForText(result.since->secsTo(now));
    switch (result.status()) {
    case HealthStatus::ok:
        return QCoreApplication::translate("SinceText", "OK for ") + held;
    case HealthStatus::warn:
        return QCoreApplication::translate("SinceText", "Warning since %1 (%2)")
            .arg(clockTime(*result.since, now), held);
    case HealthStatus::fail:
        return QCoreApplication::translate("SinceText", "Critical since %1 (%2)")
            .arg(clockTime(*result.since, now), held);
    }
    // Reached only for a status outside the three handled above.
    return std::nullopt;
}

} // namespace corvane
