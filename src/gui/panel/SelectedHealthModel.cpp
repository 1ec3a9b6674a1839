/*
 * Shows one selected server as a flat list. Row 0 is the uptime. When there are discovered
 * services, a services heading, one row per service and a groups heading come next. Every
 * remaining row is one health group of the report. The model keeps its own copies of the profile's
 * required service names, the report and the services. setContent replaces them through a model
 * reset only when something differs, and clear empties them. Each row's kind is worked out by
 * arithmetic on servicesStart() and groupsStart().
 */
#include "gui/panel/SelectedHealthModel.h"

#include "gui/panel/PanelTexts.h"

namespace corvane {

void SelectedHealthModel::setContent(const ServerProfile& profile, const HealthReport& report,
                                     const QList<DiscoveredService>& services)
{
    // When the content is equal the reset is skipped, since a reset invalidates every index, and
    // views drop their current item and selection.
    if (m_present && m_required == profile.requiredServices && m_services == services &&
        m_report == report)
        return;
    // All four assignments sit inside one reset, so views re-read the rows only once the content
    // is consistent.
    beginResetModel();
    m_present = true;
    m_required = profile.requiredServices;
    m_report = report;
    m_services = services;
    endResetModel();
}

void SelectedHealthModel::clear()
{
    // Clearing a model that is already empty emits no reset.
    if (!m_present)
        return;
    beginResetModel();
    m_present = false;
    m_required.clear();
    m_report = {};
    m_services.clear();
    endResetModel();
}

int SelectedHealthModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so no row has children; without content there are no rows at all.
    if (parent.isValid() || !m_present)
        return 0;
    return groupsStart() + static_cast<int>(m_report.groups.size());
}

SelectedHealthModel::Kind SelectedHealthModel::kind(int row) const
{
    if (row == 0)
        return Kind::uptime;
    // With services present, row 1 is the heading, rows from 2 up to groupsStart() - 2 are
    // services and groupsStart() - 1 is the groups heading. For example, with groupsStart() at 5,
    // rows 2 and 3 are services and row 4 is the heading.
    if (!m_services.isEmpty()) {
        if (row == 1)
            return Kind::servicesHeading;
        if (row < groupsStart() - 1)
            return Kind::service;
        if (row == groupsStart() - 1)
            return Kind::groupsHeading;
    }
    // Without services, every row after the uptime row is a group, and no headings are shown.
    return Kind::group;
}

std::optional<DiscoveredService> SelectedHealthModel::service(int row) const
{
    // Kind is checked before indexing, so headings, the uptime row and out-of-range rows give
    // nullopt instead of reaching at().
    if (row < 0 || row >= rowCount() || kind(row) != Kind::service)
        return std::nullopt;
    return m_services.at(row - servicesStart());
}

std::optional<HealthGroup> SelectedHealthModel::group(int row) const
{
    if (row < 0 || row >= rowCount() || kind(row) != Kind::group)
        return std::nullopt;
    return m_report.groups.at(row - groupsStart());
}

int SelectedHealthModel::rowOf(Kind which, const QString& name) const
{
    // Returns the first row whose service or group has this name, so duplicates resolve to the
    // earliest. Any other kind, or a name that is not found, gives -1.
    if (which == Kind::service) {
        for (qsizetype i = 0; i < m_services.size(); ++i)
            if (m_services.at(i).name == name)
                return servicesStart() + static_cast<int>(i);
    } else if (which == Kind::group) {
        for (qsizetype i = 0; i < m_report.groups.size(); ++i)
            if (m_report.groups.at(i).name == name)
                return groupsStart() + static_cast<int>(i);
    }
    return -1;
}

QVariant SelectedHealthModel::data(const QModelIndex& index, int role) const
{
    // An index past the current rows, for example one held from before a reset, yields an empty
    // variant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const Kind k = kind(row);
    // KindRole is answered for every kind, before the switch on kind.
    if (role == KindRole)
        return static_cast<int>(k);
    switch (k) {
    case Kind::uptime:
        switch (role) {
        case Qt::DisplayRole:
            return tr("Uptime");
        case ValueRole:
            return texts::uptimeValue(m_report);
        case SymbolRole:
            return QStringLiteral("clock.arrow.circlepath");
        case ColorRoleRole:
            return colorRoleName(ColorRole::secondary);
        case ColorValueRole:
            return static_cast<int>(ColorRole::secondary);
        case Qt::AccessibleTextRole:
            // The accessible text joins the label and the value, so a screen reader reads both.
            return tr("Uptime ") + texts::uptimeValue(m_report);
        }
        break;
    case Kind::servicesHeading:
    case Kind::groupsHeading:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return k == Kind::servicesHeading ? tr("SERVICES") : tr("HEALTH GROUPS");
        break;
    case Kind::service: {
        const DiscoveredService& s = m_services.at(row - servicesStart());
        switch (role) {
        case Qt::DisplayRole:
            // The display shows the name through visibleText, while the accessible text uses the
            // name as stored.
            return visibleText(s.name);
        case ValueRole:
            return s.title();
        case SymbolRole:
            return serviceSymbol(s);
        case ColorRoleRole:
            return colorRoleName(serviceColor(s));
        case ColorValueRole:
            return static_cast<int>(serviceColor(s));
        case RequiredRole:
            // This is true when the name is among the profile's requiredServices as copied at the
            // last setContent.
            return m_required.contains(s.name);
        case Qt::AccessibleTextRole:
            return s.name + QLatin1Char(' ') + s.title();
        }
        break;
    }
    case Kind::group: {
        const HealthGroup& g = m_report.groups.at(row - groupsStart());
        switch (role) {
        case Qt::DisplayRole:
            return visibleText(g.name);
        case ValueRole:
            // A group's value, symbol and colour all derive from its status.
            return title(g.status);
        case SymbolRole:
            return symbol(g.status);
        case ColorRoleRole:
            return colorRoleName(color(g.status));
        case ColorValueRole:
            return static_cast<int>(color(g.status));
        case Qt::AccessibleTextRole:
            return g.name + QLatin1Char(' ') + title(g.status);
        }
        break;
    }
    }
    // A role that a kind does not answer falls through to an empty QVariant.
    return {};
}

} // namespace corvane
