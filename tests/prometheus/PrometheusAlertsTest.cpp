// The whole path a fleet's alert takes: the check tool writes its metrics into the node
// exporter's textfile folder, Prometheus scrapes them and evaluates the shipped rules, and
// Alertmanager holds the alert, until a silence mutes it. Every daemon is the real Debian one,
// on 127.0.0.1 and a temp folder of its own; the server is a private sshd running the real
// health agent, stopped halfway.

#include "Daemon.h"
#include "SshdFixture.h"

#include "records/ServerProfile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace corvane;
using corvane::test::Daemon;
using corvane::test::fileText;

namespace {

// The three daemons must be the installed ones; initTestCase fails when any of them is not
// executable.
const QString kPrometheus = QStringLiteral("/usr/bin/prometheus");
const QString kAlertmanager = QStringLiteral("/usr/bin/prometheus-alertmanager");
const QString kNodeExporter = QStringLiteral("/usr/bin/prometheus-node-exporter");
// The alert the shipped rules raise when a server does not answer; the test checks the rules file
// names it before relying on it.
const QString kAlertName = QStringLiteral("CorvaneServerUnreachable");

// Each wait is bounded; together they stay well inside the test's timeout.
constexpr int kStartMs = 20000;
// Bounds each wait that depends on scraping, rule evaluation and delivery to Alertmanager.
constexpr int kAlertMs = 40000;

// One HTTP exchange: status 0 and an error text when nothing answered, the error string when Qt
// reports one.
struct Reply
{
    int status = 0;
    QByteArray body;
    QString error;
};

} // namespace

// Runs the whole chain once: check tool, node exporter, Prometheus, Alertmanager, then a silence.
class PrometheusAlertsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void unreachableServerAlertsAndIsSilenced();

private:
    // Sends the body as given; a non-empty body gets an application/json content type.
    Reply request(const QByteArray& verb, const QUrl& url, const QByteArray& body = {});
    // Polls until ready answers 200, within kStartMs.
    bool waitReady(const Daemon& daemon, const QUrl& url);
    // The check tool once, its metrics into the textfile folder; the file's text.
    QString runCheck(int* exitCode);
    // Alertmanager's alerts named kAlertName for our server.
    QList<QJsonObject> ourAlerts(quint16 alertmanager, bool silencedToo = true);

    // Holds the check tool's config, the textfile folder, the rules and every daemon's config,
    // data and log.
    QTemporaryDir m_work;
    QNetworkAccessManager m_network;
    // Set from the server profile before any alert is looked up; ourAlerts matches the id label
    // against it.
    QUuid m_id;
};

void PrometheusAlertsTest::initTestCase()
{
    // A missing daemon fails the test: it is part of what is tested.
    for (const QString& program : {kPrometheus, kAlertmanager, kNodeExporter})
        QVERIFY2(QFileInfo(program).isExecutable(),
                 qPrintable(program + QStringLiteral(" is missing: install prometheus, "
                                                     "prometheus-alertmanager and "
                                                     "prometheus-node-exporter "
                                                     "(scripts/packages.sh prometheus)")));
    // Every config and data path below lives in this folder.
    QVERIFY(m_work.isValid());
    // Loopback only, whatever the environment says about proxies.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

Reply PrometheusAlertsTest::request(const QByteArray& verb, const QUrl& url, const QByteArray& body)
{
    QNetworkRequest request(url);
    // The 5 s transfer timeout ends a stalled request inside the 10 s wait below.
    request.setTransferTimeout(5000);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A reply that finished before the spy was attached is read at once; waiting would miss its
    // signal.
    if (!reply->isFinished() && !finished.wait(10000))
        return {0, {}, QStringLiteral("no answer from ") + url.toString()};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->error() == QNetworkReply::NoError ? QString() : reply->errorString()};
}

// Returns false once kStartMs passes or the daemon exits, whichever comes first.
bool PrometheusAlertsTest::waitReady(const Daemon& daemon, const QUrl& url)
{
    const QDeadlineTimer deadline(kStartMs);
    // Checking running() stops the wait at once when the daemon dies at startup.
    while (!deadline.hasExpired() && daemon.running()) {
        if (request("GET", url).status == 200)
            return true;
        QTest::qWait(200);
    }
    return false;
}

