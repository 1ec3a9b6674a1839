/*
 * Decides when a server's refresh becomes a desktop notification and keeps the state behind that
 * decision. That state is a per-server track of failures in a row, snoozes persisted through the
 * write callback, servers whose alerts are all silenced, and open sweeps that hold notes.
 * refreshed() runs once per server result; inside a sweep bracketed by beginSweep and endSweep,
 * notes are held, and endSweep posts them singly, as one group, or as one offline message. Tickets
 * map back to servers, so clicks and the silence action become signals, and recovery withdraws a
 * ticket once all of its servers are back. The tray status leaves out quiet servers unless the
 * settings say otherwise.
 */
#include "monitor/AlertCenter.h"

#include "monitor/HealthEvaluation.h"
#include "monitor/Problems.h"
#include "monitor/ServerMonitor.h"
#include "monitor/ServerProbe.h"
#include "monitor/SinceText.h"
#include "monitor/StatusNotification.h"
#include "records/AlertmanagerAlerts.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// A grouped notification's body is cut to this many characters plus an ellipsis.
constexpr qsizetype bodyLimit = 200;
// A group names this many servers, then "+N".
constexpr qsizetype namedInGroup = 3;
// Three or more notes from one sweep become a single notification; fewer are posted one by one,
// unless the sweep found the network offline.
constexpr qsizetype groupAtLeast = 3;

// Used as an index into the three-slot count array in postGroup, so the values must stay 0, 1 and
// 2.
enum Kind
{
    unreachableKind,
    criticalKind,
    warningKind
};

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// For example, 250 characters become the first 200, minus a trailing high surrogate so no
// surrogate pair is split, followed by "…".
QString cut(QString text)
{
    if (text.size() <= bodyLimit)
        return text;
    text.truncate(bodyLimit);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text + QChar(0x2026);
}

} // namespace

// Snoozes are decoded against the current time. Snoozes for servers that no longer have a profile
// are dropped at once.
AlertCenter::AlertCenter(const ServerMonitor& monitor, const SettingsStore& store,
                         std::shared_ptr<Notifier> notifier, std::shared_ptr<Clock> clock,
                         Write write, QObject* parent)
    : QObject(parent), m_monitor(monitor), m_notifier(std::move(notifier)),
      m_clock(std::move(clock)), m_write(std::move(write)), m_settings(loadAlertSettings(store))
{
    if (const std::optional<QByteArray> blob = store.blob(key(settingsKey::snoozes)))
        m_snoozes = decodeSnoozes(*blob, m_clock->now());
    // A snooze for a server that is no longer in the list went with it.
    m_snoozes.removeIf([&](const auto& entry) { return !m_monitor.profile(entry.key()); });

    // The handlers hold a QPointer, so a notification callback that arrives after destruction does
    // nothing. The destructor also clears both handlers.
    m_notifier->setActivationHandler([self = QPointer<AlertCenter>(this)](Notifier::Ticket ticket) {
        if (self)
            self->activate(ticket);
    });
    // Only the silence action is handled; it names the first server of the ticket.
    m_notifier->setActionHandler(
        [self = QPointer<AlertCenter>(this)](Notifier::Ticket ticket, const QString& key) {
            if (!self || key != QLatin1String(silenceActionKey))
                return;
            if (const QList<QUuid> servers = self->m_posted.value(ticket); !servers.isEmpty())
                Q_EMIT self->silenceRequested(servers.first());
        });
    m_expiry.setSingleShot(true);
    m_expiry.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_expiry, &QTimer::timeout, this, &AlertCenter::expireSnoozes);
    connect(&monitor, &ServerMonitor::resultsChanged, this, &AlertCenter::updateTrayStatus);
    connect(&monitor, &ServerMonitor::serversChanged, this, [this] {
        m_silenced.removeIf([this](const QUuid& id) { return !m_monitor.profile(id); });
        updateTrayStatus();
    });
    // Seeded before any signal can arrive, so updateTrayStatus emits only on a real change.
    m_trayStatus = trayStatus();
    armExpiry();
    // Created last, because its callback reaches postAwaySummary and the settings.
    m_away = std::make_unique<AwaySummary>(monitor, m_clock,
                                           [this](const QString& body) { postAwaySummary(body); });
}

AlertCenter::~AlertCenter()
{
    m_notifier->setActivationHandler({});
    m_notifier->setActionHandler({});
}

