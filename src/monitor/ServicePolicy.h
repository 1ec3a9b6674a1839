#pragma once

#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QList>

#include <optional>

namespace corvane {

// Every required service that is not running on the server becomes a failed check in a
// "Required services" group, and the report fails. A report with nothing to add is returned
// as it came.
[[nodiscard]] HealthReport applyServicePolicy(const HealthReport& report,
                                              const ServerProfile& profile);

// The services the agent reported (first entry per name) and every required one it did not,
// as "not_installed", sorted by name without regard to case.
[[nodiscard]] QList<DiscoveredService>
discoveredServices(const ServerProfile& profile,
                   const std::optional<QList<DiscoveredService>>& reported);

// Of those, the ones the panel lists: the required ones, and with discovery on, every
// installed one.
[[nodiscard]] QList<DiscoveredService> shownServices(const ServerProfile& profile,
                                                     const QList<DiscoveredService>& discovered);

} // namespace corvane
