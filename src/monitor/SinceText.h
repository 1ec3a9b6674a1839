#pragma once

#include "monitor/ServerResult.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// How long something has held, coarse as people say it: "less than 1 min", "12 min", "2 h",
// "2 h 5 min", "1 day", "6 days".
[[nodiscard]] QString heldForText(qint64 seconds);

// Since when the server's status holds: "OK for 6 days" while healthy, else "Warning since 09:14
// (2 h 5 min)" or "Critical since Dec 12 10:47 (1 day)". None before the first result.
[[nodiscard]] std::optional<QString> sinceText(const ServerResult& result, const QDateTime& now);

} // namespace corvane
