/*
 * Renders the monitor's servers and their last results as OpenMetrics text. A Family collects its
 * HELP and TYPE header, then one sample line per add call, so every sample of a metric stays
 * together. openMetricsReport fills its families in one pass over the non-Alertmanager servers and
 * alertSourceFamilies fills the alert-source families the same way. The report then joins them in
 * a fixed order, adds the run timestamp and ends with "# EOF". Every label value goes through
 * metricLabelValue and every status through statusValue, so all status families share the 0, 1, 2
 * scale.
 */
#include "check/OpenMetricsOutput.h"

#include "monitor/HealthEvaluation.h"
#include "monitor/ServicePolicy.h"

#include <QDateTime>
#include <QStringList>

namespace corvane::check {

namespace {

// 0 ok, 1 warning, 2 critical: the order alerts compare against, as in the exit status.
qint64 statusValue(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return 0;
    case HealthStatus::warn:
        return 1;
    case HealthStatus::fail:
        return 2;
    }
    // Reached only for a value outside the three enumerators; it reports the worst status rather
    // than ok.
    return 2;
}

class Family
{
public:
    // Every family is declared a gauge. The header is written here, so a family that never gets a
    // sample still prints its HELP and TYPE lines.
    Family(const char* name, const char* help) : m_name(QString::fromLatin1(name))
    {
        m_text = QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n")
                     .arg(m_name, QString::fromLatin1(help));
    }

