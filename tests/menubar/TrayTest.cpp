// The real tray on a private X server with a window manager: the wrapper starts one with or
// without a tray. Every check is of what the X server shows, driven by real clicks and keys.

#include "DesktopProbe.h"
#include "GuiFixture.h"
#include "TestSupport.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/app/SingleInstance.h"
#include "gui/diagnostics/DiagnosticsView.h"
#include "gui/panel/MonitorDetailItem.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/settings/SshImportDialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace corvane;
using namespace corvane::test;
namespace desktop = corvane::test::desktop;

namespace {

const QString kViewable = QStringLiteral("IsViewable");
const QString kUnmapped = QStringLiteral("IsUnMapped");

// The window states the window manager holds for that window, as xprop lists them.
QString netWmState(QWidget* widget)
{
    return QString::fromUtf8(desktop::run(QStringLiteral("xprop"),
                                          {QStringLiteral("-id"), QString::number(widget->winId()),
                                           QStringLiteral("_NET_WM_STATE")})
                                 .out);
}

bool expectTray()
{
    return qEnvironmentVariable("CORVANE_EXPECT_TRAY") == QLatin1String("1");
}

QString mapState(QWidget* widget)
{
    return desktop::x11MapState(widget->winId());
}

// Shown as a person sees it: mapped by the X server and exposed to Qt.
bool onScreen(QWidget* widget)
{
    return widget->windowHandle() && widget->windowHandle()->isExposed() &&
           mapState(widget) == kViewable;
}

QStringList trayerArguments()
{
    return {QStringLiteral("--edge"),  QStringLiteral("top"),           QStringLiteral("--align"),
            QStringLiteral("right"),   QStringLiteral("--widthtype"),   QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("200"),           QStringLiteral("--height"),
            QStringLiteral("28"),      QStringLiteral("--SetDockType"), QStringLiteral("true")};
}

// Clicks the tray icon until the panel is on screen. The tray may map the icon a moment after
// reporting its geometry; a click that lands before that is lost, as it would be for a user.
bool clickTrayUntilShown(CorvaneMonitorApp& shell)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!QTest::qWaitFor([&] { return !shell.tray()->geometry().isEmpty(); }, 10000))
            return false;
        if (!desktop::x11Click(shell.tray()->geometry().center().x(),
                               shell.tray()->geometry().center().y(), 1))
            return false;
        if (QTest::qWaitFor([&] { return onScreen(shell.panel()); }, 3000))
            return true;
    }
    return false;
}

// The application as a user starts it, with an ssh that refuses at once so that nothing leaves
// the machine, and config and state folders of its own.
class Launch
{
public:
    explicit Launch(const QTemporaryDir& home)
    {
        m_ssh = writeFakeSsh(home.path(), QStringLiteral("echo 'refused' >&2; exit 255"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        // The app keeps its history there: never in the home of whoever runs the tests.
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
        m_env = env;
    }

    void start(QProcess& process) const
    {
        process.setProcessEnvironment(m_env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(CORVANE_BINARY_DIR "/src/gui/corvane-monitor"),
                      {QStringLiteral("--ssh"), m_ssh});
    }

private:
    QString m_ssh;
    QProcessEnvironment m_env;
};

bool busNameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(SingleInstance::serviceName));
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Each picture's colour channels differ from the other's by this much on average, at most.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qAlpha(p) - qAlpha(q)) + std::abs(qRed(p) - qRed(q)) +
                   std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (4.0 * x.width() * x.height());
}

