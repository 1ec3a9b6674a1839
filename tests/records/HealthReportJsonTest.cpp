/*
 * Tests decodeHealthReport, the strict reader of a server's health report JSON, together with
 * encodeHealthReport and decodeSupportedHealthReport. Rows cover accepted documents, rejections
 * whose error must name the faulty path, exact error texts, the schema check, negative counts,
 * duplicate keys, a document over 10 MiB, and encode-then-decode round trips. Most rejection rows
 * edit richDocument at a dotted path such as "checks.7.name" through with and without, and
 * pathText gives the form the error uses for that path.
 */
#include "RecordsTestSupport.h"
#include "TestSupport.h"

#include "records/HealthReportJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace corvane;

// onlySchemaOneIsSupported_data stores an optional decode error in a column, so the type must be
// registered.
Q_DECLARE_METATYPE(std::optional<corvane::ReportDecodeError>)
using corvane::test::pathText;
using corvane::test::with;
using corvane::test::without;

namespace {

// Every rejection from decodeHealthReport starts with this prefix, and rejects checks for it.
const QString kPrefix = QStringLiteral("Invalid health report: ");

// A valid document that has every key, so any path a rejection names exists in it.
QJsonObject richDocument()
{
    // A hundred checks make indices such as 7, 41 and 99 exist for the path-based rows.
    QJsonArray checks;
    for (int i = 0; i < 100; ++i)
        checks.append(QJsonObject{{"name", QStringLiteral("check-%1").arg(i)},
                                  {"status", "ok"},
                                  {"detail", "fine"},
                                  {"section", "disk"}});
    // The counts need not match the checks: the reader accepts this document as it stands, which
    // the fixture row shows.
    return QJsonObject{
        {"schema", 1},
        {"host", "db-01"},
        {"generatedAt", "2024-05-01T12:00:00Z"},
        {"uptimeSeconds", 90061},
        {"overall", "warn"},
        {"counts", QJsonObject{{"ok", 100}, {"warn", 1}, {"fail", 0}}},
        {"groups",
         QJsonArray{
             QJsonObject{{"name", "disk"}, {"status", "warn"}, {"missing", QJsonArray{"/srv"}}},
             QJsonObject{{"name", "services"}, {"status", "ok"}, {"missing", QJsonArray{}}}}},
        {"checks", checks},
        {"diagnostics", "agent 2.1"},
        {"services",
         QJsonArray{QJsonObject{{"name", "nginx"}, {"state", "running"}, {"detail", "active"}},
                    QJsonObject{{"name", "cron"}, {"state", "stopped"}, {"detail", ""}}}},
    };
}

// Must equal what decodeHealthReport reads from richDocument, field for field.
HealthReport richReport()
{
    QList<HealthCheck> checks;
    for (int i = 0; i < 100; ++i)
        checks.append(
            HealthCheck{QStringLiteral("check-%1").arg(i), HealthStatus::ok, "fine", "disk"});
    return HealthReport{
        .schema = 1,
        .host = "db-01",
        .generatedAt = "2024-05-01T12:00:00Z",
        .uptimeSeconds = 90061,
        .overall = HealthStatus::warn,
        .counts = {100, 1, 0},
        .groups = {{"disk", HealthStatus::warn, {"/srv"}}, {"services", HealthStatus::ok, {}}},
        .checks = checks,
        .diagnostics = "agent 2.1",
        .services =
            QList<DiscoveredService>{{"nginx", "running", "active"}, {"cron", "stopped", ""}},
    };
}

// Built once and shared by the rows that append to it or cut it.
const QByteArray kMinimal = test::minimalReport();

// The minimal document with one more member, written as raw text so that numbers the
// writer could not represent reach the reader unchanged.
QByteArray minimalPlus(const QByteArray& member)
{
    QByteArray json = kMinimal;
    // Inserts before the last '}', so a document ending in "checks":[]} becomes
    // ...,"checks":[],"x":1}. An empty member leaves a trailing comma, which the "trailing comma"
    // row relies on.
    json.insert(json.lastIndexOf('}'), "," + member);
    return json;
}

QByteArray withNul(QByteArray json, qsizetype at)
{
    // Puts exactly one NUL byte at the given offset.
    json.insert(at, QByteArray(1, '\0'));
    return json;
}

} // namespace

class HealthReportJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
    void errorTexts_data();
    void errorTexts();
    void onlySchemaOneIsSupported_data();
    void onlySchemaOneIsSupported();
    void rejectsNegativeCounts_data();
    void rejectsNegativeCounts();
    void duplicateKeysKeepTheLastValue_data();
    void duplicateKeysKeepTheLastValue();
    void decodesLargeReport();
    void roundTrip_data();
    void roundTrip();
    void encodingOmitsAbsentKeys_data();
    void encodingOmitsAbsentKeys();
};

