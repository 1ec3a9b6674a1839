#pragma once

#include "sources/BearerTokens.h"
#include "sources/HealthSource.h"

#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace corvane {

// How far one request to an Alertmanager may go.
struct AlertmanagerLimits
{
    // The whole request, from the connection to the last byte.
    std::chrono::milliseconds timeout{90000};
    // A real answer is far smaller (500 alerts are about 310 KiB); past this the answer is
    // not read further, so one broken or hostile server cannot take the desktop's memory.
    // The same cap an ssh run's output has.
    qsizetype maxBody = 16 * 1024 * 1024;
};

// Reads an Alertmanager's alerts (GET /api/v2/alerts) over HTTP or HTTPS and makes them a
// report: one check per alert, worst severity overall. Certificates are always verified and no
// redirect is followed.
class AlertmanagerSource : public HealthSource
{
public:
    explicit AlertmanagerSource(AlertmanagerLimits limits = {},
                                std::shared_ptr<const BearerTokens> tokens = {});
    ~AlertmanagerSource() override;
    AlertmanagerSource(const AlertmanagerSource&) = delete;
    AlertmanagerSource& operator=(const AlertmanagerSource&) = delete;

    [[nodiscard]] QCoro::Task<SourceOutcome> fetch(ServerProfile profile) const override;

    // The alerts request for an Alertmanager at base (a path prefix is kept): active ones,
    // silenced ones too, without inhibited ones. None when base is not an http(s) URL with a
    // host.
    [[nodiscard]] static std::optional<QUrl> alertsUrl(const QString& base);

    // What a finished answer means: the report, or why there is none.
    [[nodiscard]] static SourceOutcome read(const QByteArray& body, const QString& where);

private:
    AlertmanagerLimits m_limits;
    std::shared_ptr<const BearerTokens> m_tokens;
    // Made at the first fetch: a fleet without Alertmanager entries never has one.
    mutable std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace corvane
