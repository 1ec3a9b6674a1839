/*
 * Implements the fake fleet. One temp dir holds a fake ssh script, per-server scripts and data
 * files, and marker files, while a FakeHealthSource keyed by the same server names serves
 * in-process runs. Each scripting call branches on m_runs: in process it forwards to the source,
 * over ssh it writes files that the fake ssh and the server scripts read. monitor seeds the
 * settings store, then assembles MonitorSeams from the options or the fleet's own store, notifier
 * and clock.
 */
#include "FakeFleet.h"

#include "TestSupport.h"

#include <QFile>

namespace corvane::test {

namespace {

// A missing or unreadable file gives empty bytes, so before any run runs() returns 0 and
// lastArguments() an empty list.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

FakeFleet::FakeFleet(Runs runs) : m_runs(runs)
{
    // DIR/A.sh is server A, whatever the profile's name.
    source = std::make_shared<FakeHealthSource>([dir = m_dir.path()](const ServerProfile& p) {
        const QString prefix = dir + QLatin1Char('/');
        const QString suffix = QStringLiteral(".sh");
        if (p.remoteCommand.startsWith(prefix) && p.remoteCommand.endsWith(suffix))
            return p.remoteCommand.mid(prefix.size(),
                                       p.remoteCommand.size() - prefix.size() - suffix.size());
        return p.remoteCommand;
    });
    // The source is created before this check, so it is never null even when the temp dir failed.
    // The destructor relies on that.
    if (!m_dir.isValid())
        return;
    // Like ssh, the fake hands the last argument to a shell; it also notes every run.
    writeFakeSsh(m_dir.path(), expand(QStringLiteral("printf '%s\\0' \"$@\" > DIR/argv\n"
                                                     "for last; do :; done\n"
                                                     "printf '%s\\n' \"$last\" >> DIR/runs.log\n"
                                                     "exec /bin/sh -c \"$last\"")));
}

FakeFleet::~FakeFleet()
{
    source->cancelAll();
}

QString FakeFleet::expand(const QString& body) const
{
    QString text = body;
    // Every occurrence of DIR is replaced, even inside a longer word, and the path goes in
    // unquoted.
    return text.replace(QStringLiteral("DIR"), m_dir.path());
}

ServerProfile FakeFleet::server(const QString& name, bool enabled) const
{
    ServerProfile profile;
    profile.name = name;
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("monitor");
    profile.remoteCommand = path(name + QStringLiteral(".sh"));
    profile.enabled = enabled;
    return profile;
}

void FakeFleet::script(const QString& name, const QString& body) const
{
    // An in-process fleet never starts a process, so a script written there would never run.
    if (m_runs != Runs::overSsh)
        qFatal("FakeFleet::script needs a fleet built with Runs::overSsh");
    const QString file = path(name + QStringLiteral(".sh"));
    writeFile(file, "#!/bin/sh\n" + expand(body).toUtf8() + '\n');
    // Owner-only read, write and execute, so the fake ssh's sh -c can run the file by its path.
    QFile::setPermissions(file,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void FakeFleet::answer(const QString& name, const QByteArray& report) const
{
    if (m_runs == Runs::inProcess) {
        source->answer(name, report);
        return;
    }
    writeFile(path(name + QStringLiteral(".json")), report);
    // The report goes to <name>.json and the script prints it. Writing the script replaces any
    // earlier answer or failure for that server.
    script(name, holding(name) + QStringLiteral("cat DIR/%1.json").arg(name));
}

void FakeFleet::fail(const QString& name, const QString& message, int exitStatus) const
{
    if (m_runs == Runs::inProcess) {
        // The newline makes the in-process message match the stderr bytes written over ssh.
        source->fail(name, SourceFailure::of(SourceFailure::Kind::failed,
                                             message + QLatin1Char('\n'), exitStatus));
        return;
    }
    writeFile(path(name + QStringLiteral(".err")), message.toUtf8() + '\n');
    script(name,
           holding(name) + QStringLiteral("cat DIR/%1.err >&2\nexit %2").arg(name).arg(exitStatus));
}

// Over ssh a held run waits while its marker is there, for 30 s at most.
QString FakeFleet::holding(const QString& name)
{
    // 600 polls of 0.05 s is about 30 s. The marker is checked when a run starts, so only runs
    // that begin while it exists wait.
    return QStringLiteral(
               "i=0\n"
               "while [ -e DIR/%1.held ]; do\n"
               "  i=$((i+1)); if [ $i -gt 600 ]; then echo 'never released' >&2; exit 1; fi\n"
               "  sleep 0.05\n"
               "done\n")
        .arg(name);
}

void FakeFleet::hold(const QString& name) const
{
    if (m_runs == Runs::inProcess)
        source->hold(name);
    else
        touch(name + QStringLiteral(".held"));
}

void FakeFleet::release(const QString& name) const
{
    if (m_runs == Runs::inProcess)
        source->release(name);
    else
        QFile::remove(path(name + QStringLiteral(".held")));
}

QString FakeFleet::waitFor(const QString& marker, const QString& complaint, int seconds)
{
    // %1 and %2 take marker and complaint, then %3 takes seconds × 20 polls: 5 seconds gives 100.
    // The complaint sits inside single quotes, so it must not contain one.
    return QStringLiteral("i=0\n"
                          "while [ ! -e DIR/%1 ]; do\n"
                          "  i=$((i+1)); if [ $i -gt %3 ]; then echo '%2' >&2; exit 1; fi\n"
                          "  sleep 0.05\n"
                          "done\n")
        .arg(marker, complaint)
        .arg(seconds * 20);
}

void FakeFleet::touch(const QString& marker) const
{
    writeFile(path(marker), {});
}

bool FakeFleet::exists(const QString& marker) const
{
    return QFile::exists(path(marker));
}

int FakeFleet::runs(const QString& name) const
{
    if (m_runs == Runs::inProcess)
        return source->runs(name);
    // Over ssh a run is counted when the fake logs it, before any held loop, so held runs count as
    // soon as they start.
    const QByteArray command = path(name + QStringLiteral(".sh")).toUtf8();
    int count = 0;
    for (const QByteArray& line : read(path(QStringLiteral("runs.log"))).split('\n'))
        if (line == command)
            ++count;
    return count;
}

QStringList FakeFleet::lastArguments() const
{
    // Every argument ends with a NUL, so the last split part is empty and dropped: "a\0b\0" splits
    // into three parts and yields two arguments.
    const QList<QByteArray> parts = read(path(QStringLiteral("argv"))).split('\0');
    QStringList args;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        args.append(QString::fromUtf8(parts.at(i)));
    return args;
}

std::unique_ptr<ServerMonitor> FakeFleet::monitor(const QList<ServerProfile>& servers,
                                                  const Options& options)
{
    // The notification switch is always written. Interval and selection are written only when
    // given, so earlier values in the store stay otherwise.
    SettingsStore& seeded = options.store ? *options.store : *store;
    seeded.set(QString::fromLatin1(ServerMonitor::profilesKey),
               SettingsValue(encodeServerProfiles(servers)));
    seeded.set(QString::fromLatin1(ServerMonitor::notificationsKey),
               SettingsValue(options.notifications));
    if (options.intervalMinutes)
        seeded.set(QString::fromLatin1(ServerMonitor::intervalKey),
                   SettingsValue(*options.intervalMinutes));
    if (options.selected)
        seeded.set(QString::fromLatin1(ServerMonitor::selectedKey),
                   SettingsValue(uuidText(*options.selected)));
    return monitor(options);
}

std::unique_ptr<ServerMonitor> FakeFleet::monitor(const Options& options) const
{
    MonitorSeams seams;
    seams.store = options.store ? options.store : store;
    seams.notifier = options.notifier ? options.notifier : notifier;
    // With wallClock set, the seams keep their default clock.
    if (!options.wallClock)
        seams.clock = clock;
    seams.limits = options.limits;
    seams.millisecondsPerMinute = options.millisecondsPerMinute;
    seams.deferStartupRefresh = options.deferStartupRefresh;
    // An explicit ssh client overrides both modes, and no source is set.
    if (options.sshExecutable)
        return std::make_unique<ServerMonitor>(std::move(seams), *options.sshExecutable);
    // Over ssh no source is set and the monitor runs the fake ssh in the temp dir; in process the
    // source is set as well.
    if (m_runs == Runs::inProcess)
        seams.source = source;
    return std::make_unique<ServerMonitor>(std::move(seams), fakeSsh());
}

} // namespace corvane::test
