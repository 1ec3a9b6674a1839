#include "FakeFleet.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

constexpr int kGuardMs = 30000;
const QStringList kNames{"A", "B", "C", "D", "E", "F"};

QString printing(const QByteArray& bytes)
{
    return QStringLiteral("printf '%s' '%1'\n").arg(QString::fromUtf8(bytes));
}

// Processes this test started that have not been reaped: the runs in flight, counted by the
// system rather than by the monitor. Every ssh run is one child (the fake execs its shell).
int childProcesses()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            count += int(QString::fromLatin1(children.readAll())
                             .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                             .size());
    }
    return count;
}

// A report padded with diagnostics to about this many bytes.
QByteArray paddedReport(qsizetype bytes)
{
    QByteArray report = test::minimalReport();
    report.chop(1);
    report += R"(,"diagnostics":")" + QByteArray(bytes, 'x') + "\"}";
    return report;
}

} // namespace

class RunLimitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void atMostTheLimitRunAtOnce();
    void raisingTheLimitStartsWaitingRuns();
    void personsRefreshGoesAhead_data();
    void personsRefreshGoesAhead();
    void waitingDoesNotCountAgainstTheRunLimit();
    void outputBudget_data();
    void outputBudget();

private:
    // Each server notes its start and end in DIR/events and answers once released.
    void scriptBlocking(const QString& name) const;
    [[nodiscard]] QStringList events() const;
    [[nodiscard]] QStringList started() const;
    // The servers in the order they started; the first `together` started at once, so their
    // order among themselves is the system's and they are sorted.
    [[nodiscard]] QStringList startOrder(int together) const;
    // The most runs between their start and end lines at any point of the events.
    [[nodiscard]] int mostInFlight() const;
    std::unique_ptr<ServerMonitor> monitorOf(const QList<ServerProfile>& servers, qint64 maxRuns,
                                             const SSHLimits& limits = {});
    // With `limit` runs at once: releases them one at a time, each only when the run that the
    // previous release let start has started, until count have run. So each start after the
    // first ones follows from exactly one release, and the order of starts is the queue's.
    bool releaseOneByOne(int count, int limit);

    std::unique_ptr<test::FakeFleet> m_fleet;
    std::unique_ptr<ServerMonitor> m_monitor;
};

void RunLimitsTest::init()
{
    m_fleet = std::make_unique<test::FakeFleet>(test::FakeFleet::Runs::overSsh);
    QVERIFY(m_fleet->isValid());
}

void RunLimitsTest::cleanup()
{
    for (const QString& name : kNames)
        m_fleet->touch(QStringLiteral("release-") + name);
    m_fleet->touch(QStringLiteral("committed-Big"));
    if (m_monitor)
        QVERIFY(test::settle(*m_monitor, kGuardMs));
    m_monitor.reset();
    m_fleet.reset();
}

void RunLimitsTest::scriptBlocking(const QString& name) const
{
    m_fleet->script(name, QStringLiteral("echo start %1 >> DIR/events\n").arg(name) +
                              test::FakeFleet::waitFor("release-" + name, "never released") +
                              QStringLiteral("echo end %1 >> DIR/events\n").arg(name) +
                              printing(test::minimalReport("ok", 1)));
}

