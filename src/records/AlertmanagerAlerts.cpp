/*
 * Decodes the JSON body of Alertmanager's alert list into ReportedAlert records and turns those
 * records into a HealthReport. readAlert and texts signal a malformed alert by throwing
 * AlertFailure. decodeAlertmanagerAlerts catches it for each element and returns a failed Result
 * that names the alert, counted from 1. The decoded alerts are stably sorted: worst first, then
 * oldest, then by name and instance. alertsReport maps each alert to one check through alertStatus
 * and keeps the alerts beside the checks, while isSilenced and everyAlertSilenced read the state
 * and silences Alertmanager reports.
 */
#include "records/AlertmanagerAlerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace corvane {

namespace {

// Thrown only by the helpers in this namespace and caught in decodeAlertmanagerAlerts.
struct AlertFailure
{
    QString problem;
};

// A member that must be an object of texts; absent reads as empty.
QHash<QString, QString> texts(const QJsonObject& alert, const QString& key)
{
    const QJsonValue value = alert.value(key);
    // A null member counts as absent, so "annotations": null gives an empty map.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        throw AlertFailure{QStringLiteral("%1 is not an object").arg(key)};
    QHash<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Every value must be a string: {"team": 3} under labels throws "labels.team is not text".
        if (!it.value().isString())
            throw AlertFailure{QStringLiteral("%1.%2 is not text").arg(key, it.key())};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

ReportedAlert readAlert(const QJsonValue& value)
{
    if (!value.isObject())
        throw AlertFailure{QStringLiteral("not a JSON object")};
    const QJsonObject alert = value.toObject();
    // Unlike annotations, labels must be present and an object, because alertname comes from it.
    if (!alert.value(QStringLiteral("labels")).isObject())
        throw AlertFailure{QStringLiteral("labels is missing or not an object")};
    const QHash<QString, QString> labels = texts(alert, QStringLiteral("labels"));
    const QHash<QString, QString> annotations = texts(alert, QStringLiteral("annotations"));

    ReportedAlert read;
    // Every label is copied into the ordered map, not only the few read into fields below.
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        read.labels.insert(it.key(), it.value());
    const QJsonValue fingerprint = alert.value(QStringLiteral("fingerprint"));
    // An absent fingerprint reads as empty text; a present one that is not a string fails, null
    // included, because null is not undefined.
    if (!fingerprint.isUndefined() && !fingerprint.isString())
        throw AlertFailure{QStringLiteral("fingerprint is not text")};
    read.fingerprint = fingerprint.toString();
    read.name = labels.value(QStringLiteral("alertname"));
    // A missing or empty alertname refuses the alert; the name becomes its check's name.
    if (read.name.isEmpty())
        throw AlertFailure{QStringLiteral("it has no alertname label")};
    read.instance = labels.value(QStringLiteral("instance"));
    read.severity = labels.value(QStringLiteral("severity"));
    // summary wins; description fills in only when there is no summary key; with neither, the text
    // is empty.
    read.summary = annotations.value(QStringLiteral("summary"),
                                     annotations.value(QStringLiteral("description")));

    const QJsonValue startsAt = alert.value(QStringLiteral("startsAt"));
    // startsAt is optional, but a present one must be a string that Qt parses as an ISO date; a
    // non-string becomes empty text, which fails the same check. The time is stored in UTC.
    if (!startsAt.isUndefined()) {
        const QDateTime since = QDateTime::fromString(startsAt.toString(), Qt::ISODateWithMs);
        if (!startsAt.isString() || !since.isValid())
            throw AlertFailure{QStringLiteral("startsAt is not a date and time")};
        read.since = since.toUTC();
    }

    const QJsonValue status = alert.value(QStringLiteral("status"));
    // status.state is required, but its text is not checked against known states.
    if (!status.isObject() || !status[QStringLiteral("state")].isString())
        throw AlertFailure{QStringLiteral("status.state is missing or not text")};
    read.state = status[QStringLiteral("state")].toString();
    const QJsonValue silencedBy = status[QStringLiteral("silencedBy")];
    // An absent or null silencedBy means no silences; anything else must be a list of strings, and
    // one non-string fails the whole alert.
    if (!silencedBy.isUndefined() && !silencedBy.isNull()) {
        if (!silencedBy.isArray())
            throw AlertFailure{QStringLiteral("status.silencedBy is not a list")};
        for (const QJsonValue& silence : silencedBy.toArray()) {
            if (!silence.isString())
                throw AlertFailure{
                    QStringLiteral("status.silencedBy holds a value that is not text")};
            read.silencedBy.append(silence.toString());
        }
    }
    return read;
}

} // namespace

bool isSilenced(const ReportedAlert& alert)
{
    // Both conditions must hold: an alert suppressed with no silence ids listed does not count as
    // silenced.
    return alert.state == QLatin1String("suppressed") && !alert.silencedBy.isEmpty();
}

bool everyAlertSilenced(const HealthReport& report)
{
    // A report with no alert list, or an empty one, gives false, so an entry without alerts is not
    // quieted here.
    return report.alerts && !report.alerts->isEmpty() &&
           std::all_of(report.alerts->cbegin(), report.alerts->cend(), isSilenced);
}

HealthStatus alertStatus(const QString& severity)
{
    // Only an exact "critical" fails; "Critical", an empty severity or any other text gives warn.
    return severity == QLatin1String("critical") ? HealthStatus::fail : HealthStatus::warn;
}

Result<QList<ReportedAlert>> decodeAlertmanagerAlerts(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return Result<QList<ReportedAlert>>::failure(
            QStringLiteral("not valid JSON at byte %1 (%2)")
                .arg(error.offset)
                .arg(error.errorString()));
    if (!document.isArray())
        return Result<QList<ReportedAlert>>::failure(
            QStringLiteral("not a list of alerts (a JSON array)"));
    const QJsonArray array = document.array();
    QList<ReportedAlert> alerts;
    alerts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            alerts.append(readAlert(array.at(i)));
        } catch (const AlertFailure& failure) {
            // The loop index counts from 0 and the message from 1, so the third element fails as
            // "alert 3: ...".
            return Result<QList<ReportedAlert>>::failure(
                QStringLiteral("alert %1: %2").arg(i + 1).arg(failure.problem));
        }
    }
    // Alertmanager's own order follows fingerprints: worst and oldest first reads better and
    // stays put between refreshes.
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const ReportedAlert& a, const ReportedAlert& b) {
                         const HealthStatus sa = alertStatus(a.severity);
                         const HealthStatus sb = alertStatus(b.severity);
                         // HealthStatus grows with severity, so fail sorts ahead of warn.
                         if (sa != sb)
                             return sa > sb;
                         // Among alerts of equal status the earlier since comes first; an alert
                         // without startsAt is compared as a default-constructed QDateTime.
                         if (a.since != b.since)
                             return a.since.value_or(QDateTime()) < b.since.value_or(QDateTime());
                         // The final tie-break on name, then instance, together with the stable
                         // sort, keeps the order the same from one refresh to the next.
                         return std::tie(a.name, a.instance) < std::tie(b.name, b.instance);
                     });
    return alerts;
}

HealthReport alertsReport(QList<ReportedAlert> alerts)
{
    // overall starts at ok and only gets worse, so an empty list gives an ok report with all
    // counts zero.
    HealthReport report;
    report.checks.reserve(alerts.size());
    for (const ReportedAlert& alert : alerts) {
        // alertStatus yields only warn or fail, so each alert adds to exactly one of those counts
        // and the ok count stays 0.
        const HealthStatus status = alertStatus(alert.severity);
        report.checks.append(HealthCheck{alert.name, status, alert.summary, alert.instance});
        report.overall = worse(report.overall, status);
        if (status == HealthStatus::fail)
            ++report.counts.fail;
        else
            ++report.counts.warn;
    }
    // The loop is done reading, so the alerts are moved in afterwards; each one is also a check
    // with its instance as section.
    report.alerts = std::move(alerts);
    return report;
}

} // namespace corvane
