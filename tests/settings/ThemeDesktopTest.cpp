// The app follows the desktop's light/dark choice while it runs: on a real X server with a window
// manager, the settings window and the panel are shown, the choice is flipped (by the desktop
// portal on the session bus, then by rewriting kdeglobals) and the screen must show them in the
// new colours, placeholder text included, without a restart. Pictures go to <build>/screenshots.

#include "FakePortal.h"
#include "GuiFixture.h"

#include "gui/app/SceneWindow.h"
#include "gui/kit/DesktopPalette.h"
#include "gui/kit/Palette.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/settings/SettingsView.h"
#include "platform/ColorSchemeWatcher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

QImage screen()
{
    const QString file = QDir::temp().filePath(
        QStringLiteral("corvane-theme-%1.png").arg(QCoreApplication::applicationPid()));
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (!import.waitForFinished(20000) || import.exitCode() != 0)
        qFatal("import failed: %s", import.readAllStandardError().constData());
    QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

QRect onScreen(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The colour most pixels of the area have: its background.
QColor background(const QImage& image, const QRect& wanted)
{
    const QRect area = wanted & image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            most = it.key();
        }
    return QColor(most);
}

// The strongest contrast between the area's background and any pixel in it: the text drawn on it.
double textContrast(const QImage& image, const QRect& wanted)
{
    const QRect area = wanted & image.rect();
    const QColor fill = background(image, area);
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, palette::contrast(fill, QColor(image.pixel(x, y))));
    return best;
}

bool looksDark(const QColor& color)
{
    return palette::contrast(color, Qt::black) < palette::contrast(color, Qt::white);
}

// Breeze's window, field, button and selection colours, light or dark, as KDE writes them.
QByteArray kdeglobals(bool dark)
{
    const QByteArray window = dark ? "32,35,38" : "239,240,241";
    const QByteArray view = dark ? "27,30,32" : "255,255,255";
    const QByteArray text = dark ? "252,252,252" : "35,38,41";
    return "[General]\nColorScheme=" + QByteArray(dark ? "BreezeDark" : "BreezeLight") +
           "\n[Colors:Window]\nBackgroundNormal=" + window + "\nForegroundNormal=" + text +
           "\n[Colors:View]\nBackgroundNormal=" + view + "\nForegroundNormal=" + text +
           "\n[Colors:Button]\nBackgroundNormal=" + window + "\nForegroundNormal=" + text +
           "\n[Colors:Selection]\nBackgroundNormal=61,174,233\nForegroundNormal=252,252,252\n";
}

void writeKdeglobals(bool dark)
{
    // As KDE's config writer does it: a new file renamed over the old one.
    QSaveFile file(ColorSchemeWatcher::defaultKdeglobalsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kdeglobals(dark));
    QVERIFY(file.commit());
}

} // namespace

class ThemeDesktopTest : public QObject
{
    Q_OBJECT

    // Shows the settings window and the panel, runs flip(dark) for light, dark and light again,
    // and checks the screen after each.
    void followOnScreen(const QString& source, const std::function<void(bool)>& flip);
    // Waits until the screen shows both windows in that look; the picture of the last look.
    QImage waitForLook(bool dark, const QList<QWidget*>& windows);

private Q_SLOTS:
    void initTestCase();
    void followsThePortal();
    void followsKdeglobals();
    void followsKdeglobalsOverKdeTheme();
};

void ThemeDesktopTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run with a session bus");
    QVERIFY2(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"),
             "run under with_x11.sh --desktop: kdeglobals is written in its config folder");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QDir().mkpath(QStringLiteral(CORVANE_BINARY_DIR "/screenshots"));
}

QImage ThemeDesktopTest::waitForLook(bool dark, const QList<QWidget*>& windows)
{
    QImage shot;
    QDeadlineTimer deadline(15000);
    QStringList seen;
    while (true) {
        QTest::qWait(100);
        shot = screen();
        seen.clear();
        bool all = true;
        for (QWidget* window : windows) {
            // The window's own background, away from its edges.
            const QColor fill = background(shot, onScreen(window).adjusted(4, 4, -4, -4));
            seen << fill.name();
            all = all && looksDark(fill) == dark;
        }
        if (all)
            return shot;
        if (deadline.hasExpired())
            break;
    }
    qWarning("windows' backgrounds on the screen: %s", qPrintable(seen.join(QLatin1Char(' '))));
    return {};
}

