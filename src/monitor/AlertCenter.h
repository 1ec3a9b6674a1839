#pragma once

#include "monitor/AlertSettings.h"
#include "monitor/AwaySummary.h"
#include "monitor/ServerResult.h"
#include "monitor/Snooze.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "platform/SettingsStore.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ServerMonitor;
struct ProbeOutcome;

// The alert decision beside the monitor: what to post after each refresh, when, grouped or
// not, snoozed or not, and the alert settings and snoozes with their stored forms. Snoozes
// change only notifications and trayStatus(), never the monitor's status or counts.
class AlertCenter : public QObject
{
    Q_OBJECT

public:
    using Write = std::function<void(const QList<SettingsWrite>&)>;
    // The key of a notification's "Silence 1 h" action.
    static constexpr auto silenceActionKey = "silence-1h";

    // Reads the settings and snoozes from the store; writes go through write, so the monitor
    // keeps the one rule for what may reach the store.
    AlertCenter(const ServerMonitor& monitor, const SettingsStore& store,
                std::shared_ptr<Notifier> notifier, std::shared_ptr<Clock> clock, Write write,
                QObject* parent = nullptr);
    ~AlertCenter() override;

    [[nodiscard]] AlertSettings settings() const { return m_settings; }
    // Stores every alert key.
    void setSettings(const AlertSettings& settings);

    [[nodiscard]] std::optional<Snooze> snooze(const QUuid& server) const;
    [[nodiscard]] const QHash<QUuid, Snooze>& snoozes() const { return m_snoozes; }
    void snoozeUntil(const QUuid& server, const QDateTime& until);
    void snoozeUntilRecovered(const QUuid& server);
    // Ends a snooze early.
    void resume(const QUuid& server);

    // Every enabled server failed to connect in the latest sweep, or the system has no network.
    [[nodiscard]] bool isOffline() const { return m_sweepOffline || m_networkDown; }
    // The fleet status for the tray icon: snoozed servers left out unless the settings keep them.
    [[nodiscard]] HealthStatus trayStatus() const;

    // Called by the monitor. A sweep is one refreshAll(); with grouping on, what its refreshes
    // would post waits for its end.
    [[nodiscard]] quint64 beginSweep();
    void endSweep(quint64 sweep);
    void refreshed(const ServerProfile& profile, const ServerResult& before,
                   const ServerResult& after, const ProbeOutcome& outcome, bool seenBefore,
                   std::optional<quint64> sweep);
    // A removed server: its snooze and alert state go.
    void forget(const QUuid& server);
    // A saved server: it starts over, as its result does.
    void restart(const QUuid& server);
    // The system's own word on the network; true when it reports none at all.
    void setNetworkDown(bool down);
    // Follows the system's reachability where a backend for it loads.
    void watchNetwork();
    // Ends the snoozes whose time has come; done at every refresh and by a timer.
    void expireSnoozes();

    // What changed while the user was away; posted when the settings ask for it.
    [[nodiscard]] AwaySummary& away() { return *m_away; }

Q_SIGNALS:
    void settingsChanged();
    void snoozesChanged();
    void offlineChanged();
    void trayStatusChanged();
    void openRequested(const QUuid& server);
    // A click on the away summary.
    void historyRequested();
    // "Silence 1 h" chosen on an Alertmanager entry's notification.
    void silenceRequested(const QUuid& entry);

private:
    struct Note
    {
        QUuid server;
        QString name;
        QString title;
        QString body;
        Notifier::Urgency urgency = Notifier::Urgency::normal;
        // unreachable, critical or warning: how a group words it
        int kind = 0;
        // An Alertmanager entry with an alert not yet silenced: the post offers "Silence 1 h".
        bool silenceable = false;
    };
    struct Track
    {
        // A problem waiting for its refreshes in a row, and how many it has had.
        bool waiting = false;
        bool waitingUnreachable = false;
        int inRow = 0;
        // A problem notification was posted for the current trouble.
        bool notified = false;
        std::optional<QDateTime> troubleSince;
        QList<Notifier::Ticket> tickets;
    };
    struct Sweep
    {
        QList<Note> notes;
        QSet<QUuid> unreachable;
    };

    void post(const Note& note);
    void postGroup(const QList<Note>& notes, bool offline);
    void activate(Notifier::Ticket ticket);
    void postAwaySummary(const QString& body);
    void withdrawFor(const QUuid& server);
    void storeSnoozes();
    void armExpiry();
    void updateTrayStatus();
    void setSweepOffline(bool offline);
    [[nodiscard]] bool snoozed(const QUuid& server) const;
    // Snoozed here, or every alert of the entry silenced in its Alertmanager.
    [[nodiscard]] bool quiet(const QUuid& server) const;

    const ServerMonitor& m_monitor;
    std::shared_ptr<Notifier> m_notifier;
    std::shared_ptr<Clock> m_clock;
    Write m_write;
    AlertSettings m_settings;
    QHash<QUuid, Snooze> m_snoozes;
    // Alertmanager entries whose alerts are all silenced there: quiet as snoozed servers are.
    QSet<QUuid> m_silenced;
    QHash<QUuid, Track> m_tracks;
    QHash<quint64, Sweep> m_sweeps;
    quint64 m_nextSweep = 0;
    // Which servers each post was about, for a click; and of those, the ones still in trouble.
    QHash<Notifier::Ticket, QList<QUuid>> m_posted;
    QHash<Notifier::Ticket, QSet<QUuid>> m_open;
    QSet<Notifier::Ticket> m_awayPosts;
    std::unique_ptr<AwaySummary> m_away;
    QTimer m_expiry;
    bool m_sweepOffline = false;
    bool m_networkDown = false;
    HealthStatus m_trayStatus = HealthStatus::warn;
};

} // namespace corvane
