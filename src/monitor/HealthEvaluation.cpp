#include "monitor/HealthEvaluation.h"

#include <algorithm>

namespace corvane {

HealthStatus fleetStatus(const QList<ServerProfile>& servers,
                         const QHash<QUuid, ServerResult>& results)
{
    bool anyEnabled = false;
    HealthStatus worst = HealthStatus::ok;
    for (const ServerProfile& profile : servers) {
        if (!profile.enabled)
            continue;
        anyEnabled = true;
        // Read in place: a copy of each result (and its report) per server made this the
        // costliest part of a refresh, as it runs after every result.
        const auto it = results.constFind(profile.id);
        worst = worse(worst, it == results.cend() ? ServerResult{}.status() : it->status());
        if (worst == HealthStatus::fail)
            return worst;
    }
    return anyEnabled ? worst : HealthStatus::warn;
}

HealthCounts fleetCounts(const QList<ServerProfile>& servers,
                         const QHash<QUuid, ServerResult>& results)
{
    HealthCounts sum;
    for (const ServerProfile& profile : servers) {
        if (!profile.enabled)
            continue;
        const auto it = results.constFind(profile.id);
        if (it == results.constEnd())
            continue;
        if (it->report) {
            // Decoding refuses negative counts; a report built in code could still hold one,
            // and it must not cancel another server's checks.
            const HealthCounts& counts = it->report->counts;
            sum.ok = saturatingAdd(sum.ok, std::max<qint64>(counts.ok, 0));
            sum.warn = saturatingAdd(sum.warn, std::max<qint64>(counts.warn, 0));
            sum.fail = saturatingAdd(sum.fail, std::max<qint64>(counts.fail, 0));
        } else if (it->error) {
            sum.fail = saturatingAdd(sum.fail, 1);
        }
    }
    return sum;
}

qint64 offlineCount(const QList<ServerProfile>& servers, const QHash<QUuid, ServerResult>& results)
{
    qint64 count = 0;
    for (const ServerProfile& profile : servers) {
        const auto it = results.constFind(profile.id);
        if (profile.enabled && it != results.constEnd() && it->error)
            ++count;
    }
    return count;
}

} // namespace corvane
