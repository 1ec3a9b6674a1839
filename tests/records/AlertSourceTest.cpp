/*
 * Checks that a list of Alertmanager sources survives encodeAlertSources and decodeAlertSources
 * unchanged, that one malformed element makes both decoders refuse the whole list, and that an
 * AlertSource converts to a ServerProfile and back. The two decoders differ only in their error
 * text: decodeAlertSourcesForUser names the failing element as "Alertmanager N", while
 * decodeAlertSources prefixes "Invalid alert source list: ". Each _data slot adds named columns
 * and rows, and the matching slot reads them with QFETCH under the same names.
 */
#include "records/AlertSource.h"

#include <QTest>

using namespace corvane;

// QTest can only hold column values of a registered metatype, and roundTrips_data stores whole
// lists of sources.
Q_DECLARE_METATYPE(QList<corvane::AlertSource>)

namespace {

const QString kIdA = QStringLiteral("0B3E1D9C-5A7F-4C2B-9E1D-3F5A7C9B1E2D");
const QString kIdB = QStringLiteral("7F00AA12-0000-4BCD-8EF0-123456789ABC");

AlertSource sourceA()
{
    // The name mixes an emoji outside the Basic Multilingual Plane with double quotes, and the URL
    // has a port and a path, so the round trip covers escaping. enabled is false here and true in
    // sourceB, so both values are stored.
    return AlertSource{QUuid::fromString(kIdA), QStringLiteral("prod \U0001F600 \"am\""),
                       QStringLiteral("https://am.example:9093/prefix"), false};
}

AlertSource sourceB()
{
    return AlertSource{QUuid::fromString(kIdB), QStringLiteral("lab"),
                       QStringLiteral("http://127.0.0.1:9093"), true};
}

} // namespace

class AlertSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrips_data();
    void roundTrips();
    void refusesTheWholeListForOneBadEntry_data();
    void refusesTheWholeListForOneBadEntry();
    void aProfileCarriesTheEntryAndItsKind();
};

void AlertSourceTest::roundTrips_data()
{
    QTest::addColumn<QList<AlertSource>>("sources");
    QTest::newRow("none") << QList<AlertSource>{};
    QTest::newRow("two, in order") << QList<AlertSource>{sourceA(), sourceB()};
    // A default-constructed source checks that empty fields also encode and decode to an equal
    // value.
    QTest::newRow("new entry") << QList<AlertSource>{AlertSource{}};
}

void AlertSourceTest::roundTrips()
{
    QFETCH(QList<AlertSource>, sources);
    const QByteArray stored = encodeAlertSources(sources);
    const Result<QList<AlertSource>> decoded = decodeAlertSources(stored);
    // error() is read only when decoding failed, and its text becomes the failure message.
    QVERIFY2(decoded, qPrintable(decoded ? QString() : decoded.error()));
    QCOMPARE(decoded.value(), sources);
    // The token never goes into the stored list, whatever the entry holds.
    QVERIFY(!stored.contains("token"));
}

void AlertSourceTest::refusesTheWholeListForOneBadEntry_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("forUser");

    // Dropping the first and last byte of a one-element list leaves sourceB's object without the
    // brackets. second() then builds a two-element list whose second element is the one under
    // test, so each expected message names "Alertmanager 2".
    const QByteArray good = encodeAlertSources({sourceB()}).mid(1).chopped(1);
    const auto second = [&](const QByteArray& element) { return "[" + good + "," + element + "]"; };
    // A valid id member, so that rows whose fault lies elsewhere fail only on that fault.
    const QByteArray id = "\"id\":\"" + kIdA.toLatin1() + "\"";
    QTest::newRow("not JSON") << QByteArray("[{") << QStringLiteral("not valid JSON at byte");
    QTest::newRow("not a list") << QByteArray("{}")
                                << QStringLiteral("the stored value is not a JSON list");
    QTest::newRow("element not an object")
        << second("3") << QStringLiteral("Alertmanager 2: not a JSON object");
    QTest::newRow("url missing") << second("{" + id + ",\"name\":\"x\",\"enabled\":true}")
                                 << QStringLiteral("Alertmanager 2: url is missing");
    QTest::newRow("url not text") << second("{" + id +
                                            ",\"name\":\"x\",\"url\":9093,\"enabled\":true}")
                                  << QStringLiteral("Alertmanager 2: url is not text");
    QTest::newRow("enabled not a boolean")
        << second("{" + id + ",\"name\":\"x\",\"url\":\"http://h\",\"enabled\":\"yes\"}")
        << QStringLiteral("Alertmanager 2: enabled is not true or false");
    // The same UUID wrapped in braces is refused, so a stored id must be written without braces.
    QTest::newRow("id not a UUID")
        << second("{\"id\":\"{" + kIdA.toLatin1() +
                  "}\",\"name\":\"x\",\"url\":\"http://h\",\"enabled\":true}")
        << QStringLiteral("Alertmanager 2: id is not a UUID");
}

void AlertSourceTest::refusesTheWholeListForOneBadEntry()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, forUser);
    const Result<QList<AlertSource>> user = decodeAlertSourcesForUser(stored);
    QVERIFY(!user);
    // Only the start is compared, so detail after it, such as a byte offset, may vary.
    QVERIFY2(user.error().startsWith(forUser), qPrintable(user.error()));
    const Result<QList<AlertSource>> plain = decodeAlertSources(stored);
    QVERIFY(!plain);
    // Whichever row fails, the decoder without the ForUser suffix reports it under one fixed
    // prefix.
    QVERIFY2(plain.error().startsWith(QStringLiteral("Invalid alert source list: ")),
             qPrintable(plain.error()));
}

void AlertSourceTest::aProfileCarriesTheEntryAndItsKind()
{
    // profileOf marks the profile as an Alertmanager and stores the source's url in host.
    // alertSourceOf must rebuild an equal source from that profile.
    const ServerProfile profile = profileOf(sourceA());
    QCOMPARE(profile.kind, SourceKind::alertmanager);
    QCOMPARE(profile.host, sourceA().url);
    QCOMPARE(alertSourceOf(profile), sourceA());
    // The server list's own form has no kind: a profile read from it is an ssh one.
    QCOMPARE(ServerProfile().kind, SourceKind::ssh);
    QVERIFY(!encodeServerProfiles({ServerProfile()}).contains("kind"));
}

QTEST_GUILESS_MAIN(AlertSourceTest)
#include "AlertSourceTest.moc"
