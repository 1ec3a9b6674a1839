/*
 * Turns a server profile into a program and argument list that open an interactive ssh session in
 * a terminal emulator, and starts it. sshArguments checks the profile and builds ssh's words.
 * forSession picks the terminal from TERMINAL, or else x-terminal-emulator, resolves it against
 * the given environment's PATH and appends -e plus the ssh words. start calls forSession and
 * launches the result detached, returning an empty string on success or the reason for failure.
 */
#include "gui/panel/TerminalCommand.h"

#include "probe/SSHRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace corvane {

std::optional<QStringList> TerminalCommand::sshArguments(const ServerProfile& profile)
{
    // The remote command is the health agent's; a session runs the login shell instead.
    for (const ProfileProblem& problem :
         sshProblems(profile.host, profile.user, profile.port, profile.remoteCommand))
        if (problem.field != ProfileField::remoteCommand)
            return std::nullopt;
    // The port is parsed again to get the number that is passed on; a port that does not parse
    // still refuses.
    const std::optional<qint64> port = SSHRunner::parsePort(profile.port);
    if (!port)
        return std::nullopt;
    QStringList args{QStringLiteral("ssh"), QStringLiteral("-p"), QString::number(*port)};
    // -i appears only when a key file is set; the tilde is expanded here because no shell will do
    // it.
    if (!profile.keyFile.isEmpty())
        args << QStringLiteral("-i") << SSHRunner::expandTilde(profile.keyFile);
    args << profile.user + QLatin1Char('@') + profile.host;
    return args;
}

std::optional<TerminalCommand> TerminalCommand::forSession(const ServerProfile& profile,
                                                           const QProcessEnvironment& environment,
                                                           QString* why)
{
    const std::optional<QStringList> ssh = sshArguments(profile);
    if (!ssh) {
        if (why)
            *why = QCoreApplication::translate("TerminalCommand",
                                               "the server's host, user or port is not valid");
        return std::nullopt;
    }
    // splitCommand keeps quoted options together: TERMINAL="kitty --single-instance" gives kitty
    // and --single-instance.
    QStringList terminal = QProcess::splitCommand(environment.value(QStringLiteral("TERMINAL")));
    if (terminal.isEmpty())
        terminal = {QStringLiteral("x-terminal-emulator")};
    // takeFirst leaves only the terminal's own options in terminal, ahead of -e.
    const QString named = terminal.takeFirst();
    // The PATH comes from the given environment, not this process's; empty parts are skipped.
    const QStringList path =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString program;
    // A bare name is searched on that PATH; a name containing '/' is used only if it is an
    // executable file.
    if (!named.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(named, path);
    else if (const QFileInfo file(named); file.isFile() && file.isExecutable())
        program = file.absoluteFilePath();
    if (program.isEmpty()) {
        if (why)
            *why = named + QStringLiteral(" was not found; set TERMINAL to your terminal program");
        return std::nullopt;
    }
    // For example /usr/bin/kitty with arguments --single-instance, -e, ssh, -p, 22, admin@db.
    return TerminalCommand{program, terminal + QStringList{QStringLiteral("-e")} + *ssh};
}

QString TerminalCommand::start(const ServerProfile& profile, const QProcessEnvironment& environment)
{
    QString why;
    const std::optional<TerminalCommand> command = forSession(profile, environment, &why);
    if (!command)
        return why;
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    process.setProcessEnvironment(environment);
    // The terminal gets the null device as standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, the session keeps running after this QProcess object goes out of scope.
    if (!process.startDetached())
        return command->program + QStringLiteral(" could not be started");
    return {};
}

} // namespace corvane
