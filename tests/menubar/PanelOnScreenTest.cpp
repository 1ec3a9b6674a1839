// The panel on a real X server with a window manager and a tray: what a person sees while the
// monitor redraws it, with long texts, a large font, a long error and a very large report.

#include "GuiFixture.h"

#include "gui/menubar/DiagnosticsView.h"
#include "gui/menubar/ElidedLabel.h"
#include "gui/menubar/MonitorMenuView.h"
#include "gui/menubar/RowFrame.h"
#include "gui/menubar/SelectedHealthModel.h"
#include "gui/menubar/SelectedServerSection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace corvane;
using namespace corvane::test;

namespace {

QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess run;
    run.start(program, args);
    if (!run.waitForFinished(15000) || run.exitStatus() != QProcess::NormalExit ||
        run.exitCode() != 0)
        return QByteArrayLiteral("<failed: ") + program.toUtf8() + '>';
    return run.readAllStandardOutput();
}

// The map state the X server reports for the window: IsViewable, IsUnMapped or IsUnviewable.
QString mapState(const QWidget& window)
{
    const QByteArray info = runTool(QStringLiteral("xwininfo"),
                                    {QStringLiteral("-id"), QString::number(window.winId())});
    const qsizetype at = info.indexOf("Map State: ");
    if (at < 0)
        return QString::fromUtf8(info);
    return QString::fromUtf8(info.mid(at + 11, info.indexOf('\n', at) - at - 11));
}

bool click(QWidget* widget, QPoint local = {-1, -1})
{
    if (local.x() < 0)
        local = widget->rect().center();
    const QPoint at = widget->mapToGlobal(local);
    return !runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")})
                .startsWith("<failed");
}

bool key(const QString& name)
{
    return !runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name}).startsWith("<failed");
}

bool screenshot(const QString& name)
{
    const QString dir = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QTest::qWait(300);
    return !runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                               dir + QLatin1Char('/') + name})
                .startsWith("<failed");
}

// The panel as the shell shows it under the tray: a frameless tool window kept on top.
void showAsPopup(MonitorMenuView& panel)
{
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel.setDismissOnDeactivate(true);
    panel.move(QApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(40, 40));
    panel.show();
    panel.raise();
    panel.activateWindow();
}

bool onScreen(const MonitorMenuView& panel)
{
    return panel.windowHandle() && panel.windowHandle()->isExposed() &&
           mapState(panel) == QLatin1String("IsViewable");
}

// The widget lies wholly inside the visible part of `within`.
bool inside(QWidget* widget, QWidget* within)
{
    if (!widget || !widget->isVisible())
        return false;
    const QRect box(widget->mapTo(within->window(), QPoint()), widget->size());
    const QRect area(within->mapTo(within->window(), QPoint()), within->size());
    return area.contains(box);
}

QPalette darkPalette()
{
    QPalette p = QApplication::style()->standardPalette();
    const QColor window(0x2a, 0x2a, 0x2e), base(0x1e, 0x1e, 0x22), text(0xee, 0xee, 0xee);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, window);
    p.setColor(QPalette::Base, base);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    return p;
}

RowFrame* rowOf(MonitorMenuView& panel, const ServerProfile& profile)
{
    QCoreApplication::sendPostedEvents();
    return static_cast<RowFrame*>(
        childWith(&panel, QStringLiteral("serverRow"), "profileId", uuidText(profile.id)));
}

} // namespace

class PanelOnScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void staysOnScreenThroughRedraws();
    void longNamesInALargeFont();
    void longErrorStaysBounded();
    void oldReportOnScreen_data();
    void oldReportOnScreen();
    void hugeErrorIsCutButKeptWhole_data();
    void hugeErrorIsCutButKeptWhole();
    void hugeReportStaysScrollable();
    void keyboard();
};

void PanelOnScreenTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run through with_x11.sh, which gives an X server");
}

