// The Alertmanager source against the real Debian Alertmanager on 127.0.0.1: alerts posted to
// its API become the entry's report, worst severity first, and a silence keeps the alert listed
// with the silence that mutes it.

#include "Daemon.h"
#include "SshdFixture.h"

#include "sources/AlertmanagerSource.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace corvane;

namespace {

// The Debian Alertmanager binary; initTestCase fails with an install hint when it is missing.
const QString kAlertmanager = QStringLiteral("/usr/bin/prometheus-alertmanager");
// kStartMs bounds the readiness wait; kGuardMs bounds each fetch and the wait for a silence to
// apply.
constexpr int kStartMs = 20000;
constexpr int kGuardMs = 20000;

// An alert on db:9100 with the given name and severity, summary "<name> on db", active from a
// minute ago to an hour ahead, so each one posted stays listed through the test.
QJsonObject alert(const QString& name, const QString& severity)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QJsonObject{
        {QStringLiteral("labels"),
         QJsonObject{{QStringLiteral("alertname"), name},
                     {QStringLiteral("instance"), QStringLiteral("db:9100")},
                     {QStringLiteral("severity"), severity}}},
        {QStringLiteral("annotations"),
         QJsonObject{{QStringLiteral("summary"), name + QStringLiteral(" on db")}}},
        {QStringLiteral("startsAt"), now.addSecs(-60).toString(Qt::ISODateWithMs)},
        {QStringLiteral("endsAt"), now.addSecs(3600).toString(Qt::ISODateWithMs)},
    };
}

} // namespace

// The daemon is started inside the test slot as a local, so it stops when that slot returns.
class AlertmanagerSourceRealTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void postedAlertsBecomeTheReport();

private:
    // Status code and body; 0 when nothing answered.
    std::pair<int, QByteArray> request(const QByteArray& verb, const QString& path,
                                       const QJsonDocument& body = {});
    // One fetch through the source under test.
    SourceOutcome fetch();

    QTemporaryDir m_work;
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
    // The source under test, reused for every fetch in the slot.
    AlertmanagerSource m_source;
};

void AlertmanagerSourceRealTest::initTestCase()
{
    QVERIFY2(QFileInfo(kAlertmanager).isExecutable(),
             qPrintable(kAlertmanager + QStringLiteral(" is missing: install "
                                                       "prometheus-alertmanager "
                                                       "(scripts/packages.sh prometheus)")));
    QVERIFY(m_work.isValid());
    m_network.setProxy(QNetworkProxy::NoProxy);
}

std::pair<int, QByteArray> AlertmanagerSourceRealTest::request(const QByteArray& verb,
                                                               const QString& path,
                                                               const QJsonDocument& body)
{
    // m_port is set by the test slot, so this must not run before the port is chosen.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setTransferTimeout(5000);
    const QByteArray bytes = body.isNull() ? QByteArray() : body.toJson(QJsonDocument::Compact);
    if (!bytes.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, bytes));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Skips the wait when the reply has already finished; with no HTTP answer at all the status
    // comes out as 0.
    if (!reply->isFinished() && !finished.wait(10000))
        return {0, {}};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// Runs one fetch of the source on an entry pointing at the loopback daemon, polling the event loop
// every 20 ms until the coroutine fills the result.
SourceOutcome AlertmanagerSourceRealTest::fetch()
{
    ServerProfile profile;
    profile.kind = SourceKind::alertmanager;
    profile.host = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    std::optional<SourceOutcome> read;
    [](QCoro::Task<SourceOutcome> run, std::optional<SourceOutcome>& into) -> QCoro::Task<> {
        into = co_await run;
    }(m_source.fetch(profile), read);
    const QDeadlineTimer deadline(kGuardMs);
    while (!read && !deadline.hasExpired())
        QTest::qWait(20);
    // Past kGuardMs the result is a cancelled failure reading "no answer in time", so callers
    // always get an outcome.
    return read.value_or(SourceFailure::of(SourceFailure::Kind::cancelled, "no answer in time"));
}

