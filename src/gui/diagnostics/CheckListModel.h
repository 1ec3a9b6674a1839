#pragma once

#include "records/HealthReport.h"

#include <QAbstractListModel>
#include <QList>

namespace corvane {

// The checks of one report as list rows, in the report's order. A new list of the same checks
// in the same order updates the changed rows in place, so a selection and the scroll position
// survive a refresh.
class CheckListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        DetailRole = Qt::UserRole + 1, // QString
        SymbolRole,                    // QString: the status symbol's name
        ColorRoleRole,                 // QString: the status colour role's name
        IdRole,                        // QString: section "/" name
        ColorValueRole,                // int: the status colour role, for painting
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] const HealthCheck& check(int row) const { return m_checks.at(row); }
    // True when the rows were replaced rather than updated in place.
    bool setChecks(const QList<HealthCheck>& checks);

private:
    QList<HealthCheck> m_checks;
};

} // namespace corvane
