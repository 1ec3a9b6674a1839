/*
 * Turns the monitor's finished refreshes into history observations and queues them on a background
 * writer. onResultChanged times each refresh from its first refreshing notice to its new
 * lastChecked, then builds and hands on the observation. The writer's callbacks are posted back to
 * this object's thread, where sinces go to the monitor and errors and moved-aside paths update the
 * properties. Changing the kept days destroys the writer and starts a new one, or none for 0.
 */
#include "history/HistoryRecorder.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryWriter.h"
#include "monitor/ServerMonitor.h"
#include "platform/SettingsStore.h"

#include <QMetaObject>

#include <algorithm>

namespace corvane {

HistoryObservation historyObservation(const QString& name, const ServerResult& result,
                                      qint64 intervalMinutes, qint64 durationMs)
{
    HistoryObservation observation;
    // An unset check time becomes an invalid QDateTime.
    observation.at = result.lastChecked.value_or(QDateTime());
    observation.name = name;
    observation.status = result.status();
    if (result.error) {
        // For example, "timeout\ndetails" keeps only "timeout"; problems are gathered only when
        // there is no error.
        observation.error = result.error->section(QLatin1Char('\n'), 0, 0).trimmed();
    } else if (result.report) {
        for (const HealthCheck& check : result.report->checks)
            if (check.status != HealthStatus::ok)
                observation.problems.append(check.name);
        // Sorted and deduplicated, so the same failing checks give an equal list from one result
        // to the next.
        observation.problems.sort();
        observation.problems.removeDuplicates();
    }
    observation.durationMs = durationMs;
    // An interval below one minute counts as one, so 0 gives 60000 ms and intervalMs is never
    // zero.
    observation.intervalMs = std::max<qint64>(1, intervalMinutes) * 60 * 1000;
    observation.since = result.since;
    return observation;
}

HistoryRecorder::HistoryRecorder(ServerMonitor& monitor, Options options, QObject* parent)
    : QObject(parent), m_monitor(monitor), m_options(std::move(options)),
      m_keepDays(m_options.keepDays)
{
    connect(&m_monitor, &ServerMonitor::resultChanged, this, &HistoryRecorder::onResultChanged);
    connect(&m_monitor, &ServerMonitor::historyKeepDaysChanged, this,
            [this] { setKeepDays(m_monitor.historyKeepDays()); });
    startWriter();
}

void HistoryRecorder::startWriter()
{
    // Off: nothing recorded, and what was kept stays as it is.
    if (m_keepDays <= 0)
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
    m_writer = std::make_unique<HistoryWriter>(m_options.path, m_keepDays, std::move(reports));
}

void HistoryRecorder::setKeepDays(qint64 days)
{
    // Kept within 0..historyKeepDaysTop; for example, -3 becomes 0, which stops recording.
    days = std::clamp<qint64>(days, 0, historyKeepDaysTop);
    if (days == m_keepDays)
        return;
    // Read before the writer is replaced, so recordingChanged fires only on a switch between on
    // and off, not on a change between two nonzero values.
    const bool was = isRecording();
    m_keepDays = days;
    // Its destructor writes what is queued and joins the thread.
    m_writer.reset();
    startWriter();
    // Not writing, nothing can fail to be written.
    if (!isRecording())
        setSaveError(QString());
    if (was != isRecording())
        Q_EMIT recordingChanged();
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
    if (!m_writer)
        return;
    // A server without a result loses its start timer and its last finish time.
    if (!result) {
        m_started.remove(id);
        m_recorded.remove(id);
        return;
    }
    // Only the first refreshing notice starts the timer; later ones during the same refresh leave
    // it running.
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
    // take also clears the start, so the next refresh is timed from its own start; a result that
    // arrives with no refreshing notice gets a duration of 0.
    const QElapsedTimer started = m_started.take(id);
    const qint64 durationMs = started.isValid() ? started.elapsed() : 0;
    const std::optional<ServerProfile> profile = m_monitor.profile(id);
    // A server without a profile is recorded with an empty name.
    const QString name = profile ? profile->name : QString();
    HistoryObservation observation =
        historyObservation(name, *result, m_monitor.intervalMinutes(), durationMs);
    observation.server = id;
    if (m_writer)
        m_writer->record(std::move(observation));
}

} // namespace corvane
