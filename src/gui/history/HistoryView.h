#pragma once

#include "gui/history/HistoryTexts.h"
#include "history/HistoryQuery.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QTreeWidget;

namespace corvane {

class ElidedLabel;
class HistoryStrip;
class ServerMonitor;

// The content of the History window: per server a timeline of the chosen range with its
// availability and count of problems, and the list of status changes. It reads the history
// through a HistoryQuery, only while shown: once on showing, after a range change, and once
// after each round of refreshes ends.
class HistoryView : public QWidget
{
    Q_OBJECT

public:
    // `recording` is false while keeping history is switched off.
    HistoryView(ServerMonitor& monitor, const QString& path, bool recording,
                QWidget* parent = nullptr);

    [[nodiscard]] HistoryQuery& query() const { return *m_query; }
    // Keeping history was switched on or off while the window is open.
    void setRecording(bool recording);
    [[nodiscard]] texts::HistoryRange range() const { return m_range; }
    void setRange(texts::HistoryRange range);
    // The answer drawn last.
    [[nodiscard]] const HistorySnapshot& shown() const { return m_shown; }
    [[nodiscard]] HistoryStrip* strip(const QUuid& server) const;
    [[nodiscard]] QTreeWidget* eventList() const { return m_events; }
    [[nodiscard]] QScrollArea* serverArea() const { return m_serverArea; }

    void copyAsCsv() const;

    // After the refreshes end, the writer thread needs a moment to commit what they found.
    static constexpr int settleMs = 300;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ServerLine
    {
        ElidedLabel* name = nullptr;
        HistoryStrip* strip = nullptr;
        QLabel* availability = nullptr;
        QLabel* problems = nullptr;
    };

    void requery();
    void scheduleRequery();
    void apply(const HistorySnapshot& snapshot);
    void applyServers(const HistorySnapshot& snapshot);
    void applyEvents(const HistorySnapshot& snapshot);

    ServerMonitor& m_monitor;
    bool m_recording;
    HistoryQuery* m_query = nullptr;
    texts::HistoryRange m_range = texts::HistoryRange::day;
    HistorySnapshot m_shown;
    QComboBox* m_rangeChooser = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_span = nullptr;
    QScrollArea* m_serverArea = nullptr;
    QGridLayout* m_serverGrid = nullptr;
    QHash<QUuid, ServerLine> m_lines;
    QTreeWidget* m_events = nullptr;
    QPushButton* m_copy = nullptr;
    QTimer* m_settle = nullptr;
};

} // namespace corvane
