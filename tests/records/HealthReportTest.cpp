/*
 * Data-driven QtTest checks for the health report records: how statuses convert to and from raw
 * text and combine, how service states map to titles and flags, how services compare, how uptime
 * is formatted, and which identity strings checks, groups and services report. Each test slot has
 * a matching _data slot that builds a table. QtTest runs the test once per row, and QFETCH reads
 * each column by the name given to addColumn. The expected values in the tables act as the
 * specification for the record types.
 */
#include "RecordsTestSupport.h"

#include "records/HealthReport.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace corvane;

// The metatype declaration lets std::optional<qint64> serve as a column type; addColumn and QFETCH
// for the uptime table do not compile without it.
Q_DECLARE_METATYPE(std::optional<qint64>)

class HealthReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusRawText_data();
    void statusRawText();
    void worse_data();
    void worse();
    void serviceStates_data();
    void serviceStates();
    void serviceEquality_data();
    void serviceEquality();
    void uptimeLabel_data();
    void uptimeLabel();
    void checkIdentity_data();
    void checkIdentity();
    void groupAndServiceIdentityIsTheName();
};

void HealthReportTest::statusRawText_data()
{
    QTest::addColumn<HealthStatus>("status");
    QTest::addColumn<QString>("raw");

    QTest::newRow("ok") << HealthStatus::ok << "ok";
    QTest::newRow("warn") << HealthStatus::warn << "warn";
    QTest::newRow("fail") << HealthStatus::fail << "fail";
}

void HealthReportTest::statusRawText()
{
    QFETCH(HealthStatus, status);
    QFETCH(QString, raw);

    QCOMPARE(rawText(status), raw);
    // Parsing each raw string must give back the same status, so rawText and healthStatusFromRaw
    // round-trip.
    QVERIFY(healthStatusFromRaw(raw) == status);
    // The upper-cased text must fail to parse, so parsing is case-sensitive.
    QVERIFY(!healthStatusFromRaw(raw.toUpper()));
}

void HealthReportTest::worse_data()
{
    QTest::addColumn<HealthStatus>("a");
    QTest::addColumn<HealthStatus>("b");
    QTest::addColumn<HealthStatus>("expected");

    // The expected result is worked out on its own from every ordered pair, giving nine rows: fail
    // beats warn and warn beats ok, so "warn and ok" expects warn and "ok and fail" expects fail.
    const HealthStatus all[] = {HealthStatus::ok, HealthStatus::warn, HealthStatus::fail};
    for (const HealthStatus a : all)
        for (const HealthStatus b : all)
            QTest::addRow("%s and %s", qPrintable(rawText(a)), qPrintable(rawText(b)))
                << a << b
                << (a == HealthStatus::fail || b == HealthStatus::fail   ? HealthStatus::fail
                    : a == HealthStatus::warn || b == HealthStatus::warn ? HealthStatus::warn
                                                                         : HealthStatus::ok);
}

void HealthReportTest::worse()
{
    QFETCH(HealthStatus, a);
    QFETCH(HealthStatus, b);
    QFETCH(HealthStatus, expected);
    // Comparing the raw texts rather than the enum values makes a mismatch print readable strings.
    QCOMPARE(rawText(corvane::worse(a, b)), rawText(expected));
}

void HealthReportTest::serviceStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("healthy");

    // Only "running" is healthy. Every known state except "not_installed" still counts as
    // installed, including "required_missing".
    QTest::newRow("running") << "running"
                             << "Running" << true << true;
    QTest::newRow("failed") << "failed"
                            << "Failed" << true << false;
    QTest::newRow("required_missing")
        << "required_missing" << QStringLiteral("Required \u2014 missing") << true << false;
    QTest::newRow("stopped") << "stopped"
                             << "Stopped" << true << false;
    QTest::newRow("disabled") << "disabled"
                              << "Disabled" << true << false;
    QTest::newRow("not_installed") << "not_installed"
                                   << "Not installed" << false << false;

    // Matching is exact: anything else is unknown, and an unknown service counts as installed.
    for (const char* state : {"Running", " running", "running ", "NOT_INSTALLED", "not installed",
                              "", "unknown", "active"})
        QTest::addRow("unknown '%s'", state) << state << "Unknown" << true << false;
}

void HealthReportTest::serviceStates()
{
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(bool, installed);
    QFETCH(bool, healthy);

    // Name and detail are fixed, so each row varies only the state string.
    const DiscoveredService service{"nginx", state, "detail"};
    QCOMPARE(service.title(), title);
    QCOMPARE(service.isInstalled(), installed);
    QCOMPARE(service.isHealthy(), healthy);
}

void HealthReportTest::serviceEquality_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("equal");

    QTest::newRow("all equal") << "nginx"
                               << "running"
                               << "active" << true;
    QTest::newRow("name differs") << "apache"
                                  << "running"
                                  << "active" << false;
    QTest::newRow("state differs") << "nginx"
                                   << "stopped"
                                   << "active" << false;
    QTest::newRow("detail differs") << "nginx"
                                    << "running"
                                    << "" << false;
    QTest::newRow("case differs") << "Nginx"
                                  << "running"
                                  << "active" << false;
}