void HealthReportJsonTest::accepts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<HealthReport>("expected");

    // Fields not named keep their defaults. schema defaults to 1, since a document with "schema":1
    // compares equal to this report.
    const HealthReport minimal{.overall = HealthStatus::warn, .counts = {3, 2, 1}};
    const QByteArray minimalJson =
        R"({"schema":1,"overall":"warn","counts":{"ok":3,"warn":2,"fail":1},"groups":[],"checks":[]})";

    QTest::newRow("minimal") << minimalJson << minimal;

    QTest::newRow("every optional key")
        << QByteArray(
               R"({"schema":1,"host":"db-01","generatedAt":"2024-05-01T12:00:00Z",)"
               R"("uptimeSeconds":90061,"overall":"fail","counts":{"ok":5,"warn":1,"fail":1},)"
               R"("groups":[{"name":"disk","status":"warn","missing":["/srv","/data"]},)"
               R"({"name":"services","status":"fail","missing":[]}],)"
               R"("checks":[{"name":"root","status":"ok","detail":"41% used","section":"disk"},)"
               R"({"name":"srv","status":"warn","detail":"not mounted","section":"disk"},)"
               R"({"name":"nginx","status":"fail","detail":"inactive","section":"services"}],)"
               R"("diagnostics":"agent 2.1\nall probes ran",)"
               R"("services":[{"name":"nginx","state":"failed","detail":"exit 1"},)"
               R"({"name":"cron","state":"running","detail":""}]})")
        << HealthReport{
               .schema = 1,
               .host = "db-01",
               .generatedAt = "2024-05-01T12:00:00Z",
               .uptimeSeconds = 90061,
               .overall = HealthStatus::fail,
               .counts = {5, 1, 1},
               .groups = {{"disk", HealthStatus::warn, {"/srv", "/data"}},
                          {"services", HealthStatus::fail, {}}},
               .checks = {{"root", HealthStatus::ok, "41% used", "disk"},
                          {"srv", HealthStatus::warn, "not mounted", "disk"},
                          {"nginx", HealthStatus::fail, "inactive", "services"}},
               .diagnostics = "agent 2.1\nall probes ran",
               .services =
                   QList<DiscoveredService>{{"nginx", "failed", "exit 1"}, {"cron", "running", ""}},
           };

    // A null optional key reads as absent, the same as leaving it out.
    QTest::newRow("null optional keys are missing")
        << QByteArray(
               R"({"schema":1,"host":null,"generatedAt":null,"uptimeSeconds":null,)"
               R"("overall":"warn","counts":{"ok":3,"warn":2,"fail":1},"groups":[],"checks":[],)"
               R"("diagnostics":null,"services":null})")
        << minimal;

    // services is optional, so a present empty list differs from an absent one.
    QTest::newRow("empty services list is not an absent one")
        << QByteArray(R"({"schema":1,"overall":"warn","counts":{"ok":3,"warn":2,"fail":1},)"
                      R"("groups":[],"checks":[],"services":[]})")
        << HealthReport{.overall = HealthStatus::warn,
                        .counts = {3, 2, 1},
                        .services = QList<DiscoveredService>{}};

    // Keys are case-sensitive: "Overall" is an unknown key and ignored, so "overall":"ok" decides
    // the status. Unknown keys inside counts, groups, checks and services are skipped too.
    QTest::newRow("unknown keys at every level are ignored")
        << QByteArray(
               R"({"schema":1,"agent":{"version":"2"},"Overall":"fail","overall":"ok",)"
               R"("counts":{"ok":1,"warn":0,"fail":0,"skipped":4},)"
               R"("groups":[{"name":"disk","status":"ok","missing":[],"weight":3}],)"
               R"("checks":[{"name":"root","status":"ok","detail":"","section":"disk","ms":12}],)"
               R"("services":[{"name":"cron","state":"running","detail":"","pid":1}],"extra":[null]})")
        << HealthReport{.overall = HealthStatus::ok,
                        .counts = {1, 0, 0},
                        .groups = {{"disk", HealthStatus::ok, {}}},
                        .checks = {{"root", HealthStatus::ok, "", "disk"}},
                        .services = QList<DiscoveredService>{{"cron", "running", ""}}};

    QTest::newRow("whitespace around the document")
        << " \t\r\n" + minimalJson + "\n\n \t" << minimal;

    QTest::newRow("keys in any order")
        << QByteArray(R"({"checks":[],"groups":[],"counts":{"fail":1,"warn":2,"ok":3},)"
                      R"("overall":"warn","schema":1})")
        << minimal;

    // rawText gives each status's text in the document, and each one is tried in all three places
    // a status is read.
    for (const HealthStatus status : {HealthStatus::ok, HealthStatus::warn, HealthStatus::fail}) {
        const QByteArray raw = rawText(status).toUtf8();
        QTest::addRow("overall %s", raw.constData())
            << QByteArray(R"({"schema":1,"overall":")" + raw +
                          R"(","counts":{"ok":3,"warn":2,"fail":1},"groups":[],"checks":[]})")
            << HealthReport{.overall = status, .counts = {3, 2, 1}};
        QTest::addRow("group status %s", raw.constData())
            << QByteArray(R"({"schema":1,"overall":"warn","counts":{"ok":3,"warn":2,"fail":1},)"
                          R"("groups":[{"name":"g","status":")" +
                          raw + R"(","missing":["a"]}],"checks":[]})")
            << HealthReport{.overall = HealthStatus::warn,
                            .counts = {3, 2, 1},
                            .groups = {{"g", status, {"a"}}}};
        QTest::addRow("check status %s", raw.constData())
            << QByteArray(R"({"schema":1,"overall":"warn","counts":{"ok":3,"warn":2,"fail":1},)"
                          R"("groups":[],"checks":[{"name":"c","status":")" +
                          raw + R"(","detail":"d","section":"s"}]})")
            << HealthReport{.overall = HealthStatus::warn,
                            .counts = {3, 2, 1},
                            .checks = {{"c", status, "d", "s"}}};
    }

    // A service's state is kept as written, in any case and even empty, unlike check statuses.
    QTest::newRow("service states are free text")
        << QByteArray(
               R"({"schema":1,"overall":"warn","counts":{"ok":3,"warn":2,"fail":1},)"
               R"("groups":[],"checks":[],"services":[{"name":"a","state":"Running","detail":""},)"
               R"({"name":"b","state":"","detail":"x"}]})")
        << HealthReport{.overall = HealthStatus::warn,
                        .counts = {3, 2, 1},
                        .services = QList<DiscoveredService>{{"a", "Running", ""}, {"b", "", "x"}}};

    // Checked later by the refresh cycle, not by the reader.
    QTest::newRow("schema other than 1 is readable")
        << QByteArray(R"({"schema":2,"overall":"warn","counts":{"ok":3,"warn":2,"fail":1},)"
                      R"("groups":[],"checks":[]})")
        << HealthReport{.schema = 2, .overall = HealthStatus::warn, .counts = {3, 2, 1}};

    // The reader keeps no difference between 1 and 1.0.
    QTest::newRow("integral fraction reads as the integer")
        << QByteArray(R"({"schema":1.0,"overall":"warn","counts":{"ok":3.0,"warn":2,"fail":1e0},)"
                      R"("groups":[],"checks":[]})")
        << minimal;

    // 9223372036854775807 has no exact double, so reading it back unchanged shows integers keep
    // their full 64 bits.
    QTest::newRow("64-bit extremes")
        << QByteArray(R"({"schema":1,"uptimeSeconds":9223372036854775807,"overall":"ok",)"
                      R"("counts":{"ok":9223372036854775807,"warn":0,"fail":9223372036854775807},)"
                      R"("groups":[],"checks":[]})")
        << HealthReport{.uptimeSeconds = std::numeric_limits<qint64>::max(),
                        .overall = HealthStatus::ok,
                        .counts = {std::numeric_limits<qint64>::max(), 0,
                                   std::numeric_limits<qint64>::max()}};
    QTest::newRow("smallest 64-bit uptime")
        << QByteArray(R"({"schema":1,"uptimeSeconds":-9223372036854775808,"overall":"ok",)"
                      R"("counts":{"ok":0,"warn":0,"fail":0},"groups":[],"checks":[]})")
        << HealthReport{.uptimeSeconds = std::numeric_limits<qint64>::min(),
                        .overall = HealthStatus::ok};

    // -0, -0.0 and -0e5 all read as 0, so they do not trip the negative-count check.
    QTest::newRow("negative zero counts are zero")
        << QByteArray(R"({"schema":1,"overall":"ok","counts":{"ok":-0,"warn":-0.0,"fail":-0e5},)"
                      R"("groups":[],"checks":[]})")
        << HealthReport{.overall = HealthStatus::ok};

    // Only counts must be non-negative; a negative uptime is accepted.
    QTest::newRow("negative uptime is kept")
        << QByteArray(R"({"schema":1,"uptimeSeconds":-5,"overall":"ok",)"
                      R"("counts":{"ok":0,"warn":0,"fail":0},"groups":[],"checks":[]})")
        << HealthReport{.uptimeSeconds = -5, .overall = HealthStatus::ok};

    QTest::newRow("escapes and non-ASCII text")
        << QByteArray(R"({"schema":1,"host":"caf\u00e9 \"main\" \\ \/","overall":"ok",)"
                      R"("counts":{"ok":0,"warn":0,"fail":0},"groups":[],)"
                      "\"checks\":[{\"name\":\"\xc3\xbc"
                      "ber\",\"status\":\"ok\",\"detail\":"
                      "\"\\ud83d\\ude00\","
                      "\"section\":\"\xe2\x82\xac\"}]}")
        << HealthReport{.host = QStringLiteral("caf\u00e9 \"main\" \\ /"),
                        .overall = HealthStatus::ok,
                        .checks = {{QStringLiteral("\u00fcber"), HealthStatus::ok,
                                    QStringLiteral("\U0001F600"), QStringLiteral("\u20ac")}}};

    // Numbers a double cannot hold are still valid JSON, and they do no harm in members the reader
    // ignores. The last one is 1 followed by 400 zeros.
    QTest::newRow("numbers beyond a double where nothing reads them")
        << QByteArray(R"({"schema":1,"agent":{"load":1e400,"tiny":-1e-400},"overall":"warn",)"
                      R"("counts":{"ok":3,"warn":2,"fail":1,"skipped":-1e400},"groups":[],)"
                      R"("checks":[],"extra":[0e400,1)" +
                      QByteArray(400, '0') + "]}")
        << minimal;
    // 0e400 is zero whatever the exponent, so it is neither out of range nor rejected.
    QTest::newRow("zero with a huge exponent is zero")
        << QByteArray(R"({"schema":1,"uptimeSeconds":0e400,"overall":"warn",)"
                      R"("counts":{"ok":3,"warn":2,"fail":1},"groups":[],"checks":[]})")
        << HealthReport{.uptimeSeconds = 0, .overall = HealthStatus::warn, .counts = {3, 2, 1}};

    // compact turns the object into one line of JSON text.
    QTest::newRow("fixture with a hundred checks") << test::compact(richDocument()) << richReport();
}

