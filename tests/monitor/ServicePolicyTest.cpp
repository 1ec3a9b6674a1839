/*
 * Checks the required-services policy, which adds a failing check for each required service that
 * the report does not show running, and the monitor's views built on stored results: services
 * listed for a profile and for the selection, the fleet-wide status, counts and offline count, and
 * the selection lookups. Most tests are data-driven: each _data function builds rows from the
 * helpers below and its partner fetches them. start() seeds profiles into a fixture, waits for the
 * monitor's runs to settle and only then replaces its results, so every view reads exactly the
 * state a row chose. init and cleanup rebuild the fixture around each test.
 */
#include "MonitorFixture.h"
#include "Printers.h"

#include "monitor/HealthEvaluation.h"
#include "monitor/ServicePolicy.h"

#include <QTest>

#include <algorithm>
#include <limits>

using namespace corvane;
using namespace corvane::test;

// Registered so these optionals can serve as QTest data columns; Server is registered further
// down, after its definition.
Q_DECLARE_METATYPE(std::optional<QList<corvane::DiscoveredService>>)
Q_DECLARE_METATYPE(std::optional<QUuid>)

namespace {

// Section and group name for the policy's added checks; an existing check only counts as carried
// when it sits in this section.
const QString kSection = QStringLiteral("Required services");
// Detail of an added check whose service is absent from the report's list, or when the report has
// no list at all.
const QString kNotReported = QStringLiteral("Not reported by monitoring agent");

DiscoveredService service(const char* name, const char* state, const char* detail = "")
{
    return {QString::fromUtf8(name), QString::fromUtf8(state), QString::fromUtf8(detail)};
}

// The entry the monitor's service lists are expected to show for a required service that the
// report does not list.
DiscoveredService placeholder(const char* name)
{
    return service(name, "not_installed", "Not reported by agent");
}

// A report with every optional field filled, so that a changed copy shows what it dropped.
HealthReport report(std::optional<QList<DiscoveredService>> services,
                    HealthStatus overall = HealthStatus::ok, HealthCounts counts = {3, 1, 0})
{
    HealthReport r;
    r.host = QStringLiteral("web-1");
    r.generatedAt = QStringLiteral("2024-05-01T10:00:00Z");
    r.uptimeSeconds = 86400;
    r.overall = overall;
    r.counts = counts;
    // One group carrying the overall status, so any group the policy adds is the last one.
    r.groups = {HealthGroup{QStringLiteral("System"), overall, {}}};
    r.checks = {HealthCheck{QStringLiteral("Disk"), HealthStatus::ok, QStringLiteral("12% used"),
                            QStringLiteral("System")}};
    r.diagnostics = QStringLiteral("agent 2.1");
    r.services = std::move(services);
    return r;
}

HealthCheck required(const QString& service, const QString& detail)
{
    // Each added check fails, with the service name after the prefix and its section fixed to
    // kSection.
    return {QStringLiteral("Required: ") + service, HealthStatus::fail, detail, kSection};
}

// What the policy gives when it adds these checks.
HealthReport withAdded(HealthReport r, const QList<HealthCheck>& added)
{
    QStringList missing;
    for (const HealthCheck& check : added) {
        r.checks.append(check);
        missing.append(check.name);
    }
    // Names go in the order given, and the group is appended even when one named kSection already
    // exists, as the row for an existing group expects.
    r.groups.append(HealthGroup{kSection, HealthStatus::fail, missing});
    // Plain addition; rows near the 64-bit limit overwrite fail afterwards through failuresAt
    // instead of relying on this sum.
    r.counts.fail += added.size();
    r.overall = HealthStatus::fail;
    return r;
}

// The added checks may come in any order; the group's list follows the checks. Sorts both so
// that reports compare whatever order was chosen.
HealthReport addedInNameOrder(HealthReport r, qsizetype originalChecks)
{
    // Nothing was added, or there is no group to sort: compared as it is.
    if (r.checks.size() <= originalChecks || r.groups.isEmpty())
        return r;
    // Only checks past originalChecks are sorted, so the report's own keep their order; e.g. added
    // postgres then nginx become nginx, postgres, and the last group's names are sorted the same
    // way.
    std::sort(r.checks.begin() + originalChecks, r.checks.end(),
              [](const HealthCheck& a, const HealthCheck& b) { return a.name < b.name; });
    r.groups.last().missing.sort();
    return r;
}

// One profile and its outcome, for the fleet views.
struct Server
{
    bool enabled = true;
    // Whether the profile has a stored result at all; false leaves it out of the results map.
    bool hasResult = false;
    // Status of the report kept in the result; empty means no report.
    std::optional<HealthStatus> reported;
    HealthCounts counts;
    // The last run ended in an error, stored as a connection message.
    bool failed = false;
    bool refreshing = false;
};

Server noResult(bool enabled = true)
{
    return {enabled, false, {}, {}, false, false};
}
// A stored result with refreshing set but neither report nor error, as while a first run is still
// open.
Server firstRefreshRunning()
{
    return {true, true, {}, {}, false, true};
}
Server reported(HealthStatus status, HealthCounts counts, bool enabled = true)
{
    return {enabled, true, status, counts, false, false};
}
// An error with no report: the server never answered.
Server unreachable(bool enabled = true)
{
    return {enabled, true, {}, {}, true, false};
}
// An error beside an older report, whose counts the fleet views still use.
Server unreachableAfter(HealthStatus status, HealthCounts counts)
{
    return {true, true, status, counts, true, false};
}
Server refreshingAfter(HealthStatus status, HealthCounts counts)
{
    return {true, true, status, counts, false, true};
}

ServerResult resultOf(const Server& server)
{
    ServerResult result;
    // Counts live only inside a report, so a Server with no reported status contributes no counts
    // whatever its counts field holds.
    if (server.reported) {
        HealthReport r;
        r.overall = *server.reported;
        r.counts = server.counts;
        result.report = r;
    }
    if (server.failed)
        result.error = QStringLiteral("Connection refused");
    // Set only for a finished run, meaning a report or an error; the value is the real current
    // time.
    if (server.reported || server.failed)
        result.lastChecked = QDateTime::currentDateTimeUtc();
    result.refreshing = server.refreshing;
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Server)

class ServicePolicyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void policy_data();
    void policy();
    void discoveredServices_data();
    void discoveredServices();
    void discoveredServicesOfUnknownProfile();
    void selectedServices_data();
    void selectedServices();
    void fleetViews_data();
    void fleetViews();
    void selectionViews_data();
    void selectionViews();

private:
    // A settled monitor over these profiles whose results are then replaced by results.
    [[nodiscard]] bool start(const QList<ServerProfile>& profiles,
                             const QHash<QUuid, ServerResult>& results);

