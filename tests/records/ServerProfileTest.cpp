/*
 * Checks the server profile record: its defaults and equality, the compact JSON list written by
 * encodeServerProfiles and read back by decodeServerProfiles, the exact texts with which malformed
 * lists are refused, and legacyProfile built from older settings keys. Fixtures come in pairs,
 * profileA with objectA and profileB with objectB, each a record and its stored form, and
 * storedList puts both objects in a list. Bad documents are made by editing one value of that list
 * with with and without, and the expected location in each message comes from pathText applied to
 * the same dotted path.
 */
#include "RecordsTestSupport.h"

#include "monitor/StoredSettings.h"
#include "platform/MemorySettingsStore.h"
#include "records/ServerProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QVariantMap>

using namespace corvane;
using corvane::test::pathText;
using corvane::test::with;
using corvane::test::without;

namespace {

// Every refusal's message starts with this, whatever the fault.
const QString kPrefix = QStringLiteral("Invalid server profile list: ");
// Upper-case ids, the form the encoder writes, so encoding profileA reproduces objectA's id text.
const QString kIdA = QStringLiteral("0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D");
const QString kIdB = QStringLiteral("7F00AA12-0000-4BCD-8EF0-123456789ABC");

// Order matters: the first eight keys are required and rejects_data loops over them, while the
// last two are optional and get defaults when missing or null.
const QStringList kAllKeys = {"id",
                              "name",
                              "host",
                              "user",
                              "port",
                              "keyFile",
                              "remoteCommand",
                              "enabled",
                              "requiredServices",
                              "discoverServices"};

ServerProfile profileA()
{
    // enabled, discoverServices and port differ from a new profile's values, so a decoder falling
    // back to defaults would not give this record.
    return ServerProfile{.id = QUuid::fromString(kIdA),
                         .name = "web",
                         .host = "127.0.0.1",
                         .user = "ops",
                         .port = "2222",
                         .keyFile = "~/.ssh/id_ed25519",
                         .remoteCommand = "/opt/health --json",
                         .enabled = false,
                         .requiredServices = {"nginx", "cron"},
                         .discoverServices = false};
}

ServerProfile profileB()
{
    return ServerProfile{.id = QUuid::fromString(kIdB),
                         .name = QStringLiteral("b\u00e4ckup \"db\""),
                         .host = "db.internal",
                         .user = "root",
                         .port = "22",
                         .keyFile = "",
                         .remoteCommand = "sudo -n /usr/local/bin/corvane-health-json",
                         .enabled = true,
                         .requiredServices = {},
                         .discoverServices = true};
}

QJsonObject objectA()
{
    // The stored form of profileA, key for key; the two must change together.
    return QJsonObject{{"id", kIdA},
                       {"name", "web"},
                       {"host", "127.0.0.1"},
                       {"user", "ops"},
                       {"port", "2222"},
                       {"keyFile", "~/.ssh/id_ed25519"},
                       {"remoteCommand", "/opt/health --json"},
                       {"enabled", false},
                       {"requiredServices", QJsonArray{"nginx", "cron"}},
                       {"discoverServices", false}};
}

QJsonObject objectB()
{
    // A non-ASCII name with quotes, and an empty keyFile stored as text like any other.
    return QJsonObject{{"id", kIdB},
                       {"name", QStringLiteral("b\u00e4ckup \"db\"")},
                       {"host", "db.internal"},
                       {"user", "root"},
                       {"port", "22"},
                       {"keyFile", ""},
                       {"remoteCommand", "sudo -n /usr/local/bin/corvane-health-json"},
                       {"enabled", true},
                       {"requiredServices", QJsonArray{}},
                       {"discoverServices", true}};
}

// Two readable profiles, so a rejection can be placed in the second one.
QJsonArray storedList()
{
    return QJsonArray{objectA(), objectB()};
}

ServerProfile changed(ServerProfile profile, const std::function<void(ServerProfile&)>& change)
{
    // The profile arrives by value, so the caller's fixture stays untouched and the changed copy
    // is returned.
    change(profile);
    return profile;
}

bool isPrivateIPv4(const QString& text)
{
    // An address here is four dot-separated parts, each a decimal 0 to 255 with no leading zero or
    // sign.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int octets[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts.at(i).toInt(&ok);
        // Writing the number back refuses forms toInt accepts: "010" gives 10, which writes back
        // as "10", not the original text.
        if (!ok || octets[i] < 0 || octets[i] > 255 || parts.at(i) != QString::number(octets[i]))
            return false;
    }
    // First octet 10; 172 with a second octet from 16 to 31; or 192 with 168. A second octet of 32
    // after 172 is refused.
    return octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
           (octets[0] == 192 && octets[1] == 168);
}

