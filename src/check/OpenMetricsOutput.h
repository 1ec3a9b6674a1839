#pragma once

#include "monitor/ServerMonitor.h"

#include <QString>

namespace corvane::check {

// The fleet in the OpenMetrics text format (also read by Prometheus text parsers and the
// node exporter's textfile collector): one family per measure, one series per enabled server
// labelled with its id, name and host, then "# EOF".
[[nodiscard]] QString openMetricsReport(const ServerMonitor& monitor);

// A label value between double quotes: backslash, double quote and line feed escaped.
[[nodiscard]] QString metricLabelValue(const QString& text);

} // namespace corvane::check