    // Rebuilt by init for each test, so profiles seeded in one test never reach another.
    std::unique_ptr<MonitorFixture> m_fixture;
    // Set only by start; tests that never call it, such as policy, leave it null.
    std::unique_ptr<ServerMonitor> m_monitor;
};

void ServicePolicyTest::init()
{
    m_fixture = std::make_unique<MonitorFixture>();
}

void ServicePolicyTest::cleanup()
{
    // start() let every run finish; the results put in afterwards are not to be waited on.
    m_monitor.reset();
    // The monitor goes first, before the fixture that made it.
    m_fixture.reset();
}

bool ServicePolicyTest::start(const QList<ServerProfile>& profiles,
                              const QHash<QUuid, ServerResult>& results)
{
    // Profiles are seeded before make so the monitor starts out with them.
    m_fixture->seedProfiles(profiles);
    m_monitor = m_fixture->make();
    // A monitor whose runs do not settle makes the calling test fail through its QVERIFY.
    if (!settle(*m_monitor))
        return false;
    // Replacing results only after settling means no finished run can overwrite the row's chosen
    // state.
    m_monitor->setResults(results);
    return true;
}

void ServicePolicyTest::policy_data()
{
    QTest::addColumn<HealthReport>("input");
    QTest::addColumn<QStringList>("requiredServices");
    QTest::addColumn<bool>("discover");
    QTest::addColumn<HealthReport>("expected");

    const QStringList nginx{QStringLiteral("nginx")};
    const QString n = QStringLiteral("nginx");
    const QString pg = QStringLiteral("postgres");

    const HealthReport noList = report(std::nullopt);
    // Neither a missing list nor discovery turned off spares a required service: both rows add the
    // same two failing checks.
    QTest::newRow("no service list, two required")
        << noList << QStringList{n, pg} << true
        << withAdded(noList, {required(n, kNotReported), required(pg, kNotReported)});
    QTest::newRow("no service list, discovery off")
        << noList << QStringList{n, pg} << false
        << withAdded(noList, {required(n, kNotReported), required(pg, kNotReported)});
    const HealthReport emptyList = report(QList<DiscoveredService>{});
    // An empty list counts the same as no list.
    QTest::newRow("empty service list")
        << emptyList << nginx << true << withAdded(emptyList, {required(n, kNotReported)});

    const HealthReport running = report(QList{service("nginx", "running")});
    // A service running under its exact name adds nothing, not even a group.
    QTest::newRow("running") << running << nginx << true << running;
    const HealthReport capital = report(QList{service("nginx", "Running")});
    // States compare exactly, so Running with a capital is not running and falls to the Unknown
    // title.
    QTest::newRow("Running with a capital")
        << capital << nginx << true << withAdded(capital, {required(n, QStringLiteral("Unknown"))});
    // Each other state maps to a title used as the check's detail; an empty state gives Unknown.
    for (const auto& [state, title] :
         {std::pair{"stopped", "Stopped"}, std::pair{"failed", "Failed"},
          std::pair{"not_installed", "Not installed"}, std::pair{"disabled", "Disabled"},
          std::pair{"", "Unknown"}}) {
        const HealthReport r = report(QList{service("nginx", state)});
        QTest::addRow("state \"%s\"", state)
            << r << nginx << true << withAdded(r, {required(n, QString::fromUtf8(title))});
    }
    // Names compare exactly too, so Nginx does not stand for nginx and the detail is the
    // not-reported one.
    const HealthReport otherCase = report(QList{service("Nginx", "running")});
    QTest::newRow("name in other case is another service")
        << otherCase << nginx << true << withAdded(otherCase, {required(n, kNotReported)});

    const HealthReport warnRunning =
        report(QList{service("nginx", "running")}, HealthStatus::warn, {2, 1, 0});
    // With nothing added the report comes back as it came, its warning and counts included.
    QTest::newRow("all running keeps the report's own warning")
        << warnRunning << nginx << true << warnRunning;
    const HealthReport critical = report(std::nullopt, HealthStatus::fail, {1, 0, 2});
    QTest::newRow("nothing required, critical report")
        << critical << QStringList() << true << critical;
    // The critical report's two failures become three, and its overall stays fail.
    QTest::newRow("failures add to the report's own")
        << critical << nginx << true << withAdded(critical, {required(n, kNotReported)});

    // A check named Required: nginx in kSection counts as carried, so nginx is not added again;
    // with postgres also required, only postgres is added.
    HealthReport carried = report(std::nullopt);
    carried.checks.append(required(n, QStringLiteral("from the agent")));
    QTest::newRow("check already carried") << carried << nginx << true << carried;
    QTest::newRow("one of two already carried") << carried << QStringList{n, pg} << true
                                                << withAdded(carried, {required(pg, kNotReported)});
    // The same name outside kSection does not count, so nginx is still added.
    HealthReport otherSection = report(std::nullopt);
    otherSection.checks.append(HealthCheck{
        QStringLiteral("Required: nginx"), HealthStatus::ok, {}, QStringLiteral("Web")});
    QTest::newRow("same check name in another section")
        << otherSection << nginx << true << withAdded(otherSection, {required(n, kNotReported)});
    HealthReport group = report(std::nullopt);
    group.groups.append(HealthGroup{kSection, HealthStatus::ok, {}});
    QTest::newRow("group of that name already there")
        << group << nginx << true << withAdded(group, {required(n, kNotReported)});

    // A service required twice gets one check.
    QTest::newRow("required twice")
        << noList << QStringList{n, n} << true << withAdded(noList, {required(n, kNotReported)});
    // Running nginx adds nothing; stopped redis gets the Stopped title, not its reported detail;
    // cron, absent from the list, gets the not-reported detail.
    const HealthReport mixed =
        report(QList{service("nginx", "running"), service("redis", "stopped", "exit 1")});
    QTest::newRow("running, stopped and unreported")
        << mixed << QStringList{n, QStringLiteral("redis"), QStringLiteral("cron")} << true
        << withAdded(mixed, {required(QStringLiteral("redis"), QStringLiteral("Stopped")),
                             required(QStringLiteral("cron"), kNotReported)});
    // Fields the policy does not touch, such as schema, pass through unchanged.
    const HealthReport schema2 = [] {
        HealthReport r = report(std::nullopt);
        r.schema = 2;
        return r;
    }();
    QTest::newRow("schema kept") << schema2 << nginx << true
                                 << withAdded(schema2, {required(n, kNotReported)});

    // A server can report any count; adding to it must not wrap to a negative number.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const auto failuresAt = [](HealthReport r, qint64 fail) {
        r.counts.fail = fail;
        return r;
    };
    const HealthReport fewFailures = report(std::nullopt, HealthStatus::fail, {0, 0, 1});
    // kMax failures plus one added check stays at kMax instead of wrapping.
    QTest::newRow("failures at the 64-bit limit stay there")
        << failuresAt(fewFailures, kMax) << nginx << true
        << failuresAt(withAdded(fewFailures, {required(n, kNotReported)}), kMax);
    // kMax minus one plus two added checks also stops at kMax.
    QTest::newRow("two added one below the limit")
        << failuresAt(fewFailures, kMax - 1) << QStringList{n, pg} << true
        << failuresAt(
               withAdded(fewFailures, {required(n, kNotReported), required(pg, kNotReported)}),
               kMax);
}

