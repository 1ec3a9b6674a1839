// corvane-bench-alertmanager: the cost of one poll of an Alertmanager entry holding 500 active
// alerts, as the monitor makes it: HTTP GET over loopback, read, decode, report. The answer is
// shaped like Alertmanager's own (eight labels, two annotations, status, receivers) and served
// from this process by a minimal HTTP server that writes a prepared buffer. Prints one JSON line:
// the body size, and the CPU time per poll (this process's user+system time over many polls,
// the server's share included) and per decode alone.

#include "records/AlertmanagerAlerts.h"
#include "records/ServerProfile.h"
#include "sources/AlertmanagerSource.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <ctime>

using namespace corvane;

namespace {

constexpr int kAlerts = 500;
constexpr int kPolls = 200;
constexpr int kDecodes = 200;

QByteArray alertsBody(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        out +=
            QByteArray(i ? "," : "") +
            R"({"annotations":{"description":"Filesystem /var on host-)" + n +
            R"( has less than 5% space left.","summary":"Disk almost full on host-)" + n +
            R"("},"endsAt":"2026-12-14T04:05:00.000Z","fingerprint":"a1b2c3d4e5f6)" + n +
            R"(","receivers":[{"name":"ops-pager"}],"startsAt":"2026-12-14T01:)" +
            QByteArray::number(10 + i % 50) +
            R"(:00.123456789Z","status":{"inhibitedBy":[],"silencedBy":[],"state":"active"},)"
            R"("updatedAt":"2026-12-14T04:00:00.000Z",)"
            R"("generatorURL":"http://prometheus:9090/graph?g0.expr=node_filesystem_avail_bytes",)"
            R"("labels":{"alertname":"DiskAlmostFull","device":"/dev/sda1","fstype":"ext4",)"
            R"("instance":"host-)" +
            n + R"(:9100","job":"node","mountpoint":"/var","severity":")" +
            (i % 10 == 0 ? "critical" : "warning") + R"(","team":"ops"}})";
    }
    return out + "]";
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QCoro::Task<> run(QTextStream& out)
{
    const QByteArray body = alertsBody(kAlerts);
    const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(&server);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &response] {
                if (socket->readAll().contains("\r\n\r\n"))
                    socket->write(response);
            });
        }
    });
    if (!server.listen(QHostAddress::LocalHost)) {
        out << R"({"error":"cannot listen"})" << Qt::endl;
        co_return;
    }
    ServerProfile profile;
    profile.kind = SourceKind::alertmanager;
    profile.host = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const AlertmanagerSource source;

    // One poll outside the measure: the connection and Qt's first-use costs.
    SourceOutcome first = co_await source.fetch(profile);
    const auto* report = std::get_if<HealthReport>(&first);
    if (!report || report->checks.size() != kAlerts) {
        out << R"({"error":"the first poll brought no report of )" << kAlerts << R"( alerts"})"
            << Qt::endl;
        co_return;
    }

    const double pollStart = cpuSeconds();
    for (int i = 0; i < kPolls; ++i)
        static_cast<void>(co_await source.fetch(profile));
    const double pollCpu = (cpuSeconds() - pollStart) / kPolls;

    const double decodeStart = cpuSeconds();
    qsizetype checks = 0;
    for (int i = 0; i < kDecodes; ++i)
        checks += alertsReport(decodeAlertmanagerAlerts(body).value()).checks.size();
    const double decodeCpu = (cpuSeconds() - decodeStart) / kDecodes;

    out << QStringLiteral(R"({"alerts":%1,"bodyBytes":%2,"pollCpuMs":%3,"decodeCpuMs":%4,)"
                          R"("polls":%5,"checksSeen":%6})")
               .arg(kAlerts)
               .arg(body.size())
               .arg(pollCpu * 1000, 0, 'f', 3)
               .arg(decodeCpu * 1000, 0, 'f', 3)
               .arg(kPolls)
               .arg(checks)
        << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTimer::singleShot(0, &app, [&] {
        [](QTextStream& stream) -> QCoro::Task<> {
            co_await run(stream);
            QCoreApplication::quit();
        }(out);
    });
    return QCoreApplication::exec();
}
