#pragma once

#include "records/HealthReport.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

struct ServerResult
{
    std::optional<HealthReport> report;
    std::optional<QString> error;
    std::optional<QDateTime> lastChecked;
    bool refreshing = false;
    // When status() last changed; set by the first finished refresh, kept while the status
    // stays the same (starting a refresh does not count).
    std::optional<QDateTime> since{};
    // When the kept report was received: the time of the refresh that produced it.
    std::optional<QDateTime> lastReportAt{};
    // What to do about the error, one plain line; none without an error or when none applies.
    std::optional<QString> hint{};

    // A server that never finished a refresh counts as a warning, not as healthy.
    [[nodiscard]] HealthStatus status() const
    {
        if (error)
            return HealthStatus::fail;
        if (report)
            return report->overall;
        return HealthStatus::warn;
    }

    friend bool operator==(const ServerResult&, const ServerResult&) = default;
};

} // namespace corvane
