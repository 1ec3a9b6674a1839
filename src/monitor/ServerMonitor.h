#pragma once

#include "monitor/AlertCenter.h"
#include "monitor/RunQueue.h"
#include "monitor/ServerResult.h"
#include "monitor/StoredSettings.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "platform/SettingsStore.h"
#include "probe/SSHRunner.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"
#include "sources/BearerTokens.h"
#include "sources/HealthSource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <array>
#include <memory>
#include <optional>

namespace corvane {

class AlertSilencer;

// The collaborators the monitor talks to. The defaults are inert: settings in memory only, no
// notifications, and health over the ssh executable the monitor is given (none: every refresh
// fails to start). The two programs wire the real ones.
struct MonitorSeams
{
    std::shared_ptr<SettingsStore> store; // default: an empty store in memory
    std::shared_ptr<Notifier> notifier;   // default: drops every notification
    std::shared_ptr<Clock> clock;         // default: the system's wall clock
    // Where each server's health comes from; default: ssh over the monitor's runner for ssh
    // servers, HTTP for Alertmanager entries (with the runner's run limit).
    std::shared_ptr<HealthSource> source;
    SSHLimits limits; // the runner's run limit, kill grace, output caps
    // Bearer tokens of the Alertmanager entries; default: none.
    std::shared_ptr<const BearerTokens> alertTokens;
    // Milliseconds per interval minute; tests and benchmarks shorten the refresh period with it.
    qint64 millisecondsPerMinute = 60000;
    // Start the first refresh once the event loop runs instead of inside the constructor, so
    // that a desktop app shows its window before a burst of ssh starts competes with it.
    bool deferStartupRefresh = false;
    // Follow the system's network reachability for the offline state; off where a test or a
    // one-shot run must not depend on the machine's network.
    bool watchNetwork = false;
};

// The one engine object: the servers, their latest results and the selection, the refresh
// cycle and its timer, and the operations that change the profiles. All state is read and
// written on the main thread; every write of a published property emits its signal, changed or
// not. What is derived from the state is computed by the pure functions of ServicePolicy.h and
// HealthEvaluation.h on every read.
class ServerMonitor : public QObject
{
    Q_OBJECT

public:
    explicit ServerMonitor(MonitorSeams seams = {}, QString sshExecutable = {},
                           QObject* parent = nullptr);
    ~ServerMonitor() override;

    static constexpr auto profilesKey = settingsKey::profiles;
    static constexpr auto alertSourcesKey = settingsKey::alertSources;
    static constexpr auto selectedKey = settingsKey::selected;
    static constexpr auto intervalKey = settingsKey::interval;
    static constexpr auto notificationsKey = settingsKey::notifications;
    static constexpr auto maxConcurrentRunsKey = settingsKey::maxConcurrentRuns;
    static constexpr auto askBeforeDiscardingEditsKey = settingsKey::askBeforeDiscardingEdits;

    // Published state. Writing servers, results or the selection is a plain write that
    // stores nothing; the profile operations below store what they change.
    [[nodiscard]] const QList<ServerProfile>& servers() const { return m_servers; }
    void setServers(QList<ServerProfile> servers);
    [[nodiscard]] const QHash<QUuid, ServerResult>& results() const { return m_results; }
    void setResults(QHash<QUuid, ServerResult> results);
    [[nodiscard]] std::optional<QUuid> selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);
    // Stored, and the timer re-armed, on every write.
    [[nodiscard]] qint64 intervalMinutes() const { return m_intervalMinutes; }
    void setIntervalMinutes(qint64 minutes);
    [[nodiscard]] bool notifications() const { return m_notifications; }
    void setNotifications(bool on);
    // Whether the settings window asks before it drops a draft that was not saved.
    [[nodiscard]] bool askBeforeDiscardingEdits() const { return m_askBeforeDiscardingEdits; }
    void setAskBeforeDiscardingEdits(bool on);
    // How many ssh runs go at once (1 to 256); the other servers wait their turn, showing as
    // refreshing. Stored on every write; a lower value lets the runs under way finish.
    [[nodiscard]] qint64 maxConcurrentRuns() const { return m_runs.limit(); }
    void setMaxConcurrentRuns(qint64 runs);
    // Days of history kept (0 to 36500; 0 records nothing). Stored on every write; the history
    // recorder follows it.
    [[nodiscard]] qint64 historyKeepDays() const { return m_historyKeepDays; }
    void setHistoryKeepDays(qint64 days);

    // Lookups by id; none for an id no profile has, or that has no result yet.
    [[nodiscard]] std::optional<ServerProfile> profile(const QUuid& id) const;
    [[nodiscard]] std::optional<ServerResult> result(const QUuid& id) const;

    // Refresh cycle. A refresh of one server, the selected one or a saved one goes ahead of the
    // servers a sweep (refreshAll) has queued; asked for while queued, it moves ahead.
    QCoro::Task<> refresh(QUuid id);
    QCoro::Task<> refreshAll();
    QCoro::Task<> refreshSelected();
    // No refresh is running or about to start; refreshFinished is emitted on becoming so.
    [[nodiscard]] bool isIdle() const;
    // Period of the armed refresh timer in milliseconds; none when no timer is armed.
    [[nodiscard]] std::optional<qint64> timerPeriodMs() const;

    // Derived views, computed on every read.
    [[nodiscard]] QList<DiscoveredService> discoveredServices(const QUuid& id) const;
    [[nodiscard]] QList<DiscoveredService> selectedServices() const;
    [[nodiscard]] HealthStatus status() const;
    [[nodiscard]] HealthCounts aggregate() const;
    [[nodiscard]] qint64 offlineCount() const;
    [[nodiscard]] std::optional<ServerProfile> selected() const;
    [[nodiscard]] std::optional<ServerResult> selectedResult() const;
    [[nodiscard]] std::optional<HealthReport> report() const;

