/*
 * Renders a ServerMonitor's profiles and results for the command-line check, either as an aligned
 * plain-text table or as a JSON object, and maps a status to a process exit code. Both reports
 * walk monitor.servers() in order and look up each profile's result by its id. textReport first
 * builds every row as strings, then measures each column across all rows, then pads and joins
 * them, so each line's layout depends on the whole fleet. Text that may come from servers or
 * edited files passes through tableCell before it reaches the table.
 */
#include "check/CheckReport.h"

#include "records/AlertmanagerAlerts.h"
#include "records/HealthReportJson.h"
#include "records/TextControls.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>

namespace corvane::check {

namespace {

// An absent value becomes an explicit JSON null rather than an empty string, so a script can tell
// "no error" apart from an empty message.
QJsonValue orNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A disabled profile reads OFF whatever its last result says; otherwise the row shows the status's
// raw text in upper case.
QString statusWord(const ServerProfile& profile, const ServerResult& result)
{
    if (!profile.enabled)
        return QStringLiteral("OFF");
    return rawText(result.status()).toUpper();
}

} // namespace

QString tableCell(const QString& text)
{
    QString spaced = text;
    // Tabs and line breaks are turned into plain spaces on the copy before escaping, so they show
    // as one blank rather than as an escape sequence.
    for (QChar& c : spaced)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = QLatin1Char(' ');
    return escapedControls(spaced, ControlRule::escape);
}

QString summaryLine(const HealthCounts& counts)
{
    return QCoreApplication::translate("CheckReport", "ALL SERVERS: %1 OK  ·  %2 WARN  ·  %3 FAIL")
        .arg(counts.ok)
        .arg(counts.warn)
        .arg(counts.fail);
}

QString textReport(const ServerMonitor& monitor)
{
    QList<QStringList> rows;
    rows.append({QCoreApplication::translate("CheckReport", "STATUS"),
                 QCoreApplication::translate("CheckReport", "NAME"),
                 QCoreApplication::translate("CheckReport", "HOST"),
                 QCoreApplication::translate("CheckReport", "OK"),
                 QCoreApplication::translate("CheckReport", "WARN"),
                 QCoreApplication::translate("CheckReport", "FAIL"),
                 QCoreApplication::translate("CheckReport", "UPTIME"),
                 QCoreApplication::translate("CheckReport", "ERROR")});
    for (const ServerProfile& profile : monitor.servers()) {
        // value() yields a default ServerResult for a profile that has no result yet, so a
        // never-checked server still gets a full row.
        const ServerResult result = monitor.results().value(profile.id);
        const std::optional<HealthReport>& report = result.report;
        // The member pointer lets one lambda read ok, warn or fail; without a report each count
        // column shows "-".
        const auto count = [&](qint64 HealthCounts::*field) {
            return report ? QString::number((*report).counts.*field) : QStringLiteral("-");
        };
        rows.append({statusWord(profile, result), tableCell(profile.name), tableCell(profile.host),
                     count(&HealthCounts::ok), count(&HealthCounts::warn),
                     count(&HealthCounts::fail),
                     report ? tableCell(report->uptimeLabel().value_or(QStringLiteral("-")))
                            : QStringLiteral("-"),
                     tableCell(result.error.value_or(QString()))});
    }

    // Every row has the header's eight cells, so the header fixes the column count. Each width is
    // the longest cell in its column: a NAME column holding "NAME", "web" and "database-1" gets
    // width 10.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());

    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Columns 3 to 5 are the OK, WARN and FAIL counts, right-justified so digits line up:
            // "7" in a width of 4 becomes "   7"; every other column is left-justified.
            const bool numeric = i >= 3 && i <= 5;
            const QString cell =
                numeric ? row[i].rightJustified(widths[i]) : row[i].leftJustified(widths[i]);
            line += (i ? QStringLiteral("  ") : QString()) + cell;
        }
        // The last column is padded like the rest and is often empty, so the trailing spaces are
        // cut off each line.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    // The totals come from monitor.aggregate(), not from adding up the rows above.
    out += summaryLine(monitor.aggregate()) + QLatin1Char('\n');
    return out;
}

