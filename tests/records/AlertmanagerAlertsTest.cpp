/*
 * Tests decodeAlertmanagerAlerts, which reads the JSON list an Alertmanager API returns into
 * ReportedAlert values, and alertsReport, which turns those values into a HealthReport. alert()
 * and body() build the response text. worstSeverityDecides checks the overall status, the counts
 * and the order of checks. keepsWhatTheSectionLists checks each field read from one alert, and
 * refusesWhatIsNotAListOfAlerts checks the error text for malformed responses, where alerts are
 * numbered from 1.
 */
#include "Printers.h"

#include "records/AlertmanagerAlerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace corvane;

namespace {

// One alert as Alertmanager's API writes it.
QJsonObject alert(const QString& name, const QString& severity, const QString& startsAt,
                  const QString& state = QStringLiteral("active"), QStringList silencedBy = {})
{
    // The instance label is derived from the name, so "Disk" gives "Disk-host:9100", which later
    // checks expect.
    QJsonObject labels{{QStringLiteral("alertname"), name},
                       {QStringLiteral("instance"), name + QStringLiteral("-host:9100")}};
    // A null QString leaves the severity label out entirely, which is not the same as an empty
    // label.
    if (!severity.isNull())
        labels.insert(QStringLiteral("severity"), severity);
    // endsAt, fingerprint, receivers and inhibitedBy are fixed. Only the labels, the summary,
    // startsAt and the status differ between alerts.
    return QJsonObject{
        {QStringLiteral("labels"), labels},
        {QStringLiteral("annotations"),
         QJsonObject{{QStringLiteral("summary"), name + QStringLiteral(" summary")}}},
        {QStringLiteral("startsAt"), startsAt},
        {QStringLiteral("endsAt"), QStringLiteral("2026-12-14T04:00:00Z")},
        {QStringLiteral("fingerprint"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("receivers"), QJsonArray{QJsonObject{{"name", "nobody"}}}},
        {QStringLiteral("status"),
         QJsonObject{{QStringLiteral("state"), state},
                     {QStringLiteral("silencedBy"), QJsonArray::fromStringList(silencedBy)},
                     {QStringLiteral("inhibitedBy"), QJsonArray{}}}},
    };
}

QByteArray body(const QJsonArray& alerts)
{
    // Compact output keeps the whole response on one line.
    return QJsonDocument(alerts).toJson(QJsonDocument::Compact);
}

} // namespace

class AlertmanagerAlertsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void worstSeverityDecides_data();
    void worstSeverityDecides();
    void keepsWhatTheSectionLists();
    void refusesWhatIsNotAListOfAlerts_data();
    void refusesWhatIsNotAListOfAlerts();
};

void AlertmanagerAlertsTest::worstSeverityDecides_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<HealthStatus>("overall");
    QTest::addColumn<HealthCounts>("counts");
    // Names in the order the checks come: worst first, then oldest first.
    QTest::addColumn<QStringList>("order");

    // early carries nanoseconds and late an offset. late is 03:00+01:00, which is 02:00 UTC and so
    // still after early at 01:00 UTC. Ordering must compare instants, not text.
    const QString early = QStringLiteral("2026-12-14T01:00:00.123456789Z");
    const QString late = QStringLiteral("2026-12-14T03:00:00+01:00");
    QTest::newRow("no alerts") << QByteArray("[]") << HealthStatus::ok << HealthCounts{}
                               << QStringList{};
    // HealthCounts lists ok, warn and fail in that order, so a single warning alert gives {0, 1,
    // 0}.
    QTest::newRow("warning") << body({alert("Disk", "warning", early)}) << HealthStatus::warn
                             << HealthCounts{0, 1, 0} << QStringList{"Disk"};
    // An alert without a severity label is counted as a warning.
    QTest::newRow("no severity label warns")
        << body({alert("Load", QString(), early)}) << HealthStatus::warn << HealthCounts{0, 1, 0}
        << QStringList{"Load"};
    // Severity is compared case-sensitively, so "Critical" is not critical. Both alerts warn, and
    // Crit comes first because it started earlier (01:00 UTC against Info's 02:00 UTC).
    QTest::newRow("only critical fails, case as written")
        << body({alert("Info", "info", late), alert("Crit", "Critical", early)})
        << HealthStatus::warn << HealthCounts{0, 2, 0} << QStringList{"Crit", "Info"};
    // Down fails and so leads. Early (01:00 UTC) then comes before Late (02:00 UTC) among the
    // warnings, giving counts {0, 2, 1}.
    QTest::newRow("critical among warnings")
        << body({alert("Late", "warning", late), alert("Down", "critical", late),
                 alert("Early", "warning", early)})
        << HealthStatus::fail << HealthCounts{0, 2, 1} << QStringList{"Down", "Early", "Late"};
    // Being suppressed by a silence does not lower the alert: it still counts as a failure.
    QTest::newRow("a silenced critical alert still counts")
        << body({alert("Muted", "critical", early, "suppressed", {"silence-1"})})
        << HealthStatus::fail << HealthCounts{0, 0, 1} << QStringList{"Muted"};
}