void ServicePolicyTest::policy()
{
    QFETCH(HealthReport, input);
    QFETCH(QStringList, requiredServices);
    QFETCH(bool, discover);
    QFETCH(HealthReport, expected);
    ServerProfile profile = lettered(QLatin1Char('A'));
    profile.requiredServices = requiredServices;
    profile.discoverServices = discover;

    const HealthReport actual = applyServicePolicy(input, profile);
    // Only when the policy added a group: its names must match the added checks in the order
    // appended, checked before sorting could hide a difference.
    if (actual.groups.size() > input.groups.size()) {
        // The group lists the added checks by name, in their order.
        QStringList added;
        for (qsizetype i = input.checks.size(); i < actual.checks.size(); ++i)
            added << actual.checks.at(i).name;
        QCOMPARE(actual.groups.last().missing, added);
    }
    QCOMPARE(addedInNameOrder(actual, input.checks.size()),
             addedInNameOrder(expected, input.checks.size()));
}

void ServicePolicyTest::discoveredServices_data()
{
    QTest::addColumn<QString>("outcome"); // none, error, report, error beside report
    QTest::addColumn<std::optional<QList<DiscoveredService>>>("reported");
    QTest::addColumn<QStringList>("requiredServices");
    QTest::addColumn<QList<DiscoveredService>>("expected");
    using Services = std::optional<QList<DiscoveredService>>;
    const QString withReport = QStringLiteral("report");

    // A missing required service gets a placeholder among the reported ones, and the list is
    // sorted ignoring case: apache, Cron, sshd.
    QTest::newRow("required service the agent lacks")
        << withReport << Services(QList{service("sshd", "running"), service("Cron", "stopped")})
        << QStringList{QStringLiteral("apache")}
        << QList{placeholder("apache"), service("Cron", "stopped"), service("sshd", "running")};
    // With no stored result the list comes from the required names alone, still sorted.
    QTest::newRow("no result yet") << QStringLiteral("none") << Services()
                                   << QStringList{QStringLiteral("redis"), QStringLiteral("apache")}
                                   << QList{placeholder("apache"), placeholder("redis")};
    QTest::newRow("error only") << QStringLiteral("error") << Services()
                                << QStringList{QStringLiteral("x")} << QList{placeholder("x")};
    // No list and nothing required gives an empty list rather than placeholders.
    QTest::newRow("report without service list, nothing required")
        << withReport << Services() << QStringList() << QList<DiscoveredService>();
    QTest::newRow("report without service list")
        << withReport << Services() << QStringList{QStringLiteral("y")} << QList{placeholder("y")};
    // A required service the report lists keeps its own state and detail; only absent ones become
    // placeholders.
    QTest::newRow("required and stopped stays as reported")
        << withReport << Services(QList{service("nginx", "stopped", "since 3h")})
        << QStringList{QStringLiteral("nginx")} << QList{service("nginx", "stopped", "since 3h")};
    QTest::newRow("required and not installed stays as reported")
        << withReport << Services(QList{service("nginx", "not_installed", "no unit")})
        << QStringList{QStringLiteral("nginx")}
        << QList{service("nginx", "not_installed", "no unit")};
    QTest::newRow("required twice, missing")
        << withReport << Services() << QStringList{QStringLiteral("zed"), QStringLiteral("zed")}
        << QList{placeholder("zed")};
    // Case-insensitive order puts Alpha before beta and cache before Delta, with the placeholder
    // sorted in among reported names.
    QTest::newRow("sorted ignoring case")
        << withReport
        << Services(QList{service("beta", "running"), service("Alpha", "running"),
                          service("gamma", "running"), service("Delta", "failed")})
        << QStringList{QStringLiteral("cache")}
        << QList{service("Alpha", "running"), service("beta", "running"), placeholder("cache"),
                 service("Delta", "failed"), service("gamma", "running")};
    // A report kept beside a later error still supplies the services.
    QTest::newRow("older report beside an error")
        << QStringLiteral("error beside report") << Services(QList{service("sshd", "running")})
        << QStringList() << QList{service("sshd", "running")};
}