void PanelOnScreenTest::staysOnScreenThroughRedraws()
{
    GuiFixture fx;
    // One interval minute is 1.5 s: the timer ticks while the panel is open.
    fx.millisecondsPerMinute = 1500;
    const ServerProfile a = fx.server(QStringLiteral("alpha"));
    const ServerProfile b = fx.server(QStringLiteral("beta"));
    const ServerProfile c = fx.server(QStringLiteral("gamma"));
    fx.setReport(b.name, report(HealthStatus::warn, 7, 3600));
    auto monitor = fx.make({a, b, c}, a.id);
    monitor->setIntervalMinutes(1);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    const int height = panel.height();

    // Each redraw, with a refresh held open so the spinner state is seen too.
    const auto check = [&](const char* what) {
        QVERIFY2(onScreen(panel), what);
        QVERIFY2(panel.height() == height, what);
    };
    fx.hold(b.name);
    QVERIFY(click(panel.findChild<QToolButton*>(QStringLiteral("refreshAllButton"))));
    QTRY_VERIFY(monitor->results().value(b.id).refreshing);
    QTRY_VERIFY(rowOf(panel, b)->findChild<QWidget*>(QStringLiteral("rowSpinner"))->isVisible());
    check("Refresh All, while refreshing");
    fx.release(b.name);
    QVERIFY(settle(*monitor));
    QTest::qWait(100);
    check("Refresh All, finished");

    QVERIFY(click(rowOf(panel, c)));
    QTRY_COMPARE(monitor->selectedID(), c.id);
    QTest::qWait(100);
    check("row click");

    QVERIFY(click(panel.findChild<QToolButton*>(QStringLiteral("serverChooser"))));
    QTRY_VERIFY(panel.openMenu() && panel.openMenu()->isVisible());
    QAction* beta = panel.openMenu()->actions().at(1);
    QVERIFY(click(panel.openMenu(), panel.openMenu()->actionGeometry(beta).center()));
    QTRY_COMPARE(monitor->selectedID(), b.id);
    QTest::qWait(100);
    check("Switch Server");

    QVERIFY(click(panel.findChild<QToolButton*>(QStringLiteral("refreshSelectedButton"))));
    QVERIFY(settle(*monitor));
    QTest::qWait(100);
    check("section refresh");

    // Refresh Server from the row's menu, with the detail sheet open over the panel.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 10),
                                rowOf(panel, a)->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(rowOf(panel, a), &menuEvent);
    trigger(panel.openMenu(), QStringLiteral("Show Details"));
    QVERIFY(panel.sheet());
    QVERIFY(QTest::qWaitForWindowExposed(panel.sheet()));
    QApplication::sendEvent(rowOf(panel, a), &menuEvent);
    trigger(panel.openMenu(), QStringLiteral("Refresh Server"));
    QVERIFY(settle(*monitor));
    QTest::qWait(100);
    check("Refresh Server");
    QVERIFY(mapState(*panel.sheet()) == QLatin1String("IsViewable"));

    // Timer ticks: each one refreshes every server and redraws.
    const QDateTime before = monitor->results().value(a.id).lastChecked.value_or(QDateTime());
    QTRY_VERIFY_WITH_TIMEOUT(
        monitor->results().value(a.id).lastChecked.value_or(QDateTime()) > before, 10000);
    QVERIFY(settle(*monitor));
    QTest::qWait(100);
    check("timer tick");
    QVERIFY(mapState(*panel.sheet()) == QLatin1String("IsViewable"));
    QVERIFY(screenshot(QStringLiteral("panel-after-refresh-x11.png")));
    panel.sheet()->close();
}

