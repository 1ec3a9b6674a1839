/*
 * Keeps the server list, each server's latest result and the selection, loaded from a settings
 * store when built, and drives their refreshes. refresh and refreshAll both go through
 * refreshServer, which marks the result refreshing, waits for a place in the RunQueue, probes
 * through the health source, then stores the outcome and hands it to the AlertCenter. Save and
 * remove bump a per-server revision, so a run still under way for old settings drops its outcome.
 * Results pass through replaceResult, which keeps per-status counts of enabled servers that
 * status() reads. Every settings write goes through write(), which holds back anything but a
 * server list while the store could not be read.
 */
#include "monitor/ServerMonitor.h"

#include "monitor/AlertSilencer.h"
#include "monitor/HealthEvaluation.h"
#include "monitor/ServerProbe.h"
#include "monitor/ServicePolicy.h"
#include "platform/MemorySettingsStore.h"
#include "records/AlertSource.h"
#include "records/HealthReportJson.h"
#include "sources/AlertmanagerSource.h"
#include "sources/SourceRouter.h"
#include "sources/SshHealthSource.h"

#include <QElapsedTimer>
#include <QPointer>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace corvane {

namespace {

// Turns one of the settingsKey names into the QString that the store and SettingsWrite compare
// against.
QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// ssh for the servers, HTTP for the Alertmanager entries, both held to the runner's run limit.
std::shared_ptr<HealthSource> defaultSource(const SSHRunner& runner, const MonitorSeams& seams)
{
    AlertmanagerLimits limits;
    limits.timeout = seams.limits.runLimit;
    // The router gets the ssh source and the Alertmanager source; the Alertmanager timeout reuses
    // the runner's runLimit, so both kinds of server are cut off after the same time.
    return std::make_shared<SourceRouter>(
        std::make_shared<SshHealthSource>(runner),
        std::make_shared<AlertmanagerSource>(limits, seams.alertTokens));
}

} // namespace

// Tasks are awaited in vector order. One that already ended is passed without suspending, so the
// loop ends when the slowest task ends, not after the sum of their times.
QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks)
{
    for (QCoro::Task<>& task : tasks)
        co_await task;
}

// Each seam left null gets its default. m_source may be built from m_runner because m_runner is
// declared, and so built, before it; m_runs starts at the default limit until the stored one is
// set below.
ServerMonitor::ServerMonitor(MonitorSeams seams, QString sshExecutable, QObject* parent)
    : QObject(parent),
      m_store(seams.store ? std::move(seams.store) : std::make_shared<MemorySettingsStore>()),
      m_notifier(seams.notifier ? std::move(seams.notifier) : std::make_shared<NullNotifier>()),
      m_clock(seams.clock ? std::move(seams.clock) : std::make_shared<SystemClock>()),
      m_runner(std::move(sshExecutable), seams.limits),
      m_source(seams.source ? std::move(seams.source) : defaultSource(m_runner, seams)),
      m_millisecondsPerMinute(std::max<qint64>(1, seams.millisecondsPerMinute)),
      m_runs(settingsDefault::maxConcurrentRuns)
{
    StoredSettings stored = loadStoredSettings(*m_store);
    m_servers = std::move(stored.servers);
    // m_serverAt, m_enabledIds and the status counts are derived from m_servers, so indexServers
    // follows every change of the list.
    indexServers();
    m_selectedID = stored.selectedID;
    m_intervalMinutes = stored.intervalMinutes;
    m_notifications = stored.notifications;
    m_askBeforeDiscardingEdits = stored.askBeforeDiscardingEdits;
    m_historyKeepDays = stored.historyKeepDays;
    m_runs.setLimit(stored.maxConcurrentRuns);
    m_serverListError = std::move(stored.serverListError);
    m_alertSourceListError = std::move(stored.alertSourceListError);
    m_storeUnreadable = !m_store->whyUnreadable().isEmpty();
    // An unreadable store counts as having held a list, so the empty list it leaves is not taken
    // for a first start.
    m_serverListStored = m_storeUnreadable || m_store->contains(key(profilesKey));
    m_serverListCopyOwed = !m_serverListError.isEmpty();
    // The copy is tried at once; its failure is ignored here because persist tries again before it
    // writes any list.
    static_cast<void>(keepUnreadableList());
    // AlertCenter's own settings go through this monitor's write(), so they are held back by the
    // same unreadable-store rule.
    m_alerts = std::make_unique<AlertCenter>(
        *this, *m_store, m_notifier, m_clock,
        [this](const QList<SettingsWrite>& writes) { write(writes); });
    if (seams.watchNetwork)
        m_alerts->watchNetwork();
    AlertmanagerLimits silenceLimits;
    silenceLimits.timeout = seams.limits.runLimit;
    m_silences = std::make_unique<AlertSilencer>(*this, seams.alertTokens, silenceLimits);

    configureTimer();
    // With the start-up refresh deferred, m_startupPending keeps isIdle false until the queued
    // call runs; the call is tied to this object, so it never runs after the monitor is gone.
    if (seams.deferStartupRefresh) {
        m_startupPending = true;
        QTimer::singleShot(0, this, [this] {
            m_startupPending = false;
            refreshAll();
        });
    } else {
        refreshAll();
    }
}

