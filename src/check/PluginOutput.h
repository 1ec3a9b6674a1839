#pragma once

#include "monitor/ServerMonitor.h"

#include <QString>

namespace corvane::check {

// The monitoring-plugin form: "CORVANE OK|WARNING|CRITICAL - <summary> | ok=N warn=N fail=N
// offline=N", then one line per enabled server that is not ok. Plugin hosts show the first
// line and keep the performance data after "|".
[[nodiscard]] QString pluginReport(const ServerMonitor& monitor);

// What a plugin host shows when the tool could not run: "CORVANE UNKNOWN - <why>".
[[nodiscard]] QString pluginUnknown(const QString& why);

// Server text on one line that neither controls a terminal, nor starts performance data, nor
// reorders the line: controls and "|" become "\x1b", "\x7c", reordering characters "\u202e",
// and a backslash is doubled so that a server's own "\x7c" never reads as one of ours.
[[nodiscard]] QString pluginText(const QString& text);

} // namespace corvane::check
