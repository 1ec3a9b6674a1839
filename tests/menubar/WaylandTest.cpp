// The app on Wayland: a headless sway, waybar's tray as the StatusNotifierItem host, clicks
// arriving over D-Bus as a host sends them. What counts is sway's tree and grim's picture.

#include "DesktopProbe.h"
#include "GuiFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/panel/MonitorMenuView.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

// Read by LeakSanitizer in sanitized builds. Qt's Wayland client leaves its registry globals to
// the end of the process, and Qt's D-Bus keeps the meta objects of its tray item's interfaces
// in a cache it never frees: neither is ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libwayland-client.so\n"
           "leak:QtWaylandClient::\n"
           "leak:QDBusMetaObject::createMetaObject\n"
           // The default quick unwind knows only the library that allocated it.
           "leak:libQt6DBus.so\n";
}

using namespace corvane;
using namespace corvane::test;
namespace desktop = corvane::test::desktop;

namespace {

const QString kTitle = QStringLiteral("Corvane Monitor");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Shown by sway: in its tree and visible there, and exposed to Qt.
bool shownBySway(QWidget* widget)
{
    const std::optional<QJsonObject> node = desktop::swayNode(widget->windowTitle());
    return node && node->value(QStringLiteral("visible")).toBool() && widget->windowHandle() &&
           widget->windowHandle()->isExposed();
}

// The window, title bar included, lies inside its output as sway has placed it.
bool insideOutput(QWidget* widget)
{
    const std::optional<QJsonObject> node = desktop::swayNode(widget->windowTitle());
    const std::optional<QJsonObject> output = desktop::swayNode(QStringLiteral("HEADLESS-1"));
    if (!node || !output)
        return false;
    const auto rect = [](const QJsonObject& object, const char* key) {
        const QJsonObject r = object.value(QLatin1String(key)).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(),
                     r.value(QStringLiteral("height")).toInt());
    };
    const QRect window = rect(*node, "rect");
    const int title = rect(*node, "deco_rect").height();
    return rect(*output, "rect").contains(window.adjusted(0, -title, 0, 0));
}

bool inSwayTree(const QString& name)
{
    return desktop::swayNode(name).has_value();
}

QVariant watcherProperty(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << name;
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return {};
    const QDBusReply<QDBusVariant> reply = pending.reply();
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// Our item as "service/path", from the host's own list.
QString ourItem()
{
    const QString prefix =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    // Qt registers the item from a bus connection of its own, so the owner is told by its pid.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& item :
         watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList()) {
        const QString owner = item.left(item.indexOf(QLatin1Char('/')));
        if (item.startsWith(prefix) ||
            bus->servicePid(owner).value() == uint(QCoreApplication::applicationPid()))
            return item;
    }
    return {};
}

QVariant itemProperty(const QString& item, const QString& name)
{
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.left(slash), item.mid(slash), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    // The item answers from this process's event loop, so it must keep running while we wait.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return {};
    const QDBusReply<QDBusVariant> reply = pending.reply();
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// A left click on the item as the host sends it: Activate on its own connection.
void activate(const QString& item)
{
    QDBusConnection host =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("host"));
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage call = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash),
                                                       QStringLiteral("org.kde.StatusNotifierItem"),
                                                       QStringLiteral("Activate"));
    call << 0 << 0;
    host.asyncCall(call);
}

} // namespace

class WaylandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lateTrayIsAdoptedAndActivateOpensPanel();

private:
    QProcess m_waybar;
};

void WaylandTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
             "run through with_sway.sh, which gives a Wayland session");
    QVERIFY2(!qEnvironmentVariable("CORVANE_WAYBAR").isEmpty(), "run through with_sway.sh");
    CorvaneMonitorApp::setIdentity();
}

void WaylandTest::cleanupTestCase()
{
    if (m_waybar.state() != QProcess::NotRunning) {
        m_waybar.terminate();
        m_waybar.waitForFinished(5000);
    }
}

void WaylandTest::lateTrayIsAdoptedAndActivateOpensPanel()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    CorvaneMonitorApp shell(fx.make({web}));

    // No tray yet: the window is the app, placed by sway like any window.
    QVERIFY(shell.windowMode());
    QTRY_VERIFY_WITH_TIMEOUT(shownBySway(shell.panel()), 10000);
    QVERIFY(settle(shell.monitor()));
    QVERIFY(shownBySway(shell.panel()));

    // The bar with its tray starts after the app, as at login.
    QSignalSpy entered(&shell, &CorvaneMonitorApp::trayModeEntered);
    QStringList waybar = QProcess::splitCommand(qEnvironmentVariable("CORVANE_WAYBAR"));
    m_waybar.setStandardInputFile(QProcess::nullDevice());
    m_waybar.start(waybar.takeFirst(), waybar);
    QVERIFY2(m_waybar.waitForStarted(10000), qPrintable(m_waybar.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(entered.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!inSwayTree(kTitle), 10000);

    // The host lists our item, titled with our name, drawn by us rather than named.
    QString item;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(item = ourItem()).isEmpty(),
        qPrintable(watcherProperty(QStringLiteral("RegisteredStatusNotifierItems"))
                       .toStringList()
                       .join(QLatin1Char(' '))),
        10000);
    QCOMPARE(itemProperty(item, QStringLiteral("Title")).toString(), kTitle);
    QCOMPARE(itemProperty(item, QStringLiteral("IconName")).toString(), QString());
    const QVariant pixmaps = itemProperty(item, QStringLiteral("IconPixmap"));
    QVERIFY2(pixmaps.isValid() &&
                 pixmaps.value<QDBusArgument>().currentType() == QDBusArgument::ArrayType,
             pixmaps.typeName());

    // A click on the item opens the panel; it stays through a refresh.
    activate(item);
    QTRY_VERIFY_WITH_TIMEOUT(shownBySway(shell.panel()), 10000);
    fx.setFailing(web.name, QStringLiteral("Connection refused"));
    shell.monitor().refreshAll();
    QVERIFY(settle(shell.monitor()));
    QTest::qWait(300);
    QVERIFY(shownBySway(shell.panel()));
    // The status lines that came with the failure did not push the commands off the screen.
    QVERIFY(insideOutput(shell.panel()));
    QVERIFY(desktop::screenshotWayland(
        desktop::screenshotPath(QStringLiteral("wayland-panel-after-refresh.png"))));

    // A second click closes it.
    activate(item);
    QTRY_VERIFY_WITH_TIMEOUT(!inSwayTree(kTitle), 10000);

    // Focus moving to another window closes it too.
    activate(item);
    QTRY_VERIFY_WITH_TIMEOUT(shownBySway(shell.panel()), 10000);
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.show();
    QTRY_VERIFY_WITH_TIMEOUT(!inSwayTree(kTitle), 10000);
    other.close();

    // Without the tray the window comes back.
    QSignalSpy left(&shell, &CorvaneMonitorApp::windowModeEntered);
    m_waybar.terminate();
    QVERIFY(m_waybar.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shownBySway(shell.panel()), 10000);
}

QTEST_MAIN(WaylandTest)
#include "WaylandTest.moc"