ServerMonitor::~ServerMonitor() = default;

void ServerMonitor::setServers(QList<ServerProfile> servers)
{
    m_servers = std::move(servers);
    indexServers();
    Q_EMIT serversChanged();
}

// Collects every id whose result was removed, changed or added. Old {a, b} and new {b', c} emit
// resultChanged for a, b and c; with b equal, only for a and c. The counts are rebuilt before any
// signal, so a slot reading status() sees the new fleet.
void ServerMonitor::setResults(QHash<QUuid, ServerResult> results)
{
    QSet<QUuid> touched;
    for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
        if (const auto now = results.constFind(it.key());
            now == results.cend() || !(*now == it.value()))
            touched.insert(it.key());
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        if (!m_results.contains(it.key()))
            touched.insert(it.key());
    m_results = std::move(results);
    recountStatuses();
    for (const QUuid& id : std::as_const(touched))
        Q_EMIT resultChanged(id);
    Q_EMIT resultsChanged();
}

void ServerMonitor::setSelectedID(std::optional<QUuid> id)
{
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
}

void ServerMonitor::setIntervalMinutes(qint64 minutes)
{
    m_intervalMinutes = minutes;
    Q_EMIT intervalMinutesChanged();
    write({{key(intervalKey), SettingsValue(m_intervalMinutes)}});
    configureTimer();
}

void ServerMonitor::setNotifications(bool on)
{
    m_notifications = on;
    Q_EMIT notificationsChanged();
    write({{key(notificationsKey), SettingsValue(m_notifications)}});
}

void ServerMonitor::setAskBeforeDiscardingEdits(bool on)
{
    m_askBeforeDiscardingEdits = on;
    write({{key(askBeforeDiscardingEditsKey), SettingsValue(on)}});
}

void ServerMonitor::setMaxConcurrentRuns(qint64 runs)
{
    // The queue keeps the clamped value, and raising it starts waiting runs; the stored value is
    // the one the queue kept, so 0 is stored as 1 and 1000 as maxConcurrentRunsTop.
    m_runs.setLimit(std::clamp<qint64>(runs, 1, maxConcurrentRunsTop));
    Q_EMIT maxConcurrentRunsChanged();
    write({{key(maxConcurrentRunsKey), SettingsValue(m_runs.limit())}});
}

void ServerMonitor::setHistoryKeepDays(qint64 days)
{
    m_historyKeepDays = std::clamp<qint64>(days, 0, historyKeepDaysTop);
    Q_EMIT historyKeepDaysChanged();
    write({{QString::fromLatin1(settingsKey::historyKeepDays), SettingsValue(m_historyKeepDays)}});
}

std::optional<ServerProfile> ServerMonitor::profile(const QUuid& id) const
{
    // A hash probe gives the index of the first profile with this id; the profile comes back as a
    // copy.
    const auto at = m_serverAt.constFind(id);
    return at == m_serverAt.cend() ? std::nullopt : std::optional(m_servers.at(*at));
}

std::optional<ServerResult> ServerMonitor::result(const QUuid& id) const
{
    if (const auto it = m_results.constFind(id); it != m_results.constEnd())
        return *it;
    return std::nullopt;
}

// Counts first, then resultChanged before resultsChanged, the order views rely on.
void ServerMonitor::storeResult(const QUuid& id, const ServerResult& result)
{
    replaceResult(id, result);
    Q_EMIT resultChanged(id);
    Q_EMIT resultsChanged();
}

