/*
 * Table-driven Qt Test cases pin down the exact wording, ordering and cleaning of the panel's
 * user-facing texts, and of the pure helpers for panel placement, title-bar choice, status
 * messages and terminal commands. Most checks follow the QtTest pattern: a _data slot adds named
 * rows to a table of typed columns, and its sibling slot fetches one row at a time and compares a
 * function's output. fixedTexts, timeTexts and reorderingCharactersShownEscaped work differently:
 * their tables already hold the computed strings, so their test slots only compare. Every
 * time-dependent text is evaluated against the fixed clock kNow and the interval kInterval, never
 * the real time, so results such as "10:42" stay stable. Builders in the anonymous namespaces make
 * the profiles, checks, reports and alerts the rows start from.
 */
#include "gui/panel/PanelTexts.h"
#include "gui/diagnostics/DiagnosticsTexts.h"
#include "gui/panel/PanelStatusLine.h"
#include "gui/panel/TerminalCommand.h"
#include "gui/settings/SettingsTexts.h"
#include "gui/tray/PanelPlacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

// QTest::addColumn and QFETCH carry values as QVariant, so each custom column type these tables
// use must be declared as a metatype.
Q_DECLARE_METATYPE(std::optional<ServerResult>)
Q_DECLARE_METATYPE(HealthStatus)
Q_DECLARE_METATYPE(ColorRole)
Q_DECLARE_METATYPE(MonitorDetailItem)
Q_DECLARE_METATYPE(ReportedAlert)

namespace {

// Every server expectation below begins with this profile's name and host, as in "Server:
// web-01\n\nHost: ...". Changing either field changes every expected detail string.
ServerProfile web()
{
    ServerProfile profile;
    profile.name = QStringLiteral("web-01");
    profile.host = QStringLiteral("10.0.0.21");
    return profile;
}

// Builds the HealthCheck by aggregate initialisation, so the arguments must stay in the struct's
// member order: name, status, detail, section.
HealthCheck check(const QString& name, HealthStatus status, const QString& detail,
                  const QString& section)
{
    return HealthCheck{name, status, detail, section};
}

// The tests' wall clock, in local time so that the times shown read as written here.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 47, 30));
// The refresh interval passed to every time-aware text. The rows treat two intervals as ten
// minutes: a report nine minutes old gets no mark, and one eleven minutes old gets a "Last report"
// line.
constexpr qint64 kInterval = 5;

// Steps back from kNow by whole minutes and keeps its 30 seconds. The texts show only hours and
// minutes, so minutesAgo(5) is 10:42:30 and reads "10:42".
QDateTime minutesAgo(qint64 minutes)
{
    return kNow.addSecs(-60 * minutes);
}

// Wraps a report in a ServerResult. With no error the result counts as a plain successful fetch.
// Passing an error models a report that is kept after a later failure.
ServerResult withReport(const HealthReport& report, std::optional<QString> error = std::nullopt)
{
    ServerResult result;
    result.report = report;
    result.error = std::move(error);
    return result;
}

// Shared fixture: overall Critical, a passing check load and a failing check disk, both in section
// System, a healthy Network group with nothing missing, and a failing System group missing disk.
// Each call returns a fresh value, so rows can extend their copy without touching other rows.
HealthReport diskReport()
{
    HealthReport report;
    report.overall = HealthStatus::fail;
    report.checks = {check(QStringLiteral("load"), HealthStatus::ok, QStringLiteral("0.3"),
                           QStringLiteral("System")),
                     check(QStringLiteral("disk"), HealthStatus::fail, QStringLiteral("92% used"),
                           QStringLiteral("System"))};
    report.groups = {
        HealthGroup{QStringLiteral("Network"), HealthStatus::ok, {}},
        HealthGroup{QStringLiteral("System"), HealthStatus::fail, {QStringLiteral("disk")}}};
    return report;
}

} // namespace

// QtTest runs each X slot once for every row its X_data slot adds. Slots without a _data partner
// run once.
class PanelTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverDetailText_data();
    void serverDetailText();
    void serverErrorText_data();
    void serverErrorText();
    void groupDetailText_data();
    void groupDetailText();
    void groupCopyText_data();
    void groupCopyText();
    void fixedTexts_data();
    void fixedTexts();
    void timeTexts_data();
    void timeTexts();
    void rowIcon_data();
    void rowIcon();
    void serverListHeight_data();
    void serverListHeight();
    void errorLineText_data();
    void errorLineText();
    void settingsStatusLine_data();
    void settingsStatusLine();
    void alertSummaryText_data();
    void alertSummaryText();
    void alertRowTexts_data();
    void alertRowTexts();
    void alertSourceListErrorInStatusLine();
    void detailItemTone_data();
    void detailItemTone();
    void checkDetailItem();
    void reorderingCharactersShownEscaped_data();
    void reorderingCharactersShownEscaped();
    void panelPosition_data();
    void panelPosition();
    void clientDrawsTitleBars_data();
    void clientDrawsTitleBars();
    void panelStatusMessages_data();
    void panelStatusMessages();
    void historyLineGivesWayToTheSettingsLine();
    void terminalCommand_data();
    void terminalCommand();
    void wordingFitsTheDesktop();
};

// The expected details are blocks separated by blank lines. The header and status come first, then
// the error, then non-ok groups with their missing names, then non-ok checks as "Section / name
// [Status]" followed by their detail, then diagnostics. The passing load check and the ok Network
// group never appear.
void PanelTextsTest::serverDetailText_data()
{
    QTest::addColumn<std::optional<ServerResult>>("result");
    QTest::addColumn<QString>("expected");

    // Without any result the status word is Unknown and nothing follows the header.
    QTest::newRow("no result yet")
        << std::optional<ServerResult>()
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Unknown");
    QTest::newRow("one failing check and group")
        << std::optional(withReport(diskReport()))
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Critical\n\n"
                          "System: disk\n\nSystem / disk [Critical]\n92% used");

    // busy adds a warning check and a warning group that has no missing names. The group still
    // gets its line, "Memory: " with nothing after the colon, because it is not ok. The ok Network
    // group stays out.
    HealthReport busy = diskReport();
    busy.checks.append(check(QStringLiteral("swap"), HealthStatus::warn, QStringLiteral("80%"),
                             QStringLiteral("Memory")));
    busy.groups.append(HealthGroup{QStringLiteral("Memory"), HealthStatus::warn, {}});
    busy.diagnostics = QStringLiteral("agent 1.2");
    // The error sits right after the status and before the group lines, even though the kept
    // report is still shown.
    QTest::newRow("error, groups, checks and diagnostics in that order")
        << std::optional(withReport(busy, QStringLiteral("Connection refused")))
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Critical\n\n"
                          "Connection refused\n\nSystem: disk\nMemory: \n\n"
                          "System / disk [Critical]\n92% used\n\nMemory / swap [Warning]\n80%\n\n"
                          "agent 1.2");

    // A refresh that is running with no report yet reads as Warning, not Unknown.
    ServerResult waiting;
    waiting.refreshing = true;
    QTest::newRow("refreshing, nothing yet")
        << std::optional(waiting)
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Warning");

    HealthReport healthy;
    healthy.checks = {check(QStringLiteral("load"), HealthStatus::ok, QStringLiteral("0.3"),
                            QStringLiteral("System"))};
    // A null diagnostics string adds no trailing block, so the text ends at the status line.
    healthy.diagnostics = QString();
    QTest::newRow("healthy report, empty diagnostics dropped")
        << std::optional(withReport(healthy))
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Healthy");

    // A report kept past a failure, or older than two intervals, says when it came.
    ServerResult kept = withReport(healthy, QStringLiteral("ssh: connect: Connection refused\r"));
    // The stored error ends in a carriage return, and the expected text drops it. Because an error
    // is present, the status is Critical although the report itself is healthy. The
    // five-minute-old report time (10:42:30) is shown as "10:42" on the line right after the
    // status. The hint follows the error on the next line, with no blank line between them.
    kept.lastReportAt = minutesAgo(5);
    kept.lastChecked = minutesAgo(0);
    kept.since = minutesAgo(0);
    kept.hint = QStringLiteral("Check that the server is up and its ssh port is open.");
    QTest::newRow("failed after a report: time of the report, error and hint")
        << std::optional(kept)
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Critical\n"
                          "Last report: 10:42\n\nssh: connect: Connection refused\n"
                          "Check that the server is up and its ssh port is open.");
    // Eleven minutes back is 10:36:30. That is past ten minutes, so "Last report: 10:36" goes on
    // the line after the status, with no blank line.
    ServerResult old = withReport(healthy);
    old.lastReportAt = old.lastChecked = minutesAgo(11);
    QTest::newRow("report older than two intervals")
        << std::optional(old)
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Healthy\n"
                          "Last report: 10:36");
    // Nine minutes back is inside the ten-minute window, so no time line is added.
    ServerResult recent = withReport(healthy);
    recent.lastReportAt = recent.lastChecked = minutesAgo(9);
    QTest::newRow("report within two intervals is not marked")
        << std::optional(recent)
        << QStringLiteral("Server: web-01\n\nHost: 10.0.0.21\n\nStatus: Healthy");
}

