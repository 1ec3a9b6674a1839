// Small documents, valid and not, read by every reader of JSON text: the report decoder (as the
// value of a key it does not know, and as the whole document), the stored profile list (as the
// value of a key it does not know) and the settings file.
#include "RecordsTestSupport.h"
#include "TestSupport.h"

#include "platform/JsonFileSettingsStore.h"
#include "records/HealthReportJson.h"
#include "records/JsonReader.h"
#include "records/JsonWalk.h"
#include "records/ServerProfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>

using namespace corvane;

using MaybeInteger = std::optional<qint64>;
// QTest data columns and QFETCH need a declared meta type, so the optional-integer column filled
// by integers() and read by both integer tests depends on this line.
Q_DECLARE_METATYPE(MaybeInteger)

namespace {

// Prefix that decodeHealthReport puts on a syntax failure; most tests check only that the error
// starts with it, but loneSurrogates appends the byte offset and the problem and compares the
// whole text.
const QString kNotJson = QStringLiteral("Invalid health report: not valid JSON at byte ");

// Inserts "," and the member just before the last '}' of the minimal report, so the member becomes
// the last key of the top-level object: "{"a":1}" with "\"x\":2" gives "{"a":1,"x":2}". The comma
// is always added, so this relies on the minimal report holding at least one member.
QByteArray reportWith(const QByteArray& member)
{
    QByteArray json = test::minimalReport();
    json.insert(json.lastIndexOf('}'), "," + member);
    return json;
}

// Depth opening brackets followed by depth closing ones: nested(3) is "[[[]]]". The rows expect
// 400 levels to be read and 100000 to be refused as malformed.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A single encoded profile is an array holding one object, so the last '}' closes that object and
// the member lands inside the profile, not next to the array.
QByteArray profileListWith(const QByteArray& member)
{
    QByteArray json = encodeServerProfiles({ServerProfile()});
    json.insert(json.lastIndexOf('}'), "," + member);
    return json;
}

// The members as the document writes them, each key's value its place in the document.
QByteArray objectText(const QStringList& keys)
{
    QByteArray json = "{";
    // Keys are written without escaping, so they must hold no quote, backslash or control
    // character. For {"b","a"} the text is {"b":0,"a":1}.
    for (qsizetype i = 0; i < keys.size(); ++i)
        json += (i ? "," : "") + ('"' + keys.at(i).toUtf8() + "\":") + QByteArray::number(i);
    return json + "}";
}

} // namespace

// Each *_data slot fills the table for the test slot of the same name. The four syntax tests share
// documents() and the two integer tests share integers(), so every row has to hold for each reader
// it is run against.
class JsonConformanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportWithUnknownKey_data() { documents(); }
    void reportWithUnknownKey();
    void reportAsWholeDocument_data() { documents(); }
    void reportAsWholeDocument();
    void profileListWithUnknownKey_data() { documents(); }
    void profileListWithUnknownKey();
    void settingsFile_data() { documents(); }
    void settingsFile();
    void loneSurrogates_data();
    void loneSurrogates();
    void objectKeysInAnyOrder_data();
    void objectKeysInAnyOrder();
    void integersInReport_data() { integers(); }
    void integersInReport();
    void integersInSettingsFile_data() { integers(); }
    void integersInSettingsFile();

private:
    // m_dir lives as long as the test object, and storeOn writes to the same settings.json in it
    // for every row, truncating the previous row's file.
    static void documents();
    static void integers();
    std::optional<JsonFileSettingsStore> storeOn(const QByteArray& bytes);
    QTemporaryDir m_dir;
};

