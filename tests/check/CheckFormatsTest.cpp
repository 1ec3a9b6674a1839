// corvane-monitor-check --plugin and --openmetrics as a plugin host and a metrics scraper read
// them: seeded settings, a fake ssh, the real output parsed by a real parser.

#include "FakeHttpServer.h"
#include "TestSupport.h"

#include "records/AlertSource.h"
#include "records/ServerProfile.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// Outcome of one tool run. When run() gives up on a timeout, exitCode stays -1 and both streams
// stay empty, so a hung tool fails every exit-code check.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Answers per host: "ok-host" a healthy report with uptime and two services (nginx running,
// redis failed), "warn-host" a warning, "fail-host" a failed check; anything else is
// unreachable.
const char* const fakeBody = R"(for last; do :; done
case "$*" in
*@ok-host*) printf '%s' '{"schema":1,"overall":"ok","counts":{"ok":3,"warn":0,"fail":0},"groups":[],"checks":[],"uptimeSeconds":3600,"services":[{"name":"nginx","state":"running","detail":"active"},{"name":"redis","state":"failed","detail":"failed"}]}' ;;
*@warn-host*) printf '%s' '{"schema":1,"overall":"warn","counts":{"ok":2,"warn":1,"fail":0},"groups":[],"checks":[]}' ;;
*@fail-host*) printf '%s' '{"schema":1,"overall":"fail","counts":{"ok":1,"warn":0,"fail":1},"groups":[],"checks":[]}' ;;
*) echo "ssh: connect to host down-host port 22: Connection refused" >&2; exit 255 ;;
esac)";

// Only name, host, user and enabled are set; user is always ops and every other ServerProfile
// field keeps its default.
ServerProfile profile(const QString& name, const QString& host, bool enabled = true)
{
    ServerProfile p;
    p.name = name;
    p.host = host;
    p.user = QStringLiteral("ops");
    p.enabled = enabled;
    return p;
}

// "!host" is a disabled server.
QList<ServerProfile> fleet(const QStringList& names, const QStringList& hosts)
{
    // Loops over hosts, not names, so names needs at least as many entries as hosts.
    QList<ServerProfile> out;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        // A leading '!' marks the server as disabled and is stripped from the host: {"spare"},
        // {"!down-host"} gives spare on down-host with enabled false.
        const bool enabled = !hosts[i].startsWith(QLatin1Char('!'));
        out.append(profile(names[i], enabled ? hosts[i] : hosts[i].mid(1), enabled));
    }
    return out;
}

// Owns one temporary directory that holds the fake ssh script and an XDG config tree. seed()
// writes the settings there and run() points the tool at that tree, so seed must come before run.
// The directory goes away with the Sandbox.
class Sandbox
{
public:
    // writeFakeSsh returns the script path that run() later passes after --ssh.
    Sandbox() { m_fake = test::writeFakeSsh(m_dir.path(), QString::fromUtf8(fakeBody)); }

    [[nodiscard]] bool seed(const QList<ServerProfile>& profiles,
                            const QList<AlertSource>& alertSources = {}) const
    {
        // Matches the XDG_CONFIG_HOME that run() sets, so the tool finds this settings.json in its
        // own corvane-monitor folder.
        const QString dir = m_dir.path() + QStringLiteral("/config/corvane-monitor");
        QDir().mkpath(dir);
        // Profiles are stored as the base64 text of encodeServerProfiles' bytes, wrapped in an
        // object. Notifications are switched off for the run.
        QJsonObject settings{
            {QStringLiteral("monitor.serverProfiles.v1"),
             QJsonObject{{QStringLiteral("base64"),
                          QString::fromLatin1(encodeServerProfiles(profiles).toBase64())}}},
            {QStringLiteral("monitor.notifications"), false},
        };
        // The alert source key is written only when entries are given, so the server-only tests
        // seed no such key at all.
        if (!alertSources.isEmpty())
            settings.insert(
                QStringLiteral("monitor.alertSources.v1"),
                QJsonObject{{QStringLiteral("base64"),
                             QString::fromLatin1(encodeAlertSources(alertSources).toBase64())}});
        QFile file(dir + QStringLiteral("/settings.json"));
        // Fails if the file cannot be opened or nothing was written; every caller wraps seed in
        // QVERIFY.
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
    }

