/*
 * Turns an Alertmanager's alert list into a health report. alertsUrl builds the GET address from
 * the entry's host, and fetch sends it with the entry's bearer token through a manager made on
 * first use. read then decodes the finished body. fetch keeps its state (body, flags, certificate
 * errors) as coroutine locals, which the reply's signals change through lambdas bound to a local
 * QObject, so those lambdas stop when the run ends. A deadline timer, a Content-Length check and a
 * capped read can each abort the reply by a queued call. After finished, fetch judges the flags
 * first, then the transport error, then the HTTP status.
 */
#include "sources/AlertmanagerSource.h"

#include "records/AlertmanagerAlerts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

namespace corvane {

namespace {

// What the answer quotes when it is not a list of alerts: enough for its first line.
constexpr qsizetype kQuotedAnswer = 4096;
// Read from the socket in steps of this much, so that Qt never buffers a flood ahead of us.
constexpr qint64 kReadBuffer = 64 * 1024;

// This is the deleter of fetch's reply pointer, so the reply is released on every return of the
// coroutine. Disconnecting first keeps any signal still queued from reaching lambdas whose
// captured locals are gone.
struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        // It may be inside its own signal: it goes once that has returned.
        reply->disconnect();
        reply->deleteLater();
    }
};

// Counts whole mebibytes, rounded down: the default 16 * 1024 * 1024 gives "16 MiB", and 1.5 MiB
// would show as "1 MiB".
QString sizeText(qsizetype bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

} // namespace

AlertmanagerSource::AlertmanagerSource(AlertmanagerLimits limits,
                                       std::shared_ptr<const BearerTokens> tokens)
    : m_limits(limits), m_tokens(std::move(tokens))
{
}

AlertmanagerSource::~AlertmanagerSource() = default;