void ServicePolicyTest::discoveredServices()
{
    using Services = std::optional<QList<DiscoveredService>>;
    QFETCH(QString, outcome);
    QFETCH(Services, reported);
    QFETCH(QStringList, requiredServices);
    QFETCH(QList<DiscoveredService>, expected);
    ServerProfile profile = lettered(QLatin1Char('A'));
    profile.requiredServices = requiredServices;

    QHash<QUuid, ServerResult> results;
    // Outcome names choose fields by substring, so error beside report sets both an error and a
    // report.
    if (outcome != QLatin1String("none")) {
        ServerResult result;
        if (outcome.contains(QLatin1String("report"))) {
            // A default report carrying only the services list under test.
            result.report = HealthReport{};
            result.report->services = reported;
        }
        if (outcome.contains(QLatin1String("error")))
            result.error = QStringLiteral("Connection refused");
        results.insert(profile.id, result);
    }
    QVERIFY(start({profile}, results));
    QCOMPARE(m_monitor->discoveredServices(profile.id), expected);
}

void ServicePolicyTest::discoveredServicesOfUnknownProfile()
{
    const ServerProfile profile = lettered(QLatin1Char('A'));
    // Even an outcome kept for the unknown id gives nothing without its profile.
    ServerResult stray;
    stray.report = HealthReport{};
    stray.report->services = QList{service("sshd", "running")};
    // Only A is a profile; the stored result sits under Z's id.
    QVERIFY(start({profile}, {{idOf(QLatin1Char('Z')), stray}}));
    QCOMPARE(m_monitor->discoveredServices(idOf(QLatin1Char('Z'))), QList<DiscoveredService>());
}

