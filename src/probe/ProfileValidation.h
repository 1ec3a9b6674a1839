#pragma once

#include "records/ServerProfile.h"

#include <QList>
#include <QString>

namespace corvane {

// The fields of a server profile a rule can refuse, in the form's order.
enum class ProfileField
{
    name,
    host,
    user,
    port,
    remoteCommand
};

enum class ProblemKind
{
    empty,
    // ssh would read a leading "-" as one of its own options.
    leadingDash,
    // A blank, a quote, an "@" or anything else ssh or a shell would split or misread.
    badCharacters,
    // Not a whole number from 1 to 65535.
    notAPort
};

struct ProfileProblem
{
    ProfileField field;
    ProblemKind kind;

    friend bool operator==(const ProfileProblem&, const ProfileProblem&) = default;
};

// The form's whitespace: spaces and tabs only, so a lone line break is content.
[[nodiscard]] QString trimFormText(const QString& text);

// What keeps the settings form from saving a draft: a name, host and user that are blank once
// spaces and tabs are trimmed, a port that is not one as typed, a command that is blank or would
// be read as an ssh option. At most one problem per field, in field order.
[[nodiscard]] QList<ProfileProblem> formProblems(const ServerProfile& draft);

// What the runner refuses to start ssh with, on the values exactly as they would be passed: at
// most one problem per field, in field order; empty when ssh can be run.
[[nodiscard]] QList<ProfileProblem> sshProblems(const QString& host, const QString& user,
                                                const QString& port, const QString& remoteCommand);

} // namespace corvane
