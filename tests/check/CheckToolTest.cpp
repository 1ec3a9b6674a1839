// corvane-monitor-check as scripts see it: seeded settings, a fake ssh, stdout and exit status.

#include "TestSupport.h"

#include "records/ServerProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Outcome of one run of the tool. A run that times out returns this as it is default-built, so its
// exitCode of -1 fails every exit-status check.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The fake answers per host: "ok-host" a healthy report, "warn-host" a warning,
// "fail-host" a failed check, "down-host" an ssh error, "huge-host" every count at the 64-bit
// limit, "hostile-host" fails with hostile.err from the fake's folder on standard error. Every
// run is logged to runs.log there.
const char* const fakeBody = R"(echo "$*" >> "$(dirname "$0")/runs.log"
for last; do :; done
case "$*" in
*@ok-host*) printf '%s' '{"schema":1,"overall":"ok","counts":{"ok":3,"warn":0,"fail":0},"groups":[],"checks":[],"uptimeSeconds":3600,"services":[{"name":"nginx","state":"running","detail":"active"}]}' ;;
*@warn-host*) printf '%s' '{"schema":1,"overall":"warn","counts":{"ok":2,"warn":1,"fail":0},"groups":[],"checks":[]}' ;;
*@fail-host*) printf '%s' '{"schema":1,"overall":"fail","counts":{"ok":1,"warn":0,"fail":1},"groups":[],"checks":[]}' ;;
*@huge-host*) printf '%s' '{"schema":1,"overall":"fail","counts":{"ok":9223372036854775807,"warn":9223372036854775807,"fail":9223372036854775807},"groups":[],"checks":[],"services":[]}' ;;
*@hostile-host*) cat "$(dirname "$0")/hostile.err" >&2; exit 255 ;;
*) echo "ssh: connect to host down-host port 22: Connection refused" >&2; exit 255 ;;
esac)";

// Profiles differ only in name, host and whether they are enabled. The user is always "ops", and
// the fields not set here keep their ServerProfile defaults, including the id that tests read back
// with uuidText.
ServerProfile profile(const QString& name, const QString& host, bool enabled = true)
{
    ServerProfile p;
    p.name = name;
    p.host = host;
    p.user = QStringLiteral("ops");
    p.enabled = enabled;
    return p;
}

// One throwaway folder per test. It holds the fake ssh, the runs.log and hostile.err files the
// fake uses beside itself, and the config tree that run() points the tool at. QTemporaryDir
// removes all of it when the Sandbox goes out of scope.
class Sandbox
{
public:
    Sandbox()
    {
        // A failing QVERIFY here records the failure but returns only from the constructor, so the
        // test body still runs.
        QVERIFY(m_dir.isValid());
        // The fake finds runs.log and hostile.err through dirname "$0", so it must live directly
        // in m_dir for sshRan() and writeHostileError() to match it.
        m_fake = test::writeFakeSsh(m_dir.path(), QString::fromUtf8(fakeBody));
    }