void HealthReportJsonTest::accepts()
{
    QFETCH(QByteArray, json);
    QFETCH(HealthReport, expected);
    const Result<HealthReport> result = decodeHealthReport(json);
    QVERIFY2(result, qPrintable(result.ok() ? QString() : result.error()));
    QCOMPARE(*result, expected);
}

void HealthReportJsonTest::rejects_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("where");

    const QJsonObject rich = richDocument();

    // Each required path is tried both missing and null, and both must be reported as "missing".
    const QStringList required = {
        "schema",           "overall",           "counts",           "counts.ok",
        "counts.warn",      "counts.fail",       "groups",           "checks",
        "groups.1.name",    "groups.1.status",   "groups.1.missing", "checks.7.name",
        "checks.7.status",  "checks.7.detail",   "checks.7.section", "services.1.name",
        "services.1.state", "services.1.detail",
    };
    for (const QString& path : required) {
        QTest::addRow("missing %s", qPrintable(path))
            << without(rich, path) << "missing " + pathText(path);
        QTest::addRow("null %s", qPrintable(path))
            << with(rich, path, QJsonValue::Null) << "missing " + pathText(path);
    }

    // Each row gives a path a value of the wrong type, and the error only has to name that path.
    const struct
    {
        const char* path;
        QJsonValue value;
    } wrongTypes[] = {
        {"schema", "1"},
        {"schema", true},
        {"host", 5},
        {"generatedAt", false},
        {"uptimeSeconds", "90061"},
        {"overall", 1},
        {"overall", QJsonArray{"ok"}},
        {"counts", QJsonArray{1, 0, 0}},
        {"counts", "1/0/0"},
        {"counts.ok", "1"},
        {"counts.warn", true},
        {"groups", QJsonObject{}},
        {"groups.0", "disk"},
        {"groups.0.name", 5},
        {"groups.0.status", QJsonObject{}},
        {"groups.0.missing", "/srv"},
        {"groups.0.missing.0", 3},
        {"checks", "none"},
        {"checks.99", QJsonValue::Null},
        {"checks.99.name", QJsonArray{}},
        {"checks.99.detail", 1},
        {"checks.99.section", false},
        {"diagnostics", 5},
        {"services", QJsonObject{}},
        {"services.0", "nginx"},
        {"services.0.state", 1},
        {"services.1.detail", false},
    };
    // The row name shows the value as compact JSON, so rows with the same path stay distinct.
    for (const auto& row : wrongTypes)
        QTest::addRow("%s as %s", row.path, test::compact(QJsonArray{row.value}).constData())
            << with(rich, row.path, row.value) << pathText(row.path);

    // Statuses must match "ok", "warn" or "fail" exactly: other case, surrounding spaces, an empty
    // text or other words are all refused, and the error quotes the value it got.
    for (const char* path : {"overall", "groups.1.status", "checks.41.status"})
        for (const char* status : {"OK", "Warn", "FAIL", "critical", "unknown", "", " ok", "ok "})
            QTest::addRow("status '%s' in %s", status, path)
                << with(rich, path, status) << pathText(path) + " is \"" + status + "\"";

    // An integer field given a fraction is refused, even for a fraction that the reader could
    // round.
    QTest::newRow("fraction in schema") << with(rich, "schema", 1.5) << "\"schema\"";
    QTest::newRow("fraction in counts") << with(rich, "counts.fail", 0.5) << "\"counts\".\"fail\"";
    QTest::newRow("negative fraction in uptime")
        << with(rich, "uptimeSeconds", -0.5) << "\"uptimeSeconds\"";
    // 9223372036854775808 is one above the largest 64-bit integer.
    QTest::newRow("uptime above 64 bits")
        << minimalPlus(R"("uptimeSeconds":9223372036854775808)") << "\"uptimeSeconds\"";
    QTest::newRow("uptime below 64 bits")
        << minimalPlus(R"("uptimeSeconds":-9223372036854775809)") << "\"uptimeSeconds\"";
    // A double cannot hold any value strictly between -2^63 and -9223372036854777856, since
    // doubles near 2^63 are 2048 apart. This value is refused as well, one full double step below
    // the limit.
    QTest::newRow("uptime far below 64 bits")
        << minimalPlus(R"("uptimeSeconds":-9223372036854777856)") << "\"uptimeSeconds\"";
    QTest::newRow("count of twenty digits")
        << QByteArray(R"({"schema":1,"overall":"ok","counts":{"ok":99999999999999999999,)"
                      R"("warn":0,"fail":0},"groups":[],"checks":[]})")
        << "\"counts\".\"ok\"";
    // 1e300 fits in a double but not in a 64-bit integer.
    QTest::newRow("schema as 1e300") << minimalPlus(R"("schema":1e300)") << "\"schema\"";
    // Beyond a double's range is valid JSON: the member that reads it is what fails.
    QTest::newRow("uptime beyond double")
        << minimalPlus(R"("uptimeSeconds":1e400)") << "\"uptimeSeconds\" is out of range";
    QTest::newRow("count beyond double")
        << QByteArray(R"({"schema":1,"overall":"ok","counts":{"ok":0,"warn":-1e400,"fail":0},)"
                      R"("groups":[],"checks":[]})")
        << "\"counts\".\"warn\" is out of range";
    // With a string expected, an out-of-range number is a type error, not a range error.
    QTest::newRow("number beyond double as a check name")
        << with(rich, "checks.3.name", 0).replace("\"name\":0", "\"name\":1e400")
        << "\"checks\"[3].\"name\" must be a string";
    // A lone low surrogate escape has no pair, so the text is treated as invalid JSON.
    QTest::newRow("lone low surrogate in a string")
        << minimalPlus(R"("host":"db\uDC00")") << "not valid JSON at byte";

    // The trailing space is there because the message goes on with the offset.
    const QString notJson = QStringLiteral("not valid JSON at byte ");
    QTest::newRow("empty input") << QByteArray() << notJson;
    QTest::newRow("whitespace only") << QByteArray(" \n\t\r ") << notJson;
    QTest::newRow("invalid UTF-8 in a string") << minimalPlus("\"host\":\"db\xff\xfe\"") << notJson;
    QTest::newRow("overlong UTF-8 in a string") << minimalPlus("\"host\":\"\xc0\xaf\"") << notJson;
    QTest::newRow("invalid UTF-8 before the document") << "\xff" + kMinimal << notJson;
    QTest::newRow("NUL byte trailing") << kMinimal + QByteArray(1, '\0') << notJson;
    QTest::newRow("NUL byte between tokens")
        << withNul(kMinimal, kMinimal.indexOf(':') + 1) << notJson;
    QTest::newRow("NUL byte after the opening brace") << withNul(kMinimal, 1) << notJson;
    QTest::newRow("NUL byte inside a string")
        << minimalPlus(QByteArray("\"host\":\"db") + '\0' + "01\"") << notJson;
    QTest::newRow("raw line break inside a string")
        << minimalPlus("\"host\":\"db\n01\"") << notJson;
    // A top-level array is readable JSON but is refused as the wrong document. A top-level number,
    // string or null is instead reported as not valid JSON.
    QTest::newRow("top-level array") << "[" + kMinimal + "]"
                                     << "the document";
    QTest::newRow("top-level empty array") << QByteArray("[]") << "the document";
    QTest::newRow("top-level number") << QByteArray("1") << notJson;
    QTest::newRow("top-level string") << QByteArray("\"ok\"") << notJson;
    QTest::newRow("top-level null") << QByteArray("null") << notJson;
    // Nesting a hundred thousand levels deep, of arrays or of objects, is reported as invalid
    // JSON.
    QTest::newRow("arrays nested 100000 deep")
        << minimalPlus("\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']')) << notJson;
    QByteArray objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(100000, '}');
    QTest::newRow("objects nested 100000 deep") << objects << notJson;
    QTest::newRow("trailing garbage") << kMinimal + "x" << notJson;
    // Anything after the document, such as a log line or a second document, makes the whole input
    // invalid.
    QTest::newRow("log line after the document") << kMinimal + "\nexit status 0\n" << notJson;
    QTest::newRow("second document") << kMinimal + "\n" + kMinimal << notJson;
    QTest::newRow("banner before the document") << "Welcome to db-01\n" + kMinimal << notJson;
    // A form feed is not one of JSON's whitespace characters, so it counts as garbage.
    QTest::newRow("form feed is not whitespace") << "\f" + kMinimal << notJson;
    // An empty member leaves a comma before the closing brace.
    QTest::newRow("trailing comma") << minimalPlus("") << notJson;
    QTest::newRow("single quotes") << minimalPlus("'host':'db'") << notJson;
    QTest::newRow("comment") << minimalPlus("/* note */ \"host\":\"db\"") << notJson;
    QTest::newRow("leading zero") << minimalPlus("\"uptimeSeconds\":01") << notJson;
    QTest::newRow("plus sign") << minimalPlus("\"uptimeSeconds\":+1") << notJson;
    QTest::newRow("NaN") << minimalPlus("\"uptimeSeconds\":NaN") << notJson;
    QTest::newRow("unclosed document") << kMinimal.chopped(1) << notJson;
}