void JsonConformanceTest::documents()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("valid");

    // ok marks a row that every reader must accept, bad one it must refuse as malformed; the name
    // becomes the row's tag in the test output.
    const auto ok = [](const char* name, const QByteArray& doc) {
        QTest::newRow(name) << doc << true;
    };
    const auto bad = [](const char* name, const QByteArray& doc) {
        QTest::newRow(name) << doc << false;
    };

    // numbers
    ok("integers", "[0,-0,1,-1,123456789]");
    ok("fractions and exponents", "[0.5,-2.25,1e3,1E3,1e+3,1e-3,-0.0e0,2.5E-7]");
    ok("big but finite", "[1.7976931348623157e308,123456789012345678901234567890]");
    // The grammar needs at least one digit after a point and after an exponent's optional sign,
    // which is what this row and the six after it break.
    bad("point without fraction digits", "[2.]");
    bad("negative point without fraction digits", "[-2.]");
    bad("point first", "[.2e-3]");
    bad("zero point exponent", "[0.e1]");
    bad("point then signed exponent", "[2.e+3]");
    bad("exponent without digits", "[1e]");
    bad("exponent sign only", "[1e+]");
    // A number may start with 0 only when that 0 is the whole integer part, so "01" is refused
    // while "0.5" and "-0" are taken.
    bad("leading zero", "[01]");
    bad("leading plus", "[+1]");
    bad("minus alone", "[-]");
    bad("hex", "[0x10]");
    bad("infinity", "[Infinity]");
    bad("NaN", "[NaN]");
    // Beyond a double's range is still a number: a reader that needs the value says so.
    ok("beyond double", "[1e400]");
    ok("negative beyond double", "[-1e400]");
    // The exponent's digits are more than any integer type holds, yet the row is well-formed and
    // must be accepted.
    ok("zero with a huge exponent", "[0e400,-0.0e99999999999]");
    ok("too small for a double", "[1e-400,-1e-99999999999]");
    // Four hundred zeros after the 1 make a 401-digit integer, beyond a double's range but still a
    // number.
    ok("beyond double in digits", "[1" + QByteArray(400, '0') + "]");
    ok("fraction beyond double", "[0.5e99999999999999999999]");
    // strings and escapes
    ok("every escape", R"(["\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \ud83d\ude00"])");
    ok("escaped control characters", R"(["\u0000\u001f"])");
    ok("non-ASCII UTF-8", "[\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"]");
    bad("escape x", R"(["\x41"])");
    bad("escape U", R"(["\U0041"])");
    bad("escape a", R"(["\a"])");
    bad("escape with three hex digits", R"(["\u004"])");
    bad("surrogate then unfinished escape", R"(["\uD800\u"])");
    bad("surrogate then a non-surrogate", R"(["\uD800\u0041"])");
    bad("lone high surrogate", R"(["\uD800"])");
    bad("lone high surrogate then text", R"(["\udbffx"])");
    bad("lone low surrogate", R"(["\uDC00"])");
    bad("lone low surrogate, lower case", R"(["a\udfff"])");
    bad("low surrogate before a high one", R"(["\uDC00\uD800"])");
    bad("low surrogate after a whole pair", R"(["\uD83D\uDE00\uDE00"])");
    bad("lone low surrogate in a key", R"({"\uDC00":1})");
    ok("escaped backslash before u", R"(["\\uDC00"])");
    ok("first and last surrogate pair", R"(["\uD800\uDC00\uDBFF\uDFFF"])");
    // The NUL is appended as a char because a string literal passed as const char* would end at
    // it; the QByteArray keeps the byte and counts it in its size.
    bad("backslash then raw NUL", QByteArray("[\"\\") + '\0' + "\"]");
    bad("raw NUL", QByteArray("[\"a") + '\0' + "b\"]");
    // Characters below 0x20 must be escaped inside a string, so each raw control character in
    // these rows is refused.
    bad("raw tab", "[\"a\tb\"]");
    bad("raw line feed", "[\"a\nb\"]");
    bad("raw carriage return", "[\"a\rb\"]");
    bad("raw escape character", "[\"a\x1b[31mb\"]");
    bad("raw unit separator", "[\"a\x1f\"]");
    bad("unclosed string", "[\"abc]");
    bad("single quotes", "['a']");
    // UTF-8
    bad("lone continuation byte", "[\"\x80\"]");
    bad("truncated sequence", "[\"\xc3\"]");
    bad("overlong slash", "[\"\xc0\xaf\"]");
    bad("overlong three bytes", "[\"\xe0\x80\xaf\"]");
    bad("encoded surrogate", "[\"\xed\xa0\x80\"]");
    bad("beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]");
    bad("byte FF", "[\"\xff\"]");
    bad("invalid UTF-8 after an escape", "[\"\\n\xff\"]");
    bad("invalid UTF-8 outside strings", "[1,\xc3\xa9]");
    // literals
    ok("literals", "[true,false,null]");
    bad("upper-case literal", "[True]");
    bad("truncated literal", "[nul]");
    bad("undefined", "[undefined]");
    // structure
    ok("empty containers", "[{},[],{\"\":[]}]");
    // JSON whitespace is space, tab, carriage return and line feed, allowed around every token; a
    // form feed is not among them, as a later row checks.
    ok("whitespace everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] } \n");
    // A repeated key is well-formed; objectKeysInAnyOrder checks that its last value wins.
    ok("repeated key", R"({"a":1,"a":2})");
    ok("nested 400 deep", nested(400));
    bad("nested 100000 deep", nested(100000));
    bad("trailing comma in an array", "[1,]");
    bad("trailing comma in an object", R"({"a":1,})");
    bad("missing comma", "[1 2]");
    bad("missing colon", R"({"a" 1})");
    bad("key without quotes", "{a:1}");
    bad("number as key", "{1:1}");
    bad("unclosed array", "[1");
    bad("unclosed object", R"({"a":1)");
    bad("extra closing bracket", "[1]]");
    bad("trailing content", "[1]x");
    // After the one top-level value only whitespace may follow, so a second value, stray text or a
    // NUL byte makes the document bad.
    bad("second document", "[1] [2]");
    bad("trailing NUL", QByteArray("[1]") + '\0');
    bad("comment", "[1/* no */]");
    bad("form feed as whitespace", "[1,\f2]");
    // A byte order mark before the value is refused rather than skipped.
    bad("byte order mark", "\xef\xbb\xbf[1]");
}