std::optional<QUrl> AlertmanagerSource::alertsUrl(const QString& base)
{
    QUrl url(base.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    QString path = url.path();
    // Without the slash, "/prefix" plus the API path would glue onto the last segment as
    // "/prefixapi/v2/alerts". A base with no path gets "/" and so "/api/v2/alerts".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("api/v2/alerts"));
    url.setFragment({});
    // Replaces the whole query, so any query typed into the base is dropped.
    url.setQuery(QStringLiteral("active=true&silenced=true&inhibited=false"));
    return url;
}

SourceOutcome AlertmanagerSource::read(const QByteArray& body, const QString& where)
{
    Result<QList<ReportedAlert>> alerts = decodeAlertmanagerAlerts(body);
    // The quoted part of the answer is at most its first 4096 bytes, which is enough for the hint
    // to show its first line.
    if (!alerts)
        return SourceFailure::of(SourceFailure::Kind::notReport,
                                 QStringLiteral("%1 did not answer with a list of alerts: %2")
                                     .arg(where, alerts.error()),
                                 {}, body.left(kQuotedAnswer));
    return alertsReport(std::move(alerts).value());
}

QCoro::Task<SourceOutcome> AlertmanagerSource::fetch(ServerProfile profile) const
{
    // For these entries, profile.host holds the Alertmanager base address. A bad one ends the run
    // before any token is read or request is sent.
    const std::optional<QUrl> url = alertsUrl(profile.host);
    if (!url)
        co_return SourceFailure::of(
            SourceFailure::Kind::invalidSettings,
            QStringLiteral("The Alertmanager address must start with http:// or https:// and "
                           "name a host."));
    // Keeps only scheme, host and port, so user info or a path typed into the address does not
    // appear in messages.
    const QString where =
        QStringLiteral("Alertmanager at %1")
            .arg(url->adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                     .toString());
    // With no token store, no token is sent. A store that cannot read the token stops the run
    // here, before any request.
    Result<std::optional<QString>> token =
        m_tokens ? m_tokens->token(profile.id) : Result<std::optional<QString>>(std::nullopt);
    if (!token)
        co_return SourceFailure::of(SourceFailure::Kind::invalidSettings,
                                    QStringLiteral("Its bearer token cannot be used: ") +
                                        token.error());

    QNetworkRequest request(*url);
    // Refused below instead: the token goes to the address the user entered and nowhere else,
    // and an address that always redirects is better fixed once in the settings.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (token->has_value())
        request.setRawHeader("Authorization", "Bearer " + (*token)->toLatin1());

    // Made on the first fetch and reused by every later one. m_network is mutable because fetch is
    // const.
    if (!m_network)
        m_network = std::make_shared<QNetworkAccessManager>();
    // Held by the run, so that a run outlives the source that started it.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    // Copied, because the lambdas and the code after the suspension use it even if the source has
    // gone.
    const AlertmanagerLimits limits = m_limits;
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network->get(request));
    // Caps Qt's own buffer at 64 KiB, so further bytes wait in the socket until take reads them.
    reply->setReadBufferSize(kReadBuffer);

    // Receives the reply's signals for this run only; they stop with it.
    QObject run;
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    QStringList sslErrors;
    // Queued: the reply must not end, and this run resume, inside a signal of ours.
    const auto stop = [&reply] {
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto take = [&] {
        if (tooLarge)
            return;
        // Asks for at most one byte past the cap. With maxBody 16 MiB and 10 MiB held, it reads up
        // to 6 MiB + 1. Reaching maxBody + 1 bytes is how an oversize answer shows itself without
        // more being held.
        body += reply->read(limits.maxBody + 1 - body.size());
        if (body.size() > limits.maxBody) {
            tooLarge = true;
            body.clear();
            // squeeze frees the capacity that clear keeps, so the discarded answer's memory is
            // returned at once.
            body.squeeze();
            stop();
        }
    };
    // A declared Content-Length above the cap aborts before the body is read. An answer without
    // that header is caught by take instead.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &run, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBody && !tooLarge) {
            tooLarge = true;
            stop();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &run, take);
    // The errors are only collected, never ignored, so Qt fails the reply and this list later
    // explains why.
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
    // One timer covers the whole exchange, from here until finished.
    deadline.start(limits.timeout);

    // A reply that is already finished would not emit finished again, so awaiting it would never
    // resume.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    deadline.stop();
    // Reads whatever arrived after the last readyRead.
    if (!tooLarge)
        take();

    // Checked before the status, because an aborted reply has no status and would otherwise read
    // as unreachable. Example: 90000 ms prints as "90 s".
    if (timedOut)
        co_return SourceFailure::of(
            SourceFailure::Kind::timedOut,
            QStringLiteral("%1 did not answer within %2 s.")
                .arg(where, QString::number(double(limits.timeout.count()) / 1000.0, 'g', 4)));
    if (tooLarge)
        co_return SourceFailure::of(
            SourceFailure::Kind::tooLarge,
            QStringLiteral("%1 answered more than %2; the rest was not read.")
                .arg(where, sizeText(limits.maxBody)));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no HTTP answer came. Certificate errors, when any were reported, say
    // more than the reply's generic error string.
    if (!statusAttribute.isValid()) {
        if (!sslErrors.isEmpty())
            co_return SourceFailure::of(
                SourceFailure::Kind::failed,
                QStringLiteral("%1: its certificate is not trusted (%2). Install the certificate "
                               "of the authority that signed it in the system's store, or fix "
                               "the certificate on the server.")
                    .arg(where, sslErrors.join(QStringLiteral("; "))));
        co_return SourceFailure::of(
            SourceFailure::Kind::failed,
            QStringLiteral("%1 cannot be reached: %2").arg(where, reply->errorString()));
    }
    const int status = statusAttribute.toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // Redirects arrive here because of the manual policy. The target is resolved against the
    // request URL, since a Location header may be relative.
    if (status >= 300 && status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        co_return SourceFailure::of(
            SourceFailure::Kind::failed,
            QStringLiteral("%1 redirects (HTTP %2) to %3; redirects are not followed: enter the "
                           "address it should be reached at.")
                .arg(where)
                .arg(status)
                .arg(url->resolved(target).adjusted(QUrl::RemoveUserInfo).toString()));
    }
    if (status == 401 || status == 403)
        co_return SourceFailure::of(
            SourceFailure::Kind::failed,
            QStringLiteral("%1 refused the request (HTTP %2 %3): check the entry's bearer token.")
                .arg(where)
                .arg(status)
                .arg(reason));
    // Any other status fails, including other 2xx statuses such as 204.
    if (status != 200)
        co_return SourceFailure::of(
            SourceFailure::Kind::failed,
            QStringLiteral("%1 answered HTTP %2 %3.").arg(where).arg(status).arg(reason));
    // Only a 200 whose full body stayed within the cap is decoded.
    co_return read(body, where);
}

} // namespace corvane
