// The settings window on a real X server with a window manager, at its minimum and default
// sizes, with a small and a large desktop font, light and dark: what a person sees is checked on
// the screen, and each case leaves a picture in <build>/screenshots.

#include "GuiFixture.h"

#include "gui/app/SceneWindow.h"
#include "gui/diagnostics/DiagnosticsView.h"
#include "gui/kit/Palette.h"
#include "gui/panel/FleetModel.h"
#include "gui/settings/SettingsTexts.h"
#include "gui/settings/SettingsView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// What the X server says about a window: its place on the screen, its size and its map state.
struct XWindow
{
    QRect geometry;
    bool viewable = false;
};

XWindow xwininfo(const QWidget& window)
{
    const QString out =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
    auto number = [&](const char* label) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return re.match(out).captured(1).toInt();
    };
    XWindow info;
    info.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                          number("Width"), number("Height"));
    info.viewable = out.contains(QLatin1String("Map State: IsViewable"));
    return info;
}

QImage screen()
{
    const QString file = QDir::temp().filePath(
        QStringLiteral("corvane-screen-%1.png").arg(QCoreApplication::applicationPid()));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

void click(const QPoint& global)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
         QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void keys(const QStringList& names)
{
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + names);
}

QRect onScreen(const QWidget* widget, const QRect& rect)
{
    return QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
}

// The contrast between the most common colour of an area (its fill) and the colour that stands
// out most from it (the text or edge drawn on it), as measured from the screen's pixels.
double measuredContrast(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb fill = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            fill = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, palette::contrast(QColor(fill), QColor(it.key())));
    return best;
}

HealthReport sixServices()
{
    HealthReport r = report(HealthStatus::warn, 12);
    r.services = QList<DiscoveredService>{
        {QStringLiteral("nginx"), QStringLiteral("running"), QStringLiteral("active (running)")},
        {QStringLiteral("postgresql"), QStringLiteral("running"), QStringLiteral("active")},
        {QStringLiteral("cron"), QStringLiteral("stopped"), QStringLiteral("inactive (dead)")},
        {QStringLiteral("backup"), QStringLiteral("failed"), QStringLiteral("failed")},
        {QStringLiteral("redis-server"), QStringLiteral("running"), QStringLiteral("active")},
        {QStringLiteral("a-service-with-a-rather-long-unit-name@instance.service"),
         QStringLiteral("running"), QStringLiteral("active")}};
    return r;
}

} // namespace

class SettingsDesktopTest : public QObject
{
    Q_OBJECT

    // Empties the name, saves with real keys and clicks, and checks what the screen shows.
    void exerciseSettingsWindow(bool minimum, const QString& shot);

private Q_SLOTS:
    void initTestCase();
    void windowAtEverySize_data();
    void windowAtEverySize();
    void underTheDesktopTheme();
    void diagnosticsAtEverySize_data();
    void diagnosticsAtEverySize();
};

void SettingsDesktopTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QDir().mkpath(QStringLiteral(CORVANE_BINARY_DIR "/screenshots"));
}

void SettingsDesktopTest::windowAtEverySize_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("minimum");
    for (bool dark : {false, true})
        for (int points : {9, 12})
            for (bool minimum : {true, false})
                QTest::addRow("%s %dpt %s", dark ? "dark" : "light", points,
                              minimum ? "min" : "default")
                    << dark << points << minimum;
}

void SettingsDesktopTest::windowAtEverySize()
{
    QFETCH(bool, dark);
    QFETCH(int, points);
    QFETCH(bool, minimum);
    QApplication::setPalette(screenshotPalette(dark));
    QFont font = QApplication::font();
    font.setPointSize(points);
    QApplication::setFont(font);
    exerciseSettingsWindow(minimum, QStringLiteral("settings-%1-%2-%3pt.png")
                                        .arg(minimum ? "min" : "default", dark ? "dark" : "light")
                                        .arg(points));
}