void PanelOnScreenTest::longNamesInALargeFont()
{
    const QFont original = QApplication::font();
    QFont large = original;
    large.setPointSize(12);
    QApplication::setFont(large);
    GuiFixture fx;
    const QString longName =
        QStringLiteral("a-server-with-a-very-long-display-name-in-the-rack-r17-n60");
    QCOMPARE(longName.size() + 2, 60);
    const ServerProfile wide = fx.server(longName + QStringLiteral("xx"));
    const ServerProfile other = fx.server(QStringLiteral("db"));
    fx.setReport(wide.name, report(HealthStatus::ok, 123456, 86400 * 400));
    auto monitor = fx.make({wide, other}, wide.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    QCOMPARE(panel.width(), MonitorMenuView::panelWidth);

    for (const ServerProfile& p : {wide, other}) {
        RowFrame* row = rowOf(panel, p);
        QVERIFY(row);
        auto* list = panel.findChild<QWidget*>(QStringLiteral("serverList"));
        QVERIFY2(row->width() <= list->width(), qPrintable(p.name));
        QVERIFY(inside(row->findChild<QLabel*>(QStringLiteral("rowOkCount")), row));
        QVERIFY(inside(row->findChild<QLabel*>(QStringLiteral("rowIcon")), row));
    }
    RowFrame* row = rowOf(panel, wide);
    QVERIFY(inside(row->findChild<QLabel*>(QStringLiteral("rowCheckmark")), row));
    QVERIFY(inside(row->findChild<QLabel*>(QStringLiteral("rowUptime")), row));
    auto* name = row->findChild<ElidedLabel*>(QStringLiteral("rowName"));
    QVERIFY(name->isElided());
    QVERIFY(name->shownText().endsWith(QString::fromUtf8("…")));
    QCOMPARE(name->text(), wide.name);
    QVERIFY(!rowOf(panel, other)->findChild<ElidedLabel*>(QStringLiteral("rowName"))->isElided());
    auto* heading = panel.findChild<ElidedLabel*>(QStringLiteral("selectedHeading"));
    QVERIFY(heading->isElided());
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("refreshSelectedButton")), &panel));
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("quitButton")), &panel));
    QVERIFY(screenshot(QStringLiteral("panel-long-name-12pt-x11.png")));
    panel.hide();
    QApplication::setFont(original);
}

void PanelOnScreenTest::longErrorStaysBounded()
{
    QStringList lines = {
        QStringLiteral("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"),
        QStringLiteral("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @"),
        QStringLiteral("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@")};
    for (int i = 0; i < 11; ++i)
        lines << QStringLiteral("line %1 of the warning, long enough to be wider than the panel "
                                "itself when shown in one piece")
                     .arg(i + 4);
    lines << QStringLiteral("Host key verification failed.");
    QCOMPARE(lines.size(), 15);
    const QString error = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setFailing(web.name, error);
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));

    auto* line = panel.findChild<QLabel*>(QStringLiteral("errorLine"));
    QVERIFY(line && line->isVisible());
    const QStringList shown = line->text().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), MonitorMenuView::errorLines);
    QCOMPARE(shown.last(), QStringLiteral("Host key verification failed."));
    // Whole on screen: the label has the height its lines need, and the panel holds it.
    QVERIFY(line->height() >= line->sizeHint().height());
    QVERIFY(inside(line, &panel));
    QVERIFY(panel.height() <= panel.screen()->availableGeometry().height());
    QVERIFY(panel.height() < 800);
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("quitButton")), &panel));
    QVERIFY(screenshot(QStringLiteral("panel-long-error-x11.png")));
}

