// The silence client against a small HTTP server in the test: what it sends, and every way an
// answer can be wrong ending in a failure that says what to do next.

#include "FakeHttpServer.h"

#include "sources/AlertmanagerSilences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace corvane;

namespace {

// Bounds only how long the test waits for a task. The client's own timeout is set separately, to
// 300 ms in failuresSayWhatToDo.
constexpr int kGuardMs = 20000;

// Only kind and host are set; host carries the whole URL, scheme and any path included.
ServerProfile entry(const QString& url)
{
    ServerProfile profile;
    profile.kind = SourceKind::alertmanager;
    profile.host = url;
    return profile;
}

// Three labels, in the order alertname, instance, job, over one hour from 04:00 UTC.
SilenceRequest request()
{
    const QDateTime start(QDate(2026, 12, 14), QTime(4, 0), Qt::UTC);
    return {{{"alertname", "DiskFull"}, {"instance", "db:9100"}, {"job", "node"}},
            start,
            start.addSecs(3600),
            QStringLiteral("ops"),
            QStringLiteral("Silenced from Corvane Monitor")};
}

// Runs a task to completion from a synchronous test: a coroutine lambda awaits it and stores the
// result in "done", while QTRY spins the event loop until it is set or the guard passes.
template <typename T> T finished(QCoro::Task<T> task)
{
    std::optional<T> done;
    [](QCoro::Task<T> run, std::optional<T>& into) -> QCoro::Task<> {
        into = co_await run;
    }(std::move(task), done);
    // Wrapped in a lambda because the macro returns on failure, and a bare return does not compile
    // in a function that returns T.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), kGuardMs); }();
    // On timeout the failure is already recorded, and T{} gives the caller a value to run its own
    // checks on.
    return done.value_or(T{});
}

std::variant<QString, SilenceFailure> created(const AlertmanagerSilences& client,
                                              const QString& url)
{
    return finished(client.create(entry(url), request()));
}

// Text for failure messages: "silence <id>", or "failure <kind as int>: <message>".
QString describe(const std::variant<QString, SilenceFailure>& outcome)
{
    if (const auto* id = std::get_if<QString>(&outcome))
        return QStringLiteral("silence ") + *id;
    const SilenceFailure& failure = std::get<SilenceFailure>(outcome);
    return QStringLiteral("failure %1: %2")
        .arg(static_cast<int>(failure.kind))
        .arg(failure.message);
}

// Gives the same token for any id, so a request's header can be matched exactly as "Bearer
// s3cret".
class OneToken : public BearerTokens
{
public:
    [[nodiscard]] Result<std::optional<QString>> token(const QUuid&) const override
    {
        return std::optional<QString>(QStringLiteral("s3cret"));
    }
};

} // namespace

// Needed so Kind can be a QTest column and be fetched with QFETCH.
Q_DECLARE_METATYPE(SilenceFailure::Kind)

class AlertmanagerSilencesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyMatchesEveryLabelExactly();
    void createsAndExpiresWithTheToken();
    void failuresSayWhatToDo_data();
    void failuresSayWhatToDo();
    void expiringAGoneSilenceSaysSo();
    void badAddressSendsNothing();
};

// Each label must become one exact matcher, with isRegex false and isEqual true, in the request's
// order.
void AlertmanagerSilencesTest::bodyMatchesEveryLabelExactly()
{
    const QJsonObject body =
        QJsonDocument::fromJson(AlertmanagerSilences::createBody(request())).object();
    QCOMPARE(
        body.value("matchers").toArray(),
        (QJsonArray{
            QJsonObject{{"name", "alertname"},
                        {"value", "DiskFull"},
                        {"isRegex", false},
                        {"isEqual", true}},
            QJsonObject{
                {"name", "instance"}, {"value", "db:9100"}, {"isRegex", false}, {"isEqual", true}},
            QJsonObject{{"name", "job"}, {"value", "node"}, {"isRegex", false}, {"isEqual", true}},
        }));
    // 04:00 UTC is written as ISO time with milliseconds and "Z"; endsAt is one hour later, 05:00.
    QCOMPARE(body.value("startsAt").toString(), QStringLiteral("2026-12-14T04:00:00.000Z"));
    QCOMPARE(body.value("endsAt").toString(), QStringLiteral("2026-12-14T05:00:00.000Z"));
    QCOMPARE(body.value("createdBy").toString(), QStringLiteral("ops"));
    QCOMPARE(body.value("comment").toString(), QStringLiteral("Silenced from Corvane Monitor"));
}

