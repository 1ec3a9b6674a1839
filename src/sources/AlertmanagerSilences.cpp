/*
 * Creates and expires Alertmanager silences through its v2 HTTP API. create and expire build the
 * URL from the entry's host and pass it to exchange. That coroutine adds the entry's bearer token
 * and sends one request without following redirects. It bounds both the time and the size of the
 * answer, and turns each outcome into either the body or a SilenceFailure worded for the user. A
 * QNetworkAccessManager is made on first use and shared with later requests through a shared_ptr.
 */
#include "sources/AlertmanagerSilences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace corvane {

namespace {

// Alertmanager's answers here are a few dozen bytes; its error texts a line or two.
constexpr qsizetype kMaxAnswer = 64 * 1024;
// What a refusal quotes of Alertmanager's reason.
constexpr qsizetype kQuotedReason = 300;

struct ReplyDeleter
{
    // Disconnecting first keeps any later signal from reaching handlers whose coroutine has ended;
    // deleteLater waits for a signal already running.
    void operator()(QNetworkReply* reply) const
    {
        // It may be inside its own signal: it goes once that has returned.
        reply->disconnect();
        reply->deleteLater();
    }
};

std::optional<QUrl> apiUrl(const QString& base, const QString& tail)
{
    QUrl url(base.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https, in any case, with a non-empty host pass; an address without a scheme
    // fails.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + tail, QUrl::StrictMode);
    // Any fragment or query of the entered address is dropped.
    url.setFragment({});
    url.setQuery(QString());
    return url;
}

// Alertmanager's reason for a refusal: a JSON string, or plain text.
QString reasonIn(const QByteArray& body)
{
    QString reason;
    // Bracketing the body lets a bare JSON string parse: the body "\"bad matcher\"" yields bad
    // matcher, anything else is taken as UTF-8 text.
    const QJsonDocument quoted = QJsonDocument::fromJson("[" + body + "]");
    if (quoted.isArray() && quoted.array().size() == 1 && quoted.array().first().isString())
        reason = quoted.array().first().toString();
    else
        reason = QString::fromUtf8(body);
    // simplified folds newlines and runs of spaces so the reason stays on one line before the
    // 300-character cut.
    reason = reason.simplified();
    return reason.size() > kQuotedReason ? reason.left(kQuotedReason) + QChar(0x2026) : reason;
}

} // namespace

struct AlertmanagerSilences::Answer
{
    // The body is used only when failure is empty.
    QByteArray body;
    std::optional<SilenceFailure> failure;
};

AlertmanagerSilences::AlertmanagerSilences(AlertmanagerLimits limits,
                                           std::shared_ptr<const BearerTokens> tokens)
    : m_limits(limits), m_tokens(std::move(tokens))
{
}

AlertmanagerSilences::~AlertmanagerSilences() = default;

std::optional<QUrl> AlertmanagerSilences::silencesUrl(const QString& base)
{
    return apiUrl(base, QStringLiteral("api/v2/silences"));
}

std::optional<QUrl> AlertmanagerSilences::silenceUrl(const QString& base, const QString& id)
{
    // Percent-encoding keeps a slash or "?" in the id from changing the path.
    return apiUrl(base, QStringLiteral("api/v2/silence/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

QByteArray AlertmanagerSilences::createBody(const SilenceRequest& request)
{
    QJsonArray matchers;
    // Each label becomes one exact, non-regex equality matcher.
    for (auto it = request.labels.cbegin(); it != request.labels.cend(); ++it)
        matchers.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                    {QStringLiteral("value"), it.value()},
                                    {QStringLiteral("isRegex"), false},
                                    {QStringLiteral("isEqual"), true}});
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("matchers"), matchers},
                   {QStringLiteral("startsAt"),
                    request.startsAt.toUTC().toString(Qt::ISODateWithMs)},
                   {QStringLiteral("endsAt"), request.endsAt.toUTC().toString(Qt::ISODateWithMs)},
                   {QStringLiteral("createdBy"), request.createdBy},
                   {QStringLiteral("comment"), request.comment},
               })
        .toJson(QJsonDocument::Compact);
}