namespace {

// Each alert carries its severity as given and, beside it, the status alertStatus derives from
// that severity; the start time is written in UTC with milliseconds, or null when unknown.
QJsonArray alertsJson(const QList<ReportedAlert>& alerts)
{
    QJsonArray out;
    for (const ReportedAlert& alert : alerts)
        out.append(QJsonObject{
            {QStringLiteral("alertname"), alert.name},
            {QStringLiteral("instance"), alert.instance},
            {QStringLiteral("severity"), alert.severity},
            {QStringLiteral("status"), rawText(alertStatus(alert.severity))},
            {QStringLiteral("summary"), alert.summary},
            {QStringLiteral("since"),
             alert.since ? QJsonValue(alert.since->toUTC().toString(Qt::ISODateWithMs))
                         : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("state"), alert.state},
            {QStringLiteral("silencedBy"), QJsonArray::fromStringList(alert.silencedBy)},
        });
    return out;
}

} // namespace

QJsonObject jsonReport(const ServerMonitor& monitor)
{
    QJsonArray servers;
    for (const ServerProfile& profile : monitor.servers()) {
        const ServerResult result = monitor.results().value(profile.id);
        QJsonArray services;
        for (const DiscoveredService& service : monitor.discoveredServices(profile.id))
            services.append(QJsonObject{{QStringLiteral("name"), service.name},
                                        {QStringLiteral("state"), service.state},
                                        {QStringLiteral("detail"), service.detail}});
        servers.append(QJsonObject{
            {QStringLiteral("id"), uuidText(profile.id)},
            {QStringLiteral("name"), profile.name},
            {QStringLiteral("host"), profile.host},
            {QStringLiteral("user"), profile.user},
            {QStringLiteral("port"), profile.port},
            {QStringLiteral("keyFile"), profile.keyFile},
            {QStringLiteral("remoteCommand"), profile.remoteCommand},
            {QStringLiteral("enabled"), profile.enabled},
            {QStringLiteral("requiredServices"),
             QJsonArray::fromStringList(profile.requiredServices)},
            {QStringLiteral("discoverServices"), profile.discoverServices},
            {QStringLiteral("status"), rawText(result.status())},
            {QStringLiteral("error"), orNull(result.error)},
            {QStringLiteral("lastChecked"),
             result.lastChecked
                 ? QJsonValue(result.lastChecked->toUTC().toString(Qt::ISODateWithMs))
                 : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("report"), result.report
                                           ? QJsonValue(encodeHealthReport(*result.report))
                                           : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("services"), services},
        });
        // QJsonArray::last() returns a copy, so the entry is taken out, extended and put back in
        // place. Only Alertmanager entries get "kind", "url" (the profile's host) and "alerts",
        // which is null when there is no report or the report has no alert list.
        if (profile.kind == SourceKind::alertmanager) {
            QJsonObject entry = servers.last().toObject();
            entry.insert(QStringLiteral("kind"), QStringLiteral("alertmanager"));
            entry.insert(QStringLiteral("url"), profile.host);
            entry.insert(QStringLiteral("alerts"),
                         result.report && result.report->alerts
                             ? QJsonValue(alertsJson(*result.report->alerts))
                             : QJsonValue(QJsonValue::Null));
            servers.replace(servers.size() - 1, entry);
        }
    }
    const HealthCounts aggregate = monitor.aggregate();
    const std::optional<QUuid> selected = monitor.selectedID();
    return QJsonObject{
        {QStringLiteral("status"), rawText(monitor.status())},
        {QStringLiteral("intervalMinutes"), monitor.intervalMinutes()},
        {QStringLiteral("notifications"), monitor.notifications()},
        {QStringLiteral("selectedID"),
         selected ? QJsonValue(uuidText(*selected)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("aggregate"), QJsonObject{{QStringLiteral("ok"), aggregate.ok},
                                                  {QStringLiteral("warn"), aggregate.warn},
                                                  {QStringLiteral("fail"), aggregate.fail}}},
        {QStringLiteral("offlineCount"), monitor.offlineCount()},
        {QStringLiteral("servers"), servers},
    };
}

// The trailing return treats any value outside the listed enumerators as a failure.
int exitCode(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return 0;
    case HealthStatus::warn:
        return 1;
    case HealthStatus::fail:
        return 2;
    }
    return 2;
}

} // namespace corvane::check
