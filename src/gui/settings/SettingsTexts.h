#pragma once

#include "monitor/ServerProbe.h"
#include "monitor/ServerResult.h"
#include "probe/ProfileValidation.h"
#include "records/ServerProfile.h"
#include "sources/TokenKeeper.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The settings window's texts, and the words it gives the profile rules, as plain functions so
// they can be tested without a window.
namespace corvane::settingstexts {

// "Add a server" while a new, unsaved profile is edited.
[[nodiscard]] QString editorTitle(const std::optional<QUuid>& editingID);

// The refresh interval choices in minutes, in the order offered.
[[nodiscard]] const QList<qint64>& intervalChoices();
[[nodiscard]] QString intervalLabel(qint64 minutes);
// The choices, with a stored value they lack as its own entry in order.
[[nodiscard]] QList<qint64> intervalEntries(qint64 stored);

[[nodiscard]] QString helpText();
[[nodiscard]] QString formMessage();
[[nodiscard]] QString serviceNameMessage();
[[nodiscard]] QString serviceExplanation();
[[nodiscard]] QString noServicesText(bool agentFoundNone);
[[nodiscard]] QString requireTooltip(const QString& service);

// "Required: " and the names in code point order after canonical normalisation; the stored
// order is left alone. Empty for no names.
[[nodiscard]] QString requiredSummary(const QStringList& names);

// The fields that keep the draft from being saved, in the form's order.
[[nodiscard]] QList<ProfileField> failingFields(const ServerProfile& draft);
// What a marked field tells assistive technology.
[[nodiscard]] QString fieldProblem(ProfileField field);
// What ssh would refuse in a draft that passes the form, said while the user types: the form
// saves such a draft, and its refresh would fail. Fields the form itself refuses are left to it.
[[nodiscard]] QString sshNote(const ServerProfile& draft);

// The server's last error as the panel shows it; empty when its last refresh did not fail.
[[nodiscard]] QString lastErrorText(const std::optional<ServerResult>& result);

// The last error as it is copied and shown in full: line breaks of any kind become "\n", and
// control characters are dropped.
[[nodiscard]] QString errorCopyText(const QString& error);
// The lines the form shows of it, at most maxLines; a last line stands for the ones left out.
[[nodiscard]] QStringList errorShownLines(const QString& error, int maxLines);

// A test run's outcome in one line: who answered and when, or the error.
[[nodiscard]] QString testOutcomeText(const ProbeOutcome& outcome, const ServerProfile& draft,
                                      const QDateTime& ended, const QDateTime& now);
[[nodiscard]] QString testRunningText();

// Beside Save while the draft differs from what is stored.
[[nodiscard]] QString unsavedMarker();
[[nodiscard]] QString discardQuestion(const QString& name);
[[nodiscard]] QString removedLine(const QString& name);
[[nodiscard]] QString copyName(const QString& name);
// Under a field that ~/.ssh/config filled in.
[[nodiscard]] QString fromSshConfig();

// The add field's text without whitespace and line breaks at either end.
[[nodiscard]] QString trimServiceName(const QString& text);
// A trimmed name made only of ASCII letters, digits, "@", "_", "." and "-".
[[nodiscard]] bool isValidServiceName(const QString& trimmed);

// Alertmanager entries.
// An Alertmanager's base URL as the form takes it: http or https, with a host.
[[nodiscard]] bool isAlertmanagerUrl(const QString& url);
[[nodiscard]] QString alertUrlMessage();
// Where the entry's token is kept, never the token: "Token saved in the keyring".
[[nodiscard]] QString tokenPlaceText(const TokenPlace& place);
[[nodiscard]] QString plainHttpTokenWarning();
[[nodiscard]] QString tokenNotSavedText(const QString& error);

} // namespace corvane::settingstexts