void ServicePolicyTest::selectedServices_data()
{
    QTest::addColumn<QList<DiscoveredService>>("reported");
    QTest::addColumn<QStringList>("requiredServices");
    QTest::addColumn<bool>("discover");
    QTest::addColumn<QStringList>("expected");
    const QList<DiscoveredService> mix{service("sshd", "running"),
                                       service("mysql", "not_installed"),
                                       service("cron", "stopped"), service("nginx", "running")};

    // With discovery off only the required names appear, reported or not.
    QTest::newRow("discovery off, one required reported")
        << mix << QStringList{QStringLiteral("nginx")} << false
        << QStringList{QStringLiteral("nginx")};
    QTest::newRow("discovery off, one required not reported")
        << mix << QStringList{QStringLiteral("apache")} << false
        << QStringList{QStringLiteral("apache")};
    QTest::newRow("discovery off, nothing required")
        << mix << QStringList() << false << QStringList();
    // With discovery on every reported service shows except those whose state is not_installed, in
    // name order.
    QTest::newRow("discovery on hides optional services not installed")
        << mix << QStringList() << true
        << QStringList{QStringLiteral("cron"), QStringLiteral("nginx"), QStringLiteral("sshd")};
    // A required service shows even when its state is not_installed.
    QTest::newRow("discovery on shows a required service not installed")
        << mix << QStringList{QStringLiteral("mysql")} << true
        << QStringList{QStringLiteral("cron"), QStringLiteral("mysql"), QStringLiteral("nginx"),
                       QStringLiteral("sshd")};
    // A required service the report lacks is added among the others in name order.
    QTest::newRow("discovery on shows a missing required service")
        << mix << QStringList{QStringLiteral("apache")} << true
        << QStringList{QStringLiteral("apache"), QStringLiteral("cron"), QStringLiteral("nginx"),
                       QStringLiteral("sshd")};
    // Only the exact lower-case state hides a service, so NOT_INSTALLED stays listed.
    QTest::newRow("only the exact state hides")
        << QList{service("x", "NOT_INSTALLED")} << QStringList() << true
        << QStringList{QStringLiteral("x")};
}