void seed(MemorySettingsStore& store, const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Each value's meta type picks the SettingsValue constructor; a C string in a QVariantMap
        // is a QString, and numbers must be made qlonglong, since an int falls to the default
        // case.
        switch (it->typeId()) {
        case QMetaType::QString:
            store.set(it.key(), SettingsValue(it->toString()));
            break;
        case QMetaType::LongLong:
            store.set(it.key(), SettingsValue(it->toLongLong()));
            break;
        case QMetaType::Bool:
            store.set(it.key(), SettingsValue(it->toBool()));
            break;
        case QMetaType::QByteArray:
            store.set(it.key(), SettingsValue(it->toByteArray()));
            break;
        default:
            QFAIL("unsupported seed type");
        }
    }
}

} // namespace

// Each *_data slot fills the table for the test slot of the same name.
class ServerProfileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newProfile();
    void equality_data();
    void equality();
    void encodeIsCompactWithEveryKey();
    void roundTrip_data();
    void roundTrip();
    void halfSurrogatePairsAreStoredReadable();
    void decodes_data();
    void decodes();
    void unknownKeyIsDroppedOnNextWrite();
    void rejects_data();
    void rejects();
    void errorTexts_data();
    void errorTexts();
    void legacyWithEmptyStore();
    void legacyReadsOlderKeys_data();
    void legacyReadsOlderKeys();
};

void ServerProfileTest::newProfile()
{
    // Only the id is random: each new profile gets a fresh non-null one, and every other field a
    // fixed value.
    const ServerProfile p;
    QVERIFY(!p.id.isNull());
    QCOMPARE(p.name, QStringLiteral("New Server"));
    QCOMPARE(p.host, QString());
    QCOMPARE(p.user, QString());
    QCOMPARE(p.port, QStringLiteral("22"));
    QCOMPARE(p.keyFile, QString());
    QCOMPARE(p.remoteCommand, QStringLiteral("/usr/local/bin/corvane-monitor-health-json"));
    QCOMPARE(p.enabled, true);
    QCOMPARE(p.requiredServices, QStringList());
    QCOMPARE(p.discoverServices, true);
    QVERIFY(ServerProfile().id != ServerProfile().id);
}

void ServerProfileTest::equality_data()
{
    // Each row changes one field of profileA, so equality has to compare every field; the order
    // row shows requiredServices is compared as an ordered list, and the port row that the port is
    // compared as text.
    QTest::addColumn<ServerProfile>("other");
    QTest::addColumn<bool>("equal");

    using P = ServerProfile&;
    QTest::newRow("copy") << profileA() << true;
    QTest::newRow("id") << changed(profileA(), [](P p) { p.id = QUuid::fromString(kIdB); })
                        << false;
    QTest::newRow("name") << changed(profileA(), [](P p) { p.name = "Web"; }) << false;
    QTest::newRow("host") << changed(profileA(), [](P p) { p.host = "127.0.0.2"; }) << false;
    QTest::newRow("user") << changed(profileA(), [](P p) { p.user = ""; }) << false;
    QTest::newRow("port") << changed(profileA(), [](P p) { p.port = "02222"; }) << false;
    QTest::newRow("keyFile") << changed(profileA(), [](P p) { p.keyFile = "~/.ssh/id_rsa"; })
                             << false;
    QTest::newRow("remoteCommand")
        << changed(profileA(), [](P p) { p.remoteCommand = "/opt/health"; }) << false;
    QTest::newRow("enabled") << changed(profileA(), [](P p) { p.enabled = true; }) << false;
    QTest::newRow("requiredServices order") << changed(profileA(), [](P p) {
        p.requiredServices = {"cron", "nginx"};
    }) << false;
    QTest::newRow("requiredServices extra")
        << changed(profileA(), [](P p) { p.requiredServices.append("sshd"); }) << false;
    QTest::newRow("discoverServices")
        << changed(profileA(), [](P p) { p.discoverServices = true; }) << false;
}

