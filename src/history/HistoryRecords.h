#pragma once

#include "records/HealthReport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvane {

// One finished refresh as the history keeps it.
struct HistoryObservation
{
    QDateTime at;
    QUuid server;
    QString name; // the profile's name at the time
    HealthStatus status = HealthStatus::warn;
    QStringList problems;  // names of the checks that were not ok, sorted
    QString error;         // first line of the refresh's error, empty without one
    qint64 durationMs = 0; // from the start of the refresh to its result
    qint64 intervalMs = 0; // the refresh interval in force: a result stands for two at most
    // What the monitor gave as the time the status began; the store answers with an earlier
    // one when the status already held before a restart.
    std::optional<QDateTime> since;

    friend bool operator==(const HistoryObservation&, const HistoryObservation&) = default;
};

// A change of a server's status or of its set of problems.
struct HistoryEvent
{
    QDateTime at;
    QUuid server;
    QString name;
    std::optional<HealthStatus> from; // none for the first event of a server
    HealthStatus status = HealthStatus::warn;
    QStringList problems;
    QString error;

    friend bool operator==(const HistoryEvent&, const HistoryEvent&) = default;
};

// Time observed and time OK for one server over a range, in milliseconds. A result covers the
// time until the next one, two refresh intervals at most; the rest of the range is unknown and
// counts as neither.
struct ServerAvailability
{
    QUuid server;
    QString name; // the latest name the history has for it
    qint64 rangeMs = 0;
    qint64 observedMs = 0;
    qint64 okMs = 0;
    qint64 checks = 0;
    qint64 okChecks = 0;
    qint64 problems = 0; // changes into a status other than ok

    // OK share of the observed time, 0 to 1; none when nothing was observed.
    [[nodiscard]] std::optional<double> ratio() const
    {
        if (observedMs <= 0)
            return std::nullopt;
        return double(okMs) / double(observedMs);
    }
    friend bool operator==(const ServerAvailability&, const ServerAvailability&) = default;
};

// The hourly row of one server: results compacted into counts.
struct HistoryHour
{
    QUuid server;
    QDateTime hour; // start of the hour, UTC
    qint64 checks = 0;
    qint64 okChecks = 0;
    HealthStatus worst = HealthStatus::ok;
    qint64 meanDurationMs = 0;
    qint64 observedMs = 0;
    qint64 okMs = 0;

    friend bool operator==(const HistoryHour&, const HistoryHour&) = default;
};

// A stretch of one server's timeline: the status its results showed, or none for time nothing
// was observed (the app was not running, or a result was older than two refresh intervals).
struct HistorySegment
{
    QDateTime from;
    QDateTime to;
    std::optional<HealthStatus> status;

    friend bool operator==(const HistorySegment&, const HistorySegment&) = default;
};

// The status began before this process started: the monitor's since (expected) becomes since.
struct HistorySince
{
    QUuid server;
    QDateTime expected;
    QDateTime since;

    friend bool operator==(const HistorySince&, const HistorySince&) = default;
};

} // namespace corvane
