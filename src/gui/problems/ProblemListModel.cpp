/*
 * Presents the fleet's problems as a flat four-column table. setProblems compares the new list
 * with the old one by server and by what, ignoring times. When the rows match, it replaces them
 * and signals a change to every cell, so views keep their selection and scroll position. Otherwise
 * it resets the model. Each cell is derived in data() from the stored Problem and the time stored
 * alongside it, so "since" and snooze texts reflect the moment the list was set, not the moment it
 * is painted.
 */
#include "gui/problems/ProblemListModel.h"

#include "gui/kit/Palette.h"
#include "gui/kit/Presentation.h"
#include "gui/kit/Symbols.h"
#include "gui/kit/ViewKit.h"
#include "gui/panel/AlertTexts.h"

#include <algorithm>

namespace corvane {

namespace {

// The same row: the same server and the same trouble, whatever its times now say.
bool sameRows(const QList<Problem>& a, const QList<Problem>& b)
{
    // std::equal over both ranges also fails when the lengths differ, so an added or removed row
    // counts as different.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Problem& x, const Problem& y) {
                          // A problem whose times changed but whose server and what did not counts
                          // as the same row.
                          return x.server == y.server && x.what == y.what;
                      });
}

} // namespace

ProblemListModel::ProblemListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProblemListModel::setProblems(const QList<Problem>& problems, const QDateTime& now)
{
    // Stored before either branch so that cells redrawn in place use the new time as well.
    m_now = now;
    if (sameRows(m_problems, problems)) {
        m_problems = problems;
        // An empty list has no cells to report, and index(-1, …) would be invalid.
        if (!m_problems.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_problems.size()) - 1, columns - 1));
        return;
    }
    // A different list resets the model, which drops the views' selection.
    beginResetModel();
    m_problems = problems;
    endResetModel();
}

int ProblemListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_problems.size());
}

int ProblemListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::columns;
}

QVariant ProblemListModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end of the list return an empty value instead of reading out of bounds.
    if (!index.isValid() || index.row() >= m_problems.size())
        return {};
    const Problem& problem = m_problems.at(index.row());
    // IdRole carries the server's QUuid; the view uses it to say which server was chosen.
    if (role == IdRole)
        return QVariant::fromValue(problem.server);
    if (role == Qt::AccessibleTextRole)
        return texts::problemAccessibleText(problem, m_now);
    // Only the server column carries the severity icon.
    if (role == Qt::DecorationRole && index.column() == serverColumn)
        return symbols::icon(symbol(problem.severity), color(problem.severity));
    if (role == Qt::ToolTipRole) {
        // Tooltips guess at rich text; a server's name must read as typed.
        const QString shown = data(index, Qt::DisplayRole).toString();
        // An empty cell gets no tooltip.
        return shown.isEmpty() ? QVariant() : QVariant(viewkit::plainToolTip(shown));
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case serverColumn:
        return texts::problemServerText(problem);
    case whatColumn:
        return visibleText(problem.what);
    case sinceColumn:
        return texts::problemSinceText(problem, m_now);
    case snoozeColumn:
        return texts::problemSnoozeText(problem, m_now);
    default:
        return {};
    }
}

QVariant ProblemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the column titles are provided; vertical headers and other roles are empty.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case serverColumn:
        return tr("Server");
    case whatColumn:
        return tr("Problem");
    case sinceColumn:
        return tr("Since");
    case snoozeColumn:
        return tr("Alerts");
    default:
        return {};
    }
}

} // namespace corvane