void ServerProfileTest::equality()
{
    QFETCH(ServerProfile, other);
    QFETCH(bool, equal);
    // Both operand orders must give the same answer.
    QCOMPARE(profileA() == other, equal);
    QCOMPARE(other == profileA(), equal);
}

void ServerProfileTest::encodeIsCompactWithEveryKey()
{
    // The second profile gets a lower-case id and defaults otherwise, so empty texts and the id's
    // case are both covered.
    const QString lowerId = QStringLiteral("abcdef01-2345-4678-9abc-def012345678");
    const QList<ServerProfile> profiles = {profileA(),
                                           ServerProfile{.id = QUuid::fromString(lowerId)}};
    const QByteArray encoded = encodeServerProfiles(profiles);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(encoded, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isArray());
    // Re-writing compactly changes nothing only if there was no insignificant whitespace.
    QCOMPARE(encoded, document.toJson(QJsonDocument::Compact));
    QVERIFY(!encoded.contains('\n'));

    // The id is written in upper case whatever case it was given in.
    QVERIFY(encoded.contains(lowerId.toUpper().toUtf8()));
    QVERIFY(!encoded.contains(lowerId.toUtf8()));

    const QJsonArray array = document.array();
    QCOMPARE(array.size(), profiles.size());
    static const QRegularExpression upperUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QStringList expectedKeys = kAllKeys;
    // QJsonObject::keys returns keys sorted, so the expected list is sorted to match.
    expectedKeys.sort();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const ServerProfile& profile = profiles.at(i);
        QCOMPARE(object.keys(), expectedKeys);
        QVERIFY2(upperUuid.match(object.value("id").toString()).hasMatch(),
                 qPrintable(object.value("id").toString()));
        QCOMPARE(object.value("id").toString(), uuidText(profile.id));
        // The six text fields are strings even when empty, as in the second profile, never null or
        // absent.
        for (const char* key : {"name", "host", "user", "port", "keyFile", "remoteCommand"})
            QVERIFY2(object.value(key).isString(), key);
        QCOMPARE(object.value("port"), QJsonValue(profile.port));
        QCOMPARE(object.value("enabled"), QJsonValue(profile.enabled));
        QCOMPARE(object.value("discoverServices"), QJsonValue(profile.discoverServices));
        QCOMPARE(object.value("requiredServices"),
                 QJsonValue(QJsonArray::fromStringList(profile.requiredServices)));
    }
}

void ServerProfileTest::roundTrip_data()
{
    QTest::addColumn<QList<ServerProfile>>("profiles");
    QTest::newRow("empty list") << QList<ServerProfile>{};
    QTest::newRow("new profile") << QList<ServerProfile>{ServerProfile{}};
    QTest::newRow("two profiles, order kept") << QList<ServerProfile>{profileB(), profileA()};
    // Tab, newline, backslash, quotes, non-BMP text and a port that is not a number must all
    // survive, as must empty and duplicate service names in their order.
    QTest::newRow("odd texts") << QList<ServerProfile>{
        ServerProfile{.name = QStringLiteral("\U0001F600 tab\t \\ \"q\""),
                      .host = "",
                      .user = QStringLiteral("\u00fc"),
                      .port = "not a port",
                      .keyFile = "C:\\keys\\id",
                      .remoteCommand = "echo '{}'\n",
                      .requiredServices = {"", "a b", "a b"}}};
}

void ServerProfileTest::roundTrip()
{
    QFETCH(QList<ServerProfile>, profiles);
    // Encoding then decoding must give back an equal list, order included.
    const Result<QList<ServerProfile>> decoded =
        decodeServerProfiles(encodeServerProfiles(profiles));
    QVERIFY2(decoded, qPrintable(decoded.ok() ? QString() : decoded.error()));
    QCOMPARE(*decoded, profiles);
}

