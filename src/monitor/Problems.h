#pragma once

#include "monitor/ServerResult.h"
#include "monitor/Snooze.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// One thing wrong on one server: a failed or warning check (a stopped required service is
// one), or the server being unreachable.
struct Problem
{
    QUuid server;
    QString name;
    HealthStatus severity = HealthStatus::fail;
    // "nginx stopped", "var: 86% used", "unreachable: ssh: connect to host ... refused"
    QString what;
    // Since when the server has had its current status.
    std::optional<QDateTime> since;
    std::optional<Snooze> snooze;
    // The alert behind the problem, on an Alertmanager entry.
    std::optional<ReportedAlert> alert;

    friend bool operator==(const Problem&, const Problem&) = default;
};

// Every problem of the enabled servers that have a finished result, worst first, then oldest
// first; a snoozed server's problems are listed and marked.
[[nodiscard]] QList<Problem> fleetProblems(const QList<ServerProfile>& servers,
                                           const QHash<QUuid, ServerResult>& results,
                                           const QHash<QUuid, Snooze>& snoozes);

// One line per problem, for the clipboard and a terminal: severity, server, what, since when,
// and the snooze. Server text is kept on its line: controls are shown escaped.
[[nodiscard]] QString problemsText(const QList<Problem>& problems, const QDateTime& now);
// One object per problem: server (id), name, severity ("warn"/"fail"), what, since (ISO-8601
// UTC or null), snoozed (bool), snoozedUntil (ISO-8601 UTC, "recovered" or null).
[[nodiscard]] QJsonArray problemsJson(const QList<Problem>& problems);

// What failed on a server, as one line: failing required services and failed, then warning,
// checks ("nginx stopped · var 86% used"), or the unreachable server's hint (else its first
// error line). At most 200 characters; empty when there is nothing to name.
[[nodiscard]] QString whatFailed(const ServerResult& result);

// "snoozed until 14:30", "snoozed until tomorrow 09:00", "snoozed until 16 Mar 09:00",
// "snoozed until it recovers"; times in local time.
[[nodiscard]] QString snoozeText(const Snooze& snooze, const QDateTime& now);
// 09:00 local time on the day after now's local date.
[[nodiscard]] QDateTime tomorrowAtNine(const QDateTime& now);

} // namespace corvane