void ServerMonitor::adoptSince(const QUuid& id, const QDateTime& expected, const QDateTime& since)
{
    const auto it = m_results.constFind(id);
    // Moves since only earlier: with since at 10:00 and expected 10:00, a since of 09:40 is taken;
    // 10:05, or a result whose since is no longer 10:00, is left alone.
    if (it == m_results.constEnd() || it->since != expected || since >= expected)
        return;
    ServerResult result = *it;
    result.since = since;
    storeResult(id, result);
}

QCoro::Task<> ServerMonitor::refresh(QUuid id)
{
    return refreshServer(id, RunQueue::Turn::ahead);
}

QCoro::Task<> ServerMonitor::refreshServer(QUuid id, RunQueue::Turn turn,
                                           std::optional<quint64> sweep)
{
    const std::optional<ServerProfile> found = profile(id);
    // Unknown and disabled servers get no run.
    if (!found || !found->enabled)
        co_return;
    const ServerProfile profile = *found;
    // A server already refreshing gets no second run; a person's request instead moves its queued
    // run ahead of the sweep's.
    if (const auto it = m_results.constFind(id); it != m_results.constEnd() && it->refreshing) {
        if (turn == RunQueue::Turn::ahead)
            m_runs.hurry(id);
        co_return;
    }

    // The whole result before the run is kept so a cancelled run can restore it; hadResult
    // separates a server that had none, whose placeholder is then removed.
    const bool hadResult = m_results.contains(id);
    const ServerResult before = m_results.value(id);
    ServerResult result = before;
    const HealthStatus previous = result.status();
    result.refreshing = true;
    // Counted from here until each exit below takes it back, so isIdle stays false while the run
    // waits in the queue.
    ++m_running;
    storeResult(id, result);

    // Read before suspending; save and remove bump it while the run waits or probes.
    const quint64 revision = m_revisions.value(id);
    QPointer<ServerMonitor> self(this);
    // Queued before the run: its time limit starts with its process, not while it waits.
    co_await m_runs.place(id, turn);
    // A monitor destroyed while the run waited: the queue's destructor resumes it without a place,
    // so nothing is released or uncounted.
    if (!self)
        co_return;
    if (m_revisions.value(id) != revision) {
        // Saved or removed while it waited: the settings it would use are gone.
        m_runs.release();
        --m_running;
        finishIfIdle();
        co_return;
    }
    // Held by the run too, so that it outlives the run if the monitor goes first.
    const std::shared_ptr<HealthSource> source = m_source;
    ProbeOutcome outcome = co_await probeServer(*source, profile);
    if (!self)
        co_return;
    // The place goes back before the outcome is handled; a waiting run starts on a later turn of
    // the event loop.
    m_runs.release();
    --m_running;
    // Saved or removed meanwhile: this outcome is for settings that are gone, and a run for
    // the new ones may already be under way.
    if (m_revisions.value(id) != revision) {
        finishIfIdle();
        co_return;
    }
    // Stopped before it ended: the server shows what it showed before the run.
    if (outcome.cancelled) {
        // With no earlier result, the placeholder holding only refreshing is removed rather than
        // restored.
        if (hadResult) {
            storeResult(id, before);
        } else {
            replaceResult(id, std::nullopt);
            Q_EMIT resultChanged(id);
            Q_EMIT resultsChanged();
        }
        finishIfIdle();
        co_return;
    }

    // One now stamps everything. A failed probe keeps the last report and lastReportAt while error
    // changes. since moves only on the first result or a status change: ok then ok keeps it, ok
    // then fail sets it to now.
    const QDateTime now = m_clock->now();
    const std::optional<HealthReport> report = outcome.report;
    const std::optional<QString> failure = outcome.error;
    if (report) {
        result.report = report;
        result.lastReportAt = now;
    }
    result.error = failure;
    result.hint = outcome.hint;
    result.lastChecked = now;
    result.refreshing = false;
    if (!result.since || result.status() != previous)
        result.since = now;
    // The first result after start-up, or after the profile was saved, never notifies.
    m_alerts->refreshed(profile, before, result, outcome, m_visited.contains(id), sweep);
    storeResult(id, result);
    m_visited.insert(id);
    finishIfIdle();
}