    // The profiles go through encodeServerProfiles and are stored like any other list bytes.
    void seed(const QList<ServerProfile>& profiles) { seed(encodeServerProfiles(profiles)); }
    // The stored list as these bytes, readable or not.
    void seed(const QByteArray& list)
    {
        // This is m_dir/config/corvane-monitor, the folder the tool finds once run() sets
        // XDG_CONFIG_HOME to m_dir/config.
        QDir().mkpath(configDir());
        // The list sits base64-wrapped under its key. jsonContract reads intervalMinutes 7 and
        // notifications false back from the tool's JSON.
        const QJsonObject settings{
            {QStringLiteral("monitor.serverProfiles.v1"),
             QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(list.toBase64())}}},
            {QStringLiteral("monitor.intervalMinutes"), 7},
            {QStringLiteral("monitor.notifications"), false},
        };
        // Each seed rewrites the whole settings file, so it drops any snoozes written before it.
        // Call snooze() after seed().
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
    }

    // unprivileged: as nobody when the test runs as root, who reads files whatever their mode.
    // Snoozes as the desktop application stores them, beside the seeded list.
    void snooze(const QJsonObject& snoozes) const
    {
        // Read, modify, write: the settings must already exist, or the QVERIFY fails and no
        // snoozes are stored.
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // On a parse failure fromJson yields an empty object, and the file would be rewritten with
        // the snoozes alone.
        QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        // The snoozes are encoded as compact JSON and then base64, in the same wrapper object the
        // server list uses.
        settings.insert(
            QStringLiteral("monitor.snoozes.v1"),
            QJsonObject{{QStringLiteral("base64"),
                         QString::fromLatin1(
                             QJsonDocument(snoozes).toJson(QJsonDocument::Compact).toBase64())}});
        // Truncate matters: without it, a shorter document would leave the tail of the old one
        // after it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
    }

    // With unprivileged set and the test running as root, the tool is started through setpriv with
    // uid and gid 65534 and no supplementary groups. Otherwise the arguments pass through
    // unchanged, since a non-root run already obeys file modes.
    Run run(const QStringList& arguments, bool unprivileged = false) const
    {
        QString program = QStringLiteral(CORVANE_CHECK_TOOL);
        QStringList argv = arguments;
        if (unprivileged && ::geteuid() == 0) {
            argv = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                   arguments;
            program = QStringLiteral("setpriv");
        }
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This is the only place the tool looks for settings, so a seeded sandbox never touches
        // the real user's configuration.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        // Nothing may reach a real notification service.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"));
        tool.setProcessEnvironment(env);
        // Standard input is the null device, so any read by the tool sees end of file at once
        // instead of waiting on the test's input.
        tool.setStandardInputFile(QProcess::nullDevice());
        // The spy is connected before start(), so a tool that exits quickly is not missed.
        QSignalSpy finished(&tool, &QProcess::finished);
        tool.start(program, argv);
        // The tool gets up to 60 seconds. If it is still running, it is killed and the default Run
        // is returned.
        if (!finished.wait(60000)) {
            tool.kill();
            return {};
        }
        return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
    }

    // The bytes the fake copies to standard error for "hostile-host". The size check proves that
    // every byte, embedded NULs included, reached the file.
    void writeHostileError(const QByteArray& bytes) const
    {
        QFile file(m_dir.filePath(QStringLiteral("hostile.err")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Lets nobody reach the settings and log a run of the fake.
    void openToAll() const
    {
        // Only the sandbox root is opened. Folders made under it keep the mode they were created
        // with.
        QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777), 0);
    }

    [[nodiscard]] QString fakeSsh() const { return m_fake; }
    // The fake appends to runs.log on every call, so the file's mere presence means at least one
    // server was contacted.
    [[nodiscard]] bool sshRan() const
    {
        return QFileInfo::exists(m_dir.filePath(QStringLiteral("runs.log")));
    }
    // The folder holding settings.json. Tests list it to prove the tool left no copies, locks or
    // temporary files beside it.
    [[nodiscard]] QString configDir() const
    {
        return m_dir.path() + QStringLiteral("/config/corvane-monitor");
    }
    [[nodiscard]] QString settingsPath() const
    {
        return configDir() + QStringLiteral("/settings.json");
    }

private:
    QTemporaryDir m_dir;
    QString m_fake;
};

// A file that cannot be opened reads as empty, so it compares equal to an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CheckToolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitStatusFollowsFleet_data();
    void exitStatusFollowsFleet();
    void usageErrors_data();
    void usageErrors();
    void helpDescribesContract();
    void jsonContract();
    void tableAndSummary();
    void leavesSettingsUntouched();
    void brokenSettingsFileIsNamed_data();
    void brokenSettingsFileIsNamed();
    void unreadableServerListContactsNoServer_data();
    void unreadableServerListContactsNoServer();
    void hostileTextStaysInItsCell_data();
    void hostileTextStaysInItsCell();
    void fleetSumsHeldAtTheLimit();
    void problemsListSnoozedServers();
    void problemsGoWithJsonOnly_data();
    void problemsGoWithJsonOnly();
};

// A host beginning with "!" is stored disabled, with the "!" removed from the host but kept in the
// name. Each row gives the exit status and the top-level "status" string expected from --json.
void CheckToolTest::exitStatusFollowsFleet_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");
    QTest::newRow("all ok") << QStringList{"ok-host", "ok-host"} << 0 << "ok";
    QTest::newRow("one warning") << QStringList{"ok-host", "warn-host"} << 1 << "warn";
    QTest::newRow("one failed check") << QStringList{"warn-host", "fail-host"} << 2 << "fail";
    // An ssh error counts as a failure, just as a failed check does: both give exit 2 and "fail".
    QTest::newRow("one unreachable") << QStringList{"ok-host", "down-host"} << 2 << "fail";
    // The down host is never contacted because it is disabled, so the fleet stays ok.
    QTest::newRow("disabled servers do not count")
        << QStringList{"ok-host", "!down-host"} << 0 << "ok";
}

