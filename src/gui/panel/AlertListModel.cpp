/*
 * Serves one Alertmanager entry's alerts to list views, one row per alert. Display, tooltip and
 * accessible texts are built at each call from the alert and the stored time m_now. setContent
 * keeps the rows when the same list comes again and only signals the roles that depend on m_now;
 * any other list resets the model. The decoration is the severity tone's symbol, drawn in the
 * paused colour when the alert is silenced.
 */
#include "gui/panel/AlertListModel.h"

#include "gui/kit/Presentation.h"
#include "gui/panel/PanelTexts.h"

#include "gui/kit/Symbols.h"
#include "records/AlertmanagerAlerts.h"

namespace corvane {

void AlertListModel::setContent(const QList<ReportedAlert>& alerts, const QDateTime& now)
{
    // With an equal list the rows keep their place. If the time is also unchanged, or there are no
    // rows to signal, nothing is emitted; an empty list leaves m_now as it was.
    if (alerts == m_alerts) {
        if (now == m_now || m_alerts.isEmpty())
            return;
        m_now = now;
        // Only these three roles read m_now, so decoration, SilencedRole and SeverityRole are not
        // asked for again.
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_alerts.size()) - 1),
                           {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::ToolTipRole});
        return;
    }
    // A changed list replaces every row at once rather than being compared row by row.
    beginResetModel();
    m_alerts = alerts;
    m_now = now;
    endResetModel();
}

void AlertListModel::clear()
{
    // Clearing an empty model emits no reset; m_now is left as it was.
    if (m_alerts.isEmpty())
        return;
    beginResetModel();
    m_alerts.clear();
    endResetModel();
}

int AlertListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_alerts.size());
}

QVariant AlertListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of other models, child indexes and rows at or beyond rowCount, so at() below
    // is in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ReportedAlert& alert = m_alerts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Two lines: the title, then the detail line measured against m_now.
        return texts::alertTitleText(alert) + QLatin1Char('\n') +
               texts::alertDetailLine(alert, m_now);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return texts::alertAccessibleText(alert, m_now);
    case Qt::DecorationRole: {
        const Tone look = tone(alertStatus(alert.severity));
        // A silenced alert keeps its symbol, muted like a snoozed server's.
        return symbols::icon(look.symbol, isSilenced(alert) ? pausedColor() : look.color);
    }
    case SilencedRole:
        return isSilenced(alert);
    case SeverityRole:
        return alert.severity;
    default:
        return {};
    }
}

} // namespace corvane
