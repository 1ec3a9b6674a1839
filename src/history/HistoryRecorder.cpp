#include "history/HistoryRecorder.h"

#include "history/HistoryWriter.h"
#include "monitor/ServerMonitor.h"
#include "platform/SettingsStore.h"

#include <QMetaObject>

#include <algorithm>

namespace corvane {

qint64 historyKeepDays(const SettingsStore& store)
{
    const std::optional<qint64> days =
        store.integer(QString::fromLatin1(settingsKey::historyKeepDays));
    if (!days || *days < 0)
        return defaultHistoryKeepDays;
    // Past a century the cut-off would leave the range of the clock.
    return std::min<qint64>(*days, 36500);
}

HistoryObservation historyObservation(const QString& name, const ServerResult& result,
                                      qint64 intervalMinutes, qint64 durationMs)
{
    HistoryObservation observation;
    observation.at = result.lastChecked.value_or(QDateTime());
    observation.name = name;
    observation.status = result.status();
    if (result.error) {
        observation.error = result.error->section(QLatin1Char('\n'), 0, 0).trimmed();
    } else if (result.report) {
        for (const HealthCheck& check : result.report->checks)
            if (check.status != HealthStatus::ok)
                observation.problems.append(check.name);
        observation.problems.sort();
        observation.problems.removeDuplicates();
    }
    observation.durationMs = durationMs;
    observation.intervalMs = std::max<qint64>(1, intervalMinutes) * 60 * 1000;
    observation.since = result.since;
    return observation;
}

HistoryRecorder::HistoryRecorder(ServerMonitor& monitor, Options options, QObject* parent)
    : QObject(parent), m_monitor(monitor), m_options(std::move(options))
{
    // Off: nothing recorded, and what was kept stays as it is.
    if (m_options.keepDays <= 0)
        return;
    HistoryWriter::Reports reports;
    // The writer's thread only posts; everything lands on this object's thread.
    reports.error = [this](const QString& error) {
        QMetaObject::invokeMethod(
            this, [this, error] { setSaveError(error); }, Qt::QueuedConnection);
    };
    reports.sinces = [this](const QList<HistorySince>& sinces) {
        QMetaObject::invokeMethod(
            this,
            [this, sinces] {
                for (const HistorySince& since : sinces)
                    m_monitor.adoptSince(since.server, since.expected, since.since);
            },
            Qt::QueuedConnection);
    };
    reports.movedAside = [this](const QString& path) {
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                m_movedAside = path;
                Q_EMIT movedAsideChanged();
            },
            Qt::QueuedConnection);
    };
    m_writer =
        std::make_unique<HistoryWriter>(m_options.path, m_options.keepDays, std::move(reports));
    connect(&m_monitor, &ServerMonitor::resultChanged, this, &HistoryRecorder::onResultChanged);
}

HistoryRecorder::~HistoryRecorder() = default;

void HistoryRecorder::flush()
{
    if (m_writer)
        m_writer->flush();
}

void HistoryRecorder::setSaveError(const QString& error)
{
    const QString line = error.section(QLatin1Char('\n'), 0, 0);
    if (line == m_saveError)
        return;
    m_saveError = line;
    Q_EMIT saveErrorChanged();
}

void HistoryRecorder::onResultChanged(const QUuid& id)
{
    const std::optional<ServerResult> result = m_monitor.result(id);
    if (!result) {
        m_started.remove(id);
        m_recorded.remove(id);
        return;
    }
    if (result->refreshing) {
        if (!m_started.contains(id))
            m_started[id].start();
        return;
    }
    // A finished refresh is known by its new finish time; other writes (a since adopted from
    // the history) are not results.
    if (!result->lastChecked || m_recorded.value(id) == *result->lastChecked)
        return;
    m_recorded.insert(id, *result->lastChecked);
    const QElapsedTimer started = m_started.take(id);
    const qint64 durationMs = started.isValid() ? started.elapsed() : 0;
    const std::optional<ServerProfile> profile = m_monitor.profile(id);
    const QString name = profile ? profile->name : QString();
    HistoryObservation observation =
        historyObservation(name, *result, m_monitor.intervalMinutes(), durationMs);
    observation.server = id;
    m_writer->record(std::move(observation));
}

} // namespace corvane