// The same row also checks the item form. Its title is the profile name and its details are the
// same text as the plain function returns.
void PanelTextsTest::serverDetailText()
{
    QFETCH(std::optional<ServerResult>, result);
    QFETCH(QString, expected);
    QCOMPARE(texts::serverDetailText(web(), result, kInterval, kNow), expected);
    const MonitorDetailItem item = texts::serverDetailItem(web(), result, kInterval, kNow);
    QCOMPARE(item.title, QStringLiteral("web-01"));
    QCOMPARE(item.details, expected);
    // The expected status is cut out of the expected text: the part after "Status: " up to the
    // line end. For example, "Status: Critical\nLast report: 10:42" gives "Critical".
    QCOMPARE(item.status,
             expected.section(QStringLiteral("Status: "), 1).section(QLatin1Char('\n'), 0, 0));
}

// An error replaces the report's failing checks entirely. Without an error, each non-ok check
// gives one "name: detail" line, warnings included. A missing result, or a report with no failing
// check, falls back to the fixed sentence.
void PanelTextsTest::serverErrorText_data()
{
    QTest::addColumn<std::optional<ServerResult>>("result");
    QTest::addColumn<QString>("expected");

    QTest::newRow("never refreshed")
        << std::optional<ServerResult>() << QStringLiteral("No errors reported.");
    // diskReport fails on disk, yet only the error line is expected.
    QTest::newRow("error wins over an older report's failing checks")
        << std::optional(withReport(diskReport(), QStringLiteral("Host key verification failed.")))
        << QStringLiteral("Host key verification failed.");
    HealthReport two = diskReport();
    two.checks.append(check(QStringLiteral("swap"), HealthStatus::warn, QStringLiteral("80%"),
                            QStringLiteral("Memory")));
    QTest::newRow("failing checks, one per line")
        << std::optional(withReport(two)) << QStringLiteral("disk: 92% used\nswap: 80%");
    QTest::newRow("no failing check")
        << std::optional(withReport(HealthReport{})) << QStringLiteral("No errors reported.");
}

void PanelTextsTest::serverErrorText()
{
    QFETCH(std::optional<ServerResult>, result);
    QFETCH(QString, expected);
    QCOMPARE(texts::serverErrorText(result), expected);
}

// A group's related checks are the report's non-ok checks in the section named like the group,
// plus any check named in its missing list whatever its status. They are listed as "name: detail"
// blocks in report order. When there are none, the closing sentence depends on whether the group
// is healthy.
void PanelTextsTest::groupDetailText_data()
{
    QTest::addColumn<HealthGroup>("group");
    QTest::addColumn<HealthReport>("report");
    QTest::addColumn<QString>("expected");

    // Network has no section of its own in diskReport and nothing missing, so only the
    // status-dependent sentence follows.
    QTest::newRow("healthy, nothing related")
        << HealthGroup{QStringLiteral("Network"), HealthStatus::ok, {}} << diskReport()
        << QStringLiteral("Group: Network\n\nStatus: Healthy\n\nAll required checks passed.");
    QTest::newRow("failing, nothing related")
        << HealthGroup{QStringLiteral("Storage"), HealthStatus::fail, {}} << diskReport()
        << QStringLiteral("Group: Storage\n\nStatus: Critical\n\n"
                          "No matching individual check details were returned.");
    // diskReport's System section holds load (ok) and disk (fail). Only disk appears, and only
    // once, although it is both in the section and in the missing list.
    QTest::newRow("missing name and failing check of its section")
        << HealthGroup{QStringLiteral("System"), HealthStatus::fail, {QStringLiteral("disk")}}
        << diskReport()
        << QStringLiteral("Group: System\n\nStatus: Critical\n\nMissing: disk\n\n"
                          "disk: 92% used");

    // Report order is load, disk, ntp, temp, so the listing reads disk, ntp, temp even though the
    // missing list names ntp first. ntp lives in section Clock and appears only because it is
    // listed as missing. The ok load check stays out.
    HealthReport report = diskReport();
    report.checks.append(check(QStringLiteral("ntp"), HealthStatus::ok, QStringLiteral("synced"),
                               QStringLiteral("Clock")));
    report.checks.append(check(QStringLiteral("temp"), HealthStatus::warn, QStringLiteral("71C"),
                               QStringLiteral("System")));
    QTest::newRow("an ok check listed as missing counts; report order kept")
        << HealthGroup{QStringLiteral("System"),
                       HealthStatus::warn,
                       {QStringLiteral("ntp"), QStringLiteral("disk")}}
        << report
        << QStringLiteral("Group: System\n\nStatus: Warning\n\nMissing: ntp, disk\n\n"
                          "disk: 92% used\n\nntp: synced\n\ntemp: 71C");

    // A check name that itself contains a colon and a space is printed unchanged, which gives the
    // doubled colon in the last expected line.
    HealthReport required;
    required.checks = {check(QStringLiteral("Required: nginx"), HealthStatus::fail,
                             QStringLiteral("Stopped"), QStringLiteral("Required services"))};
    QTest::newRow("the group the required-service rule adds")
        << HealthGroup{QStringLiteral("Required services"),
                       HealthStatus::fail,
                       {QStringLiteral("Required: nginx")}}
        << required
        << QStringLiteral("Group: Required services\n\nStatus: Critical\n\n"
                          "Missing: Required: nginx\n\nRequired: nginx: Stopped");
}

// The item's title is the group name, and its status is whatever title() gives for the group
// status, whatever the report holds.
void PanelTextsTest::groupDetailText()
{
    QFETCH(HealthGroup, group);
    QFETCH(HealthReport, report);
    QFETCH(QString, expected);
    QCOMPARE(texts::groupDetailText(group, report), expected);
    const MonitorDetailItem item = texts::groupDetailItem(group, report);
    QCOMPARE(item.title, group.name);
    QCOMPARE(item.status, title(group.status));
}

// The copy text is the group and status on one line, then one missing name per line. With no names
// the line feed after the status is still there.
void PanelTextsTest::groupCopyText_data()
{
    QTest::addColumn<HealthGroup>("group");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no missing names: nothing after the line break")
        << HealthGroup{QStringLiteral("Network"), HealthStatus::ok, {}}
        << QStringLiteral("Network: Healthy\n");
    QTest::newRow("one name per line")
        << HealthGroup{QStringLiteral("System"),
                       HealthStatus::fail,
                       {QStringLiteral("disk"), QStringLiteral("swap")}}
        << QStringLiteral("System: Critical\ndisk\nswap");
}