void SettingsDesktopTest::underTheDesktopTheme()
{
    // Run with Qt's GTK platform theme and GTK_THEME=Adwaita:dark: the palette is the desktop's,
    // not one made by the test.
    const QPalette desktop = QApplication::palette();
    QVERIFY2(palette::isDark(desktop), "run under the GTK theme Adwaita:dark");
    // Every role that colours text reads on the theme's window and field backgrounds.
    for (ColorRole role : {ColorRole::secondary, ColorRole::gray, ColorRole::red, ColorRole::orange,
                           ColorRole::green})
        for (QPalette::ColorRole behind : {QPalette::Window, QPalette::Base}) {
            const double ratio =
                palette::contrast(palette::color(role, desktop), desktop.color(behind));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3")
                                                  .arg(colorRoleName(role))
                                                  .arg(int(behind))
                                                  .arg(ratio)));
        }
    exerciseSettingsWindow(true, QStringLiteral("settings-min-adwaita-dark.png"));
}

void SettingsDesktopTest::exerciseSettingsWindow(bool minimum, const QString& shot)
{
    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web-01"));
    web.requiredServices = {QStringLiteral("nginx"), QStringLiteral("postgresql")};
    ServerProfile spare = fx.server(QStringLiteral("a spare server with a very long display name"));
    fx.setReport(web.name, sixServices());
    auto monitor = fx.make({web, spare}, web.id);
    QVERIFY(settle(*monitor));

    const SceneInfo info = sceneInfo(AppWindow::settings);
    FleetModel fleet(*monitor);
    auto* view = new SettingsView(*monitor, fleet);
    SceneWindow window(info, view);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize wanted = minimum ? info.minimumSize : info.defaultSize;
    if (minimum)
        window.resize(320, 240); // the window manager keeps it at its minimum
    QTRY_COMPARE(window.size(), wanted);
    QTRY_COMPARE(xwininfo(window).geometry.size(), wanted);
    QVERIFY(xwininfo(window).viewable);
    QVERIFY(window.windowHandle()->isExposed());

    auto* save = view->findChild<QPushButton*>(QStringLiteral("saveAndRefresh"));
    auto* name = view->findChild<QLineEdit*>(QStringLiteral("nameField"));
    auto* message = view->findChild<QLabel*>(QStringLiteral("validation"));
    QTRY_VERIFY(view->findChildren<QWidget*>(QStringLiteral("serviceRow")).size() == 6);
    const QPoint saveBefore = save->mapToGlobal(QPoint(0, 0));

    // Empty the name with real keys and press Save with a real click.
    click(onScreen(name, name->rect()).center());
    QTRY_VERIFY(name->hasFocus());
    keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    QTRY_VERIFY(name->text().isEmpty());
    click(onScreen(save, save->rect()).center());
    QTRY_COMPARE(message->text(), settingstexts::formMessage());
    QVERIFY(message->isVisible());
    // The message names no field; the field is marked and has the focus again.
    QTRY_VERIFY(name->hasFocus());
    QVERIFY(name->property("invalid").toBool());
    // The message had its place already: Save did not move.
    QCOMPARE(save->mapToGlobal(QPoint(0, 0)), saveBefore);

    // The message, the actions and the app-wide row are wholly on the screen, inside the window.
    const QRect client = xwininfo(window).geometry;
    for (const char* part :
         {"validation", "newServer", "saveAndRefresh", "intervalPicker", "notificationsSwitch"}) {
        auto* widget = view->findChild<QWidget*>(QString::fromLatin1(part));
        QVERIFY2(widget->isVisible(), part);
        QVERIFY2(widget->visibleRegion() == QRegion(widget->rect()), part);
        QVERIFY2(client.contains(onScreen(widget, widget->rect())), part);
    }

    // Let the mark and the focus frame paint, then look at the screen.
    QTest::qWait(200);
    const QImage screenImage = screen();
    QVERIFY(!screenImage.isNull());
    const QString file = QStringLiteral(CORVANE_BINARY_DIR "/screenshots/") + shot;
    QVERIFY2(screenImage.copy(client).save(file), qPrintable(file));

    // Contrast as drawn: the prominent button's text on its fill, and an unchecked box's edge.
    const QRect saveArea = onScreen(save, save->rect().adjusted(4, 4, -4, -4));
    QVERIFY2(measuredContrast(screenImage, saveArea) >= 4.5,
             qPrintable(QString::number(measuredContrast(screenImage, saveArea))));
    auto* unchecked = view->findChild<QCheckBox*>(QStringLiteral("showUninstalled"));
    QVERIFY(!unchecked->isChecked());
    QStyleOptionButton option;
    option.initFrom(unchecked);
    const QRect indicator =
        unchecked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, unchecked);
    const QRect indicatorArea = onScreen(unchecked, indicator.adjusted(-2, -2, 2, 2));
    QVERIFY2(measuredContrast(screenImage, indicatorArea) >= 3.0,
             qPrintable(QString::number(measuredContrast(screenImage, indicatorArea))));
    window.close();
}

