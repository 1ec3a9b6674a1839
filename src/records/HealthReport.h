#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <optional>

namespace corvane {

// Declared in order of severity: a later case is worse.
enum class HealthStatus
{
    ok,
    warn,
    fail
};

[[nodiscard]] QString rawText(HealthStatus status);
[[nodiscard]] std::optional<HealthStatus> healthStatusFromRaw(const QString& raw);
[[nodiscard]] inline HealthStatus worse(HealthStatus a, HealthStatus b)
{
    return a < b ? b : a;
}

// a + b held at the 64-bit limits instead of wrapping: counts come from servers.
[[nodiscard]] constexpr qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

struct HealthCounts
{
    qint64 ok = 0;
    qint64 warn = 0;
    qint64 fail = 0;

    friend bool operator==(const HealthCounts&, const HealthCounts&) = default;
};

struct HealthGroup
{
    QString name;
    HealthStatus status = HealthStatus::ok;
    QStringList missing;

    [[nodiscard]] const QString& id() const { return name; }
    friend bool operator==(const HealthGroup&, const HealthGroup&) = default;
};

struct HealthCheck
{
    QString name;
    HealthStatus status = HealthStatus::ok;
    QString detail;
    QString section;

    [[nodiscard]] QString id() const { return section + QLatin1Char('/') + name; }
    friend bool operator==(const HealthCheck&, const HealthCheck&) = default;
};

struct DiscoveredService
{
    QString name;
    QString state;
    QString detail;

    [[nodiscard]] const QString& id() const { return name; }
    // "Running", "Not installed", ... ("Unknown" for a state no agent should send).
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool isInstalled() const;
    [[nodiscard]] bool isHealthy() const;
    friend bool operator==(const DiscoveredService&, const DiscoveredService&) = default;
};

// One alert an Alertmanager holds, as its entry's selected section lists it.
struct ReportedAlert
{
    QString name; // the alertname label
    QString instance;
    QString severity;
    QString summary;
    std::optional<QDateTime> since;
    // Alertmanager's own state ("active", "suppressed", "unprocessed") and the silences muting it.
    QString state;
    QStringList silencedBy;
    // Every label as Alertmanager sent it, so that a silence can match this alert exactly.
    QMap<QString, QString> labels;
    QString fingerprint;

    friend bool operator==(const ReportedAlert&, const ReportedAlert&) = default;
};

struct HealthReport
{
    qint64 schema = 1;
    std::optional<QString> host;
    std::optional<QString> generatedAt;
    std::optional<qint64> uptimeSeconds;
    HealthStatus overall = HealthStatus::ok;
    HealthCounts counts;
    QList<HealthGroup> groups;
    QList<HealthCheck> checks;
    std::optional<QString> diagnostics;
    std::optional<QList<DiscoveredService>> services;
    // Only in an Alertmanager entry's report: its alerts, each also one of the checks.
    std::optional<QList<ReportedAlert>> alerts;

    [[nodiscard]] std::optional<QString> uptimeLabel() const;
    friend bool operator==(const HealthReport&, const HealthReport&) = default;
};

} // namespace corvane
