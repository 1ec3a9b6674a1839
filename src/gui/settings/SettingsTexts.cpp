/*
 * Supplies the settings window's texts and a few small checks as free functions that hold no
 * widget state. Most strings go through QCoreApplication::translate under the "SettingsTexts"
 * context, and a few are fixed literals. failingFields and sshNote both run a draft through the
 * profile rules. sshNote drops every problem whose field the form already flags, so the same field
 * is never named twice. intervalEntries merges a stored interval into the fixed choices, and the
 * error helpers turn raw error text into the trimmed, bounded lines the form shows.
 */
#include "gui/settings/SettingsTexts.h"

#include "gui/kit/Presentation.h"
#include "monitor/Freshness.h"
#include "probe/SSHRunner.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace corvane::settingstexts {

// Any engaged id gives the details title, even a null QUuid; only std::nullopt gives the add
// title.
QString editorTitle(const std::optional<QUuid>& editingID)
{
    return editingID ? QCoreApplication::translate("SettingsTexts", "Connection details")
                     : QCoreApplication::translate("SettingsTexts", "Add a server");
}

const QList<qint64>& intervalChoices()
{
    // Built once on the first call and shared by reference afterwards. The values must stay in
    // ascending order, because intervalEntries inserts into a copy of them with std::lower_bound.
    static const QList<qint64> choices{1, 5, 10, 15, 30};
    return choices;
}

QString intervalLabel(qint64 minutes)
{
    return QCoreApplication::translate("SettingsTexts", "%1 min").arg(minutes);
}

// Returns a copy of the choices. A stored value found among them is left as it is, so no entry is
// ever repeated.
QList<qint64> intervalEntries(qint64 stored)
{
    QList<qint64> entries = intervalChoices();
    // The insert keeps the list sorted. A stored 20 lands before 30, giving 1, 5, 10, 15, 20, 30.
    // A stored 60 goes after 30, and a stored 0 or a negative value goes first.
    if (!entries.contains(stored))
        entries.insert(std::lower_bound(entries.begin(), entries.end(), stored), stored);
    return entries;
}

QString helpText()
{
    return QStringLiteral(
        "Use the Corvane adapter for Corvane, or install server/remote-health-json on other Linux "
        "servers. SSH must work without interactive prompts. SSH known_hosts is enforced.");
}

QString formMessage()
{
    return QCoreApplication::translate(
        "SettingsTexts", "Enter a name, host, SSH username, valid port and remote command.");
}

QString serviceNameMessage()
{
    return QCoreApplication::translate(
        "SettingsTexts", "Use a valid systemd service name (letters, digits, @, _, -, or .).");
}

QString serviceExplanation()
{
    return QStringLiteral(
        "Mark critical services as Required. Missing or non-running required services count as "
        "failures. Optional services not installed do not affect health.");
}

QString noServicesText(bool agentFoundNone)
{
    // A report that lists no services is an answer, not missing data: no systemd there.
    if (agentFoundNone)
        return QCoreApplication::translate(
            "SettingsTexts", "The health agent reported no services on this server (no systemd?). "
                             "Add a required service below to check for it anyway.");
    return QCoreApplication::translate(
        "SettingsTexts",
        "No service discovery data yet. Refresh the server or add a required service below.");
}

QString requireTooltip(const QString& service)
{
    // The service name sits between two separately translated pieces, so a translation can change
    // the words around it but not where the name stands.
    return QCoreApplication::translate("SettingsTexts", "Require ") + service +
           QCoreApplication::translate("SettingsTexts", " to be running");
}

QString requiredSummary(const QStringList& names)
{
    // No names gives an empty string rather than a bare "Required: ". render hides the summary
    // label on empty.
    if (names.isEmpty())
        return {};
    // Code points, not UTF-16 units: a surrogate pair sorts after U+E000..U+FFFF.
    QList<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    // NFC makes a precomposed "ä" and "a" followed by a combining diaeresis give the same key. The
    // original spelling is kept for display.
    for (const QString& name : names)
        keyed.append({name.normalized(QString::NormalizationForm_C).toUcs4(), name});
    // QList<uint> compares lexicographically, so "a" sorts before "ab" and every uppercase ASCII
    // letter before any lowercase one. The stable sort keeps equal keys, such as the two spellings
    // above, in the order they were given.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : std::as_const(keyed))
        sorted.append(entry.second);
    return QCoreApplication::translate("SettingsTexts", "Required: ") +
           sorted.join(QStringLiteral(", "));
}

QList<ProfileField> failingFields(const ServerProfile& draft)
{
    QList<ProfileField> failing;
    // Takes only the field of each problem, in the order formProblems reports them.
    for (const ProfileProblem& problem : formProblems(draft))
        failing.append(problem.field);
    return failing;
}

