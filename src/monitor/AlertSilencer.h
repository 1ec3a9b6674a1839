#pragma once

#include "records/HealthReport.h"
#include "sources/AlertmanagerSilences.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class ServerMonitor;

// How long a silence made from the desktop lasts. Alertmanager silences always end at a time.
enum class SilenceLength
{
    oneHour,
    fourHours,
    tomorrowMorning
};

[[nodiscard]] QList<SilenceLength> silenceLengths();
// When a silence made at now ends. "Tomorrow" is the day after now's local date even just after
// midnight, as the snooze of the same name reads it: the menu says "tomorrow", and the end is
// shown once the silence is made.
[[nodiscard]] QDateTime silenceEnd(SilenceLength length, const QDateTime& now);

// The user's login name, which Alertmanager shows as the silence's author.
[[nodiscard]] QString loginName();

// "Silenced DiskFull until 14:30 (silence 6c1f…)": what the panel says once a silence is made.
[[nodiscard]] QString silencedText(const QString& alertName, const QDateTime& until,
                                   const QString& silenceId, const QDateTime& now);

// Makes and ends Alertmanager silences for the alerts of the monitor's entries, then refreshes
// the entry so it shows them. The latest outcome stays as news() until the next.
class AlertSilencer : public QObject
{
    Q_OBJECT

public:
    static constexpr auto comment = "Silenced from Corvane Monitor";

    AlertSilencer(ServerMonitor& monitor, std::shared_ptr<const BearerTokens> tokens,
                  AlertmanagerLimits limits, QObject* parent = nullptr);
    ~AlertSilencer() override;

    // Every label of the alert matched exactly, from the monitor's now until length says.
    QCoro::Task<> silence(QUuid entry, ReportedAlert alert, SilenceLength length);
    QCoro::Task<> expire(QUuid entry, QString silenceId);
    // Each alert of the entry's latest result that no silence mutes yet.
    void silenceAll(const QUuid& entry, SilenceLength length);

    // The latest outcome in words, plain text; empty before the first.
    [[nodiscard]] const QString& news() const { return m_news; }
    [[nodiscard]] bool newsIsFailure() const { return m_newsIsFailure; }
    // Silence requests under way.
    [[nodiscard]] int pending() const { return m_pending; }

Q_SIGNALS:
    void silenced(const QUuid& entry, const QString& silenceId);
    void expired(const QUuid& entry, const QString& silenceId);
    void failed(const QUuid& entry, const QString& message);
    void newsChanged();

private:
    void tell(QString news, bool failure);

    ServerMonitor& m_monitor;
    AlertmanagerSilences m_client;
    QString m_news;
    bool m_newsIsFailure = false;
    int m_pending = 0;
};

} // namespace corvane
