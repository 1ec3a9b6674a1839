#pragma once

#include "records/HealthReport.h"
#include "records/ServerProfile.h"

#include <QAbstractListModel>

#include <optional>

namespace corvane {

// The selected server's uptime, services and health groups as one list of rows, so that a
// report of any size is shown by a view that only lays out and paints the rows in sight.
class SelectedHealthModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Kind
    {
        uptime,
        servicesHeading,
        service,
        groupsHeading,
        group
    };
    enum Role
    {
        KindRole = Qt::UserRole + 1,
        ValueRole,      // uptime value, service title or group status title
        SymbolRole,     // symbol name
        ColorRoleRole,  // colour role name of the symbol (and of the status text of groups)
        RequiredRole,   // service rows: the profile requires it
        ColorValueRole, // the same colour as the enum value, for painting
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows only when something shown differs, so that a refresh that brings the
    // same report again costs a comparison and no relayout.
    void setContent(const ServerProfile& profile, const HealthReport& report,
                    const QList<DiscoveredService>& services);
    void clear();

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    [[nodiscard]] Kind kind(int row) const;
    [[nodiscard]] std::optional<DiscoveredService> service(int row) const;
    [[nodiscard]] std::optional<HealthGroup> group(int row) const;
    [[nodiscard]] const HealthReport& report() const { return m_report; }
    // The row of the service or group with that name; -1 when there is none.
    [[nodiscard]] int rowOf(Kind kind, const QString& name) const;

private:
    [[nodiscard]] int servicesStart() const { return m_services.isEmpty() ? -1 : 2; }
    [[nodiscard]] int groupsStart() const
    {
        return m_services.isEmpty() ? 1 : 3 + static_cast<int>(m_services.size());
    }

    bool m_present = false;
    QStringList m_required;
    HealthReport m_report;
    QList<DiscoveredService> m_services;
};

} // namespace corvane
