// corvane-bench-gui: the desktop app's cost of a refresh, in process, on a real X server.
//
//   corvane-bench-gui settings N DIR     writes N loopback profiles to DIR/corvane-monitor/
//                                        settings.json, for the check tool to read
//   corvane-bench-gui huge FILE COUNT    writes a report with COUNT groups, services and checks
//   corvane-bench-gui open|hidden N FAKE_SSH ROUNDS
//                                        the app (tray, panel) over N profiles, the panel shown
//                                        or not; after the first refresh, ROUNDS refreshAll()
//
// Per round one JSON line: wall time, the process's own CPU (not its ssh children), and the
// worst lateness of a 5 ms precise timer on the main thread (the longest the event loop was
// blocked).

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/panel/MonitorMenuView.h"

#include "monitor/ServerMonitor.h"
#include "platform/JsonFileSettingsStore.h"
#include "platform/MemorySettingsStore.h"
#include "platform/Notifier.h"
#include "records/HealthReportJson.h"
#include "records/ServerProfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace corvane;

namespace {

constexpr qint64 kTickNs = 5'000'000;

// Counts the repaints of the panel's window: each update of a shown panel that changes what it
// shows ends in one.
class RepaintCounter : public QObject
{
public:
    explicit RepaintCounter(QWidget* window) : QObject(window) { window->installEventFilter(this); }
    [[nodiscard]] quint64 count() const { return m_count; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++m_count;
        return false;
    }

private:
    quint64 m_count = 0;
};

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

QList<ServerProfile> fleet(int count)
{
    QList<ServerProfile> profiles;
    for (int i = 0; i < count; ++i) {
        ServerProfile profile;
        profile.name = QStringLiteral("bench-%1").arg(i);
        // Never reached: the ssh executable is the fake, which ignores its arguments.
        profile.host = QStringLiteral("127.0.0.1");
        profile.user = QStringLiteral("bench");
        profile.remoteCommand = QStringLiteral("report");
        profiles.append(profile);
    }
    return profiles;
}

int writeSettings(int count, const QString& dir)
{
    QDir().mkpath(dir + QStringLiteral("/corvane-monitor"));
    JsonFileSettingsStore store(dir + QStringLiteral("/corvane-monitor/settings.json"));
    store.set(QString::fromLatin1(ServerMonitor::profilesKey),
              SettingsValue(encodeServerProfiles(fleet(count))));
    store.set(QString::fromLatin1(ServerMonitor::notificationsKey), SettingsValue(false));
    return 0;
}

int writeHuge(const QString& file, int count)
{
    HealthReport big;
    big.overall = HealthStatus::warn;
    big.counts = {count, 1, 0};
    big.uptimeSeconds = 7200;
    big.services.emplace();
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        big.groups.append({QStringLiteral("group-") + n, HealthStatus::ok, {}});
        big.checks.append({QStringLiteral("check-") + n, HealthStatus::ok, QStringLiteral("ok"),
                           QStringLiteral("group-") + n});
        big.services->append({QStringLiteral("svc-") + n, QStringLiteral("running"),
                              QStringLiteral("active (running)")});
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write(QJsonDocument(encodeHealthReport(big)).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("settings"))
        return writeSettings(args[1].toInt(), args[2]);
    if (args.size() == 3 && args[0] == QLatin1String("huge"))
        return writeHuge(args[1], args[2].toInt());
    if (args.size() != 4 ||
        (args[0] != QLatin1String("open") && args[0] != QLatin1String("hidden"))) {
        std::fputs("usage: corvane-bench-gui open|hidden N FAKE_SSH ROUNDS\n", stderr);
        return 3;
    }
    const bool open = args[0] == QLatin1String("open");
    const int count = args[1].toInt();
    const int rounds = args[3].toInt();

    auto store = std::make_shared<MemorySettingsStore>();
    store->set(QString::fromLatin1(ServerMonitor::profilesKey),
               SettingsValue(encodeServerProfiles(fleet(count))));
    store->set(QString::fromLatin1(ServerMonitor::notificationsKey), SettingsValue(false));
    MonitorSeams seams;
    seams.store = store;
    seams.notifier = std::make_shared<NullNotifier>();
    seams.deferStartupRefresh = true;
    CorvaneMonitorApp shell(std::make_unique<ServerMonitor>(seams, args[2]));
    ServerMonitor& monitor = shell.monitor();
    if (open) {
        MonitorMenuView* panel = shell.panel();
        panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel->move(QApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(40, 40));
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel, 10000)) {
            std::fputs("corvane-bench-gui: the panel was never exposed\n", stderr);
            return 1;
        }
    }
    // Warm-up: the first refresh fills caches and builds the rows.
    if (!QTest::qWaitFor([&] { return monitor.isIdle(); }, 120000))
        return 1;

    QTextStream out(stdout);
    const RepaintCounter repaints(shell.panel());
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer wall;
        QElapsedTimer tick;
        qint64 worstLateNs = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(int(kTickNs / 1'000'000));
        QObject::connect(&probe, &QTimer::timeout, [&] {
            worstLateNs = std::max(worstLateNs, tick.nsecsElapsed() - kTickNs);
            tick.restart();
        });
        const double cpu = cpuMs();
        const quint64 repaintsBefore = repaints.count();
        wall.start();
        tick.start();
        probe.start();
        monitor.refreshAll();
        if (!QTest::qWaitFor([&] { return monitor.isIdle(); }, 120000))
            return 1;
        // The last changes reach the views on the next turns.
        QTest::qWait(50);
        probe.stop();
        const QJsonObject line{
            {QStringLiteral("wallMs"), wall.nsecsElapsed() / 1e6},
            {QStringLiteral("cpuMs"), cpuMs() - cpu},
            {QStringLiteral("stallMs"), worstLateNs / 1e6},
            {QStringLiteral("panelUpdates"), double(repaints.count() - repaintsBefore)},
            {QStringLiteral("open"),
             open && shell.panel()->isVisible() && shell.panel()->windowHandle()->isExposed()},
        };
        out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        out.flush();
    }
    return 0;
}