void PanelTextsTest::groupCopyText()
{
    QFETCH(HealthGroup, group);
    QFETCH(QString, expected);
    QCOMPARE(texts::groupCopyText(group), expected);
}

// Each row computes its actual string while the table is built, so a failure names the row in
// which the wording changed.
void PanelTextsTest::fixedTexts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // The tooltip ends in the same Healthy, Warning and Critical words that the detail texts use.
    QTest::newRow("tooltip ok") << texts::trayToolTip(HealthStatus::ok)
                                << QString::fromUtf8("Corvane Monitor — Healthy");
    QTest::newRow("tooltip warn") << texts::trayToolTip(HealthStatus::warn)
                                  << QString::fromUtf8("Corvane Monitor — Warning");
    QTest::newRow("tooltip fail") << texts::trayToolTip(HealthStatus::fail)
                                  << QString::fromUtf8("Corvane Monitor — Critical");
    // offlineText returns no value for zero; value_or turns that absence into "none" so it can sit
    // in a QString column.
    QTest::newRow("offline 1") << texts::offlineText(1).value_or(QStringLiteral("none"))
                               << QStringLiteral("1 offline");
    QTest::newRow("offline 0") << texts::offlineText(0).value_or(QStringLiteral("none"))
                               << QStringLiteral("none");
    // Counts print in ok, warn, fail order with no digit grouping, as 1234567 shows. They are
    // joined by a middle dot with two spaces on each side.
    QTest::newRow("summary") << texts::summaryLine(HealthCounts{41, 1, 0})
                             << QString::fromUtf8("ALL SERVERS: 41 OK  ·  1 WARN  ·  0 FAIL");
    QTest::newRow("summary large")
        << texts::summaryLine(HealthCounts{1234567, 0, 10})
        << QString::fromUtf8("ALL SERVERS: 1234567 OK  ·  0 WARN  ·  10 FAIL");

    HealthReport up;
    up.counts.ok = 12;
    // 86400 + 300 seconds is one day and five minutes. The zero hours are still written, giving
    // "1d 0h 5m".
    up.uptimeSeconds = 86400 + 300;
    QTest::newRow("row ok count") << texts::okCountText(up) << QStringLiteral("12 OK");
    QTest::newRow("row uptime") << texts::rowUptimeText(up).value_or(QStringLiteral("none"))
                                << QStringLiteral("Up 1d 0h 5m");
    // A default report has no uptime. The row text then has no value, and uptimeValue falls back
    // to a fixed phrase.
    QTest::newRow("row no uptime")
        << texts::rowUptimeText(HealthReport{}).value_or(QStringLiteral("none"))
        << QStringLiteral("none");
    QTest::newRow("uptime value") << texts::uptimeValue(up) << QStringLiteral("1d 0h 5m");
    QTest::newRow("uptime value absent")
        << texts::uptimeValue(HealthReport{}) << QStringLiteral("Not available");

    ServerProfile profile;
    profile.name = QStringLiteral("web-01");
    QTest::newRow("heading") << texts::selectedHeading(profile) << QStringLiteral("WEB-01");
    // Full upper-casing maps ß to SS, so the heading grows by one character. Mapping each
    // character on its own would leave ß as it is.
    profile.name = QString::fromUtf8("straße");
    QTest::newRow("heading full upper-casing")
        << texts::selectedHeading(profile) << QStringLiteral("STRASSE");

    ServerResult failed;
    failed.error = QStringLiteral("ssh: connect to host 127.0.0.1 port 1: Connection refused");
    // A missing result and a refresh in progress both show the waiting text. An error with no
    // report is shown word for word instead.
    QTest::newRow("no report, waiting")
        << texts::noReportText(std::nullopt) << QString::fromUtf8("Waiting for health data…");
    QTest::newRow("no report, refreshing") << texts::noReportText(ServerResult{{}, {}, {}, true})
                                           << QString::fromUtf8("Waiting for health data…");
    QTest::newRow("no report, error") << texts::noReportText(failed) << *failed.error;

    // A null details string gets the placeholder. Whitespace alone counts as content and is kept
    // exactly.
    QTest::newRow("sheet placeholder")
        << texts::sheetDetailsShown(QString())
        << QStringLiteral("No additional diagnostic information available.");
    QTest::newRow("sheet blanks are text")
        << texts::sheetDetailsShown(QStringLiteral("  ")) << QStringLiteral("  ");
    // Selectable: a copy of a selection must not carry a terminal title or clipboard sequence.
    QTest::newRow("sheet drops controls")
        << texts::sheetDetailsShown(QStringLiteral("a\x1b]0;owned\x07\tb\x1b[2K\u009b\x7f\nc"))
        << QStringLiteral("a]0;owned\tb[2K\nc");
    // A carriage return would overwrite the line before it where the text is pasted.
    QTest::newRow("sheet line breaks are line feeds")
        << texts::sheetDetailsShown(QStringLiteral("a\r\nb\rc\r")) << QStringLiteral("a\nb\nc\n");
    // As in the sheet rows above, ESC, BEL, U+009B and DEL are removed while tab and line feed
    // survive, so "\x1b]0;owned\x07" leaves "]0;owned". CR LF and a lone CR each become one LF.
    // Here that keeps the empty line of "\r\n\r\n", splits "failed." from "end" and drops the
    // escape before "[0m".
    QTest::newRow("error copy line breaks are line feeds")
        << texts::errorCopyText(QStringLiteral("banner\r\n\r\nfailed.\rend\x1b[0m"))
        << QStringLiteral("banner\n\nfailed.\nend[0m");
    // With a limit of two, the three CR-separated pieces come back as the first two joined by a
    // line feed.
    QTest::newRow("error line splits at a lone carriage return")
        << texts::errorLineText(QStringLiteral("progress 10%\rprogress 90%\rrefused"), 2)
        << QStringLiteral("progress 10%\nprogress 90%");
}

void PanelTextsTest::timeTexts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    const auto shown = [](const std::optional<QString>& text) {
        return text.value_or(QStringLiteral("<none>"));
    };
    // The ServerResult is wrapped in an optional because the functions take
    // std::optional<ServerResult>. The row names combine the scenario name with the text being
    // checked.
    const auto row = [&](const char* name, const ServerResult& r, const char* mark,
                         const char* selected, const char* failed, const char* list) {
        const std::optional<ServerResult> result = r;
        QTest::addRow("%s: row", name)
            << shown(texts::rowStaleMark(result, kInterval, kNow)) << QString::fromUtf8(mark);
        QTest::addRow("%s: section", name)
            << shown(texts::selectedStaleLine(result, kInterval, kNow))
            << QString::fromUtf8(selected);
        QTest::addRow("%s: diagnostics failure", name)
            << shown(texts::diagnosticsFailureTime(result, kNow)) << QString::fromUtf8(failed);
        QTest::addRow("%s: diagnostics list", name)
            << shown(texts::diagnosticsReportMark(result, kInterval, kNow))
            << QString::fromUtf8(list);
    };

    // A report three minutes old with no error: nothing is stale or failing, so all four texts are
    // absent.
    ServerResult fresh = withReport(diskReport());
    fresh.lastReportAt = fresh.lastChecked = fresh.since = minutesAgo(3);
    row("fresh", fresh, "<none>", "<none>", "<none>", "<none>");

    // A warning report, then failures from 10:40 on: the status changed when they began.
    ServerResult failing = withReport(diskReport(), QStringLiteral("refused"));
    // The times traced: the report 12 minutes back is 10:35:30, the failures began 7 minutes back
    // at 10:40:30, and the last check 2 minutes back was at 10:45:30. Each is shown cut to the
    // minute.
    failing.report->overall = HealthStatus::warn;
    failing.lastReportAt = minutesAgo(12);
    failing.since = minutesAgo(7);
    failing.lastChecked = minutesAgo(2);
    row("failing since a warning report", failing, "unreachable since 10:40",
        "Last good report 10:35 · failing since 10:40", "Failed at 10:45 · failing since 10:40",
        "Checks of the last good report, received 10:35");

    // A critical report, then a failure: the status stayed, so `since` is the report's time and
    // says nothing about when the failures began.
    ServerResult critical = failing;
    // critical copies failing after failing's rows were already added, so these changes affect
    // only the new rows. With since equal to the report's time, the row mark names the last
    // report, the section line names the last check's failure, and the failure line drops its
    // "failing since" part.
    critical.report->overall = HealthStatus::fail;
    critical.since = minutesAgo(12);
    row("failing after a critical report", critical, "unreachable, last report 10:35",
        "Last good report 10:35 · failed at 10:45", "Failed at 10:45",
        "Checks of the last good report, received 10:35");

    // Never reached: there is no report, so only the diagnostics failure time appears, 10:46:30
    // shown as "10:46". The other three texts each speak of a report and stay absent.
    ServerResult never = ServerResult{};
    never.error = QStringLiteral("refused");
    never.lastChecked = never.since = minutesAgo(1);
    row("never reached", never, "<none>", "<none>", "Failed at 10:46", "<none>");
}

