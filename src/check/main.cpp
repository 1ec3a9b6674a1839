// corvane-monitor-check: one refresh of every enabled server, printed for a terminal or a script.

#include "check/CheckReport.h"
#include "check/HistoryOutput.h"
#include "check/OpenMetricsOutput.h"
#include "check/OutputFile.h"
#include "check/PluginOutput.h"

#include "history/HistoryDatabase.h"
#include "monitor/Problems.h"
#include "monitor/StoredSettings.h"
#include "platform/JsonFileSettingsStore.h"
#include "platform/OverlaySettingsStore.h"
#include "sources/TokenFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

using namespace corvane;

namespace {

// UNKNOWN to a plugin host: the fleet's state could not be found out.
constexpr int usageError = 3;
// Separate names with one value: every reason the fleet's state is unknown maps to 3, the UNKNOWN
// code of a plugin host.
constexpr int unreadableServerList = 3;
constexpr int unreadableHistory = 3;
constexpr int unwritableOutput = 3;

// QT_TRANSLATE_NOOP only marks the text for translation; it is translated when it is handed to the
// parser in main.
const char* const helpText = QT_TRANSLATE_NOOP(
    "corvane-monitor-check",
    R"(Refreshes every enabled server of the Corvane Monitor settings once and prints the result.

It reads the same settings file as the desktop application
($XDG_CONFIG_HOME/corvane-monitor/settings.json, or ~/.config/corvane-monitor/settings.json),
waits until every enabled server has answered or failed, prints, and exits. It never writes
the settings file and never posts a desktop notification.

Output without --json: one line per server (status, name, host, ok/warn/fail counts, uptime,
error), then the fleet line "ALL SERVERS: N OK  ·  N WARN  ·  N FAIL". A disabled server shows
OFF. Alertmanager entries follow the servers: the host column is the address, the counts its
active alerts (severity "critical" fails, any other warns).

Output with --json: one object with the keys status, intervalMinutes, notifications,
selectedID (string or null), aggregate {ok, warn, fail}, offlineCount and servers: one object
per server in list order with id, name, host, user, port, keyFile, remoteCommand, enabled,
requiredServices, discoverServices, status ("ok", "warn" or "fail"), error (string or null),
lastChecked (ISO 8601 UTC or null), report (null, or the health report after the required-
service policy) and services (name, state, detail). An Alertmanager entry adds kind
("alertmanager"), url and alerts (null, or alertname, instance, severity, status, summary,
since, state and silencedBy per alert).

Output with --plugin: the monitoring-plugin line
"CORVANE OK|WARNING|CRITICAL - <summary> | ok=N warn=N fail=N offline=N", then one line per
enabled server that is not ok. A usage error, or a server list that cannot be read, prints
"CORVANE UNKNOWN - <why>".

Output with --openmetrics: the OpenMetrics text format, ending in "# EOF", for a Prometheus
scrape or the node exporter's textfile collector: corvane_fleet_status, and per enabled server
(labels id, name, host) corvane_server_status, corvane_server_checks (label status),
corvane_server_uptime_seconds, corvane_server_last_check_timestamp_seconds,
corvane_server_reachable and corvane_server_required_service_running (label service); with
Alertmanager entries, per enabled entry (labels id, name, url) corvane_alert_source_status,
corvane_alert_source_alerts (label status) and corvane_alert_source_reachable; then
corvane_check_last_run_timestamp_seconds. Status values: 0 ok, 1 warning, 2 critical.

Output with --problems: every current problem of the enabled servers, worst first and then
oldest first, one line each: severity, server, what (a failed or warning check, a stopped
required service, or "unreachable" with the first line of the error), since when, and the
server's snooze as the desktop application set it. With --json as well: one object with the keys
status and problems, an array of objects with server (id), name, severity ("warn" or "fail"),
what, since (ISO 8601 UTC or null), snoozed (true or false) and snoozedUntil (ISO 8601 UTC,
"recovered" or null). A snooze changes neither the status nor the exit status.
With --history it runs no ssh and reads the history the desktop application keeps
($XDG_STATE_HOME/corvane-monitor/history.sqlite3, or ~/.local/state/...) read-only: the
changes of each server's status or problems over the last day (--since 7d, 90m, ...), then per
server the share of the observed time it was OK. A result counts until the next refresh, two
intervals at most; time nobody watched is unknown, never OK. --json prints one object with
from, to, events (at, id, name, from, status, problems, error) and servers (id, name,
availability 0 to 1 or null, observedSeconds, okSeconds, rangeSeconds, checks, problems). Exit
0, also with no history yet; 3 when the history cannot be read.

With --output FILE any of these goes to FILE instead of standard output: written beside it and
renamed into place, so a reader (the node exporter's textfile collector) never sees half a
file, and left readable by all (0644). When it cannot be written the old FILE stays as it was.

Exit status: 0 when the fleet is ok, 1 on a warning, 2 on a failure, 3 on a usage error or
when the stored server list cannot be read, also when the settings file itself cannot (not
valid JSON, too large, unreadable, not a regular file): no server is contacted then, and the
reason is on stderr. 3 as well when the --output file cannot be written.)");

// Each running server holds a few descriptors; a big fleet would pass the usual soft limit.
void raiseDescriptorLimit()
{
    // Raises the soft limit to the hard one only when it is lower; a failing getrlimit or
    // setrlimit leaves the limit as it was, without a message.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    raiseDescriptorLimit();
    // The descriptor limit is raised before anything else starts.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-monitor-check"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("corvane-monitor-check", helpText));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QCoreApplication::translate("corvane-monitor-check",
                                    "Print one JSON object instead of a table."));
    const QCommandLineOption sshOption(
        QStringLiteral("ssh"),
        QCoreApplication::translate("corvane-monitor-check",
                                    "The ssh client to run (default /usr/bin/ssh)."),
        QStringLiteral("path"), QString::fromLatin1(SSHRunner::defaultExecutable));
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"),
        QCoreApplication::translate("corvane-monitor-check",
                                    "Print the monitoring-plugin status line."));
    const QCommandLineOption metricsOption(
        QStringLiteral("openmetrics"),
        QCoreApplication::translate("corvane-monitor-check", "Print OpenMetrics text."));
    const QCommandLineOption problemsOption(
        QStringLiteral("problems"),
        QCoreApplication::translate(
            "corvane-monitor-check",
            "Print the current problems instead of every server (with --json as JSON)."));
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QCoreApplication::translate("corvane-monitor-check",
                                    "Print the kept history instead of checking."));
    const QCommandLineOption sinceOption(
        QStringLiteral("since"),
        QCoreApplication::translate("corvane-monitor-check",
                                    "How far back --history goes (default 24h)."),
        QStringLiteral("span"), QStringLiteral("24h"));
    const QCommandLineOption outputOption(
        QStringLiteral("output"),
        QCoreApplication::translate(
            "corvane-monitor-check",
            "Write the output to this file (replaced whole) instead of printing it."),
        QStringLiteral("file"));
    parser.addOption(historyOption);
    parser.addOption(sinceOption);
    parser.addOption(jsonOption);
    parser.addOption(problemsOption);
    parser.addOption(pluginOption);
    parser.addOption(metricsOption);
    parser.addOption(sshOption);
    parser.addOption(outputOption);

    QTextStream err(stderr);
    // A plugin host shows stdout only: it gets the reason there as well.
    const bool wantsPlugin = QCoreApplication::arguments().contains(QStringLiteral("--plugin"));
    // Writes the reason and a hint to stderr and gives back 3 for main to return.
    const auto usage = [&](const QString& why) {
        err << why << "\nTry --help.\n";
        err.flush();
        if (wantsPlugin)
            QTextStream(stdout) << check::pluginUnknown(why);
        return usageError;
    };
    // Fails on an unknown option or an option that lacks its value.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(versionOption)) {
        QTextStream(stdout) << QCoreApplication::applicationName() << ' '
                            << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("Unexpected argument: ") +
                     parser.positionalArguments().first());
    // At most one of the three output forms may be chosen.
    if (int(parser.isSet(jsonOption)) + int(parser.isSet(pluginOption)) +
            int(parser.isSet(metricsOption)) >
        1)
        return usage(QStringLiteral("--json, --plugin and --openmetrics exclude each other."));
    // --problems may be combined with --json, which selects its JSON form.
    if (parser.isSet(problemsOption) && (parser.isSet(pluginOption) || parser.isSet(metricsOption)))
        return usage(QStringLiteral("--problems goes with --json only."));
    if (parser.isSet(historyOption) && parser.isSet(problemsOption))
        return usage(QStringLiteral("--history and --problems exclude each other."));
    // isSet is false when --since is left at its default, so the default 24h alone never trips
    // this.
    if (parser.isSet(sinceOption) && !parser.isSet(historyOption))
        return usage(QStringLiteral("--since goes with --history."));
    const QString outputPath = parser.value(outputOption);
    // An empty outputPath means standard output, so an explicit empty --output is rejected instead
    // of silently printing.
    if (parser.isSet(outputOption) && outputPath.isEmpty())
        return usage(QStringLiteral("--output needs a file name."));
    // Standard output, or the whole text into the --output file; false when that failed.
    const auto deliver = [&](const QString& text) {
        // Without --output the text goes to standard output and delivery always counts as done.
        if (outputPath.isEmpty()) {
            QTextStream out(stdout);
            out << text;
            out.flush();
            return true;
        }
        // On failure nothing reaches standard output: the reason goes to stderr and the old file
        // stays as it was.
        if (const auto error = check::writeOutputFile(outputPath, text.toUtf8())) {
            err << "corvane-monitor-check: " << *error << '\n';
            err.flush();
            return false;
        }
        return true;
    };
    // The history branch returns before the settings are read or any monitor exists, so it never
    // runs ssh.
    if (parser.isSet(historyOption)) {
        // --json alone was already allowed by the earlier check; only the other two forms are
        // refused here.
        if (parser.isSet(pluginOption) || parser.isSet(metricsOption))
            return usage(QStringLiteral("--history prints text or --json only."));
        const std::optional<qint64> span = check::parseSpan(parser.value(sinceOption));
        if (!span)
            return usage(QStringLiteral("--since takes a number and s, m, h or d, as in 24h."));
        const QString path = HistoryDatabase::defaultPath();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The window ends now and starts span seconds earlier, e.g. the default 24h goes back
        // 86400 seconds.
        const check::HistoryRead read = check::readHistory(path, now.addSecs(-*span), now);
        // A read without a listing exits 3 with its reason on stderr only, even before anything is
        // delivered.
        if (!read.listing) {
            err << "corvane-monitor-check: cannot read the history " << path << ": " << read.error
                << '\n';
            err.flush();
            return unreadableHistory;
        }
        const QString text =
            parser.isSet(jsonOption)
                ? QString::fromUtf8(QJsonDocument(check::historyJson(*read.listing))
                                        .toJson(QJsonDocument::Indented))
                : check::historyText(*read.listing);
        // A failed --output write turns an otherwise successful history print into exit 3.
        return deliver(text) ? 0 : unwritableOutput;
    }
    // Checked only after the history branch, since history never uses ssh.
    const QString ssh = parser.value(sshOption);
    if (ssh.isEmpty())
        return usage(QStringLiteral("--ssh needs a path."));

    // Shared because the overlay store built below wraps this same file.
    auto file = std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultFilePath());
    // Judged as the monitor judges it, but on the file itself (the overlay below passes on the
    // file's values, not why it could not be read) and before any monitor starts: one would
    // hold no servers, and a fleet line would call nothing "OK".
    const StoredSettings stored = loadStoredSettings(*file);
    // A server-list error is reported before an Alertmanager-list error; only one of them is
    // printed, and either stops the run.
    if (const QString error =
            stored.serverListError.isEmpty() ? stored.alertSourceListError : stored.serverListError;
        !error.isEmpty()) {
        err << "corvane-monitor-check: " << error << '\n';
        err.flush();
        // Unlike a usage error, this goes by the parsed option; the plugin host gets the same
        // reason on standard output.
        if (parser.isSet(pluginOption))
            QTextStream(stdout) << check::pluginUnknown(error);
        return unreadableServerList;
    }
    MonitorSeams seams;
    seams.store = std::make_shared<OverlaySettingsStore>(file);
    seams.alertTokens = std::make_shared<TokenFile>(
        TokenFile::besideSettings(JsonFileSettingsStore::defaultFilePath()));
    seams.notifier = std::make_shared<NullNotifier>();
    // The monitor takes the seams by move, and the ssh path is the one checked above.
    ServerMonitor monitor(std::move(seams), ssh);

    const bool asJson = parser.isSet(jsonOption);
    const bool asPlugin = parser.isSet(pluginOption);
    const bool asMetrics = parser.isSet(metricsOption);
    const bool asProblems = parser.isSet(problemsOption);
    int code = 0;
    // printed guards against a second print, since finishWhenDone is reached both from the timer
    // and from each refreshFinished signal.
    bool printed = false;
    const auto finishWhenDone = [&] {
        // Returns until the monitor is idle, i.e. every enabled server has answered or failed;
        // after the first print, later calls do nothing.
        if (printed || !monitor.isIdle())
            return;
        printed = true;
        // Computed only in the branches that need problems, from the monitor's servers, results
        // and snoozes.
        const auto problems = [&] {
            return fleetProblems(monitor.servers(), monitor.results(), monitor.alerts().snoozes());
        };
        const auto json = [](const QJsonObject& object) {
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
        };
        QString text;
        // The problems branches come first because --problems and --json may be set together; a
        // lone --json then falls through to the full report.
        if (asProblems && asJson)
            text = json(QJsonObject{{QStringLiteral("status"), rawText(monitor.status())},
                                    {QStringLiteral("problems"), problemsJson(problems())}});
        else if (asProblems)
            text = problemsText(problems(), monitor.now());
        else if (asJson)
            text = json(check::jsonReport(monitor));
        else if (asPlugin)
            text = check::pluginReport(monitor);
        else if (asMetrics)
            text = check::openMetricsReport(monitor);
        else
            text = check::textReport(monitor);
        // The fleet status decides the exit code only when the text was delivered; a failed
        // --output write gives 3 whatever the fleet's state.
        code = deliver(text) ? check::exitCode(monitor.status()) : unwritableOutput;
        // Ends the event loop; code is kept in the captured variable and returned from main.
        QCoreApplication::exit(code);
    };
    QObject::connect(&monitor, &ServerMonitor::refreshFinished, &app, finishWhenDone);
    // A zero timer runs finishWhenDone once the event loop starts, so a monitor that is already
    // idle then prints without waiting for a signal.
    QTimer::singleShot(0, &app, finishWhenDone);
    QCoreApplication::exec();
    // The value of exec is ignored; code holds 0 unless finishWhenDone set it.
    return code;
}