void HealthReportJsonTest::rejects()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, where);
    const Result<HealthReport> result = decodeHealthReport(json);
    // On an unexpected success, the first 200 bytes of the input are printed.
    QVERIFY2(!result, qPrintable(QString::fromUtf8(json.left(200))));
    const QString& error = result.error();
    QVERIFY2(error.startsWith(kPrefix), qPrintable(error));
    QVERIFY2(error.size() > kPrefix.size(), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')) && !error.contains(QLatin1Char('\r')),
             qPrintable(error));
    // Each row only requires the error to mention its path or phrase somewhere.
    QVERIFY2(error.contains(where), qPrintable(error + " does not name " + where));
}

void HealthReportJsonTest::errorTexts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    const QJsonObject rich = richDocument();
    QTest::newRow("missing overall")
        << without(rich, "overall") << R"(Invalid health report: missing "overall")";
    QTest::newRow("missing nested key")
        << without(rich, "groups.1.missing")
        << R"(Invalid health report: missing "groups"[1]."missing")";
    QTest::newRow("count of the wrong type")
        << with(rich, "counts.fail", "0")
        << R"(Invalid health report: "counts"."fail" must be an integer)";
    QTest::newRow("unknown check status")
        << with(rich, "checks.41.status", "unknown")
        << R"(Invalid health report: "checks"[41]."status" is "unknown" (expected "ok", "warn" or "fail"))";
    QTest::newRow("status with a line break stays on one line")
        << with(rich, "overall", "ok\n")
        << R"(Invalid health report: "overall" is "ok\u000a" (expected "ok", "warn" or "fail"))";
    QTest::newRow("fraction") << with(rich, "uptimeSeconds", 1.5)
                              << R"(Invalid health report: "uptimeSeconds" must be an integer)";
    QTest::newRow("beyond 64 bits")
        << minimalPlus(R"("uptimeSeconds":9223372036854775808)")
        << R"(Invalid health report: "uptimeSeconds" is out of range for a 64-bit integer)";
    QTest::newRow("beyond double")
        << minimalPlus(R"("uptimeSeconds":1e400)")
        << R"(Invalid health report: "uptimeSeconds" is out of range for a 64-bit integer)";
    // The offset counts from 0 and points at the first bad byte. After a space at index
    // kMinimal.size() comes 'x' at kMinimal.size() + 1.
    QTest::newRow("trailing garbage")
        << kMinimal + " x"
        << QStringLiteral("Invalid health report: not valid JSON at byte %1 (garbage at the end "
                          "of the document)")
               .arg(kMinimal.size() + 1);
    // Empty input fails at byte 0 with a message of its own.
    QTest::newRow("empty input")
        << QByteArray()
        << "Invalid health report: not valid JSON at byte 0 (the document is empty)";
    QTest::newRow("top-level array")
        << QByteArray("[]") << "Invalid health report: the document must be a JSON object";
}