void AlertmanagerSourceRealTest::postedAlertsBecomeTheReport()
{
    // The port is picked here, before request() or fetch() can use it.
    m_port = test::SshdFixture::closedPort();
    QVERIFY(m_port);
    const QString config = m_work.filePath(QStringLiteral("alertmanager.yml"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nowhere to deliver to: only the API is read.
        file.write("route:\n  receiver: nobody\nreceivers:\n  - name: nobody\n");
    }
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("data"))));
    // Local to the slot; its destructor ends the daemon when the slot returns.
    test::Daemon alertmanager;
    // An empty cluster address: no gossip port on every interface.
    QVERIFY(alertmanager.start(
        kAlertmanager,
        {QStringLiteral("--config.file=") + config,
         QStringLiteral("--storage.path=") + m_work.filePath(QStringLiteral("data")),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
         QStringLiteral("--cluster.listen-address=")},
        m_work.filePath(QStringLiteral("alertmanager.log"))));
    // Polls every 200 ms while the process runs; the check after the loop asks once more so a
    // failure prints the log.
    const QDeadlineTimer ready(kStartMs);
    while (alertmanager.running() && !ready.hasExpired() &&
           request("GET", QStringLiteral("/-/ready")).first != 200)
        QTest::qWait(200);
    QVERIFY2(request("GET", QStringLiteral("/-/ready")).first == 200,
             qPrintable(alertmanager.log()));

    // Turns a failure into nullopt after printing its message with qWarning, so the QVERIFY that
    // follows fails with the reason in the log.
    const auto report = [&](SourceOutcome outcome) -> std::optional<HealthReport> {
        if (auto* read = std::get_if<HealthReport>(&outcome))
            return *read;
        qWarning("%s", qPrintable(std::get<SourceFailure>(outcome).message));
        return std::nullopt;
    };

    // Nothing held: ok.
    std::optional<HealthReport> quiet = report(fetch());
    QVERIFY(quiet);
    // Nothing posted yet: overall ok and no checks at all.
    QCOMPARE(quiet->overall, HealthStatus::ok);
    QVERIFY(quiet->checks.isEmpty());

    // A warning, then a critical alert beside it.
    QCOMPARE(request("POST", QStringLiteral("/api/v2/alerts"),
                     QJsonDocument(QJsonArray{
                         alert(QStringLiteral("DiskFilling"), QStringLiteral("warning"))}))
                 .first,
             200);
    // One warning alert gives overall warn and a single check built from the alert's name,
    // severity, summary and instance.
    std::optional<HealthReport> warned = report(fetch());
    QVERIFY(warned);
    QCOMPARE(warned->overall, HealthStatus::warn);
    QCOMPARE(warned->checks.size(), 1);
    QCOMPARE(warned->checks.first(),
             (HealthCheck{QStringLiteral("DiskFilling"), HealthStatus::warn,
                          QStringLiteral("DiskFilling on db"), QStringLiteral("db:9100")}));

    // The critical alert joins the still active warning one instead of replacing it.
    QCOMPARE(request("POST", QStringLiteral("/api/v2/alerts"),
                     QJsonDocument(
                         QJsonArray{alert(QStringLiteral("DiskFull"), QStringLiteral("critical"))}))
                 .first,
             200);
    std::optional<HealthReport> failed = report(fetch());
    QVERIFY(failed);
    // The worst alert decides the overall status: one critical makes it fail.
    QCOMPARE(failed->overall, HealthStatus::fail);
    QCOMPARE(failed->counts, (HealthCounts{0, 1, 1}));
    // Worst severity first: DiskFull is listed before DiskFilling.
    QCOMPARE(failed->checks.first().name, QStringLiteral("DiskFull"));

    // Silenced: still there, with the silence that mutes it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Matches only alertname DiskFull, so the DiskFilling alert stays unmuted.
    const QJsonObject silence{
        {QStringLiteral("matchers"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("alertname")},
                                {QStringLiteral("value"), QStringLiteral("DiskFull")},
                                {QStringLiteral("isRegex"), false},
                                {QStringLiteral("isEqual"), true}}}},
        {QStringLiteral("startsAt"), now.toString(Qt::ISODateWithMs)},
        {QStringLiteral("endsAt"), now.addSecs(3600).toString(Qt::ISODateWithMs)},
        {QStringLiteral("createdBy"), QStringLiteral("corvane tests")},
        {QStringLiteral("comment"), QStringLiteral("maintenance")},
    };
    const auto [created, answer] =
        request("POST", QStringLiteral("/api/v2/silences"), QJsonDocument(silence));
    // On a non-200 answer Alertmanager's body becomes the failure message.
    QVERIFY2(created == 200, answer.constData());
    // Alertmanager answers a new silence with its id under silenceID.
    const QString silenceId =
        QJsonDocument::fromJson(answer)[QStringLiteral("silenceID")].toString();
    QVERIFY(!silenceId.isEmpty());
    // Alertmanager applies a silence to the alerts it lists at once or within moments.
    std::optional<HealthReport> muted = report(fetch());
    // Fetches again every 200 ms while the first alert is listed but not yet muted; a failed fetch
    // or an empty list ends the loop and the QVERIFY below reports it.
    const QDeadlineTimer applied(kGuardMs);
    while (muted && muted->alerts && !muted->alerts->isEmpty() &&
           muted->alerts->first().silencedBy.isEmpty() && !applied.hasExpired()) {
        QTest::qWait(200);
        muted = report(fetch());
    }
    QVERIFY(muted && muted->alerts && !muted->alerts->isEmpty());
    // The silenced alert keeps its place at the head of the list.
    QCOMPARE(muted->alerts->first().name, QStringLiteral("DiskFull"));
    // The alert state as Alertmanager reports it for a silenced alert.
    QCOMPARE(muted->alerts->first().state, QStringLiteral("suppressed"));
    QCOMPARE(muted->alerts->first().silencedBy, QStringList{silenceId});
    // A silenced alert still counts toward the overall status.
    QCOMPARE(muted->overall, HealthStatus::fail);
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(AlertmanagerSourceRealTest)
#include "AlertmanagerSourceRealTest.moc"