QString fieldProblem(ProfileField field)
{
    // Port and remote command get their own wording. Name, host, user and any other field fall to
    // the "must not be empty" default.
    switch (field) {
    case ProfileField::port:
        return QCoreApplication::translate("SettingsTexts", "Enter a port from 1 to 65535.");
    case ProfileField::remoteCommand:
        return QCoreApplication::translate("SettingsTexts",
                                           "Enter a command that does not begin with \"-\".");
    default:
        return QCoreApplication::translate("SettingsTexts", "This field must not be empty.");
    }
}

QString sshNote(const ServerProfile& draft)
{
    // Computed first so that every ssh problem on a field the form already marks can be skipped
    // below.
    const QList<ProfileField> failing = failingFields(draft);
    QStringList lines;
    // Suppose the form flags an empty user and ssh also objects to that user, while only ssh
    // objects to the host. Only the host's text remains here.
    for (const ProfileProblem& problem :
         sshProblems(draft.host, draft.user, draft.port, draft.remoteCommand))
        if (!failing.contains(problem.field))
            lines.append(SSHRunner::problemText(problem));
    // With nothing left to say, the empty result hides the note.
    if (lines.isEmpty())
        return {};
    return QCoreApplication::translate("SettingsTexts", "Checking this server will fail. ") +
           lines.join(QLatin1Char(' '));
}

QString lastErrorText(const std::optional<ServerResult>& result)
{
    // Empty when there is no result or the result carries no error.
    return result && result->error ? *result->error : QString();
}

QString trimServiceName(const QString& text)
{
    return text.trimmed();
}

bool isValidServiceName(const QString& trimmed)
{
    // \A and \z anchor the whole string, so even a trailing newline fails, unlike with $. The +
    // rejects an empty name. The pattern is compiled once, on first use.
    static const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9@_.-]+\\z"));
    return pattern.match(trimmed).hasMatch();
}

QString errorCopyText(const QString& error)
{
    // Trimmed after copyText, so leading or trailing blank lines are not part of what is copied.
    return copyText(error).trimmed();
}

QStringList errorShownLines(const QString& error, int maxLines)
{
    QStringList lines;
    // Each line is trimmed and blank lines are skipped, so the count below is of lines with
    // content.
    for (const QString& line : errorCopyText(error).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.size() > maxLines) {
        lines = lines.first(maxLines);
        lines.last() += QStringLiteral(" …");
    }
    return lines;
}

QString testOutcomeText(const ProbeOutcome& outcome, const ServerProfile& draft,
                        const QDateTime& ended, const QDateTime& now)
{
    // An error wins outright, and any report is then ignored.
    if (outcome.error)
        return *outcome.error;
    // The reported host name is used only when present and non-empty; otherwise the draft's host,
    // as the user typed it, is named.
    const QString host = outcome.report && outcome.report->host && !outcome.report->host->isEmpty()
                             ? *outcome.report->host
                             : draft.host;
    return QCoreApplication::translate("SettingsTexts", "Connection OK: %1 answered at %2")
        .arg(host, clockTime(ended, now));
}

QString testRunningText()
{
    return QCoreApplication::translate("SettingsTexts", "Testing the connection…");
}

QString unsavedMarker()
{
    return QCoreApplication::translate("SettingsTexts", "● Unsaved changes");
}

QString discardQuestion(const QString& name)
{
    return QCoreApplication::translate("SettingsTexts", "Discard the unsaved changes to “%1”?")
        .arg(name);
}

QString removedLine(const QString& name)
{
    return QCoreApplication::translate("SettingsTexts", "Removed “%1”.").arg(name);
}

QString copyName(const QString& name)
{
    return name + QCoreApplication::translate("SettingsTexts", " copy");
}

QString fromSshConfig()
{
    return QCoreApplication::translate("SettingsTexts", "from ~/.ssh/config");
}

bool isAlertmanagerUrl(const QString& url)
{
    const QUrl parsed(trimFormText(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

QString alertUrlMessage()
{
    return QCoreApplication::translate("SettingsTexts",
                                       "Enter the Alertmanager's address as an http:// or "
                                       "https:// URL with a host name.");
}

QString tokenPlaceText(const TokenPlace& place)
{
    // In the keyring case the file is not mentioned. Otherwise the file path is shown, with a
    // prefix when the keyring reported a problem; the problem text itself is not shown.
    if (place.keyring)
        return QCoreApplication::translate("SettingsTexts", "Token saved in the keyring");
    const QString saved =
        QCoreApplication::translate("SettingsTexts", "Token saved in %1").arg(place.file);
    if (place.keyringProblem.isEmpty())
        return saved;
    return QCoreApplication::translate("SettingsTexts",
                                       "No keyring (Secret Service) answers on this desktop: ") +
           saved;
}

QString tokenNotSavedText(const QString& error)
{
    return QCoreApplication::translate("SettingsTexts", "The token was not saved: ") + error;
}

QString plainHttpTokenWarning()
{
    return QCoreApplication::translate(
        "SettingsTexts",
        "This address uses http://: the token would travel unencrypted. Use https://.");
}

} // namespace corvane::settingstexts
