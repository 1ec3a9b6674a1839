/*
 * Writes observations to the history file on a thread of its own. record appends to a queue under
 * the mutex; run wakes, swaps the whole queue out as one batch and writes it unlocked. flush waits
 * until the tried count reaches the queued count at the time of the call. A failed batch is kept
 * and retried with the next, up to maxWaiting; the database opens on first write and is opened
 * again after a failed one.
 */
#include "history/HistoryWriter.h"

#include <algorithm>

namespace corvane {

HistoryWriter::HistoryWriter(QString path, qint64 keepDays, Reports reports)
    : m_path(std::move(path)), m_keepDays(keepDays), m_reports(std::move(reports)),
      m_thread([this] { run(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so run cannot miss it between its check and its wait.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryWriter::record(HistoryObservation observation)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.append(std::move(observation));
        ++m_queuedCount;
    }
    m_wake.notify_one();
}

void HistoryWriter::flush()
{
    std::unique_lock lock(m_mutex);
    // Counts mark progress: a batch taken at queued count 7 sets the tried count to 7 whether or
    // not it was written.
    const quint64 target = m_queuedCount;
    m_tried.wait(lock, [&] { return m_triedCount >= target; });
}

void HistoryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.isEmpty(); });
        // Stops only once the queue is empty, so what was recorded before destruction is still
        // written.
        if (m_queue.isEmpty() && m_stopping)
            break;
        QList<HistoryObservation> batch;
        batch.swap(m_queue);
        const quint64 taken = m_queuedCount;
        lock.unlock();
        writeBatch(std::move(batch));
        lock.lock();
        m_triedCount = taken;
        m_tried.notify_all();
    }
    lock.unlock();
    // The connection is closed on the thread that used it.
    m_db.reset();
}

void HistoryWriter::writeBatch(QList<HistoryObservation> batch)
{
    m_waiting.append(std::move(batch));
    if (m_waiting.size() > maxWaiting)
        m_waiting.remove(0, m_waiting.size() - maxWaiting);
    // now is the latest result time among the waiting observations, not the wall clock.
    const QDateTime now =
        std::max_element(m_waiting.cbegin(), m_waiting.cend(), [](const auto& a, const auto& b) {
            return a.at < b.at;
        })->at;

    QString error;
    if (!m_db) {
        auto opened = HistoryDatabase::open(m_path, HistoryDatabase::Mode::readWrite, now);
        if (opened) {
            m_db = *opened;
            if (!m_db->movedAside().isEmpty() && m_reports.movedAside)
                m_reports.movedAside(m_db->movedAside());
        } else {
            error = opened.error();
        }
    }
    if (m_db) {
        auto written = m_db->write(m_waiting);
        if (written) {
            m_waiting.clear();
            if (!written->isEmpty() && m_reports.sinces)
                m_reports.sinces(*written);
            // Daily, by the results' own clock.
            if (!m_lastPrune.isValid() || m_lastPrune.msecsTo(now) >= 24LL * 3600 * 1000 ||
                now < m_lastPrune) {
                error = m_db->prune(now, m_keepDays);
                if (error.isEmpty())
                    m_lastPrune = now;
            }
        } else {
            error = written.error();
            // Opened again on the next attempt: the file may have been fixed, or replaced.
            m_db.reset();
        }
    }
    // Reported only on change, so an empty error after a failure reports the recovery.
    if (m_error != error) {
        m_error = error;
        if (m_reports.error)
            m_reports.error(error);
    }
}

} // namespace corvane
