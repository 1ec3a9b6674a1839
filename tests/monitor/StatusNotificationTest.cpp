/*
 * Checks two functions: statusNotification, which turns a server's previous status plus its new
 * report or error into an optional desktop notification, and notificationBody, which reduces raw
 * command output to a short notification text. rule() builds a report from each row's overall
 * status with fixed counts, calls statusNotification for a server named "web", and compares title,
 * message and urgency. A null title in a row means no notification is expected. The rows expect
 * news for a move from ok into warning or critical, and for an error after ok or warning. body()
 * passes raw text straight through notificationBody.
 */
#include "Printers.h"

#include "monitor/StatusNotification.h"

#include <QTest>

using namespace corvane;

// These registrations let an optional status, optional error text and urgency serve as QTest
// columns.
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
    void body_data();
    void body();
};

namespace {

// ssh's words for a changed host key, as OpenSSH 9.2 prints them (the start of them).
const char* const changedHostKey =
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
    "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
    "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n"
    "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\r\n"
    "It is also possible that a host key has just been changed.\r\n";

} // namespace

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
    // An empty error with no report is the "no outcome" row below, which expects no notification
    // at all.
    const std::optional<QString> none;
    const std::optional<QString> refused = QStringLiteral("Connection refused");

    // The expected messages come from the fixed counts that rule() puts on every report, not from
    // the overall status. "1 warnings" shows no singular form is chosen.
    QTest::newRow("ok to critical") << S::ok << std::optional(S::fail) << none << "web: Critical"
                                    << "2 failures, 1 warnings" << U::critical;
    QTest::newRow("ok to warning") << S::ok << std::optional(S::warn) << none << "web: Warning"
                                   << "2 failures, 1 warnings" << U::normal;
    QTest::newRow("ok stays ok") << S::ok << std::optional(S::ok) << none << QString() << QString()
                                 << U::normal;
    // Once a server is past ok, a move between warning and critical raises nothing new.
    QTest::newRow("warning to critical is no news")
        << S::warn << std::optional(S::fail) << none << QString() << QString() << U::normal;
    QTest::newRow("critical to warning is no news")
        << S::fail << std::optional(S::warn) << none << QString() << QString() << U::normal;
    // An error gives the "unreachable" title and carries the error text as its message, always at
    // critical urgency.
    QTest::newRow("unreachable after ok")
        << S::ok << std::optional<S>() << refused << "web unreachable"
        << "Connection refused" << U::critical;
    QTest::newRow("unreachable after warning")
        << S::warn << std::optional<S>() << refused << "web unreachable"
        << "Connection refused" << U::critical;
    // An error after a critical status raises nothing, as the error already counts as critical in
    // the two rows before.
    QTest::newRow("unreachable again")
        << S::fail << std::optional<S>() << refused << QString() << QString() << U::normal;
    // The error text is cleaned the way notificationBody cleans text: the "#####" line is dropped
    // as symbols only, and the CR LF ending goes.
    QTest::newRow("unreachable, body cleaned")
        << S::ok << std::optional<S>()
        << std::optional<QString>(
               QStringLiteral("#####\r\nroot@web: Permission denied (publickey).\r\n"))
        << "web unreachable"
        << "root@web: Permission denied (publickey)." << U::critical;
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

    // A report exists only when the row gives an overall status. Otherwise the call gets no report
    // and relies on the error alone.
    std::optional<HealthReport> report;
    if (overall) {
        report = HealthReport{};
        report->overall = *overall;
        report->counts = HealthCounts{4, 1, 2};
    }
    const std::optional<StatusNotification> note =
        statusNotification(QStringLiteral("web"), previous, report, error);
    // A null title marks a row that expects nothing, so presence and absence are checked by one
    // comparison before the fields are compared.
    QCOMPARE(note.has_value(), !title.isNull());
    if (!note)
        return;
    QCOMPARE(note->title, title);
    QCOMPARE(note->message, message);
    QCOMPARE(note->urgency, urgency);
}

void StatusNotificationTest::body_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    // 200 is the length limit the rows below test against. The ellipsis is a single character,
    // U+2026.
    const QString a200(200, QLatin1Char('a'));
    const QString ellipsis(QChar(0x2026));

    // The all-@ rows of the banner are dropped as symbols only. The framed warning line is kept
    // because it holds letters. Line ends become bare LF. The remaining text runs past 200
    // characters, so it is cut inside "It is also" and ends in an ellipsis.
    QTest::newRow("changed host key banner")
        << QString::fromUtf8(changedHostKey)
        << QStringLiteral("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                          "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
                          "Someone could be eavesdropping on you right now (man-in-the-middle "
                          "attack)!\nIt is also") +
               ellipsis;
    // A trailing CR LF leaves no trace in the body.
    QTest::newRow("CR LF line end") << "ssh: connect to host web port 22: Connection refused\r\n"
                                    << "ssh: connect to host web port 22: Connection refused";
    // A bare CR is removed rather than turned into a line break, so the three parts join into one
    // line.
    QTest::newRow("bare CR inside a line") << "50%\r100%\rdone"
                                           << "50%100%done";
    // "  second  " shows each line is trimmed at both ends. The dashes and the U+2550 box-drawing
    // row are dropped as lines without a letter or digit.
    QTest::newRow("blank and symbol lines dropped")
        << "first\n\n   \n-----\n\u2550\u2550\u2550\n  second  \n"
        << "first\nsecond";
    // A line is kept if it holds a digit or a letter in any script, so a line of only "404"
    // survives.
    QTest::newRow("digits and letters of any script kept") << "404\nZ\u00fcrich \u6771\u4eac"
                                                           << "404\nZ\u00fcrich \u6771\u4eac";
    // When every line is symbols only, nothing is left.
    QTest::newRow("only symbols") << "@@@@@@\r\n@    @\r\n"
                                  << "";
    QTest::newRow("exactly 200 characters") << a200 << a200;
    // One character over the limit cuts the text back to 200 and appends the ellipsis, so a cut
    // body is 201 characters long.
    QTest::newRow("201 characters") << a200 + QLatin1Char('b') << a200 + ellipsis;
    // Input length has no limit of its own: a 70000-character line still ends at 200 plus the
    // ellipsis.
    QTest::newRow("long line of ssh output")
        << QStringLiteral("x").repeated(70000) + QStringLiteral("\r\n")
        << QStringLiteral("x").repeated(200) + ellipsis;
    // U+1F600 takes two UTF-16 units; the cut falls between them.
    QTest::newRow("no half surrogate pair at the cut")
        << QString(199, QLatin1Char('a')) + QStringLiteral("\U0001F600 tail")
        << QString(199, QLatin1Char('a')) + ellipsis;
}

void StatusNotificationTest::body()
{
    QFETCH(QString, text);
    QFETCH(QString, body);
    QCOMPARE(notificationBody(text), body);
}

QTEST_GUILESS_MAIN(StatusNotificationTest)
#include "StatusNotificationTest.moc"