void ServicePolicyTest::selectedServices()
{
    QFETCH(QList<DiscoveredService>, reported);
    QFETCH(QStringList, requiredServices);
    QFETCH(bool, discover);
    QFETCH(QStringList, expected);
    // The selected profile is the second, so the first's services must not leak in.
    ServerProfile other = lettered(QLatin1Char('A'));
    other.requiredServices = {QStringLiteral("other")};
    ServerProfile profile = lettered(QLatin1Char('B'));
    profile.requiredServices = requiredServices;
    profile.discoverServices = discover;
    ServerResult result;
    result.report = HealthReport{};
    result.report->services = reported;
    // Only B gets a stored result, so A contributes nothing but its required name.
    QVERIFY(start({other, profile}, {{profile.id, result}}));
    m_monitor->select(profile.id);

    QStringList names;
    for (const DiscoveredService& service : m_monitor->selectedServices())
        names << service.name;
    QCOMPARE(names, expected);

    // Nothing selected, or a selection that names no profile: nothing to show.
    m_monitor->setSelectedID(std::nullopt);
    QCOMPARE(m_monitor->selectedServices(), QList<DiscoveredService>());
    m_monitor->setSelectedID(idOf(QLatin1Char('Z')));
    QCOMPARE(m_monitor->selectedServices(), QList<DiscoveredService>());
}