void CheckToolTest::exitStatusFollowsFleet()
{
    QFETCH(QStringList, hosts);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    Sandbox sandbox;
    QList<ServerProfile> profiles;
    for (const QString& host : hosts) {
        const bool enabled = !host.startsWith(QLatin1Char('!'));
        profiles.append(profile(host, enabled ? host : host.mid(1), enabled));
    }
    sandbox.seed(profiles);

    const Run run =
        sandbox.run({QStringLiteral("--json"), QStringLiteral("--ssh"), sandbox.fakeSsh()});
    // Exit statuses 0, 1 and 2 follow the worst enabled server. The error output is shown when
    // they differ.
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value(QStringLiteral("status")).toString(), status);
}

// Every row must end in exit status 3 with nothing on standard output.
void CheckToolTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"--bogus"};
    QTest::newRow("positional argument") << QStringList{"web-1"};
    QTest::newRow("ssh without a path") << QStringList{"--ssh"};
    // An empty string is passed as a real argument, distinct from leaving the path out as the row
    // above does.
    QTest::newRow("empty ssh path") << QStringList{"--ssh", ""};
}

void CheckToolTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    Sandbox sandbox;
    // Seeded so that a run that wrongly goes ahead stays on the fake.
    sandbox.seed({profile(QStringLiteral("a"), QStringLiteral("ok-host"), false)});
    // No --ssh is added here, but the only seeded profile is disabled, so a run that went ahead
    // would contact nothing.
    const Run run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(run.out.isEmpty());
    QVERIFY(!run.err.isEmpty());
}