    // arguments is taken by value, so appending --ssh leaves the caller's list alone.
    [[nodiscard]] Run run(QStringList arguments, bool withFake = true) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        // Points the session bus at a socket path that nothing in the sandbox creates, so the tool
        // cannot reach the user's real bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"));
        tool.setProcessEnvironment(env);
        // With the null device as standard input, the tool never waits on the test's own input.
        tool.setStandardInputFile(QProcess::nullDevice());
        // The usage-error tests pass withFake false, so only their own arguments reach the tool.
        if (withFake)
            arguments << QStringLiteral("--ssh") << m_fake;
        // The spy is attached before start, so a tool that exits at once is still seen.
        QSignalSpy finished(&tool, &QProcess::finished);
        tool.start(QStringLiteral(CORVANE_CHECK_TOOL), arguments);
        // Waits at most 60 s; on timeout the tool is killed and a default Run with exit code -1
        // comes back.
        if (!finished.wait(60000)) {
            tool.kill();
            return {};
        }
        return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
    }

private:
    QTemporaryDir m_dir;
    QString m_fake;
};

// The samples as prometheus_client's parsers read them; empty with the complaint on failure.
QJsonArray parseMetrics(const QByteArray& text, QString* complaint)
{
    // Feeds the exposition text to the external parser on stdin and reads a JSON array of samples
    // from its stdout. On a timeout or a non-zero exit, complaint gets the parser's stderr plus
    // QProcess's error string.
    QProcess parser;
    parser.start(QStringLiteral(CORVANE_PARSE_METRICS), {});
    parser.write(text);
    // Closing the write channel gives the parser its end of input; otherwise it would wait for
    // more until the 60 s timeout.
    parser.closeWriteChannel();
    if (!parser.waitForFinished(60000) || parser.exitCode() != 0) {
        *complaint = QString::fromUtf8(parser.readAllStandardError()) + parser.errorString();
        return {};
    }
    return QJsonDocument::fromJson(parser.readAllStandardOutput()).array();
}

// One series as "name{labels...} value" with labels sorted, for readable comparisons.
QString seriesText(const QJsonObject& sample, bool withValue = true)
{
    // Leaves the id label out, so the expected strings can be written by hand; openMetricsFleet
    // checks id on its own.
    const QJsonObject labels = sample.value(QStringLiteral("labels")).toObject();
    QStringList parts;
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
        if (it.key() != QLatin1String("id"))
            parts << it.key() + QLatin1Char('=') + it.value().toString();
    // Sorting the key=value pairs fixes their order, e.g. host=ok-host,name=web,status=ok.
    parts.sort();
    QString text = sample.value(QStringLiteral("name")).toString() + QLatin1Char('{') +
                   parts.join(QLatin1Char(',')) + QLatin1Char('}');
    if (withValue)
        text +=
            QLatin1Char(' ') + QString::number(sample.value(QStringLiteral("value")).toDouble());
    return text;
}

} // namespace

class CheckFormatsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plugin_data();
    void plugin();
    void pluginUsageErrors_data();
    void pluginUsageErrors();
    void reorderingAndEscapeCharacters_data();
    void reorderingAndEscapeCharacters();
    void openMetricsFleet();
    void openMetricsHostileLabels_data();
    void openMetricsHostileLabels();
    void alertmanagerEntriesInEveryOutput();
};