QCoro::Task<std::variant<QString, SilenceFailure>>
AlertmanagerSilences::create(ServerProfile entry, SilenceRequest request) const
{
    // The host is copied first because the order in which arguments are evaluated is unspecified,
    // and entry may already be moved from when another argument reads it.
    const QString where = entry.host;
    Answer answer =
        co_await exchange(std::move(entry), silencesUrl(where), "POST", createBody(request));
    if (answer.failure)
        co_return *answer.failure;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    const QString id = document.isObject()
                           ? document.object().value(QStringLiteral("silenceID")).toString()
                           : QString();
    // A non-object answer, or one without a non-empty silenceID, counts as a bad answer.
    if (id.isEmpty())
        co_return SilenceFailure{SilenceFailure::Kind::badAnswer,
                                 QStringLiteral("The answer to the silence has no silence ID: is "
                                                "the entry's address an Alertmanager?")};
    co_return id;
}

QCoro::Task<std::optional<SilenceFailure>> AlertmanagerSilences::expire(ServerProfile entry,
                                                                        QString silenceId) const
{
    // The URL is built before entry is moved, for the same reason as in create.
    const std::optional<QUrl> url = silenceUrl(entry.host, silenceId);
    Answer answer = co_await exchange(std::move(entry), url, "DELETE", {});
    // Only a 404 is reworded; nullopt means the silence was expired.
    if (answer.failure && answer.failure->kind == SilenceFailure::Kind::notFound)
        answer.failure->message = QStringLiteral("Silence %1 is not known there any more: it "
                                                 "may have been expired already.")
                                      .arg(silenceId);
    co_return answer.failure;
}