// The help is a contract for scripts. Each phrase below must appear in it: the options, the JSON
// keys, the exit-status meanings and the read-only promise.
void CheckToolTest::helpDescribesContract()
{
    Sandbox sandbox;
    const Run run = sandbox.run({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    const QString help = QString::fromUtf8(run.out);
    for (const char* word : {"--json", "--ssh", "selectedID", "offlineCount", "lastChecked",
                             "requiredServices", "0 when the fleet is ok", "3 on a usage error",
                             "server list cannot be read", "never writes"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

// Three servers: one reachable with a required service, a custom port and a key file, one
// unreachable, and one disabled.
void CheckToolTest::jsonContract()
{
    Sandbox sandbox;
    ServerProfile web = profile(QStringLiteral("web"), QStringLiteral("ok-host"));
    web.requiredServices = {QStringLiteral("nginx")};
    web.port = QStringLiteral("2222");
    web.keyFile = QStringLiteral("/keys/web");
    const ServerProfile down = profile(QStringLiteral("down"), QStringLiteral("down-host"));
    const ServerProfile off = profile(QStringLiteral("off"), QStringLiteral("ok-host"), false);
    sandbox.seed({web, down, off});

    const Run run =
        sandbox.run({QStringLiteral("--json"), QStringLiteral("--ssh"), sandbox.fakeSsh()});
    // Exit 2 comes from the unreachable server alone; the disabled one is never checked.
    QCOMPARE(run.exitCode, 2);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);

    QCOMPARE(json.value(QStringLiteral("intervalMinutes")).toInteger(), 7);
    QCOMPARE(json.value(QStringLiteral("notifications")).toBool(true), false);
    // The settings store no selected server, and the tool reports the first profile's id as
    // selectedID.
    QCOMPARE(json.value(QStringLiteral("selectedID")).toString(), uuidText(web.id));
    // Only the enabled, unreachable server counts as offline; the disabled one is left out.
    QCOMPARE(json.value(QStringLiteral("offlineCount")).toInteger(), 1);
    // A running required service adds nothing; the unreachable server counts as one failure.
    QCOMPARE(json.value(QStringLiteral("aggregate")).toObject(),
             (QJsonObject{{QStringLiteral("ok"), 3},
                          {QStringLiteral("warn"), 0},
                          {QStringLiteral("fail"), 1}}));

    const QJsonArray servers = json.value(QStringLiteral("servers")).toArray();
    QCOMPARE(servers.size(), 3);
    const QJsonObject first = servers.at(0).toObject();
    // QJsonObject keeps its keys sorted, so this is the exact key set of a server entry, in
    // alphabetical order.
    QCOMPARE(first.keys(),
             (QStringList{"discoverServices", "enabled", "error", "host", "id", "keyFile",
                          "lastChecked", "name", "port", "remoteCommand", "report",
                          "requiredServices", "services", "status", "user"}));
    QCOMPARE(first.value(QStringLiteral("id")).toString(), uuidText(web.id));
    QCOMPARE(first.value(QStringLiteral("port")).toString(), QStringLiteral("2222"));
    QCOMPARE(first.value(QStringLiteral("keyFile")).toString(), QStringLiteral("/keys/web"));
    QCOMPARE(first.value(QStringLiteral("requiredServices")).toArray(),
             QJsonArray{QStringLiteral("nginx")});
    QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QVERIFY(first.value(QStringLiteral("error")).isNull());
    // lastChecked must parse as ISO 8601 with milliseconds and carry UTC, as the Z suffix gives.
    const QDateTime checked = QDateTime::fromString(
        first.value(QStringLiteral("lastChecked")).toString(), Qt::ISODateWithMs);
    QVERIFY(checked.isValid());
    QCOMPARE(checked.timeSpec(), Qt::UTC);
    const QJsonObject report = first.value(QStringLiteral("report")).toObject();
    QCOMPARE(report.value(QStringLiteral("uptimeSeconds")).toInteger(), 3600);
    QVERIFY2(!report.contains(QStringLiteral("host")), "absent optional keys are left out");
    QCOMPARE(report.value(QStringLiteral("overall")).toString(), QStringLiteral("ok"));
    // The services array is copied from the fake's report, entry for entry.
    const QJsonArray services = first.value(QStringLiteral("services")).toArray();
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).toObject(),
             (QJsonObject{{QStringLiteral("name"), QStringLiteral("nginx")},
                          {QStringLiteral("state"), QStringLiteral("running")},
                          {QStringLiteral("detail"), QStringLiteral("active")}}));

    // For the unreachable server, report is null and error carries the fake's ssh message.
    const QJsonObject second = servers.at(1).toObject();
    QCOMPARE(second.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
    QVERIFY(second.value(QStringLiteral("report")).isNull());
    QVERIFY2(second.value(QStringLiteral("error"))
                 .toString()
                 .contains(QLatin1String("Connection refused")),
             qPrintable(second.value(QStringLiteral("error")).toString()));

    // A disabled server is listed but never checked, so lastChecked and report are both null.
    const QJsonObject third = servers.at(2).toObject();
    QCOMPARE(third.value(QStringLiteral("enabled")).toBool(true), false);
    QVERIFY(third.value(QStringLiteral("lastChecked")).isNull());
    QVERIFY(third.value(QStringLiteral("report")).isNull());
}

// The output is a header line, one line per server in seeded order, and the summary, five lines
// once the empty ones are dropped. Exit 1 comes from the warning.
void CheckToolTest::tableAndSummary()
{
    Sandbox sandbox;
    sandbox.seed({profile(QStringLiteral("web"), QStringLiteral("ok-host")),
                  profile(QStringLiteral("cache"), QStringLiteral("warn-host")),
                  profile(QStringLiteral("spare"), QStringLiteral("ok-host"), false)});
    const Run run = sandbox.run({QStringLiteral("--ssh"), sandbox.fakeSsh()});
    QCOMPARE(run.exitCode, 1);
    const QStringList lines =
        QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    // "1h 0m" is the ok-host uptime of 3600 seconds: 3600 / 3600 = 1 hour, 0 minutes.
    QVERIFY2(lines[1].startsWith(QLatin1String("OK")) && lines[1].contains(QLatin1String("web")) &&
                 lines[1].contains(QLatin1String("1h 0m")),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QLatin1String("WARN")), qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith(QLatin1String("OFF")), qPrintable(lines[3]));
    // The summary adds up the enabled reports: OK is 3 + 2 = 5, WARN is 0 + 1 = 1, FAIL is 0. The
    // disabled "spare" adds nothing.
    QCOMPARE(lines[4], QStringLiteral("ALL SERVERS: 5 OK  \u00b7  1 WARN  \u00b7  0 FAIL"));
}

void CheckToolTest::leavesSettingsUntouched()
{
    Sandbox sandbox;
    // The fallback profile would be written back by the app's first write; the tool writes none.
    sandbox.seed({profile(QStringLiteral("web"), QStringLiteral("ok-host"))});
    const QByteArray before = readAll(sandbox.settingsPath());
    const Run run = sandbox.run({QStringLiteral("--ssh"), sandbox.fakeSsh()});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readAll(sandbox.settingsPath()), before);
    // The tool must leave the file byte for byte as it was and create nothing beside it, hidden
    // files included.
    QCOMPARE(QDir(sandbox.configDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.json")});
}

void CheckToolTest::brokenSettingsFileIsNamed_data()
{
    // How the settings file is damaged, what the reader says about it, and whether a regular file
    // is still in place afterwards. That last column picks which message suffix is expected.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason"); // what the reader says, or how it starts
    QTest::addColumn<bool>("regular");
    QTest::newRow("not valid JSON") << "json"
                                    << "not valid JSON at byte " << true;
    QTest::newRow("top level an array") << "array"
                                        << "the document must be a JSON object" << true;
    // 67108864 is 64 * 1024 * 1024. The damaged file is resized to one byte more than that.
    QTest::newRow("too large") << "large"
                               << "larger than 67108864 bytes" << true;
    // qt_error_string(EACCES) gives the platform's own permission-denied text, so the expectation
    // matches whatever the system prints.
    QTest::newRow("unreadable mode") << "mode" << qt_error_string(EACCES) << true;
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file" << false;
    QTest::newRow("directory") << "directory"
                               << "not a regular file" << false;
}

// Before, such a file read as no settings: the tool said "ignoring" it and refreshed the
// built-in profile, whose private-range host nobody configured, while the user's servers may
// well be in the file.
void CheckToolTest::brokenSettingsFileIsNamed()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QFETCH(bool, regular);
    Sandbox sandbox;
    sandbox.seed({profile(QStringLiteral("web"), QStringLiteral("ok-host"))});
    const QString path = sandbox.settingsPath();
    QFile file(path);
    // Only the "mode" case needs the unprivileged run; as root, the missing permission bits would
    // not stop the read.
    bool unprivileged = false;
    if (damage == QLatin1String("json")) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The trailing comma makes this invalid JSON.
        file.write("{\"monitor.intervalMinutes\": 5,}");
        file.close();
    } else if (damage == QLatin1String("array")) {
        const QByteArray settings = readAll(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The valid object wrapped in brackets is valid JSON, but its top level is an array.
        file.write('[' + settings + ']');
        file.close();
    } else if (damage == QLatin1String("large")) {
        // The user's servers, then zeros past the limit.
        QVERIFY(file.resize(64 * 1024 * 1024 + 1));
    } else if (damage == QLatin1String("mode")) {
        // With every permission bit cleared, a run as uid 65534 cannot open the file.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        sandbox.openToAll();
        unprivileged = true;
    } else if (damage == QLatin1String("fifo")) {
        QVERIFY(file.remove());
        // A FIFO stands in the file's place. Opening it for reading would block with no writer, so
        // the tool has to reject it by file type to finish within the wait.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(file.remove());
        // A directory now stands at the settings path.
        QVERIFY(QDir().mkdir(path));
    }
    // Content is kept only for regular files, since neither a FIFO nor a directory can be compared
    // this way.
    const QByteArray before = QFileInfo(path).isFile() ? readAll(path) : QByteArray();

    // The whole expected message: the path, the reason, and then the suffix saying what happens to
    // the file.
    const QString prefix = QStringLiteral("Server list could not be read: the settings file ") +
                           path + QStringLiteral(" cannot be used: ") + reason;
    const QString suffix =
        regular ? QStringLiteral("; it is moved aside to settings.json.corrupt-<UTC time> before "
                                 "anything is saved in its place\n")
                : QStringLiteral("; it is left as it is, and nothing can be saved in its place "
                                 "until it is removed\n");
    // The same damage is checked twice: once with the table format (empty string) and once with
    // --plugin.
    for (const QString& format : {QString(), QStringLiteral("--plugin")}) {
        QStringList arguments{QStringLiteral("--ssh"), sandbox.fakeSsh()};
        if (!format.isEmpty())
            arguments.prepend(format);
        const Run run = sandbox.run(arguments, unprivileged);
        QVERIFY2(run.exitCode == 3, run.err.constData());
        const QString err = QString::fromUtf8(run.err);
        // The message must be exactly one line on standard error, prefixed with the tool's name.
        QVERIFY2(err.startsWith(QStringLiteral("corvane-monitor-check: ") + prefix) &&
                     err.endsWith(suffix) && err.count(QLatin1Char('\n')) == 1,
                 qPrintable(err));
        // The part from "Server list" on, trailing newline included. --plugin prints it on
        // standard output after "CORVANE UNKNOWN - ", and the table prints nothing there.
        const QString why = err.mid(err.indexOf(QLatin1String("Server list")));
        QCOMPARE(QString::fromUtf8(run.out),
                 format.isEmpty() ? QString() : QStringLiteral("CORVANE UNKNOWN - ") + why);
    }
    // Across both runs, no server was contacted.
    QVERIFY(!sandbox.sshRan());
    // Read only: what is there stays as it was, with no copy and no lock beside it.
    QCOMPARE(QFileInfo(path).isFile(), regular);
    if (regular)
        QCOMPARE(readAll(path), before);
    // QDir::System also lists special files such as FIFOs, so a FIFO or any stray entry left by
    // the tool would show up here.
    QCOMPARE(QDir(sandbox.configDir())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("settings.json")});
}

void CheckToolTest::unreadableServerListContactsNoServer_data()
{
    // The output format to run; every format must fail the same way.
    QTest::addColumn<QString>("format"); // empty: the table
    QTest::newRow("table") << QString();
    QTest::newRow("json") << QStringLiteral("--json");
    QTest::newRow("plugin") << QStringLiteral("--plugin");
    QTest::newRow("openmetrics") << QStringLiteral("--openmetrics");
}

// Before, the built-in profile stood in for the list: its private-range host was probed and the
// fleet was reported as if it were the user's.
void CheckToolTest::unreadableServerListContactsNoServer()
{
    QFETCH(QString, format);
    Sandbox sandbox;
    const ServerProfile web = profile(QStringLiteral("web"), QStringLiteral("ok-host"));
    // Three copies of one readable profile are decoded as a JSON array. Only the third gets an id
    // that is not a UUID.
    QJsonArray list = QJsonDocument::fromJson(encodeServerProfiles({web, web, web})).array();
    QJsonObject third = list.at(2).toObject();
    third.insert(QStringLiteral("id"), QStringLiteral("c0ffee"));
    list.replace(2, third);
    // The edited array is seeded as raw list bytes, skipping encodeServerProfiles.
    sandbox.seed(QJsonDocument(list).toJson());
    const QByteArray before = readAll(sandbox.settingsPath());

    QStringList arguments{QStringLiteral("--ssh"), sandbox.fakeSsh()};
    if (!format.isEmpty())
        arguments.prepend(format);
    const Run run = sandbox.run(arguments);
    QCOMPARE(run.exitCode, 3);
    // Servers are numbered from 1, so the broken third entry, at index 2, is "server 3".
    const QString why = QStringLiteral("Server list could not be read: server 3: id is not a UUID");
    QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("corvane-monitor-check: ") + why + '\n');
    // Only --plugin writes the reason to standard output; every other format leaves it empty.
    QCOMPARE(QString::fromUtf8(run.out), format == QLatin1String("--plugin")
                                             ? QStringLiteral("CORVANE UNKNOWN - ") + why + '\n'
                                             : QString());
    // The two readable servers are not contacted either: the whole list is refused.
    QVERIFY(!sandbox.sshRan());
    // Read only: no copy and no change.
    QCOMPARE(readAll(sandbox.settingsPath()), before);
    QCOMPARE(QDir(sandbox.configDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.json")});
}

void CheckToolTest::hostileTextStaysInItsCell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("error");
    // The row must show the control characters as visible escapes: ESC as \x1B and BEL as \x07,
    // with uppercase hex.
    QTest::addColumn<QString>("shown"); // what the row shows of name and error, escaped

    const QString web = QStringLiteral("web");
    QTest::newRow("window title (OSC 0)")
        << web << QByteArray("\x1b]0;owned\x07") << QStringLiteral("\\x1B]0;owned\\x07");
    QTest::newRow("erase the line, draw a fake OK row")
        << web << QByteArray("\x1b[2K\x1b[1GOK    web")
        << QStringLiteral("\\x1B[2K\\x1B[1GOK    web");
    QTest::newRow("hide what follows")
        << web << QByteArray("\x1b[8m") << QStringLiteral("\\x1B[8m");
    QTest::newRow("write the clipboard (OSC 52)")
        << web << QByteArray("\x1b]52;c;cm0gLXJmIH4=\x1b\\")
        << QStringLiteral("\\x1B]52;c;cm0gLXJmIH4=\\x1B\\");
    QTest::newRow("C1 CSI as UTF-8") << web
                                     << QByteArray("\xc2\x9b"
                                                   "2K\xc2\x9d"
                                                   "0;t\xc2\x9c")
                                     << QStringLiteral("\\u009B2K\\u009D0;t\\u009C");
    // The length is passed explicitly so that the embedded NUL does not end the bytes.
    QTest::newRow("backspace, DEL and NUL")
        << web << QByteArray("ab\x08\x08\x7f\0cd", 9) << QStringLiteral("ab\\x08\\x08\\x7F\\x00cd");
    // Each of \n, \r and \t shows as one space, so "\r\t" becomes two spaces between "two" and
    // "three".
    QTest::newRow("line breaks and tabs keep one line")
        << web << QByteArray("one\ntwo\r\tthree\n") << QStringLiteral("one two  three");
    // The profile name itself carries the control bytes and a line break, while the error is
    // plain.
    QTest::newRow("name from a hand-edited file")
        << QStringLiteral("\x1b]0;t\x07web\nOK") << QByteArray("refused")
        << QStringLiteral("\\x1B]0;t\\x07web OK");
}

// Server text and profile names reach a terminal: no control sequence may get through, and each
// server keeps its own line above the summary.
void CheckToolTest::hostileTextStaysInItsCell()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, error);
    QFETCH(QString, shown);
    Sandbox sandbox;
    // hostile.err must exist before the run, because the fake copies it to standard error when
    // hostile-host is contacted.
    sandbox.writeHostileError(error);
    sandbox.seed({profile(name, QStringLiteral("hostile-host")),
                  profile(QStringLiteral("fine"), QStringLiteral("ok-host"))});
    const Run run = sandbox.run({QStringLiteral("--ssh"), sandbox.fakeSsh()});
    QVERIFY2(run.exitCode == 2, run.err.constData());

    // Every byte must be a newline or at least 0x20, and never DEL. The cast matters because char
    // may be signed, which would make UTF-8 bytes of 0x80 and above negative.
    for (const char byte : run.out)
        QVERIFY2(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f),
                 qPrintable(QStringLiteral("control byte 0x%1 in the table")
                                .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'))));
    const QString text = QString::fromUtf8(run.out);
    // C1 controls pass the byte check, since their UTF-8 bytes are all 0x80 or above, so they are
    // checked again as code points.
    for (const QChar c : text)
        QVERIFY2(c.unicode() < 0x80 || c.unicode() > 0x9f, "C1 control in the table");

    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four lines means the header, one row per server and the summary: no line break in the name
    // or error split a row.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].startsWith(QLatin1String("FAIL")), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(shown), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QLatin1String("OK")), qPrintable(lines[2]));
    // The fine server contributes 3 OK, and the unreachable hostile server counts as 1 FAIL.
    QCOMPARE(lines[3], QStringLiteral("ALL SERVERS: 3 OK  \u00b7  0 WARN  \u00b7  1 FAIL"));
}