// The strings were computed while the table was built, so this slot only compares them.
void PanelTextsTest::timeTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void PanelTextsTest::fixedTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// The symbol follows the result's status alone. The colour also depends on whether the profile is
// enabled, and a disabled profile is gray whatever its result.
void PanelTextsTest::rowIcon_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<std::optional<ServerResult>>("result");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<ColorRole>("role");

    ServerResult failed;
    failed.error = QStringLiteral("refused");
    ServerResult healthy = withReport(HealthReport{});
    ServerResult refreshing;
    refreshing.refreshing = true;

    // A profile never refreshed gets the dotted-circle symbol: secondary when enabled, gray when
    // disabled.
    QTest::newRow("enabled, never refreshed")
        << true << std::optional<ServerResult>() << "circle.dotted" << ColorRole::secondary;
    QTest::newRow("disabled, never refreshed")
        << false << std::optional<ServerResult>() << "circle.dotted" << ColorRole::gray;
    QTest::newRow("enabled, failed")
        << true << std::optional(failed) << "xmark.circle.fill" << ColorRole::red;
    QTest::newRow("disabled, failed: gray, symbol follows status")
        << false << std::optional(failed) << "xmark.circle.fill" << ColorRole::gray;
    QTest::newRow("enabled, healthy")
        << true << std::optional(healthy) << "checkmark.circle.fill" << ColorRole::green;
    // A result that is only refreshing, with no report and no error, takes the warning symbol and
    // orange.
    QTest::newRow("first refresh running counts as warning")
        << true << std::optional(refreshing) << "exclamationmark.triangle.fill"
        << ColorRole::orange;
}

// rowSymbol sees only the result. rowColor also gets a profile whose enabled flag is the only
// field set here. Roles are compared by their names, so a mismatch prints two readable values.
void PanelTextsTest::rowIcon()
{
    QFETCH(bool, enabled);
    QFETCH(std::optional<ServerResult>, result);
    QFETCH(QString, symbol);
    QFETCH(ColorRole, role);
    ServerProfile profile;
    profile.enabled = enabled;
    QCOMPARE(texts::rowSymbol(result), symbol);
    QCOMPARE(colorRoleName(texts::rowColor(profile, result)), colorRoleName(role));
}

// Height grows by 58 per profile, with a floor of one row and a ceiling of 175. Zero profiles
// still give 58, three give 174, and four would give 232, so they are cut to 175.
void PanelTextsTest::serverListHeight_data()
{
    QTest::addColumn<int>("profiles");
    QTest::addColumn<int>("height");
    QTest::newRow("none") << 0 << 58;
    QTest::newRow("one") << 1 << 58;
    QTest::newRow("two") << 2 << 116;
    QTest::newRow("three") << 3 << 174;
    QTest::newRow("four") << 4 << 175;
    QTest::newRow("forty") << 40 << 175;
}

void PanelTextsTest::serverListHeight()
{
    QFETCH(int, profiles);
    QFETCH(int, height);
    QCOMPARE(texts::serverListHeight(profiles), height);
}

void PanelTextsTest::settingsStatusLine_data()
{
    QTest::addColumn<QString>("listError");
    QTest::addColumn<QString>("saveError");
    // A null QString in this column means no status line is expected at all.
    QTest::addColumn<QString>("line"); // null: no line

    const QString list =
        QStringLiteral("Server list could not be read: server 3: id is not a UUID");
    const QString locked = QStringLiteral("settings.json is locked by another program");
    QTest::newRow("neither") << QString() << QString() << QString();
    // A save error gets the prefix "Settings could not be saved: ". The list error is already a
    // full sentence and is shown unchanged.
    QTest::newRow("write failed") << QString() << locked
                                  << QStringLiteral("Settings could not be saved: ") + locked;
    QTest::newRow("list unreadable") << list << QString() << list;
    // The list comes first: until it is mended there is nothing of the user's to save.
    QTest::newRow("both") << list << locked << list;
}

void PanelTextsTest::settingsStatusLine()
{
    QFETCH(QString, listError);
    QFETCH(QString, saveError);
    QFETCH(QString, line);
    // The null marker is turned into std::nullopt, so the optional result is checked with a single
    // QCOMPARE.
    QCOMPARE(texts::settingsStatusLine(listError, saveError),
             line.isNull() ? std::nullopt : std::optional<QString>(line));
}

namespace {

// Builds an alert with a fixed instance and summary. An empty state becomes "active". silencedBy
// stays empty unless it is given, and that is what separates a silenced alert from one suppressed
// another way.
ReportedAlert alert(const QString& name, const QString& severity, const QString& state = {},
                    const QStringList& silencedBy = {})
{
    ReportedAlert a;
    a.name = name;
    a.instance = QStringLiteral("node-3:9100");
    a.severity = severity;
    a.summary = QStringLiteral("Disk almost full");
    a.state = state.isEmpty() ? QStringLiteral("active") : state;
    a.silencedBy = silencedBy;
    return a;
}

} // namespace

// The summary counts all alerts, then adds the critical and silenced counts, each only when it is
// not zero, joined by middle dots. One alert uses the singular, and an empty list has a phrase of
// its own.
void PanelTextsTest::alertSummaryText_data()
{
    QTest::addColumn<QList<ReportedAlert>>("alerts");
    QTest::addColumn<QString>("summary");
    const ReportedAlert critical = alert(QStringLiteral("DiskFull"), QStringLiteral("critical"));
    const ReportedAlert warning = alert(QStringLiteral("Load"), QStringLiteral("warning"));
    const ReportedAlert silenced = alert(QStringLiteral("Load"), QStringLiteral("warning"),
                                         QStringLiteral("suppressed"), {QStringLiteral("s1")});
    // Inhibited, not silenced: muted by another alert, which the row counts already.
    const ReportedAlert inhibited =
        alert(QStringLiteral("Load"), QStringLiteral("warning"), QStringLiteral("suppressed"));
    QTest::newRow("none") << QList<ReportedAlert>{} << QStringLiteral("No alerts");
    QTest::newRow("one") << QList{warning} << QStringLiteral("1 alert");
    QTest::newRow("critical counted")
        << QList{critical, warning} << QString::fromUtf8("2 alerts · 1 critical");
    // silenced has state "suppressed" and a silence id, so it is counted. inhibited has the same
    // state but no id, and it is not counted.
    QTest::newRow("silenced counted")
        << QList{critical, silenced} << QString::fromUtf8("2 alerts · 1 critical · 1 silenced");
    QTest::newRow("suppressed without silence") << QList{inhibited} << QStringLiteral("1 alert");
    // Only the exact lower-case "critical" counts, so an upper-case severity adds no critical
    // part.
    QTest::newRow("severity is not case-folded")
        << QList{alert(QStringLiteral("X"), QStringLiteral("CRITICAL"))}
        << QStringLiteral("1 alert");
}