void PanelOnScreenTest::oldReportOnScreen_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void PanelOnScreenTest::oldReportOnScreen()
{
    // A fleet whose selected server failed after its report, with the extra lines that brings:
    // the panel and the diagnostics window as a person sees them.
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    if (dark)
        QApplication::setPalette(darkPalette());
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    const ServerProfile web = fx.server(QStringLiteral("web-01"));
    const ServerProfile db = fx.server(QStringLiteral("db-01"));
    const ServerProfile cache = fx.server(QStringLiteral("cache-01"));
    HealthReport r = report(HealthStatus::warn, 19, 86400 * 12);
    r.checks = {HealthCheck{QStringLiteral("swap"), HealthStatus::warn, QStringLiteral("80% used"),
                            QStringLiteral("System")},
                HealthCheck{QStringLiteral("disk /"), HealthStatus::ok, QStringLiteral("41% used"),
                            QStringLiteral("Storage")}};
    r.groups = {
        HealthGroup{QStringLiteral("System"), HealthStatus::warn, {QStringLiteral("swap")}}};
    fx.setReport(web.name, r);
    auto monitor = fx.make({web, db, cache}, web.id);
    QVERIFY(settle(*monitor));
    fx.clock->advance(5 * 60);
    fx.setFailing(web.name, QStringLiteral("ssh: connect to host 127.0.0.1 port 22: "
                                           "Connection refused\r\n"));
    monitor->refresh(web.id);
    QVERIFY(settle(*monitor));
    fx.clock->advance(2 * 60);

    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    QCoreApplication::sendPostedEvents();
    // Placed at the top of the free area, as under a tray along the top edge: wholly on screen.
    const QRect screen = panel.screen()->availableGeometry();
    panel.move(screen.topLeft() + QPoint(40, 0));
    QTRY_COMPARE(panel.geometry().top(), screen.top());
    QVERIFY2(screen.contains(panel.geometry()),
             qPrintable(QStringLiteral("%1 > %2").arg(panel.height()).arg(screen.height())));
    for (const QString& name :
         {QStringLiteral("selectedLastChecked"), QStringLiteral("selectedStaleLine"),
          QStringLiteral("errorLine"), QStringLiteral("errorHint"), QStringLiteral("quitButton")})
        QVERIFY2(inside(panel.findChild<QWidget*>(name), &panel), qPrintable(name));
    RowFrame* row = rowOf(panel, web);
    auto* mark = row->findChild<QLabel*>(QStringLiteral("rowStaleMark"));
    QVERIFY(inside(mark, row));
    QCOMPARE(mark->text(), QStringLiteral("unreachable since 10:47"));
    // The health list keeps room for a few rows on a short screen.
    QVERIFY(panel.selectedSection()->area()->height() >= 58);
    QVERIFY(screenshot(QStringLiteral("panel-old-report-%1-x11.png")
                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    panel.hide();

    DiagnosticsView view(*monitor);
    view.resize(760, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* failure = view.findChild<QWidget*>(QStringLiteral("diagnosticsFailure"));
    QVERIFY(inside(failure, &view));
    QVERIFY(inside(view.findChild<QLabel*>(QStringLiteral("diagnosticsReportMark")), &view));
    QVERIFY(screenshot(QStringLiteral("diagnostics-old-report-%1-x11.png")
                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    view.hide();
    QApplication::setPalette(before);
}

void PanelOnScreenTest::hugeErrorIsCutButKeptWhole_data()
{
    // A banner sent with carriage returns, and a line of 2,000 characters with no space in it.
    QString banner;
    for (int i = 0; i < 40; ++i)
        banner +=
            QStringLiteral("@ WARNING line %1 of a changed host key, wider than the panel\r\n")
                .arg(i);
    banner += QStringLiteral("Host key verification failed.\r\n");
    const QString word = QStringLiteral("x").repeated(1990) + QStringLiteral("\rEND-OF-IT");

    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("hadReport");
    QTest::newRow("banner, never reached") << banner << false;
    QTest::newRow("banner, after a report") << banner << true;
    QTest::newRow("one long word, never reached") << word << false;
    QTest::newRow("one long word, after a report") << word << true;
}

void PanelOnScreenTest::hugeErrorIsCutButKeptWhole()
{
    QFETCH(QString, error);
    QFETCH(bool, hadReport);
    QString whole = error;
    whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    whole.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    if (!hadReport)
        fx.setFailing(web.name, error);
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    if (hadReport) {
        fx.setFailing(web.name, error);
        monitor->refresh(web.id);
        QVERIFY(settle(*monitor));
    }
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    QCoreApplication::sendPostedEvents();

    // The window keeps its width on the X server, and holds every line of every error text.
    const QByteArray info = runTool(QStringLiteral("xwininfo"),
                                    {QStringLiteral("-id"), QString::number(panel.winId())});
    QVERIFY2(info.contains("Width: " + QByteArray::number(MonitorMenuView::panelWidth) + '\n'),
             info.constData());
    QStringList names{QStringLiteral("errorLine")};
    if (!hadReport)
        names << QStringLiteral("noReportText");
    for (const QString& name : std::as_const(names)) {
        auto* label = panel.findChild<QLabel*>(name);
        QVERIFY2(label && label->isVisible(), qPrintable(name));
        QVERIFY2(inside(label, &panel), qPrintable(name));
        QVERIFY(label->height() >= label->sizeHint().height());
        const QStringList shown = label->text().split(QLatin1Char('\n'));
        for (const QString& line : shown)
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                     qPrintable(name + QStringLiteral(": ") + line));
        QVERIFY(!label->text().contains(QLatin1Char('\r')));
        // The whole error is one hover away, without carriage returns.
        QVERIFY(label->toolTip().contains(QStringLiteral("END-OF-IT")) ||
                label->toolTip().contains(QStringLiteral("line 39 of a changed host key")));
        QVERIFY(!label->toolTip().contains(QLatin1Char('\r')));
        QCOMPARE(label->accessibleDescription(), whole);
    }
    QVERIFY(panel.height() <= panel.screen()->availableGeometry().height());
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("quitButton")), &panel));

    // Copied whole from the row's menu, line feeds only.
    RowFrame* row = rowOf(panel, web);
    QVERIFY(row);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                            row->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(row, &event);
    QTRY_VERIFY(panel.openMenu());
    trigger(panel.openMenu(), QStringLiteral("Copy Error Details"));
    QCOMPARE(QApplication::clipboard()->text(), whole);
    if (QString(QTest::currentDataTag()) == QLatin1String("banner, after a report"))
        QVERIFY(screenshot(QStringLiteral("panel-banner-error-x11.png")));
}

void PanelOnScreenTest::hugeReportStaysScrollable()
{
    constexpr int count = 20000;
    HealthReport big = report(HealthStatus::warn, count, 7200);
    big.services.emplace();
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        big.groups.append({QStringLiteral("group-") + n, HealthStatus::ok, {}});
        big.checks.append({QStringLiteral("check-") + n, HealthStatus::ok, QStringLiteral("ok"),
                           QStringLiteral("group-") + n});
        big.services->append({QStringLiteral("svc-") + n.rightJustified(5, QLatin1Char('0')),
                              QStringLiteral("running"), QStringLiteral("active (running)")});
    }
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, big);
    auto monitor = fx.make({web});
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(settle(*monitor));
    QVERIFY2(monitor->results().value(web.id).report, "the report arrives whole");

    SelectedHealthModel* model = panel.selectedSection()->model();
    QTRY_COMPARE(model->rowCount(), 3 + 2 * count);
    QListView* view = panel.selectedSection()->healthView();
    QCOMPARE(panel.findChild<QWidget*>(QStringLiteral("selectedScroll"))->height(),
             SelectedServerSection::scrollHeight);
    // The last group can be scrolled to and is then in sight.
    const QModelIndex last = model->index(model->rowCount() - 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            view->scrollToBottom();
            return view->viewport()->rect().contains(view->visualRect(last));
        }(),
        10000);
    QCOMPARE(last.data().toString(), QStringLiteral("group-19999"));
    QTRY_VERIFY(onScreen(panel));
    QVERIFY(screenshot(QStringLiteral("panel-huge-report-x11.png")));
}