// Two servers reporting the largest counts, one with a missing required service: the sums used
// to wrap to "-2 OK".
void CheckToolTest::fleetSumsHeldAtTheLimit()
{
    Sandbox sandbox;
    ServerProfile strict = profile(QStringLiteral("strict"), QStringLiteral("huge-host"));
    strict.requiredServices = {QStringLiteral("db")};
    // Each server reports 9223372036854775807 for every count, and "strict" adds one more failure
    // for its missing "db" service.
    sandbox.seed({strict, profile(QStringLiteral("big"), QStringLiteral("huge-host"))});

    const Run table = sandbox.run({QStringLiteral("--ssh"), sandbox.fakeSsh()});
    QVERIFY2(table.exitCode == 2, table.err.constData());
    const QStringList lines =
        QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Every sum stays at the qint64 maximum.
    QCOMPARE(lines.last(), QStringLiteral("ALL SERVERS: 9223372036854775807 OK  \u00b7  "
                                          "9223372036854775807 WARN  \u00b7  "
                                          "9223372036854775807 FAIL"));

    const Run json =
        sandbox.run({QStringLiteral("--json"), QStringLiteral("--ssh"), sandbox.fakeSsh()});
    const QJsonObject aggregate =
        QJsonDocument::fromJson(json.out).object().value(QStringLiteral("aggregate")).toObject();
    // The JSON aggregate is held at the same maximum, read back as qint64 through toInteger.
    for (const QString& field :
         {QStringLiteral("ok"), QStringLiteral("warn"), QStringLiteral("fail")})
        QCOMPARE(aggregate.value(field).toInteger(), std::numeric_limits<qint64>::max());
}