void PanelTextsTest::alertSummaryText()
{
    QFETCH(QList<ReportedAlert>, alerts);
    QFETCH(QString, summary);
    QCOMPARE(texts::alertSummaryText(alerts), summary);
}

// The title is the name and the instance joined by a middle dot. The detail is the severity, the
// duration, an optional "silenced" marker and the summary. The duration and the summary are left
// out when there is nothing for them.
void PanelTextsTest::alertRowTexts_data()
{
    QTest::addColumn<ReportedAlert>("alert");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    ReportedAlert firing = alert(QStringLiteral("DiskFull"), QStringLiteral("critical"));
    // A start 7500 seconds before kNow reads as "for 2 h 5 min".
    firing.since = kNow.addSecs(-(2 * 3600 + 5 * 60));
    QTest::newRow("firing") << firing << QString::fromUtf8("DiskFull · node-3:9100")
                            << QString::fromUtf8("critical · for 2 h 5 min · Disk almost full");
    ReportedAlert silenced = firing;
    silenced.state = QStringLiteral("suppressed");
    silenced.silencedBy = {QStringLiteral("6f1c")};
    QTest::newRow("silenced") << silenced << QString::fromUtf8("DiskFull · node-3:9100")
                              << QString::fromUtf8(
                                     "critical · for 2 h 5 min · silenced · Disk almost full");
    // A default alert has no name, severity or start time. The title falls back to a placeholder,
    // and the detail is just "no severity" with no duration part.
    ReportedAlert bare;
    QTest::newRow("no labels") << bare << QStringLiteral("(unnamed alert)")
                               << QStringLiteral("no severity");
    // A start in the future (clocks apart) is not a negative time.
    ReportedAlert ahead = alert(QStringLiteral("A"), QStringLiteral("warning"));
    ahead.instance.clear();
    ahead.summary.clear();
    // A start 600 seconds after kNow is shown with the shortest duration wording. With the
    // instance and summary cleared, the title is the bare name and the detail ends after the
    // duration.
    ahead.since = kNow.addSecs(600);
    QTest::newRow("clock ahead") << ahead << QStringLiteral("A")
                                 << QString::fromUtf8("warning · for less than 1 min");
}

void PanelTextsTest::alertRowTexts()
{
    QFETCH(ReportedAlert, alert);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QCOMPARE(texts::alertTitleText(alert), title);
    QCOMPARE(texts::alertDetailLine(alert, kNow), detail);
    // The accessible text must be exactly the title and the detail joined by a comma and a space.
    QCOMPARE(texts::alertAccessibleText(alert, kNow), title + QStringLiteral(", ") + detail);
    // Labels come from whoever posts alerts: none may reorder what is shown around it.
    ReportedAlert tricky = alert;
    // The copy puts U+202E in the middle of the name. The title must not carry the raw character,
    // whatever form it takes there instead.
    tricky.name = QStringLiteral("Disk") + QChar(0x202E) + QStringLiteral("Full");
    QVERIFY(!texts::alertTitleText(tricky).contains(QChar(0x202E)));
}

// With only the alert-source list error set, exactly one message comes back, and its text is that
// error unchanged.
void PanelTextsTest::alertSourceListErrorInStatusLine()
{
    const QString entries =
        QStringLiteral("Alertmanager list could not be read: Alertmanager 2: url is missing");
    texts::PanelStatusInputs inputs;
    inputs.alertSourceListError = entries;
    QList<texts::PanelStatusMessage> messages = texts::panelStatusMessages(inputs);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, texts::PanelStatusKind::alertSourceListUnreadable);
    QCOMPARE(messages.first().text, entries);
    // The server list's own error goes first; the entries' still follows it.
    inputs.serverListError = QStringLiteral("Server list could not be read: server 1: x");
    messages = texts::panelStatusMessages(inputs);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).kind, texts::PanelStatusKind::serverListUnreadable);
    QCOMPARE(messages.at(1).kind, texts::PanelStatusKind::alertSourceListUnreadable);
}

// Lines split at LF or CR, trailing breaks are dropped and controls removed. Above the limit of
// four, the first line, an ellipsis line and the last two lines are kept, so a long error shows
// four lines.
void PanelTextsTest::errorLineText_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    const QString hostKey = QStringLiteral(
        "@@@@@@@\n@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @\n@@@@@@@\nl4\nl5\nl6\nl7\n"
        "l8\nl9\nl10\nl11\nl12\nl13\nOffending key in known_hosts:3\n"
        "Host key verification failed.\n");
    QTest::newRow("one line") << QStringLiteral("refused") << QStringLiteral("refused");
    QTest::newRow("trailing line break and CR")
        << QStringLiteral("a\r\nb\r\n\n") << QStringLiteral("a\nb");
    // Four lines is exactly the limit, so nothing is cut out.
    QTest::newRow("exactly four") << QStringLiteral("1\n2\n3\n4") << QStringLiteral("1\n2\n3\n4");
    QTest::newRow("five keeps first and last two")
        << QStringLiteral("1\n2\n3\n4\n5") << QString::fromUtf8("1\n…\n4\n5");
    // ESC, BEL, the trailing NUL and the escape before "[8m" are removed. The printable characters
    // between them stay as plain text.
    QTest::newRow("controls dropped") << QStringLiteral("\x1b]52;c;ZXZpbA==\x07refused\x1b[8m\x00")
                                      << QStringLiteral("]52;c;ZXZpbA==refused[8m");
    // Fifteen lines shrink to the banner's first line, the ellipsis and the last two lines, which
    // here are the ones naming the key and the failure.
    QTest::newRow("fifteen-line host key error")
        << hostKey
        << QString::fromUtf8("@@@@@@@\n…\nOffending key in known_hosts:3\n"
                             "Host key verification failed.");
}

void PanelTextsTest::errorLineText()
{
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QCOMPARE(texts::errorLineText(error, 4), shown);
}