// A lone surrogate can sit in a QString but not in the stored JSON: the reader refuses it,
// and the whole list would fall back to the legacy profile at the next start.
void ServerProfileTest::halfSurrogatePairsAreStoredReadable()
{
    const QString high(QChar(0xD800));
    const QString low(QChar(0xDC00));
    ServerProfile profile = profileA();
    profile.name = QStringLiteral("a") + low + QStringLiteral("b");
    profile.remoteCommand = high;
    profile.requiredServices = {low + high, QStringLiteral("\U0001F600")};

    const Result<QList<ServerProfile>> decoded =
        decodeServerProfiles(encodeServerProfiles({profile}));
    QVERIFY2(decoded, qPrintable(decoded.ok() ? QString() : decoded.error()));
    QCOMPARE(decoded->size(), 1);
    QCOMPARE(decoded->first().name, QStringLiteral("a?b"));
    QCOMPARE(decoded->first().remoteCommand, QStringLiteral("?"));
    QCOMPARE(decoded->first().requiredServices,
             QStringList({QStringLiteral("??"), QStringLiteral("\U0001F600")}));
    // The id is unaffected by the replaced halves in other fields.
    QCOMPARE(decoded->first().id, profile.id);
}

void ServerProfileTest::decodes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<ServerProfile>>("expected");

    // Rows build on the two-profile list, so the second profile shows that decoding went on past
    // the first.
    const QJsonArray list = storedList();
    QTest::newRow("empty list") << QByteArray("[]") << QList<ServerProfile>{};
    QTest::newRow("whitespace around") << QByteArray(" \n[ ]\t\r\n") << QList<ServerProfile>{};
    QTest::newRow("every key") << test::compact(list)
                               << QList<ServerProfile>{profileA(), profileB()};

    // Without the optional keys a profile has no required services and discovery on.
    const ServerProfile aDefaults = changed(profileA(), [](ServerProfile& p) {
        p.requiredServices.clear();
        p.discoverServices = true;
    });
    QTest::newRow("without the optional keys")
        << test::compact(test::editedValue(test::editedValue(list, {"0", "requiredServices"}, {}),
                                           {"0", "discoverServices"}, {}))
        << QList<ServerProfile>{aDefaults, profileB()};
    QTest::newRow("null optional keys")
        << test::compact(test::editedValue(
               test::editedValue(list, {"0", "requiredServices"}, QJsonValue::Null),
               {"0", "discoverServices"}, QJsonValue::Null))
        << QList<ServerProfile>{aDefaults, profileB()};
    // A null services list does not turn discovery back on: discoverServices keeps its stored
    // false.
    QTest::newRow("discovery off stays off with services null")
        << with(list, "0.requiredServices", QJsonValue::Null)
        << QList<ServerProfile>{
               changed(profileA(), [](ServerProfile& p) { p.requiredServices.clear(); }),
               profileB()};
    // The id is read without regard to case and gives the same UUID as the upper-case form.
    QTest::newRow("lower-case id")
        << with(list, "0.id", kIdA.toLower()) << QList<ServerProfile>{profileA(), profileB()};

    // Keys are matched exactly, so "Port" is an unknown key beside "port", and unknown keys are
    // skipped whatever their value.
    QTest::newRow("keys in any order, unknown keys ignored")
        << QByteArray(
               R"([{"future":{"x":1},"discoverServices":false,"requiredServices":["nginx","cron"],)"
               R"("enabled":false,"remoteCommand":"/opt/health --json","keyFile":"~/.ssh/id_ed25519",)"
               R"("port":"2222","Port":22,"user":"ops","host":"127.0.0.1","name":"web",)"
               R"("id":"0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D"}])")
        << QList<ServerProfile>{profileA()};

    // Texts are taken as they are; checking them is the ssh runner's job.
    QTest::newRow("empty texts and a port that is not a number")
        << QByteArray(R"([{"id":"0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D","name":"","host":"",)"
                      R"("user":"","port":"ssh","keyFile":"","remoteCommand":"","enabled":true}])")
        << QList<ServerProfile>{ServerProfile{.id = QUuid::fromString(kIdA),
                                              .name = "",
                                              .host = "",
                                              .user = "",
                                              .port = "ssh",
                                              .keyFile = "",
                                              .remoteCommand = ""}};

    // The all-zero id is well-formed and decodes to a null QUuid.
    QTest::newRow("nil UUID is a UUID")
        << with(list, "1.id", "00000000-0000-0000-0000-000000000000")
        << QList<ServerProfile>{profileA(),
                                changed(profileB(), [](ServerProfile& p) { p.id = QUuid(); })};
}

