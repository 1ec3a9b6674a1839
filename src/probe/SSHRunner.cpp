#include "probe/SSHRunner.h"

#include "probe/OutputBudget.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <pwd.h>

namespace corvane {

namespace {

// Tracks one child from start to exit. The run is over when the child has exited (not when its
// pipes close: a ControlPersist master or a stray background job may hold them open for ever),
// or when it could not be started at all.
class ProcessEnd
{
public:
    explicit ProcessEnd(QProcess& process) : m_process(process)
    {
        QObject::connect(&m_process, &QProcess::finished, &m_process, [this] { end(); });
        QObject::connect(&m_process, &QProcess::errorOccurred, &m_process,
                         [this](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart) {
                                 m_failedToStart = true;
                                 end();
                             }
                         });
    }

    [[nodiscard]] bool failedToStart() const { return m_failedToStart; }

    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;

    // The awaiter only points at the state: g++ 12 may copy an awaited lvalue, and a copy
    // holding the waiter would never be resumed.
    struct Awaiter
    {
        ProcessEnd* state;
        bool await_ready() const noexcept { return state->m_ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    [[nodiscard]] Awaiter wait() { return Awaiter{this}; }

private:
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_waiter) {
            // Resume outside QProcess's own signal emission: the frame that owns the process may
            // end right after.
            QTimer::singleShot(0, &m_process, [waiter = m_waiter] { waiter.resume(); });
        }
    }

    QProcess& m_process;
    bool m_ended = false;
    bool m_failedToStart = false;
    std::coroutine_handle<> m_waiter;
};

QString startFailure(const QString& executable, const QString& platformText)
{
    // Qt reports "execvp: No such file or directory"; keep the system's reason only.
    QString reason = platformText;
    const qsizetype colon = reason.indexOf(QStringLiteral(": "));
    if (colon >= 0 && !reason.left(colon).contains(QLatin1Char(' ')))
        reason = reason.mid(colon + 2);
    return QStringLiteral("Could not start %1: %2").arg(executable, reason);
}

// Cut at a character boundary so that a capped stderr still reads as UTF-8.
void truncateUtf8(QByteArray& bytes, qsizetype size)
{
    if (bytes.size() <= size)
        return;
    qsizetype end = size;
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
}

} // namespace

QString failureMessage(const SSHOutcome& outcome)
{
    if (const SSHError* error = std::get_if<SSHError>(&outcome))
        return error->errorDescription();
    if (const PlatformError* error = std::get_if<PlatformError>(&outcome))
        return error->description;
    return {};
}

SSHRunner::SSHRunner(QString executable, SSHLimits limits)
    : m_executable(std::move(executable)), m_limits(limits),
      m_budget(std::make_shared<OutputBudget>(limits.outputBudget))
{
}

