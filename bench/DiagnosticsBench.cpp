// corvane-bench-diagnostics: how long the diagnostics window holds the main thread when the
// selected server's report has 20000 checks, groups and services: the first showing, a refresh
// that changes some details (updated in place), and one that replaces the rows. The report is
// stored directly: decoding it is measured by corvane-bench-decode. Prints one JSON line per case.

#include "gui/diagnostics/DiagnosticsView.h"
#include "monitor/ServerMonitor.h"
#include "platform/MemorySettingsStore.h"
#include "records/HealthReportJson.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace corvane;

namespace {

// Builds n checks spread over 50 sections with every 13th a warning, plus n groups and n services.
// Variant 1 keeps every name and changes only the details of checks whose index is a multiple of
// 100, for example check 0 reads "value 1" instead of "value 0", so 200 of 20000 rows differ.
// Variant 2 also shifts each check name up by one, so every index carries a different name.
HealthReport bigReport(int n, int variant)
{
    HealthReport report;
    report.overall = HealthStatus::warn;
    QList<DiscoveredService> services;
    for (int i = 0; i < n; ++i) {
        const QString section = QStringLiteral("Section %1").arg(i % 50);
        report.checks.append(HealthCheck{
            QStringLiteral("Check %1").arg(i + (variant == 2 ? 1 : 0)),
            i % 13 == 0 ? HealthStatus::warn : HealthStatus::ok,
            QStringLiteral("value %1").arg((i * 7 + (i % 100 == 0 ? variant : 0)) % 1000),
            section});
        report.groups.append(HealthGroup{QStringLiteral("Group %1").arg(i), HealthStatus::ok, {}});
        services.append(DiscoveredService{QStringLiteral("service-%1").arg(i),
                                          QStringLiteral("running"), QString()});
    }
    report.services = services;
    return report;
}

// The milliseconds the view holds the main thread for one change: the redraw and its painting.
double redraw(DiagnosticsView& view)
{
    QElapsedTimer timer;
    timer.start();
    // The view is rebuilt and then painted at once by repaint(), so the timing covers both the row
    // work and the painting.
    view.rebuild();
    view.repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Serves the report through a stand-in for ssh and waits until the monitor holds it.
void deliver(ServerMonitor& monitor, const QUuid& id, const QString& file, const HealthReport& r)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file));
    // The script named ssh prints this file, so the next refresh decodes exactly this report.
    out.write(QJsonDocument(encodeHealthReport(r)).toJson(QJsonDocument::Compact));
    out.close();
    bool done = false;
    // done is set only after refresh completes; running keeps the task alive while the loop below
    // pumps events, waking at least every 50 ms.
    auto task = [&]() -> QCoro::Task<> {
        co_await monitor.refresh(id);
        done = true;
    };
    auto running = task();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Only a lower bound on the check count is tested, so for the empty report any delivered
    // report passes.
    if (!monitor.report() || monitor.report()->checks.size() < r.checks.size())
        qFatal("the report did not arrive");
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display unless a platform was chosen in the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = 20000;
    QTemporaryDir dir;
    const QString reportFile = dir.filePath(QStringLiteral("report.json"));
    const QString ssh = dir.filePath(QStringLiteral("ssh"));
    {
        QFile script(ssh);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write the ssh stand-in");
        // The script ignores its arguments and only prints the report file.
        script.write("#!/bin/sh\nexec cat '" + reportFile.toLocal8Bit() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    MonitorSeams seams;
    // An in-memory store leaves no settings file behind.
    seams.store = std::make_shared<MemorySettingsStore>();
    ServerMonitor monitor(std::move(seams), ssh);
    ServerProfile profile;
    profile.name = QStringLiteral("bench");
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("bench");
    profile.remoteCommand = QStringLiteral("report");
    {
        QFile out(reportFile);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the report");
        // An empty but valid report is written before select(), whose first refresh must bring a
        // report before the loop below ends.
        out.write(QJsonDocument(encodeHealthReport(HealthReport())).toJson());
    }
    monitor.save(profile);
    monitor.select(profile.id);
    while (!monitor.report())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    DiagnosticsView view(monitor);
    view.resize(760, 600);
    view.show();
    // Lets the view show and lay out before anything is timed.
    QCoreApplication::processEvents();

    QTextStream out(stdout);
    auto print = [&](const char* label, std::vector<double> samples) {
        std::sort(samples.begin(), samples.end());
        // With three samples the middle one is the median; the last is the worst.
        QJsonObject line{{QStringLiteral("label"), QString::fromLatin1(label)},
                         {QStringLiteral("checks"), n},
                         {QStringLiteral("ms"), samples[samples.size() / 2]},
                         {QStringLiteral("worstMs"), samples.back()}};
        out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        out.flush();
    };

    const HealthReport empty;
    const HealthReport first = bigReport(n, 0);
    const HealthReport changed = bigReport(n, 1);
    const HealthReport renamed = bigReport(n, 2);
    std::vector<double> shown, inPlace, replaced;
    for (int round = 0; round < 3; ++round) {
        // Starting each round from the empty report makes "first" build every row from nothing;
        // that redraw is not recorded.
        deliver(monitor, profile.id, reportFile, empty);
        redraw(view);
        deliver(monitor, profile.id, reportFile, first);
        shown.push_back(redraw(view));
        // Each later case starts from the rows the previous one left, so the order of deliveries
        // matters.
        deliver(monitor, profile.id, reportFile, changed);
        inPlace.push_back(redraw(view));
        deliver(monitor, profile.id, reportFile, renamed);
        replaced.push_back(redraw(view));
    }
    print("first", shown);
    print("in place", inPlace);
    print("replaced", replaced);
    return 0;
}
