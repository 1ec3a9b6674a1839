#pragma once

#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace corvane::check {

// "24h", "7d", "90m", "30s": a span in seconds; none for anything else.
[[nodiscard]] std::optional<qint64> parseSpan(const QString& text);

struct HistoryListing
{
    QDateTime from;
    QDateTime to;
    QList<HistoryEvent> events;
    QList<ServerAvailability> servers;
};

// One line per event ("2026-03-14 10:02  db-1  OK -> Critical  disk"), then per server its
// availability over the time it was observed.
[[nodiscard]] QString historyText(const HistoryListing& listing);
// {from, to, events: [{at, id, name, from, status, problems, error}], servers: [{id, name,
// availability, observedSeconds, okSeconds, rangeSeconds, checks, problems}]}.
[[nodiscard]] QJsonObject historyJson(const HistoryListing& listing);

// Reads the history file read-only: none when it does not exist yet (nothing kept so far),
// else the listing or why it cannot be read.
struct HistoryRead
{
    std::optional<HistoryListing> listing;
    QString error;
};
[[nodiscard]] HistoryRead readHistory(const QString& path, const QDateTime& from,
                                      const QDateTime& now);

} // namespace corvane::check