void ServicePolicyTest::fleetViews_data()
{
    QTest::addColumn<QList<Server>>("servers");
    QTest::addColumn<HealthStatus>("status");
    QTest::addColumn<HealthCounts>("aggregate");
    QTest::addColumn<qint64>("offline");
    using S = HealthStatus;

    // With no enabled profile the fleet is warn, not ok, and every sum is zero.
    QTest::newRow("no profiles") << QList<Server>() << S::warn << HealthCounts{} << qint64(0);
    // Disabled profiles are left out entirely, their failures included.
    QTest::newRow("only disabled, failing ones")
        << QList{unreachable(false), reported(S::fail, {0, 0, 4}, false)} << S::warn
        << HealthCounts{} << qint64(0);
    // An error with no report counts as one failure and one server offline.
    QTest::newRow("never answered")
        << QList{unreachable()} << S::fail << HealthCounts{0, 0, 1} << qint64(1);
    QTest::newRow("healthy beside a disabled failing one")
        << QList{reported(S::ok, {5, 0, 0}), unreachable(false)} << S::ok << HealthCounts{5, 0, 0}
        << qint64(0);
    // A first refresh still running is neither offline nor a failure, but holds the fleet at warn.
    QTest::newRow("first refresh still running")
        << QList{firstRefreshRunning()} << S::warn << HealthCounts{} << qint64(0);
    QTest::newRow("no result") << QList{noResult()} << S::warn << HealthCounts{} << qint64(0);
    // Any enabled profile without an outcome holds the fleet at warn even when the rest are ok.
    QTest::newRow("healthy and no result") << QList{reported(S::ok, {2, 0, 0}), noResult()}
                                           << S::warn << HealthCounts{2, 0, 0} << qint64(0);
    // An error beside an older report uses that report's counts and adds no failure of its own,
    // yet the status is fail and the server is offline.
    QTest::newRow("unreachable keeps its older counts")
        << QList{unreachableAfter(S::warn, {2, 1, 3})} << S::fail << HealthCounts{2, 1, 3}
        << qint64(1);
    // A refresh over a kept report keeps that report's status and counts.
    QTest::newRow("refreshing keeps the previous status")
        << QList{refreshingAfter(S::ok, {4, 0, 0})} << S::ok << HealthCounts{4, 0, 0} << qint64(0);
    // The worst status wins and counts add field by field.
    QTest::newRow("healthy and warning")
        << QList{reported(S::ok, {3, 0, 0}), reported(S::warn, {1, 2, 0})} << S::warn
        << HealthCounts{4, 2, 0} << qint64(0);
    QTest::newRow("warning and critical")
        << QList{reported(S::warn, {1, 2, 0}), reported(S::fail, {1, 0, 3})} << S::fail
        << HealthCounts{2, 2, 3} << qint64(0);
    // Each unreachable server without a report adds one failure: 0 + 1 + 1 = 2, and both are
    // offline.
    QTest::newRow("warning and unreachable")
        << QList{reported(S::warn, {1, 1, 0}), unreachable(), unreachable()} << S::fail
        << HealthCounts{1, 1, 2} << qint64(2);
    QTest::newRow("all healthy") << QList{reported(S::ok, {1, 0, 0}), reported(S::ok, {2, 0, 0})}
                                 << S::ok << HealthCounts{3, 0, 0} << qint64(0);
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Sums stop at kMax instead of wrapping: ok kMax + 1, warn kMax minus 1 + 2 and fail kMax + 1
    // + 1 all give kMax.
    QTest::newRow("sums held at the 64-bit limit")
        << QList{reported(S::fail, {kMax, kMax - 1, kMax}), reported(S::fail, {1, 2, 1}),
                 unreachable()}
        << S::fail << HealthCounts{kMax, kMax, kMax} << qint64(1);
    // The unreachable server's one failure cannot push kMax further.
    QTest::newRow("one failure more than the limit allows")
        << QList{reported(S::fail, {0, 0, kMax}), unreachable()} << S::fail
        << HealthCounts{0, 0, kMax} << qint64(1);
    // A report whose counts are negative (built in code: decoding refuses them) adds nothing,
    // so it cannot cancel what the other servers report.
    QTest::newRow("negative counts cannot hide another's failures")
        << QList{reported(S::fail, {1, 0, 3}), reported(S::ok, {0, -2, -4})} << S::fail
        << HealthCounts{1, 0, 3} << qint64(0);
    // The failure from the unreachable server stays at one and the status stays fail despite the
    // other report's ok.
    QTest::newRow("negative counts cannot hide an unreachable server")
        << QList{unreachable(), reported(S::ok, {-5, -5, -1})} << S::fail << HealthCounts{0, 0, 1}
        << qint64(1);
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // Counts at the 64-bit minimum add nothing either, so only the warning report's counts remain
    // and the status is warn.
    QTest::newRow("negative counts at the 64-bit limit")
        << QList{reported(S::ok, {kMin, kMin, kMin}), reported(S::warn, {2, 1, 0})} << S::warn
        << HealthCounts{2, 1, 0} << qint64(0);
    // A disabled profile's report neither raises the status nor adds its counts.
    QTest::newRow("disabled one's report does not count")
        << QList{reported(S::ok, {1, 0, 0}), reported(S::fail, {9, 9, 9}, false)} << S::ok
        << HealthCounts{1, 0, 0} << qint64(0);
}

