#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

// The one thread that writes the history file. Callers queue results and never wait; what the
// file says back (an error, or its end, a since) comes through the reports, called on the
// writer's thread.
class HistoryWriter
{
public:
    struct Reports
    {
        // After every attempt whose outcome differs from the one before: empty once a write
        // went through, else why it did not.
        std::function<void(const QString& error)> error;
        std::function<void(const QList<HistorySince>& sinces)> sinces;
        // A damaged file was moved aside to this path and a fresh one started.
        std::function<void(const QString& path)> movedAside;
    };

    // Results that could not be written wait for the next attempt, up to this many.
    static constexpr qsizetype maxWaiting = 20000;

    HistoryWriter(QString path, qint64 keepDays, Reports reports);
    // Writes what is queued, then stops.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void record(HistoryObservation observation);
    // Blocks until everything queued so far was tried: for tests, benchmarks and the end.
    void flush();

private:
    void run();
    void writeBatch(QList<HistoryObservation> batch);

    const QString m_path;
    const qint64 m_keepDays;
    const Reports m_reports;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_tried;
    QList<HistoryObservation> m_queue;
    quint64 m_queuedCount = 0;
    quint64 m_triedCount = 0;
    bool m_stopping = false;

    // The writer thread's own.
    std::shared_ptr<HistoryDatabase> m_db;
    QList<HistoryObservation> m_waiting;
    QDateTime m_lastPrune;
    std::optional<QString> m_error;

    std::thread m_thread; // last: starts once the members above exist
};

} // namespace corvane