void HealthReportJsonTest::errorTexts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const Result<HealthReport> result = decodeHealthReport(json);
    QVERIFY(!result);
    QCOMPARE(result.error(), error);
}

void HealthReportJsonTest::onlySchemaOneIsSupported_data()
{
    QTest::addColumn<QByteArray>("json");
    // None: the report is used.
    QTest::addColumn<std::optional<ReportDecodeError>>("expected");

    const QJsonObject rich = richDocument();
    // A schema-2 copy for the row that is also malformed elsewhere.
    QJsonObject schemaTwo = rich;
    schemaTwo.insert(QStringLiteral("schema"), 2);
    // An unsupported schema carries the number it read and an empty message.
    const auto unsupported = [](qint64 schema) {
        return std::optional(
            ReportDecodeError{ReportDecodeError::Kind::unsupportedSchema, {}, schema});
    };
    // A malformed document carries the same text decodeHealthReport would give.
    const auto invalid = [](const char* message) {
        return std::optional(
            ReportDecodeError{ReportDecodeError::Kind::invalid, QString::fromUtf8(message)});
    };
    QTest::newRow("schema 1") << kMinimal << std::optional<ReportDecodeError>();
    QTest::newRow("schema 1.0 reads as 1")
        << with(rich, "schema", 1.0) << std::optional<ReportDecodeError>();
    QTest::newRow("schema 2") << with(rich, "schema", 2) << unsupported(2);
    QTest::newRow("schema 0") << with(rich, "schema", 0) << unsupported(0);
    QTest::newRow("negative schema") << with(rich, "schema", -1) << unsupported(-1);
    // The whole document is read before its schema is looked at.
    QTest::newRow("schema 2, malformed elsewhere")
        << without(schemaTwo, "overall") << invalid(R"(Invalid health report: missing "overall")");
    QTest::newRow("schema as text")
        << with(rich, "schema", "1")
        << invalid(R"(Invalid health report: "schema" must be an integer)");
}

