// The desktop's light/dark choice: kdeglobals as KDE writes it, and a portal on a private bus.

#include "FakePortal.h"

#include "platform/ColorSchemeWatcher.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

// Registering the type lets ColorScheme serve as a QFETCH column.
Q_DECLARE_METATYPE(corvane::ColorScheme)

namespace {

// Written as KDE writes it: a fresh file renamed over the old one.
void replaceFile(const QString& path, const QByteArray& contents)
{
    // QSaveFile writes elsewhere and renames on commit, so the path gets a new file each time,
    // which a watch on the old file would miss.
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    QVERIFY(file.commit());
}

// The window backgrounds are 32,35,38 (dark) and 239,240,241 (light).
const QByteArray kBreezeDark = "[General]\nColorScheme=BreezeDark\n\n[Colors:Window]\n"
                               "BackgroundNormal=32,35,38\nForegroundNormal=252,252,252\n";
const QByteArray kBreezeLight = "[General]\nColorScheme=BreezeLight\n\n[Colors:Window]\n"
                                "BackgroundNormal=239,240,241\n";

} // namespace

class ColorSchemeWatcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void kdeglobals_data();
    void kdeglobals();
    void portalValues();
    void followsThePortal();
    void portalThatStartsLater();
    void followsKdeglobalsReplaced();
    void quietWithoutEither();
};

void ColorSchemeWatcherTest::initTestCase()
{
    // The portal tests register FakePortal on this bus, so nothing can run without a connection.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run on a private session bus");
}

// When the [Colors:Window] background can be read it decides; otherwise the scheme name does.
// Section order, [$…] key flags, spaces and CRLF make no difference.
void ColorSchemeWatcherTest::kdeglobals_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<ColorScheme>("expected");
    QTest::newRow("Breeze Dark") << kBreezeDark << ColorScheme::dark;
    QTest::newRow("Breeze light") << kBreezeLight << ColorScheme::light;
    // The background decides: a scheme's name may say anything.
    QTest::newRow("dark name, light background")
        << QByteArray("[General]\nColorScheme=DarkRoom\n[Colors:Window]\nBackgroundNormal=250,250,"
                      "250\n")
        << ColorScheme::light;
    QTest::newRow("neutral name, dark background")
        << QByteArray("[Colors:Window]\nBackgroundNormal=49,54,59\n[General]\nColorScheme=Mine\n")
        << ColorScheme::dark;
    QTest::newRow("name only, dark")
        << QByteArray("[General]\nColorScheme=BreezeDark\n") << ColorScheme::dark;
    QTest::newRow("name only, light")
        << QByteArray("[General]\nColorScheme=Breeze\n") << ColorScheme::light;
    QTest::newRow("flagged keys and spaces")
        << QByteArray(
               "[General]\nColorScheme[$i] = BreezeDark\n[Colors:Window]\nBackgroundNormal[$e]"
               " = 20, 20, 20\n")
        << ColorScheme::dark;
    // A background in any other section is ignored, so the name Breeze decides the result.
    QTest::newRow("background in another section")
        << QByteArray("[Colors:View]\nBackgroundNormal=20,20,20\n[General]\nColorScheme=Breeze\n")
        << ColorScheme::light;
    QTest::newRow("unreadable background falls back to the name")
        << QByteArray("[General]\nColorScheme=BreezeDark\n[Colors:Window]\nBackgroundNormal=#fff\n")
        << ColorScheme::dark;
    QTest::newRow("no scheme") << QByteArray("[General]\nfont=Noto Sans,10\n")
                               << ColorScheme::noPreference;
    QTest::newRow("empty") << QByteArray() << ColorScheme::noPreference;
    QTest::newRow("CRLF") << QByteArray("[General]\r\nColorScheme=BreezeDark\r\n")
                          << ColorScheme::dark;
}

void ColorSchemeWatcherTest::kdeglobals()
{
    QFETCH(QByteArray, contents);
    QFETCH(ColorScheme, expected);
    QCOMPARE(kdeColorScheme(QString::fromUtf8(contents)), expected);
}

