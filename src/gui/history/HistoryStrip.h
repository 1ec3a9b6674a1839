#pragma once

#include "history/HistoryRecords.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace corvane {

// One server's timeline over the chosen range: a bar of status colours from the range's start
// (left) to now (right), time nobody observed hatched in grey.
class HistoryStrip : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryStrip(QWidget* parent = nullptr);

    void setSegments(const QDateTime& from, const QDateTime& to,
                     const QList<HistorySegment>& segments);
    [[nodiscard]] const QList<HistorySegment>& segments() const { return m_segments; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The fill of one status, or of unknown time, as the strip and its legend draw it.
    static void fill(QPainter& painter, const QRectF& rect, std::optional<HealthStatus> status,
                     const QPalette& palette);
    [[nodiscard]] static QPixmap swatch(std::optional<HealthStatus> status, int side,
                                        const QPalette& palette, qreal ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QDateTime m_from;
    QDateTime m_to;
    QList<HistorySegment> m_segments;
};

} // namespace corvane