// For example, notifyAfterFailures of 0 becomes 1. The settings are written before the signal, and
// the tray is re-derived because snoozeKeepsTrayColour may have changed.
void AlertCenter::setSettings(const AlertSettings& settings)
{
    m_settings = settings;
    m_settings.notifyAfterFailures =
        std::clamp(m_settings.notifyAfterFailures, 1, notifyAfterFailuresTop);
    m_write(alertSettingsWrites(m_settings));
    Q_EMIT settingsChanged();
    updateTrayStatus();
}

// Returns the stored entry even after its time has passed; snoozed() is the check that looks at
// the time.
std::optional<Snooze> AlertCenter::snooze(const QUuid& server) const
{
    if (const auto it = m_snoozes.constFind(server); it != m_snoozes.cend())
        return *it;
    return std::nullopt;
}

// A snooze without an end time lasts as long as the entry exists. A timed snooze holds only while
// its end is still in the future.
bool AlertCenter::snoozed(const QUuid& server) const
{
    const auto it = m_snoozes.constFind(server);
    return it != m_snoozes.cend() && (!it->until || *it->until > m_clock->now());
}

bool AlertCenter::quiet(const QUuid& server) const
{
    return snoozed(server) || m_silenced.contains(server);
}

// Ignores unknown servers and invalid times. A time at or before now counts as a resume, and the
// end is stored in UTC.
void AlertCenter::snoozeUntil(const QUuid& server, const QDateTime& until)
{
    if (!m_monitor.profile(server) || !until.isValid())
        return;
    if (until <= m_clock->now()) {
        resume(server);
        return;
    }
    m_snoozes.insert(server, Snooze{until.toUTC()});
    storeSnoozes();
}

// A snooze without an end time; refreshed() removes it the first time the server reports ok.
void AlertCenter::snoozeUntilRecovered(const QUuid& server)
{
    if (!m_monitor.profile(server))
        return;
    m_snoozes.insert(server, Snooze{});
    storeSnoozes();
}

// Writes nothing when the server had no snooze.
void AlertCenter::resume(const QUuid& server)
{
    if (!m_snoozes.remove(server))
        return;
    storeSnoozes();
}

// When nothing elapsed, the timer is only re-armed; storeSnoozes re-arms it otherwise.
void AlertCenter::expireSnoozes()
{
    const QDateTime now = m_clock->now();
    if (m_snoozes.removeIf([&](const auto& entry) {
            return entry.value().until && *entry.value().until <= now;
        }) > 0)
        storeSnoozes();
    else
        armExpiry();
}

// An empty set writes nullopt for the key instead of an empty blob. Every change re-arms the
// timer, emits, and re-derives the tray.
void AlertCenter::storeSnoozes()
{
    m_write({{key(settingsKey::snoozes),
              m_snoozes.isEmpty() ? std::nullopt
                                  : std::optional<SettingsValue>(encodeSnoozes(m_snoozes))}});
    armExpiry();
    Q_EMIT snoozesChanged();
    updateTrayStatus();
}

// Arms the timer for the earliest snooze end. For example, an end 90 s away gives 91000 ms, and an
// end already past gives 0. A far end is clamped to the int maximum, and when that shorter wait
// fires without removing anything, expireSnoozes re-arms.
void AlertCenter::armExpiry()
{
    std::optional<QDateTime> next;
    for (const Snooze& snooze : std::as_const(m_snoozes))
        if (snooze.until && (!next || *snooze.until < *next))
            next = snooze.until;
    if (!next) {
        m_expiry.stop();
        return;
    }
    // The clock may jump (suspend, a test's clock): every refresh checks as well.
    const qint64 ms = std::clamp<qint64>(m_clock->now().msecsTo(*next) + 1000, 0,
                                         std::numeric_limits<int>::max());
    m_expiry.start(static_cast<int>(ms));
}

// With no enabled servers, shown stays empty and the empty list goes to fleetStatus. Only when at
// least one server is enabled and all of them are quiet is ok forced.
HealthStatus AlertCenter::trayStatus() const
{
    if (m_settings.snoozeKeepsTrayColour || (m_snoozes.isEmpty() && m_silenced.isEmpty()))
        return m_monitor.status();
    QList<ServerProfile> shown;
    bool anyEnabled = false;
    for (const ServerProfile& profile : m_monitor.servers()) {
        if (!profile.enabled)
            continue;
        anyEnabled = true;
        if (!quiet(profile.id))
            shown.append(profile);
    }
    // Every enabled server is snoozed: nothing left that the user does not know about.
    if (anyEnabled && shown.isEmpty())
        return HealthStatus::ok;
    return fleetStatus(shown, m_monitor.results());
}

void AlertCenter::updateTrayStatus()
{
    const HealthStatus now = trayStatus();
    if (now == m_trayStatus)
        return;
    m_trayStatus = now;
    Q_EMIT trayStatusChanged();
}

