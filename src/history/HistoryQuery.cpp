/*
 * Reads a snapshot of the history file read-only and hands it back without blocking the caller.
 * readHistorySnapshot opens the database, reads events and availability, then each listed server's
 * timeline if asked, and stops at the first failure with error set. HistoryQuery runs that on a
 * one-thread pool and delivers only the answer to its newest request.
 */
#include "history/HistoryQuery.h"

#include "history/HistoryDatabase.h"

#include <QFileInfo>

namespace corvane {

HistorySnapshot readHistorySnapshot(const QString& path, const QDateTime& from,
                                    const QDateTime& now, HistoryTimelines timelines)
{
    HistorySnapshot snapshot;
    snapshot.from = from;
    snapshot.to = now;
    // A missing file is not an error: exists stays false and every list stays empty.
    if (!QFileInfo::exists(path))
        return snapshot;
    snapshot.exists = true;
    const auto opened = HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, now);
    if (!opened) {
        snapshot.error = opened.error();
        return snapshot;
    }
    const HistoryDatabase& db = **opened;
    const auto events = db.events(from, now);
    if (!events) {
        snapshot.error = events.error();
        return snapshot;
    }
    // now is both the end of the range and the time until which the latest result counts as
    // covering.
    const auto servers = db.availability(from, now, now);
    if (!servers) {
        snapshot.error = servers.error();
        return snapshot;
    }
    // Nothing is stored until both reads succeed, so an early error leaves events and servers
    // empty, while a failing timeline keeps them and the timelines read before it.
    snapshot.events = *events;
    snapshot.servers = *servers;
    if (timelines == HistoryTimelines::without)
        return snapshot;
    for (const ServerAvailability& server : snapshot.servers) {
        const auto segments = db.coverage(server.server, from, now, now);
        if (!segments) {
            snapshot.error = segments.error();
            return snapshot;
        }
        snapshot.segments.insert(server.server, *segments);
    }
    return snapshot;
}

HistoryQuery::HistoryQuery(QString path, QObject* parent) : QObject(parent), m_path(std::move(path))
{
    // One reader: questions run in the order asked, and never two connections at once.
    m_pool.setMaxThreadCount(1);
    // An idle thread exits after 5000 ms and is started again by the next request.
    m_pool.setExpiryTimeout(5000);
}

HistoryQuery::~HistoryQuery()
{
    m_pool.waitForDone();
}

void HistoryQuery::request(const QDateTime& from, const QDateTime& now)
{
    // Each request gets a higher id. For example, with requests 1 and 2 both started, answer 1
    // arrives while m_requests is 2 and is dropped.
    const quint64 id = ++m_requests;
    m_pool.start([this, id, path = m_path, from, now] {
        HistorySnapshot snapshot = readHistorySnapshot(path, from, now);
        // Queued to this object: dropped when it is gone by the time the loop gets there.
        QMetaObject::invokeMethod(
            this, [this, id, snapshot = std::move(snapshot)] { deliver(id, snapshot); },
            Qt::QueuedConnection);
    });
}

void HistoryQuery::deliver(quint64 request, const HistorySnapshot& snapshot)
{
    // A later question is on its way: its answer replaces this one.
    if (request != m_requests)
        return;
    Q_EMIT answered(snapshot);
}

} // namespace corvane
