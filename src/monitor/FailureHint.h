#pragma once

#include "records/ServerProfile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// What ssh's message and exit status say went wrong; hints and the offline rule hang off it.
enum class FailureKind
{
    other,
    hostKeyChanged,
    hostKeyUnknown,
    nameUnknown,
    refused,
    noRoute,
    timedOut,
    agentMissing,
    authRefused
};

[[nodiscard]] FailureKind classifyFailure(const QString& message, std::optional<int> exitStatus);
// The server could not be reached at all: no name, no route, refused or no answer.
[[nodiscard]] bool isConnectionFailure(FailureKind kind);

// One plain line saying what to do about a failed run, from ssh's message and exit status, with
// the profile's values inserted as plain text. None when no common cause is recognised.
// The profile's key file is looked at too: ssh goes on without a missing one, so after a failed
// run a missing or unreadable key file is worth saying.
[[nodiscard]] std::optional<QString>
failureHint(const QString& message, std::optional<int> exitStatus, const ServerProfile& profile);

// The hint for output that is not a health report: its first non-blank line, control and
// reordering characters escaped, cut at 200 characters.
[[nodiscard]] QString notReportHint(const QByteArray& output);

// The first non-blank line of the output as one visible line: control characters as \xNN,
// reordering ones as \uNNNN, at most `limit` characters with "…" after a cut.
[[nodiscard]] QString firstLineShown(const QByteArray& output, qsizetype limit = 200);

} // namespace corvane