void AlertmanagerAlertsTest::worstSeverityDecides()
{
    QFETCH(QByteArray, answer);
    QFETCH(HealthStatus, overall);
    QFETCH(HealthCounts, counts);
    QFETCH(QStringList, order);
    const Result<QList<ReportedAlert>> alerts = decodeAlertmanagerAlerts(answer);
    QVERIFY2(alerts, qPrintable(alerts ? QString() : alerts.error()));
    const HealthReport report = alertsReport(alerts.value());
    QCOMPARE(report.overall, overall);
    QCOMPARE(report.counts, counts);
    QStringList names;
    for (const HealthCheck& check : report.checks)
        names.append(check.name);
    QCOMPARE(names, order);
    // The report also carries the alerts themselves, one entry per check.
    QVERIFY(report.alerts);
    QCOMPARE(report.alerts->size(), order.size());
}

void AlertmanagerAlertsTest::keepsWhatTheSectionLists()
{
    const Result<QList<ReportedAlert>> alerts = decodeAlertmanagerAlerts(
        body({alert("Disk", "critical", "2026-12-14T03:00:00.5+01:00", "suppressed", {"a", "b"})}));
    QVERIFY(alerts);
    const ReportedAlert& read = alerts->first();
    QCOMPARE(read.name, QStringLiteral("Disk"));
    QCOMPARE(read.instance, QStringLiteral("Disk-host:9100"));
    QCOMPARE(read.severity, QStringLiteral("critical"));
    QCOMPARE(read.summary, QStringLiteral("Disk summary"));
    QCOMPARE(read.since, QDateTime(QDate(2026, 12, 14), QTime(2, 0, 0, 500), Qt::UTC));
    QCOMPARE(read.state, QStringLiteral("suppressed"));
    QCOMPARE(read.silencedBy, (QStringList{"a", "b"}));
    // Every label, so that a silence matches this alert and no other.
    QCOMPARE(read.labels,
             (QMap<QString, QString>{
                 {"alertname", "Disk"}, {"instance", "Disk-host:9100"}, {"severity", "critical"}}));
    QCOMPARE(read.fingerprint, QStringLiteral("0123456789abcdef"));

    // The check takes its name from alertname, fail from the critical severity, its detail from
    // the summary, and the instance in the section's place.
    const HealthCheck check = alertsReport(alerts.value()).checks.first();
    QCOMPARE(check,
             (HealthCheck{QStringLiteral("Disk"), HealthStatus::fail,
                          QStringLiteral("Disk summary"), QStringLiteral("Disk-host:9100")}));
}

void AlertmanagerAlertsTest::refusesWhatIsNotAListOfAlerts_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");

    const QString at = QStringLiteral("2026-12-14T01:00:00Z");
    // Builds a two-alert body whose second alert is edited. An Undefined value removes the key, so
    // the expected errors name "alert 2".
    const auto edited = [&](const char* key, const QJsonValue& value) {
        QJsonObject one = alert("Disk", "warning", at);
        if (value.isUndefined())
            one.remove(QString::fromLatin1(key));
        else
            one.insert(QString::fromLatin1(key), value);
        return body({alert("Fine", "warning", at), one});
    };
    QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>")
                              << QStringLiteral("not valid JSON at byte");
    // Dropping the last three bytes cuts the closing characters, so the text is no longer complete
    // JSON.
    QTest::newRow("cut off") << body({alert("Disk", "warning", at)}).chopped(3)
                             << QStringLiteral("not valid JSON at byte");
    // A JSON object wrapping the list is refused; only a top-level array is accepted.
    QTest::newRow("an object, API v1's envelope")
        << QByteArray(R"({"status":"success","data":[]})")
        << QStringLiteral("not a list of alerts (a JSON array)");
    // A list whose only element is itself a list.
    QTest::newRow("element not an object")
        << QByteArray("[[]]") << QStringLiteral("alert 1: not a JSON object");
    QTest::newRow("no labels") << edited("labels", QJsonValue::Undefined)
                               << QStringLiteral("alert 2: labels is missing or not an object");
    QTest::newRow("label not text")
        << edited("labels", QJsonObject{{"alertname", "Disk"}, {"severity", 2}})
        << QStringLiteral("alert 2: labels.severity is not text");
    QTest::newRow("no alertname") << edited("labels", QJsonObject{{"severity", "critical"}})
                                  << QStringLiteral("alert 2: it has no alertname label");
    QTest::newRow("startsAt not a date") << edited("startsAt", QStringLiteral("yesterday"))
                                         << QStringLiteral("alert 2: startsAt is not a date");
    // With the whole status object gone, the error names status.state.
    QTest::newRow("no status") << edited("status", QJsonValue::Undefined)
                               << QStringLiteral("alert 2: status.state is missing");
    QTest::newRow("silencedBy not a list")
        << edited("status", QJsonObject{{"state", "active"}, {"silencedBy", "x"}})
        << QStringLiteral("alert 2: status.silencedBy is not a list");
    QTest::newRow("fingerprint not text")
        << edited("fingerprint", 12) << QStringLiteral("alert 2: fingerprint is not text");
}

void AlertmanagerAlertsTest::refusesWhatIsNotAListOfAlerts()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    const Result<QList<ReportedAlert>> alerts = decodeAlertmanagerAlerts(answer);
    QVERIFY(!alerts);
    // Only the prefix is fixed; any detail after it may vary.
    QVERIFY2(alerts.error().startsWith(error), qPrintable(alerts.error()));
}

QTEST_GUILESS_MAIN(AlertmanagerAlertsTest)
#include "AlertmanagerAlertsTest.moc"