// Every window of this process that the window manager lists carries the program's icon, the
// shown ones among them; the reason when not.
QString windowIconsMissing(const QList<QWidget*>& shown)
{
    const QList<unsigned long> listed =
        desktop::x11ClientWindowsOf(QCoreApplication::applicationPid());
    QStringList problems;
    for (QWidget* widget : shown)
        if (!listed.contains(widget->winId()))
            problems << QStringLiteral("%1 (%2) is not among the managed windows")
                            .arg(widget->windowTitle(), widget->metaObject()->className());
    for (const unsigned long window : listed) {
        const QImage icon = desktop::x11WindowIcon(window);
        const QString title = desktop::x11Title(window);
        if (icon.isNull()) {
            problems << QStringLiteral("\"%1\" (0x%2) has no _NET_WM_ICON")
                            .arg(title, QString::number(window, 16));
            continue;
        }
        const QImage own = QGuiApplication::windowIcon().pixmap(icon.size()).toImage();
        const double difference = meanDifference(icon, own);
        if (difference > 8)
            problems << QStringLiteral("\"%1\" carries another icon (%2x%3, off by %4)")
                            .arg(title)
                            .arg(icon.width())
                            .arg(icon.height())
                            .arg(difference);
    }
    return problems.join(QLatin1String("; "));
}

} // namespace

class TrayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // With a tray from the start.
    void clickOpensPanel();
    void dismissal_data();
    void dismissal();
    void contextMenu();
    void panelAndSheetStayOffTheTaskbar();
    void secondLaunchShowsPanel();
    void secondLaunchAsksTheFirstOverTheBus();
    // With a tray and without.
    void everyWindowCarriesTheIcon();
    // Without a tray at first.
    void withoutTrayTheFallbackWindowAppears();
    void windowTitles_data();
    void windowTitles();
    void trayAppearingLaterTakesOver();
    void hostThatDiesBringsTheWindowBack();
    void secondLaunchBringsTheWindowBack();
    void unansweredNameFailsLoudly();
};

void TrayTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run through with_x11.sh, which gives an X server");
    CorvaneMonitorApp::setIdentity();
}

void TrayTest::clickOpensPanel()
{
    QVERIFY2(expectTray(), "run by the tray mode of with_x11.sh only");
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setFailing(web.name, QStringLiteral("refused"));
    CorvaneMonitorApp shell(fx.make({web}));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.windowMode(), 10000);
    QVERIFY(shell.tray()->isVisible());
    QVERIFY(settle(shell.monitor()));
    QTRY_COMPARE(shell.tray()->toolTip(), QString::fromUtf8("Corvane Monitor — Critical"));
    QCOMPARE(mapState(shell.panel()), kUnmapped);

    QVERIFY(clickTrayUntilShown(shell));
    const QRect icon = shell.tray()->geometry();
    // Attached below the icon, inside the screen.
    const QRect available = shell.panel()->screen()->availableGeometry();
    QTRY_VERIFY(shell.panel()->frameGeometry().top() > icon.bottom());
    const QRect panel = shell.panel()->frameGeometry();
    QVERIFY2(available.contains(panel), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(panel.x())
                                                       .arg(panel.y())
                                                       .arg(panel.width())
                                                       .arg(panel.height())));
    QVERIFY(std::abs(panel.center().x() - icon.center().x()) <= 2 ||
            panel.right() == available.right());

    // It stays through a refresh of everything, which redraws it.
    fx.clearFailing(web.name);
    shell.monitor().refreshAll();
    QVERIFY(settle(shell.monitor()));
    QTest::qWait(300);
    QCOMPARE(mapState(shell.panel()), kViewable);
    QVERIFY(desktop::screenshotX11(
        desktop::screenshotPath(QStringLiteral("x11-panel-after-refresh.png"))));

    // A second click on the icon closes it again.
    QVERIFY(desktop::x11Click(icon.center().x(), icon.center().y(), 1));
    QTRY_COMPARE_WITH_TIMEOUT(mapState(shell.panel()), kUnmapped, 10000);
}

void TrayTest::dismissal_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("click on another window") << "click elsewhere";
    // No window there: the window manager moves no focus, as mutter does on the bare desktop.
    QTest::newRow("click on the empty desktop") << "click desktop";
    // A surface the window manager does not manage, as a shell draws its own bar and desktop.
    QTest::newRow("click on an unmanaged window") << "click unmanaged";
}

