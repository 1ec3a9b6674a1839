#pragma once

#include "monitor/ServerResult.h"
#include "platform/Clock.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ScreenLockWatcher;
class ServerMonitor;
class SleepWatcher;

// A server's status turned into another one.
struct AwayChange
{
    QUuid server;
    QDateTime at;
    HealthStatus status = HealthStatus::warn;
    bool unreachable = false;

    friend bool operator==(const AwayChange&, const AwayChange&) = default;
};

inline constexpr auto awaySummaryTitle = QT_TRANSLATE_NOOP("AwaySummary", "While you were away");

// The summary's body: one part per server that changed, in list order ("db-1 unreachable 40 min,
// recovered; web-2 warning since 12:10"), four named at most, then "+N more". None when nothing
// changed.
[[nodiscard]] std::optional<QString> awaySummaryText(const QList<ServerProfile>& servers,
                                                     const QHash<QUuid, ServerResult>& results,
                                                     const QList<AwayChange>& changes,
                                                     const QDateTime& now);

// What changed while the user was away: from the screen lock or the sleep until the unlock or,
// with the screen not locked, the wake-up. It keeps the monitor's own transitions meanwhile
// (the app runs through the absence, so they are complete, and asking the history file would
// make the GUI thread wait on it). The summary waits for the refresh under way (a wake-up
// starts one) and goes to post only when something changed.
class AwaySummary : public QObject
{
    Q_OBJECT

public:
    using Post = std::function<void(const QString& body)>;

    AwaySummary(const ServerMonitor& monitor, std::shared_ptr<Clock> clock, Post post,
                QObject* parent = nullptr);

    void follow(const ScreenLockWatcher& lock, const SleepWatcher& sleep);

    [[nodiscard]] bool isAway() const { return m_awaySince.has_value(); }

    void screenLocked();
    void screenUnlocked();
    void aboutToSleep();
    void resumed();

private:
    struct Seen
    {
        HealthStatus status = HealthStatus::warn;
        bool unreachable = false;
        friend bool operator==(const Seen&, const Seen&) = default;
    };

    void begin();
    void finish();
    void summarise(const QDateTime& from);
    void onResultChanged(const QUuid& id);

    const ServerMonitor& m_monitor;
    std::shared_ptr<Clock> m_clock;
    Post m_post;
    bool m_locked = false;
    std::optional<QDateTime> m_awaySince;
    QHash<QUuid, Seen> m_seen;
    QList<AwayChange> m_changes;
    QMetaObject::Connection m_waiting;
};

} // namespace corvane
