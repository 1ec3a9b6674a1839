/*
 * Builds monitoring-plugin output. pluginReport counts the enabled servers and keeps one
 * serverLine for each enabled server whose status is not ok. It then prints a first line whose
 * state word comes from the monitor's overall status, followed by the problem lines. The
 * performance data after "|" comes from the monitor's aggregate counts and offline count. Server
 * names, hosts and errors pass through pluginText before they reach the output.
 */
#include "check/PluginOutput.h"

#include "check/CheckReport.h"
#include "records/TextControls.h"

namespace corvane::check {

namespace {

QString stateWord(HealthStatus status)
{
    switch (status) {
    case HealthStatus::ok:
        return QStringLiteral("OK");
    case HealthStatus::warn:
        return QStringLiteral("WARNING");
    case HealthStatus::fail:
        return QStringLiteral("CRITICAL");
    }
    // Reached only for a value outside the three enumerators: the worst word, never OK.
    return QStringLiteral("CRITICAL");
}

QString countsText(const HealthCounts& counts)
{
    return QStringLiteral("%1 ok, %2 warn, %3 fail")
        .arg(counts.ok)
        .arg(counts.warn)
        .arg(counts.fail);
}

QString serverLine(const ServerProfile& profile, const ServerResult& result)
{
    QString detail;
    // An error wins over a report, so an unreachable server never shows stale counts.
    if (result.error)
        detail = QStringLiteral("unreachable: ") + pluginText(result.error->trimmed());
    else if (result.report)
        detail = countsText(result.report->counts);
    else
        detail = QStringLiteral("no result");
    return QStringLiteral("%1 %2 (%3): %4")
        .arg(stateWord(result.status()), pluginText(profile.name), pluginText(profile.host),
             detail);
}

} // namespace

QString pluginText(const QString& text)
{
    return escapedControls(text, ControlRule::escapePipe);
}

QString pluginReport(const ServerMonitor& monitor)
{
    qint64 enabled = 0;
    QStringList problems;
    for (const ServerProfile& profile : monitor.servers()) {
        if (!profile.enabled)
            continue;
        ++enabled;
        const ServerResult result = monitor.results().value(profile.id);
        // A server with no result yet gets a default ServerResult; it is listed whenever that
        // default does not read ok.
        if (result.status() != HealthStatus::ok)
            problems.append(serverLine(profile, result));
    }
    const HealthCounts counts = monitor.aggregate();
    const QString summary =
        problems.isEmpty()
            ? QStringLiteral("servers ok: %1 of %1").arg(enabled)
            : QStringLiteral("servers not ok: %1 of %2").arg(problems.size()).arg(enabled);
    // The three-argument arg fills %1 to %3 in one pass, and each later arg fills the lowest
    // marker left, %4 to %7 in turn; the filled-in texts hold no % markers that a later call could
    // take.
    QString out = QStringLiteral("CORVANE %1 - %2; checks: %3 | ok=%4 warn=%5 fail=%6 offline=%7\n")
                      .arg(stateWord(monitor.status()), summary, countsText(counts))
                      .arg(counts.ok)
                      .arg(counts.warn)
                      .arg(counts.fail)
                      .arg(monitor.offlineCount());
    for (const QString& line : problems)
        out += line + QLatin1Char('\n');
    return out;
}

QString pluginUnknown(const QString& why)
{
    // Trimmed and escaped like server text, so a multi-line reason cannot add lines or start
    // performance data.
    return QStringLiteral("CORVANE UNKNOWN - ") + pluginText(why.trimmed()) + QLatin1Char('\n');
}

} // namespace corvane::check