QCoro::Task<> ServerMonitor::refreshAll()
{
    // A copy, so saves and removes while the loop suspends do not change the walk.
    const QList<ServerProfile> servers = m_servers;
    std::vector<QCoro::Task<>> runs;
    // Starting a process blocks for a millisecond or two; with hundreds of servers, let the
    // event loop breathe between bursts of starts instead of freezing for half a second.
    constexpr std::size_t startAtOnce = 8;
    constexpr qint64 burstMs = 4;
    QPointer<ServerMonitor> self(this);
    QElapsedTimer burst;
    burst.start();
    // The sweep is counted before any run starts, so isIdle stays false until endSweep.
    ++m_sweeps;
    const quint64 sweep = m_alerts->beginSweep();
    for (const ServerProfile& profile : servers) {
        if (!profile.enabled)
            continue;
        // After the first eight starts, the loop yields one event-loop turn each time 4 ms have
        // passed since the last yield; at 1.5 ms a start, that is about every three starts.
        if (runs.size() >= startAtOnce && burst.elapsed() >= burstMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // If the monitor went during the yield, no further runs start; those already started
            // are still awaited and check for themselves.
            if (!self)
                break;
            burst.restart();
        }
        runs.push_back(refreshServer(profile.id, RunQueue::Turn::inOrder, sweep));
    }
    co_await whenAll(std::move(runs));
    if (!self)
        co_return;
    // Ended with the same id beginSweep gave, after every run of the sweep has stored its result.
    m_alerts->endSweep(sweep);
    --m_sweeps;
    finishIfIdle();
}

QCoro::Task<> ServerMonitor::refreshSelected()
{
    if (!m_selectedID)
        co_return;
    co_await refresh(*m_selectedID);
}

bool ServerMonitor::isIdle() const
{
    return m_running == 0 && m_sweeps == 0 && !m_startupPending;
}

void ServerMonitor::finishIfIdle()
{
    if (isIdle())
        Q_EMIT refreshFinished();
}

void ServerMonitor::configureTimer()
{
    // Dropping the old timer stops it, so only one is ever armed.
    m_timer.reset();
    const qint64 minutes = std::max<qint64>(1, m_intervalMinutes);
    // QTimer counts in int milliseconds; larger periods are clamped to the longest it can arm.
    constexpr qint64 kLongest = std::numeric_limits<int>::max();
    // At 60000 ms a minute, periods above 35791 minutes are clamped to the int maximum, about 24.8
    // days; an interval below 1 counts as 1 minute.
    const qint64 periodMs =
        minutes > kLongest / m_millisecondsPerMinute ? kLongest : minutes * m_millisecondsPerMinute;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(static_cast<int>(periodMs));
    // The timer has no parent, and the connection is tied to this monitor; the pointer check
    // guards the call as well.
    QObject::connect(timer.get(), &QTimer::timeout, this, [self = QPointer<ServerMonitor>(this)] {
        if (self)
            self->refreshAll();
    });
    timer->start();
    m_timer = std::move(timer);
}

std::optional<qint64> ServerMonitor::timerPeriodMs() const
{
    if (!m_timer || !m_timer->isActive())
        return std::nullopt;
    return m_timer->interval();
}

QList<DiscoveredService> ServerMonitor::discoveredServices(const QUuid& id) const
{
    const std::optional<ServerProfile> found = profile(id);
    if (!found)
        return {};
    const std::optional<ServerResult> latest = result(id);
    // Services come from the latest report when there is one; otherwise the profile alone decides.
    return corvane::discoveredServices(*found, latest && latest->report ? latest->report->services
                                                                        : std::nullopt);
}

QList<DiscoveredService> ServerMonitor::selectedServices() const
{
    const std::optional<ServerProfile> shown = selected();
    if (!shown)
        return {};
    return shownServices(*shown, discoveredServices(shown->id));
}

// No enabled server shows warn. Otherwise fail beats warn beats ok: counts of 5 ok, 0 warn and 1
// fail give fail.
HealthStatus ServerMonitor::status() const
{
    // As fleetStatus() over every server, from the counts.
    if (m_enabledIds.isEmpty())
        return HealthStatus::warn;
    for (const HealthStatus status : {HealthStatus::fail, HealthStatus::warn})
        if (m_enabledByStatus.at(static_cast<std::size_t>(status)) > 0)
            return status;
    return HealthStatus::ok;
}