void HealthReportJsonTest::onlySchemaOneIsSupported()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<ReportDecodeError>, expected);
    // Gives either a report or a kind of error: unsupportedSchema for a readable document with
    // another schema, invalid for one that cannot be read.
    const std::variant<HealthReport, ReportDecodeError> read = decodeSupportedHealthReport(json);
    if (!expected) {
        if (const auto* error = std::get_if<ReportDecodeError>(&read))
            QFAIL(qPrintable(error->message));
        // On success the report must be exactly the one decodeHealthReport reads.
        QCOMPARE(std::get<HealthReport>(read), decodeHealthReport(json).value());
        return;
    }
    QVERIFY(std::holds_alternative<ReportDecodeError>(read));
    const ReportDecodeError& error = std::get<ReportDecodeError>(read);
    QCOMPARE(int(error.kind), int(expected->kind));
    QCOMPARE(error.message, expected->message);
    QCOMPARE(error.schema, expected->schema);
}

void HealthReportJsonTest::rejectsNegativeCounts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // Fills the three count values from raw text, so exponents and 64-bit extremes reach the
    // reader unchanged.
    const auto counts = [](const char* ok, const char* warn, const char* fail) {
        return QByteArray(R"({"schema":1,"overall":"ok","counts":{"ok":)") + ok + R"(,"warn":)" +
               warn + R"(,"fail":)" + fail + R"(},"groups":[],"checks":[]})";
    };
    const auto error = [](const char* key, const char* value) {
        return QStringLiteral("Invalid health report: \"counts\".\"%1\" must not be negative "
                              "(it is %2)")
            .arg(QLatin1String(key), QLatin1String(value));
    };
    QTest::newRow("ok") << counts("-1", "0", "0") << error("ok", "-1");
    QTest::newRow("warn") << counts("0", "-2", "0") << error("warn", "-2");
    QTest::newRow("fail") << counts("3", "0", "-4") << error("fail", "-4");
    // With every count negative, the error names the first in ok, warn, fail order.
    QTest::newRow("every key: the first is named") << counts("-1", "-2", "-4") << error("ok", "-1");
    // The error prints the value as an integer, so -1e1 shows as -10.
    QTest::newRow("written with an exponent") << counts("0", "-1e1", "0") << error("warn", "-10");
    // The smallest 64-bit integer is read exactly and still refused as negative.
    QTest::newRow("smallest 64-bit integer")
        << counts("0", "0", "-9223372036854775808") << error("fail", "-9223372036854775808");
}

