#include "Printers.h"

#include "monitor/StatusNotification.h"

#include <QTest>

using namespace corvane;

Q_DECLARE_METATYPE(std::optional<corvane::HealthStatus>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(corvane::Notifier::Urgency)

// The rule alone: which change of a server's status is worth a desktop notification, and its
// words. Whether notifications are on and whether the server had a result before is the
// monitor's part (tests/notify).
class StatusNotificationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rule_data();
    void rule();
};

void StatusNotificationTest::rule_data()
{
    QTest::addColumn<HealthStatus>("previous");
    // A report with this overall status (2 failures, 1 warning), or none.
    QTest::addColumn<std::optional<HealthStatus>>("overall");
    QTest::addColumn<std::optional<QString>>("error");
    // Null: no notification.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Notifier::Urgency>("urgency");
    using S = HealthStatus;
    using U = Notifier::Urgency;
    const std::optional<QString> none;
    const std::optional<QString> refused = QStringLiteral("Connection refused");

    QTest::newRow("ok to critical") << S::ok << std::optional(S::fail) << none << "web: Critical"
                                    << "2 failures, 1 warnings" << U::critical;
    QTest::newRow("ok to warning") << S::ok << std::optional(S::warn) << none << "web: Warning"
                                   << "2 failures, 1 warnings" << U::normal;
    QTest::newRow("ok stays ok") << S::ok << std::optional(S::ok) << none << QString() << QString()
                                 << U::normal;
    QTest::newRow("warning to critical is no news")
        << S::warn << std::optional(S::fail) << none << QString() << QString() << U::normal;
    QTest::newRow("critical to warning is no news")
        << S::fail << std::optional(S::warn) << none << QString() << QString() << U::normal;
    QTest::newRow("unreachable after ok")
        << S::ok << std::optional<S>() << refused << "web unreachable"
        << "Connection refused" << U::critical;
    QTest::newRow("unreachable after warning")
        << S::warn << std::optional<S>() << refused << "web unreachable"
        << "Connection refused" << U::critical;
    QTest::newRow("unreachable again")
        << S::fail << std::optional<S>() << refused << QString() << QString() << U::normal;
    QTest::newRow("no outcome") << S::ok << std::optional<S>() << none << QString() << QString()
                                << U::normal;
}

void StatusNotificationTest::rule()
{
    QFETCH(HealthStatus, previous);
    QFETCH(std::optional<HealthStatus>, overall);
    QFETCH(std::optional<QString>, error);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(Notifier::Urgency, urgency);

    std::optional<HealthReport> report;
    if (overall) {
        report = HealthReport{};
        report->overall = *overall;
        report->counts = HealthCounts{4, 1, 2};
    }
    const std::optional<StatusNotification> note =
        statusNotification(QStringLiteral("web"), previous, report, error);
    QCOMPARE(note.has_value(), !title.isNull());
    if (!note)
        return;
    QCOMPARE(note->title, title);
    QCOMPARE(note->message, message);
    QCOMPARE(note->urgency, urgency);
}

QTEST_GUILESS_MAIN(StatusNotificationTest)
#include "StatusNotificationTest.moc"