void ServicePolicyTest::fleetViews()
{
    QFETCH(QList<Server>, servers);
    QFETCH(HealthStatus, status);
    QFETCH(HealthCounts, aggregate);
    QFETCH(qint64, offline);
    QList<ServerProfile> profiles;
    QHash<QUuid, ServerResult> results;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        // Profiles are lettered A, B and on in row order, each taking the row's enabled flag.
        const ServerProfile profile = lettered(QChar(char16_t(u'A' + i)), servers.at(i).enabled);
        profiles.append(profile);
        // A profile whose Server has no result is left out of the map, as if never checked.
        if (servers.at(i).hasResult)
            results.insert(profile.id, resultOf(servers.at(i)));
    }
    // The sums themselves, then the monitor that reads them from its state.
    QCOMPARE(fleetStatus(profiles, results), status);
    QCOMPARE(fleetCounts(profiles, results), aggregate);
    QCOMPARE(corvane::offlineCount(profiles, results), offline);

    // The monitor must give the same answers from its own stored state.
    QVERIFY(start(profiles, results));
    QCOMPARE(m_monitor->status(), status);
    QCOMPARE(m_monitor->aggregate(), aggregate);
    QCOMPARE(m_monitor->offlineCount(), offline);
}

void ServicePolicyTest::selectionViews_data()
{
    QTest::addColumn<std::optional<QUuid>>("selection");
    QTest::addColumn<bool>("selectedFound");
    QTest::addColumn<bool>("resultFound");
    QTest::addColumn<bool>("reportFound");
    const std::optional<QUuid> a = idOf(QLatin1Char('A'));
    const std::optional<QUuid> b = idOf(QLatin1Char('B'));
    const std::optional<QUuid> c = idOf(QLatin1Char('C'));
    const std::optional<QUuid> z = idOf(QLatin1Char('Z'));
    // A has a report, B only an error, C nothing; Z has no profile but a stray outcome.
    QTest::newRow("nothing selected") << std::optional<QUuid>() << false << false << false;
    QTest::newRow("selected with a report") << a << true << true << true;
    QTest::newRow("selected with an error only") << b << true << true << false;
    QTest::newRow("selected without outcome") << c << true << false << false;
    // Z names no profile, so nothing is selected, yet the result and report stored under Z's id
    // are still found.
    QTest::newRow("selection naming no profile") << z << false << true << true;
}

void ServicePolicyTest::selectionViews()
{
    QFETCH(std::optional<QUuid>, selection);
    QFETCH(bool, selectedFound);
    QFETCH(bool, resultFound);
    QFETCH(bool, reportFound);
    // The ids from idOf must match these profiles for A, B and C to be found.
    const QList<ServerProfile> profiles = letteredList(QStringLiteral("ABC"));
    QHash<QUuid, ServerResult> results;
    results.insert(idOf(QLatin1Char('A')), resultOf(reported(HealthStatus::warn, {1, 2, 0})));
    results.insert(idOf(QLatin1Char('B')), resultOf(unreachable()));
    results.insert(idOf(QLatin1Char('Z')), resultOf(reported(HealthStatus::ok, {7, 0, 0})));
    QVERIFY(start(profiles, results));
    m_monitor->setSelectedID(selection);

    const std::optional<ServerProfile> selected = m_monitor->selected();
    QCOMPARE(selected.has_value(), selectedFound);
    if (selected)
        QCOMPARE(selected->id, *selection);
    const std::optional<ServerResult> result = m_monitor->selectedResult();
    QCOMPARE(result.has_value(), resultFound);
    // A found result must equal the one stored for the selected id.
    if (result)
        QCOMPARE(*result, results.value(*selection));
    const std::optional<HealthReport> report = m_monitor->report();
    QCOMPARE(report.has_value(), reportFound);
    // The report is the stored result's own, so B, which holds only an error, gives none.
    if (report)
        QCOMPARE(*report, *results.value(*selection).report);
}

QTEST_GUILESS_MAIN(ServicePolicyTest)
#include "ServicePolicyTest.moc"