void TrayTest::dismissal()
{
    QVERIFY2(expectTray(), "run by the tray mode of with_x11.sh only");
    QFETCH(QString, how);
    // Another application's window, away from the panel.
    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("300x120+60+500"),
                 QStringLiteral("another window")});
    QVERIFY2(other.waitForStarted(10000), qPrintable(other.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!desktop::x11VisibleWindowsNamed(QStringLiteral("xmessage")).isEmpty(),
                             10000);
    QProcess unmanaged;
    unmanaged.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-xrm"), QStringLiteral("*overrideRedirect: True"),
                     QStringLiteral("-geometry"), QStringLiteral("300x120+450+620"),
                     QStringLiteral("a shell's own surface")});
    QVERIFY2(unmanaged.waitForStarted(10000), qPrintable(unmanaged.errorString()));

    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.windowMode(), 10000);
    QVERIFY(settle(shell.monitor()));
    QVERIFY(clickTrayUntilShown(shell));
    QTRY_VERIFY_WITH_TIMEOUT(shell.panel()->isActiveWindow(), 5000);

    if (how == QLatin1String("escape"))
        QVERIFY(desktop::x11Key(QStringLiteral("Escape")));
    else if (how == QLatin1String("click desktop"))
        QVERIFY(desktop::x11Click(640, 760, 1));
    else if (how == QLatin1String("click unmanaged"))
        QVERIFY(desktop::x11Click(600, 680, 1));
    else
        QVERIFY(desktop::x11Click(120, 540, 1));
    QTRY_COMPARE_WITH_TIMEOUT(mapState(shell.panel()), kUnmapped, 10000);

    // The next click on the icon opens it again.
    QVERIFY(clickTrayUntilShown(shell));
    stop(other);
    stop(unmanaged);
}

void TrayTest::contextMenu()
{
    QVERIFY2(expectTray(), "run by the tray mode of with_x11.sh only");
    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.windowMode(), 10000);
    QVERIFY(settle(shell.monitor()));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.tray()->geometry().isEmpty(), 10000);
    QSignalSpy quit(&shell, &CorvaneMonitorApp::quitRequested);

    for (int attempt = 0; attempt < 5 && !shell.trayMenu()->isVisible(); ++attempt) {
        QVERIFY(desktop::x11Click(shell.tray()->geometry().center().x(),
                                  shell.tray()->geometry().center().y(), 3));
        if (QTest::qWaitFor([&] { return shell.trayMenu()->isVisible(); }, 4000))
            break;
    }
    QVERIFY(shell.trayMenu()->isVisible());
    QAction* quitAction = nullptr;
    for (QAction* action : shell.trayMenu()->actions())
        if (action->text() == QLatin1String("Quit"))
            quitAction = action;
    QVERIFY(quitAction);
    const QPoint at =
        shell.trayMenu()->mapToGlobal(shell.trayMenu()->actionGeometry(quitAction).center());
    QVERIFY(desktop::x11Click(at.x(), at.y(), 1));
    QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 10000);
}

void TrayTest::panelAndSheetStayOffTheTaskbar()
{
    QVERIFY2(expectTray(), "run by the tray mode of with_x11.sh only");
    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.windowMode(), 10000);
    QVERIFY(settle(shell.monitor()));
    // Twice: the window manager forgets the states of a withdrawn window.
    for (int showing = 0; showing < 2; ++showing) {
        QVERIFY(clickTrayUntilShown(shell));
        const QString state = netWmState(shell.panel());
        QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
                     state.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER")),
                 qPrintable(state));
        // Qt's own state for a window kept on top is still there.
        QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_ABOVE")), qPrintable(state));
        if (showing == 0) {
            QVERIFY(desktop::x11Key(QStringLiteral("Escape")));
            QTRY_COMPARE_WITH_TIMEOUT(mapState(shell.panel()), kUnmapped, 10000);
            QTest::qWait(CorvaneMonitorApp::reopenGuardMs);
        }
    }

    shell.panel()->showDetails(MonitorDetailItem::make(
        QStringLiteral("web"), QStringLiteral("Healthy"), Tone{}, QStringLiteral("details")));
    QVERIFY(shell.panel()->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()->sheet()), 10000);
    const QString sheetState = netWmState(shell.panel()->sheet());
    QVERIFY2(sheetState.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
                 sheetState.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER")),
             qPrintable(sheetState));
    shell.panel()->sheet()->close();
}