// Each row checks the status word, the colour role and the symbol of an item built by one of the
// item functions. The helper lambdas fix every other input.
void PanelTextsTest::detailItemTone_data()
{
    QTest::addColumn<MonitorDetailItem>("item");
    QTest::addColumn<QString>("status");
    QTest::addColumn<ColorRole>("role");
    QTest::addColumn<QString>("symbol");

    const QString cross = QStringLiteral("xmark.circle.fill");
    const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    const QString mark = QStringLiteral("checkmark.circle.fill");
    // checkItem varies only the status. The check's name, empty detail and section stay the same
    // in every row.
    const auto checkItem = [](HealthStatus status) {
        return texts::checkDetailItem(check(QStringLiteral("root"), status, QString(), "disk"));
    };
    // serviceItem passes the raw state string. The rows give named states their own wording, and
    // "CRITICAL" falls to Unknown, so an unlisted spelling gets the question-mark tone.
    const auto serviceItem = [](const char* state) {
        return texts::serviceDetailItem(DiscoveredService{"nginx", QString::fromUtf8(state), ""});
    };
    HealthReport failing;
    failing.overall = HealthStatus::fail;

    // The tone follows the status the item was made from, never a reading of its word.
    QTest::newRow("check ok") << checkItem(HealthStatus::ok) << "Healthy" << ColorRole::green
                              << mark;
    QTest::newRow("check warn") << checkItem(HealthStatus::warn) << "Warning" << ColorRole::orange
                                << triangle;
    QTest::newRow("check fail") << checkItem(HealthStatus::fail) << "Critical" << ColorRole::red
                                << cross;
    QTest::newRow("group fail") << texts::groupDetailItem(
                                       HealthGroup{"disk", HealthStatus::fail, {}}, failing)
                                << "Critical" << ColorRole::red << cross;
    QTest::newRow("service running")
        << serviceItem("running") << "Running" << ColorRole::green << mark;
    QTest::newRow("service failed") << serviceItem("failed") << "Failed" << ColorRole::red << cross;
    QTest::newRow("service stopped")
        << serviceItem("stopped") << "Stopped" << ColorRole::orange << triangle;
    // required_missing is red like failed, not secondary like not_installed.
    QTest::newRow("required service missing")
        << serviceItem("required_missing") << QString::fromUtf8("Required — missing")
        << ColorRole::red << cross;
    QTest::newRow("service not installed") << serviceItem("not_installed") << "Not installed"
                                           << ColorRole::secondary << "minus.circle";
    QTest::newRow("service disabled")
        << serviceItem("disabled") << "Disabled" << ColorRole::secondary << "pause.circle";
    QTest::newRow("service in a state nobody knows")
        << serviceItem("CRITICAL") << "Unknown" << ColorRole::secondary << "questionmark.circle";
    // A server with no result gets the question-mark tone. One whose fetch failed reads Critical
    // in red.
    QTest::newRow("server never checked")
        << texts::serverDetailItem(web(), std::nullopt, kInterval, kNow) << "Unknown"
        << ColorRole::secondary << "questionmark.circle";
    QTest::newRow("server unreachable")
        << texts::serverDetailItem(web(), withReport(failing, QStringLiteral("refused")), kInterval,
                                   kNow)
        << "Critical" << ColorRole::red << cross;
}

void PanelTextsTest::detailItemTone()
{
    QFETCH(MonitorDetailItem, item);
    QFETCH(QString, status);
    QFETCH(ColorRole, role);
    QFETCH(QString, symbol);
    QCOMPARE(item.status, status);
    QCOMPARE(colorRoleName(item.tone.color), colorRoleName(role));
    QCOMPARE(item.tone.symbol, symbol);
}

// With an empty detail, the details hold only the section line and a blank line.
void PanelTextsTest::checkDetailItem()
{
    const MonitorDetailItem a = texts::checkDetailItem(
        check(QStringLiteral("root"), HealthStatus::warn, QString(), QStringLiteral("disk")));
    QCOMPARE(a.title, QStringLiteral("root"));
    QCOMPARE(a.status, QStringLiteral("Warning"));
    QCOMPARE(a.details, QStringLiteral("Section: disk\n\n"));
    const MonitorDetailItem b = texts::checkDetailItem(
        check(QStringLiteral("root"), HealthStatus::warn, QString(), QStringLiteral("disk")));
    // Two items from identical checks must still differ in id, so the id cannot come from the
    // content alone.
    QVERIFY2(a.id != b.id, "equal texts must still be different items");
}

void PanelTextsTest::reorderingCharactersShownEscaped_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // Each character that reorders or splits a line, alone between two letters.
    const char16_t reordering[] = {0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D,
                                   0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (const char16_t code : reordering) {
        // The row name and the expectation use the same upper-case hex from QString::number.
        const QString hex = QString::number(code, 16).toUpper();
        QTest::newRow(qPrintable(QStringLiteral("U+") + hex))
            << visibleText(QStringLiteral("a") + QChar(code) + QStringLiteral("b"))
            << QStringLiteral("a\\u") + hex + QStringLiteral("b");
    }
    // Right-to-left text and its marks, and text that merely looks escaped, stay as they are.
    const QString ordinary = QStringLiteral("שלום\u200F web-01 \\u202E Zürich");
    // Other right-to-left text, the U+200F mark and a literal backslash-u sequence already in the
    // text all pass through unchanged.
    QTest::newRow("ordinary text") << visibleText(ordinary) << ordinary;

    // "nginx", a right-to-left override and "xnign" are drawn as "nginxnginx".
    const QString rlo = QStringLiteral("nginx\u202Exnign");
    const QString shown = QStringLiteral("nginx\\u202Exnign");
    // The service, group, check and server item titles all pass their names through the same
    // escaping.
    QTest::newRow("service name in its sheet")
        << texts::serviceDetailItem(DiscoveredService{rlo, QStringLiteral("running"), rlo}).title
        << shown;
    QTest::newRow("group name in its sheet")
        << texts::groupDetailItem(HealthGroup{rlo, HealthStatus::fail, {rlo}}, HealthReport{}).title
        << shown;
    QTest::newRow("check name in its sheet")
        << texts::checkDetailItem(check(rlo, HealthStatus::fail, rlo, rlo)).title << shown;
    ServerProfile server = web();
    server.name = rlo;
    QTest::newRow("server name in its sheet")
        << texts::serverDetailItem(server, std::nullopt, kInterval, kNow).title << shown;
    // Escaping after upper-casing keeps the lower-case u of the escape. Upper-casing afterwards
    // would have turned it into \U202E.
    QTest::newRow("heading, upper-cased before escaping")
        << texts::selectedHeading(server) << QStringLiteral("NGINX\\u202EXNIGN");
    // The diagnostics title is the escaped name followed by an em dash and "Diagnostics".
    QTest::newRow("diagnostics title")
        << texts::diagnosticsTitle(server) << shown + QString::fromUtf8(" — Diagnostics");
    // Details, shown selectable and copied, read as the window showed them.
    QTest::newRow("sheet details") << texts::sheetDetailsShown(QStringLiteral("a\u2066b\x1b[8m"))
                                   << QStringLiteral("a\\u2066b[8m");
    // U+2028 is escaped, not treated as a line break, so the error stays a single line within the
    // limit of four.
    QTest::newRow("error line") << texts::errorLineText(QStringLiteral("refused\u2028OK"), 4)
                                << QStringLiteral("refused\\u2028OK");
    // clipboardText escapes U+202E, drops U+0085 and keeps the tab.
    QTest::newRow("clipboard") << clipboardText(QStringLiteral("a\u202Eb\u0085\tc"))
                               << QStringLiteral("a\\u202Eb\tc");
}