void SettingsDesktopTest::diagnosticsAtEverySize_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("minimum");
    for (bool dark : {false, true})
        for (bool minimum : {true, false})
            QTest::addRow("%s %s", dark ? "dark" : "light", minimum ? "min" : "default")
                << dark << minimum;
}

void SettingsDesktopTest::diagnosticsAtEverySize()
{
    QFETCH(bool, dark);
    QFETCH(bool, minimum);
    QApplication::setPalette(screenshotPalette(dark));
    QFont font = QApplication::font();
    font.setPointSize(12);
    QApplication::setFont(font);

    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web-01"));
    HealthReport many = sixServices();
    for (int i = 0; i < 200; ++i)
        many.checks.append({QStringLiteral("check %1 with a name long enough to be cut short at "
                                           "the window's smallest size")
                                .arg(i),
                            i % 7 == 0 ? HealthStatus::fail : HealthStatus::ok,
                            QStringLiteral("detail %1").arg(i), QStringLiteral("disk")});
    fx.setReport(web.name, many);
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));

    const SceneInfo info = sceneInfo(AppWindow::diagnostics);
    auto* view = new DiagnosticsView(*monitor);
    SceneWindow window(info, view);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The content's minimum is the window's: the window manager stops a smaller size there.
    const QSize wanted = minimum ? QSize(650, 450) : info.defaultSize;
    if (minimum)
        window.resize(300, 200);
    QTRY_COMPARE(window.size(), wanted);
    QTRY_COMPARE(xwininfo(window).geometry.size(), wanted);
    QVERIFY(xwininfo(window).viewable);
    QVERIFY(window.windowHandle()->isExposed());

    // The list and its scroll bar lie wholly inside the window on the screen.
    auto* list = view->findChild<QAbstractScrollArea*>(QStringLiteral("checkList"));
    QVERIFY(list);
    const QRect client = xwininfo(window).geometry;
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    const QList<QWidget*> parts{list, list->verticalScrollBar()};
    for (QWidget* part : parts) {
        QVERIFY2(part->visibleRegion() == QRegion(part->rect()), qPrintable(part->objectName()));
        QVERIFY2(client.contains(onScreen(part, part->rect())), qPrintable(part->objectName()));
    }
    // The scroll bar answers a real click below its handle by paging down.
    QScrollBar* bar = list->verticalScrollBar();
    const QRect barOnScreen = onScreen(bar, bar->rect());
    click(QPoint(barOnScreen.center().x(), barOnScreen.bottom() - 30));
    QTRY_VERIFY(bar->value() > 0);

    QTest::qWait(200);
    const QImage shot = screen();
    QVERIFY(!shot.isNull());
    const QString file = QStringLiteral(CORVANE_BINARY_DIR "/screenshots/diagnostics-%1-%2.png")
                             .arg(minimum ? "min" : "default", dark ? "dark" : "light");
    QVERIFY2(shot.copy(client).save(file), qPrintable(file));
    window.close();
}

QTEST_MAIN(SettingsDesktopTest)
#include "SettingsDesktopTest.moc"