void AlertmanagerSilencesTest::createsAndExpiresWithTheToken()
{
    // Every request, the POST and the DELETE alike, gets this same 200 answer.
    test::FakeHttpServer server(
        test::replyWith(test::httpResponse(200, R"({"silenceID":"a/b c"})")));
    QVERIFY(server.listening());
    const AlertmanagerSilences client({}, std::make_shared<OneToken>());
    const std::variant<QString, SilenceFailure> made =
        created(client, server.url() + QStringLiteral("/am"));
    QCOMPARE(describe(made), QStringLiteral("silence a/b c"));
    // The id goes back escaped: one path segment, whatever it holds.
    const std::optional<SilenceFailure> ended = finished(
        client.expire(entry(server.url() + QStringLiteral("/am/")), QStringLiteral("a/b c")));
    QVERIFY2(!ended, qPrintable(ended ? ended->message : QString()));

    QCOMPARE(server.requests().size(), 2);
    const QByteArray post = server.requests().at(0);
    QVERIFY2(post.startsWith("POST /am/api/v2/silences HTTP/1.1\r\n"), post.constData());
    QVERIFY2(post.contains("\r\nAuthorization: Bearer s3cret\r\n"), post.constData());
    QVERIFY2(post.contains("\r\nContent-Type: application/json\r\n"), post.constData());
    const QByteArray del = server.requests().at(1);
    // "/" becomes %2F and the space %20, so the id stays a single segment after "silence/".
    QVERIFY2(del.startsWith("DELETE /am/api/v2/silence/a%2Fb%20c HTTP/1.1\r\n"), del.constData());
    QVERIFY2(del.contains("\r\nAuthorization: Bearer s3cret\r\n"), del.constData());
}

void AlertmanagerSilencesTest::failuresSayWhatToDo_data()
{
    QTest::addColumn<test::FakeHttpServer::Answer>("answer");
    QTest::addColumn<SilenceFailure::Kind>("kind");
    QTest::addColumn<QString>("says");

    using Kind = SilenceFailure::Kind;
    QTest::newRow("HTTP 500 with its reason")
        << test::replyWith(test::httpResponse(500, R"("failed to create silence")")) << Kind::failed
        << QStringLiteral("answered HTTP 500 Whatever: failed to create silence.");
    QTest::newRow("HTTP 401 names the token")
        << test::replyWith(test::httpResponse(401, "")) << Kind::refused
        << QStringLiteral("check the entry's bearer token");
    QTest::newRow("HTTP 403 names the token")
        << test::replyWith(test::httpResponse(403, "")) << Kind::refused
        << QStringLiteral("check the entry's bearer token");
    // The JSON string holds a newline and a following space, and the expected message has one
    // space there, so that whitespace is collapsed.
    QTest::newRow("HTTP 400 quotes Alertmanager")
        << test::replyWith(test::httpResponse(400, R"("silence invalid: \n end time in the past")"))
        << Kind::rejected << QStringLiteral("refused the silence: silence invalid: end time");
    QTest::newRow("HTTP 404 is not the API")
        << test::replyWith(test::httpResponse(404, "not found")) << Kind::notFound
        << QStringLiteral("check that the entry's address is the Alertmanager's own");
    QTest::newRow("invalid JSON") << test::replyWith(test::httpResponse(200, "{\"silenceID\":"))
                                  << Kind::badAnswer << QStringLiteral("has no silence ID");
    QTest::newRow("JSON without an id") << test::replyWith(test::httpResponse(200, "{}"))
                                        << Kind::badAnswer << QStringLiteral("has no silence ID");
    // The Location is another loopback address. The message names it, and the single request
    // counted below shows it was not visited.
    QTest::newRow("redirect") << test::replyWith(test::httpResponse(
                                     307, "",
                                     "Location: http://127.0.0.2:9093/api/v2/silences\r\n"))
                              << Kind::redirected
                              << QStringLiteral("to http://127.0.0.2:9093/api/v2/silences; "
                                                "redirects are not followed");
    // Accepts the connection and never writes, so only the 300 ms timeout ends the call, and the
    // message gives it as 0.3 s.
    QTest::newRow("never answers")
        << test::FakeHttpServer::Answer([](QTcpSocket*) {}) << Kind::timedOut
        << QStringLiteral("did not answer within 0.3 s");
    // Declares 100 MiB but sends only "{", so the refusal has to come from the header alone.
    QTest::newRow("length above the limit")
        << test::replyWith("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n{")
        << Kind::tooLarge << QStringLiteral("is the entry's address an Alertmanager?");
    QTest::newRow("a flood") << test::flood(8 * 1024 * 1024) << Kind::tooLarge
                             << QStringLiteral("answered far more than Alertmanager does");
}