// Each row gives parallel names and hosts, the expected exit code and the exact stdout lines.
// Totals add up from fakeBody: ok-host gives 3 ok, warn-host 2 ok and 1 warn, fail-host 1 ok and 1
// fail.
void CheckFormatsTest::plugin_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    // Both servers are ok-host, so 2 × 3 = 6 ok and exit 0. No per-server line follows an OK
    // summary.
    QTest::newRow("all ok") << QStringList{"web", "db"} << QStringList{"ok-host", "ok-host"} << 0
                            << QStringList{
                                   "CORVANE OK - servers ok: 2 of 2; checks: 6 ok, 0 warn, 0 "
                                   "fail | ok=6 warn=0 fail=0 offline=0"};
    // Exit 1 with one WARNING. Only the server that is not OK gets a line of its own: 3 + 2 = 5
    // ok.
    QTest::newRow("one warning")
        << QStringList{"web", "cache"} << QStringList{"ok-host", "warn-host"} << 1
        << QStringList{"CORVANE WARNING - servers not ok: 1 of 2; checks: 5 ok, 1 warn, 0 fail | "
                       "ok=5 warn=1 fail=0 offline=0",
                       "WARNING cache (warn-host): 2 ok, 1 warn, 0 fail"};
    // Exit 2 when any server is critical. Only queue's one failed check comes from the agent, so
    // the expected fail=2 shows that the unreachable db adds a fail as well as offline=1. The
    // server lines keep the list order, and the OK web gets none.
    QTest::newRow("failed check and unreachable, in list order")
        << QStringList{"db", "web", "queue"} << QStringList{"down-host", "ok-host", "fail-host"}
        << 2
        << QStringList{"CORVANE CRITICAL - servers not ok: 2 of 3; checks: 4 ok, 0 warn, 2 fail | "
                       "ok=4 warn=0 fail=2 offline=1",
                       "CRITICAL db (down-host): unreachable: ssh: connect to host down-host port "
                       "22: Connection refused",
                       "CRITICAL queue (fail-host): 1 ok, 0 warn, 1 fail"};
    // The disabled spare counts in neither "1 of 1" nor the totals, and the fake is never asked
    // about down-host, which would otherwise be unreachable.
    QTest::newRow("disabled servers are left out")
        << QStringList{"web", "spare"} << QStringList{"ok-host", "!down-host"} << 0
        << QStringList{
               "CORVANE OK - servers ok: 1 of 1; checks: 3 ok, 0 warn, 0 fail | ok=3 warn=0 "
               "fail=0 offline=0"};
    // A pipe would start performance data; controls would reach the host's terminal or page.
    QTest::newRow("hostile name stays on its own line")
        << QStringList{QStringLiteral("a|b\nOK fake\x1b]0;t\x07\u0085")} << QStringList{"warn-host"}
        << 1
        << QStringList{"CORVANE WARNING - servers not ok: 1 of 1; checks: 2 ok, 1 warn, 0 fail | "
                       "ok=2 warn=1 fail=0 offline=0",
                       "WARNING a\\x7cb\\x0aOK fake\\x1b]0;t\\x07\\x85 (warn-host): 2 ok, 1 warn, "
                       "0 fail"};
}

void CheckFormatsTest::plugin()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, hosts);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);

    Sandbox sandbox;
    QVERIFY(sandbox.seed(fleet(names, hosts)));
    const Run run = sandbox.run({QStringLiteral("--plugin")});
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    // SkipEmptyParts below would hide a missing final newline, so the newline is checked here.
    QVERIFY(run.out.endsWith('\n'));
    QCOMPARE(QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
}

// No row gets --ssh from run(); the empty-path row passes its own, with an empty value.
void CheckFormatsTest::pluginUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"--plugin", "--bogus"};
    QTest::newRow("two output forms") << QStringList{"--plugin", "--json"};
    QTest::newRow("metrics and plugin") << QStringList{"--openmetrics", "--plugin"};
    QTest::newRow("positional argument") << QStringList{"--plugin", "web-1"};
    QTest::newRow("empty ssh path") << QStringList{"--plugin", "--ssh", ""};
}

void CheckFormatsTest::pluginUsageErrors()
{
    QFETCH(QStringList, arguments);
    Sandbox sandbox;
    // One disabled profile is seeded, so settings exist but no server would be contacted even if
    // the arguments were accepted.
    QVERIFY(sandbox.seed({profile(QStringLiteral("a"), QStringLiteral("ok-host"), false)}));
    const Run run = sandbox.run(arguments, false);
    // Exit 3 goes with the UNKNOWN line checked below.
    QCOMPARE(run.exitCode, 3);
    // The host shows stdout: one UNKNOWN line that says why.
    const QStringList lines =
        QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // The prefix is 18 characters, so more than 20 requires at least a few characters of reason
    // after it.
    QVERIFY2(lines.first().startsWith(QLatin1String("CORVANE UNKNOWN - ")) &&
                 lines.first().size() > 20,
             qPrintable(lines.first()));
    // Besides the single stdout line, stderr must also carry a message.
    QVERIFY(!run.err.isEmpty());
}