// One server's negative counts would cancel the failures of others in the fleet's sums.
void HealthReportJsonTest::rejectsNegativeCounts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const Result<HealthReport> result = decodeHealthReport(json);
    QVERIFY(!result);
    QCOMPARE(result.error(), error);
}

void HealthReportJsonTest::duplicateKeysKeepTheLastValue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<HealthReport>("expected");

    const auto doc = [](const char* members) {
        return QByteArray(R"({"schema":1,)") + members +
               R"(,"counts":{"ok":0,"warn":0,"fail":0},"groups":[],"checks":[]})";
    };
    // The last of two duplicate keys wins, and only that kept value is checked.
    QTest::newRow("two valid values") << doc(R"("overall":"fail","overall":"ok")") << true
                                      << HealthReport{.overall = HealthStatus::ok};
    QTest::newRow("invalid first value is replaced")
        << doc(R"("overall":"bogus","overall":"warn")") << true
        << HealthReport{.overall = HealthStatus::warn};
    // Here the kept value is invalid, so the document is refused even though the first value was
    // valid.
    QTest::newRow("valid first value does not rescue an invalid last")
        << doc(R"("overall":"ok","overall":"bogus")") << false << HealthReport{};
    QTest::newRow("null last makes an optional key absent")
        << doc(R"("host":"db-01","host":null,"overall":"ok")") << true
        << HealthReport{.overall = HealthStatus::ok};
    // Duplicates inside a check follow the same rule: name "b" and status fail are kept.
    QTest::newRow("inside a check")
        << QByteArray(R"({"schema":1,"overall":"ok","counts":{"ok":0,"warn":0,"fail":0},)"
                      R"("groups":[],"checks":[{"name":"a","status":"ok","status":"fail",)"
                      R"("detail":"","section":"s","name":"b"}]})")
        << true
        << HealthReport{.overall = HealthStatus::ok,
                        .checks = {{"b", HealthStatus::fail, "", "s"}}};
}

void HealthReportJsonTest::duplicateKeysKeepTheLastValue()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QFETCH(HealthReport, expected);
    const Result<HealthReport> result = decodeHealthReport(json);
    QCOMPARE(result.ok(), readable);
    if (readable)
        QCOMPARE(*result, expected);
}