void ServerProfileTest::decodes()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<ServerProfile>, expected);
    const Result<QList<ServerProfile>> result = decodeServerProfiles(json);
    QVERIFY2(result, qPrintable(result.ok() ? QString() : result.error()));
    QCOMPARE(*result, expected);
}

void ServerProfileTest::unknownKeyIsDroppedOnNextWrite()
{
    // Decoding keeps only known fields, so re-encoding the list read with the "future" member
    // gives the same bytes as encoding the fixtures.
    const Result<QList<ServerProfile>> decoded =
        decodeServerProfiles(with(storedList(), "1.future", QJsonObject{{"x", 1}}));
    QVERIFY2(decoded, qPrintable(decoded.ok() ? QString() : decoded.error()));
    const QByteArray written = encodeServerProfiles(*decoded);
    QVERIFY2(!written.contains("future"), written.constData());
    QCOMPARE(written, encodeServerProfiles({profileA(), profileB()}));
}

void ServerProfileTest::rejects_data()
{
    QTest::addColumn<QByteArray>("json");
    // where is a fragment the error must contain, usually the location pathText gives.
    QTest::addColumn<QString>("where");

    const QJsonArray list = storedList();
    const QString notJson = QStringLiteral("not valid JSON at byte ");

    QTest::newRow("empty input") << QByteArray() << notJson;
    // A well-formed object is refused not for its syntax but because the document is not an array.
    QTest::newRow("object instead of a list") << test::compact(objectA()) << "the document";
    QTest::newRow("number") << QByteArray("1") << notJson;
    // A top-level string, number or null is reported as not valid JSON, not as the wrong kind of
    // document.
    QTest::newRow("string") << QByteArray("\"[]\"") << notJson;
    QTest::newRow("null") << QByteArray("null") << notJson;
    // chopped(1) drops the closing bracket.
    QTest::newRow("unclosed list") << test::compact(list).chopped(1) << notJson;
    QTest::newRow("garbage after the list") << test::compact(list) + "x" << notJson;

    QTest::newRow("element is a number") << QByteArray("[1]") << "[0] must be an object";
    QTest::newRow("element is null") << QByteArray("[null]") << "[0] must be an object";
    QTest::newRow("element is a list") << QByteArray("[[]]") << "[0] must be an object";
    QTest::newRow("second element is a string")
        << with(list, "1", "profile") << "[1] must be an object";

    // For each required key both rows expect the same message: for "host", "missing [1]."host""
    // whether the key is absent or null.
    for (const QString& key : kAllKeys.mid(0, 8)) {
        QTest::addRow("missing %s", qPrintable(key))
            << without(list, "1." + key) << "missing " + pathText("1." + key);
        QTest::addRow("null %s", qPrintable(key))
            << with(list, "1." + key, QJsonValue::Null) << "missing " + pathText("1." + key);
    }

    // Each entry puts a wrongly typed value at one path; the row name shows the value inside a
    // one-element array, so 5 gives the tag "0.id as [5]".
    const struct
    {
        const char* path;
        QJsonValue value;
    } wrongTypes[] = {
        {"0.id", 5},
        {"0.id", QJsonArray{kIdA}},
        {"0.name", 1},
        {"0.host", QJsonObject{}},
        {"0.user", true},
        {"0.port", 22},
        {"0.port", QJsonArray{"22"}},
        {"0.keyFile", QJsonArray{}},
        {"0.remoteCommand", false},
        {"0.enabled", "true"},
        {"0.enabled", 1},
        {"0.requiredServices", "nginx"},
        {"0.requiredServices", QJsonObject{{"nginx", true}}},
        {"0.requiredServices.1", 7},
        {"0.requiredServices.0", QJsonValue::Null},
        {"1.discoverServices", "false"},
        {"1.discoverServices", 0},
    };
    // The message names the path and goes on with "must be"; a null inside requiredServices is
    // refused, though a null list is not.
    for (const auto& row : wrongTypes)
        QTest::addRow("%s as %s", row.path, test::compact(QJsonArray{row.value}).constData())
            << with(list, row.path, row.value) << pathText(row.path) + " must be";

    // Only the 36-character hyphenated hex form is taken: braces, no hyphens, a digit short or
    // over, a non-hex letter, a moved hyphen, a prefix, surrounding spaces, empty and plain text
    // are each refused, and the message quotes the text as given.
    for (const char* id : {
             "{0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D}",
             "0B3E1D9C5A7F4C2B9E1D3F5A7C9B1E2D",
             "0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2",
             "0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D0",
             "0B3E1D9G-5A7F-4C2B-9E1D-3F5A7C9B1E2D",
             "0B3E1D9C5-A7F-4C2B-9E1D-3F5A7C9B1E2D",
             "urn:uuid:0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D",
             " 0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D",
             "0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D ",
             "",
             "web",
         })
        QTest::addRow("id '%s'", id)
            << with(list, "0.id", id) << QStringLiteral("[0].\"id\" is \"%1\", not a UUID").arg(id);
}