QString PrometheusAlertsTest::runCheck(int* exitCode)
{
    // The file sits in the folder the node exporter's textfile collector reads.
    const QString file = m_work.filePath(QStringLiteral("textfile/corvane.prom"));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME points the tool at the settings.json the test writes; the bus address names
    // a socket in the temp folder that nothing creates, so the tool finds no session bus.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + m_work.filePath(QStringLiteral("no-bus")));
    tool.setProcessEnvironment(env);
    tool.setStandardInputFile(QProcess::nullDevice());
    // The tool's errors go straight to the test's stderr.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(CORVANE_CHECK_TOOL),
               {QStringLiteral("--openmetrics"), QStringLiteral("--output"), file});
    // Bounded at 60 s; a hung tool is killed and reported with exit code -1 and no text.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        *exitCode = -1;
        return {};
    }
    *exitCode = tool.exitCode();
    // The metrics as written; empty if the file cannot be read.
    return fileText(file);
}

// With silencedToo false the query adds silenced=false, so Alertmanager leaves silenced alerts out
// of the answer.
QList<QJsonObject> PrometheusAlertsTest::ourAlerts(quint16 alertmanager, bool silencedToo)
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v2/alerts").arg(alertmanager));
    if (!silencedToo)
        url.setQuery(QStringLiteral("silenced=false"));
    const Reply reply = request("GET", url);
    QList<QJsonObject> found;
    if (reply.status != 200)
        return found;
    for (const QJsonValue& value : QJsonDocument::fromJson(reply.body).array()) {
        const QJsonObject labels = value[QStringLiteral("labels")].toObject();
        // Keeps only this alert for this server's id; any other alert Alertmanager holds is
        // ignored.
        if (labels[QStringLiteral("alertname")].toString() == kAlertName &&
            labels[QStringLiteral("id")].toString() == uuidText(m_id))
            found.append(value.toObject());
    }
    return found;
}

