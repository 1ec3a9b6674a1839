/*
 * Learns what the ssh configuration sets for one host by running the client's -G mode twice: once
 * for the host and once for a name no Host block should match. Only the values where the two runs
 * differ are kept. Each run is a QProcess with its own kill timer. It parses its output into a
 * slot of a shared Pending record and counts down that record's finish. Only when both runs have
 * ended, and the receiver still exists, is done called: with the differences if both exited with
 * code 0, otherwise with nothing.
 */
#include "platform/SshConfigQuery.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace corvane {

namespace {

// Both runs of one query; done is called once, when the second has ended.
struct Pending
{
    QPointer<QObject> receiver;
    std::function<void(std::optional<SshConfiguredOptions>)> done;
    std::optional<SshHostOptions> host;
    std::optional<SshHostOptions> anyHost;
    bool failed = false;
    int running = 2;

    void finish()
    {
        // With running at 2, the first ended run brings it to 1 and returns; the second brings it
        // to 0 and answers.
        if (--running > 0)
            return;
        if (!receiver)
            return;
        std::optional<SshConfiguredOptions> result;
        if (!failed && host && anyHost)
            result = SshConfigQuery::differences(*host, *anyHost);
        done(result);
    }
};

void runOne(const QString& program, const QString& host, const std::shared_ptr<Pending>& pending,
            std::optional<SshHostOptions> Pending::*slot)
{
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({QStringLiteral("-G"), host});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Parented to the process, so it is deleted with it; a kill ends the run as a crash, which
    // counts as failure.
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, [process] { process->kill(); });
    // Shared by both handlers so that end, and with it finish, runs at most once for this process.
    auto ended = std::make_shared<bool>(false);
    const auto end = [process, pending, slot, ended](bool ok) {
        if (*ended)
            return;
        *ended = true;
        if (ok)
            (*pending).*slot = SshConfigQuery::parse(process->readAllStandardOutput());
        else
            pending->failed = true;
        process->deleteLater();
        pending->finish();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, end](int code, QProcess::ExitStatus status) {
                         end(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [end](QProcess::ProcessError error) {
                         // Only a failed start ends the run here; other errors are left to
                         // finished, which a started process emits on exit.
                         if (error == QProcess::FailedToStart)
                             end(false);
                     });
    process->start();
    limit->start(SshConfigQuery::timeLimit);
}

} // namespace

SshHostOptions SshConfigQuery::parse(const QByteArray& output)
{
    SshHostOptions options;
    for (const QByteArray& raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        // A line without a space has no value and is skipped; in "port 2222" the keyword is "port"
        // and the value "2222".
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray keyword = line.left(space).toLower();
        const QString value = QString::fromUtf8(line.mid(space + 1).trimmed());
        // A repeated user or port keeps the last value; every identityfile line is appended in
        // order.
        if (keyword == "user")
            options.user = value;
        else if (keyword == "port")
            options.port = value;
        else if (keyword == "identityfile")
            options.identityFiles.append(value);
    }
    return options;
}

SshConfiguredOptions SshConfigQuery::differences(const SshHostOptions& host,
                                                 const SshHostOptions& anyHost)
{
    SshConfiguredOptions out;
    out.resolved = host;
    if (host.user != anyHost.user)
        out.user = host.user;
    if (host.port != anyHost.port)
        out.port = host.port;
    // ssh lists its default files only when the configuration names none, so a configured file
    // is one every host does not get.
    for (const QString& file : host.identityFiles)
        if (!anyHost.identityFiles.contains(file)) {
            // The first such file wins: host files ["~/.ssh/work", "~/.ssh/id_rsa"] against
            // anyHost ["~/.ssh/id_rsa"] give "~/.ssh/work".
            out.keyFile = file;
            break;
        }
    return out;
}

bool SshConfigQuery::isQueryable(const QString& host)
{
    // ssh would read a leading "-" as an option rather than a host.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : host)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

void SshConfigQuery::query(const QString& program, const QString& host, QObject* receiver,
                           std::function<void(std::optional<SshConfiguredOptions>)> done)
{
    auto pending = std::make_shared<Pending>();
    pending->receiver = receiver;
    pending->done = std::move(done);
    if (!isQueryable(host)) {
        // Answered from the event loop, like every other outcome.
        QTimer::singleShot(0, receiver, [pending] {
            pending->failed = true;
            // No process runs, so a single finish call must bring the count to 0.
            pending->running = 1;
            pending->finish();
        });
        return;
    }
    runOne(program, host, pending, &Pending::host);
    // The baseline run: what ssh gives an unmatched name is what any host gets.
    runOne(program, QString::fromLatin1(unmatchedHost), pending, &Pending::anyHost);
}

} // namespace corvane