void TrayTest::secondLaunchShowsPanel()
{
    QVERIFY2(expectTray(), "run by the tray mode of with_x11.sh only");
    QTemporaryDir home;
    const Launch launch(home);
    QProcess first;
    launch.start(first);
    QVERIFY2(first.waitForStarted(10000), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(busNameOwned(), 20000);
    // In the tray: no window of ours on screen yet.
    QTest::qWait(500);
    QCOMPARE(desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")), QStringList());

    QProcess second;
    launch.start(second);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")).size(), 1, 10000);
    stop(first);
}

void TrayTest::secondLaunchAsksTheFirstOverTheBus()
{
    // The wrapper gives a private session bus; a second connection stands for a second launch.
    QDBusConnection firstBus = QDBusConnection::sessionBus();
    QVERIFY2(firstBus.isConnected(), "no session bus");
    SingleInstance first(firstBus);
    QCOMPARE(first.claim(), SingleInstance::Claim::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    QDBusConnection secondBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    QVERIFY(secondBus.isConnected());
    {
        SingleInstance second(secondBus);
        QCOMPARE(second.claim(), SingleInstance::Claim::forwarded);
    }
    QTRY_COMPARE(shown.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

void TrayTest::everyWindowCarriesTheIcon()
{
    // Taskbars and window switchers draw _NET_WM_ICON; a window without it shows as a generic X.
    if (qEnvironmentVariable("CORVANE_EXPECT_INSTALLED_ICON") == QLatin1String("1"))
        QCOMPARE(QGuiApplication::windowIcon().name(), QStringLiteral("corvane-monitor"));
    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    QTRY_COMPARE_WITH_TIMEOUT(shell.windowMode(), !expectTray(), 10000);
    QVERIFY(settle(shell.monitor()));
    if (expectTray())
        QVERIFY(clickTrayUntilShown(shell));
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(windowIconsMissing({shell.panel()}), QString(), 10000);

    const MonitorDetailItem item = MonitorDetailItem::make(
        QStringLiteral("web"), QStringLiteral("Healthy"), Tone{}, QStringLiteral("details"));
    shell.panel()->showDetails(item);
    QVERIFY(shell.panel()->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()->sheet()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(windowIconsMissing({shell.panel(), shell.panel()->sheet()}),
                              QString(), 10000);
    shell.panel()->sheet()->close();

    // The windows the panel opens, the dialogs they open over themselves, and the sheet of the
    // diagnostics window; each is checked while it is on screen.
    for (const AppWindow id : {AppWindow::settings, AppWindow::diagnostics, AppWindow::problems}) {
        shell.openWindow(id);
        QWidget* window = shell.window(id);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(window), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(windowIconsMissing({window}), QString(), 10000);
        QWidget* over = nullptr;
        if (auto* import = window->findChild<QPushButton*>(QStringLiteral("importServers"))) {
            import->click();
            QTRY_VERIFY_WITH_TIMEOUT(over = window->findChild<SshImportDialog*>(), 10000);
        } else if (auto* diagnostics = window->findChild<DiagnosticsView*>()) {
            diagnostics->showDetails(item);
            over = diagnostics->sheet();
        }
        if (over) {
            QTRY_VERIFY_WITH_TIMEOUT(onScreen(over), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(windowIconsMissing({window, over}), QString(), 10000);
            over->close();
        }
        window->close();
    }
    QVERIFY(settle(shell.monitor()));
}

void TrayTest::withoutTrayTheFallbackWindowAppears()
{
    QVERIFY2(!expectTray(), "run by the no-tray mode of with_x11.sh only");
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    CorvaneMonitorApp shell(fx.make({web}));
    QVERIFY(shell.windowMode());
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()), 10000);
    QCOMPARE(desktop::x11Title(shell.panel()->winId()), QStringLiteral("Corvane Monitor"));
    // The app's only face keeps its taskbar entry.
    QVERIFY(!netWmState(shell.panel()).contains(QLatin1String("SKIP_TASKBAR")));

    // Still there after the first refresh and after another one, which redraw it.
    QVERIFY(settle(shell.monitor()));
    fx.setFailing(web.name, QStringLiteral("Connection refused"));
    shell.monitor().refreshAll();
    QVERIFY(settle(shell.monitor()));
    QTest::qWait(300);
    QVERIFY(onScreen(shell.panel()));
    QVERIFY(
        desktop::screenshotX11(desktop::screenshotPath(QStringLiteral("x11-no-tray-window.png"))));
}

void TrayTest::windowTitles_data()
{
    QTest::addColumn<AppWindow>("id");
    QTest::addColumn<QString>("title");
    QTest::newRow("settings") << AppWindow::settings << "Corvane Monitor Settings";
    QTest::newRow("diagnostics") << AppWindow::diagnostics << "Server Diagnostics";
}

void TrayTest::windowTitles()
{
    QVERIFY2(!expectTray(), "run by the no-tray mode of with_x11.sh only");
    QFETCH(AppWindow, id);
    QFETCH(QString, title);
    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    shell.openWindow(id);
    QVERIFY(shell.window(id));
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.window(id)), 10000);
    // The title bar reads exactly the window's title, nothing appended.
    QCOMPARE(desktop::x11Title(shell.window(id)->winId()), title);
    QVERIFY(settle(shell.monitor()));
}

void TrayTest::trayAppearingLaterTakesOver()
{
    QVERIFY2(!expectTray(), "run by the no-tray mode of with_x11.sh only");
    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    QVERIFY(shell.windowMode());
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()), 10000);
    QSignalSpy entered(&shell, &CorvaneMonitorApp::trayModeEntered);
    QSignalSpy left(&shell, &CorvaneMonitorApp::windowModeEntered);

    // The desktop's tray starts after the app, as it may at login.
    QProcess trayer;
    trayer.setStandardInputFile(QProcess::nullDevice());
    trayer.start(QStringLiteral("trayer"), trayerArguments());
    QVERIFY2(trayer.waitForStarted(10000), qPrintable(trayer.errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(entered.size(), 1, 20000);
    QVERIFY(!shell.windowMode());
    QVERIFY(shell.tray() && shell.tray()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(mapState(shell.panel()), kUnmapped, 10000);

    // A click on the adopted icon opens the panel.
    QVERIFY(settle(shell.monitor()));
    QVERIFY(clickTrayUntilShown(shell));
    QVERIFY(
        desktop::screenshotX11(desktop::screenshotPath(QStringLiteral("x11-late-tray-panel.png"))));
    // Each change of role gives the panel a new native window, which keeps the icon.
    QTRY_COMPARE_WITH_TIMEOUT(windowIconsMissing({shell.panel()}), QString(), 10000);

    // The tray goes away: the window comes back.
    trayer.kill();
    QVERIFY(trayer.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, 20000);
    QVERIFY(!shell.tray());
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(windowIconsMissing({shell.panel()}), QString(), 10000);
}

void TrayTest::hostThatDiesBringsTheWindowBack()
{
    QVERIFY2(!expectTray(), "run by the no-tray mode of with_x11.sh only");
    // A watcher that never stops saying a host is registered, and a host name that comes and
    // goes as the shell holding it dies and starts again.
    QProcess watcher;
    watcher.start(QStringLiteral(CORVANE_BINARY_DIR "/tests/menubar/fake_tray_watcher"), {});
    QVERIFY2(watcher.waitForStarted(10000), qPrintable(watcher.errorString()));
    QVERIFY(watcher.waitForReadyRead(10000));
    QCOMPARE(watcher.readLine().trimmed(), QByteArray("ready"));
    const QString hostName = QStringLiteral("org.kde.StatusNotifierHost-4242");
    QDBusConnection host =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("host"));
    QVERIFY(host.registerService(hostName));

    GuiFixture fx;
    CorvaneMonitorApp shell(fx.make({fx.server(QStringLiteral("web"))}));
    QVERIFY(settle(shell.monitor()));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.windowMode(), 10000);
    QVERIFY(shell.tray() && shell.tray()->isVisible());
    QCOMPARE(mapState(shell.panel()), kUnmapped);
    QSignalSpy left(&shell, &CorvaneMonitorApp::windowModeEntered);
    QSignalSpy entered(&shell, &CorvaneMonitorApp::trayModeEntered);

    // The shell dies: its name goes, the watcher still answers yes.
    QVERIFY(host.unregisterService(hostName));
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, 20000);
    QVERIFY(!shell.tray());
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(shell.panel()), 10000);
    QVERIFY(desktop::screenshotX11(
        desktop::screenshotPath(QStringLiteral("x11-tray-host-gone-window.png"))));

    // It starts again: the icon takes the window's place.
    QVERIFY(host.registerService(hostName));
    QTRY_COMPARE_WITH_TIMEOUT(entered.size(), 1, 20000);
    QVERIFY(shell.tray() && shell.tray()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(mapState(shell.panel()), kUnmapped, 10000);

    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    watcher.closeWriteChannel();
    QVERIFY(watcher.waitForFinished(10000));
}

void TrayTest::secondLaunchBringsTheWindowBack()
{
    QVERIFY2(!expectTray(), "run by the no-tray mode of with_x11.sh only");
    QTemporaryDir home;
    const Launch launch(home);
    QProcess first;
    launch.start(first);
    QVERIFY2(first.waitForStarted(10000), qPrintable(first.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(
        desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")).size(), 1, 20000);
    const QString window =
        desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")).first();

    // The user closes the window as the window manager offers it.
    QVERIFY(desktop::run(QStringLiteral("xdotool"),
                         {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                          QStringLiteral("key"), QStringLiteral("alt+F4")})
                .exitCode == 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")).size(), 0, 10000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    launch.start(second);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")).size(), 1, 10000);
    stop(first);
}

void TrayTest::unansweredNameFailsLoudly()
{
    QVERIFY2(!expectTray(), "run by the no-tray mode of with_x11.sh only");
    // Something holds our name on the bus and never answers: this thread, which stays blocked
    // in waitForFinished below while the launch runs.
    QDBusConnection holderBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
    SingleInstance holder(holderBus);
    QCOMPARE(holder.claim(), SingleInstance::Claim::first);
    QVERIFY(busNameOwned());

    QTemporaryDir home;
    const Launch launch(home);
    QProcess launched;
    launch.start(launched);
    QVERIFY(launched.waitForFinished(30000));
    const QByteArray err = launched.readAllStandardError();
    QVERIFY2(launched.exitCode() != 0, err.constData());
    QVERIFY2(err.contains("cannot start") && err.contains("org.corvane.Monitor"), err.constData());
    QCOMPARE(desktop::x11VisibleWindowsNamed(QStringLiteral("Corvane Monitor")), QStringList());
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
}

QTEST_MAIN(TrayTest)
#include "TrayTest.moc"