void HealthReportTest::serviceEquality()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, detail);
    QFETCH(bool, equal);
    // Equality covers all three fields and is case-sensitive, as the "Nginx" row shows. The !=
    // operator is checked to be its exact negation.
    const DiscoveredService reference{"nginx", "running", "active"};
    const DiscoveredService other{name, state, detail};
    QCOMPARE(reference == other, equal);
    QCOMPARE(reference != other, !equal);
}

void HealthReportTest::uptimeLabel_data()
{
    QTest::addColumn<std::optional<qint64>>("uptime");
    QTest::addColumn<QString>("label"); // null: no label

    // All uptime values are in seconds.
    constexpr qint64 minute = 60;
    constexpr qint64 hour = 3600;
    constexpr qint64 day = 86400;
    // Absent and negative uptimes, down to the most negative qint64, must give no label at all
    // rather than an empty one.
    QTest::newRow("absent") << std::optional<qint64>() << QString();
    QTest::newRow("-5") << std::optional<qint64>(-5) << QString();
    QTest::newRow("-1") << std::optional<qint64>(-1) << QString();
    QTest::newRow("most negative")
        << std::optional<qint64>(std::numeric_limits<qint64>::min()) << QString();
    // Leftover seconds are dropped rather than rounded, so 59 gives "0m" and 3659 gives "1h 0m".
    QTest::newRow("0") << std::optional<qint64>(0) << "0m";
    QTest::newRow("59") << std::optional<qint64>(59) << "0m";
    QTest::newRow("60") << std::optional<qint64>(minute) << "1m";
    QTest::newRow("3599") << std::optional<qint64>(hour - 1) << "59m";
    QTest::newRow("3600") << std::optional<qint64>(hour) << "1h 0m";
    QTest::newRow("3659") << std::optional<qint64>(hour + 59) << "1h 0m";
    QTest::newRow("3660") << std::optional<qint64>(hour + minute) << "1h 1m";
    QTest::newRow("10h 5m") << std::optional<qint64>(10 * hour + 5 * minute + 7) << "10h 5m";
    QTest::newRow("86399") << std::optional<qint64>(day - 1) << "23h 59m";
    // Once a day is reached, zero hours and zero minutes are still printed, as in "1d 0h 0m".
    QTest::newRow("86400") << std::optional<qint64>(day) << "1d 0h 0m";
    QTest::newRow("1d 0h 5m") << std::optional<qint64>(day + 5 * minute) << "1d 0h 5m";
    QTest::newRow("1d 1h 1m 1s") << std::optional<qint64>(day + hour + minute + 1) << "1d 1h 1m";
    QTest::newRow("1d 0h 0m 59s") << std::optional<qint64>(day + 59) << "1d 0h 0m";
    QTest::newRow("400 days") << std::optional<qint64>(400 * day + 23 * hour + 59 * minute + 59)
                              << "400d 23h 59m";
    // The largest value must not overflow: 9223372036854775807 seconds is 106751991167300 days
    // with 55807 left over, which is 15h 30m with 7s dropped.
    QTest::newRow("largest") << std::optional<qint64>(std::numeric_limits<qint64>::max())
                             << "106751991167300d 15h 30m";
}

void HealthReportTest::uptimeLabel()
{
    QFETCH(std::optional<qint64>, uptime);
    QFETCH(QString, label);
    // The designated initializer sets only uptimeSeconds and leaves the other report fields at
    // their defaults.
    const HealthReport report{.uptimeSeconds = uptime};
    const std::optional<QString> got = report.uptimeLabel();
    // A null QString in the table means no label is expected. "0m" and the other labels are
    // non-null, so the two cases stay apart.
    QCOMPARE(got.has_value(), !label.isNull());
    if (got)
        QCOMPARE(*got, label);
}

void HealthReportTest::checkIdentity_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");

    QTest::newRow("disk/root") << "disk"
                               << "root"
                               << "disk/root";
    QTest::newRow("same name, other section") << "memory"
                                              << "root"
                                              << "memory/root";
    QTest::newRow("empty section") << ""
                                   << "root"
                                   << "/root";
    QTest::newRow("empty name") << "disk"
                                << ""
                                << "disk/";
    QTest::newRow("non-ASCII") << QStringLiteral("d\u00efsk") << "/"
                               << QStringLiteral("d\u00efsk//");
}

void HealthReportTest::checkIdentity()
{
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, id);
    // The extra parentheses stop the commas inside the braced initializer from splitting the
    // QCOMPARE macro arguments.
    QCOMPARE((HealthCheck{name, HealthStatus::ok, "detail", section}.id()), id);
    // The status and detail do not enter the identity.
    QCOMPARE((HealthCheck{name, HealthStatus::fail, "other", section}.id()), id);
}

void HealthReportTest::groupAndServiceIdentityIsTheName()
{
    // A group's id is just its name; the "/srv" member does not enter it.
    const HealthGroup group{"disk", HealthStatus::warn, {"/srv"}};
    QCOMPARE(group.id(), QStringLiteral("disk"));
    const DiscoveredService service{"nginx", "running", "active"};
    QCOMPARE(service.id(), QStringLiteral("nginx"));
    // Two checks with the same name but different sections must get different ids.
    QVERIFY((HealthCheck{"root", HealthStatus::ok, "", "disk"}.id() !=
             HealthCheck{"root", HealthStatus::ok, "", "memory"}.id()));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(HealthReportTest)
#include "HealthReportTest.moc"