    // labels is the joined, already escaped label list without braces; an empty string gives a
    // bare "name value" line, as the fleet and last-run families use.
    void add(const QString& labels, const QString& value)
    {
        m_text += m_name;
        if (!labels.isEmpty())
            m_text += QLatin1Char('{') + labels + QLatin1Char('}');
        m_text += QLatin1Char(' ') + value + QLatin1Char('\n');
    }

    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_name;
    QString m_text;
};

// The label name is a literal and is not escaped; only the value passes through metricLabelValue,
// and the quotes around it are added here.
QString label(const char* name, const QString& value)
{
    return QString::fromLatin1(name) + QStringLiteral("=\"") + metricLabelValue(value) +
           QLatin1Char('"');
}

// Epoch seconds with millisecond precision, e.g. 1700000000123 ms gives "1700000000.123".
QString secondsText(const QDateTime& at)
{
    return QString::number(double(at.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

} // namespace

// Only backslash, double quote and line feed change; every other character, including other
// control characters, is copied as is. For example a"b\c becomes a\"b\\c. The reserve fits the
// common case where nothing needs escaping.
QString metricLabelValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

namespace {

// Nothing at all for a fleet without Alertmanager entries.
QString alertSourceFamilies(const ServerMonitor& monitor, const QList<ServerProfile>& sources)
{
    // Returning empty here also drops the HELP and TYPE lines, so the output has no alert-source
    // families at all.
    if (sources.isEmpty())
        return {};
    Family status("corvane_alert_source_status",
                  "Alertmanager entry status: 0 no active alert, 1 warning (an alert of another "
                  "severity than critical), 2 critical (a critical alert, or unreachable).");
    Family alerts("corvane_alert_source_alerts",
                  "Active alerts the Alertmanager holds, by the status they give (warn, fail).");
    Family reachable("corvane_alert_source_reachable",
                     "1 when the last refresh read the Alertmanager's alerts, 0 otherwise.");
    for (const ServerProfile& source : sources) {
        // A disabled entry gets no series in any family, rather than a 0.
        if (!source.enabled)
            continue;
        // An entry with no result yet gets a default ServerResult from value(), and its status()
        // decides the sample.
        const ServerResult result = monitor.results().value(source.id);
        // The url label carries the entry's host field.
        const QString labels = QStringList{label("id", uuidText(source.id)),
                                           label("name", source.name), label("url", source.host)}
                                   .join(QLatin1Char(','));
        status.add(labels, QString::number(statusValue(result.status())));
        // Read only when a report exists and no error is set: a report kept alongside an error
        // still gives 0.
        const bool read = result.report && !result.error;
        reachable.add(labels, read ? QStringLiteral("1") : QStringLiteral("0"));
        // The alert counts are emitted only after a successful read, so an unreachable entry has
        // no alerts series instead of zeros.
        if (read) {
            const QString by = labels + QStringLiteral(",status=");
            alerts.add(by + QStringLiteral("\"warn\""),
                       QString::number(result.report->counts.warn));
            alerts.add(by + QStringLiteral("\"fail\""),
                       QString::number(result.report->counts.fail));
        }
    }
    // Joined family by family, keeping each family's samples contiguous as the format requires.
    return status.text() + alerts.text() + reachable.text();
}

} // namespace

QString openMetricsReport(const ServerMonitor& monitor)
{
    Family fleet("corvane_fleet_status",
                 "Fleet status: 0 ok, 1 warning, 2 critical (a failed check or an unreachable "
                 "server).");
    Family status("corvane_server_status",
                  "Server status: 0 ok, 1 warning, 2 critical (a failed check or unreachable).");
    Family checks("corvane_server_checks", "Checks in the server's last health report, by status.");
    Family uptime("corvane_server_uptime_seconds", "Uptime the server reported, in seconds.");
    Family lastCheck("corvane_server_last_check_timestamp_seconds",
                     "When the last refresh of the server ended, in seconds since the epoch.");
    Family reachable("corvane_server_reachable",
                     "1 when the last refresh returned a valid health report, 0 otherwise.");
    Family required("corvane_server_required_service_running",
                    "1 when a service the server must run is running, 0 when it is stopped, "
                    "failed or not reported.");
    Family written("corvane_check_last_run_timestamp_seconds",
                   "When this report was made, in seconds since the epoch.");

    // Alertmanager entries have families of their own: Prometheus's rules read the server ones,
    // and an entry there would keep alive the very alerts that make it fail.
    QList<ServerProfile> servers;
    QList<ServerProfile> alertSources;
    for (const ServerProfile& profile : monitor.servers())
        (profile.kind == SourceKind::alertmanager ? alertSources : servers).append(profile);
    fleet.add(QString(), QString::number(statusValue(fleetStatus(servers, monitor.results()))));
    for (const ServerProfile& profile : std::as_const(servers)) {
        if (!profile.enabled)
            continue;
        const ServerResult result = monitor.results().value(profile.id);
        // The id keeps two servers with the same name and host apart.
        const QString labels = QStringList{label("id", uuidText(profile.id)),
                                           label("name", profile.name), label("host", profile.host)}
                                   .join(QLatin1Char(','));
        status.add(labels, QString::number(statusValue(result.status())));
        // The same test as for alert sources: an error marks the server unreachable even if an
        // older report is still held.
        const bool gotReport = result.report && !result.error;
        reachable.add(labels, gotReport ? QStringLiteral("1") : QStringLiteral("0"));
        if (gotReport) {
            const HealthCounts& counts = result.report->counts;
            const QString by = labels + QStringLiteral(",status=");
            checks.add(by + QStringLiteral("\"ok\""), QString::number(counts.ok));
            checks.add(by + QStringLiteral("\"warn\""), QString::number(counts.warn));
            checks.add(by + QStringLiteral("\"fail\""), QString::number(counts.fail));
            // The uptime sample is left out when the report carries no uptime.
            if (result.report->uptimeSeconds)
                uptime.add(labels, QString::number(*result.report->uptimeSeconds));
            // Judged as the required-service policy judges them: running or not.
            const QList<DiscoveredService> services =
                discoveredServices(profile, result.report->services);
            // Only services that are both returned by discoveredServices and named in
            // requiredServices get a sample.
            for (const DiscoveredService& service : services)
                if (profile.requiredServices.contains(service.name))
                    required.add(labels + QLatin1Char(',') + label("service", service.name),
                                 service.isHealthy() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Written for any server that has been refreshed, reachable or not, so a failing server
        // still shows when it was last tried.
        if (result.lastChecked)
            lastCheck.add(labels, secondsText(*result.lastChecked));
    }
    // Tells a stale file (the timer stopped, the tool failing) from a fleet that did not change.
    written.add(QString(), secondsText(monitor.now()));
    // Families are printed in this order whether or not they hold samples; the alert families and
    // the run timestamp come last, just before the closing "# EOF".
    return fleet.text() + status.text() + checks.text() + uptime.text() + lastCheck.text() +
           reachable.text() + required.text() + alertSourceFamilies(monitor, alertSources) +
           written.text() + QStringLiteral("# EOF\n");
}

} // namespace corvane::check
