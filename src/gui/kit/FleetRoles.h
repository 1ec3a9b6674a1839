#pragma once

#include <Qt>

namespace corvane {

// The roles of the fleet model (one row per server, in the monitor's order), for views and
// proxies of it in any window; the model itself lives with the panel.
struct FleetRoles
{
    enum Role
    {
        IdRole = Qt::UserRole + 1, // QUuid
        NameRole,                  // the name as shown (escaped)
        HostRole,                  // the host as shown (escaped)
        StatusRole,                // the status title ("OK", "Warning", "Unknown")
        SymbolRole,                // symbol name of the row's icon
        ColorRoleRole,             // int: the icon's ColorRole
        SummaryRole,               // the count of good checks; empty while not shown
        UptimeRole,                // the uptime; empty while not shown
        LastCheckedRole,           // when the server was last asked
        SinceRole,                 // since when its status holds; empty before a result
        StaleMarkRole,             // the mark of an old report; empty while fresh
        SnoozedRole,               // bool: its alerts are snoozed
        SnoozeMarkRole,            // the mark of a snoozed server; empty when not snoozed
        ErrorRole,                 // the latest refresh's error; empty without one
        HintRole,                  // what to do about the error; empty without one
        RefreshingRole,            // bool
        SelectedRole,              // bool: the selected server
        EnabledRole,               // bool: monitoring is on
        SearchRole,                // name and host, what a filter matches
        NextRole                   // the first role a proxy may add
    };
};

} // namespace corvane
