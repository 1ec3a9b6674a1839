#pragma once

#include "records/HealthReport.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

namespace corvane {

// The selected Alertmanager entry's alerts, one row each, in the order the entry reported them
// (worst first). Rows change in place: the same alerts again only move their times.
class AlertListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        SilencedRole = Qt::UserRole + 1, // bool: muted by a silence
        SeverityRole,                    // the severity label as reported
    };

    using QAbstractListModel::QAbstractListModel;

    void setContent(const QList<ReportedAlert>& alerts, const QDateTime& now);
    void clear();

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const QList<ReportedAlert>& alerts() const { return m_alerts; }

private:
    QList<ReportedAlert> m_alerts;
    QDateTime m_now;
};

} // namespace corvane