// Each document becomes the value of a key the decoder does not know, so a well-formed one must be
// skipped and the report decoded, and a malformed one must fail with the syntax prefix.
void JsonConformanceTest::reportWithUnknownKey()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    const Result<HealthReport> result = decodeHealthReport(reportWith("\"unknown\":" + document));
    QCOMPARE(result.ok(), valid);
    if (!valid)
        QVERIFY2(result.error().startsWith(kNotJson), qPrintable(result.error()));
}

void JsonConformanceTest::reportAsWholeDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    const Result<HealthReport> result = decodeHealthReport(document);
    // None of these is a report: the valid ones fail for what they hold, not for their form.
    QVERIFY(!result);
    // A well-formed document still fails, but not with the syntax prefix, and a malformed one must
    // fail with it; comparing with valid flips the expectation row by row.
    QVERIFY2(result.error().startsWith(kNotJson) != valid, qPrintable(result.error()));
    // The error text stays on a single line.
    QVERIFY2(!result.error().contains(QLatin1Char('\n')), qPrintable(result.error()));
}

// The same check with the unknown key inside the one stored profile; a failure must carry the
// profile list's own syntax prefix.
void JsonConformanceTest::profileListWithUnknownKey()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    const Result<QList<ServerProfile>> result =
        decodeServerProfiles(profileListWith("\"unknown\":" + document));
    QCOMPARE(result.ok(), valid);
    if (!valid)
        QVERIFY2(result.error().startsWith(
                     QStringLiteral("Invalid server profile list: not valid JSON at byte ")),
                 qPrintable(result.error()));
}

// The known key comes after the document, so it is read only if the reader got past the whole
// unknown value, and a malformed file gives no value at all. storeOn fails only when the file
// cannot be written, so a store exists for every row.
void JsonConformanceTest::settingsFile()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    const std::optional<JsonFileSettingsStore> store =
        storeOn("{\"unknown\":" + document + ",\"known\":5}");
    QVERIFY(store);
    QCOMPARE(store->integer(QStringLiteral("known")).has_value(), valid);
}