void ServerProfileTest::rejects()
{
    // Any refusal must use the list prefix, stay on one line and name where it happened.
    QFETCH(QByteArray, json);
    QFETCH(QString, where);
    const Result<QList<ServerProfile>> result = decodeServerProfiles(json);
    QVERIFY2(!result, json.constData());
    const QString& error = result.error();
    QVERIFY2(error.startsWith(kPrefix), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    QVERIFY2(error.contains(where), qPrintable(error + " does not name " + where));
}

void ServerProfileTest::errorTexts_data()
{
    // Whole messages, so wording and quoting are fixed exactly, not just the location.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    const QJsonArray list = storedList();
    QTest::newRow("not a list") << QByteArray("{}")
                                << "Invalid server profile list: the document must be a JSON array";
    QTest::newRow("port as a number")
        << with(list, "0.port", 22)
        << R"(Invalid server profile list: [0]."port" must be a string)";
    QTest::newRow("missing id") << without(list, "0.id")
                                << R"(Invalid server profile list: missing [0]."id")";
    QTest::newRow("id in braces")
        << with(list, "1.id", "{" + kIdB + "}")
        << R"(Invalid server profile list: [1]."id" is "{7F00AA12-0000-4BCD-8EF0-123456789ABC}", not a UUID)";
    QTest::newRow("enabled as text")
        << with(list, "1.enabled", "yes")
        << R"(Invalid server profile list: [1]."enabled" must be true or false)";
    QTest::newRow("element not an object")
        << QByteArray("[true]") << "Invalid server profile list: [0] must be an object";
    QTest::newRow("required service not a string")
        << with(list, "0.requiredServices.1", 3)
        << R"(Invalid server profile list: [0]."requiredServices"[1] must be a string)";
}

void ServerProfileTest::errorTexts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const Result<QList<ServerProfile>> result = decodeServerProfiles(json);
    QVERIFY(!result);
    QCOMPARE(result.error(), error);
}

void ServerProfileTest::legacyWithEmptyStore()
{
    // An empty store yields the fixed fallback profile: a new id on each call but the same host,
    // and reading writes nothing.
    const MemorySettingsStore store;
    const ServerProfile p = legacyProfile(store);
    QVERIFY(!p.id.isNull());
    QCOMPARE(p.name, QStringLiteral("Corvane"));
    // The host is only checked to be a private address, not a fixed value.
    QVERIFY2(isPrivateIPv4(p.host), qPrintable(p.host));
    QCOMPARE(p.user, QStringLiteral("opsuser"));
    QCOMPARE(p.port, QStringLiteral("22"));
    QCOMPARE(p.keyFile, QString());
    QCOMPARE(p.remoteCommand, QStringLiteral("sudo -n /usr/local/bin/corvane-health-json"));
    QCOMPARE(p.enabled, true);
    QCOMPARE(p.requiredServices, QStringList());
    QCOMPARE(p.discoverServices, true);

    const ServerProfile again = legacyProfile(store);
    QVERIFY(again.id != p.id);
    QCOMPARE(again.host, p.host);
    QVERIFY(store.writes().isEmpty());
}

