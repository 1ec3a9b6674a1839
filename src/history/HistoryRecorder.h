#pragma once

#include "history/HistoryRecords.h"
#include "monitor/StoredSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace corvane {

class HistoryWriter;
class ServerMonitor;
class SettingsStore;
struct ServerResult;

// What the history keeps of one finished refresh.
[[nodiscard]] HistoryObservation historyObservation(const QString& name, const ServerResult& result,
                                                    qint64 intervalMinutes, qint64 durationMs);

// Keeps the user's record of their servers: watches the monitor's results and hands every
// finished refresh to the writer thread. Monitoring never waits for it and never stops because
// of it; when the file cannot be written, saveError says why until a write succeeds. It follows
// the monitor's number of days as it changes: 0 stops the writer, any other starts one.
class HistoryRecorder : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString path;
        qint64 keepDays = settingsDefault::historyKeepDays;
    };

    HistoryRecorder(ServerMonitor& monitor, Options options, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    // False when keeping history is switched off (0 days).
    [[nodiscard]] bool isRecording() const { return m_writer != nullptr; }
    [[nodiscard]] qint64 keepDays() const { return m_keepDays; }
    // What is queued is written first, under the old number; then the writer starts over with
    // the new one, which prunes at its first write.
    void setKeepDays(qint64 days);
    [[nodiscard]] QString path() const { return m_options.path; }
    // Empty while history is saved; else the reason, first line only.
    [[nodiscard]] QString saveError() const { return m_saveError; }
    // Where a damaged history file was put aside; empty when none was.
    [[nodiscard]] QString movedAside() const { return m_movedAside; }

    // Waits until the writer has tried everything handed to it: for tests and benchmarks; the
    // answers it sends arrive with the next turn of the event loop.
    void flush();

Q_SIGNALS:
    void saveErrorChanged();
    void movedAsideChanged();
    void recordingChanged();

private:
    void onResultChanged(const QUuid& id);
    void setSaveError(const QString& error);
    void startWriter();

    ServerMonitor& m_monitor;
    const Options m_options;
    qint64 m_keepDays;
    QString m_saveError;
    QString m_movedAside;
    // Per server: when its running refresh started, and the finish time last handed on.
    QHash<QUuid, QElapsedTimer> m_started;
    QHash<QUuid, QDateTime> m_recorded;
    std::unique_ptr<HistoryWriter> m_writer;
};

} // namespace corvane
