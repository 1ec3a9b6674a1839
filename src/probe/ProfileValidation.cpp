#include "probe/ProfileValidation.h"

#include "probe/SSHRunner.h"

#include <QRegularExpression>

#include <optional>

namespace corvane {

namespace {

bool isFormSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The same reading of the text in both rule sets: what the form saves, the runner passes on.
std::optional<ProblemKind> portProblem(const QString& port)
{
    const std::optional<qint64> number = SSHRunner::parsePort(port);
    if (!number || *number < 1 || *number > 65535)
        return ProblemKind::notAPort;
    return std::nullopt;
}

// `blank` says whether the command counts as missing; what is left once all whitespace is gone
// must not begin with "-": ssh keeps reading options after user@host, and "-oProxyCommand=..."
// would run locally.
std::optional<ProblemKind> commandProblem(const QString& command, bool blank)
{
    if (blank)
        return ProblemKind::empty;
    if (command.trimmed().startsWith(QLatin1Char('-')))
        return ProblemKind::leadingDash;
    return std::nullopt;
}

// No blanks, no quotes, no "@" in a host: nothing ssh would read as an option, a second argument
// or a shell word.
std::optional<ProblemKind> nameProblem(const QString& value, const QRegularExpression& pattern)
{
    if (value.isEmpty())
        return ProblemKind::empty;
    if (value.startsWith(QLatin1Char('-')))
        return ProblemKind::leadingDash;
    if (!pattern.match(value).hasMatch())
        return ProblemKind::badCharacters;
    return std::nullopt;
}

void add(QList<ProfileProblem>& problems, ProfileField field, std::optional<ProblemKind> kind)
{
    if (kind)
        problems.append({field, *kind});
}

std::optional<ProblemKind> blankProblem(const QString& value)
{
    return trimFormText(value).isEmpty() ? std::optional(ProblemKind::empty) : std::nullopt;
}

} // namespace

QString trimFormText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isFormSpace(text.at(begin)))
        ++begin;
    while (end > begin && isFormSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QList<ProfileProblem> formProblems(const ServerProfile& draft)
{
    QList<ProfileProblem> problems;
    add(problems, ProfileField::name, blankProblem(draft.name));
    add(problems, ProfileField::host, blankProblem(draft.host));
    add(problems, ProfileField::user, blankProblem(draft.user));
    add(problems, ProfileField::port, portProblem(draft.port));
    add(problems, ProfileField::remoteCommand,
        commandProblem(draft.remoteCommand, trimFormText(draft.remoteCommand).isEmpty()));
    return problems;
}

QList<ProfileProblem> sshProblems(const QString& host, const QString& user, const QString& port,
                                  const QString& remoteCommand)
{
    static const QRegularExpression hostPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._:-]+")));
    static const QRegularExpression userPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));

    QList<ProfileProblem> problems;
    add(problems, ProfileField::host, nameProblem(host, hostPattern));
    add(problems, ProfileField::user, nameProblem(user, userPattern));
    add(problems, ProfileField::port, portProblem(port));
    add(problems, ProfileField::remoteCommand,
        commandProblem(remoteCommand, remoteCommand.trimmed().isEmpty()));
    return problems;
}

} // namespace corvane
