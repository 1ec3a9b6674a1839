/*
 * Merges a profile's required services into a health report and builds the service lists a panel
 * shows. applyServicePolicy looks each required name up among the report's services, first entry
 * per name. It adds one failed check for each name that is not running, unless the report already
 * holds a check with that id. discoveredServices merges the reported services with placeholders
 * for required ones the agent left out. shownServices then filters that merged list by the
 * profile.
 */
#include "monitor/ServicePolicy.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// The section and group name of the added checks, and the prefix that picks out checks already
// carrying one of their ids.
const QString kRequiredSection = QStringLiteral("Required services");

// First entry wins when an agent lists a name twice.
QHash<QString, DiscoveredService>
servicesByName(const std::optional<QList<DiscoveredService>>& list)
{
    QHash<QString, DiscoveredService> byName;
    if (list)
        for (const DiscoveredService& service : *list)
            if (!byName.contains(service.name))
                byName.insert(service.name, service);
    return byName;
}

} // namespace

HealthReport applyServicePolicy(const HealthReport& report, const ServerProfile& profile)
{
    const QHash<QString, DiscoveredService> byName = servicesByName(report.services);
    // Only a check whose section starts like ours can have the id of one added here
    // ("Required services/Required: x"); skipping the rest keeps big reports cheap.
    QSet<QString> present;
    for (const HealthCheck& check : report.checks)
        if (check.section.startsWith(kRequiredSection))
            present.insert(check.id());

    QList<HealthCheck> added;
    QSet<QString> seen;
    // A name listed twice in the profile yields one check.
    for (const QString& name : profile.requiredServices) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        QString detail;
        if (const auto it = byName.constFind(name); it != byName.constEnd()) {
            // Only the exact state "running" passes; any other state ends up in the check's detail
            // through title().
            if (it->state == QLatin1String("running"))
                continue;
            detail = it->title();
        } else {
            detail = QStringLiteral("Not reported by monitoring agent");
        }
        HealthCheck candidate{QStringLiteral("Required: ") + name, HealthStatus::fail, detail,
                              kRequiredSection};
        // A report that already has a check with this id, such as one the policy was applied to
        // before, gets no second copy, so a second application adds nothing.
        if (present.contains(candidate.id()))
            continue;
        added.append(candidate);
    }
    // With nothing missing, the report's contents come back unchanged.
    if (added.isEmpty())
        return report;

    HealthReport out = report;
    QStringList missing;
    for (const HealthCheck& check : added) {
        out.checks.append(check);
        missing.append(check.name);
    }
    out.groups.append(HealthGroup{kRequiredSection, HealthStatus::fail, missing});
    // The fail count grows by one per added check: two added to 3 gives 5.
    out.counts.fail = saturatingAdd(out.counts.fail, added.size());
    // Any missing required service fails the whole report, whatever it was before.
    out.overall = HealthStatus::fail;
    return out;
}

QList<DiscoveredService> discoveredServices(const ServerProfile& profile,
                                            const std::optional<QList<DiscoveredService>>& reported)
{
    QList<DiscoveredService> services;
    QSet<QString> names;
    // Reported names keep their first entry only, as servicesByName does.
    if (reported)
        for (const DiscoveredService& service : *reported)
            if (!names.contains(service.name)) {
                names.insert(service.name);
                services.append(service);
            }
    for (const QString& name : profile.requiredServices)
        if (!names.contains(name)) {
            names.insert(name);
            // A required service the agent did not list appears as not installed.
            services.append(DiscoveredService{name, QStringLiteral("not_installed"),
                                              QStringLiteral("Not reported by agent")});
        }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps the merged order among names the collator ties, such as names that
    // differ only in case.
    std::stable_sort(services.begin(), services.end(),
                     [&](const DiscoveredService& a, const DiscoveredService& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return services;
}

QList<DiscoveredService> shownServices(const ServerProfile& profile,
                                       const QList<DiscoveredService>& discovered)
{
    QList<DiscoveredService> shown;
    // Required services always show, even when not installed; the others show only with discovery
    // on and when installed.
    for (const DiscoveredService& service : discovered)
        if (profile.requiredServices.contains(service.name) ||
            (profile.discoverServices && service.state != QLatin1String("not_installed")))
            shown.append(service);
    return shown;
}

} // namespace corvane