void CheckFormatsTest::reorderingAndEscapeCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cell");   // the NAME cell of the table
    QTest::addColumn<QString>("plugin"); // the name in the plugin line

    // A right-to-left override makes "web<RLO>txt.exe" read "webexe.txt".
    QTest::newRow("right-to-left override")
        << QStringLiteral("web\u202Etxt.exe") << QStringLiteral("web\\u202Etxt.exe")
        << QStringLiteral("web\\u202etxt.exe");
    // Each formatting character U+202A to U+202E is escaped where it stands, with the letters
    // between them kept in order.
    QTest::newRow("embeddings, pop, left-to-right override")
        << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De")
        << QStringLiteral("a\\u202Ab\\u202Bc\\u202Cd\\u202De")
        << QStringLiteral("a\\u202ab\\u202bc\\u202cd\\u202de");
    QTest::newRow("isolates") << QStringLiteral("a\u2066b\u2067c\u2068d\u2069e")
                              << QStringLiteral("a\\u2066b\\u2067c\\u2068d\\u2069e")
                              << QStringLiteral("a\\u2066b\\u2067c\\u2068d\\u2069e");
    // The separators would break the line in some viewers, so "OK b" cannot start a line of its
    // own.
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a\u2028OK b\u2029c") << QStringLiteral("a\\u2028OK b\\u2029c")
        << QStringLiteral("a\\u2028OK b\\u2029c");
    // ESC becomes \x1B in the table and \x1b in the plugin line, while the following "[2K" stays
    // as plain text.
    QTest::newRow("control before an override")
        << QStringLiteral("\x1b[2K\u202Eweb") << QStringLiteral("\\x1B[2K\\u202Eweb")
        << QStringLiteral("\\x1b[2K\\u202eweb");
    // A plugin host must not read a trailing backslash, or a server's "\x7c", as an escape.
    QTest::newRow("trailing backslash")
        << QStringLiteral("web\\") << QStringLiteral("web\\") << QStringLiteral("web\\\\");
    // Text that already looks like escapes is printed as it is in the table. In the plugin line
    // each backslash is doubled, so "\x7c" arrives as "\\x7c".
    QTest::newRow("text that looks escaped")
        << QStringLiteral("a\\x7cb\\u202e") << QStringLiteral("a\\x7cb\\u202e")
        << QStringLiteral("a\\\\x7cb\\\\u202e");
    // Right-to-left text and its marks are ordinary text: byte for byte as before.
    QTest::newRow("ordinary text") << QStringLiteral("Zürich · 東京 שלום\u200F-1")
                                   << QStringLiteral("Zürich · 東京 שלום\u200F-1")
                                   << QStringLiteral("Zürich · 東京 שלום\u200F-1");
}

// The table and the plugin line show what a name holds, in the order it holds it.
void CheckFormatsTest::reorderingAndEscapeCharacters()
{
    QFETCH(QString, name);
    QFETCH(QString, cell);
    QFETCH(QString, plugin);

    Sandbox sandbox;
    QVERIFY(sandbox.seed({profile(name, QStringLiteral("warn-host"))}));
    // No arguments gives the table form. warn-host warns, so the exit code is 1.
    const Run table = sandbox.run({});
    QVERIFY2(table.exitCode == 1, table.err.constData());
    const QStringList rows =
        QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With one server the table is exactly three lines, the header first.
    QCOMPARE(rows.size(), 3);
    // The name cell starts in the header's NAME column; column > 0 means another column comes
    // before it.
    const qsizetype column = rows[0].indexOf(QLatin1String("NAME"));
    QVERIFY(column > 0);
    // Taking two characters past the escaped cell and expecting two spaces shows that the cell
    // ends exactly there, neither cut short nor followed by more text.
    QCOMPARE(rows[1].mid(column, cell.size() + 2), cell + QStringLiteral("  "));

    // Same sandbox and same fake answers, now in plugin form.
    const Run line = sandbox.run({QStringLiteral("--plugin")});
    QVERIFY2(line.exitCode == 1, line.err.constData());
    const QStringList lines =
        QString::fromUtf8(line.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One summary line and one WARNING line for the only server.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], QStringLiteral("WARNING ") + plugin +
                           QStringLiteral(" (warn-host): 2 ok, 1 warn, 0 fail"));
}

