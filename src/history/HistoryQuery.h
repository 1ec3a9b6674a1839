#pragma once

#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

namespace corvane {

// What the history holds for a range: the events, each server's availability and timeline.
struct HistorySnapshot
{
    QDateTime from;
    QDateTime to;
    // False when there is no history file yet: nothing was kept so far.
    bool exists = false;
    // Why the file could not be read; empty when it was.
    QString error;
    QList<HistoryEvent> events;
    QList<ServerAvailability> servers;
    QHash<QUuid, QList<HistorySegment>> segments;
};

// Reads the file read-only; the timelines only when asked for (the check tool lists without).
enum class HistoryTimelines
{
    without,
    with,
};
[[nodiscard]] HistorySnapshot
readHistorySnapshot(const QString& path, const QDateTime& from, const QDateTime& now,
                    HistoryTimelines timelines = HistoryTimelines::with);

// Answers questions about the history file off the calling thread, one at a time, so that a
// window never waits on the disk. Only the answer to the latest question is delivered.
class HistoryQuery : public QObject
{
    Q_OBJECT

public:
    explicit HistoryQuery(QString path, QObject* parent = nullptr);
    // Waits for a read under way; its answer is dropped.
    ~HistoryQuery() override;

    [[nodiscard]] QString path() const { return m_path; }

    // The span before now; answered later through answered().
    void request(const QDateTime& from, const QDateTime& now);

Q_SIGNALS:
    void answered(const corvane::HistorySnapshot& snapshot);

private:
    void deliver(quint64 request, const HistorySnapshot& snapshot);

    const QString m_path;
    QThreadPool m_pool;
    quint64 m_requests = 0;
};

} // namespace corvane
