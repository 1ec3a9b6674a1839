/*
 * Checks readOutcome, which combines what a source brought (a SourceFailure or a decoded
 * HealthReport) with a ServerProfile into a ProbeOutcome of report, error, hint, failure kind and
 * cancelled flag. One data-driven test runs a row for each SourceFailure kind and compares every
 * field against that row, matching hints only by how they start. A second test feeds in a decoded
 * report and shows the profile's required services being applied to it.
 */
#include "TestSupport.h"

#include "monitor/ServerProbe.h"
#include "records/HealthReportJson.h"

#include <QTest>

using namespace corvane;

// Registers both types with the meta-type system so QTest::addColumn and QFETCH can carry them in
// data rows.
Q_DECLARE_METATYPE(corvane::SourceOutcome)
Q_DECLARE_METATYPE(std::optional<corvane::FailureKind>)

namespace {

// Wraps SourceFailure::of for the rows: the message is read as UTF-8, while the exit status and
// the raw answer the source read default to empty.
SourceOutcome failure(SourceFailure::Kind kind, const char* message,
                      std::optional<int> exitStatus = {}, const QByteArray& answer = {})
{
    return SourceFailure::of(kind, QString::fromUtf8(message), exitStatus, answer);
}

} // namespace

// What the monitor shows for each outcome a source can bring, whatever the source.
class ProbeOutcomeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEverySourceOutcome_data();
    void readsEverySourceOutcome();
    void reportGetsTheServicePolicy();
};

void ProbeOutcomeTest::readsEverySourceOutcome_data()
{
    QTest::addColumn<SourceOutcome>("outcome");
    QTest::addColumn<QString>("error");     // null: none
    QTest::addColumn<QString>("hintStart"); // null: none
    QTest::addColumn<std::optional<FailureKind>>("kind");
    QTest::addColumn<bool>("cancelled");

    using Kind = SourceFailure::Kind;
    const QString none;
    // The message also serves as the expected error, because a failure of this kind passes its
    // text through unchanged.
    const char* refused = "ssh: connect to host 127.0.0.1 port 22: Connection refused\n";
    QTest::newRow("failed with a status")
        << failure(Kind::failed, refused, 255) << QString::fromUtf8(refused)
        << QStringLiteral("Nothing accepts ssh connections on 127.0.0.1")
        << std::optional(FailureKind::refused) << false;
    // There is no exit status and the kind is different, yet the refused-connection text still
    // gives the refused kind and its hint.
    QTest::newRow("stopped at the run limit")
        << failure(Kind::timedOut, "ssh: connect to host 127.0.0.1 port 22: Connection refused\n")
        << QString::fromUtf8(refused) << QStringLiteral("Nothing accepts ssh connections")
        << std::optional(FailureKind::refused) << false;
    QTest::newRow("too large") << failure(Kind::tooLarge, "Health report too large (over 16 MiB)")
                               << QStringLiteral("Health report too large (over 16 MiB)") << none
                               << std::optional(FailureKind::other) << false;
    QTest::newRow("over the budget")
        << failure(Kind::overBudget, "Health report not read: over budget")
        << QStringLiteral("Health report not read: over budget") << none
        << std::optional(FailureKind::other) << false;
    // The answer has a banner line before a lone brace. The hint should quote that banner, and
    // only its start is checked.
    QTest::newRow("not a report")
        << failure(Kind::notReport, "Invalid health report: not valid JSON at byte 0", {},
                   "Welcome to web-1\r\n{")
        << QStringLiteral("Invalid health report: not valid JSON at byte 0")
        << QStringLiteral("The command printed this instead of a health report: Welcome to web-1")
        << std::optional<FailureKind>() << false;
    // An empty message still gives a fixed error text, so the error for this kind does not come
    // from the message.
    QTest::newRow("schema other than 1")
        << failure(Kind::unsupportedSchema, "")
        << QStringLiteral("Invalid health JSON. Install the remote health adapter.") << none
        << std::optional<FailureKind>() << false;
    QTest::newRow("could not start")
        << failure(Kind::couldNotStart, "Could not start /x/ssh: No such file or directory")
        << QStringLiteral("Could not start /x/ssh: No such file or directory") << none
        << std::optional<FailureKind>() << false;
    QTest::newRow("invalid settings")
        << failure(Kind::invalidSettings, "Invalid SSH settings (host, user, port or command).")
        << QStringLiteral("Invalid SSH settings (host, user, port or command).") << none
        << std::optional<FailureKind>() << false;
    // Cancelling gives no error, no hint and no kind, only the flag.
    QTest::newRow("cancelled") << failure(Kind::cancelled, "") << none << none
                               << std::optional<FailureKind>() << true;
}

void ProbeOutcomeTest::readsEverySourceOutcome()
{
    QFETCH(SourceOutcome, outcome);
    QFETCH(QString, error);
    QFETCH(QString, hintStart);
    QFETCH(std::optional<FailureKind>, kind);
    QFETCH(bool, cancelled);

    // The host is set because the refused rows expect the hint to name it.
    ServerProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    const ProbeOutcome read = readOutcome(outcome, profile);
    QVERIFY(!read.report);
    // A null expected string means no error at all. Any other string, including an empty one, must
    // match exactly.
    QCOMPARE(read.error.has_value(), !error.isNull());
    QCOMPARE(read.error.value_or(QString()), error.isNull() ? QString() : error);
    // QVERIFY2 prints the hint that was actually produced, so a failing row shows what came out.
    if (hintStart.isNull())
        QVERIFY2(!read.hint, qPrintable(read.hint.value_or(QString())));
    else
        QVERIFY2(read.hint && read.hint->startsWith(hintStart),
                 qPrintable(read.hint.value_or(QStringLiteral("(none)"))));
    QCOMPARE(read.failure, kind);
    QCOMPARE(read.cancelled, cancelled);
}

void ProbeOutcomeTest::reportGetsTheServicePolicy()
{
    ServerProfile profile;
    profile.requiredServices = {QStringLiteral("nginx")};
    // Decoding the minimal ok report must succeed for value() to return.
    const HealthReport report = decodeHealthReport(test::minimalReport("ok", 3)).value();
    const ProbeOutcome read = readOutcome(SourceOutcome(report), profile);
    QVERIFY(!read.error && !read.hint && !read.failure && !read.cancelled);
    QVERIFY(read.report);
    // nginx is required and the report does not list it.
    QCOMPARE(read.report->overall, HealthStatus::fail);
    // The missing nginx shows up as one failure on a report that otherwise has none.
    QCOMPARE(read.report->counts.fail, 1);
}

QTEST_GUILESS_MAIN(ProbeOutcomeTest)
#include "ProbeOutcomeTest.moc"
