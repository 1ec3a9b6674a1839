/*
 * Works out silence lengths and end times, the author name and the panel wording for silences made
 * from the desktop. AlertSilencer listens for the notification's "Silence 1 h" action through
 * AlertCenter. It turns that action into one silence for each alert of the entry that is not yet
 * silenced. silence() and expire() are coroutines that call the Alertmanager client and count the
 * requests under way in m_pending. When a call returns they set the news and emit silenced,
 * expired or failed, and after a success they refresh the entry.
 */
#include "monitor/AlertSilencer.h"

#include "monitor/Problems.h"
#include "monitor/ServerMonitor.h"

#include <QLocale>
#include <QPointer>

#include <pwd.h>
#include <unistd.h>

namespace corvane {

QList<SilenceLength> silenceLengths()
{
    return {SilenceLength::oneHour, SilenceLength::fourHours, SilenceLength::tomorrowMorning};
}

QDateTime silenceEnd(SilenceLength length, const QDateTime& now)
{
    // For example, now at 10:15 gives 11:15 for one hour and 14:15 for four hours.
    switch (length) {
    case SilenceLength::oneHour:
        return now.addSecs(3600);
    case SilenceLength::fourHours:
        return now.addSecs(4 * 3600);
    case SilenceLength::tomorrowMorning:
        // The break falls through to the return after the switch, so every value, including any
        // outside the enum, gets an end time.
        break;
    }
    return tomorrowAtNine(now);
}

QString loginName()
{
    // The account, not a variable the session may have changed.
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name && *user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    const QString fromEnvironment = qEnvironmentVariable("USER");
    return fromEnvironment.isEmpty() ? QStringLiteral("uid %1").arg(geteuid()) : fromEnvironment;
}

QString silencedText(const QString& alertName, const QDateTime& until, const QString& silenceId,
                     const QDateTime& now)
{
    const QDateTime local = until.toLocalTime();
    const QDate today = now.toLocalTime().date();
    // The C locale keeps the time and the month abbreviation the same whatever the user's locale
    // is.
    const QString time = QLocale::c().toString(local.time(), QStringLiteral("HH:mm"));
    QString when;
    // The day is compared in local time on both sides. For example, now at 23:50 with the silence
    // ending at 00:50 the next day reads "tomorrow 00:50", while an end two days away reads like
    // "3 Mar 09:00".
    if (local.date() == today)
        when = time;
    else if (local.date() == today.addDays(1))
        when = QStringLiteral("tomorrow ") + time;
    else
        when = QLocale::c().toString(local, QStringLiteral("d MMM HH:mm"));
    return QStringLiteral("Silenced %1 until %2 (silence %3)").arg(alertName, when, silenceId);
}

AlertSilencer::AlertSilencer(ServerMonitor& monitor, std::shared_ptr<const BearerTokens> tokens,
                             AlertmanagerLimits limits, QObject* parent)
    : QObject(parent), m_monitor(monitor), m_client(limits, std::move(tokens))
{
    // The notification action always asks for one hour, whatever length the panel menu offers.
    connect(&monitor.alerts(), &AlertCenter::silenceRequested, this,
            [this](const QUuid& entry) { silenceAll(entry, SilenceLength::oneHour); });
}

void AlertSilencer::silenceAll(const QUuid& entry, SilenceLength length)
{
    const std::optional<ServerResult> result = m_monitor.result(entry);
    // With no result, no report or no alert list there is nothing to silence, and the call does
    // nothing.
    if (!result || !result->report || !result->report->alerts)
        return;
    for (const ReportedAlert& alert : *result->report->alerts)
        if (alert.silencedBy.isEmpty())
            silence(entry, alert, length);
}

AlertSilencer::~AlertSilencer() = default;

void AlertSilencer::tell(QString news, bool failure)
{
    m_news = std::move(news);
    m_newsIsFailure = failure;
    Q_EMIT newsChanged();
}

QCoro::Task<> AlertSilencer::silence(QUuid entry, ReportedAlert alert, SilenceLength length)
{
    const std::optional<ServerProfile> profile = m_monitor.profile(entry);
    // Alerts without labels are skipped, because the silence matches on those labels and would
    // have nothing to match.
    if (!profile || profile->kind != SourceKind::alertmanager || alert.labels.isEmpty())
        co_return;
    const QDateTime now = m_monitor.now();
    SilenceRequest request{alert.labels, now, silenceEnd(length, now), loginName(),
                           QString::fromLatin1(comment)};
    // The coroutine resumes after co_await only if the object still exists. Without this guard, a
    // silencer destroyed during the request would have its members touched after destruction.
    const QPointer<AlertSilencer> self(this);
    ++m_pending;
    // The variant holds the new silence's id on success or the failure on error.
    const std::variant<QString, SilenceFailure> made = co_await m_client.create(*profile, request);
    if (!self)
        co_return;
    --m_pending;
    if (const auto* failure = std::get_if<SilenceFailure>(&made)) {
        tell(QStringLiteral("%1 was not silenced. %2").arg(alert.name, failure->message), true);
        Q_EMIT failed(entry, failure->message);
        co_return;
    }
    const QString id = std::get<QString>(made);
    // The end is worded against the monitor's time when the reply arrives, so "tomorrow" stays
    // right even for a reply that crosses midnight.
    tell(silencedText(alert.name, request.endsAt, id, m_monitor.now()), false);
    Q_EMIT silenced(entry, id);
    // The refresh makes the entry show the alert as silenced.
    m_monitor.refresh(entry);
}

QCoro::Task<> AlertSilencer::expire(QUuid entry, QString silenceId)
{
    const std::optional<ServerProfile> profile = m_monitor.profile(entry);
    if (!profile || profile->kind != SourceKind::alertmanager)
        co_return;
    const QPointer<AlertSilencer> self(this);
    ++m_pending;
    // An empty optional means the silence was expired.
    const std::optional<SilenceFailure> failure = co_await m_client.expire(*profile, silenceId);
    if (!self)
        co_return;
    --m_pending;
    if (failure) {
        tell(QStringLiteral("Silence %1 was not expired. %2").arg(silenceId, failure->message),
             true);
        Q_EMIT failed(entry, failure->message);
        co_return;
    }
    tell(QStringLiteral("Silence %1 expired").arg(silenceId), false);
    Q_EMIT expired(entry, silenceId);
    m_monitor.refresh(entry);
}

} // namespace corvane
