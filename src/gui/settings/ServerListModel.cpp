/*
 * Passes the fleet model through row for row and maps its name and enabled roles to the roles a
 * list view asks for, adding a paused flag. It also handles dragging rows within the list:
 * mimeData packs the dragged row numbers into a byte array, and dropMimeData unpacks them, checks
 * them against the current row count, works out the target position and hands both to the mover.
 * The drop changes no row itself; the view sees the new order once the source model reports it.
 * indexOf finds a row by its id.
 */
#include "gui/settings/ServerListModel.h"

#include "gui/kit/Symbols.h"
#include "gui/kit/ViewKit.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

namespace corvane {

ServerListModel::ServerListModel(QAbstractItemModel& fleet, Mover mover, QObject* parent)
    : QIdentityProxyModel(parent), m_mover(std::move(mover))
{
    setSourceModel(&fleet);
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    // Only valid top-level indexes of this model get an answer; any other index gives an empty
    // variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto fleet = [&](int fleetRole) { return QIdentityProxyModel::data(index, fleetRole); };
    switch (role) {
    case Qt::DisplayRole:
        return fleet(FleetRoles::NameRole);
    case Qt::ToolTipRole:
        return viewkit::plainToolTip(fleet(FleetRoles::NameRole).toString());
    case Qt::AccessibleTextRole: {
        const QString name = fleet(FleetRoles::NameRole).toString();
        // A paused profile named "web" is read out as "web, paused".
        return fleet(FleetRoles::EnabledRole).toBool() ? name : name + QStringLiteral(", paused");
    }
    case Qt::DecorationRole:
        return symbols::icon(QStringLiteral("server.rack"), QPalette::WindowText);
    case PausedRole:
        return !fleet(FleetRoles::EnabledRole).toBool();
    case Qt::AccessibleDescriptionRole:
        // Gives an empty variant for this role rather than passing it on to the fleet model.
        return {};
    default:
        // Every other role, IdRole included, comes unchanged from the fleet model.
        return fleet(role);
    }
}

Qt::ItemFlags ServerListModel::flags(const QModelIndex& index) const
{
    // Drops land between rows, never on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

Qt::DropActions ServerListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ServerListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList ServerListModel::mimeTypes() const
{
    return {QString::fromLatin1(mimeType)};
}

QMimeData* ServerListModel::mimeData(const QModelIndexList& indexes) const
{
    // qint64 gives the streamed rows a fixed width whatever size int has on the platform.
    QList<qint64> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < rowCount())
            rows.append(index.row());
    // Sorted and without duplicates: indexes for rows 3, 1 and 3 give the list [1, 3].
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), bytes);
    return data;
}

bool ServerListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int /*row*/,
                                      int /*column*/, const QModelIndex& /*parent*/) const
{
    // Only the action and the format are checked here; the row numbers are checked when the drop
    // happens.
    return action == Qt::MoveAction && data && data->hasFormat(QString::fromLatin1(mimeType));
}

bool ServerListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                   int /*column*/, const QModelIndex& parent)
{
    if (action != Qt::MoveAction || !data || !data->hasFormat(QString::fromLatin1(mimeType)))
        return false;
    QList<qint64> rows;
    QDataStream in(data->data(QString::fromLatin1(mimeType)));
    in >> rows;
    // A payload that cannot be read, or one that holds no rows, refuses the drop.
    if (in.status() != QDataStream::Ok || rows.isEmpty())
        return false;
    const int count = rowCount();
    // A drop on a row (not between two) goes before it; on empty space, to the end.
    int to = row;
    if (to < 0)
        to = parent.isValid() ? parent.row() : count;
    // Keeps the target within the list: row 9 in a list of 5 rows becomes 5.
    to = std::clamp(to, 0, count);
    QList<qsizetype> from;
    for (const qint64 r : std::as_const(rows)) {
        // Rows from a list that has changed since the drag began are not ours to move.
        if (r < 0 || r >= count)
            return false;
        from.append(qsizetype(r));
    }
    // Dragging row 0 into the gap between rows 2 and 3 hands the mover from {0} and to 3, both
    // counted before the move.
    m_mover(from, to);
    // The monitor has reordered its list and the rows have moved with it: nothing for the view
    // to remove afterwards.
    return true;
}

QModelIndex ServerListModel::indexOf(const QUuid& id) const
{
    // A linear scan that returns the first row whose id matches, or an invalid index when none
    // does.
    for (int row = 0; row < rowCount(); ++row)
        if (index(row, 0).data(IdRole).toUuid() == id)
            return index(row, 0);
    return {};
}

} // namespace corvane
