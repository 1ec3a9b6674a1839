/*
 * Keeps a list model of the monitor's server profiles in step with ServerMonitor's signals. The
 * constructor copies the servers and the selection, builds the id-to-row index and connects each
 * monitor signal to a dataChanged that covers only the roles depending on it. data answers profile
 * roles from the row copy and computes the rest at each call from the monitor's result, snooze and
 * clock. followServers brings m_rows to a new server list by removing, moving, inserting and
 * updating rows in that order, then rebuilds m_rowOf, which indexOf and touchRow depend on.
 */
#include "gui/panel/FleetModel.h"

#include "gui/kit/Presentation.h"
#include "gui/panel/AlertTexts.h"
#include "gui/panel/PanelTexts.h"

#include "monitor/ServerMonitor.h"

#include <QSet>

#include <algorithm>

namespace corvane {

FleetModel::FleetModel(ServerMonitor& monitor, QObject* parent)
    : QAbstractListModel(parent), m_monitor(monitor), m_rows(monitor.servers()),
      m_selected(monitor.selectedID())
{
    // m_rowOf must match m_rows before any signal can reach touchRow.
    reindex();
    connect(&m_monitor, &ServerMonitor::serversChanged, this, &FleetModel::followServers);
    connect(&m_monitor, &ServerMonitor::resultChanged, this, [this](const QUuid& id) {
        // Name and host stay: a filter on them has nothing to match again.
        touchRow(id,
                 {StatusRole, SymbolRole, ColorRoleRole, SummaryRole, UptimeRole, LastCheckedRole,
                  SinceRole, StaleMarkRole, ErrorRole, HintRole, RefreshingRole, Qt::ToolTipRole,
                  Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
    });
    connect(&m_monitor, &ServerMonitor::selectedIDChanged, this, [this] {
        const std::optional<QUuid> before = m_selected;
        m_selected = m_monitor.selectedID();
        // Only the old and the new selected rows change, and only SelectedRole; an unchanged id
        // emits nothing.
        if (before == m_selected)
            return;
        const QList<int> roles = {SelectedRole};
        if (before)
            touchRow(*before, roles);
        if (m_selected)
            touchRow(*m_selected, roles);
    });
    connect(&m_monitor, &ServerMonitor::intervalMinutesChanged, this, [this] {
        // The interval moves the staleness mark, and the accessible description includes that
        // mark.
        touchAll({StaleMarkRole, Qt::AccessibleDescriptionRole});
    });
    connect(&m_monitor.alerts(), &AlertCenter::snoozesChanged, this, [this] {
        // Every row is touched, since the signal does not say which server's snooze changed.
        touchAll({SnoozedRole, SnoozeMarkRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
    });
}

int FleetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QModelIndex FleetModel::indexOf(const QUuid& id) const
{
    const auto at = m_rowOf.constFind(id);
    // An id that is not listed gives an invalid index.
    return at == m_rowOf.cend() ? QModelIndex() : index(*at);
}

QUuid FleetModel::idAt(int row) const
{
    // A row out of range gives a null QUuid.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QUuid();
}

QVariant FleetModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ServerProfile& profile = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return profile.id;
    case Qt::DisplayRole:
    case NameRole:
        // The display text and NameRole are the same.
        return visibleText(profile.name);
    case HostRole:
        return visibleText(profile.host);
    case SearchRole:
        // Name and host as stored, without visibleText, with a newline between them.
        return profile.name + QLatin1Char('\n') + profile.host;
    case SelectedRole:
        return profile.id == m_selected;
    case EnabledRole:
        return profile.enabled;
    default:
        break;
    }

    const auto found = m_monitor.results().constFind(profile.id);
    // A server with no result yet gets nullopt; the text helpers take the optional and handle that
    // case themselves.
    const std::optional<ServerResult> result =
        found == m_monitor.results().cend() ? std::nullopt : std::optional(*found);
    const bool refreshing = result && result->refreshing;
    // Counts are shown only for a finished report. The summary lambda dereferences the report, so
    // it is called only when counts is true.
    const bool counts = !refreshing && result && result->report;
    // An Alertmanager entry counts its alerts rather than its good checks.
    const auto summary = [&] {
        return result->report->alerts ? texts::alertSummaryText(*result->report->alerts)
                                      : texts::okCountText(*result->report);
    };
    const auto snoozeMark = [&] {
        return texts::rowSnoozeMark(m_monitor.alerts().snooze(profile.id), m_monitor.now());
    };
    switch (role) {
    case StatusRole:
        return texts::serverStatusTitle(result);
    case SymbolRole:
        return texts::rowSymbol(result);
    case ColorRoleRole:
        // The colour role travels as an int inside the QVariant.
        return static_cast<int>(texts::rowColor(profile, result));
    case SummaryRole:
        return counts ? summary() : QString();
    case UptimeRole:
        return counts ? texts::rowUptimeText(*result->report).value_or(QString()) : QString();
    case LastCheckedRole:
        return texts::lastCheckedLine(result, m_monitor.now());
    case SinceRole:
        return texts::sinceLine(result, m_monitor.now()).value_or(QString());
    case StaleMarkRole:
        return texts::rowStaleMark(result, m_monitor.intervalMinutes(), m_monitor.now())
            .value_or(QString());
    case SnoozedRole:
        return m_monitor.alerts().snooze(profile.id).has_value();
    case SnoozeMarkRole:
        return snoozeMark().value_or(QString());
    case ErrorRole:
        return result && result->error ? *result->error : QString();
    case HintRole:
        return texts::errorHintText(result).value_or(QString());
    case RefreshingRole:
        return refreshing;
    case Qt::ToolTipRole: {
        const QDateTime now = m_monitor.now();
        // The last-checked line, then the since line and the snooze mark, each on its own line
        // when present.
        QString tip = texts::lastCheckedLine(result, now);
        if (const std::optional<QString> since = texts::sinceLine(result, now))
            tip += QLatin1Char('\n') + *since;
        if (const std::optional<QString> mark = snoozeMark())
            tip += QLatin1Char('\n') + *mark;
        return tip;
    }
    case Qt::AccessibleTextRole: {
        // The raw profile name, then the status. The summary follows only when counts is true, and
        // the snooze mark only when the server is snoozed.
        QString text = profile.name + QStringLiteral(", ") + texts::serverStatusTitle(result);
        if (counts)
            text += QStringLiteral(", ") + summary();
        if (const std::optional<QString> mark = snoozeMark())
            text += QStringLiteral(", ") + *mark;
        return text;
    }
    case Qt::AccessibleDescriptionRole: {
        const QDateTime now = m_monitor.now();
        const QString checked = texts::lastCheckedLine(result, now);
        const std::optional<QString> mark =
            texts::rowStaleMark(result, m_monitor.intervalMinutes(), now);
        // With a stale mark the description reads "<mark>. <last checked>"; otherwise it is the
        // last-checked line alone.
        return mark ? *mark + QStringLiteral(". ") + checked : checked;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> FleetModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    // Role-name based views address the roles by these keys.
    names.insert({{IdRole, "id"},
                  {NameRole, "name"},
                  {HostRole, "host"},
                  {StatusRole, "status"},
                  {SymbolRole, "symbol"},
                  {ColorRoleRole, "colorRole"},
                  {SummaryRole, "summary"},
                  {UptimeRole, "uptime"},
                  {LastCheckedRole, "lastChecked"},
                  {SinceRole, "since"},
                  {StaleMarkRole, "staleMark"},
                  {SnoozedRole, "snoozed"},
                  {SnoozeMarkRole, "snoozeMark"},
                  {ErrorRole, "error"},
                  {HintRole, "hint"},
                  {RefreshingRole, "refreshing"},
                  {SelectedRole, "selected"},
                  {EnabledRole, "enabled"},
                  {SearchRole, "search"}});
    return names;
}

void FleetModel::touchTimes()
{
    // Each of these roles reads the monitor's clock. The accessible text is included because it
    // carries the snooze mark.
    touchAll({SinceRole, LastCheckedRole, StaleMarkRole, SnoozeMarkRole, Qt::ToolTipRole,
              Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
}

void FleetModel::touchRow(const QUuid& id, const QList<int>& roles)
{
    const auto at = m_rowOf.constFind(id);
    // An id with no row emits nothing.
    if (at == m_rowOf.cend())
        return;
    const QModelIndex changed = index(*at);
    Q_EMIT dataChanged(changed, changed, roles);
}

void FleetModel::touchAll(const QList<int>& roles)
{
    // With no rows there is no valid index(0) to signal.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), roles);
}

void FleetModel::reindex()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows.at(i).id, i);
}

void FleetModel::followServers()
{
    const QList<ServerProfile>& next = m_monitor.servers();
    QSet<QUuid> nextIds;
    nextIds.reserve(next.size());
    for (const ServerProfile& p : next)
        nextIds.insert(p.id);
    const bool shared = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                    [&](const ServerProfile& p) { return nextIds.contains(p.id); });
    // With no id in common and both lists non-empty, a single reset is emitted. An empty old list
    // instead reaches the insertion loop as one run, and an empty new list reaches the removal
    // loop as one run.
    if (!shared && !m_rows.isEmpty() && !next.isEmpty()) {
        beginResetModel();
        m_rows = next;
        reindex();
        endResetModel();
        return;
    }

    // Removed servers, a run of neighbours at a time, from the end so positions hold.
    for (int last = static_cast<int>(m_rows.size()) - 1; last >= 0; --last) {
        if (nextIds.contains(m_rows.at(last).id))
            continue;
        // Walks back from the dropped row to the start of its run of dropped rows. With rows A B C
        // D and A D kept, last 2 finds first 1, rows 1 to 2 go, and scanning resumes below B.
        int first = last;
        while (first > 0 && !nextIds.contains(m_rows.at(first - 1).id))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        // The loop's decrement then continues just below the removed run.
        last = first;
    }

    // The kept servers in their new order. A row that sits where another belongs either goes
    // to its own place (it was moved down) or makes way for the one that belongs here.
    QSet<QUuid> kept;
    for (const ServerProfile& p : std::as_const(m_rows))
        kept.insert(p.id);
    // The ids kept after removal, in the new list's order. m_rows now holds exactly these ids, so
    // both lists are the same length.
    QList<QUuid> order;
    for (const ServerProfile& p : next)
        if (kept.contains(p.id))
            order.append(p.id);
    for (int pos = 0; pos < order.size();) {
        if (m_rows.at(pos).id == order.at(pos)) {
            ++pos;
            continue;
        }
        // The next row is the one wanted here, so this row belongs lower and moves to its own
        // index in order. Qt's destination counts before removal, hence to + 1. Rows A B C with
        // order B C A give a move of 0 to 2, then B sits at 0.
        if (pos + 1 < m_rows.size() && m_rows.at(pos + 1).id == order.at(pos)) {
            const int to = static_cast<int>(order.indexOf(m_rows.at(pos).id));
            beginMoveRows({}, pos, pos, {}, to + 1);
            m_rows.move(pos, to);
            endMoveRows();
            continue;
        }
        // Otherwise the wanted row is further down and is brought up to pos. It is always found,
        // because order holds only ids that are in m_rows. Rows A B C with order C A B move C from
        // 2 to 0.
        int from = pos + 1;
        while (m_rows.at(from).id != order.at(pos))
            ++from;
        beginMoveRows({}, from, from, {}, pos);
        m_rows.move(from, pos);
        endMoveRows();
        ++pos;
    }

    // Added servers, a run of neighbours at a time.
    for (int pos = 0; pos < next.size();) {
        // pos may pass the end of m_rows when servers are added at the end.
        if (pos < m_rows.size() && m_rows.at(pos).id == next.at(pos).id) {
            ++pos;
            continue;
        }
        int end = pos;
        // After the moves every mismatch starts a run of added ids. With rows A B and next A X Y
        // B, X and Y are inserted as rows 1 to 2, and B then matches at 3.
        while (end < next.size() && !kept.contains(next.at(end).id))
            ++end;
        beginInsertRows({}, pos, end - 1);
        for (int i = pos; i < end; ++i)
            m_rows.insert(i, next.at(i));
        endInsertRows();
        pos = end;
    }

    // Edited profiles.
    for (int i = 0; i < next.size(); ++i) {
        // Ids and order now equal next's, so comparing by index finds profiles whose stored values
        // differ. dataChanged with no roles marks every role of that row.
        if (m_rows.at(i) == next.at(i))
            continue;
        m_rows[i] = next.at(i);
        Q_EMIT dataChanged(index(i), index(i));
    }
    // m_rowOf is rebuilt only here; during the steps above it still holds the old positions.
    reindex();
}

} // namespace corvane
