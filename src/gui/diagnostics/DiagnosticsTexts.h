#pragma once

#include "monitor/ServerResult.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The texts of the diagnostics window, as plain functions of the monitor's values.
namespace corvane::texts {

// The selected profile's name, or a generic word when nothing is selected, and the window's
// purpose after it.
[[nodiscard]] QString diagnosticsTitle(const std::optional<ServerProfile>& selected);
[[nodiscard]] QString diagnosticsHint();
// What "Copy Details" of a check row puts on the clipboard: the detail alone.
[[nodiscard]] QString checkCopyText(const HealthCheck& check);

// Above the list while the selected server's latest refresh failed: when it failed and, when it
// has failed longer, since when. None without an error.
[[nodiscard]] std::optional<QString>
diagnosticsFailureTime(const std::optional<ServerResult>& result, const QDateTime& now);
// Over the list while its checks are old news: which report they come from. None while fresh.
[[nodiscard]] std::optional<QString>
diagnosticsReportMark(const std::optional<ServerResult>& result, qint64 intervalMinutes,
                      const QDateTime& now);

} // namespace corvane::texts