void PanelTextsTest::reorderingCharactersShownEscaped()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// The expectations follow one rule, traced with QRect::center(). The panel is centred on the icon
// horizontally. It starts 4 pixels below the icon's bottom if 600 pixels fit there; otherwise it
// ends 4 pixels above the icon's top. Then it is clamped into the free area. The first icon spans
// x 1000 to 1021, so its centre is 1010 and x is 1010 - 205 = 805.
void PanelTextsTest::panelPosition_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");

    // The panel is 410 x 600. A 1920 x 1080 screen with a 30-pixel bar along one edge.
    const QRect topBar(0, 30, 1920, 1050);
    const QRect bottomBar(0, 0, 1920, 1050);
    const QRect leftBar(48, 0, 1872, 1080);
    QTest::newRow("top bar: centred below the icon")
        << QRect(1000, 4, 22, 22) << topBar << QPoint(1010 - 205, 30);
    // Centre 1900 minus 205 is 1695, which would overhang the right edge, so the clamp gives 1920
    // - 410 = 1510.
    QTest::newRow("top bar, icon at the right edge: kept on screen")
        << QRect(1890, 4, 22, 22) << topBar << QPoint(1920 - 410, 30);
    QTest::newRow("top bar, icon at the left edge")
        << QRect(2, 4, 22, 22) << topBar << QPoint(0, 30);
    // Below the icon the panel would start at 1054 + 22 + 4 = 1080, past the free area's bottom at
    // 1050. So it ends 4 above the icon: 1054 - 4 - 600 = 450.
    QTest::newRow("bottom bar: above the icon")
        << QRect(1000, 1054, 22, 22) << bottomBar << QPoint(805, 1054 - 4 - 600);
    // Centring on x 24 goes negative, so the clamp puts the panel at the bar's inner edge, 48.
    // Starting at 1026 below the icon it would not fit, so it opens upward.
    QTest::newRow("left bar, icon low: beside the bar, above the icon")
        << QRect(13, 1000, 22, 22) << leftBar << QPoint(48, 1000 - 4 - 600);
    // Starting at 40 + 22 + 4 = 66 leaves room down to 1080, so the panel opens downward.
    QTest::newRow("left bar, icon high: beside the bar, below the icon")
        << QRect(13, 40, 22, 22) << leftBar << QPoint(48, 66);
    // A 1 x 1 rectangle is handled like an icon: 700 - 205 = 495 across and 40 + 1 + 4 = 45 down.
    QTest::newRow("a click's point stands for the icon")
        << QRect(700, 40, 1, 1) << topBar << QPoint(495, 45);
    // Without an icon the panel sits 8 pixels in from the free area's top-right corner: 1920 - 8 -
    // 410 = 1502 across and 30 + 8 = 38 down.
    QTest::newRow("icon unknown: top-right of the free area")
        << QRect() << topBar << QPoint(1920 - 8 - 410, 30 + 8);
    QTest::newRow("icon unknown, bottom bar: still top-right")
        << QRect() << bottomBar << QPoint(1920 - 8 - 410, 8);
    // The free area's own origin is used, so 1920 + 1280 - 8 - 410 = 2782.
    QTest::newRow("icon unknown, free area off the origin")
        << QRect() << QRect(1920, 30, 1280, 770) << QPoint(1920 + 1280 - 8 - 410, 38);
    // A zero-size rectangle at a real position is ignored like an invalid one, giving the same
    // 1502, 38.
    QTest::newRow("empty icon rectangle counts as unknown")
        << QRect(1000, 4, 0, 0) << topBar << QPoint(1502, 38);
    // A 400 x 500 area cannot hold 410 x 600. Both rows expect the area's top-left corner, 0, 30,
    // with or without an icon.
    QTest::newRow("small screen, icon unknown: clamped to the free area")
        << QRect() << QRect(0, 30, 400, 500) << QPoint(0, 30);
    QTest::newRow("small screen, icon known: clamped to the free area")
        << QRect(380, 4, 16, 16) << QRect(0, 30, 400, 500) << QPoint(0, 30);
}

void PanelTextsTest::panelPosition()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    // The panel size is 410 x 600 in every row.
    QCOMPARE(corvane::panelPosition(anchor, QSize(410, 600), available), expected);
}

// Only Wayland sessions whose colon-separated desktop string has an entry that is exactly "GNOME"
// give true. "GNOME-Classic:GNOME" matches and "NotGNOMEish" does not. X11, other desktops and an
// empty string give false.
void PanelTextsTest::clientDrawsTitleBars_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("expected");

    QTest::newRow("GNOME on Wayland") << true << QStringLiteral("GNOME") << true;
    QTest::newRow("Ubuntu's GNOME on Wayland") << true << QStringLiteral("ubuntu:GNOME") << true;
    QTest::newRow("GNOME Classic") << true << QStringLiteral("GNOME-Classic:GNOME") << true;
    QTest::newRow("GNOME on X11: mutter decorates") << false << QStringLiteral("GNOME") << false;
    QTest::newRow("KDE on Wayland: kwin decorates") << true << QStringLiteral("KDE") << false;
    QTest::newRow("sway") << true << QStringLiteral("sway") << false;
    QTest::newRow("nothing said") << true << QString() << false;
    QTest::newRow("a name merely containing GNOME")
        << true << QStringLiteral("NotGNOMEish") << false;
}

void PanelTextsTest::clientDrawsTitleBars()
{
    QFETCH(bool, wayland);
    QFETCH(QString, desktop);
    QFETCH(bool, expected);
    QCOMPARE(corvane::clientDrawsTitleBars(wayland, desktop), expected);
}

// Kinds come out in a fixed order: terminal, server list, settings, then the set-up hint. The rows
// show the hint only when no list is stored and the list could be read; an unreadable list takes
// its place.
void PanelTextsTest::panelStatusMessages_data()
{
    QTest::addColumn<QString>("terminalError");
    QTest::addColumn<QString>("listError");
    QTest::addColumn<QString>("copyPath");
    QTest::addColumn<QString>("saveError");
    QTest::addColumn<bool>("listStored");
    QTest::addColumn<QList<int>>("kinds"); // most pressing first

    // The kinds are stored as ints, so the column can use QList<int> and needs no metatype for the
    // enum.
    const auto kinds = [](std::initializer_list<texts::PanelStatusKind> list) {
        QList<int> out;
        for (const texts::PanelStatusKind kind : list)
            out.append(int(kind));
        return out;
    };
    using K = texts::PanelStatusKind;
    const QString terminal = QStringLiteral("kitty was not found");
    const QString list =
        QStringLiteral("Server list could not be read: server 3: id is not a UUID");
    const QString copy =
        QStringLiteral("/home/u/.config/corvane-monitor/serverProfiles.unreadable");
    const QString save = QStringLiteral("settings.json is locked by another program");

    // Nothing failed and a list is stored, so no message is expected at all.
    QTest::newRow("nothing to say")
        << QString() << QString() << QString() << QString() << true << QList<int>();
    QTest::newRow("first start") << QString() << QString() << QString() << QString() << false
                                 << kinds({K::setUpHint});
    // The save error still comes before the hint on a first start.
    QTest::newRow("write failed on a first start")
        << QString() << QString() << QString() << save << false
        << kinds({K::settingsNotSaved, K::setUpHint});
    // An unreadable list is the user's own: the hint would be wrong beside it.
    QTest::newRow("unreadable list, nothing stored readable")
        << QString() << list << copy << QString() << false << kinds({K::serverListUnreadable});
    QTest::newRow("unreadable list and a failed write")
        << QString() << list << QString() << save << true
        << kinds({K::serverListUnreadable, K::settingsNotSaved});
    QTest::newRow("everything at once")
        << terminal << list << copy << save << false
        << kinds({K::terminalNotStarted, K::serverListUnreadable, K::settingsNotSaved});
    QTest::newRow("terminal on a first start")
        << terminal << QString() << QString() << QString() << false
        << kinds({K::terminalNotStarted, K::setUpHint});
}

// The inputs are brace-initialised by position, so the columns must follow the order of
// PanelStatusInputs' first five members: terminal error, list error, copy path, save error, list
// stored.
void PanelTextsTest::panelStatusMessages()
{
    QFETCH(QString, terminalError);
    QFETCH(QString, listError);
    QFETCH(QString, copyPath);
    QFETCH(QString, saveError);
    QFETCH(bool, listStored);
    QFETCH(QList<int>, kinds);
    const QList<texts::PanelStatusMessage> messages =
        texts::panelStatusMessages({terminalError, listError, copyPath, saveError, listStored});
    QList<int> shown;
    for (const texts::PanelStatusMessage& message : messages) {
        shown.append(int(message.kind));
        // Each message carries what its source said, and only the hint offers a button.
        const QString source =
            message.kind == texts::PanelStatusKind::terminalNotStarted     ? terminalError
            : message.kind == texts::PanelStatusKind::serverListUnreadable ? listError
            : message.kind == texts::PanelStatusKind::settingsNotSaved     ? saveError
                                                                           : QString();
        // For the hint the source is a null string, which QString::contains always finds. For that
        // kind only the non-empty check below has any effect.
        QVERIFY2(message.text.contains(source), qPrintable(message.text));
        QVERIFY(!message.text.isEmpty());
        // panelStatusAction gives button text only for the set-up hint.
        QCOMPARE(texts::panelStatusAction(message.kind).isEmpty(),
                 message.kind != texts::PanelStatusKind::setUpHint);
        // The unreadable-list message must also name the path held in copyPath, besides the list
        // error.
        if (message.kind == texts::PanelStatusKind::serverListUnreadable)
            QVERIFY2(message.text.contains(copyPath), qPrintable(message.text));
    }
    QCOMPARE(shown, kinds);
}

