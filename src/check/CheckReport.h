#pragma once

#include "monitor/ServerMonitor.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace corvane::check {

// A table cell from text a server or a hand-edited file may have written: a line break or tab
// becomes a space, and every other C0 control, DEL, C1 control and reordering character is shown
// escaped ("\x1B", "\u009B", "\u202E") so that nothing reaches the terminal as a control
// sequence or turns the row around.
[[nodiscard]] QString tableCell(const QString& text);

// One line per profile, then the fleet summary line.
[[nodiscard]] QString textReport(const ServerMonitor& monitor);
[[nodiscard]] QString summaryLine(const HealthCounts& counts);

// The machine-readable form scripts depend on.
[[nodiscard]] QJsonObject jsonReport(const ServerMonitor& monitor);

// Monitoring-plugin convention: 0 ok, 1 warn, 2 fail.
[[nodiscard]] int exitCode(HealthStatus status);

} // namespace corvane::check