    // The status a server's result shows began before this process: when its since is still
    // `expected`, it becomes `since`. Anything else is left alone.
    void adoptSince(const QUuid& id, const QDateTime& expected, const QDateTime& since);

    // Profile operations; each stores the list and the selection in one write.
    void select(const QUuid& id);
    // By value: callers may pass an element of servers(), which these replace.
    void save(ServerProfile profile);
    void remove(QUuid id);
    void move(const QList<qsizetype>& from, qsizetype to);

    // Empty when the latest settings write reached the store's disk; otherwise the store's
    // error text, or why it was not written. The values stay in memory either way, and a later
    // good write clears it.
    [[nodiscard]] QString settingsSaveError() const { return m_settingsSaveError; }
    // Empty unless the stored server list, or the whole store, could not be read at start; then
    // which server or what and why, and the list is empty. Until the user stores a new list
    // nothing writes over the unreadable one (nothing is written at all to a store that could
    // not be read), and it is written over only once a copy of it is kept beside the store.
    [[nodiscard]] QString serverListError() const { return m_serverListError; }
    // Empty unless the stored Alertmanager list could not be read at start; then which entry
    // and why. Those entries are left out, and their stored list is never written over.
    [[nodiscard]] QString alertSourceListError() const { return m_alertSourceListError; }
    // Where that copy is; empty when none was made.
    [[nodiscard]] QString serverListCopyPath() const { return m_serverListCopyPath; }
    // False on a first start, while the built-in profile stands in for a list nobody stored;
    // true once the store held a list at start (readable or not) or one was stored since.
    [[nodiscard]] bool serverListStored() const { return m_serverListStored; }

    // The alert decision: settings, snoozes, the tray's status and the offline state.
    [[nodiscard]] AlertCenter& alerts() { return *m_alerts; }
    [[nodiscard]] const AlertCenter& alerts() const { return *m_alerts; }
    // Silences on the Alertmanager entries' servers.
    [[nodiscard]] AlertSilencer& silences() { return *m_silences; }

    // The ssh client the desktop's own runs use (a connection test, ssh's view of an alias),
    // whatever source the refreshes read.
    [[nodiscard]] const SSHRunner& runner() const { return m_runner; }
    // The monitor's wall clock, which stamped every result; views measure ages against it.
    [[nodiscard]] QDateTime now() const { return m_clock->now(); }

Q_SIGNALS:
    void serversChanged();
    void resultsChanged();
    // One server's result was stored or removed; emitted before resultsChanged, so a view can
    // update that server alone instead of the whole fleet.
    void resultChanged(const QUuid& id);
    void selectedIDChanged();
    void intervalMinutesChanged();
    void notificationsChanged();
    void maxConcurrentRunsChanged();
    void historyKeepDaysChanged();
    void settingsSaveErrorChanged();
    void serverListErrorChanged();
    void serverListStoredChanged();
    void refreshFinished();

private:
    QCoro::Task<> refreshServer(QUuid id, RunQueue::Turn turn,
                                std::optional<quint64> sweep = std::nullopt);
    void configureTimer();
    void storeResult(const QUuid& id, const ServerResult& result);
    void forget(const QUuid& id);
    void persist();
    void write(const QList<SettingsWrite>& writes, const QString& failure = {});
    bool keepUnreadableList();
    void finishIfIdle();
    void indexServers();
    void recountStatuses();
    // The server's result replaced (or, with none, removed), the counts above kept.
    void replaceResult(const QUuid& id, const std::optional<ServerResult>& result);

    std::shared_ptr<SettingsStore> m_store;
    std::shared_ptr<Notifier> m_notifier;
    std::shared_ptr<Clock> m_clock;
    SSHRunner m_runner;
    std::shared_ptr<HealthSource> m_source;
    qint64 m_millisecondsPerMinute;

    QList<ServerProfile> m_servers;
    QHash<QUuid, ServerResult> m_results;
    // Enabled servers by the status of their latest result, kept as results come: the fleet's
    // status is asked after every result, and walking every server each time made it the
    // largest share of a refresh of a large fleet.
    QSet<QUuid> m_enabledIds;
    // Where each server sits in m_servers: a result looks its server up.
    QHash<QUuid, qsizetype> m_serverAt;
    std::array<qint64, 3> m_enabledByStatus{};
    std::optional<QUuid> m_selectedID;
    qint64 m_intervalMinutes = settingsDefault::interval;
    bool m_notifications = settingsDefault::notifications;
    bool m_askBeforeDiscardingEdits = settingsDefault::askBeforeDiscardingEdits;
    qint64 m_historyKeepDays = settingsDefault::historyKeepDays;
    QString m_settingsSaveError;
    QString m_serverListError;
    QString m_alertSourceListError;
    QString m_serverListCopyPath;
    bool m_serverListCopyOwed = false;
    bool m_serverListStored = false;
    // The store could not be read at start, and no list has been stored in its place since.
    bool m_storeUnreadable = false;
    QString m_serverListCopyError;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<AlertCenter> m_alerts;
    std::unique_ptr<AlertSilencer> m_silences;
    RunQueue m_runs;
    QSet<QUuid> m_visited;
    // Bumped by save and remove; a run started under an older revision drops its outcome.
    QHash<QUuid, quint64> m_revisions;
    // Runs of refresh and of refreshAll under way, and a deferred start-up refresh.
    int m_running = 0;
    int m_sweeps = 0;
    bool m_startupPending = false;
};

// Waits for every task; they already run side by side, since each one starts when created.
QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks);

} // namespace corvane
