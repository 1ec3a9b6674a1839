#pragma once

#include "platform/Notifier.h"
#include "records/HealthReport.h"

#include <QString>

#include <optional>

namespace corvane {

struct StatusNotification
{
    QString title;
    QString message;
    Notifier::Urgency urgency = Notifier::Urgency::normal;
};

// What to tell the user after a refresh of the server with that name: a report that is no
// longer ok after an ok one ("web: Critical", "2 failures, 1 warnings"), or a failure after
// anything but a failure ("web unreachable", the error as notificationBody words it). Nothing
// otherwise. The caller decides whether notifications are on and whether this server had a result
// before. An error text as a notification body: no carriage returns, no lines made only of symbols
// and blanks (ssh's "@@@@" banner says nothing there), and at most 200 characters, cut with "…".
[[nodiscard]] QString notificationBody(const QString& text);

[[nodiscard]] std::optional<StatusNotification>
statusNotification(const QString& name, HealthStatus previous,
                   const std::optional<HealthReport>& report, const std::optional<QString>& error);

} // namespace corvane