QStringList RunLimitsTest::events() const
{
    QFile file(m_fleet->path(QStringLiteral("events")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList RunLimitsTest::started() const
{
    QStringList names;
    for (const QString& line : events())
        if (line.startsWith(QLatin1String("start ")))
            names.append(line.mid(6));
    return names;
}

QStringList RunLimitsTest::startOrder(int together) const
{
    QStringList names = started();
    std::sort(names.begin(), names.begin() + std::min<qsizetype>(together, names.size()));
    return names;
}

int RunLimitsTest::mostInFlight() const
{
    int now = 0;
    int most = 0;
    for (const QString& line : events()) {
        now += line.startsWith(QLatin1String("start ")) ? 1 : -1;
        most = std::max(most, now);
    }
    return most;
}

std::unique_ptr<ServerMonitor> RunLimitsTest::monitorOf(const QList<ServerProfile>& servers,
                                                        qint64 maxRuns, const SSHLimits& limits)
{
    m_fleet->store->set(QString::fromLatin1(ServerMonitor::maxConcurrentRunsKey),
                        SettingsValue(maxRuns));
    test::FakeFleet::Options options;
    options.limits = limits;
    return m_fleet->monitor(servers, options);
}

bool RunLimitsTest::releaseOneByOne(int count, int limit)
{
    const auto startedAtLeast = [&](int n) {
        return QTest::qWaitFor([&] { return started().size() >= std::min(n, count); }, kGuardMs);
    };
    if (!startedAtLeast(limit))
        return false;
    for (int i = 0; i < count; ++i) {
        m_fleet->touch(QStringLiteral("release-") + started().at(i));
        if (!startedAtLeast(i + 1 + limit))
            return false;
    }
    return true;
}

void RunLimitsTest::atMostTheLimitRunAtOnce()
{
    QList<ServerProfile> servers;
    for (const QString& name : kNames.first(5)) {
        servers.append(m_fleet->server(name));
        scriptBlocking(name);
    }
    m_monitor = monitorOf(servers, 2);
    QSignalSpy finished(m_monitor.get(), &ServerMonitor::refreshFinished);

    // The start-up sweep has begun: two runs, and the other three wait. Waiting is part of
    // the refresh under way, so they show as refreshing too.
    QCOMPARE(childProcesses(), 2);
    for (const ServerProfile& server : std::as_const(servers))
        QVERIFY(m_monitor->results().value(server.id).refreshing);
    QVERIFY(!m_monitor->isIdle());

    int mostChildren = 0;
    QObject listener;
    connect(m_monitor.get(), &ServerMonitor::resultsChanged, &listener,
            [&] { mostChildren = std::max(mostChildren, childProcesses()); });
    QVERIFY(releaseOneByOne(5, 2));
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    QCOMPARE(startOrder(2), kNames.first(5));
    QVERIFY2(mostChildren <= 2, qPrintable(QString::number(mostChildren)));
    QCOMPARE(mostInFlight(), 2);
    QCOMPARE(finished.count(), 1);
    for (const ServerProfile& server : std::as_const(servers)) {
        const ServerResult result = m_monitor->results().value(server.id);
        QVERIFY(!result.refreshing);
        QVERIFY2(result.report && !result.error,
                 qPrintable(server.name + ": " + result.error.value_or(QString())));
    }
}

void RunLimitsTest::raisingTheLimitStartsWaitingRuns()
{
    QList<ServerProfile> servers;
    for (const QString& name : kNames.first(3)) {
        servers.append(m_fleet->server(name));
        scriptBlocking(name);
    }
    m_monitor = monitorOf(servers, 1);
    QVERIFY(QTest::qWaitFor([&] { return started().size() >= 1; }, kGuardMs));
    QCOMPARE(childProcesses(), 1);

    // A still runs; the two waiting ones start without it ending.
    m_monitor->setMaxConcurrentRuns(3);
    QVERIFY(QTest::qWaitFor([&] { return started().size() == 3; }, kGuardMs));
    // B and C start at once: which of the two writes its start line first is the system's.
    QStringList order = started();
    std::sort(order.begin() + 1, order.end());
    QCOMPARE(order, kNames.first(3));
    QCOMPARE(mostInFlight(), 3);
}

void RunLimitsTest::personsRefreshGoesAhead_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("refresh of a waiting server")
        << "refresh E" << QStringList{"A", "B", "E", "C", "D"};
    QTest::newRow("refresh of the selected server")
        << "refresh selected E" << QStringList{"A", "B", "E", "C", "D"};
    QTest::newRow("save of a new server")
        << "save new F" << QStringList{"A", "B", "F", "C", "D", "E"};
    // Its place in the sweep is dropped: it runs once, with the saved settings.
    QTest::newRow("save of a waiting server") << "save E" << QStringList{"A", "B", "E", "C", "D"};
}

void RunLimitsTest::personsRefreshGoesAhead()
{
    QFETCH(QString, action);
    QFETCH(QStringList, order);

    QList<ServerProfile> servers;
    for (const QString& name : kNames.first(5)) {
        servers.append(m_fleet->server(name));
        m_fleet->answer(name, test::minimalReport());
    }
    test::FakeFleet::Options options;
    options.selected = servers.last().id;
    m_fleet->store->set(QString::fromLatin1(ServerMonitor::maxConcurrentRunsKey),
                        SettingsValue(qint64(2)));
    m_monitor = m_fleet->monitor(servers, options);
    QVERIFY(test::settle(*m_monitor, kGuardMs));
    for (const QString& name : kNames)
        scriptBlocking(name);

    const QCoro::Task<> sweep = m_monitor->refreshAll();
    QVERIFY(QTest::qWaitFor([&] { return started().size() >= 2; }, kGuardMs));
    // C, D and E wait; then a person asks.
    if (action == QLatin1String("refresh E")) {
        m_monitor->refresh(servers.last().id);
    } else if (action == QLatin1String("refresh selected E")) {
        m_monitor->refreshSelected();
    } else if (action == QLatin1String("save new F")) {
        m_monitor->save(m_fleet->server(QStringLiteral("F")));
    } else {
        ServerProfile edited = servers.last();
        edited.name = QStringLiteral("E, renamed");
        m_monitor->save(edited);
    }

    QVERIFY(releaseOneByOne(int(order.size()), 2));
    QTRY_VERIFY_WITH_TIMEOUT(sweep.isReady(), kGuardMs);
    QVERIFY(test::settle(*m_monitor, kGuardMs));
    QCOMPARE(startOrder(2), order);
    QCOMPARE(mostInFlight(), 2);
    for (const ServerProfile& server : m_monitor->servers())
        QVERIFY(m_monitor->results().value(server.id).report);
}

void RunLimitsTest::waitingDoesNotCountAgainstTheRunLimit()
{
    // One run at a time, each allowed one second: A uses up its second, B waits all that time
    // and still gets a second of its own.
    SSHLimits limits;
    limits.runLimit = std::chrono::milliseconds(1000);
    limits.killGrace = std::chrono::milliseconds(500);
    const ServerProfile a = m_fleet->server(QStringLiteral("A"));
    const ServerProfile b = m_fleet->server(QStringLiteral("B"));
    m_fleet->script(QStringLiteral("A"),
                    test::FakeFleet::waitFor(QStringLiteral("release-A"), "never released"));
    m_fleet->answer(QStringLiteral("B"), test::minimalReport());
    m_monitor = monitorOf({a, b}, 1, limits);
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    QVERIFY(m_monitor->results().value(a.id).error);
    const ServerResult result = m_monitor->results().value(b.id);
    QVERIFY2(result.report && !result.error, qPrintable(result.error.value_or(QString())));
}

void RunLimitsTest::outputBudget_data()
{
    QTest::addColumn<qsizetype>("budgetMiB");
    QTest::addColumn<QString>("bigError");
    QTest::newRow("past the budget")
        << qsizetype(1)
        << "Health report not read: the reports being read at once exceed 1 MiB; lower "
           "\"Connections at once\" or check which server prints this much";
    QTest::newRow("within the budget") << qsizetype(8) << QString();
}

void RunLimitsTest::outputBudget()
{
    QFETCH(qsizetype, budgetMiB);
    QFETCH(QString, bigError);

    // Big prints 3 MiB, far under its own cap, while Small, which printed its report first,
    // is still running: the budget is over the two together.
    SSHLimits limits;
    limits.outputBudget = budgetMiB * 1024 * 1024;
    const ServerProfile big = m_fleet->server(QStringLiteral("Big"));
    const ServerProfile small = m_fleet->server(QStringLiteral("Small"));
    test::writeFile(m_fleet->path(QStringLiteral("Big.json")), paddedReport(3 * 1024 * 1024));
    m_fleet->script(QStringLiteral("Big"),
                    test::FakeFleet::waitFor(QStringLiteral("small-printed"), "Small never ran") +
                        QStringLiteral("cat DIR/Big.json"));
    m_fleet->script(
        QStringLiteral("Small"),
        printing(test::minimalReport("ok", 2)) + QStringLiteral("touch DIR/small-printed\n") +
            test::FakeFleet::waitFor(QStringLiteral("committed-Big"), "Big never finished"));
    m_monitor = monitorOf({big, small}, 2, limits);
    QObject listener;
    connect(m_monitor.get(), &ServerMonitor::resultsChanged, &listener, [&] {
        if (m_monitor->results().value(big.id).lastChecked)
            m_fleet->touch(QStringLiteral("committed-Big"));
    });
    QVERIFY(test::settle(*m_monitor, kGuardMs));

    const ServerResult bigResult = m_monitor->results().value(big.id);
    QCOMPARE(bigResult.error.value_or(QString()), bigError);
    QCOMPARE(bigResult.report.has_value(), bigError.isEmpty());
    const ServerResult smallResult = m_monitor->results().value(small.id);
    QVERIFY2(!smallResult.error, qPrintable(smallResult.error.value_or(QString())));
    QVERIFY(smallResult.report);
    QCOMPARE(smallResult.report->counts.ok, 2);
}

QTEST_GUILESS_MAIN(RunLimitsTest)
#include "RunLimitsTest.moc"
