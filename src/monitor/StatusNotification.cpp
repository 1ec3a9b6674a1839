#include "monitor/StatusNotification.h"

namespace corvane {

std::optional<StatusNotification> statusNotification(const QString& name, HealthStatus previous,
                                                     const std::optional<HealthReport>& report,
                                                     const std::optional<QString>& error)
{
    if (error) {
        if (previous == HealthStatus::fail)
            return std::nullopt;
        return StatusNotification{name + QStringLiteral(" unreachable"), *error,
                                  Notifier::Urgency::critical};
    }
    if (!report || previous != HealthStatus::ok || report->overall == HealthStatus::ok)
        return std::nullopt;
    const bool critical = report->overall == HealthStatus::fail;
    return StatusNotification{
        name + QStringLiteral(": ") +
            (critical ? QStringLiteral("Critical") : QStringLiteral("Warning")),
        QStringLiteral("%1 failures, %2 warnings")
            .arg(report->counts.fail)
            .arg(report->counts.warn),
        critical ? Notifier::Urgency::critical : Notifier::Urgency::normal};
}

} // namespace corvane