void JsonConformanceTest::loneSurrogates_data()
{
    // text is a whole JSON string with its quotes; problem is the wording that follows the offset,
    // one for a high half and one for a low half.
    QTest::addColumn<QByteArray>("text"); // a JSON string
    QTest::addColumn<QString>("problem");

    const QString high = QStringLiteral("a \\u escape starts a surrogate pair it does not finish");
    const QString low = QStringLiteral("a \\u escape ends a surrogate pair it did not start");
    QTest::newRow("high alone") << QByteArray(R"("a\uD800b")") << high;
    QTest::newRow("high at the end") << QByteArray(R"("a\udbff")") << high;
    QTest::newRow("low alone") << QByteArray(R"("a\uDC00b")") << low;
    QTest::newRow("low at the end") << QByteArray(R"("a\udfff")") << low;
    // The first escape met is a low half with nothing before it, so the low-half wording applies
    // at the first escape's offset.
    QTest::newRow("low before high") << QByteArray(R"("\uDC00\uD800")") << low;
}

// Half a surrogate pair is refused alike, whichever half, with the escape's own offset.
void JsonConformanceTest::loneSurrogates()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);

    // indexOf finds the first backslash-u in the whole report, which is the escape from text only
    // while the minimal report holds none of its own; the offset counts bytes from the start of
    // the document.
    const QByteArray report = reportWith("\"host\":" + text);
    const Result<HealthReport> decoded = decodeHealthReport(report);
    QVERIFY(!decoded);
    QCOMPARE(decoded.error(),
             kNotJson + QStringLiteral("%1 (%2)").arg(report.indexOf("\\u")).arg(problem));

    // The settings store reports the same offset and wording, without the report decoder's
    // "Invalid health report: " prefix.
    const QByteArray settings = "{\"k\":" + text + "}";
    const std::optional<JsonFileSettingsStore> store = storeOn(settings);
    QVERIFY(store);
    QCOMPARE(
        store->readError(),
        QStringLiteral("not valid JSON at byte %1 (%2)").arg(settings.indexOf("\\u")).arg(problem));
}

// keys is one object's members in document order; each row's expected object is rebuilt from it by
// the test.
void JsonConformanceTest::objectKeysInAnyOrder_data()
{
    QTest::addColumn<QStringList>("keys"); // in document order

    QStringList ascending;
    // Five-digit zero padding makes text order match number order, so "ascending" is really
    // sorted: 42 becomes "key00042".
    for (int i = 0; i < 2000; ++i)
        ascending << QStringLiteral("key%1").arg(i, 5, 10, QLatin1Char('0'));
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QStringList shuffled = ascending;
    // A fixed seed gives the same shuffle on every run with the same standard library.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    QStringList repeated = shuffled;
    // Appends shuffled[i] and shuffled[1999 - i] for i = 0, 7, ..., 1995, 572 repeats in all; the
    // key at shuffled[0] first gets the value 0 and, repeated at index 2000, ends with 2000.
    for (int i = 0; i < 2000; i += 7)
        repeated << shuffled.at(i) << shuffled.at(1999 - i);

    QTest::newRow("ascending") << ascending;
    QTest::newRow("descending") << descending;
    QTest::newRow("shuffled") << shuffled;
    QTest::newRow("shuffled, some keys repeated later") << repeated;
    // "a" stands at indexes 1, 2 and 4 and must end with 4; "b" at 0, 5 and 6 ends with 6.
    QTest::newRow("repeated next to each other") << QStringList{"b", "a", "a", "c", "a", "b", "b"};
    // Beyond ASCII, and beyond the BMP (surrogate pairs in UTF-16) next to U+FFFD.
    QTest::newRow("non-ASCII keys") << QStringList{QStringLiteral("\U0001F600"),
                                                   QStringLiteral("\uFFFD"),
                                                   "z",
                                                   QStringLiteral("\u00e9"),
                                                   "",
                                                   "Z",
                                                   QStringLiteral("e\u0301"),
                                                   QStringLiteral("\U0001F600"),
                                                   QStringLiteral("\uFF21")};
}

