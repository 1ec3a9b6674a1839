#pragma once

#include "monitor/Problems.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>

namespace corvane {

// The fleet's problems as rows of four columns: server, what, since when, snoozed. A new list
// with the same rows in the same order changes the cells in place, so the selection and the
// scroll position survive a refresh; any other list resets the model.
class ProblemListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        serverColumn,
        whatColumn,
        sinceColumn,
        snoozeColumn,
        columns
    };
    enum Role
    {
        IdRole = Qt::UserRole + 1,
    };

    explicit ProblemListModel(QObject* parent = nullptr);

    void setProblems(const QList<Problem>& problems, const QDateTime& now);
    [[nodiscard]] const QList<Problem>& problems() const { return m_problems; }
    [[nodiscard]] const QDateTime& drawnAt() const { return m_now; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

private:
    QList<Problem> m_problems;
    QDateTime m_now;
};

} // namespace corvane