void PrometheusAlertsTest::unreachableServerAlertsAndIsSilenced()
{
    test::SshdFixture sshd;
    // Fails with the fixture's error text when the private sshd does not start.
    QVERIFY2(sshd.start(), qPrintable(sshd.error()));

    // One server: the private sshd, running the real health agent.
    ServerProfile server;
    server.name = QStringLiteral("e2e-web");
    server.host = test::SshdFixture::host();
    server.user = sshd.user();
    server.port = sshd.portText();
    server.keyFile = sshd.clientKey();
    // The health agent from the source tree, run over ssh on the private sshd.
    server.remoteCommand = QStringLiteral(CORVANE_SOURCE_DIR "/server/remote-health-json");
    // Recorded before the first ourAlerts call, which filters on it.
    m_id = server.id;
    const QString id = uuidText(m_id);
    // config/corvane-monitor is where the tool reads settings under XDG_CONFIG_HOME; textfile is
    // the exporter's folder.
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("config/corvane-monitor"))));
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("textfile"))));
    {
        QFile settings(m_work.filePath(QStringLiteral("config/corvane-monitor/settings.json")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The profiles go in base64 under monitor.serverProfiles.v1, with notifications off.
        settings.write(
            QJsonDocument(
                QJsonObject{
                    {QStringLiteral("monitor.serverProfiles.v1"),
                     QJsonObject{{QStringLiteral("base64"),
                                  QString::fromLatin1(encodeServerProfiles({server}).toBase64())}}},
                    {QStringLiteral("monitor.notifications"), false},
                })
                .toJson());
    }

    // The server answers: its metrics are in place before anything scrapes them.
    int exitCode = -1;
    // Run while sshd is up, so the first scrape already sees the server answering.
    const QString reachable = runCheck(&exitCode);
    // Any exit code from 0 to 2 is accepted here; a crash or timeout gives -1 and fails with the
    // tool's output.
    QVERIFY2(exitCode >= 0 && exitCode <= 2, qPrintable(reachable));
    // The series must carry this server's id, and some reachable line must end in 1.
    QVERIFY2(reachable.contains(QStringLiteral("corvane_server_reachable{id=\"%1\"").arg(id)) &&
                 reachable.contains(QRegularExpression(
                     QStringLiteral("\ncorvane_server_reachable\\{[^}]*\\} 1\n"))),
             qPrintable(reachable + sshd.log()));

    // The rules as shipped, with their durations cut to seconds: "for" as a whole refresh
    // would not fit in a test.
    QString rules =
        fileText(QStringLiteral(CORVANE_SOURCE_DIR "/data/prometheus/corvane-rules.yml"));
    QVERIFY(rules.contains(QStringLiteral("alert: ") + kAlertName));
    // Every "for:" duration in the rules becomes 2 s; the word boundary keeps longer words ending
    // in "for" untouched.
    rules.replace(QRegularExpression(QStringLiteral(R"(\bfor: \S+)")), QStringLiteral("for: 2s"));
    const QString rulesFile = m_work.filePath(QStringLiteral("rules.yml"));
    {
        QFile file(rulesFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rules.toUtf8());
    }

    // Three separate ports, one per daemon; any zero fails the test.
    const quint16 exporterPort = test::SshdFixture::closedPort();
    const quint16 alertmanagerPort = test::SshdFixture::closedPort();
    const quint16 prometheusPort = test::SshdFixture::closedPort();
    QVERIFY(exporterPort && alertmanagerPort && prometheusPort);
    const auto address = [](quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); };

    Daemon exporter;
    // Only the textfile collector runs, so the scrape returns the check tool's metrics and little
    // else.
    QVERIFY(exporter.start(kNodeExporter,
                           {QStringLiteral("--web.listen-address=") + address(exporterPort),
                            QStringLiteral("--collector.disable-defaults"),
                            QStringLiteral("--collector.textfile"),
                            QStringLiteral("--collector.textfile.directory=") +
                                m_work.filePath(QStringLiteral("textfile"))},
                           m_work.filePath(QStringLiteral("node-exporter.log"))));

    // Group wait and interval of 1 s hold the grouping delays inside kAlertMs.
    const QString alertmanagerConfig = m_work.filePath(QStringLiteral("alertmanager.yml"));
    {
        QFile file(alertmanagerConfig);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nowhere to deliver to: the test reads the alerts from the API.
        file.write("route:\n  receiver: nobody\n  group_wait: 1s\n  group_interval: 1s\n"
                   "receivers:\n  - name: nobody\n");
    }
    // Alertmanager's storage folder is created before it starts.
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("alertmanager"))));
    Daemon alertmanager;
    // An empty cluster address: no gossip port on every interface.
    QVERIFY(alertmanager.start(
        kAlertmanager,
        {QStringLiteral("--config.file=") + alertmanagerConfig,
         QStringLiteral("--storage.path=") + m_work.filePath(QStringLiteral("alertmanager")),
         QStringLiteral("--web.listen-address=") + address(alertmanagerPort),
         QStringLiteral("--cluster.listen-address=")},
        m_work.filePath(QStringLiteral("alertmanager.log"))));

    // Scrapes and evaluates every second, loads the edited rules, sends alerts to the test's
    // Alertmanager and scrapes the node exporter under job node.
    const QString prometheusConfig = m_work.filePath(QStringLiteral("prometheus.yml"));
    {
        QFile file(prometheusConfig);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("global:\n"
                                  "  scrape_interval: 1s\n"
                                  "  evaluation_interval: 1s\n"
                                  "rule_files:\n"
                                  "  - %1\n"
                                  "alerting:\n"
                                  "  alertmanagers:\n"
                                  "    - static_configs:\n"
                                  "        - targets: ['%2']\n"
                                  "scrape_configs:\n"
                                  "  - job_name: node\n"
                                  "    static_configs:\n"
                                  "      - targets: ['%3']\n")
                       .arg(rulesFile, address(alertmanagerPort), address(exporterPort))
                       .toUtf8());
    }
    Daemon prometheus;
    // Each daemon's log goes to its own file, printed when its wait fails.
    QVERIFY(prometheus.start(
        kPrometheus,
        {QStringLiteral("--config.file=") + prometheusConfig,
         QStringLiteral("--storage.tsdb.path=") + m_work.filePath(QStringLiteral("tsdb")),
         QStringLiteral("--web.listen-address=") + address(prometheusPort)},
        m_work.filePath(QStringLiteral("prometheus.log"))));

    const auto url = [&](quint16 port, const QString& path) {
        return QUrl(QStringLiteral("http://") + address(port) + path);
    };
    // Exporter first, then Alertmanager, then Prometheus; each failure prints that daemon's log.
    QVERIFY2(waitReady(exporter, url(exporterPort, QStringLiteral("/metrics"))),
             qPrintable(exporter.log()));
    QVERIFY2(waitReady(alertmanager, url(alertmanagerPort, QStringLiteral("/-/ready"))),
             qPrintable(alertmanager.log()));
    QVERIFY2(waitReady(prometheus, url(prometheusPort, QStringLiteral("/-/ready"))),
             qPrintable(prometheus.log()));

    // Prometheus sees the server answering, through the node exporter.
    QUrl query = url(prometheusPort, QStringLiteral("/api/v1/query"));
    // An instant query for this server's reachable series equal to 1; one result means Prometheus
    // has scraped the first run's metrics.
    query.setQuery(QUrlQuery{{QStringLiteral("query"),
                              QStringLiteral("corvane_server_reachable{id=\"%1\"} == 1").arg(id)}});
    QTRY_VERIFY2_WITH_TIMEOUT(
        QJsonDocument::fromJson(
            request("GET", query).body)[QStringLiteral("data")][QStringLiteral("result")]
                .toArray()
                .size() == 1,
        qPrintable(prometheus.log()), kAlertMs);
    // While the server answers, no alert for it exists.
    QVERIFY(ourAlerts(alertmanagerPort).isEmpty());

    // The server goes down; the next refresh cannot reach it.
    sshd.stop();
    // The second run finds sshd stopped and writes reachable as 0.
    const QString unreachable = runCheck(&exitCode);
    // An unreachable server makes the tool exit with 2.
    QCOMPARE(exitCode, 2);
    QVERIFY2(unreachable.contains(
                 QRegularExpression(QStringLiteral("\ncorvane_server_reachable\\{[^}]*\\} 0\n"))),
             qPrintable(unreachable));

    // Takes a scrape of the new file, the 2 s "for" and delivery to Alertmanager before the alert
    // is listed.
    QTRY_VERIFY2_WITH_TIMEOUT(ourAlerts(alertmanagerPort).size() == 1,
                              qPrintable(prometheus.log() + alertmanager.log()), kAlertMs);
    const QJsonObject alert = ourAlerts(alertmanagerPort).value(0);
    const QJsonObject labels = alert[QStringLiteral("labels")].toObject();
    // The exact label set: job and instance come from the scrape of the exporter, the rest from
    // the rule and the metric, so an extra or changed label fails here.
    QCOMPARE(labels, (QJsonObject{
                         {QStringLiteral("alertname"), kAlertName},
                         {QStringLiteral("severity"), QStringLiteral("critical")},
                         {QStringLiteral("id"), id},
                         {QStringLiteral("name"), QStringLiteral("e2e-web")},
                         {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("job"), QStringLiteral("node")},
                         {QStringLiteral("instance"), address(exporterPort)},
                     }));
    // The summary names the server and its host.
    QCOMPARE(alert[QStringLiteral("annotations")][QStringLiteral("summary")].toString(),
             QStringLiteral("e2e-web (127.0.0.1) does not answer"));
    QCOMPARE(alert[QStringLiteral("status")][QStringLiteral("state")].toString(),
             QStringLiteral("active"));

    // Silenced for this server: still listed, as suppressed by that silence.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An exact equality matcher in Alertmanager's v2 form.
    const auto matcher = [](const QString& name, const QString& value) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("isRegex"), false},
                           {QStringLiteral("isEqual"), true}};
    };
    // Matches the alert name and this server's id only, so it mutes this server's alert and no
    // other.
    const QJsonObject silence{
        {QStringLiteral("matchers"), QJsonArray{matcher(QStringLiteral("alertname"), kAlertName),
                                                matcher(QStringLiteral("id"), id)}},
        {QStringLiteral("startsAt"), now.toString(Qt::ISODateWithMs)},
        {QStringLiteral("endsAt"), now.addSecs(3600).toString(Qt::ISODateWithMs)},
        {QStringLiteral("createdBy"), QStringLiteral("corvane tests")},
        {QStringLiteral("comment"), QStringLiteral("e2e-web is down for maintenance")},
    };
    const Reply created = request("POST", url(alertmanagerPort, QStringLiteral("/api/v2/silences")),
                                  QJsonDocument(silence).toJson(QJsonDocument::Compact));
    // On failure the message is Alertmanager's body followed by Qt's error text.
    QVERIFY2(created.status == 200, created.body + created.error.toUtf8());
    // Alertmanager answers with the new silence's id under silenceID.
    const QString silenceId =
        QJsonDocument::fromJson(created.body)[QStringLiteral("silenceID")].toString();
    QVERIFY(!silenceId.isEmpty());

    // Empty until the alert's state is suppressed, then the ids of the silences muting it.
    const auto silencedBy = [&] {
        const QJsonObject status =
            ourAlerts(alertmanagerPort).value(0)[QStringLiteral("status")].toObject();
        return status[QStringLiteral("state")].toString() == QLatin1String("suppressed")
                   ? status[QStringLiteral("silencedBy")].toArray()
                   : QJsonArray();
    };
    // Retried until the alert is muted by exactly this silence.
    QTRY_COMPARE_WITH_TIMEOUT(silencedBy(), QJsonArray{silenceId}, kAlertMs);
    // Asked for unsilenced alerts only, Alertmanager no longer lists this one.
    QVERIFY(ourAlerts(alertmanagerPort, false).isEmpty());
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(PrometheusAlertsTest)
#include "PrometheusAlertsTest.moc"