void PanelOnScreenTest::keyboard()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("alpha"));
    const ServerProfile b = fx.server(QStringLiteral("beta"));
    auto monitor = fx.make({a, b}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    QTRY_VERIFY(QApplication::activeWindow() == &panel);

    // Tab reaches the first server row.
    for (int i = 0; i < 12 && QApplication::focusWidget() != rowOf(panel, a); ++i) {
        QVERIFY(key(QStringLiteral("Tab")));
        QTest::qWait(50);
    }
    QCOMPARE(QApplication::focusWidget(), rowOf(panel, a));
    QVERIFY(key(QStringLiteral("Down")));
    QTRY_COMPARE(QApplication::focusWidget(), rowOf(panel, b));
    QVERIFY(key(QStringLiteral("Return")));
    QTRY_COMPARE(monitor->selectedID(), b.id);
    QTRY_VERIFY(rowOf(panel, b)->findChild<QLabel*>(QStringLiteral("rowCheckmark")));
    QTRY_COMPARE(QApplication::focusWidget(), rowOf(panel, b));

    for (const QString& menuKey : {QStringLiteral("Menu"), QStringLiteral("shift+F10")}) {
        QVERIFY(key(menuKey));
        QTRY_VERIFY2(panel.openMenu() && panel.openMenu()->isVisible(), qPrintable(menuKey));
        QCOMPARE(panel.openMenu()->actions().first()->text(), QStringLiteral("Show Details"));
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY(!panel.openMenu());
        QVERIFY(onScreen(panel));
    }

    QTRY_VERIFY(QApplication::activeWindow() == &panel);
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_VERIFY(!panel.isVisible());
    QTRY_COMPARE(mapState(panel), QStringLiteral("IsUnMapped"));
}

QTEST_MAIN(PanelOnScreenTest)
#include "PanelOnScreenTest.moc"
