/*
 * Records the status changes the monitor reports while the user is away and posts them as one
 * summary on return. A lock or a sleep starts the absence and records each checked server's status
 * as its starting point. From then on, each resultChanged that alters a server's status or
 * reachability is stored with a time. An unlock, or a wake-up with the screen unlocked, waits for
 * the refresh under way and then summarises. awaySummaryText turns the stored changes into one
 * short part per server, which goes to post.
 */
#include "monitor/AwaySummary.h"

#include "monitor/Freshness.h"
#include "monitor/ServerMonitor.h"
#include "monitor/SinceText.h"
#include "platform/ScreenLockWatcher.h"
#include "platform/SleepWatcher.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace corvane {

namespace {

// At most this many servers are named; the rest are counted in "+N more".
constexpr qsizetype named = 4;
// The joined body is cut to this many characters, and an ellipsis is added.
constexpr qsizetype bodyLimit = 200;

// unreachable, then critical, then warning: the worse one a trouble is named after.
int rank(HealthStatus status, bool unreachable)
{
    // Unreachable outranks status, so a server that is unreachable with a failing check is still
    // named unreachable.
    if (unreachable)
        return 3;
    return status == HealthStatus::fail ? 2 : status == HealthStatus::warn ? 1 : 0;
}

QString word(int rank)
{
    // Every rank below 2 reads as warning.
    switch (rank) {
    case 3:
        return QCoreApplication::translate("AwaySummary", "unreachable");
    case 2:
        return QCoreApplication::translate("AwaySummary", "critical");
    default:
        return QCoreApplication::translate("AwaySummary", "warning");
    }
}

std::optional<QString> part(const QString& name, const ServerResult& current,
                            const QList<AwayChange>& changes, const QDateTime& now)
{
    const HealthStatus status = current.status();
    if (status != HealthStatus::ok) {
        // The caller passes only non-empty change lists, so constLast() is valid. The latest
        // change's time is used when the result gives no since.
        const QDateTime since = current.since.value_or(changes.constLast().at);
        return name + QLatin1Char(' ') + word(rank(status, current.error.has_value())) +
               QCoreApplication::translate("AwaySummary", " since ") + clockTime(since, now);
    }
    std::optional<QDateTime> troubleFrom;
    QDateTime recovered;
    int worst = 0;
    // troubleFrom is the first troubled change, recovered is the last ok change, and worst is the
    // highest rank seen.
    for (const AwayChange& change : changes) {
        const int r = rank(change.status, change.unreachable);
        if (r > 0 && !troubleFrom)
            troubleFrom = change.at;
        worst = std::max(worst, r);
        if (r == 0)
            recovered = change.at;
    }
    // With no trouble, no ok change, or a last recovery before the first trouble, the part says
    // only "recovered".
    if (!troubleFrom || !recovered.isValid() || recovered < *troubleFrom)
        return name + QCoreApplication::translate("AwaySummary", " recovered");
    // For example, a warning at 10:00, unreachable at 10:05 and ok at 10:45 give worst 3, and
    // heldForText gets 2400 seconds: "name unreachable …, recovered".
    return name + QLatin1Char(' ') + word(worst) + QLatin1Char(' ') +
           heldForText(troubleFrom->secsTo(recovered)) +
           QCoreApplication::translate("AwaySummary", ", recovered");
}

} // namespace

std::optional<QString> awaySummaryText(const QList<ServerProfile>& servers,
                                       const QHash<QUuid, ServerResult>& results,
                                       const QList<AwayChange>& changes, const QDateTime& now)
{
    QHash<QUuid, QList<AwayChange>> byServer;
    for (const AwayChange& change : changes)
        byServer[change.server].append(change);
    QStringList parts;
    // Servers are walked in list order, so parts follow the server list. Servers with no change,
    // or with a result never checked, are left out.
    for (const ServerProfile& profile : servers) {
        QList<AwayChange> own = byServer.value(profile.id);
        const auto result = results.constFind(profile.id);
        if (own.isEmpty() || result == results.cend() || !result->lastChecked)
            continue;
        // The stable sort keeps changes with equal times in the order they arrived.
        std::stable_sort(own.begin(), own.end(),
                         [](const AwayChange& a, const AwayChange& b) { return a.at < b.at; });
        if (const std::optional<QString> text = part(profile.name, *result, own, now))
            parts << *text;
    }
    if (parts.isEmpty())
        return std::nullopt;
    QString body = parts.mid(0, named).join(QStringLiteral("; "));
    // For example, six parts give the first four joined with "; " and then "; +2 more".
    if (parts.size() > named)
        body += QCoreApplication::translate("AwaySummary", "; +%1 more").arg(parts.size() - named);
    if (body.size() > bodyLimit) {
        body.truncate(bodyLimit);
        // Cutting between the two halves of a surrogate pair would leave half a character, so the
        // lone high surrogate is dropped before the ellipsis.
        if (body.back().isHighSurrogate())
            body.chop(1);
        body += QChar(0x2026);
    }
    return body;
}