void ServerMonitor::indexServers()
{
    m_serverAt.clear();
    m_serverAt.reserve(m_servers.size());
    m_enabledIds.clear();
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        const ServerProfile& server = m_servers.at(i);
        // The first of two with one id, as a walk from the start would find.
        if (!m_serverAt.contains(server.id))
            m_serverAt.insert(server.id, i);
        if (server.enabled)
            m_enabledIds.insert(server.id);
    }
    // Enabled servers may have changed, so the counts are rebuilt from the results.
    recountStatuses();
}

void ServerMonitor::recountStatuses()
{
    m_enabledByStatus.fill(0);
    // An enabled server without a result counts with the status of an empty ServerResult.
    for (const QUuid& id : std::as_const(m_enabledIds)) {
        const auto it = m_results.constFind(id);
        ++m_enabledByStatus.at(static_cast<std::size_t>(
            it == m_results.cend() ? ServerResult{}.status() : it->status()));
    }
}

void ServerMonitor::replaceResult(const QUuid& id, const std::optional<ServerResult>& result)
{
    const auto it = m_results.constFind(id);
    // Disabled servers are not counted, so for them only the map changes.
    if (m_enabledIds.contains(id)) {
        // A server without a result counts as ServerResult{} does.
        --m_enabledByStatus.at(static_cast<std::size_t>(
            it == m_results.cend() ? ServerResult{}.status() : it->status()));
        ++m_enabledByStatus.at(
            static_cast<std::size_t>(result ? result->status() : ServerResult{}.status()));
    }
    if (result)
        m_results.insert(id, *result);
    else if (it != m_results.cend())
        m_results.remove(id);
}

HealthCounts ServerMonitor::aggregate() const
{
    return fleetCounts(m_servers, m_results);
}

qint64 ServerMonitor::offlineCount() const
{
    return corvane::offlineCount(m_servers, m_results);
}

std::optional<ServerProfile> ServerMonitor::selected() const
{
    return m_selectedID ? profile(*m_selectedID) : std::nullopt;
}

std::optional<ServerResult> ServerMonitor::selectedResult() const
{
    return m_selectedID ? result(*m_selectedID) : std::nullopt;
}

std::optional<HealthReport> ServerMonitor::report() const
{
    const std::optional<ServerResult> latest = selectedResult();
    return latest ? latest->report : std::nullopt;
}

void ServerMonitor::select(const QUuid& id)
{
    if (!profile(id))
        return;
    setSelectedID(id);
    write({{key(selectedKey), SettingsValue(uuidText(id))}});
}

void ServerMonitor::save(ServerProfile saved)
{
    QList<ServerProfile> servers = m_servers;
    // Replaced in place, keeping its position, or appended as a new server.
    const auto it = std::find_if(servers.begin(), servers.end(),
                                 [&](const ServerProfile& p) { return p.id == saved.id; });
    if (it != servers.end())
        *it = saved;
    else
        servers.append(saved);
    setServers(std::move(servers));
    // Drops the old result and bumps the revision, so a run under way for the old settings drops
    // its outcome.
    forget(saved.id);
    m_alerts->restart(saved.id);
    setSelectedID(saved.id);
    // The list and the new selection reach the file in one write.
    persist();
    // The refresh goes ahead of any sweep; its task is not awaited, it runs on by itself.
    refresh(saved.id);
}

void ServerMonitor::remove(QUuid id)
{
    QList<ServerProfile> servers = m_servers;
    servers.removeIf([&](const ServerProfile& p) { return p.id == id; });
    setServers(std::move(servers));
    forget(id);
    m_visited.remove(id);
    m_alerts->forget(id);

    // The selection falls back to the first remaining server, or to none when the list is empty.
    if (m_selectedID == id)
        setSelectedID(m_servers.isEmpty() ? std::nullopt
                                          : std::optional<QUuid>(m_servers.first().id));
    persist();
}

// Its old result goes, and a run still under way for it will drop its outcome.
void ServerMonitor::forget(const QUuid& id)
{
    // A missing entry becomes 1, while a run read value() as 0, so any run under way sees a
    // change.
    ++m_revisions[id];
    QHash<QUuid, ServerResult> results = m_results;
    results.remove(id);
    setResults(std::move(results));
}