void CheckFormatsTest::openMetricsFleet()
{
    Sandbox sandbox;
    // spare is disabled, so fail-host is never asked and spare appears in no series.
    QList<ServerProfile> profiles =
        fleet({"web", "cache", "db", "spare"}, {"ok-host", "warn-host", "down-host", "!fail-host"});
    // One running, one failed, one the agent does not know.
    profiles[0].requiredServices = {"redis", "nginx", "absent"};
    QVERIFY(sandbox.seed(profiles));
    // before and after bracket the run, so each _timestamp_seconds value is range-checked without
    // being known exactly. The extra second gives slack.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Run run = sandbox.run({QStringLiteral("--openmetrics")});
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // Exit 2 matches corvane_fleet_status 2 in the expected list.
    QVERIFY2(run.exitCode == 2, run.err.constData());
    // The OpenMetrics text must end with the # EOF marker and its newline.
    QVERIFY(run.out.endsWith("\n# EOF\n"));

    QString complaint;
    const QJsonArray samples = parseMetrics(run.out, &complaint);
    QVERIFY2(!samples.isEmpty(), qPrintable(complaint));

    QStringList series;
    for (const QJsonValue& value : samples) {
        const QJsonObject sample = value.toObject();
        // Every sample here is a gauge.
        QCOMPARE(sample.value(QStringLiteral("type")).toString(), QStringLiteral("gauge"));
        const QString name = sample.value(QStringLiteral("name")).toString();
        if (name.endsWith(QLatin1String("_timestamp_seconds"))) {
            const double at = sample.value(QStringLiteral("value")).toDouble();
            QVERIFY2(at >= double(before) && at <= double(after + 1),
                     qPrintable(seriesText(sample)));
            // Timestamps are listed without their value, so the expected strings stay fixed.
            series << seriesText(sample, false);
        } else {
            series << seriesText(sample);
        }
        // Every per-server sample carries an id label 36 characters long, the length of a
        // hyphenated UUID without braces.
        if (name.startsWith(QLatin1String("corvane_server_")))
            QCOMPARE(sample.value(QStringLiteral("labels"))
                         .toObject()
                         .value(QStringLiteral("id"))
                         .toString()
                         .size(),
                     36);
    }
    // web has status 2 and 2 failed checks although ok-host reports none: the failed redis and the
    // unknown absent add one each, while the running nginx adds nothing. db is unreachable, so it
    // gets status, reachable 0 and a last-check time but no check, uptime or service series. Only
    // web's fake reply carries uptimeSeconds.
    const QStringList expected{
        "corvane_fleet_status{} 2",
        "corvane_server_status{host=ok-host,name=web} 2",
        "corvane_server_status{host=warn-host,name=cache} 1",
        "corvane_server_status{host=down-host,name=db} 2",
        "corvane_server_checks{host=ok-host,name=web,status=ok} 3",
        "corvane_server_checks{host=ok-host,name=web,status=warn} 0",
        "corvane_server_checks{host=ok-host,name=web,status=fail} 2",
        "corvane_server_checks{host=warn-host,name=cache,status=ok} 2",
        "corvane_server_checks{host=warn-host,name=cache,status=warn} 1",
        "corvane_server_checks{host=warn-host,name=cache,status=fail} 0",
        "corvane_server_uptime_seconds{host=ok-host,name=web} 3600",
        "corvane_server_last_check_timestamp_seconds{host=ok-host,name=web}",
        "corvane_server_last_check_timestamp_seconds{host=warn-host,name=cache}",
        "corvane_server_last_check_timestamp_seconds{host=down-host,name=db}",
        "corvane_server_reachable{host=ok-host,name=web} 1",
        "corvane_server_reachable{host=warn-host,name=cache} 1",
        "corvane_server_reachable{host=down-host,name=db} 0",
        "corvane_server_required_service_running{host=ok-host,name=web,service=absent} 0",
        "corvane_server_required_service_running{host=ok-host,name=web,service=nginx} 1",
        "corvane_server_required_service_running{host=ok-host,name=web,service=redis} 0",
        "corvane_check_last_run_timestamp_seconds{}",
    };
    // Comparing whole lists also fixes the order of families and of the series within each.
    QCOMPARE(series, expected);
}