// The portal's 1 means dark and 2 means light; 0 and an unknown 3 both mean no preference.
void ColorSchemeWatcherTest::portalValues()
{
    QCOMPARE(portalColorScheme(0), ColorScheme::noPreference);
    QCOMPARE(portalColorScheme(1), ColorScheme::dark);
    QCOMPARE(portalColorScheme(2), ColorScheme::light);
    QCOMPARE(portalColorScheme(3), ColorScheme::noPreference);
}

// The portal starts at 2 (light); both the first value and the change to dark emit changed, which
// gives the count of 2.
void ColorSchemeWatcherTest::followsThePortal()
{
    QTemporaryDir config;
    FakePortal portal(2);
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(), config.filePath("kdeglobals"));
    QSignalSpy changed(&watcher, &ColorSchemeWatcher::changed);
    QTRY_COMPARE(watcher.portal(), ColorScheme::light);
    QVERIFY(portal.set(1));
    QTRY_COMPARE(watcher.portal(), ColorScheme::dark);
    QCOMPARE(changed.size(), 2);
    QVERIFY(portal.set(0));
    QTRY_COMPARE(watcher.portal(), ColorScheme::noPreference);
    QVERIFY(portal.set(1));
    QTRY_COMPARE(watcher.portal(), ColorScheme::dark);
    // A portal that goes away has no say any more.
    portal.stop();
    QTRY_COMPARE(watcher.portal(), ColorScheme::noPreference);
    // There is no kdeglobals file in this folder, so the KDE side stays at no preference all
    // along.
    QCOMPARE(watcher.kde(), ColorScheme::noPreference);
}

// The watcher exists before the portal; the 100 ms wait lets its first lookup find nothing, and it
// must pick the portal up when it appears.
void ColorSchemeWatcherTest::portalThatStartsLater()
{
    QTemporaryDir config;
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(), config.filePath("kdeglobals"));
    QTest::qWait(100);
    QCOMPARE(watcher.portal(), ColorScheme::noPreference);
    FakePortal portal(1);
    QTRY_COMPARE(watcher.portal(), ColorScheme::dark);
}

void ColorSchemeWatcherTest::followsKdeglobalsReplaced()
{
    QTemporaryDir config;
    const QString path = config.filePath("kdeglobals");
    replaceFile(path, kBreezeLight);
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(), path);
    // Compared without retrying, so the file is read at construction.
    QCOMPARE(watcher.kde(), ColorScheme::light);
    // Replaced twice: the second replacement is seen too, so the watch survived the first.
    replaceFile(path, kBreezeDark);
    QTRY_COMPARE(watcher.kde(), ColorScheme::dark);
    replaceFile(path, kBreezeLight);
    QTRY_COMPARE(watcher.kde(), ColorScheme::light);
    // Written in place, as a text editor may.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(kBreezeDark);
    }
    QTRY_COMPARE(watcher.kde(), ColorScheme::dark);
    // Deleting the file clears the answer, and a new file at the same path is picked up again.
    QVERIFY(QFile::remove(path));
    QTRY_COMPARE(watcher.kde(), ColorScheme::noPreference);
    replaceFile(path, kBreezeDark);
    QTRY_COMPARE(watcher.kde(), ColorScheme::dark);
}

// Nothing may be emitted in 300 ms when neither source exists.
void ColorSchemeWatcherTest::quietWithoutEither()
{
    QTemporaryDir config;
    // A folder that does not exist yet and no portal on the bus: no answer, and no wait.
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(),
                               config.filePath("not-yet/kdeglobals"));
    QSignalSpy changed(&watcher, &ColorSchemeWatcher::changed);
    QTest::qWait(300);
    QCOMPARE(watcher.portal(), ColorScheme::noPreference);
    QCOMPARE(watcher.kde(), ColorScheme::noPreference);
    QCOMPARE(changed.size(), 0);
    // A connection name that was never connected gives no preference right away, without waiting.
    ColorSchemeWatcher offline(QDBusConnection(QStringLiteral("no bus")),
                               config.filePath("kdeglobals"));
    QCOMPARE(offline.portal(), ColorScheme::noPreference);
}

QTEST_GUILESS_MAIN(ColorSchemeWatcherTest)
#include "ColorSchemeWatcherTest.moc"