void ThemeDesktopTest::followOnScreen(const QString& source, const std::function<void(bool)>& flip)
{
    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web-01"));
    fx.setReport(web.name, report(HealthStatus::warn, 12));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));

    const SceneInfo info = sceneInfo(AppWindow::settings);
    FleetModel fleet(*monitor);
    auto* view = new SettingsView(*monitor, fleet);
    SceneWindow settings(info, view);
    settings.setAttribute(Qt::WA_DeleteOnClose, false);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    MonitorMenuView panel(*monitor);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Beside the settings window where the screen allows, else over its right edge.
    const QRect screenArea = panel.screen()->geometry();
    panel.move(std::min(settings.frameGeometry().right() + 20, screenArea.right() - panel.width()),
               40);
    QVERIFY(settings.windowHandle()->isExposed());
    QVERIFY(panel.windowHandle()->isExposed());

    auto* field = view->findChild<QLineEdit*>(QStringLiteral("addServiceField"));
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QStringLiteral("Add required service (e.g. mysql)"));
    QVERIFY(field->text().isEmpty());
    QTRY_VERIFY(field->isVisible());
    // The form scrolls: bring the field into sight, as a person would.
    for (QWidget* up = field->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            area->ensureWidgetVisible(field);
    QTRY_VERIFY2(field->visibleRegion() == QRegion(field->rect()),
                 qPrintable(QStringLiteral("%1 of %2 shown")
                                .arg(field->visibleRegion().boundingRect().height())
                                .arg(field->height())));

    for (bool dark : {false, true, false}) {
        flip(dark);
        const QImage shot = waitForLook(dark, {&settings, &panel});
        QVERIFY2(!shot.isNull(),
                 dark ? "the windows did not turn dark" : "the windows did not turn light");
        // The placeholder reads on its field as drawn.
        const QRect inside = onScreen(field).adjusted(4, 4, -4, -4);
        const double placeholder = textContrast(shot, inside);
        QVERIFY2(placeholder >= 4.5, qPrintable(QString::number(placeholder)));
        const QString name = QStringLiteral(CORVANE_BINARY_DIR "/screenshots/theme-%1-%2.png")
                                 .arg(source, dark ? "dark" : "light");
        const QRect both = onScreen(&settings).united(onScreen(&panel)) & shot.rect();
        QVERIFY2(shot.copy(both).save(name), qPrintable(name));
    }
}

void ThemeDesktopTest::followsThePortal()
{
    FakePortal portal(2);
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(),
                               ColorSchemeWatcher::defaultKdeglobalsPath());
    DesktopPalette desktop(watcher);
    QCOMPARE(desktop.platform(), palette::PlatformPalette::none);
    followOnScreen(QStringLiteral("portal"), [&](bool dark) {
        QVERIFY(portal.set(dark ? 1 : 2));
        QTRY_COMPARE(desktop.choice(),
                     dark ? palette::PaletteChoice::dark : palette::PaletteChoice::light);
    });
}

void ThemeDesktopTest::followsKdeglobals()
{
    writeKdeglobals(false);
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(),
                               ColorSchemeWatcher::defaultKdeglobalsPath());
    DesktopPalette desktop(watcher);
    followOnScreen(QStringLiteral("kdeglobals"), [&](bool dark) {
        writeKdeglobals(dark);
        QTRY_COMPARE(desktop.choice(),
                     dark ? palette::PaletteChoice::dark : palette::PaletteChoice::light);
    });
}

void ThemeDesktopTest::followsKdeglobalsOverKdeTheme()
{
    // Started on KDE in Breeze Dark: Qt's KDE theme read those colours once, at start.
    ColorSchemeWatcher watcher(QDBusConnection::sessionBus(),
                               ColorSchemeWatcher::defaultKdeglobalsPath());
    DesktopPalette desktop(watcher);
    QVERIFY2(desktop.platform() == palette::PlatformPalette::startOnly,
             "run with XDG_CURRENT_DESKTOP=KDE and KDE_SESSION_VERSION=5");
    QCOMPARE(desktop.choice(), palette::PaletteChoice::platform);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(32, 35, 38));
    // Switched to light: ours, since the theme's stay dark; back to dark: the theme's Breeze
    // colours again.
    followOnScreen(QStringLiteral("kde-theme"), [&](bool dark) {
        writeKdeglobals(dark);
        QTRY_COMPARE(desktop.choice(),
                     dark ? palette::PaletteChoice::platform : palette::PaletteChoice::light);
    });
    writeKdeglobals(true);
    QTRY_COMPARE(QApplication::palette().color(QPalette::Window), QColor(32, 35, 38));
}

int main(int argc, char** argv)
{
    // Qt's KDE theme reads kdeglobals when the application starts: the KDE run has it written
    // before.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE")) {
        QFile file(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("kdeglobals"));
        if (!file.open(QIODevice::WriteOnly) || file.write(kdeglobals(true)) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ThemeDesktopTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "ThemeDesktopTest.moc"
