#pragma once

#include "gui/kit/FleetRoles.h"
#include "records/ServerProfile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace corvane {

class ServerMonitor;

// The monitor's servers with their latest results, one row per server in the monitor's order,
// for every view that lists the fleet. A result that changes touches its row alone, a reorder
// moves rows and an added or removed server inserts or removes one; the model is reset only when
// the whole list is replaced by one with no server in common. Texts are computed when asked for,
// against the monitor's clock, so a view that paints nothing asks for nothing.
class FleetModel : public QAbstractListModel, public FleetRoles
{
    Q_OBJECT

public:
    explicit FleetModel(ServerMonitor& monitor, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QModelIndex indexOf(const QUuid& id) const;
    [[nodiscard]] QUuid idAt(int row) const;

    // Rows whose times are shown relative to now, or marked old, are asked for again.
    void touchTimes();

private:
    void followServers();
    void touchRow(const QUuid& id, const QList<int>& roles = {});
    void touchAll(const QList<int>& roles = {});
    void reindex();

    ServerMonitor& m_monitor;
    // The rows as the views know them; brought to the monitor's list one step at a time.
    QList<ServerProfile> m_rows;
    QHash<QUuid, int> m_rowOf;
    std::optional<QUuid> m_selected;
};

} // namespace corvane