void CheckFormatsTest::openMetricsHostileLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");

    // Each name must come back from the parser unchanged as a label value, whatever quoting,
    // escaping or line structure it imitates.
    QTest::newRow("double quotes") << "say \"hi\""
                                   << "ok-host";
    QTest::newRow("backslashes") << "C:\\srv\\"
                                 << "ok-host";
    QTest::newRow("backslash then n is not a line break") << "a\\nb"
                                                          << "ok-host";
    // If the quote and newlines went through raw, the parser would see an extra series and an
    // early EOF.
    QTest::newRow("line feed and a fake series") << "x\"} 0\ncorvane_fleet_status 0\n# EOF\n"
                                                 << "ok-host";
    QTest::newRow("carriage return and tab") << "a\r\tb"
                                             << "ok-host";
    QTest::newRow("braces, commas, equals") << "{a=\"1\",b}"
                                            << "ok-host";
    QTest::newRow("non-ASCII") << "Zürich · 東京"
                               << "ok-host";
    QTest::newRow("hash at line start") << "# TYPE x counter"
                                        << "ok-host";
    // An empty name still has to give a series, with an empty name label.
    QTest::newRow("empty name") << ""
                                << "ok-host";
}

void CheckFormatsTest::openMetricsHostileLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, host);

    Sandbox sandbox;
    // A second, plain server: a broken escape would spill into its series too.
    QVERIFY(sandbox.seed({profile(name, host), profile(QStringLiteral("plain"), host)}));
    const Run run = sandbox.run({QStringLiteral("--openmetrics")});
    // Both servers use ok-host, so the run is OK and exits 0.
    QVERIFY2(run.exitCode == 0, run.err.constData());

    QString complaint;
    const QJsonArray samples = parseMetrics(run.out, &complaint);
    // On failure the raw exposition text is shown alongside the parser's complaint.
    QVERIFY2(!samples.isEmpty(), qPrintable(complaint + QString::fromUtf8(run.out)));
    QStringList statusNames;
    for (const QJsonValue& value : samples) {
        const QJsonObject sample = value.toObject();
        if (sample.value(QStringLiteral("name")).toString() ==
            QLatin1String("corvane_server_status")) {
            const QJsonObject labels = sample.value(QStringLiteral("labels")).toObject();
            statusNames << labels.value(QStringLiteral("name")).toString();
            QCOMPARE(labels.value(QStringLiteral("host")).toString(), host);
            // Status 0 for both servers, matching ok-host's overall ok.
            QCOMPARE(sample.value(QStringLiteral("value")).toDouble(), 0.0);
        }
    }
    // Exactly two status series, in seeded order, so the hostile name neither split nor swallowed
    // the plain server's.
    QCOMPARE(statusNames, (QStringList{name, QStringLiteral("plain")}));
}

