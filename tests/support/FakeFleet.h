#pragma once

#include "FakeHealthSource.h"
#include "FixedClock.h"
#include "RecordingNotifier.h"

#include "monitor/ServerMonitor.h"
#include "platform/MemorySettingsStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace corvane::test {

// The one way tests build a monitor: over a memory store, a recording notifier, a fixed clock
// and a fake health source, so that nothing leaves the machine.
//
// By default the source runs in the test's process (FakeHealthSource): answer, fail, hold and
// release script each server by name, and no process is started. Tests of what processes do
// build the fleet with Runs::overSsh: the monitor then runs a fake ssh in a temp dir that runs
// each server's remote command locally. fleet.server("A") has the remote command DIR/A.sh, so
// such a test scripts what that server answers by rewriting the file (script), also while a
// monitor is running. In script bodies DIR stands for the temp dir. answer, fail, hold and
// release work the same over either.
class FakeFleet
{
public:
    enum class Runs
    {
        inProcess,
        overSsh
    };

    struct Options
    {
        std::optional<qint64> intervalMinutes;
        bool notifications = true;
        std::optional<QUuid> selected;
        qint64 millisecondsPerMinute = 60000;
        bool deferStartupRefresh = false;
        SSHLimits limits;
        // The system's clock instead of the fleet's fixed one.
        bool wallClock = false;
        // Runs this ssh client instead of the fleet's source (of either kind).
        std::optional<QString> sshExecutable;
        std::shared_ptr<SettingsStore> store; // default: the fleet's memory store
        std::shared_ptr<Notifier> notifier;   // default: the fleet's recording notifier
    };

    explicit FakeFleet(Runs runs = Runs::inProcess);
    // Runs still held in the process end as cancelled.
    ~FakeFleet();
    FakeFleet(const FakeFleet&) = delete;
    FakeFleet& operator=(const FakeFleet&) = delete;

    [[nodiscard]] Runs runsOver() const { return m_runs; }

    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] QString fakeSsh() const { return path(QStringLiteral("ssh")); }

    // A loopback profile whose remote command is the script named after it.
    [[nodiscard]] ServerProfile server(const QString& name, bool enabled = true) const;
    // The remote command's script; over ssh only.
    void script(const QString& name, const QString& body) const;
    // The server prints this report (or these bytes).
    void answer(const QString& name, const QByteArray& report) const;
    // The run fails as ssh does: this message on stderr and this exit status.
    void fail(const QString& name, const QString& message, int exitStatus = 255) const;
    // Runs of the server wait from now on until release(), answering what is scripted then.
    void hold(const QString& name) const;
    void release(const QString& name) const;

    // Shell lines that wait for a marker file, failing with the complaint on stderr when it
    // does not appear in time.
    [[nodiscard]] static QString waitFor(const QString& marker, const QString& complaint,
                                         int seconds = 30);
    void touch(const QString& marker) const;
    [[nodiscard]] bool exists(const QString& marker) const;

    // How often this server's command ran (or its run started, when held).
    [[nodiscard]] int runs(const QString& name) const;
    // Argument vector of the fake's latest run, after the program name.
    [[nodiscard]] QStringList lastArguments() const;

    // A monitor over the store seeded with these profiles, the notification switch, and the
    // interval and the selection when given (and nothing that could point the real ssh
    // anywhere).
    std::unique_ptr<ServerMonitor> monitor(const QList<ServerProfile>& servers,
                                           const Options& options);
    std::unique_ptr<ServerMonitor> monitor(const QList<ServerProfile>& servers)
    {
        return monitor(servers, Options{});
    }
    // A monitor over the store as the test left it.
    std::unique_ptr<ServerMonitor> monitor(const Options& options) const;

    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    // The in-process source, which knows a server by its remote command as the fake ssh does;
    // unused over ssh.
    std::shared_ptr<FakeHealthSource> source;

private:
    [[nodiscard]] QString expand(const QString& body) const;
    [[nodiscard]] static QString holding(const QString& name);

    // Named without the application name: the fake scripts use the path unquoted.
    Runs m_runs;
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/corvane-fleet-XXXXXX")};
};

} // namespace corvane::test
