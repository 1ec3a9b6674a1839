#pragma once

#include "monitor/ServerResult.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QHash>
#include <QList>
#include <QUuid>

namespace corvane {

// What the whole fleet adds up to. Disabled servers count for nothing.

// The worst status of the enabled servers; warn when none is enabled.
[[nodiscard]] HealthStatus fleetStatus(const QList<ServerProfile>& servers,
                                       const QHash<QUuid, ServerResult>& results);
// The reports' check counts summed; an unreachable server adds one failure. A negative count
// counts as zero: no server can lower the sums.
[[nodiscard]] HealthCounts fleetCounts(const QList<ServerProfile>& servers,
                                       const QHash<QUuid, ServerResult>& results);
// Enabled servers whose latest refresh failed.
[[nodiscard]] qint64 offlineCount(const QList<ServerProfile>& servers,
                                  const QHash<QUuid, ServerResult>& results);

} // namespace corvane
