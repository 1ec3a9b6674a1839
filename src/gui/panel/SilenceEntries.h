#pragma once

#include "gui/panel/PanelActions.h"
#include "monitor/AlertSilencer.h"
#include "monitor/ServerResult.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace corvane {

class ServerMonitor;

namespace texts {
// "Silence DiskFull (db:9100)…", named so that alerts of one entry tell apart in one menu.
[[nodiscard]] QString silenceMenuTitle(const ReportedAlert& alert);
// "1 hour", "4 hours", "until tomorrow 09:00".
[[nodiscard]] QString silenceLengthText(SilenceLength length);
// "Expire silence", or "Expire silence of DiskFull (db:9100)" in a menu of several alerts.
[[nodiscard]] QString expireSilenceText(const ReportedAlert& alert, bool named);
} // namespace texts

// For one alert of an entry: "Silence…" with its lengths, and "Expire silence" for each
// silence muting it.
[[nodiscard]] QList<MenuEntry> alertSilenceEntries(ServerMonitor& monitor, const QUuid& entry,
                                                   const ReportedAlert& alert, bool named);

// The same for every alert an entry's result lists, after a separator; none for a server or an
// entry without alerts. At most maxAlerts of them, worst first: the Problems window has all.
[[nodiscard]] QList<MenuEntry> entrySilenceEntries(ServerMonitor& monitor,
                                                   const ServerProfile& profile,
                                                   const std::optional<ServerResult>& result);

inline constexpr qsizetype maxSilenceMenuAlerts = 12;

} // namespace corvane
