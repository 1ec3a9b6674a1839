// The Alertmanager source against a small HTTP(S) server in the test: every way an answer can be
// wrong ends the fetch with a failure that says what happened, within bounded memory and time.

#include "FakeHttpServer.h"
#include "TestSupport.h"

#include "records/ServerProfile.h"
#include "sources/AlertmanagerSource.h"
#include "sources/TokenFile.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <sys/resource.h>

using namespace corvane;

namespace {

// Upper bound for waiting on one fetch. It is far above the 300 ms timeout that the failure rows
// set, so only a fetch that hangs reaches it.
constexpr int kGuardMs = 20000;

// The fake server returns these two alerts: one active critical alert, and one warning that is
// suppressed by silence s1. readsTheAlertsItAsksFor expects two checks from them, a failing
// overall status, and silencedBy kept on the second alert.
const QByteArray kTwoAlerts =
    R"([{"labels":{"alertname":"DiskFull","instance":"db:9100","severity":"critical"},)"
    R"("annotations":{"summary":"disk 99%"},"startsAt":"2026-12-14T01:00:00Z",)"
    R"("status":{"state":"active","silencedBy":[],"inhibitedBy":[]}},)"
    R"({"labels":{"alertname":"Load","instance":"web:9100","severity":"warning"},)"
    R"("annotations":{},"startsAt":"2026-12-14T02:00:00Z",)"
    R"("status":{"state":"suppressed","silencedBy":["s1"],"inhibitedBy":[]}}])";

// Builds an Alertmanager profile whose host field holds the whole URL, scheme and path included.
// Bad URLs pass through here unchanged, so badAddressStartsNothing reaches the source's own
// settings check.
ServerProfile entry(const QString& url)
{
    ServerProfile profile;
    profile.kind = SourceKind::alertmanager;
    profile.name = QStringLiteral("am");
    profile.host = url;
    return profile;
}

// Runs one fetch to its end on the event loop and returns its outcome. The lambda coroutine awaits
// the task and writes the result into read, while QTRY_VERIFY_WITH_TIMEOUT spins the event loop
// until read is set or kGuardMs passes.
SourceOutcome fetched(const AlertmanagerSource& source, const ServerProfile& profile)
{
    std::optional<SourceOutcome> read;
    [](QCoro::Task<SourceOutcome> run, std::optional<SourceOutcome>& into) -> QCoro::Task<> {
        into = co_await run;
    }(source.fetch(profile), read);
    // The QTRY macro returns void from its enclosing function on failure, which a function
    // returning SourceOutcome cannot do. Inside the lambda, a failed wait is recorded and control
    // falls through to the line below.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), kGuardMs); }();
    // If the wait timed out, a cancelled failure is returned, so the caller's own checks fail with
    // a readable message instead of touching an empty optional.
    return read.value_or(SourceFailure::of(SourceFailure::Kind::cancelled, "test gave up"));
}

// Text for a failed QVERIFY2. For a report it gives the number of checks; for a failure it gives
// the kind as its integer value and then the message.
QString describe(const SourceOutcome& outcome)
{
    if (const auto* report = std::get_if<HealthReport>(&outcome))
        return QStringLiteral("a report with %1 checks").arg(report->checks.size());
    const SourceFailure& failure = std::get<SourceFailure>(outcome);
    return QStringLiteral("failure %1: %2")
        .arg(static_cast<int>(failure.kind))
        .arg(failure.message);
}

// Peak resident set size of this process so far, which Linux reports in KiB. Being a peak, it
// never drops, so a difference between two readings counts only growth above the earlier high
// mark.
qint64 peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A BearerTokens that returns the same result, token or error, for every profile id. This lets a
// test fix what the source sees without writing a token file.
class StaticTokens : public BearerTokens
{
public:
    explicit StaticTokens(Result<std::optional<QString>> token) : m_token(std::move(token)) {}
    [[nodiscard]] Result<std::optional<QString>> token(const QUuid&) const override
    {
        return m_token;
    }

private:
    Result<std::optional<QString>> m_token;
};

} // namespace