// isOffline combines the sweep rule and the network flag; the signal fires only when that combined
// value flips.
void AlertCenter::setSweepOffline(bool offline)
{
    const bool was = isOffline();
    m_sweepOffline = offline;
    if (isOffline() != was)
        Q_EMIT offlineChanged();
}

void AlertCenter::setNetworkDown(bool down)
{
    const bool was = isOffline();
    m_networkDown = down;
    if (isOffline() != was)
        Q_EMIT offlineChanged();
}

// The current reachability is applied at once, not only on the first change.
void AlertCenter::watchNetwork()
{
    // Without a backend (no NetworkManager, a container) the sweep rule alone decides.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto follow = [this](QNetworkInformation::Reachability reachability) {
        setNetworkDown(reachability == QNetworkInformation::Reachability::Disconnected);
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, follow);
    follow(info->reachability());
}

// Sweep ids start at 1 and only increase.
quint64 AlertCenter::beginSweep()
{
    const quint64 sweep = ++m_nextSweep;
    m_sweeps.insert(sweep, Sweep{});
    return sweep;
}

// take() removes the sweep, and an unknown id yields an empty one. everyServerDown ends true only
// if every enabled server failed to connect in this sweep; the loop stops at the first that did
// not, and with no enabled servers it stays false.
void AlertCenter::endSweep(quint64 sweep)
{
    const Sweep done = m_sweeps.take(sweep);
    bool everyServerDown = false;
    for (const ServerProfile& profile : m_monitor.servers()) {
        if (!profile.enabled)
            continue;
        everyServerDown = done.unreachable.contains(profile.id);
        if (!everyServerDown)
            break;
    }
    setSweepOffline(everyServerDown);
    if (done.notes.isEmpty())
        return;
    // Off the network every server fails at once: one message says so.
    if (isOffline() && done.notes.size() > 1)
        postGroup(done.notes, true);
    else if (done.notes.size() >= groupAtLeast)
        postGroup(done.notes, false);
    else
        for (const Note& note : done.notes)
            post(note);
}

