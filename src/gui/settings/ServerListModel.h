#pragma once

#include "gui/kit/FleetRoles.h"

#include <QIdentityProxyModel>
#include <QUuid>

#include <functional>

namespace corvane {

// The fleet model's rows as the settings window lists them: name, server icon, paused mark.
// Dragging rows within the list hands the dragged positions and the drop offset, both counted
// before the move, to the mover; the rows follow once the monitor publishes its new order.
class ServerListModel : public QIdentityProxyModel
{
    Q_OBJECT

public:
    enum Role
    {
        IdRole = FleetRoles::IdRole,       // QUuid
        PausedRole = FleetRoles::NextRole, // bool: monitoring is off for the profile
    };

    using Mover = std::function<void(const QList<qsizetype>& from, qsizetype to)>;

    // fleet: the fleet model (its roles in FleetRoles), which outlives this proxy.
    ServerListModel(QAbstractItemModel& fleet, Mover mover, QObject* parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] Qt::DropActions supportedDropActions() const override;
    [[nodiscard]] Qt::DropActions supportedDragActions() const override;
    [[nodiscard]] QStringList mimeTypes() const override;
    [[nodiscard]] QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Ours to answer, not the fleet model's (a proxy would ask it).
    [[nodiscard]] bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                       int column, const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    [[nodiscard]] QModelIndex indexOf(const QUuid& id) const;

    static constexpr auto mimeType = "application/x-corvane-server-rows";

private:
    Mover m_mover;
};

} // namespace corvane