// Registered so the _data table can carry failure kinds and server answers as QVariant columns.
Q_DECLARE_METATYPE(SourceFailure::Kind)
Q_DECLARE_METATYPE(std::function<void(QTcpSocket*)>)

class AlertmanagerSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheAlertsItAsksFor();
    void badAnswersFailClearly_data();
    void badAnswersFailClearly();
    void stopsReadingAFloodAtTheLimit();
    void refusesAnUntrustedCertificate();
    void tokenFileMustBeTheOwnersAlone();
    void badAddressStartsNothing();
};

// For a good answer, the source must read both alerts into a report and send exactly one GET. That
// GET must carry the Alertmanager v2 filter query and the bearer token given by StaticTokens.
void AlertmanagerSourceTest::readsTheAlertsItAsksFor()
{
    test::FakeHttpServer server(test::replyWith(test::httpResponse(200, kTwoAlerts)));
    QVERIFY(server.listening());
    AlertmanagerSource source({}, std::make_shared<StaticTokens>(
                                      Result<std::optional<QString>>(QStringLiteral("s3cret"))));
    // The URL ends in "/am/", and the request line checked below shows that "api/v2/alerts" is
    // appended under that path with a single slash.
    const SourceOutcome outcome = fetched(source, entry(server.url() + QStringLiteral("/am/")));
    const auto* report = std::get_if<HealthReport>(&outcome);
    QVERIFY2(report, qPrintable(describe(outcome)));
    // The only alert in the data that is active and critical is DiskFull; the expected overall
    // status is fail.
    QCOMPARE(report->overall, HealthStatus::fail);
    QCOMPARE(report->checks.size(), 2);
    // Index 1 is the suppressed Load alert, whose silence list must come through unchanged.
    QCOMPARE(report->alerts->at(1).silencedBy, QStringList{QStringLiteral("s1")});

    QCOMPARE(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    QVERIFY2(request.startsWith(
                 "GET /am/api/v2/alerts?active=true&silenced=true&inhibited=false HTTP/1.1\r\n"),
             request.constData());
    QVERIFY2(request.contains("\r\nAuthorization: Bearer s3cret\r\n"), request.constData());
}

// Each row pairs one wrong answer with the failure kind the fetch must end in and a phrase its
// message must contain.
void AlertmanagerSourceTest::badAnswersFailClearly_data()
{
    QTest::addColumn<test::FakeHttpServer::Answer>("answer");
    QTest::addColumn<SourceFailure::Kind>("kind");
    QTest::addColumn<QString>("says");

    QTest::newRow("HTTP 500") << test::replyWith(test::httpResponse(500, "boom"))
                              << SourceFailure::Kind::failed << QStringLiteral("answered HTTP 500");
    QTest::newRow("HTTP 401 names the token")
        << test::replyWith(test::httpResponse(401, "")) << SourceFailure::Kind::failed
        << QStringLiteral("check the entry's bearer token");
    QTest::newRow("invalid JSON") << test::replyWith(test::httpResponse(200, "[{\"labels\":"))
                                  << SourceFailure::Kind::notReport
                                  << QStringLiteral("did not answer with a list of alerts");
    // The server announces 104857600 bytes (100 MiB) in Content-Length but sends only one body
    // byte. A tooLarge failure in this row can therefore come only from the announced length.
    QTest::newRow("length above the limit")
        << test::replyWith("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n[")
        << SourceFailure::Kind::tooLarge << QStringLiteral("answered more than 16 MiB");
    // An Answer that writes nothing leaves the connection silent, so the 300 ms timeout set in the
    // test body ends the fetch. The message quotes that limit as 0.3 s.
    QTest::newRow("never answers")
        << test::FakeHttpServer::Answer([](QTcpSocket*) {}) << SourceFailure::Kind::timedOut
        << QStringLiteral("did not answer within 0.3 s.");
    // A redirect to another host must fail, and the message must name its target.
    QTest::newRow("redirect to another host")
        << test::replyWith(
               test::httpResponse(302, "", "Location: http://127.0.0.2:9093/api/v2/alerts\r\n"))
        << SourceFailure::Kind::failed
        << QStringLiteral("to http://127.0.0.2:9093/api/v2/alerts; redirects are not followed");
    // A relative redirect back to the same server is refused as well; the request count in the
    // test body shows that no second request was made.
    QTest::newRow("redirect on the same host")
        << test::replyWith(test::httpResponse(301, "", "Location: /other/api/v2/alerts\r\n"))
        << SourceFailure::Kind::failed << QStringLiteral("redirects are not followed");
}

// Runs one row: a fresh server for that row, a source with a 300 ms timeout and no token provider,
// and a single fetch.
void AlertmanagerSourceTest::badAnswersFailClearly()
{
    QFETCH(test::FakeHttpServer::Answer, answer);
    QFETCH(SourceFailure::Kind, kind);
    QFETCH(QString, says);
    test::FakeHttpServer server(answer);
    QVERIFY(server.listening());
    AlertmanagerLimits limits;
    limits.timeout = std::chrono::milliseconds(300);
    // Only the timeout changes. Every other limit keeps its default, including the 16 MiB size
    // limit that the rows quote.
    const AlertmanagerSource source(limits);
    const SourceOutcome outcome = fetched(source, entry(server.url()));
    const auto* failure = std::get_if<SourceFailure>(&outcome);
    QVERIFY2(failure && failure->kind == kind && failure->message.contains(says),
             qPrintable(describe(outcome)));
    // Every failure message must start by naming the source and the URL it was asked.
    QVERIFY2(failure->message.startsWith(QStringLiteral("Alertmanager at ") + server.url()),
             qPrintable(failure->message));
    // A redirect is never followed, not even to the same server.
    QCOMPARE(server.requests().size(), 1);
}

// The server sends 100 MiB. The fetch must stop with tooLarge, and the process peak must grow by
// less than 60 MiB, a bound that an answer buffered in full would break.
void AlertmanagerSourceTest::stopsReadingAFloodAtTheLimit()
{
    constexpr qint64 kFlood = 100 * 1024 * 1024;
    test::FakeHttpServer server(test::flood(kFlood));
    QVERIFY(server.listening());
    // ru_maxrss is a peak, so memory used by earlier tests counts here only if this fetch goes
    // above it.
    const qint64 before = peakResidentKiB();
    const AlertmanagerSource source;
    const SourceOutcome outcome = fetched(source, entry(server.url()));
    const auto* failure = std::get_if<SourceFailure>(&outcome);
    QVERIFY2(failure && failure->kind == SourceFailure::Kind::tooLarge,
             qPrintable(describe(outcome)));
    // The 16 MiB held, and the server's and Qt's buffers: far from the 100 MB sent at it.
    const qint64 grownKiB = peakResidentKiB() - before;
    QVERIFY2(grownKiB < 60 * 1024, qPrintable(QString::number(grownKiB) + " KiB more"));
}

// Serves HTTPS with a self-signed certificate made for this test, while the source keeps its
// default trust. The handshake must therefore fail before any request is written.
void AlertmanagerSourceTest::refusesAnUntrustedCertificate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    QVERIFY2(openssl.waitForFinished(30000) && openssl.exitCode() == 0,
             openssl.readAllStandardError().constData());
    QFile keyFile(dir.filePath("key.pem"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(dir.filePath("cert.pem")).value(0));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    // Both the certificate and the key must have loaded. A null one would make the server fail on
    // its own, and the refusal below would prove nothing.
    QVERIFY(!tls.localCertificate().isNull() && !tls.privateKey().isNull());

    test::FakeHttpServer server(test::replyWith(test::httpResponse(200, "[]")), &tls);
    QVERIFY(server.listening());
    const AlertmanagerSource source;
    const SourceOutcome outcome = fetched(source, entry(server.url(QStringLiteral("https"))));
    const auto* failure = std::get_if<SourceFailure>(&outcome);
    QVERIFY2(failure && failure->kind == SourceFailure::Kind::failed &&
                 failure->message.contains(QStringLiteral("its certificate is not trusted")),
             qPrintable(describe(outcome)));
    // Nothing was asked over a connection that was not trusted.
    QVERIFY(server.requests().isEmpty());
}

// TokenFile reads tokens from a JSON object beside the settings, keyed by the profile id's text.
// It must refuse a file that anyone but its owner can read.
void AlertmanagerSourceTest::tokenFileMustBeTheOwnersAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = TokenFile::besideSettings(dir.filePath(QStringLiteral("settings.json")));
    // The token file name is fixed: alertmanager-tokens.json, in the directory of the settings
    // file.
    QCOMPARE(path, dir.filePath(QStringLiteral("alertmanager-tokens.json")));
    const ServerProfile profile = entry(QStringLiteral("http://127.0.0.1:1"));
    const TokenFile tokens(path);
    // No file: no token, and no failure.
    const Result<std::optional<QString>> none = tokens.token(profile.id);
    QVERIFY(none && !none->has_value());

    test::writeFile(path, "{\"" + uuidText(profile.id).toLatin1() + "\":\"abc.def\"}");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const Result<std::optional<QString>> mine = tokens.token(profile.id);
    QVERIFY2(mine && mine->value_or(QString()) == QStringLiteral("abc.def"),
             qPrintable(mine ? QString() : mine.error()));
    // An id that is absent from the file yields an empty token, not an error.
    QVERIFY(tokens.token(QUuid::createUuid()) && !tokens.token(QUuid::createUuid())->has_value());

    // Adding group read makes the same file refused. The message must tell the user the chmod
    // command for that exact path.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const Result<std::optional<QString>> shared = tokens.token(profile.id);
    QVERIFY(!shared);
    QVERIFY2(shared.error().contains(QStringLiteral("chmod 600 ") + path),
             qPrintable(shared.error()));

    // The source refuses to ask at all then.
    test::FakeHttpServer server(test::replyWith(test::httpResponse(200, "[]")));
    QVERIFY(server.listening());
    // With this too-open file behind it, the source must fail with invalidSettings and make no
    // request at all.
    const AlertmanagerSource source({}, std::make_shared<TokenFile>(path));
    ServerProfile there = profile;
    there.host = server.url();
    const SourceOutcome outcome = fetched(source, there);
    const auto* failure = std::get_if<SourceFailure>(&outcome);
    QVERIFY2(failure && failure->kind == SourceFailure::Kind::invalidSettings &&
                 failure->message.contains(QStringLiteral("chmod 600")),
             qPrintable(describe(outcome)));
    QVERIFY(server.requests().isEmpty());
}

// The four URLs are an empty string, one with no scheme, one with a scheme other than http or
// https, and one with a scheme but no host. Each must fail as invalidSettings.
void AlertmanagerSourceTest::badAddressStartsNothing()
{
    const AlertmanagerSource source;
    for (const QString& url : {QString(), QStringLiteral("127.0.0.1:9093"),
                               QStringLiteral("ftp://127.0.0.1/"), QStringLiteral("http://")}) {
        const SourceOutcome outcome = fetched(source, entry(url));
        const auto* failure = std::get_if<SourceFailure>(&outcome);
        QVERIFY2(failure && failure->kind == SourceFailure::Kind::invalidSettings,
                 qPrintable(url + QStringLiteral(": ") + describe(outcome)));
    }
}

// Guiless main starts a QCoreApplication only, which is enough for sockets and the event loop.
QTEST_GUILESS_MAIN(AlertmanagerSourceTest)
#include "AlertmanagerSourceTest.moc"