void AlertCenter::refreshed(const ServerProfile& profile, const ServerResult& before,
                            const ServerResult& after, const ProbeOutcome& outcome, bool seenBefore,
                            std::optional<quint64> sweep)
{
    const QUuid id = profile.id;
    // Updated first so that quiet() further down sees this result.
    if (after.report && everyAlertSilenced(*after.report))
        m_silenced.insert(id);
    else
        m_silenced.remove(id);
    const QDateTime now = m_clock->now();
    const HealthStatus previous = before.status();
    const HealthStatus status = after.status();
    const bool connectionFailed = outcome.failure && isConnectionFailure(*outcome.failure);

    // An unreachable server is recorded only while its sweep is still open.
    if (sweep)
        if (const auto it = m_sweeps.find(*sweep); it != m_sweeps.end() && connectionFailed)
            it->unreachable.insert(id);
    // Any answer, even a refused login, means the network is there.
    if (!connectionFailed)
        setSweepOffline(false);
    // Runs on every refresh because the expiry timer can miss a clock jump.
    expireSnoozes();

    // operator[] creates a fresh track for a server seen in trouble for the first time.
    Track& track = m_tracks[id];
    // On ok, a snooze without an end time ends. A recovery notice goes out only for a server that
    // was notified, and wasSnoozed is read before that snooze is removed. Dropping the track makes
    // the next trouble start a new count.
    if (status == HealthStatus::ok) {
        const bool wasSnoozed = snoozed(id);
        if (const auto it = m_snoozes.constFind(id); it != m_snoozes.cend() && !it->until) {
            m_snoozes.remove(id);
            storeSnoozes();
        }
        if (track.notified && m_settings.recovery) {
            withdrawFor(id);
            if (m_monitor.notifications() && !wasSnoozed) {
                const qint64 seconds = track.troubleSince ? track.troubleSince->secsTo(now) : 0;
                const Notifier::Ticket ticket = m_notifier->post(
                    profile.name + QCoreApplication::translate("AlertCenter", " recovered"),
                    QCoreApplication::translate("AlertCenter", "In trouble for ") +
                        heldForText(seconds),
                    Notifier::Urgency::normal);
                m_posted.insert(ticket, {id});
            }
        }
        m_tracks.remove(id);
        return;
    }
    // Trouble is dated from the earlier result's since when that result was already not ok,
    // otherwise from now.
    if (!track.troubleSince)
        track.troubleSince = previous != HealthStatus::ok && before.since ? *before.since : now;

    std::optional<StatusNotification> trigger;
    // Servers seen for the first time never trigger. A warn-to-fail change is turned into a
    // notification by treating the previous status as ok.
    if (seenBefore) {
        trigger = statusNotification(profile.name, previous, outcome.report, outcome.error);
        if (!trigger && m_settings.warningToCritical && previous == HealthStatus::warn &&
            before.report && !before.error && outcome.report &&
            outcome.report->overall == HealthStatus::fail)
            trigger = statusNotification(profile.name, HealthStatus::ok, outcome.report, {});
    }
    // With notifyAfterFailures 3: a trigger starts at 1, and two more refreshes showing the same
    // trouble reach 3 and post. A recovery in between clears waiting.
    if (trigger) {
        track.inRow = track.waiting ? track.inRow + 1 : 1;
        track.waiting = true;
        track.waitingUnreachable = outcome.error.has_value();
    } else if (track.waiting) {
        // Still the trouble that started the count?
        if (track.waitingUnreachable ? outcome.error.has_value() : status != HealthStatus::ok)
            ++track.inRow;
        else
            track.waiting = false;
    }
    if (!track.waiting || track.inRow < m_settings.notifyAfterFailures)
        return;
    track.waiting = false;
    // Confirmed after several refreshes: say what the server looks like now.
    if (!trigger)
        trigger = statusNotification(profile.name, HealthStatus::ok, outcome.report, outcome.error);
    // waiting is already cleared, so a notification held back by settings or a snooze does not
    // fire on the next refresh.
    if (!trigger || !m_monitor.notifications() || quiet(id))
        return;

    Note note;
    note.server = id;
    note.name = profile.name;
    note.title = trigger->title;
    note.body = trigger->message;
    note.urgency = trigger->urgency;
    // Unreachable wins over critical, and anything else counts as a warning.
    note.kind = outcome.error                                                     ? unreachableKind
                : outcome.report && outcome.report->overall == HealthStatus::fail ? criticalKind
                                                                                  : warningKind;
    // Offers the silence action only for an Alertmanager report that has at least one alert not
    // yet silenced.
    if (profile.kind == SourceKind::alertmanager && !outcome.error && outcome.report &&
        outcome.report->alerts)
        note.silenceable =
            std::any_of(outcome.report->alerts->cbegin(), outcome.report->alerts->cend(),
                        [](const ReportedAlert& alert) { return alert.silencedBy.isEmpty(); });
    if (m_settings.nameWhatFailed)
        if (const QString what = whatFailed(after); !what.isEmpty() && what != note.body)
            note.body += QLatin1Char('\n') + what;
    // Held for endSweep only while grouping is on and the sweep is still open; otherwise the note
    // is posted now.
    if (m_settings.group && sweep)
        if (const auto it = m_sweeps.find(*sweep); it != m_sweeps.end()) {
            it->notes.append(note);
            return;
        }
    post(note);
}

// Records the ticket both for click routing and as open for its server, so recovery can withdraw
// it.
void AlertCenter::post(const Note& note)
{
    const Notifier::Ticket ticket =
        note.silenceable ? m_notifier->postWithAction(
                               note.title, note.body, note.urgency,
                               {QString::fromLatin1(silenceActionKey),
                                QCoreApplication::translate("AlertCenter", "Silence 1 h")})
                         : m_notifier->post(note.title, note.body, note.urgency);
    m_posted.insert(ticket, {note.server});
    m_open[ticket].insert(note.server);
    Track& track = m_tracks[note.server];
    track.notified = true;
    track.tickets.append(ticket);
}

