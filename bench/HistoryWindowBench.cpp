// corvane-bench-history-window: how long the History window takes to open over a full history.
//
//   corvane-bench-history-window [FILE]
//
// Seeds FILE (a temporary one without it; an existing FILE is reused) with 90 days of 50
// servers refreshed every 5 minutes, each warning for half a day every 12 hours and missing for
// an hour a day, through HistoryDatabase's own writes. Then per range (24 h, 7 d, 30 d) one JSON
// line: the median of 5 openings from show() to the strips drawn with the answer, the part of
// that spent reading on the query thread, and the longest the main thread was busy meanwhile.

#include "gui/history/HistoryStrip.h"
#include "gui/history/HistoryView.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "monitor/ServerMonitor.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace corvane;

namespace {

const QDateTime kNow(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC);
constexpr int kServers = 50;
constexpr qint64 kDays = 90;

class FixedTime : public Clock
{
public:
    [[nodiscard]] QDateTime now() const override { return kNow; }
};

void print(const QJsonObject& object)
{
    QTextStream(stdout) << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

bool seed(const QString& path)
{
    auto db = HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, kNow);
    if (!db) {
        QTextStream(stderr) << db.error() << '\n';
        return false;
    }
    QList<QUuid> ids;
    for (int i = 0; i < kServers; ++i)
        ids.append(QUuid::createUuid());
    const QDateTime start = kNow.addDays(-kDays);
    QList<HistoryObservation> batch;
    // One transaction per hour of refreshes: the rows are the same as one per refresh.
    for (qint64 minute = 0; minute < kDays * 24 * 60; minute += 5) {
        for (int i = 0; i < kServers; ++i) {
            // An hour a day without results: the app was not running.
            if ((minute / 60 + i) % 24 == 3)
                continue;
            HistoryObservation o;
            o.at = start.addSecs(60 * minute);
            o.server = ids[i];
            o.name = QStringLiteral("server-%1.example.org").arg(i);
            const bool warn = ((minute + i * 37) / 720) % 2 == 1;
            o.status = warn ? HealthStatus::warn : HealthStatus::ok;
            if (warn)
                o.problems = {QStringLiteral("disk /var")};
            o.intervalMs = 5 * 60 * 1000;
            o.durationMs = 300;
            batch.append(o);
        }
        if (minute % 60 == 55) {
            if (auto written = (*db)->write(batch); !written) {
                QTextStream(stderr) << written.error() << '\n';
                return false;
            }
            batch.clear();
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : dir.filePath(QStringLiteral("history.sqlite3"));
    if (!QFileInfo::exists(path)) {
        QElapsedTimer build;
        build.start();
        if (!seed(path))
            return 1;
        print({{QStringLiteral("bench"), QStringLiteral("history window seed")},
               {QStringLiteral("servers"), kServers},
               {QStringLiteral("days"), kDays},
               {QStringLiteral("bytes"), QFileInfo(path).size()},
               {QStringLiteral("seconds"), double(build.elapsed()) / 1000.0}});
    }

    MonitorSeams seams;
    seams.clock = std::make_shared<FixedTime>();
    ServerMonitor monitor(seams, QStringLiteral("/bin/false"));
    for (const texts::HistoryRange range : texts::historyRanges()) {
        std::vector<double> opens;
        std::vector<double> reads;
        std::vector<double> busiest;
        for (int round = 0; round < 5; ++round) {
            HistoryView view(monitor, path, true);
            view.resize(820, 560);
            view.setRange(range);
            QElapsedTimer timer;
            timer.start();
            view.show();
            // The main thread's longest stretch without a turn of the loop.
            qint64 last = 0;
            qint64 longest = 0;
            while (view.shown().servers.isEmpty() && timer.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                const qint64 at = timer.nsecsElapsed();
                longest = std::max(longest, at - last);
                last = at;
            }
            // Drawn: every strip painted with the answer.
            view.repaint();
            opens.push_back(double(timer.nsecsElapsed()) / 1e6);
            busiest.push_back(double(longest) / 1e6);
            QElapsedTimer read;
            read.start();
            const HistorySnapshot snapshot =
                readHistorySnapshot(path, kNow.addSecs(-texts::historyRangeSeconds(range)), kNow);
            reads.push_back(double(read.nsecsElapsed()) / 1e6);
            if (snapshot.servers.size() != kServers) {
                QTextStream(stderr) << "expected " << kServers << " servers, read "
                                    << snapshot.servers.size() << ": " << snapshot.error << '\n';
                return 1;
            }
        }
        for (auto* times : {&opens, &reads, &busiest})
            std::sort(times->begin(), times->end());
        print({{QStringLiteral("bench"), QStringLiteral("history window open")},
               {QStringLiteral("range"), texts::historyRangeText(range)},
               {QStringLiteral("openMs"), opens[2]},
               {QStringLiteral("readMs"), reads[2]},
               {QStringLiteral("longestMainThreadStepMs"), busiest[2]}});
    }
    return 0;
}