// Members are collected and sorted before the object is built; the result must be what
// inserting them one by one in document order gives: every key, the last value of each.
void JsonConformanceTest::objectKeysInAnyOrder()
{
    QFETCH(QStringList, keys);
    // QJsonObject::insert replaces an existing key's value, so inserting in document order keeps
    // each key's last index.
    QJsonObject expected;
    for (qsizetype i = 0; i < keys.size(); ++i)
        expected.insert(keys.at(i), i);

    const QByteArray members = objectText(keys);
    try {
        // readObject reports a syntax error by throwing json::Failure, caught below so the row
        // fails with the failure's text.
        QCOMPARE(json::readObject(members), expected);
        // The same members again, as an object inside an array inside an object, so nested objects
        // are held to the same result.
        const QJsonObject outer = json::readObject("{\"n\":[" + members + "]}");
        QCOMPARE(outer.value(QStringLiteral("n")).toArray().first().toObject(), expected);
    } catch (const json::Failure& failure) {
        QFAIL(qPrintable(failure.what));
    }
}

void JsonConformanceTest::integers()
{
    // error is read only when expected has no value; it is the wording that follows the key name
    // in the report's message.
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<MaybeInteger>("expected");
    QTest::addColumn<QString>("error"); // when there is no value

    using Int = std::optional<qint64>;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const QString range = QStringLiteral("is out of range for a 64-bit integer");
    const QString integer = QStringLiteral("must be an integer");

    QTest::newRow("INT64_MAX") << QByteArray("9223372036854775807") << Int(kMax) << QString();
    QTest::newRow("INT64_MIN") << QByteArray("-9223372036854775808") << Int(kMin) << QString();
    // One past either end of qint64 must be refused with the range wording.
    QTest::newRow("INT64_MAX + 1") << QByteArray("9223372036854775808") << Int() << range;
    // As a double this rounds to INT64_MIN itself, so only a reader working from the digits can
    // refuse it.
    QTest::newRow("INT64_MIN - 1") << QByteArray("-9223372036854775809") << Int() << range;
    // Doubles near 2^63 are 2048 apart, so this is the first double past INT64_MIN, refused as
    // well.
    QTest::newRow("INT64_MIN - 2048") << QByteArray("-9223372036854777856") << Int() << range;
    QTest::newRow("2^64") << QByteArray("18446744073709551616") << Int() << range;
    // 2^53 + 1 has no exact double and would round to 2^53; the exact expected value shows the
    // digits are kept.
    QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << Int(9007199254740993)
                              << QString();
    QTest::newRow("2^53 + 1 with a zero fraction")
        << QByteArray("9007199254740993.0") << Int(9007199254740993) << QString();
    QTest::newRow("1.0") << QByteArray("1.0") << Int(1) << QString();
    QTest::newRow("1e3") << QByteArray("1e3") << Int(1000) << QString();
    QTest::newRow("1E+3") << QByteArray("1E+3") << Int(1000) << QString();
    // A negative exponent can still give a whole number: 100e-2 is 1, and 0.5e1 below is 5.
    QTest::newRow("100e-2") << QByteArray("100e-2") << Int(1) << QString();
    QTest::newRow("0.5e1") << QByteArray("0.5e1") << Int(5) << QString();
    QTest::newRow("-0") << QByteArray("-0") << Int(0) << QString();
    QTest::newRow("-0.0e7") << QByteArray("-0.0e7") << Int(0) << QString();
    // Exactly INT64_MAX in exponent form; as a double it would round to 2^63, out of range, so
    // accepting it again needs the digits.
    QTest::newRow("INT64_MAX as exponent form")
        << QByteArray("9.223372036854775807e18") << Int(kMax) << QString();
    QTest::newRow("INT64_MIN with a fraction")
        << QByteArray("-9223372036854775808.000") << Int(kMin) << QString();
    // This is 2^63 exactly, one past INT64_MAX.
    QTest::newRow("just past INT64_MAX as exponent form")
        << QByteArray("9.223372036854775808e18") << Int() << range;
    QTest::newRow("1e19") << QByteArray("1e19") << Int() << range;
    QTest::newRow("1e300") << QByteArray("1e300") << Int() << range;
    QTest::newRow("1.5") << QByteArray("1.5") << Int() << integer;
    QTest::newRow("-0.5") << QByteArray("-0.5") << Int() << integer;
    QTest::newRow("1e-3") << QByteArray("1e-3") << Int() << integer;
    // The fraction is not zero, only too fine for a double, so the report refuses it; 1e-400
    // likewise is not zero.
    QTest::newRow("1 and a far digit") << QByteArray("1.00000000000000000001") << Int() << integer;
    QTest::newRow("tiny") << QByteArray("1e-400") << Int() << integer;
    // Zero stays an integer whatever its exponent, even one with eleven digits.
    QTest::newRow("zero with a huge exponent") << QByteArray("0e400") << Int(0) << QString();
    QTest::newRow("negative zero with a huge exponent")
        << QByteArray("-0.000e99999999999") << Int(0) << QString();
    QTest::newRow("beyond double") << QByteArray("1e400") << Int() << range;
    QTest::newRow("negative beyond double") << QByteArray("-1E+400") << Int() << range;
    QTest::newRow("beyond double in digits") << "1" + QByteArray(400, '0') << Int() << range;
}