void AlertmanagerSilencesTest::failuresSayWhatToDo()
{
    QFETCH(test::FakeHttpServer::Answer, answer);
    QFETCH(SilenceFailure::Kind, kind);
    QFETCH(QString, says);
    test::FakeHttpServer server(answer);
    QVERIFY(server.listening());
    // Only the timeout is shortened; every other limit keeps its default.
    AlertmanagerLimits limits;
    limits.timeout = std::chrono::milliseconds(300);
    const AlertmanagerSilences client(limits);
    const std::variant<QString, SilenceFailure> outcome = created(client, server.url());
    const auto* failure = std::get_if<SilenceFailure>(&outcome);
    QVERIFY2(failure && failure->kind == kind && failure->message.contains(says),
             qPrintable(describe(outcome)));
    // Every kind but badAnswer must start its message with the server's address, so the user can
    // see which entry failed.
    QVERIFY2(failure->message.startsWith(QStringLiteral("Alertmanager at ") + server.url()) ||
                 kind == SilenceFailure::Kind::badAnswer,
             qPrintable(failure->message));
    // A redirect is never followed.
    QCOMPARE(server.requests().size(), 1);
}

// A 404 on expiry means the silence is gone, not that the address is wrong, and the message names
// the id.
void AlertmanagerSilencesTest::expiringAGoneSilenceSaysSo()
{
    test::FakeHttpServer server(test::replyWith(test::httpResponse(404, "")));
    QVERIFY(server.listening());
    const AlertmanagerSilences client;
    const std::optional<SilenceFailure> failure =
        finished(client.expire(entry(server.url()), QStringLiteral("6c1f")));
    QVERIFY(failure);
    QCOMPARE(failure->kind, SilenceFailure::Kind::notFound);
    QVERIFY2(failure->message.contains(QStringLiteral("Silence 6c1f is not known there any more")),
             qPrintable(failure->message));
}

// Wrong scheme, no scheme, and no host: each must be rejected as invalidSettings, not reported as
// a network failure.
void AlertmanagerSilencesTest::badAddressSendsNothing()
{
    const AlertmanagerSilences client;
    for (const QString& address : {QStringLiteral("ftp://127.0.0.1:9093"),
                                   QStringLiteral("127.0.0.1:9093"), QStringLiteral("http://")}) {
        const auto outcome = created(client, address);
        const auto* failure = std::get_if<SilenceFailure>(&outcome);
        QVERIFY2(failure && failure->kind == SilenceFailure::Kind::invalidSettings,
                 qPrintable(address + QStringLiteral(": ") + describe(outcome)));
    }
}

QTEST_GUILESS_MAIN(AlertmanagerSilencesTest)
#include "AlertmanagerSilencesTest.moc"