std::optional<qint64> SSHRunner::parsePort(const QString& port)
{
    // \A and \z: "$" would also match before a final line break, and ssh would get "22\n".
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (port.isEmpty() || !decimal.match(port).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = port.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString SSHRunner::problemText(const ProfileProblem& problem)
{
    const auto nameText = [&](const char* what, const char* allowed) {
        const QString noun = QString::fromLatin1(what);
        switch (problem.kind) {
        case ProblemKind::empty:
            return QStringLiteral("Enter the %1.").arg(noun);
        case ProblemKind::leadingDash:
            return QStringLiteral("The %1 must not begin with \"-\".").arg(noun);
        default:
            return QStringLiteral("The %1 may hold only %2, and no spaces.")
                .arg(noun, QString::fromLatin1(allowed));
        }
    };
    switch (problem.field) {
    case ProfileField::host:
        return nameText("host", "letters, digits, dots, underscores, colons and hyphens");
    case ProfileField::user:
        return nameText("SSH username", "letters, digits, underscores and hyphens");
    case ProfileField::port:
        return QStringLiteral("Enter a port from 1 to 65535.");
    case ProfileField::remoteCommand:
        return problem.kind == ProblemKind::empty
                   ? QStringLiteral("Enter a remote command.")
                   : QStringLiteral("Enter a command that does not begin with \"-\".");
    case ProfileField::name:
        break;
    }
    // ssh never sees the name.
    return {};
}

QString SSHRunner::expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString who = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (who.isEmpty())
        return QDir::homePath() + rest;
    if (const passwd* entry = ::getpwnam(who.toLocal8Bit().constData()))
        return QString::fromLocal8Bit(entry->pw_dir) + rest;
    return path;
}

std::optional<QStringList> SSHRunner::arguments(const QString& host, const QString& user,
                                                const QString& port, const QString& keyFile,
                                                const QString& remoteCommand)
{
    if (!sshProblems(host, user, port, remoteCommand).isEmpty())
        return std::nullopt;
    const std::optional<qint64> number = parsePort(port);

    QStringList args{QStringLiteral("-T"),
                     QStringLiteral("-o"),
                     QStringLiteral("BatchMode=yes"),
                     QStringLiteral("-o"),
                     QStringLiteral("StrictHostKeyChecking=yes"),
                     QStringLiteral("-o"),
                     QStringLiteral("ConnectTimeout=8"),
                     QStringLiteral("-o"),
                     QStringLiteral("ServerAliveInterval=5"),
                     QStringLiteral("-o"),
                     QStringLiteral("ServerAliveCountMax=2"),
                     QStringLiteral("-p"),
                     QString::number(*number)};
    if (!keyFile.isEmpty())
        args << QStringLiteral("-i") << expandTilde(keyFile);
    args << user + QLatin1Char('@') + host << remoteCommand;
    return args;
}

QCoro::Task<SSHOutcome> SSHRunner::run(QString host, QString user, QString port, QString keyFile,
                                       QString remoteCommand) const
{
    const std::optional<QStringList> args = arguments(host, user, port, keyFile, remoteCommand);
    if (!args)
        co_return SSHError::invalidSettings();

    const SSHLimits limits = m_limits;
    const QString executable = m_executable;

    QProcess process;
    process.setProgram(executable);
    process.setArguments(*args);
    process.setStandardInputFile(QProcess::nullDevice());

    // Kept in blocks of at most 64 KiB and joined once at the end: a single buffer grown to many
    // MiB leaves its outgrown copies in the heap, where with forty runs at once they counted
    // as much again in RSS as the output itself.
    constexpr qsizetype blockSize = 64 * 1024;
    QByteArrayList output;
    qsizetype outputSize = 0;
    QByteArray errorOutput;
    // Why the output was let go before the end: over this run's cap, or over the budget of all.
    enum class Cut
    {
        none,
        tooLarge,
        overBudget
    };
    Cut cut = Cut::none;
    // Outlives the runner if the monitor goes while this run is under way.
    const std::shared_ptr<OutputBudget> budget = m_budget;
    BudgetShare share;
    share.stop = [&] {
        cut = Cut::overBudget;
        output.clear();
        process.kill();
    };
    budget->join(share);
    const auto leave = qScopeGuard([&] { budget->leave(share); });
    const auto readOutput = [&] {
        // Drained in full once cut, so that the child never stalls on a full pipe; not kept.
        const QByteArray chunk = process.readAllStandardOutput();
        if (cut != Cut::none || chunk.isEmpty())
            return;
        if (outputSize + chunk.size() > limits.maxOutput) {
            cut = Cut::tooLarge;
            output.clear();
            budget->giveBack(share);
            process.kill();
            return;
        }
        outputSize += chunk.size();
        if (chunk.size() >= blockSize) {
            output.append(chunk);
        } else {
            if (output.isEmpty() || output.last().size() + chunk.size() > blockSize) {
                output.append(QByteArray());
                output.last().reserve(blockSize);
            }
            output.last() += chunk;
        }
        budget->add(share, chunk.size());
    };
    const auto readErrors = [&] {
        // Drained in full so that a flood never stalls the child; only the start is kept, one
        // byte over the cap so that the cut can find a character boundary.
        const QByteArray chunk = process.readAllStandardError();
        const qsizetype room = limits.maxErrorOutput + 1 - errorOutput.size();
        if (room > 0)
            errorOutput += chunk.first(std::min(room, chunk.size()));
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, readOutput);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, readErrors);

    // A child that ignores SIGTERM would keep the server "refreshing" for ever.
    QTimer limit;
    limit.setSingleShot(true);
    QTimer grace;
    grace.setSingleShot(true);
    bool limited = false;
    QObject::connect(&limit, &QTimer::timeout, &process, [&] {
        limited = true;
        process.terminate();
        grace.start(limits.killGrace);
    });
    QObject::connect(&grace, &QTimer::timeout, &process, [&] { process.kill(); });

    ProcessEnd end(process);
    process.start();
    limit.start(limits.runLimit);
    co_await end.wait();
    limit.stop();
    grace.stop();

    if (end.failedToStart())
        co_return PlatformError{startFailure(executable, process.errorString())};

    readOutput();
    readErrors();
    if (cut == Cut::tooLarge)
        co_return SSHError::tooLarge();
    if (cut == Cut::overBudget)
        co_return SSHError::overBudget(limits.outputBudget);
    if (outputSize > 0)
        co_return output.join();

    // ssh's own failures exit with 255, the remote command's with its own code (127: not found).
    std::optional<int> exitStatus;
    if (!limited && process.exitStatus() == QProcess::NormalExit)
        exitStatus = process.exitCode();
    truncateUtf8(errorOutput, limits.maxErrorOutput);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString message = decoder.decode(errorOutput);
    if (decoder.hasError() || message.isEmpty())
        message = QStringLiteral("SSH returned no data");
    if (limited)
        co_return SSHError::timedOut(std::move(message));
    co_return SSHError::process(std::move(message), exitStatus);
}

} // namespace corvane