// The list the desktop's Problems window shows, read by a script: worst first, snoozes as stored
// (an expired one is no snooze), and the exit status of the fleet as it is.
void CheckToolTest::problemsListSnoozedServers()
{
    // Five servers: the ok one and the disabled one must not appear among the problems, which
    // leaves down, fail and warn.
    Sandbox sandbox;
    const ServerProfile ok = profile(QStringLiteral("ok"), QStringLiteral("ok-host"));
    const ServerProfile warn = profile(QStringLiteral("warn"), QStringLiteral("warn-host"));
    const ServerProfile fail = profile(QStringLiteral("fail"), QStringLiteral("fail-host"));
    const ServerProfile down = profile(QStringLiteral("down"), QStringLiteral("down-host"));
    const ServerProfile off = profile(QStringLiteral("off"), QStringLiteral("down-host"), false);
    sandbox.seed({ok, warn, fail, down, off});
    // "recovered" snoozes the down server until it recovers. The date far ahead keeps warn
    // snoozed, and the date long past leaves fail unsnoozed.
    sandbox.snooze({{uuidText(down.id), QStringLiteral("recovered")},
                    {uuidText(warn.id), QStringLiteral("2999-01-01T08:00:00Z")},
                    {uuidText(fail.id), QStringLiteral("2001-01-01T08:00:00Z")}});

    const QStringList ssh{QStringLiteral("--ssh"), sandbox.fakeSsh()};
    const Run json =
        sandbox.run(QStringList{QStringLiteral("--problems"), QStringLiteral("--json")} + ssh);
    QCOMPARE(json.exitCode, 2);
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(json.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(object.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
    const QJsonArray problems = object.value(QStringLiteral("problems")).toArray();
    QStringList rows;
    for (const QJsonValue& value : problems) {
        const QJsonObject p = value.toObject();
        // Every problem carries a "since" time that parses as ISO 8601.
        QVERIFY2(QDateTime::fromString(p.value(QStringLiteral("since")).toString(), Qt::ISODate)
                     .isValid(),
                 qPrintable(p.value(QStringLiteral("since")).toString()));
        // Each problem becomes one pipe-joined string. toVariant turns a null or missing
        // snoozedUntil into an empty last field.
        rows << QStringList{p.value(QStringLiteral("severity")).toString(),
                            p.value(QStringLiteral("name")).toString(),
                            p.value(QStringLiteral("server")).toString(),
                            p.value(QStringLiteral("what")).toString(),
                            p.value(QStringLiteral("snoozed")).toBool() ? QStringLiteral("snoozed")
                                                                        : QStringLiteral("-"),
                            p.value(QStringLiteral("snoozedUntil")).toVariant().toString()}
                    .join(QLatin1Char('|'));
    }
    // Both failures are as old as the run; which finished first decides their order.
    QCOMPARE(rows.size(), 3);
    // The warning comes after both failures.
    QCOMPARE(rows.at(2),
             QStringLiteral("warn|warn|%1|0 failures, 1 warnings|snoozed|2999-01-01T08:00:00Z")
                 .arg(uuidText(warn.id)));
    QStringList failures = rows.mid(0, 2);
    failures.sort();
    QCOMPARE(failures,
             (QStringList{
                 QStringLiteral("fail|down|%1|unreachable: ssh: connect to host down-host "
                                "port 22: Connection refused|snoozed|recovered")
                     .arg(uuidText(down.id)),
                 QStringLiteral("fail|fail|%1|1 failures, 0 warnings|-|").arg(uuidText(fail.id))}));

    // The text form has one line per problem, with failures labelled CRITICAL and warnings
    // WARNING.
    const Run text = sandbox.run(QStringList{QStringLiteral("--problems")} + ssh);
    QCOMPARE(text.exitCode, 2);
    const QStringList lines =
        QString::fromUtf8(text.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("WARNING  warn: 0 failures, 1 warnings")),
             qPrintable(lines.at(2)));
    QVERIFY2(lines.at(2).contains(QStringLiteral("[snoozed until ")), qPrintable(lines.at(2)));
    // The down line is looked for in either of the first two places, since the two failures can
    // come in either order.
    const QString downLine =
        lines.at(0).contains(QStringLiteral("down:")) ? lines.at(0) : lines.at(1);
    QVERIFY2(downLine.startsWith(QStringLiteral("CRITICAL  down: unreachable: ")) &&
                 downLine.endsWith(QStringLiteral("[snoozed until it recovers]")),
             qPrintable(downLine));

    // The snoozes change nothing the fleet's status says.
    const Run plain = sandbox.run(QStringList{QStringLiteral("--json")} + ssh);
    // Exit 2, the same as with --problems: the down server stays a failure even though it is
    // snoozed.
    QCOMPARE(plain.exitCode, 2);
}

// --problems combined with --plugin or with --openmetrics.
void CheckToolTest::problemsGoWithJsonOnly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plugin") << QStringList{QStringLiteral("--problems"),
                                           QStringLiteral("--plugin")};
    QTest::newRow("openmetrics") << QStringList{QStringLiteral("--problems"),
                                                QStringLiteral("--openmetrics")};
}

void CheckToolTest::problemsGoWithJsonOnly()
{
    QFETCH(QStringList, arguments);
    Sandbox sandbox;
    sandbox.seed({profile(QStringLiteral("ok"), QStringLiteral("ok-host"))});
    const Run run =
        sandbox.run(arguments + QStringList{QStringLiteral("--ssh"), sandbox.fakeSsh()});
    // Both combinations are usage errors, refused with exit 3 before any server is contacted.
    QCOMPARE(run.exitCode, 3);
    QVERIFY(!sandbox.sshRan());
}

// A QCoreApplication-based main runs every slot of the class in declaration order, with no GUI.
QTEST_GUILESS_MAIN(CheckToolTest)
#include "CheckToolTest.moc"
