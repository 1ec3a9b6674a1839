// corvane-bench-history: what keeping history costs. Prints one JSON line each for
//  - write: the writer thread's CPU per refresh of 300 servers (one batch per refresh, as the
//    results of a sweep arrive together), and per result when every result is its own
//    transaction (results trickling in one by one);
//  - size: the file for 50 servers refreshed every minute for 90 days (hourly rows, and a status
//    change per server every 12 hours), built through the same writes the app makes;
//  - query: events and availability over 24 h, 7 days and 90 days of that file (median of 5).

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryWriter.h"
#include "monitor/ServerResult.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

using namespace corvane;

namespace {

const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QList<QUuid> servers(int count)
{
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    return ids;
}

// Server i at minute m: a warning on one check for the half day every 12 h, else ok.
HistoryObservation observation(const QUuid& id, int index, qint64 minute)
{
    ServerResult result;
    result.lastChecked = start.addSecs(60 * minute);
    result.since = result.lastChecked;
    HealthReport report;
    const bool warn = ((minute + index * 37) / 720) % 2 == 1;
    report.overall = warn ? HealthStatus::warn : HealthStatus::ok;
    if (warn)
        report.checks.append({QStringLiteral("disk /var"), HealthStatus::warn, {}, {}});
    result.report = report;
    HistoryObservation o =
        historyObservation(QStringLiteral("server-%1").arg(index), result, 1, 300 + index % 200);
    o.server = id;
    return o;
}

void print(const QJsonObject& object)
{
    QTextStream(stdout) << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

template <typename F> double medianMs(F&& f, int rounds = 5)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void writeCost(const QString& dir)
{
    constexpr int fleet = 300;
    constexpr int refreshes = 60;
    const QList<QUuid> ids = servers(fleet);
    // Through the writer thread, as the app does: the CPU of the whole process minus the
    // caller's own (which only queues).
    {
        HistoryWriter writer(dir + QStringLiteral("/batched.sqlite3"), 90, {});
        for (int i = 0; i < fleet; ++i) // the first results create the events
            writer.record(observation(ids[i], i, 0));
        writer.flush();
        const double process0 = processCpuMs();
        const double caller0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        for (int r = 1; r <= refreshes; ++r) {
            for (int i = 0; i < fleet; ++i)
                writer.record(observation(ids[i], i, r));
            writer.flush();
        }
        const double caller = threadCpuMs() - caller0;
        const double writerCpu = processCpuMs() - process0 - caller;
        print({{QStringLiteral("bench"), QStringLiteral("history write, batch per refresh")},
               {QStringLiteral("servers"), fleet},
               {QStringLiteral("writerCpuMsPerRefresh"), writerCpu / refreshes},
               {QStringLiteral("callerCpuMsPerRefresh"), caller / refreshes},
               {QStringLiteral("wallMsPerRefresh"), double(wall.elapsed()) / refreshes}});
    }
    {
        auto db = *HistoryDatabase::open(dir + QStringLiteral("/single.sqlite3"),
                                         HistoryDatabase::Mode::readWrite, start);
        for (int i = 0; i < fleet; ++i)
            db->write({observation(ids[i], i, 0)});
        const double cpu0 = threadCpuMs();
        for (int r = 1; r <= refreshes; ++r)
            for (int i = 0; i < fleet; ++i)
                db->write({observation(ids[i], i, r)});
        const double cpu = threadCpuMs() - cpu0;
        print({{QStringLiteral("bench"), QStringLiteral("history write, transaction per result")},
               {QStringLiteral("servers"), fleet},
               {QStringLiteral("cpuMsPerRefresh"), cpu / refreshes},
               {QStringLiteral("cpuUsPerResult"), 1000.0 * cpu / refreshes / fleet}});
    }
}

void sizeAndQueries(const QString& dir)
{
    constexpr int fleet = 50;
    constexpr qint64 minutes = 90LL * 24 * 60;
    const QList<QUuid> ids = servers(fleet);
    const QString path = dir + QStringLiteral("/90days.sqlite3");
    QElapsedTimer build;
    build.start();
    {
        auto db = *HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, start);
        QList<HistoryObservation> batch;
        for (qint64 m = 0; m < minutes; ++m) {
            batch.clear();
            for (int i = 0; i < fleet; ++i)
                batch.append(observation(ids[i], i, m));
            if (auto written = db->write(batch); !written) {
                QTextStream(stderr) << written.error() << '\n';
                return;
            }
        }
        db->prune(start.addSecs(60 * minutes), 90);
    } // closing checkpoints the log into the file
    const qint64 bytes = QFileInfo(path).size();
    print({{QStringLiteral("bench"), QStringLiteral("history size, 90 days")},
           {QStringLiteral("servers"), fleet},
           {QStringLiteral("intervalMinutes"), 1},
           {QStringLiteral("bytes"), bytes},
           {QStringLiteral("megabytes"), double(bytes) / 1e6},
           {QStringLiteral("buildSeconds"), double(build.elapsed()) / 1000.0}});

    const QDateTime now = start.addSecs(60 * minutes);
    auto reader = *HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, now);
    for (const auto& [name, days] :
         {std::pair("24h", 1), std::pair("7d", 7), std::pair("90d", 90)}) {
        qsizetype events = 0;
        const double eventsMs =
            medianMs([&] { events = reader->events(now.addDays(-days), now)->size(); });
        const double availabilityMs =
            medianMs([&] { (void)reader->availability(now.addDays(-days), now, now); });
        const double openMs = medianMs(
            [&] { (void)HistoryDatabase::open(path, HistoryDatabase::Mode::readOnly, now); });
        print({{QStringLiteral("bench"), QStringLiteral("history query")},
               {QStringLiteral("range"), QString::fromLatin1(name)},
               {QStringLiteral("events"), qint64(events)},
               {QStringLiteral("eventsMs"), eventsMs},
               {QStringLiteral("availabilityMs"), availabilityMs},
               {QStringLiteral("openReadOnlyMs"), openMs}});
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeCost(dir.path());
    sizeAndQueries(dir.path());
    return 0;
}
