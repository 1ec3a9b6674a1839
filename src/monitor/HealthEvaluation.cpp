#include "monitor/HealthEvaluation.h"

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
        worst = worse(worst, results.value(profile.id).status());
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
            sum.ok = saturatingAdd(sum.ok, it->report->counts.ok);
            sum.warn = saturatingAdd(sum.warn, it->report->counts.warn);
            sum.fail = saturatingAdd(sum.fail, it->report->counts.fail);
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
