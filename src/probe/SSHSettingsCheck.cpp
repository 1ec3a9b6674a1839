#include "probe/SSHSettingsCheck.h"

#include "probe/SSHRunner.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// What ssh would read as an option, a second argument or a shell word is refused: no blanks,
// no quotes, no "@" in a host.
QString nameProblem(const QString& value, const QRegularExpression& pattern, const char* what,
                    const char* allowed)
{
    const QString noun = QString::fromLatin1(what);
    if (value.isEmpty())
        return QStringLiteral("Enter the %1.").arg(noun);
    // ssh would take a leading "-" in user@host as one of its own options.
    if (value.startsWith(QLatin1Char('-')))
        return QStringLiteral("The %1 must not begin with \"-\".").arg(noun);
    if (!pattern.match(value).hasMatch())
        return QStringLiteral("The %1 may hold only %2, and no spaces.")
            .arg(noun, QString::fromLatin1(allowed));
    return {};
}

} // namespace

QList<SSHSettingProblem> sshSettingProblems(const QString& host, const QString& user,
                                            const QString& port, const QString& remoteCommand)
{
    static const QRegularExpression hostPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._:-]+")));
    static const QRegularExpression userPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));

    QList<SSHSettingProblem> problems;
    if (const QString why = nameProblem(host, hostPattern, "host",
                                        "letters, digits, dots, underscores, colons and hyphens");
        !why.isEmpty())
        problems.append({SSHSetting::host, why});
    if (const QString why = nameProblem(user, userPattern, "SSH username",
                                        "letters, digits, underscores and hyphens");
        !why.isEmpty())
        problems.append({SSHSetting::user, why});
    const std::optional<qint64> number = SSHRunner::parsePort(port);
    if (!number || *number < 1 || *number > 65535)
        problems.append({SSHSetting::port, QStringLiteral("Enter a port from 1 to 65535.")});
    const QString command = remoteCommand.trimmed();
    if (command.isEmpty())
        problems.append({SSHSetting::remoteCommand, QStringLiteral("Enter a remote command.")});
    // ssh keeps reading options after user@host: "-oProxyCommand=..." would run locally.
    else if (command.startsWith(QLatin1Char('-')))
        problems.append({SSHSetting::remoteCommand,
                         QStringLiteral("Enter a command that does not begin with \"-\".")});
    return problems;
}

} // namespace corvane