AwaySummary::AwaySummary(const ServerMonitor& monitor, std::shared_ptr<Clock> clock, Post post,
                         QObject* parent)
    : QObject(parent), m_monitor(monitor), m_clock(std::move(clock)), m_post(std::move(post))
{
    // Results are tracked only while away; onResultChanged returns at once otherwise.
    connect(&monitor, &ServerMonitor::resultChanged, this, &AwaySummary::onResultChanged);
}

void AwaySummary::follow(const ScreenLockWatcher& lock, const SleepWatcher& sleep)
{
    connect(&lock, &ScreenLockWatcher::locked, this, &AwaySummary::screenLocked);
    connect(&lock, &ScreenLockWatcher::unlocked, this, &AwaySummary::screenUnlocked);
    connect(&sleep, &SleepWatcher::aboutToSleep, this, &AwaySummary::aboutToSleep);
    connect(&sleep, &SleepWatcher::resumed, this, &AwaySummary::resumed);
}

void AwaySummary::screenLocked()
{
    m_locked = true;
    begin();
}

void AwaySummary::screenUnlocked()
{
    // The flag is cleared before finish, because summarise does nothing while m_locked is set.
    m_locked = false;
    finish();
}

void AwaySummary::aboutToSleep()
{
    begin();
}

void AwaySummary::resumed()
{
    // Woken behind the lock screen, the user is not back until the unlock.
    if (!m_locked)
        finish();
}

void AwaySummary::begin()
{
    // Locked and then put to sleep is one absence.
    if (m_awaySince)
        return;
    // Any earlier wait for refreshFinished is dropped, so it cannot fire during this new absence.
    QObject::disconnect(m_waiting);
    m_awaySince = m_clock->now();
    m_changes.clear();
    m_seen.clear();
    // Only servers with a checked result get a starting point; others get one from their first
    // result.
    for (auto it = m_monitor.results().cbegin(); it != m_monitor.results().cend(); ++it)
        if (it->lastChecked)
            m_seen.insert(it.key(), Seen{it->status(), it->error.has_value()});
}

void AwaySummary::finish()
{
    // A wake-up or unlock with no absence under way does nothing.
    if (!m_awaySince)
        return;
    const QDateTime from = *m_awaySince;
    // The wake-up's refresh starts when the event loop turns; what it finds belongs to the
    // absence too.
    QMetaObject::invokeMethod(
        this,
        [this, from] {
            // With no refresh running, there is nothing to wait for.
            if (m_monitor.isIdle()) {
                summarise(from);
                return;
            }
            m_waiting = connect(&m_monitor, &ServerMonitor::refreshFinished, this,
                                [this, from] { summarise(from); });
        },
        Qt::QueuedConnection);
}

void AwaySummary::summarise(const QDateTime& from)
{
    // The connection is dropped so that refreshFinished summarises only once.
    QObject::disconnect(m_waiting);
    // Away again before the refresh ended: that absence summarises later.
    if (m_locked || m_awaySince != from)
        return;
    const QDateTime now = m_clock->now();
    // The changes are copied before the state is cleared for the next absence.
    const QList<AwayChange> changes = m_changes;
    m_awaySince.reset();
    m_changes.clear();
    m_seen.clear();
    if (const std::optional<QString> body =
            awaySummaryText(m_monitor.servers(), m_monitor.results(), changes, now))
        m_post(*body);
}

void AwaySummary::onResultChanged(const QUuid& id)
{
    if (!m_awaySince)
        return;
    const std::optional<ServerResult> result = m_monitor.result(id);
    if (!result || !result->lastChecked)
        return;
    const Seen now{result->status(), result->error.has_value()};
    const auto it = m_seen.find(id);
    // A server first checked during the absence gets its starting point here.
    if (it == m_seen.end()) {
        // Its first result is where it starts, not a change.
        m_seen.insert(id, now);
        return;
    }
    // A result with the same status and reachability is not a change.
    if (*it == now)
        return;
    *it = now;
    m_changes.append(AwayChange{id, m_clock->now(), now.status, now.unreachable});
}

} // namespace corvane