// A history failure gets its own message, with a fixed prefix and no action. Once a settings error
// is also present, the settings message is listed first.
void PanelTextsTest::historyLineGivesWayToTheSettingsLine()
{
    texts::PanelStatusInputs inputs;
    inputs.historySaveError = QStringLiteral("disk I/O error");
    QList<texts::PanelStatusMessage> messages = texts::panelStatusMessages(inputs);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, texts::PanelStatusKind::historyNotSaved);
    QCOMPARE(messages.first().text, QStringLiteral("History is not being saved: disk I/O error"));
    QVERIFY(texts::panelStatusAction(messages.first().kind).isEmpty());
    // The user's settings matter more than their history.
    inputs.settingsSaveError = QStringLiteral("settings.json is read-only");
    messages = texts::panelStatusMessages(inputs);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.first().kind, texts::PanelStatusKind::settingsNotSaved);
    QCOMPARE(messages.last().kind, texts::PanelStatusKind::historyNotSaved);
}

// The expected arguments are TERMINAL's own options first, then -e, ssh, -p and the port. When a
// key is set, -i and the key follow with ~ expanded to the home directory. The user@host target
// comes last. program holds just the file name; the test expects it resolved inside the chosen
// fake directory.
void PanelTextsTest::terminalCommand_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("terminal"); // $TERMINAL; <bin> is the directory of fake terminals
    QTest::addColumn<bool>("fallbackOnPath");
    QTest::addColumn<QString>("program"); // empty: nothing is started
    QTest::addColumn<QStringList>("arguments");

    const QString target = QStringLiteral("ops@127.0.0.1");
    const QStringList ssh22{QStringLiteral("-e"), QStringLiteral("ssh"), QStringLiteral("-p"),
                            QStringLiteral("22"), target};
    QTest::newRow("TERMINAL by name") << "127.0.0.1"
                                      << "22"
                                      << ""
                                      << "myterm" << true << "myterm" << ssh22;
    // TERMINAL is split on spaces. The first word is the program and the rest become leading
    // arguments.
    QTest::newRow("TERMINAL with options of its own")
        << "127.0.0.1"
        << "22"
        << ""
        << "myterm --class ops" << true << "myterm"
        << QStringList{QStringLiteral("--class"), QStringLiteral("ops")} + ssh22;
    // The <bin> placeholder is replaced by the chosen directory before the variable is set, so
    // this row passes an absolute path.
    QTest::newRow("TERMINAL by path") << "127.0.0.1"
                                      << "22"
                                      << ""
                                      << "<bin>/myterm" << false << "myterm" << ssh22;
    // With TERMINAL unset, x-terminal-emulator is looked up on PATH. Only the full directory holds
    // it.
    QTest::newRow("no TERMINAL: the desktop's default")
        << "127.0.0.1"
        << "22"
        << ""
        << "" << true << "x-terminal-emulator" << ssh22;
    QTest::newRow("port and key") << "127.0.0.1"
                                  << "2222"
                                  << "~/.ssh/id_ops"
                                  << "myterm" << true << "myterm"
                                  << QStringList{QStringLiteral("-e"),
                                                 QStringLiteral("ssh"),
                                                 QStringLiteral("-p"),
                                                 QStringLiteral("2222"),
                                                 QStringLiteral("-i"),
                                                 QDir::homePath() + QStringLiteral("/.ssh/id_ops"),
                                                 target};
    // No TERMINAL and no default on PATH: no command is built, and why must explain the failure.
    QTest::newRow("no terminal anywhere") << "127.0.0.1"
                                          << "22"
                                          << ""
                                          << "" << false << "" << QStringList();
    // A TERMINAL naming a missing file gives no command, even though the full directory holds a
    // default. A set TERMINAL is never swapped for the default.
    QTest::newRow("TERMINAL that is not there") << "127.0.0.1"
                                                << "22"
                                                << ""
                                                << "<bin>/gone" << true << "" << QStringList();
    // 70000 is above 65535, the largest TCP port, so no command is built.
    QTest::newRow("port out of range") << "127.0.0.1"
                                       << "70000"
                                       << ""
                                       << "myterm" << true << "" << QStringList();
    // A host that begins with a dash would be read by ssh as an option, so forSession builds no
    // command for it.
    QTest::newRow("host that ssh would read as an option")
        << "-oProxyCommand=touch /tmp/x"
        << "22"
        << ""
        << "myterm" << true << "" << QStringList();
}

void PanelTextsTest::terminalCommand()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, keyFile);
    QFETCH(QString, terminal);
    QFETCH(bool, fallbackOnPath);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    // Two directories of fake terminals: one with the desktop's default, one without.
    QTemporaryDir full;
    // full holds both fake programs, while bare holds only myterm. Both directories are removed
    // when the objects leave scope.
    QTemporaryDir bare;
    // Each fake terminal is a one-line shell script, made readable and executable for its owner so
    // that a PATH search accepts it.
    for (const QString& path : {full.filePath(QStringLiteral("myterm")),
                                full.filePath(QStringLiteral("x-terminal-emulator")),
                                bare.filePath(QStringLiteral("myterm"))}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString bin = fallbackOnPath ? full.path() : bare.path();
    // A default QProcessEnvironment is empty. PATH therefore holds only the chosen directory,
    // TERMINAL exists only when the row sets it, and the real environment cannot change the
    // result.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), bin);
    if (!terminal.isEmpty())
        environment.insert(QStringLiteral("TERMINAL"),
                           QString(terminal).replace(QStringLiteral("<bin>"), bin));

    ServerProfile profile;
    profile.host = host;
    // The user is fixed, so every expected target is "ops@" followed by the host column.
    profile.user = QStringLiteral("ops");
    profile.port = port;
    profile.keyFile = keyFile;
    // The agent's command plays no part in a session.
    profile.remoteCommand.clear();
    // forSession fills why when it returns nothing. A failed row must leave it non-empty, and a
    // success that unexpectedly returns nothing prints it.
    QString why;
    const std::optional<TerminalCommand> command =
        TerminalCommand::forSession(profile, environment, &why);
    if (program.isEmpty()) {
        QVERIFY(!command);
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(command, qPrintable(why));
    // The program must come back as a full path inside the chosen directory, whether it was found
    // on PATH or named through TERMINAL.
    QCOMPARE(command->program, bin + QLatin1Char('/') + program);
    QCOMPARE(command->arguments, arguments);
}

void PanelTextsTest::wordingFitsTheDesktop()
{
    // There is no menu bar here: the server is chosen in the panel.
    QVERIFY(texts::diagnosticsHint().contains(QStringLiteral("panel")));
    QVERIFY(!texts::diagnosticsHint().contains(QStringLiteral("menu bar")));
    // A report listing no services is an answer: it must not read as data still to come.
    const QString none = settingstexts::noServicesText(true);
    // true stands for a report that answered with no services, and false for an answer that has
    // not come yet.
    const QString notYet = settingstexts::noServicesText(false);
    QVERIFY(none != notYet);
    QVERIFY(!none.contains(QStringLiteral("yet")));
    QVERIFY(notYet.contains(QStringLiteral("yet")));
}

// Runs the tests with a core application and no GUI application. The moc include supplies the
// Q_OBJECT code for a class declared inside this .cpp file.
QTEST_GUILESS_MAIN(PanelTextsTest)
#include "PanelTextsTest.moc"
