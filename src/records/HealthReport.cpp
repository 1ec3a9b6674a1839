/*
 * Maps HealthStatus to and from its wire text, gives service states their display titles, and
 * formats a report's uptime. healthStatusFromRaw is built on rawText, so both directions share one
 * mapping.
 */
#include "records/HealthReport.h"

namespace corvane {

QString rawText(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return QStringLiteral("ok");
    case HealthStatus::warn:
        return QStringLiteral("warn");
    case HealthStatus::fail:
        return QStringLiteral("fail");
    }
    // Reached only for a value outside the three enumerators, which falls back to "warn".
    return QStringLiteral("warn");
}

std::optional<HealthStatus> healthStatusFromRaw(const QString& raw)
{
    // The match is case sensitive: "OK" gives no status.
    for (HealthStatus s : {HealthStatus::ok, HealthStatus::warn, HealthStatus::fail})
        if (raw == rawText(s))
            return s;
    return std::nullopt;
}

namespace {

struct StateTitle
{
    const char* state;
    const char* title;
};

// The words a failed required-service check carries as its detail.
constexpr StateTitle kStateTitles[] = {
    {"running", "Running"},
    {"failed", "Failed"},
    {"required_missing", "Required \u2014 missing"},
    {"stopped", "Stopped"},
    {"disabled", "Disabled"},
    {"not_installed", "Not installed"},
};

} // namespace

QString DiscoveredService::title() const
{
    // A linear search of the table; a state not in it, the empty state included, gives "Unknown".
    for (const StateTitle& known : kStateTitles)
        if (state == QLatin1String(known.state))
            return QString::fromUtf8(known.title);
    return QStringLiteral("Unknown");
}
bool DiscoveredService::isInstalled() const
{
    // Every state except not_installed counts as installed, unknown states included.
    return state != QLatin1String("not_installed");
}
bool DiscoveredService::isHealthy() const
{
    return state == QLatin1String("running");
}

std::optional<QString> HealthReport::uptimeLabel() const
{
    // An absent or negative uptime gives no label.
    if (!uptimeSeconds || *uptimeSeconds < 0)
        return std::nullopt;
    const qint64 seconds = *uptimeSeconds;
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds % 86400) / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    // 90061 s gives 1 day, 1 h, 1 min, so "1d 1h 1m"; 3599 s gives "59m" and 3600 s gives "1h 0m".
    // Leftover seconds are dropped.
    if (seconds >= 86400)
        return QStringLiteral("%1d %2h %3m").arg(days).arg(hours).arg(minutes);
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

} // namespace corvane