void HealthReportJsonTest::decodesLargeReport()
{
    constexpr int kChecks = 100000;
    const QByteArray padding(80, 'x');
    QByteArray json =
        R"({"schema":1,"overall":"fail","counts":{"ok":33334,"warn":33333,"fail":33333},)"
        R"("groups":[],"checks":[)";
    // i % 3 gives ok for i = 0, 3, 6 and so on, 33334 indices in all, and 33333 each for warn and
    // fail, so these counts match the checks.
    HealthReport expected{.overall = HealthStatus::fail, .counts = {33334, 33333, 33333}};
    expected.checks.reserve(kChecks);
    const HealthStatus statuses[] = {HealthStatus::ok, HealthStatus::warn, HealthStatus::fail};
    for (int i = 0; i < kChecks; ++i) {
        const HealthStatus status = statuses[i % 3];
        const QByteArray name = "check-" + QByteArray::number(i);
        const QByteArray section = "section-" + QByteArray::number(i % 17);
        if (i > 0)
            json += ',';
        json += R"({"name":")" + name + R"(","status":")" + rawText(status).toUtf8() +
                R"(","detail":")" + padding + R"(","section":")" + section + R"("})";
        expected.checks.append(HealthCheck{QString::fromLatin1(name), status,
                                           QString::fromLatin1(padding),
                                           QString::fromLatin1(section)});
    }
    json += "]}";
    QVERIFY2(json.size() >= 10 * 1024 * 1024, qPrintable(QString::number(json.size())));

    const Result<HealthReport> result = decodeHealthReport(json);
    QVERIFY2(result, qPrintable(result.ok() ? QString() : result.error()));
    QCOMPARE(result->checks.size(), kChecks);
    // Checks a middle element and the last one before comparing the whole report.
    QCOMPARE(result->checks.at(41), expected.checks.at(41));
    QCOMPARE(result->checks.last(), expected.checks.last());
    QVERIFY(*result == expected);
}

void HealthReportJsonTest::roundTrip_data()
{
    QTest::addColumn<HealthReport>("report");
    QTest::newRow("minimal") << HealthReport{};
    QTest::newRow("rich") << richReport();
    QTest::newRow("empty services list")
        << HealthReport{.overall = HealthStatus::fail, .services = QList<DiscoveredService>{}};
    QTest::newRow("only some optionals")
        << HealthReport{.generatedAt = "", .uptimeSeconds = 0, .overall = HealthStatus::warn};
    // Covers the smallest schema, the largest counts and uptime, a line break, quotes and an emoji
    // in text, an empty group name and a NUL character as a detail.
    QTest::newRow("64-bit extremes and odd text") << HealthReport{
        .schema = std::numeric_limits<qint64>::min(),
        .host = QStringLiteral("line\nbreak \"quoted\" \u00e9\U0001F600"),
        .uptimeSeconds = std::numeric_limits<qint64>::max(),
        .counts = {std::numeric_limits<qint64>::max(), 0, std::numeric_limits<qint64>::max()},
        .groups = {{"", HealthStatus::fail, {"", "a/b"}}},
        .checks = {{"root", HealthStatus::warn, QString(QChar(0)), "disk"}},
        .diagnostics = QStringLiteral("\t")};
}

void HealthReportJsonTest::roundTrip()
{
    QFETCH(HealthReport, report);
    const QJsonObject encoded = encodeHealthReport(report);
    // Compact and indented output must both decode back to the same report.
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        const Result<HealthReport> decoded =
            decodeHealthReport(QJsonDocument(encoded).toJson(format));
        QVERIFY2(decoded, qPrintable(decoded.ok() ? QString() : decoded.error()));
        QCOMPARE(*decoded, report);
    }
}

void HealthReportJsonTest::encodingOmitsAbsentKeys_data()
{
    QTest::addColumn<HealthReport>("report");
    QTest::addColumn<QStringList>("keys");

    // These five keys are written for every report.
    const QStringList always = {"schema", "overall", "counts", "groups", "checks"};
    QTest::newRow("no optionals") << HealthReport{} << always;
    QTest::newRow("every optional")
        << richReport()
        << always + QStringList{"host", "generatedAt", "uptimeSeconds", "diagnostics", "services"};
    // An empty string or an empty list still counts as present and is written.
    QTest::newRow("empty optionals are still present")
        << HealthReport{.host = "", .diagnostics = "", .services = QList<DiscoveredService>{}}
        << always + QStringList{"host", "diagnostics", "services"};
    QTest::newRow("uptime only") << HealthReport{.uptimeSeconds = 0}
                                 << always + QStringList{"uptimeSeconds"};
}

void HealthReportJsonTest::encodingOmitsAbsentKeys()
{
    QFETCH(HealthReport, report);
    QFETCH(QStringList, keys);
    // Both lists are sorted, so only the set of keys is compared and not their order.
    QStringList encodedKeys = encodeHealthReport(report).keys();
    encodedKeys.sort();
    keys.sort();
    QCOMPARE(encodedKeys, keys);
}

QTEST_GUILESS_MAIN(HealthReportJsonTest)
#include "HealthReportJsonTest.moc"