void ServerProfileTest::legacyReadsOlderKeys_data()
{
    // stored holds the older settings; a null expected text means the fallback's value.
    QTest::addColumn<QVariantMap>("stored");
    // A null expectation means the fixed value of an empty store.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("keyFile");

    QTest::newRow("every older key") << QVariantMap{{"server.host", "127.0.0.1"},
                                                    {"server.user", "deploy"},
                                                    {"server.port", "2222"},
                                                    {"server.keyFile", "~/.ssh/id_ed25519"}}
                                     << "127.0.0.1"
                                     << "deploy"
                                     << "2222"
                                     << "~/.ssh/id_ed25519";
    // A QString made from "" is empty but not null, so these rows expect empty texts rather than
    // the fallback.
    QTest::newRow("empty texts are used unchanged") << QVariantMap{{"server.host", ""},
                                                                   {"server.user", ""},
                                                                   {"server.port", ""},
                                                                   {"server.keyFile", ""}}
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "";
    // The port text is neither trimmed nor parsed.
    QTest::newRow("port text unchanged") << QVariantMap{{"server.port", " 0022 "}} << QString()
                                         << QString() << " 0022 " << QString();
    QTest::newRow("only the user")
        << QVariantMap{{"server.user", "admin"}} << QString() << "admin" << QString() << QString();
    // Keys holding a number, a bool or bytes are passed over as if absent.
    QTest::newRow("values that are not text count as absent")
        << QVariantMap{{"server.host", QVariant::fromValue<qlonglong>(5)},
                       {"server.user", true},
                       {"server.port", QVariant::fromValue<qlonglong>(2222)},
                       {"server.keyFile", QByteArray("~/.ssh/id")}}
        << QString() << QString() << QString() << QString();
    // Only the four exact "server." keys for host, user, port and key file are read; a different
    // case or another key changes nothing.
    QTest::newRow("other keys are not read")
        << QVariantMap{{"server.name", "Old"},
                       {"server.remoteCommand", "/bin/true"},
                       {"Server.host", "127.0.0.9"},
                       {"monitor.serverProfiles.v1", QByteArray("[]")}}
        << QString() << QString() << QString() << QString();
}

void ServerProfileTest::legacyReadsOlderKeys()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, port);
    QFETCH(QString, keyFile);

    // The fallback from an empty store supplies the expected value where a row leaves one null;
    // its host is the same on each call, as legacyWithEmptyStore shows.
    const ServerProfile fallback = legacyProfile(MemorySettingsStore());
    MemorySettingsStore store;
    seed(store, stored);
    // Counted after seeding, so the check at the end sees only writes made by legacyProfile, which
    // must be none.
    const qsizetype writes = store.writes().size();

    const ServerProfile p = legacyProfile(store);
    QCOMPARE(p.host, host.isNull() ? fallback.host : host);
    QCOMPARE(p.user, user.isNull() ? fallback.user : user);
    QCOMPARE(p.port, port.isNull() ? fallback.port : port);
    QCOMPARE(p.keyFile, keyFile.isNull() ? fallback.keyFile : keyFile);
    QCOMPARE(p.name, QStringLiteral("Corvane"));
    QCOMPARE(p.remoteCommand, QStringLiteral("sudo -n /usr/local/bin/corvane-health-json"));
    QCOMPARE(p.enabled, true);
    QCOMPARE(p.requiredServices, QStringList());
    QCOMPARE(p.discoverServices, true);
    QCOMPARE(store.writes().size(), writes);
}

// Runs the slots under a QCoreApplication; the moc include supplies the Q_OBJECT code for the
// class declared in this .cpp.
QTEST_GUILESS_MAIN(ServerProfileTest)
#include "ServerProfileTest.moc"
