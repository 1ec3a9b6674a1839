/*
 * Serves health checks as list rows, with extra roles for detail, symbol, colour and id. setChecks
 * resets the model when the sequence of section and name pairs differs. Otherwise it copies only
 * the changed checks and signals each run of them.
 */
#include "gui/diagnostics/CheckListModel.h"

#include "gui/kit/ViewKit.h"

#include <algorithm>

namespace corvane {

int CheckListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_checks.size());
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const
{
    // rowCount() without a parent gives the full count, so a stale index past the end yields an
    // empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HealthCheck& check = m_checks.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return visibleText(check.name);
    case Qt::AccessibleTextRole:
        return check.detail.isEmpty() ? check.name
                                      : check.name + QStringLiteral(", ") + check.detail;
    case Qt::ToolTipRole:
        // The row shows one line of the detail; all of it is here, as plain text.
        return viewkit::plainToolTip(check.detail);
    case DetailRole:
        return visibleText(check.detail);
    case SymbolRole:
        return symbol(check.status);
    case ColorRoleRole:
        return colorRoleName(color(check.status));
    case ColorValueRole:
        return static_cast<int>(color(check.status));
    case IdRole:
        return check.id();
    default:
        return {};
    }
}

bool CheckListModel::setChecks(const QList<HealthCheck>& checks)
{
    // Rows are matched by section and name only; a changed status or detail under the same pair
    // counts as an in-place update.
    const bool sameRows = checks.size() == m_checks.size() &&
                          std::equal(checks.cbegin(), checks.cend(), m_checks.cbegin(),
                                     [](const HealthCheck& a, const HealthCheck& b) {
                                         return a.section == b.section && a.name == b.name;
                                     });
    if (!sameRows) {
        beginResetModel();
        m_checks = checks;
        endResetModel();
        return true;
    }
    // One signal per run of changed rows.
    qsizetype first = -1;
    // The loop runs one past the end so that a run reaching the last row is still closed and
    // signalled. Example: with rows 1, 2 and 4 of five changed, it emits dataChanged(1, 2) at i =
    // 3 and (4, 4) at i = 5.
    for (qsizetype i = 0; i <= checks.size(); ++i) {
        const bool changed = i < checks.size() && !(checks.at(i) == m_checks.at(i));
        if (changed) {
            m_checks[i] = checks.at(i);
            if (first < 0)
                first = i;
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
            first = -1;
        }
    }
    return false;
}

} // namespace corvane
