#pragma once

#include "history/HistoryRecords.h"
#include "records/Result.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

// The history file: status changes per server, and results compacted to one row per server and
// hour. One connection, used by one thread at a time: the app's writer thread, or a reader (the
// check tool) that opens it read-only.
class HistoryDatabase
{
public:
    // 1: events and hourly counts; 2: the time each result covers, for availability; 3: that
    // time as spans of one status, for timelines.
    static constexpr int schemaVersion = 3;
    enum class Mode
    {
        readWrite,
        readOnly,
    };

    // $XDG_STATE_HOME/corvane-monitor/history.sqlite3, ~/.local/state when that is not set.
    [[nodiscard]] static QString defaultPath();

    // Read-write creates the file and its folder, upgrades an older layout, and moves a corrupt
    // file aside (with its -wal and -shm) before starting a fresh one; movedAside() says where.
    // A file written by a newer version is left alone and not opened. Read-only never writes.
    [[nodiscard]] static Result<std::shared_ptr<HistoryDatabase>>
    open(const QString& path, Mode mode, const QDateTime& now);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    [[nodiscard]] QString movedAside() const { return m_movedAside; }
    [[nodiscard]] int userVersion() const;

    // All in one transaction, or nothing. A change of status or problems adds an event; every
    // result counts in its hour, and the previous result of its server gets its covered time.
    // Answers when a server's status held already before this connection's first result of it.
    Result<QList<HistorySince>> write(const QList<HistoryObservation>& observations);
    // Drops what is older than keepDays before now, except the events that still say since when
    // a server observed in that time holds its status. Empty on success, else why.
    QString prune(const QDateTime& now, qint64 keepDays);

    // Events in [from, to), oldest first.
    [[nodiscard]] Result<QList<HistoryEvent>> events(const QDateTime& from,
                                                     const QDateTime& to) const;
    // Per server seen in [from, to), ordered by name. The latest result covers until now.
    [[nodiscard]] Result<QList<ServerAvailability>>
    availability(const QDateTime& from, const QDateTime& to, const QDateTime& now) const;
    // One server's timeline over [from, to): spans of one status, with the time no result
    // covered as segments without a status, oldest first, end to end. The latest result covers
    // until now, two intervals at most.
    [[nodiscard]] Result<QList<HistorySegment>> coverage(const QUuid& server, const QDateTime& from,
                                                         const QDateTime& to,
                                                         const QDateTime& now) const;
    // Hourly rows of one server whose hour starts in [from, to).
    [[nodiscard]] Result<QList<HistoryHour>> hours(const QUuid& server, const QDateTime& from,
                                                   const QDateTime& to) const;

private:
    HistoryDatabase(sqlite3* db, Mode mode);
    [[nodiscard]] QString lastError() const;
    [[nodiscard]] sqlite3_stmt* kept(const char* sql) const;
    QString exec(const char* sql);
    QString migrate();
    QString writeOne(const HistoryObservation& observation, QList<HistorySince>& sinces,
                     QSet<QUuid>& seen);
    QString addToHour(const QString& server, qint64 hourMs, qint64 checks, qint64 okChecks,
                      int worst, qint64 durationMs, qint64 observedMs, qint64 okMs);
    QString addCoverage(const QString& server, qint64 startMs, qint64 lengthMs, int status);
    [[nodiscard]] std::optional<qint64> statusRunStart(const QString& server, int status) const;

    sqlite3* m_db = nullptr;
    Mode m_mode;
    QString m_movedAside;
    // Prepared once per connection, keyed by the statement's text in the code.
    mutable std::unordered_map<const char*, sqlite3_stmt*> m_statements;
    // Servers this connection has written a result of; their since is settled.
    QSet<QUuid> m_seen;
};

} // namespace corvane