// The number becomes the value of uptimeSeconds in an otherwise minimal report; a refusal names
// that key, then the row's wording.
void JsonConformanceTest::integersInReport()
{
    QFETCH(QByteArray, number);
    QFETCH(MaybeInteger, expected);
    QFETCH(QString, error);
    const Result<HealthReport> result =
        decodeHealthReport(reportWith("\"uptimeSeconds\":" + number));
    if (expected) {
        // Prints the decoder's error when a row that should decode does not.
        QVERIFY2(result, qPrintable(result.ok() ? QString() : result.error()));
        QCOMPARE(result->uptimeSeconds, expected);
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error(), "Invalid health report: \"uptimeSeconds\" " + error);
    }
}

void JsonConformanceTest::integersInSettingsFile()
{
    QFETCH(QByteArray, number);
    QFETCH(MaybeInteger, expected);
    // The error column is not read here: the store either has an integer for the key or not.
    const std::optional<JsonFileSettingsStore> store = storeOn("{\"k\":" + number + "}");
    QVERIFY(store);
    // The store keeps its values as QJsonValue, which turns every integral double into an
    // integer: a fraction too fine for a double arrives here as a whole number.
    QEXPECT_FAIL("1 and a far digit", "QJsonValue holds 1.0 as the integer 1", Continue);
    QEXPECT_FAIL("tiny", "QJsonValue holds 0.0 as the integer 0", Continue);
    // For the two rows marked above this comparison is expected to fail, and Continue lets the
    // test go on; if either passed, QTest would report an unexpected pass.
    QCOMPARE(store->integer(QStringLiteral("k")), expected);
}

// Writes bytes over settings.json and opens a store on it; nullopt only when the directory is
// unusable, the file cannot be opened or not every byte is written.
std::optional<JsonFileSettingsStore> JsonConformanceTest::storeOn(const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size())
        return std::nullopt;
    // Closing flushes the bytes before the store is given the path.
    file.close();
    return JsonFileSettingsStore(path);
}

// Runs the slots under a QCoreApplication; the moc include supplies the Q_OBJECT code for a class
// declared in this .cpp.
QTEST_GUILESS_MAIN(JsonConformanceTest)
#include "JsonConformanceTest.moc"