void AlertCenter::postGroup(const QList<Note>& finished, bool offline)
{
    // Named in the order of the server list, not the order the runs ended.
    QList<Note> notes = finished;
    // A server that is no longer in the list gets the default position 0 and sorts first.
    QHash<QUuid, qsizetype> position;
    for (const ServerProfile& profile : m_monitor.servers())
        position.insert(profile.id, position.size());
    std::stable_sort(notes.begin(), notes.end(), [&](const Note& a, const Note& b) {
        return position.value(a.server) < position.value(b.server);
    });
    QStringList names;
    QList<QUuid> servers;
    qsizetype kinds[3] = {0, 0, 0};
    bool critical = false;
    for (const Note& note : notes) {
        names << note.name;
        servers << note.server;
        ++kinds[note.kind];
        critical = critical || note.urgency == Notifier::Urgency::critical;
    }
    // For example, five names give "A, B, C, +2".
    QString named = names.mid(0, namedInGroup).join(QStringLiteral(", "));
    if (names.size() > namedInGroup)
        named +=
            QCoreApplication::translate("AlertCenter", ", +%1").arg(names.size() - namedInGroup);

    const qsizetype count = notes.size();
    QString title;
    QStringList lines;
    if (offline) {
        title = QCoreApplication::translate("AlertCenter", "Offline — no server could be reached");
        lines << QCoreApplication::translate("AlertCenter", "%1 servers unreachable: %2")
                     .arg(count)
                     .arg(named);
    } else {
        // When more than one kind is present the title names the count and a second line breaks it
        // down by kind; otherwise the single kind goes into the title.
        const qsizetype different =
            std::count_if(std::begin(kinds), std::end(kinds), [](qsizetype n) { return n > 0; });
        if (different > 1) {
            title = QCoreApplication::translate("AlertCenter", "%1 servers need attention: %2")
                        .arg(count)
                        .arg(named);
            QStringList parts;
            if (kinds[unreachableKind] > 0)
                parts << QCoreApplication::translate("AlertCenter", "%1 unreachable")
                             .arg(kinds[unreachableKind]);
            if (kinds[criticalKind] > 0)
                parts << QCoreApplication::translate("AlertCenter", "%1 critical")
                             .arg(kinds[criticalKind]);
            if (kinds[warningKind] > 0)
                parts << QCoreApplication::translate("AlertCenter", "%1 with warnings")
                             .arg(kinds[warningKind]);
            lines << parts.join(QStringLiteral(" \u00b7 "));
        } else {
            const QString what = kinds[unreachableKind] > 0
                                     ? QCoreApplication::translate("AlertCenter", "unreachable")
                                 : kinds[criticalKind] > 0
                                     ? QCoreApplication::translate("AlertCenter", "critical")
                                     : QCoreApplication::translate("AlertCenter", "with warnings");
            title = QCoreApplication::translate("AlertCenter", "%1 servers %2: %3")
                        .arg(count)
                        .arg(what, named);
        }
        // Each line keeps only the first line of that server's body.
        for (const Note& note : notes)
            lines << note.name + QStringLiteral(": ") + note.body.section(QLatin1Char('\n'), 0, 0);
    }
    // The group is urgent if any one note was.
    const Notifier::Ticket ticket =
        m_notifier->post(title, cut(lines.join(QLatin1Char('\n'))),
                         critical ? Notifier::Urgency::critical : Notifier::Urgency::normal);
    // One ticket covers every server in the group, and each server is added to its open set.
    m_posted.insert(ticket, servers);
    for (const QUuid& server : std::as_const(servers)) {
        m_open[ticket].insert(server);
        Track& track = m_tracks[server];
        track.notified = true;
        track.tickets.append(ticket);
    }
}

// A group's notification goes once the last of its servers has recovered.
void AlertCenter::withdrawFor(const QUuid& server)
{
    // A copy of the track is read. Tickets already withdrawn are skipped, and a ticket is
    // withdrawn only when its open set becomes empty.
    const Track track = m_tracks.value(server);
    for (const Notifier::Ticket ticket : track.tickets) {
        const auto it = m_open.find(ticket);
        if (it == m_open.end())
            continue;
        it->remove(server);
        if (it->isEmpty()) {
            m_open.erase(it);
            m_notifier->withdraw(ticket);
        }
    }
}

// Skipped when the setting or notifications are off. A ticket of 0 is not recorded.
void AlertCenter::postAwaySummary(const QString& body)
{
    if (!m_settings.awaySummary || !m_monitor.notifications())
        return;
    const Notifier::Ticket ticket =
        m_notifier->post(QCoreApplication::translate("AwaySummary", awaySummaryTitle), body,
                         Notifier::Urgency::normal);
    if (ticket != 0)
        m_awayPosts.insert(ticket);
}

// An away-summary ticket opens the history. Any other ticket opens its first server.
void AlertCenter::activate(Notifier::Ticket ticket)
{
    if (m_awayPosts.contains(ticket)) {
        Q_EMIT historyRequested();
        return;
    }
    const QList<QUuid> servers = m_posted.value(ticket);
    if (!servers.isEmpty())
        Q_EMIT openRequested(servers.first());
}

// Withdraws open notifications only when recovery notices are on. The track is cleared in either
// case, and a snooze is dropped and persisted.
void AlertCenter::forget(const QUuid& server)
{
    if (m_settings.recovery)
        withdrawFor(server);
    m_tracks.remove(server);
    if (m_snoozes.contains(server)) {
        m_snoozes.remove(server);
        storeSnoozes();
    }
}

// Resets the failure count without withdrawing anything already posted.
void AlertCenter::restart(const QUuid& server)
{
    m_tracks.remove(server);
}

} // namespace corvane