QCoro::Task<AlertmanagerSilences::Answer> AlertmanagerSilences::exchange(ServerProfile entry,
                                                                         std::optional<QUrl> url,
                                                                         QByteArray verb,
                                                                         QByteArray body) const
{
    using Kind = SilenceFailure::Kind;
    const auto failure = [](Kind kind, QString message) {
        return Answer{{}, SilenceFailure{kind, std::move(message)}};
    };
    // An unusable address fails before any token lookup or network use.
    if (!url)
        co_return failure(Kind::invalidSettings,
                          QStringLiteral("The Alertmanager address must start with http:// or "
                                         "https:// and name a host: correct it in Settings."));
    // Path, query and user info are dropped so messages never show credentials.
    const QString where =
        QStringLiteral("Alertmanager at %1")
            .arg(url->adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                     .toString());
    // Without a token store the request goes out with no Authorization header; a failing lookup
    // stops here.
    const Result<std::optional<QString>> token =
        m_tokens ? m_tokens->token(entry.id) : Result<std::optional<QString>>(std::nullopt);
    if (!token)
        co_return failure(Kind::invalidSettings,
                          QStringLiteral("Its bearer token cannot be used: ") + token.error());

    QNetworkRequest request(*url);
    // The token goes to the address the user entered and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (token->has_value())
        request.setRawHeader("Authorization", "Bearer " + (*token)->toLatin1());

    if (!m_network)
        m_network = std::make_shared<QNetworkAccessManager>();
    // Held by the request, so that it outlives the client that started it.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    // Copied for the same reason: after the co_await only locals are used.
    const AlertmanagerLimits limits = m_limits;
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        network->sendCustomRequest(request, verb, body));

    // run is the context of every connection below; declared after reply, it is destroyed first,
    // cutting the lambdas that capture these locals by reference.
    QObject run;
    QByteArray read;
    bool tooLarge = false;
    bool timedOut = false;
    QStringList sslErrors;
    // Queued: the reply must not end, and this request resume, inside a signal of ours.
    const auto stop = [&reply] {
        // Queued, so the abort does not run inside the signal handler that asked for it.
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto take = [&] {
        if (tooLarge)
            return;
        // Reading at most one byte past the limit shows the overflow without taking more: holding
        // 65536 bytes, it reads 1.
        read += reply->read(kMaxAnswer + 1 - read.size());
        if (read.size() > kMaxAnswer) {
            tooLarge = true;
            // The partial body is dropped; only the flag matters from here.
            read.clear();
            stop();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &run, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit stops the reply before its body arrives.
        if (length.isValid() && length.toLongLong() > kMaxAnswer && !tooLarge) {
            tooLarge = true;
            stop();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &run, take);
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &run,
                     [&](const QList<QSslError>& errors) {
                         for (const QSslError& error : errors)
                             sslErrors.append(error.errorString());
                     });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &run, [&] {
        timedOut = true;
        stop();
    });
    deadline.start(limits.timeout);

    // A reply that already finished will not emit finished again, so awaiting it would never
    // resume.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    deadline.stop();
    // Drains data still buffered when finished came.
    take();

    // Timeout and size are checked before the status, since the abort leaves the reply in error;
    // 10000 ms reads "10 s".
    if (timedOut)
        co_return failure(
            Kind::timedOut,
            QStringLiteral("%1 did not answer within %2 s: try again, or check that it is up.")
                .arg(where, QString::number(double(limits.timeout.count()) / 1000.0, 'g', 4)));
    if (tooLarge)
        co_return failure(Kind::tooLarge,
                          QStringLiteral("%1 answered far more than Alertmanager does: is the "
                                         "entry's address an Alertmanager?")
                              .arg(where));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no answer arrived; collected TLS errors explain that better than the
    // network error text.
    if (!statusAttribute.isValid()) {
        if (!sslErrors.isEmpty())
            co_return failure(
                Kind::unreachable,
                QStringLiteral("%1: its certificate is not trusted (%2). Install the certificate "
                               "of the authority that signed it in the system's store, or fix "
                               "the certificate on the server.")
                    .arg(where, sslErrors.join(QStringLiteral("; "))));
        co_return failure(
            Kind::unreachable,
            QStringLiteral("%1 cannot be reached: %2").arg(where, reply->errorString()));
    }
    const int status = statusAttribute.toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // The target is resolved against the request URL and shown without user info.
    if (status >= 300 && status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        co_return failure(
            Kind::redirected,
            QStringLiteral("%1 redirects (HTTP %2) to %3; redirects are not "
                           "followed: enter the address it should be reached at "
                           "in Settings.")
                .arg(where)
                .arg(status)
                .arg(url->resolved(target).adjusted(QUrl::RemoveUserInfo).toString()));
    }
    if (status == 401 || status == 403)
        co_return failure(Kind::refused,
                          QStringLiteral("%1 refused the request (HTTP %2 %3): check the entry's "
                                         "bearer token, and that it may create silences.")
                              .arg(where)
                              .arg(status)
                              .arg(reason));
    if (status == 404)
        co_return failure(Kind::notFound,
                          QStringLiteral("%1 has no such API (HTTP 404): check that the entry's "
                                         "address is the Alertmanager's own.")
                              .arg(where));
    // Only a 400 quotes Alertmanager's reason from the body.
    if (status == 400)
        co_return failure(Kind::rejected,
                          QStringLiteral("%1 refused the silence: %2").arg(where, reasonIn(read)));
    // Any other non-2xx status adds the body's reason when it has one.
    if (status < 200 || status >= 300) {
        const QString said = reasonIn(read);
        co_return failure(Kind::failed, QStringLiteral("%1 answered HTTP %2 %3%4 Try again later.")
                                            .arg(where)
                                            .arg(status)
                                            .arg(reason)
                                            .arg(said.isEmpty() ? QStringLiteral(".")
                                                                : QStringLiteral(": ") + said +
                                                                      QLatin1Char('.')));
    }
    // Any 2xx answer returns its body, which may be empty.
    co_return Answer{read, std::nullopt};
}

} // namespace corvane