void CheckFormatsTest::alertmanagerEntriesInEveryOutput()
{
    // One active, unsilenced alert with severity critical; the expected series count it as one
    // fail and no warn.
    const QByteArray critical =
        R"([{"labels":{"alertname":"DiskFull","instance":"db:9100","severity":"critical"},)"
        R"("annotations":{"summary":"disk 99%"},"startsAt":"2026-12-14T01:00:00Z",)"
        R"("status":{"state":"active","silencedBy":[],"inhibitedBy":[]}}])";
    // The fake server answers with this 200 reply; only its URL ends up in the entry.
    test::FakeHttpServer alertmanager(test::replyWith(test::httpResponse(200, critical)));
    QVERIFY(alertmanager.listening());
    // Only name and url are set on the entry.
    AlertSource entry;
    entry.name = QStringLiteral("am");
    entry.url = alertmanager.url();
    Sandbox sandbox;
    QVERIFY(sandbox.seed(fleet({"web"}, {"ok-host"}), {entry}));

    // Families of their own: the server ones, and the fleet's, stay as they were, so that the
    // shipped rules never alert on what Alertmanager itself holds.
    const Run metrics = sandbox.run({QStringLiteral("--openmetrics")});
    // Exit 2 even though the only server is OK and fleet status is 0: the critical alert raises
    // the exit code but leaves corvane_fleet_status alone.
    QCOMPARE(metrics.exitCode, 2);
    QString complaint;
    const QJsonArray samples = parseMetrics(metrics.out, &complaint);
    QVERIFY2(!samples.isEmpty(), qPrintable(complaint));
    QStringList series;
    // Timestamp samples are dropped entirely here, both name and value.
    for (const QJsonValue& value : samples)
        if (!value[QStringLiteral("name")].toString().endsWith(QLatin1String("_timestamp_seconds")))
            series << seriesText(value.toObject());
    // Sorted labels put name=am before url=..., which is the order seriesText produces.
    const QString labels = QStringLiteral("name=am,url=") + entry.url;
    // The entry's families follow the server's, with source status 2, one fail alert and reachable
    // 1.
    QCOMPARE(series, (QStringList{
                         "corvane_fleet_status{} 0",
                         "corvane_server_status{host=ok-host,name=web} 0",
                         "corvane_server_checks{host=ok-host,name=web,status=ok} 3",
                         "corvane_server_checks{host=ok-host,name=web,status=warn} 0",
                         "corvane_server_checks{host=ok-host,name=web,status=fail} 0",
                         "corvane_server_uptime_seconds{host=ok-host,name=web} 3600",
                         "corvane_server_reachable{host=ok-host,name=web} 1",
                         "corvane_alert_source_status{" + labels + "} 2",
                         "corvane_alert_source_alerts{name=am,status=warn,url=" + entry.url + "} 0",
                         "corvane_alert_source_alerts{name=am,status=fail,url=" + entry.url + "} 1",
                         "corvane_alert_source_reachable{" + labels + "} 1",
                     }));

    const Run json = sandbox.run({QStringLiteral("--json")});
    // The JSON form exits with the same code.
    QCOMPARE(json.exitCode, 2);
    const QJsonArray servers =
        QJsonDocument::fromJson(json.out)[QStringLiteral("servers")].toArray();
    // The entry comes second in the servers array, after the one server.
    QCOMPARE(servers.size(), 2);
    // A server's object keeps its keys; an entry's says what it is.
    QVERIFY(!servers[0].toObject().contains(QStringLiteral("kind")));
    const QJsonObject am = servers[1].toObject();
    QCOMPARE(am[QStringLiteral("kind")].toString(), QStringLiteral("alertmanager"));
    QCOMPARE(am[QStringLiteral("url")].toString(), entry.url);
    QCOMPARE(am[QStringLiteral("status")].toString(), QStringLiteral("fail"));
    // Each alert is flattened to alertname and instance from its labels, summary from its
    // annotations, and since from startsAt.
    const QJsonObject alert = am[QStringLiteral("alerts")][0].toObject();
    QCOMPARE(alert[QStringLiteral("alertname")].toString(), QStringLiteral("DiskFull"));
    QCOMPARE(alert[QStringLiteral("instance")].toString(), QStringLiteral("db:9100"));
    QCOMPARE(alert[QStringLiteral("summary")].toString(), QStringLiteral("disk 99%"));
    // since comes back re-formatted with milliseconds.
    QCOMPARE(alert[QStringLiteral("since")].toString(), QStringLiteral("2026-12-14T01:00:00.000Z"));

    // The table lists it after the servers, with its address.
    const Run text = sandbox.run({});
    // Split without skipping empties, so indexes are fixed. value(2) gives an empty string, not a
    // crash, when the output is shorter.
    const QStringList lines = QString::fromUtf8(text.out).split(QLatin1Char('\n'));
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("FAIL")) &&
                 lines.value(2).contains(entry.url),
             text.out.constData());
}

QTEST_GUILESS_MAIN(CheckFormatsTest)
#include "CheckFormatsTest.moc"
