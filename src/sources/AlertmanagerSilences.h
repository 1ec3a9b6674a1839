#pragma once

#include "sources/AlertmanagerSource.h"
#include "sources/BearerTokens.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace corvane {

// Why a silence could not be made or ended; the message says what to do next.
struct SilenceFailure
{
    enum class Kind
    {
        invalidSettings, // the entry's address or token cannot be used
        unreachable,     // no connection, or a certificate that is not trusted
        refused,         // HTTP 401 or 403: the token
        redirected,
        notFound, // the silence is gone (expire), or the path is not Alertmanager's API
        rejected, // HTTP 400: Alertmanager refused the silence itself
        failed,   // any other HTTP status
        timedOut,
        tooLarge,
        badAnswer // 200, but not the answer Alertmanager gives
    };
    Kind kind = Kind::failed;
    QString message;
};

// A silence of one alert: every label matched exactly, from startsAt to endsAt.
struct SilenceRequest
{
    QMap<QString, QString> labels;
    QDateTime startsAt;
    QDateTime endsAt;
    QString createdBy;
    QString comment;
};

// Makes and ends silences on an Alertmanager entry's server (POST /api/v2/silences, DELETE
// /api/v2/silence/{id}) with the safety its alerts are read with: a deadline, verified
// certificates, no redirects, a bounded answer and the entry's bearer token.
class AlertmanagerSilences
{
public:
    explicit AlertmanagerSilences(AlertmanagerLimits limits = {},
                                  std::shared_ptr<const BearerTokens> tokens = {});
    ~AlertmanagerSilences();
    AlertmanagerSilences(const AlertmanagerSilences&) = delete;
    AlertmanagerSilences& operator=(const AlertmanagerSilences&) = delete;

    // The new silence's id.
    [[nodiscard]] QCoro::Task<std::variant<QString, SilenceFailure>>
    create(ServerProfile entry, SilenceRequest request) const;
    // None when the silence has ended.
    [[nodiscard]] QCoro::Task<std::optional<SilenceFailure>> expire(ServerProfile entry,
                                                                    QString silenceId) const;

    // The JSON Alertmanager takes: matchers (every label, isEqual true, isRegex false),
    // startsAt, endsAt (UTC), createdBy and comment.
    [[nodiscard]] static QByteArray createBody(const SilenceRequest& request);
    // base + api/v2/silences, or api/v2/silence/{id} with the id escaped; none when base is not
    // an http(s) URL with a host.
    [[nodiscard]] static std::optional<QUrl> silencesUrl(const QString& base);
    [[nodiscard]] static std::optional<QUrl> silenceUrl(const QString& base, const QString& id);

private:
    struct Answer;
    [[nodiscard]] QCoro::Task<Answer> exchange(ServerProfile entry, std::optional<QUrl> url,
                                               QByteArray verb, QByteArray body) const;

    AlertmanagerLimits m_limits;
    std::shared_ptr<const BearerTokens> m_tokens;
    mutable std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace corvane
