// Since when a status holds, as the panel and the check tool say it.

#include "monitor/SinceText.h"

#include <QTest>

Q_DECLARE_METATYPE(corvane::ServerResult)

using namespace corvane;

namespace {

const QDateTime now(QDate(2026, 3, 14), QTime(11, 19), Qt::LocalTime);

ServerResult held(std::optional<HealthStatus> status, qint64 secondsAgo)
{
    ServerResult result;
    result.lastChecked = now;
    result.since = now.addSecs(-secondsAgo);
    if (!status) {
        result.error = QStringLiteral("refused");
        return result;
    }
    HealthReport report;
    report.overall = *status;
    result.report = report;
    return result;
}

} // namespace

class SinceTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sinceText_data();
    void sinceText();
    void noTextBeforeTheFirstResult();
};

void SinceTextTest::sinceText_data()
{
    QTest::addColumn<ServerResult>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("warning for 2 h 5 min") << held(HealthStatus::warn, 2 * 3600 + 5 * 60)
                                           << QStringLiteral("Warning since 09:14 (2 h 5 min)");
    QTest::newRow("ok for 6 days")
        << held(HealthStatus::ok, 6 * 86400 + 3600) << QStringLiteral("OK for 6 days");
    QTest::newRow("ok for one day")
        << held(HealthStatus::ok, 86400) << QStringLiteral("OK for 1 day");
    QTest::newRow("ok just now") << held(HealthStatus::ok, 59)
                                 << QStringLiteral("OK for less than 1 min");
    QTest::newRow("whole hours") << held(HealthStatus::ok, 2 * 3600 + 30)
                                 << QStringLiteral("OK for 2 h");
    QTest::newRow("critical report")
        << held(HealthStatus::fail, 12 * 60) << QStringLiteral("Critical since 11:07 (12 min)");
    // An error is critical too; yesterday's start shows its date.
    QTest::newRow("unreachable since yesterday")
        << held(std::nullopt, 26 * 3600) << QStringLiteral("Critical since Mar 13 09:19 (1 day)");
    // A since ahead of the clock (the clock was set back) is no negative time.
    QTest::newRow("since ahead of now") << held(HealthStatus::warn, -300)
                                        << QStringLiteral("Warning since 11:24 (less than 1 min)");
}

void SinceTextTest::sinceText()
{
    QFETCH(ServerResult, result);
    QFETCH(QString, text);
    QCOMPARE(corvane::sinceText(result, now), text);
}

void SinceTextTest::noTextBeforeTheFirstResult()
{
    QCOMPARE(corvane::sinceText(ServerResult{}, now), std::nullopt);
    ServerResult refreshing;
    refreshing.since = now; // set without a finished refresh: nothing to say yet
    QCOMPARE(corvane::sinceText(refreshing, now), std::nullopt);
}

QTEST_GUILESS_MAIN(SinceTextTest)
#include "SinceTextTest.moc"