// Duplicates and out-of-range positions are dropped, and to is clamped to the list. From
// [A,B,C,D,E], moving {1,3} to 4 gives moved [B,D], rest [A,C,E], before 2, at 2, and [A,C,B,D,E].
void ServerMonitor::move(const QList<qsizetype>& from, qsizetype to)
{
    QList<qsizetype> positions = from;
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    positions.removeIf([&](qsizetype i) { return i < 0 || i >= m_servers.size(); });
    to = std::clamp<qsizetype>(to, 0, m_servers.size());

    QList<ServerProfile> moved;
    QList<ServerProfile> rest;
    qsizetype before = 0;
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        if (positions.contains(i)) {
            moved.append(m_servers.at(i));
            if (i < to)
                ++before;
        } else {
            rest.append(m_servers.at(i));
        }
    }
    QList<ServerProfile> servers = rest;
    const qsizetype at = to - before;
    for (qsizetype k = 0; k < moved.size(); ++k)
        servers.insert(at + k, moved.at(k));
    setServers(std::move(servers));
    persist();
}

void ServerMonitor::persist()
{
    const SettingsWrite selection{
        key(selectedKey),
        m_selectedID ? std::optional<SettingsValue>(uuidText(*m_selectedID)) : std::nullopt};
    // Without the copy, only the selection is written, with the failure text as the save error.
    if (!keepUnreadableList()) {
        write({selection}, tr("the server list that could not be read was not copied "
                              "aside, so the new one was not stored (%1)")
                               .arg(m_serverListCopyError));
        return;
    }
    // Each kind goes to its own list; the servers' keeps its form.
    QList<ServerProfile> servers;
    QList<AlertSource> alertSources;
    // Alertmanager entries go to their own list; every other kind stays in the server list.
    for (const ServerProfile& profile : m_servers) {
        if (profile.kind == SourceKind::alertmanager)
            alertSources.append(alertSourceOf(profile));
        else
            servers.append(profile);
    }
    QList<SettingsWrite> writes{{key(profilesKey), SettingsValue(encodeServerProfiles(servers))},
                                selection};
    // Never over a list that could not be read, and not at all where none was ever kept.
    if (m_alertSourceListError.isEmpty() &&
        (!alertSources.isEmpty() || m_store->contains(key(alertSourcesKey))))
        writes.append({key(alertSourcesKey), SettingsValue(encodeAlertSources(alertSources))});
    // What was held back while the store could not be read goes with the list taking its place.
    if (m_storeUnreadable)
        writes += {{key(intervalKey), SettingsValue(m_intervalMinutes)},
                   {key(notificationsKey), SettingsValue(m_notifications)}};
    write(writes);
    // The unreadable state ends only when the write reported no error.
    if (m_settingsSaveError.isEmpty()) {
        m_storeUnreadable = false;
        if (!m_serverListStored) {
            m_serverListStored = true;
            Q_EMIT serverListStoredChanged();
        }
    }
    // Cleared after the write whether it succeeded or not.
    if (!m_serverListError.isEmpty()) {
        m_serverListError.clear();
        Q_EMIT serverListErrorChanged();
    }
}

// The stored list that could not be read is the user's; a copy is kept before anything writes
// over it. False while that copy is still owed.
bool ServerMonitor::keepUnreadableList()
{
    // Once the copy exists, it is never made again.
    if (!m_serverListCopyOwed)
        return true;
    // On failure the reason is kept for persist's message, and the next persist tries again.
    Result<QString> kept = m_store->keepCopy(key(profilesKey), QStringLiteral("serverProfiles"));
    if (!kept) {
        m_serverListCopyError = kept.error();
        return false;
    }
    m_serverListCopyPath = std::move(kept).value();
    m_serverListCopyOwed = false;
    return true;
}

void ServerMonitor::write(const QList<SettingsWrite>& writes, const QString& failure)
{
    // What could not be read may hold the user's servers. Any write would put settings without
    // them in its place, and the next start would take that for a first start and probe the
    // built-in profile: only a list the user stores goes there.
    const bool list = std::any_of(writes.cbegin(), writes.cend(),
                                  [](const SettingsWrite& w) { return w.key == key(profilesKey); });
    // The unreadable store is left untouched, and the save error says why.
    if (m_storeUnreadable && !list) {
        m_settingsSaveError = tr("the stored settings could not be read and are kept "
                                 "as they are until a server is saved");
        Q_EMIT settingsSaveErrorChanged();
        return;
    }
    m_store->setAll(writes);
    // A failure text given by the caller takes the place of the store's own error; the signal
    // follows every write.
    m_settingsSaveError = failure.isEmpty() ? m_store->lastWriteError() : failure;
    Q_EMIT settingsSaveErrorChanged();
}

} // namespace corvane
