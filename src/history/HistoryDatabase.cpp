/*
 * Stores health-check results per server in an SQLite file and answers questions about that
 * history. open() vets the file, moves a damaged one aside and starts fresh, switches to WAL and
 * brings the layout up to schemaVersion through the migration steps, keyed by the file's
 * user_version. write() records one batch in one transaction. Status changes go to events, each
 * check to per-hour sums, the time the previous result covered to spans and hours, and the newest
 * result to latest, which stands for its own coverage until a successor arrives. events(),
 * hours(), coverage() and availability() read these tables back, and prune() drops rows older than
 * a cutoff.
 */
#include "history/HistoryDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>

namespace corvane {

namespace {

// Hour buckets start at whole multiples of this from the epoch, so they are UTC hours.
constexpr qint64 hourMs = 3600 * 1000;
constexpr qint64 dayMs = 24 * hourMs;

// A prepared statement that finalizes itself; binds by position from 1.
class Statement
{
public:
    // m_rc keeps the prepare result; on failure m_stmt stays null and step() returns that code, so
    // a caller may test prepared() or just look at what step() gives.
    Statement(sqlite3* db, const char* sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    // One the connection keeps: reset for the next use instead of finalized.
    explicit Statement(sqlite3_stmt* kept) : m_stmt(kept), m_kept(true)
    {
        // A null cached statement (prepare failed in kept()) reads as an error, so step() returns
        // SQLITE_ERROR and the caller reports lastError().
        m_rc = kept ? SQLITE_OK : SQLITE_ERROR;
    }
    // A cached statement is reset and unbound instead of finalized: the connection's map owns it
    // and the next user must find it fresh.
    ~Statement()
    {
        if (m_kept) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] bool prepared() const { return m_rc == SQLITE_OK; }
    // Binds are silently skipped on a statement that failed to prepare; the failure surfaces at
    // step().
    Statement& bind(int index, qint64 value)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, const QString& value)
    {
        if (m_stmt) {
            const QByteArray utf8 = value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 dies at
            // the end of this block.
            sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    // An empty string is stored as SQL NULL, so an empty error and no error read back alike.
    Statement& bindNullable(int index, const QString& value)
    {
        if (value.isEmpty()) {
            if (m_stmt)
                sqlite3_bind_null(m_stmt, index);
            return *this;
        }
        return bind(index, value);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : m_rc; }
    [[nodiscard]] qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    [[nodiscard]] bool isNull(int column) const
    {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    // A NULL column gives a null QString, which compares equal to an empty one.
    [[nodiscard]] QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    bool m_kept = false;
};

// The upper-case, brace-less form is the server key in every table, so each lookup must build it
// the same way or it will match no rows.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

qint64 msOf(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

QDateTime timeOf(qint64 ms)
{
    // Read back as UTC so times are the same whatever the local zone.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

int statusCode(HealthStatus status)
{
    return int(status);
}

// Codes at or below 0 read as ok, 1 as warn and anything higher as fail.
HealthStatus statusOf(qint64 code)
{
    return code <= 0 ? HealthStatus::ok : code == 1 ? HealthStatus::warn : HealthStatus::fail;
}

// Compact JSON gives one fixed text per list, which writeOne compares to tell whether the problems
// changed; the same names in another order count as a change.
QString problemsText(const QStringList& problems)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(problems)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array yields an empty list, and non-string entries become empty strings.
QStringList problemsOf(const QString& text)
{
    QStringList problems;
    for (const auto value : QJsonDocument::fromJson(text.toUtf8()).array())
        problems.append(value.toString());
    return problems;
}

// Each step takes the file from the version before it to its own number.
constexpr const char* kMigrations[] = {
    // 1
    "CREATE TABLE events("
    " at INTEGER NOT NULL,"     // ms since the epoch, UTC
    " server TEXT NOT NULL,"    // profile id
    " name TEXT NOT NULL,"      // the profile's name at the time
    " status INTEGER NOT NULL," // 0 ok, 1 warning, 2 critical
    " problems TEXT NOT NULL,"  // JSON array of check names
    " error TEXT);"             // first line of the error, or NULL
    "CREATE INDEX events_by_server ON events(server, at);"
    "CREATE INDEX events_by_time ON events(at);"
    "CREATE TABLE hours("
    " server TEXT NOT NULL,"
    " hour INTEGER NOT NULL," // start of the hour, ms since the epoch
    " checks INTEGER NOT NULL,"
    " ok INTEGER NOT NULL,"
    " worst INTEGER NOT NULL,"
    " duration_ms INTEGER NOT NULL," // sum over the checks
    " PRIMARY KEY(server, hour)) WITHOUT ROWID;",
    // 2
    "ALTER TABLE hours ADD COLUMN observed_ms INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE hours ADD COLUMN ok_ms INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE latest("
    " server TEXT PRIMARY KEY,"
    " at INTEGER NOT NULL,"
    " status INTEGER NOT NULL,"
    " cover_ms INTEGER NOT NULL) WITHOUT ROWID;",
    // 3: results of one status end to end make one span; what came before is in hours only.
    "CREATE TABLE spans("
    " server TEXT NOT NULL,"
    " start INTEGER NOT NULL," // ms since the epoch
    " end INTEGER NOT NULL,"
    " status INTEGER NOT NULL,"
    " PRIMARY KEY(server, start)) WITHOUT ROWID;",
};
// migrate() indexes this array by the file's version, so adding a step without raising
// schemaVersion fails to build.
static_assert(std::size(kMigrations) == HistoryDatabase::schemaVersion);

// Extended result codes are turned on for each connection, so only the low byte holds the primary
// code compared here.
bool isCorruption(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Moves the file and its -wal and -shm beside it; the new name says when.
QString moveAside(const QString& path, const QDateTime& now)
{
    // For example, a file moved at 14:05:09 UTC on the given day becomes
    // history.sqlite3.corrupt-yyyyMMdd-140509 with that day's digits.
    const QString target = path + QStringLiteral(".corrupt-") +
                           now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(suffix);
        const QString to = target + QLatin1String(suffix);
        // A missing -wal or -shm is simply skipped; only files that exist are moved.
        if (QFileInfo::exists(from)) {
            // A leftover from an earlier move in the same second is removed so the rename can
            // succeed.
            QFile::remove(to);
            // An empty result tells open() the damaged file is still in place and must not be
            // replaced.
            if (!QFile::rename(from, to))
                return {};
        }
    }
    return target;
}

// Opens and checks the file; a corrupt one comes back as a null handle with corrupt set.
struct Opened
{
    sqlite3* db = nullptr;
    QString error;
    bool corrupt = false;
};

// A folder at the path is reported but not marked corrupt, so open() never tries to move it aside.
Opened openChecked(const QString& path, HistoryDatabase::Mode mode)
{
    Opened opened;
    if (QFileInfo(path).isDir()) {
        opened.error = path + QStringLiteral(" is a folder, not a database file");
        return opened;
    }
    // Known at a glance, before SQLite opens it and resets a -wal that belongs to it.
    if (QFile file(path);
        mode == HistoryDatabase::Mode::readWrite && file.open(QIODevice::ReadOnly)) {
        // A new or empty file reads no bytes and passes, and SQLite creates the database in it.
        const QByteArray header = file.read(16);
        if (!header.isEmpty() && header != QByteArray("SQLite format 3", 16)) {
            opened.error = QStringLiteral("file is not a database");
            opened.corrupt = true;
            return opened;
        }
    }
    // Read-only opens never create the file; a missing file fails here.
    const int flags = mode == HistoryDatabase::Mode::readOnly
                          ? SQLITE_OPEN_READONLY
                          : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection lock, so the handle must not be used from two threads
    // at once.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails; its message is more precise than
    // the bare code, and it is closed before returning.
    const auto fail = [&](int code) {
        opened.error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        opened.corrupt = isCorruption(code);
        sqlite3_close(db);
        return opened;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    // Another writer (a second instance, a user's sqlite3 shell) holds it: wait a little, on
    // the writer's own thread.
    sqlite3_busy_timeout(db, 2000);
    // The writer pays for an integrity check so a damaged file is found and moved aside at start
    // rather than failing later writes.
    if (mode == HistoryDatabase::Mode::readWrite) {
        // A full check reads every page; quick_check skips the index cross-checks.
        Statement check(db, "PRAGMA quick_check");
        if (!check.prepared())
            return fail(sqlite3_errcode(db));
        rc = check.step();
        if (rc != SQLITE_ROW)
            return fail(rc);
        // quick_check yields the single row "ok" when it finds nothing; otherwise its first row
        // describes the damage.
        if (check.text(0) != QLatin1String("ok")) {
            opened.error = check.text(0);
            opened.corrupt = true;
            sqlite3_close(db);
            return opened;
        }
    } else {
        // Reading the schema makes SQLite read the header, so a file that is not a database fails
        // here instead of at the first query.
        Statement probe(db, "SELECT count(*) FROM sqlite_schema");
        if (!probe.prepared())
            return fail(sqlite3_errcode(db));
        if (rc = probe.step(); rc != SQLITE_ROW)
            return fail(rc);
    }
    opened.db = db;
    return opened;
}

} // namespace

// A relative or unset XDG_STATE_HOME is ignored in favour of ~/.local/state.
QString HistoryDatabase::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/corvane-monitor/history.sqlite3");
}

// The caller owns the returned handle through the shared pointer; every failure comes back as a
// message, never as a half-opened database.
Result<std::shared_ptr<HistoryDatabase>> HistoryDatabase::open(const QString& path, Mode mode,
                                                               const QDateTime& now)
{
    using Opening = Result<std::shared_ptr<HistoryDatabase>>;
    QString movedAside;
    // The folder must exist before SQLite can create the file in it.
    if (mode == Mode::readWrite)
        QDir().mkpath(QFileInfo(path).absolutePath());
    Opened opened = openChecked(path, mode);
    // Only the writer moves a damaged file aside, and then opens again at the same path, getting a
    // new empty file.
    if (opened.corrupt && mode == Mode::readWrite) {
        movedAside = moveAside(path, now);
        if (movedAside.isEmpty())
            return Opening::failure(QStringLiteral("the history file is damaged and could not "
                                                   "be moved aside: ") +
                                    opened.error);
        // If the second attempt also fails, its error is what the caller sees.
        opened = openChecked(path, mode);
    }
    if (!opened.db)
        return Opening::failure(opened.error);

    // From here the handle belongs to the object, so the early returns below close it through the
    // destructor.
    std::shared_ptr<HistoryDatabase> database(new HistoryDatabase(opened.db, mode));
    database->m_movedAside = movedAside;
    const int version = database->userVersion();
    if (version < 0)
        return Opening::failure(database->lastError());
    // A layout from the future is refused in both modes rather than read or written wrongly.
    if (version > schemaVersion)
        return Opening::failure(
            QStringLiteral("the history file was written by a newer version (layout %1)")
                .arg(version));
    // A reader never changes the file; version 0 is accepted because every query below returns
    // empty on it.
    if (mode == Mode::readOnly) {
        if (version != 0 && version < schemaVersion)
            return Opening::failure(
                QStringLiteral("the history file has an older layout (%1); the app upgrades it "
                               "when it starts")
                    .arg(version));
        return database;
    }
    // WAL: the check tool reads while the app writes. NORMAL: a crash may lose the last
    // commits, never the file.
    {
        Statement wal(opened.db, "PRAGMA journal_mode=WAL");
        if (wal.step() != SQLITE_ROW)
            return Opening::failure(database->lastError());
    }
    if (const QString error = database->exec("PRAGMA synchronous=NORMAL"); !error.isEmpty())
        return Opening::failure(error);
    // Runs after WAL is set, so the migration's own transaction is written through the WAL.
    if (const QString error = database->migrate(); !error.isEmpty())
        return Opening::failure(error);
    return database;
}

HistoryDatabase::HistoryDatabase(sqlite3* db, Mode mode) : m_db(db), m_mode(mode) {}

// Cached statements must be finalized first; close_v2 would otherwise leave the connection open as
// a zombie until they are.
HistoryDatabase::~HistoryDatabase()
{
    for (const auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

// Returns nullptr when preparing fails, and the failure is not cached, so the next call tries
// again. PERSISTENT tells SQLite the statement will be kept a long time.
sqlite3_stmt* HistoryDatabase::kept(const char* sql) const
{
    // Every result runs the same few statements: preparing them each time cost more than
    // running them.
    if (const auto it = m_statements.find(sql); it != m_statements.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        return nullptr;
    m_statements.emplace(sql, statement);
    return statement;
}

// Only meaningful right after a failed call on this connection, since any later call replaces it.
QString HistoryDatabase::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// An empty return means success; sqlite3_exec can run several statements in one string, which the
// migration steps rely on.
QString HistoryDatabase::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    QString error = message ? QString::fromUtf8(message) : lastError();
    sqlite3_free(message);
    return error;
}

// Any failure gives -1, which callers treat as an error.
int HistoryDatabase::userVersion() const
{
    Statement version(m_db, "PRAGMA user_version");
    if (version.step() != SQLITE_ROW)
        return -1;
    return int(version.integer(0));
}

// For example, a file at version 1 runs steps 1 and 2 and is then stamped with schemaVersion.
QString HistoryDatabase::migrate()
{
    const int from = userVersion();
    if (from >= schemaVersion)
        return {};
    // IMMEDIATE takes the write lock at once, so no other writer can migrate the same file in
    // between; the busy timeout waits for it.
    if (QString error = exec("BEGIN IMMEDIATE"); !error.isEmpty())
        return error;
    // Step n takes the file from version n to n + 1, so starting at from runs exactly the missing
    // steps.
    for (int step = from; step < schemaVersion; ++step) {
        if (QString error = exec(kMigrations[step]); !error.isEmpty()) {
            exec("ROLLBACK");
            return error;
        }
    }
    // The version is stamped in the same transaction, so a crash leaves either the old layout with
    // the old number or the new one with the new.
    const QByteArray pragma = "PRAGMA user_version=" + QByteArray::number(schemaVersion);
    if (QString error = exec(pragma.constData()); !error.isEmpty()) {
        exec("ROLLBACK");
        return error;
    }
    if (QString error = exec("COMMIT"); !error.isEmpty()) {
        exec("ROLLBACK");
        return error;
    }
    return {};
}

// Writes the whole batch or nothing. The returned list holds an entry for each server whose status
// on this first sighting continues the run the history ended on.
Result<QList<HistorySince>> HistoryDatabase::write(const QList<HistoryObservation>& observations)
{
    using Written = Result<QList<HistorySince>>;
    if (m_mode == Mode::readOnly)
        return Written::failure(QStringLiteral("the history file is open read-only"));
    // IMMEDIATE makes the busy timeout apply before any reading, so a second writer waits instead
    // of failing mid-batch.
    if (QString error = exec("BEGIN IMMEDIATE"); !error.isEmpty())
        return Written::failure(error);
    QList<HistorySince> sinces;
    // Works on a copy, so a rolled-back batch leaves the set of servers already seen as it was.
    QSet<QUuid> seen = m_seen;
    for (const HistoryObservation& observation : observations) {
        if (QString error = writeOne(observation, sinces, seen); !error.isEmpty()) {
            exec("ROLLBACK");
            return Written::failure(error);
        }
    }
    if (QString error = exec("COMMIT"); !error.isEmpty()) {
        exec("ROLLBACK");
        return Written::failure(error);
    }
    // Only after the commit do the servers count as seen.
    m_seen = seen;
    return sinces;
}

// Example with events at 10 ok, 20 fail, 30 ok and 40 ok, asked for ok: the last other status is
// at 20, so the run starts at 30. With no other status, coalesce gives -1 and the first event
// counts; with no event of the server, nullopt.
std::optional<qint64> HistoryDatabase::statusRunStart(const QString& server, int status) const
{
    // The first event after the last one of another status.
    Statement run(kept("SELECT min(at) FROM events WHERE server = ?1 AND at > coalesce("
                       "(SELECT max(at) FROM events WHERE server = ?1 AND status <> ?2), -1)"));
    run.bind(1, server).bind(2, qint64(status));
    // min() over no rows gives one NULL row, not SQLITE_DONE, hence the null test.
    if (run.step() != SQLITE_ROW || run.isNull(0))
        return std::nullopt;
    return run.integer(0);
}

// Expects to run inside write()'s transaction; any error string makes write() roll back the whole
// batch.
QString HistoryDatabase::writeOne(const HistoryObservation& observation,
                                  QList<HistorySince>& sinces, QSet<QUuid>& seen)
{
    const QString server = idText(observation.server);
    const qint64 at = msOf(observation.at);
    const int status = statusCode(observation.status);
    const QString problems = problemsText(observation.problems);

    // rowid breaks ties between events stamped with the same millisecond, so the last inserted
    // wins.
    Statement last(kept("SELECT status, problems FROM events WHERE server = ?1 "
                        "ORDER BY at DESC, rowid DESC LIMIT 1"));
    last.bind(1, server);
    const int lastRc = last.step();
    if (lastRc != SQLITE_ROW && lastRc != SQLITE_DONE)
        return lastError();
    const bool hadEvent = lastRc == SQLITE_ROW;
    // A server with no event yet counts as changed, so its first result is always recorded.
    const bool sameStatus = hadEvent && last.integer(0) == status;
    // Only changes of status or of the problem list add an event, so events holds transitions, not
    // every check.
    const bool changed = !sameStatus || last.text(1) != problems;

    // A restart: the status the history ends on still holds, and began when that run began.
    if (!seen.contains(observation.server) && sameStatus && observation.since)
        if (const auto start = statusRunStart(server, status); start && *start < at)
            sinces.append({observation.server, *observation.since, timeOf(*start)});
    // Marked seen whether or not an entry was added, so only the first observation of a server in
    // this object's life is looked at.
    seen.insert(observation.server);

    // Example: ok with no problems, then ok again with no problems adds no event; ok then ok with
    // ["disk"] adds one.
    if (changed) {
        Statement insert(kept("INSERT INTO events(at, server, name, status, problems, error) "
                              "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"));
        insert.bind(1, at).bind(2, server).bind(3, observation.name).bind(4, qint64(status));
        insert.bind(5, problems).bindNullable(6, observation.error);
        if (insert.step() != SQLITE_DONE)
            return lastError();
    }

    // The previous result covers the time up to this one, two intervals at most.
    Statement previous(kept("SELECT at, status, cover_ms FROM latest WHERE server = ?1"));
    previous.bind(1, server);
    const int previousRc = previous.step();
    // A server's first result has no latest row, so no coverage is added for it.
    if (previousRc == SQLITE_ROW) {
        const qint64 since = previous.integer(0);
        // Example: interval 60000 ms gives cover 120000. A result 90000 ms later credits 90000 ms;
        // one 300000 ms later credits only 120000 and the rest stays unobserved.
        const qint64 cover = std::min(at - since, previous.integer(2));
        if (cover > 0)
            if (QString error = addCoverage(server, since, cover, int(previous.integer(1)));
                !error.isEmpty())
                return error;
    } else if (previousRc != SQLITE_DONE) {
        return lastError();
    }

    // Example: at = 7800000 (2 h 10 min) gives hour 7200000.
    const qint64 hour = at - at % hourMs;
    // Counts the check itself: one check, one ok if the code is 0, its duration clamped at 0;
    // observed time is added later, when the next result credits this one's coverage.
    if (QString error = addToHour(server, hour, 1, status == 0 ? 1 : 0, status,
                                  std::max<qint64>(0, observation.durationMs), 0, 0);
        !error.isEmpty())
        return error;
    Statement latest(kept("INSERT INTO latest(server, at, status, cover_ms) "
                          "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(server) DO UPDATE SET "
                          "at = excluded.at, status = excluded.status, "
                          "cover_ms = excluded.cover_ms"));
    latest.bind(1, server).bind(2, at).bind(3, qint64(status));
    // The new result claims up to two intervals ahead; coverage() and availability() read this
    // until a successor replaces it.
    latest.bind(4, 2 * std::max<qint64>(0, observation.intervalMs));
    if (latest.step() != SQLITE_DONE)
        return lastError();
    return {};
}

// Adds to a server's hour row, creating it on the first use: counts and times are summed and worst
// keeps the highest code seen.
QString HistoryDatabase::addToHour(const QString& server, qint64 hour, qint64 checks,
                                   qint64 okChecks, int worst, qint64 durationMs, qint64 observedMs,
                                   qint64 okMs)
{
    Statement upsert(
        kept("INSERT INTO hours(server, hour, checks, ok, worst, duration_ms, "
             "observed_ms, ok_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
             "ON CONFLICT(server, hour) DO UPDATE SET checks = checks + excluded.checks, "
             "ok = ok + excluded.ok, worst = max(worst, excluded.worst), "
             "duration_ms = duration_ms + excluded.duration_ms, "
             "observed_ms = observed_ms + excluded.observed_ms, "
             "ok_ms = ok_ms + excluded.ok_ms"));
    upsert.bind(1, server).bind(2, hour).bind(3, checks).bind(4, okChecks);
    upsert.bind(5, qint64(worst)).bind(6, durationMs).bind(7, observedMs).bind(8, okMs);
    if (upsert.step() != SQLITE_DONE)
        return lastError();
    return {};
}

// Records that the server was seen with status from start for length ms, both as a span and spread
// over the hour rows.
QString HistoryDatabase::addCoverage(const QString& server, qint64 start, qint64 length, int status)
{
    // A span that ends where this one starts, with the same status, grows instead of a new row:
    // a steady server keeps one row however often it is checked.
    Statement last(kept("SELECT start, end, status FROM spans WHERE server = ?1 "
                        "ORDER BY start DESC LIMIT 1"));
    last.bind(1, server);
    const int lastRc = last.step();
    if (lastRc != SQLITE_ROW && lastRc != SQLITE_DONE)
        return lastError();
    // Growing needs an exact meeting point: a gap of even one ms starts a new span.
    if (lastRc == SQLITE_ROW && last.integer(1) == start && last.integer(2) == status) {
        Statement grow(kept("UPDATE spans SET end = ?3 WHERE server = ?1 AND start = ?2"));
        grow.bind(1, server).bind(2, last.integer(0)).bind(3, start + length);
        if (grow.step() != SQLITE_DONE)
            return lastError();
    } else {
        // REPLACE lets a span starting at the same moment as an existing one overwrite it instead
        // of failing on the primary key.
        Statement insert(kept("INSERT OR REPLACE INTO spans(server, start, end, status) "
                              "VALUES(?1, ?2, ?3, ?4)"));
        insert.bind(1, server).bind(2, start).bind(3, start + length).bind(4, qint64(status));
        if (insert.step() != SQLITE_DONE)
            return lastError();
    }
    // Example: start 3000000 (50 min), length 1200000: 600000 ms go to hour 0, then the remaining
    // 600000 ms to hour 3600000.
    while (length > 0) {
        const qint64 hour = start - start % hourMs;
        // The part ends at the earlier of the span's end and the hour's end.
        const qint64 part = std::min(length, hour + hourMs - start);
        if (QString error = addToHour(server, hour, 0, 0, status, 0, part, status == 0 ? part : 0);
            !error.isEmpty())
            return error;
        start += part;
        length -= part;
    }
    return {};
}

// A keepDays of zero or less means keep everything; a reader never prunes. Example: keepDays 30
// puts the cutoff 2592000000 ms before now.
QString HistoryDatabase::prune(const QDateTime& now, qint64 keepDays)
{
    if (keepDays <= 0 || m_mode == Mode::readOnly)
        return {};
    const qint64 cutoff = msOf(now) - keepDays * dayMs;
    if (QString error = exec("BEGIN IMMEDIATE"); !error.isEmpty())
        return error;
    const auto rollback = [this](QString error) {
        exec("ROLLBACK");
        return error;
    };
    // Servers still observed keep the events back to the start of their current status.
    QList<std::pair<QString, int>> recent;
    {
        // Servers whose latest result is inside the window still run; the others are handled
        // below.
        Statement latest(m_db, "SELECT server, status FROM latest WHERE at >= ?1");
        latest.bind(1, cutoff);
        int rc = SQLITE_ROW;
        while ((rc = latest.step()) == SQLITE_ROW)
            recent.append({latest.text(0), int(latest.integer(1))});
        if (rc != SQLITE_DONE)
            return rollback(lastError());
    }
    QSet<QString> kept;
    for (const auto& [server, status] : recent) {
        // Events of the current run are kept even when older than the cutoff, so statusRunStart
        // and the lag() in events() still find where the run began after pruning.
        const qint64 keepFrom = std::min(cutoff, statusRunStart(server, status).value_or(cutoff));
        Statement drop(m_db, "DELETE FROM events WHERE server = ?1 AND at < ?2");
        drop.bind(1, server).bind(2, keepFrom);
        if (drop.step() != SQLITE_DONE)
            return rollback(lastError());
        kept.insert(server);
    }
    // Servers not in the set above lose everything before the cutoff.
    Statement servers(m_db, "SELECT DISTINCT server FROM events WHERE at < ?1");
    servers.bind(1, cutoff);
    QStringList gone;
    int rc = SQLITE_ROW;
    while ((rc = servers.step()) == SQLITE_ROW)
        if (!kept.contains(servers.text(0)))
            gone.append(servers.text(0));
    if (rc != SQLITE_DONE)
        return rollback(lastError());
    for (const QString& server : gone) {
        Statement drop(m_db, "DELETE FROM events WHERE server = ?1 AND at < ?2");
        drop.bind(1, server).bind(2, cutoff);
        if (drop.step() != SQLITE_DONE)
            return rollback(lastError());
    }
    // An hour row goes only when its whole hour ends at or before the cutoff; the hour that
    // straddles it stays.
    Statement hours(m_db, "DELETE FROM hours WHERE hour + ?2 <= ?1");
    hours.bind(1, cutoff).bind(2, hourMs);
    if (hours.step() != SQLITE_DONE)
        return rollback(lastError());
    // Likewise a span goes only when it ended by the cutoff; one running across it is kept whole.
    Statement spans(m_db, "DELETE FROM spans WHERE end <= ?1");
    spans.bind(1, cutoff);
    if (spans.step() != SQLITE_DONE)
        return rollback(lastError());
    // A latest row older than the cutoff is dropped, so that server's next result gets no coverage
    // back to it.
    Statement latest(m_db, "DELETE FROM latest WHERE at < ?1");
    latest.bind(1, cutoff);
    if (latest.step() != SQLITE_DONE)
        return rollback(lastError());
    if (QString error = exec("COMMIT"); !error.isEmpty())
        return rollback(error);
    return {};
}

// from is inclusive and to exclusive. Each event carries the status before it, which
// availability() uses to count new problems.
Result<QList<HistoryEvent>> HistoryDatabase::events(const QDateTime& from,
                                                    const QDateTime& to) const
{
    using Events = Result<QList<HistoryEvent>>;
    // A file never migrated has no tables, so an empty list stands in for the query that would
    // fail.
    if (userVersion() == 0)
        return QList<HistoryEvent>{};
    // The status before each event comes from the event before it, also when that one is older
    // than the range.
    Statement query(m_db, "SELECT at, server, name, status, problems, error, prev FROM ("
                          " SELECT at, server, name, status, problems, error, rowid AS id,"
                          " lag(status) OVER (PARTITION BY server ORDER BY at, rowid) AS prev"
                          " FROM events WHERE server IN"
                          " (SELECT DISTINCT server FROM events WHERE at >= ?1 AND at < ?2))"
                          " WHERE at >= ?1 AND at < ?2 ORDER BY at, id");
    // The inner query scans every event of the servers with any event in range, so lag() sees the
    // one just before the range; the outer filter then keeps only events in range.
    if (!query.prepared())
        return Events::failure(lastError());
    query.bind(1, msOf(from)).bind(2, msOf(to));
    QList<HistoryEvent> events;
    int rc = SQLITE_ROW;
    while ((rc = query.step()) == SQLITE_ROW) {
        HistoryEvent event;
        event.at = timeOf(query.integer(0));
        event.server = QUuid::fromString(query.text(1));
        event.name = query.text(2);
        event.status = statusOf(query.integer(3));
        event.problems = problemsOf(query.text(4));
        event.error = query.text(5);
        // A server's first event has no predecessor, so from is left unset.
        if (!query.isNull(6))
            event.from = statusOf(query.integer(6));
        events.append(event);
    }
    if (rc != SQLITE_DONE)
        return Events::failure(lastError());
    return events;
}

// Returns the server's hour rows whose start lies in [from, to), oldest first.
Result<QList<HistoryHour>> HistoryDatabase::hours(const QUuid& server, const QDateTime& from,
                                                  const QDateTime& to) const
{
    using Hours = Result<QList<HistoryHour>>;
    if (userVersion() == 0)
        return QList<HistoryHour>{};
    Statement query(m_db, "SELECT hour, checks, ok, worst, duration_ms, observed_ms, ok_ms "
                          "FROM hours WHERE server = ?1 AND hour >= ?2 AND hour < ?3 "
                          "ORDER BY hour");
    if (!query.prepared())
        return Hours::failure(lastError());
    query.bind(1, idText(server)).bind(2, msOf(from)).bind(3, msOf(to));
    QList<HistoryHour> hours;
    int rc = SQLITE_ROW;
    while ((rc = query.step()) == SQLITE_ROW) {
        HistoryHour hour;
        hour.server = server;
        hour.hour = timeOf(query.integer(0));
        hour.checks = query.integer(1);
        hour.okChecks = query.integer(2);
        hour.worst = statusOf(query.integer(3));
        // Integer division of the summed duration. Hours holding only coverage have no checks and
        // report 0 rather than dividing by zero.
        hour.meanDurationMs = hour.checks > 0 ? query.integer(4) / hour.checks : 0;
        hour.observedMs = query.integer(5);
        hour.okMs = query.integer(6);
        hours.append(hour);
    }
    if (rc != SQLITE_DONE)
        return Hours::failure(lastError());
    return hours;
}

// Returns [from, to) cut into pieces of one known status or of none (unobserved), oldest first,
// adjacent pieces of the same kind merged.
Result<QList<HistorySegment>> HistoryDatabase::coverage(const QUuid& serverId,
                                                        const QDateTime& fromTime,
                                                        const QDateTime& toTime,
                                                        const QDateTime& nowTime) const
{
    using Segments = Result<QList<HistorySegment>>;
    const qint64 from = msOf(fromTime);
    const qint64 to = msOf(toTime);
    // An empty or reversed range gives no pieces.
    if (to <= from)
        return QList<HistorySegment>{};
    const qint64 now = msOf(nowTime);
    const QString server = idText(serverId);
    struct Span
    {
        qint64 start;
        qint64 end;
        int status;
    };
    QList<Span> spans;
    // On a file never migrated no spans are read and the whole range comes back as one unobserved
    // piece.
    if (userVersion() != 0) {
        Statement query(m_db, "SELECT start, end, status FROM spans "
                              "WHERE server = ?1 AND end > ?2 AND start < ?3 ORDER BY start");
        if (!query.prepared())
            return Segments::failure(lastError());
        query.bind(1, server).bind(2, from).bind(3, to);
        int rc = SQLITE_ROW;
        while ((rc = query.step()) == SQLITE_ROW)
            spans.append({query.integer(0), query.integer(1), int(query.integer(2))});
        if (rc != SQLITE_DONE)
            return Segments::failure(lastError());
        // The latest result has no successor yet: it covers until now, two intervals at most.
        Statement latest(m_db, "SELECT at, status, cover_ms FROM latest WHERE server = ?1");
        latest.bind(1, server);
        if (rc = latest.step(); rc == SQLITE_ROW) {
            const qint64 start = latest.integer(0);
            // The claim is cut at now, so a result at 100000 with cover 120000 read at 150000
            // covers only until 150000.
            const qint64 end = std::min(now, start + latest.integer(2));
            if (end > start)
                spans.append({start, end, int(latest.integer(1))});
        } else if (rc != SQLITE_DONE) {
            return Segments::failure(lastError());
        }
    }
    QList<HistorySegment> segments;
    // Merges a piece into the previous one when both have the same status and they meet exactly,
    // so a span and the latest result that continue each other show as one.
    const auto add = [&](qint64 start, qint64 end, std::optional<HealthStatus> status) {
        if (end <= start)
            return;
        if (!segments.isEmpty() && segments.last().status == status &&
            msOf(segments.last().to) == start) {
            segments.last().to = timeOf(end);
            return;
        }
        segments.append({timeOf(start), timeOf(end), status});
    };
    // at marks how far the range is already filled; each span is clipped to start no earlier, so
    // overlapping spans never fill the same time twice.
    qint64 at = from;
    for (const Span& span : spans) {
        const qint64 start = std::max(span.start, at);
        const qint64 end = std::min(span.end, to);
        if (end <= start)
            continue;
        // The gap before the span, if any, becomes an unobserved piece.
        add(at, start, std::nullopt);
        add(start, end, statusOf(span.status));
        at = end;
    }
    // Example: spans [0,10) ok and [20,30) warn over the range [5,40) give [5,10) ok, [10,20)
    // none, [20,30) warn, [30,40) none.
    add(at, to, std::nullopt);
    return segments;
}

// Sums, per server over [from, to), checks, ok checks, observed and ok time, and counts how often
// a server went from ok (or from no history) to a problem. Servers appear only if they have data
// in range; the list is sorted by name, then id.
Result<QList<ServerAvailability>> HistoryDatabase::availability(const QDateTime& fromTime,
                                                                const QDateTime& toTime,
                                                                const QDateTime& nowTime) const
{
    using Availability = Result<QList<ServerAvailability>>;
    // A never-migrated file has no tables: no servers.
    if (userVersion() == 0)
        return QList<ServerAvailability>{};
    const qint64 from = msOf(fromTime);
    const qint64 to = msOf(toTime);
    const qint64 now = msOf(nowTime);
    QHash<QUuid, ServerAvailability> servers;
    // A server gets its entry the first time any source mentions it, with rangeMs set to the range
    // length clamped at 0.
    const auto entry = [&](const QString& id) -> ServerAvailability& {
        const QUuid server = QUuid::fromString(id);
        auto it = servers.find(server);
        if (it == servers.end()) {
            it = servers.insert(server, ServerAvailability{});
            it->server = server;
            it->rangeMs = std::max<qint64>(0, to - from);
        }
        return *it;
    };
    // Hours cut by the range's ends count in proportion: within an hour only the sums are kept.
    const auto share = [&](qint64 value, qint64 start, qint64 end) {
        // Example: a 60-check hour of which the range covers the second half gives 60 * 1800000 /
        // 3600000 = 30.
        const qint64 overlap = std::min(end, to) - std::max(start, from);
        if (overlap <= 0)
            return qint64(0);
        return overlap >= end - start ? value : value * overlap / (end - start);
    };
    {
        // Selects every hour row that overlaps the range at all, including ones starting before
        // from.
        Statement query(m_db, "SELECT server, hour, checks, ok, observed_ms, ok_ms FROM hours "
                              "WHERE hour < ?2 AND hour + ?3 > ?1");
        if (!query.prepared())
            return Availability::failure(lastError());
        query.bind(1, from).bind(2, to).bind(3, hourMs);
        int rc = SQLITE_ROW;
        while ((rc = query.step()) == SQLITE_ROW) {
            ServerAvailability& server = entry(query.text(0));
            const qint64 hour = query.integer(1);
            // The hour under way holds what happened until now, not a whole hour's worth.
            const qint64 end = now > hour ? std::min(hour + hourMs, now) : hour + hourMs;
            server.checks += share(query.integer(2), hour, end);
            server.okChecks += share(query.integer(3), hour, end);
            server.observedMs += share(query.integer(4), hour, end);
            server.okMs += share(query.integer(5), hour, end);
        }
        if (rc != SQLITE_DONE)
            return Availability::failure(lastError());
    }
    {
        // The latest result has no successor yet: it covers until now, two intervals at most.
        Statement query(m_db, "SELECT server, at, status, cover_ms FROM latest");
        if (!query.prepared())
            return Availability::failure(lastError());
        int rc = SQLITE_ROW;
        while ((rc = query.step()) == SQLITE_ROW) {
            const qint64 start = query.integer(1);
            // Only the time claimed until now counts; the hour rows cannot hold it yet, as
            // coverage reaches them only when the next result comes.
            const qint64 end = std::min(now, start + query.integer(3));
            const qint64 overlap = std::min(end, to) - std::max(start, from);
            if (overlap <= 0)
                continue;
            ServerAvailability& server = entry(query.text(0));
            server.observedMs += overlap;
            // Only code 0 counts as ok time.
            if (query.integer(2) == 0)
                server.okMs += overlap;
        }
        if (rc != SQLITE_DONE)
            return Availability::failure(lastError());
    }
    const Result<QList<HistoryEvent>> events = this->events(fromTime, toTime);
    if (!events)
        return Availability::failure(events.error());
    for (const HistoryEvent& event : *events) {
        ServerAvailability& server = entry(idText(event.server));
        // Only entries into trouble count: ok to warn is one problem; warn to fail, still in
        // trouble, is not another.
        if (event.status != HealthStatus::ok && (!event.from || *event.from == HealthStatus::ok))
            ++server.problems;
    }
    QList<ServerAvailability> list;
    for (ServerAvailability& server : servers) {
        // The name is the one on the server's newest event, in or out of range; a server with no
        // event keeps an empty name.
        Statement name(m_db, "SELECT name FROM events WHERE server = ?1 "
                             "ORDER BY at DESC, rowid DESC LIMIT 1");
        name.bind(1, idText(server.server));
        if (name.step() == SQLITE_ROW)
            server.name = name.text(0);
        list.append(server);
    }
    // The id string breaks ties between servers with the same name, giving a stable order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::pair(a.name, a.server.toString()) < std::pair(b.name, b.server.toString());
    });
    return list;
}

} // namespace corvane
