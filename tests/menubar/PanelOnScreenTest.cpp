// The panel on a real X server with a window manager and a tray: what a person sees while the
// monitor redraws it, with long texts, a large font, a long error and a very large report.

#include "GuiFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/diagnostics/DiagnosticsView.h"
#include "gui/panel/ElidedLabel.h"
#include "gui/panel/ErrorText.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/FleetRowDelegate.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/PanelStatusLine.h"
#include "gui/panel/SelectedHealthModel.h"
#include "gui/panel/SelectedServerSection.h"
#include "gui/panel/ServerListView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs a command-line tool to completion and returns its standard output. Any failure, whether no
// start, a crash, a non-zero exit or more than 15 s, yields a text that begins with "<failed: "
// instead. Callers test for that prefix, so a missing tool fails the check rather than hanging it.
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
    // On failure the "<failed" text has no "Map State: " in it, so it is returned as it is and
    // never equals "IsViewable".
    const QByteArray info = runTool(QStringLiteral("xwininfo"),
                                    {QStringLiteral("-id"), QString::number(window.winId())});
    const qsizetype at = info.indexOf("Map State: ");
    if (at < 0)
        return QString::fromUtf8(info);
    // Skips the 11 characters of "Map State: " and takes the rest of that line, for example
    // "IsViewable".
    return QString::fromUtf8(info.mid(at + 11, info.indexOf('\n', at) - at - 11));
}

// Moves the real X pointer onto the widget and clicks there through xdotool, so the event comes
// from the X server the way a person's click does. A negative x means the widget's centre. Button
// 1 is left and 3 is right.
bool click(QWidget* widget, QPoint local = {-1, -1}, int button = 1)
{
    // Only x is tested: any point with a negative x falls back to the centre.
    if (local.x() < 0)
        local = widget->rect().center();
    // xdotool counts device pixels; Qt's positions are scaled by the device pixel ratio.
    const QPoint at = widget->mapToGlobal(local) * widget->devicePixelRatioF();
    // Succeeds when xdotool ran and exited with 0. Whether the click hit the intended widget is
    // left to the caller's later checks.
    return !runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QString::number(button)})
                .startsWith("<failed");
}

// Sends one key press through the X server by its xdotool name, for example "Tab", "shift+F10" or
// "KP_Enter", to whichever window has the X input focus.
bool key(const QString& name)
{
    return !runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name}).startsWith("<failed");
}

// Whether the X server sends keys to the window. Qt's active window can run ahead of it while a
// window manager is still handing the focus back from a closed window.
bool hasInputFocus(const QWidget& window)
{
    // If xdotool fails, the "<failed" text parses as 0, which is no window id, so the answer is
    // false.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")})
               .trimmed()
               .toULongLong() == window.winId();
}

// Grabs the whole root window, so window-manager decorations and the tray are in the picture too.
// The file goes to the build tree's screenshots folder, which is created if needed.
bool screenshot(const QString& name)
{
    const QString dir = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // Lets pending repaints reach the screen before the capture.
    QTest::qWait(300);
    return !runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                               dir + QLatin1Char('/') + name})
                .startsWith("<failed");
}

// The panel as the shell shows it under the tray: a frameless tool window kept on top. Closing
// it is the shell's: tests of that go through CorvaneMonitorApp.
void showAsPopup(MonitorMenuView& panel)
{
    // The flags are set before show(), because changing window flags on a shown widget hides it
    // again.
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Puts the panel 40 px right of and 40 px below the top-left corner of the area not taken by
    // panels or docks.
    panel.move(QApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(40, 40));
    panel.show();
    panel.raise();
    // Asks for keyboard focus. The window manager may grant it later, so tests that type wait on
    // hasInputFocus or activeWindow first.
    panel.activateWindow();
}

bool onScreen(const MonitorMenuView& panel)
{
    // Both sides must agree: Qt has the window exposed, and the X server reports it viewable. The
    // X server query runs only when Qt's side already holds.
    return panel.windowHandle() && panel.windowHandle()->isExposed() &&
           mapState(panel) == QLatin1String("IsViewable");
}

// The widget lies wholly inside the visible part of `within`.
bool inside(QWidget* widget, QWidget* within)
{
    // A null or hidden widget counts as not inside, so a missing child found by name fails the
    // check too.
    if (!widget || !widget->isVisible())
        return false;
    // Both rectangles are mapped into the top-level window's coordinates, so `within` can be a
    // nested widget such as a scroll area's viewport.
    const QRect box(widget->mapTo(within->window(), QPoint()), widget->size());
    const QRect area(within->mapTo(within->window(), QPoint()), within->size());
    return area.contains(box);
}

// Starts from the style's standard palette, so roles left unset keep sensible values. It then
// gives window, button and alternate-base one background colour, a darker one to base, and one
// light colour to all three text roles.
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

// The dark palette for the rest of the scope when asked for; the one before comes back after.
[[nodiscard]] auto darkWhile(bool dark)
{
    // The current palette is captured even when nothing is changed, so the guard always puts back
    // what was there before.
    const QPalette before = QApplication::palette();
    if (dark)
        QApplication::setPalette(darkPalette());
    // The guard restores the palette when it goes out of scope. Discarding the returned value
    // would restore it at once, hence [[nodiscard]].
    return qScopeGuard([before] { QApplication::setPalette(before); });
}

// The window's rectangle as the X server has it, in device pixels.
QRect xGeometry(const QWidget& window)
{
    const QByteArray info = runTool(QStringLiteral("xwininfo"),
                                    {QStringLiteral("-id"), QString::number(window.winId())});
    // Finds a label such as "Width:" in xwininfo's output and parses the rest of that line as an
    // integer. It yields -1 when the label is absent, for example when the tool failed.
    const auto field = [&](const QByteArray& name) {
        const qsizetype at = info.indexOf(name);
        return at < 0 ? -1
                      : info.mid(at + name.size(), info.indexOf('\n', at) - at - name.size())
                            .trimmed()
                            .toInt();
    };
    // xwininfo gives the corner and size, which fill QRect's x, y, width and height in that order.
    return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
            field("Height:")};
}

// Picks a menu entry the way a person does: the pointer on it, then a click.
bool choose(QMenu* menu, const QString& text)
{
    // Only an exact text match counts, and the first match wins. With no match nothing is clicked
    // and the result is false.
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return click(menu, menu->actionGeometry(action).center());
    return false;
}

// A server's row in the panel's list: where it is painted and what it paints there.
struct Row
{
    // The list the row belongs to. It is null in a default-built Row.
    ServerListView* list = nullptr;
    // May be invalid when the server is not in the list, for example when a filter hides it.
    QModelIndex index;

    // A Row is usable only when it has a list and the index is valid. Tests check this before
    // calling rect() or parts().
    explicit operator bool() const { return list && index.isValid(); }
    // In the list's viewport.
    [[nodiscard]] QRect rect() const { return list->visualRect(index); }
    // Asks the list's row delegate to lay out the row's parts (icon, name, marks and so on) in the
    // row's current rectangle, the same layout that painting uses.
    [[nodiscard]] FleetRowDelegate::RowLayout parts() const
    {
        return list->rowDelegate()->layout(rect(), index);
    }
    [[nodiscard]] bool hasFocus() const
    {
        // Needs both the keyboard focus on the list and the row as current. A current row in an
        // unfocused list does not count.
        return list->hasFocus() && list->currentIndex() == index;
    }
    // A part is painted within the row, and the row within the list's viewport.
    [[nodiscard]] bool shows(const QRect& part) const
    {
        // An empty part rectangle means the delegate left the part out, so it fails. A row
        // scrolled partly out of the viewport also fails.
        return !part.isEmpty() && rect().contains(part) && list->viewport()->rect().contains(part);
    }
};

// Looks a server up by profile id in the panel's list.
Row rowOf(MonitorMenuView& panel, const ServerProfile& profile)
{
    // Handles events queued by earlier changes first, so the list's model and layout are current
    // when the index and its rectangle are read.
    QCoreApplication::sendPostedEvents();
    return {panel.serverList(), panel.serverList()->indexOfServer(profile.id)};
}

bool click(const Row& row, QPoint local = {-1, -1}, int button = 1)
{
    const QRect rect = row.rect();
    // A given point is relative to the row's top-left corner; the default is the row's centre.
    // Both are first placed in viewport coordinates, then clicked through X.
    return click(row.list->viewport(), local.x() < 0 ? rect.center() : rect.topLeft() + local,
                 button);
}

// A context menu asked for with the mouse, as a right click sends it.
void sendMenuEvent(const Row& row, QPoint local)
{
    // The position is in the viewport's coordinates, and the global one is derived from it. No
    // real pointer moves, unlike a click through xdotool.
    const QPoint at = row.rect().topLeft() + local;
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, row.list->viewport()->mapToGlobal(at));
    // Delivered at once and straight to the viewport, so the panel's menu handling runs before
    // this returns.
    QApplication::sendEvent(row.list->viewport(), &event);
}

} // namespace

// Tests of the panel and the application's windows on a real X server. Each slot builds its own
// fixture and shell, drives the windows with real X input, and checks what the X server and the
// widgets report, saving screenshots along the way. Slots ending in _data supply the rows for the
// slot of the same name.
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
    void largeFleetFilter_data();
    void largeFleetFilter();
    void rowMenuLeavesNoRowShaded();
    void returnAndSpacePressTheFocusedButton_data();
    void returnAndSpacePressTheFocusedButton();
    void escapeClosesWindowsWithoutEdits();
    void firstStartOffersSetUp();
    void openSshSession_data();
    void openSshSession();
    void fitsTheAvailableArea();
    void notificationClickShowsTheServer();
    void problemsWindowOnScreen_data();
    void problemsWindowOnScreen();
};

void PanelOnScreenTest::initTestCase()
{
    // Every other slot relies on xwininfo, xdotool and import talking to an X server, so the whole
    // run stops here under any other Qt platform.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run through with_x11.sh, which gives an X server");
}

void PanelOnScreenTest::staysOnScreenThroughRedraws()
{
    // Three servers, one warning, and a refresh interval of one fake minute, so timer ticks happen
    // during the test.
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
    // The height on first showing is the reference that every later redraw must keep.
    const int height = panel.height();

    // Each redraw, with a refresh held open so the spinner state is seen too.
    const auto check = [&](const char* what) {
        // Each step must leave the window mapped and viewable on the X server and its height
        // unchanged.
        QVERIFY2(onScreen(panel), what);
        QVERIFY2(panel.height() == height, what);
    };
    // Holding beta's reply keeps its refresh running, so the spinner can be checked before release
    // lets it finish.
    fx.hold(b.name);
    QVERIFY(click(panel.findChild<QToolButton*>(QStringLiteral("refreshAllButton"))));
    QTRY_VERIFY(monitor->results().value(b.id).refreshing);
    // The spinner must be painted within the row and viewport while the refresh is running, not
    // just flagged in the results.
    QTRY_VERIFY(rowOf(panel, b).shows(rowOf(panel, b).parts().spinner));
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
    // Entry 1 of the chooser's menu is expected to be beta, the second of the three servers; the
    // selectedID check below confirms it.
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
    sendMenuEvent(rowOf(panel, a), QPoint(20, 10));
    trigger(panel.openMenu(), QStringLiteral("Show Details"));
    QVERIFY(panel.sheet());
    QVERIFY(QTest::qWaitForWindowExposed(panel.sheet()));
    sendMenuEvent(rowOf(panel, a), QPoint(20, 10));
    trigger(panel.openMenu(), QStringLiteral("Refresh Server"));
    QVERIFY(settle(*monitor));
    QTest::qWait(100);
    check("Refresh Server");
    // The refresh must not unmap the sheet either.
    QVERIFY(mapState(*panel.sheet()) == QLatin1String("IsViewable"));

    // Timer ticks: each one refreshes every server and redraws.
    const QDateTime before = monitor->results().value(a.id).lastChecked.value_or(QDateTime());
    QTRY_VERIFY_WITH_TIMEOUT(
        monitor->results().value(a.id).lastChecked.value_or(QDateTime()) > before, 10000);
    QVERIFY(settle(*monitor));
    QTest::qWait(100);
    check("timer tick");
    // The sheet must also survive the tick. It is closed at the end so it does not outlive this
    // test.
    QVERIFY(mapState(*panel.sheet()) == QLatin1String("IsViewable"));
    QVERIFY(screenshot(QStringLiteral("panel-after-refresh-x11.png")));
    panel.sheet()->close();
}

void PanelOnScreenTest::longNamesInALargeFont()
{
    // The application font is enlarged before the fixture and panel are built, so every widget
    // starts in 12 pt. It is put back at the end.
    const QFont original = QApplication::font();
    QFont large = original;
    large.setPointSize(12);
    QApplication::setFont(large);
    GuiFixture fx;
    const QString longName =
        QStringLiteral("a-server-with-a-very-long-display-name-in-the-rack-r17-n60");
    // The name is 58 characters, and with "xx" appended the server's name is 60.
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
    // The panel keeps its fixed width however long the name is.
    QCOMPARE(panel.width(), MonitorMenuView::panelWidth);

    for (const ServerProfile& p : {wide, other}) {
        const Row row = rowOf(panel, p);
        QVERIFY(row);
        // No row may be wider than the viewport, which would call for a horizontal scroll bar.
        QVERIFY2(row.rect().width() <= row.list->viewport()->width(), qPrintable(p.name));
        QVERIFY(row.shows(row.parts().icon));
        QVERIFY(row.shows(row.parts().name));
    }
    const Row row = rowOf(panel, wide);
    QVERIFY(row.shows(row.parts().summary));
    QVERIFY(row.shows(row.parts().checkmark));
    QVERIFY(row.shows(row.parts().uptime));
    // The name gives way to the counts and the check mark, and ends in "…".
    QVERIFY(row.parts().name.right() < row.parts().summary.left());
    // Only the painted text is shortened: the model's NameRole still holds the full 60-character
    // name, and a short name like "db" is painted unchanged.
    QVERIFY(row.parts().nameShown.endsWith(QString::fromUtf8("…")));
    QCOMPARE(row.index.data(FleetModel::NameRole).toString(), wide.name);
    QCOMPARE(rowOf(panel, other).parts().nameShown, other.name);
    auto* heading = panel.findChild<ElidedLabel*>(QStringLiteral("selectedHeading"));
    // The section heading above the selected server is shortened too, rather than widening the
    // panel.
    QVERIFY(heading->isElided());
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("refreshSelectedButton")), &panel));
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("quitButton")), &panel));
    // The fleet's counts are read whole, beside the Problems button rather than under it.
    auto* summary = panel.findChild<QLabel*>(QStringLiteral("summaryLine"));
    auto* problems = panel.findChild<QToolButton*>(QStringLiteral("problemsButton"));
    QVERIFY(inside(problems, &panel));
    QVERIFY(summary->geometry().right() < problems->geometry().left());
    // Measures the summary text wrapped into the label's own contents size. If the label's
    // contents are smaller than that in either direction, part of the counts would be cut off.
    const QRect needed = summary->fontMetrics().boundingRect(
        QRect(QPoint(), summary->contentsRect().size()), Qt::TextWordWrap, summary->text());
    QVERIFY2(summary->contentsRect().width() >= needed.width() &&
                 summary->contentsRect().height() >= needed.height(),
             qPrintable(QStringLiteral("%1 needs %2x%3 in %4x%5")
                            .arg(summary->text())
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(summary->contentsRect().width())
                            .arg(summary->contentsRect().height())));
    QVERIFY(screenshot(QStringLiteral("panel-long-name-12pt-x11.png")));
    // Hidden before the font is restored, so the panel is not relaid out in the old font after the
    // test.
    panel.hide();
    QApplication::setFont(original);
}

void PanelOnScreenTest::longErrorStaysBounded()
{
    // A 15-line error: three banner lines, eleven lines wider than the panel, and the final
    // verdict line, with a newline at the end.
    QStringList lines = {
        QStringLiteral("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"),
        QStringLiteral("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @"),
        QStringLiteral("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@")};
    // Lines are numbered 4 to 14, following the three banner lines.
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
    // Only MonitorMenuView::errorLines lines are shown, and the last of them is the verdict. The
    // cut keeps the end of the error, and the trailing newline leaves no empty last line.
    QCOMPARE(shown.size(), MonitorMenuView::errorLines);
    QCOMPARE(shown.last(), QStringLiteral("Host key verification failed."));
    // Whole on screen: the label has the height its lines need, and the panel holds it.
    QVERIFY(line->height() >= line->sizeHint().height());
    QVERIFY(inside(line, &panel));
    // The panel stays within the screen's free area and below 800 px, however many lines the error
    // had.
    QVERIFY(panel.height() <= panel.screen()->availableGeometry().height());
    QVERIFY(panel.height() < 800);
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("quitButton")), &panel));
    QVERIFY(screenshot(QStringLiteral("panel-long-error-x11.png")));
}

void PanelOnScreenTest::oldReportOnScreen_data()
{
    // Each data row runs the test once, in the default palette and in the dark one.
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void PanelOnScreenTest::oldReportOnScreen()
{
    // A fleet whose selected server failed after its report, with the extra lines that brings:
    // the panel and the diagnostics window as a person sees them.
    QFETCH(bool, dark);
    // Held to the end of the test, so the panel and the diagnostics window are both drawn in the
    // chosen palette.
    const auto palette = darkWhile(dark);
    GuiFixture fx;
    // A fixed clock makes the times shown in the panel, and the stale mark checked below, the same
    // on every run.
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    const ServerProfile web = fx.server(QStringLiteral("web-01"));
    const ServerProfile db = fx.server(QStringLiteral("db-01"));
    const ServerProfile cache = fx.server(QStringLiteral("cache-01"));
    HealthReport r = report(HealthStatus::warn, 19, 86400 * 12);
    // Two checks in two groups, one of them warning. They give the report content that stays on
    // show after the server fails.
    r.checks = {HealthCheck{QStringLiteral("swap"), HealthStatus::warn, QStringLiteral("80% used"),
                            QStringLiteral("System")},
                HealthCheck{QStringLiteral("disk /"), HealthStatus::ok, QStringLiteral("41% used"),
                            QStringLiteral("Storage")}};
    r.groups = {
        HealthGroup{QStringLiteral("System"), HealthStatus::warn, {QStringLiteral("swap")}}};
    fx.setReport(web.name, r);
    auto monitor = fx.make({web, db, cache}, web.id);
    QVERIFY(settle(*monitor));
    // The report is taken first; five minutes later the server refuses connections. Two more
    // minutes pass before the panel opens, so it shows an old report beside a recent failure.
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
    // y offset 0 puts the panel's top on the free area's top edge. The compare waits for the
    // window manager to place it there.
    panel.move(screen.topLeft() + QPoint(40, 0));
    QTRY_COMPARE(panel.geometry().top(), screen.top());
    QVERIFY2(screen.contains(panel.geometry()),
             qPrintable(QStringLiteral("%1 > %2").arg(panel.height()).arg(screen.height())));
    // The lines this state adds, and the quit button below them, must all be inside the panel's
    // bounds.
    for (const QString& name :
         {QStringLiteral("selectedSince"), QStringLiteral("selectedLastChecked"),
          QStringLiteral("selectedStaleLine"), QStringLiteral("errorLine"),
          QStringLiteral("errorHint"), QStringLiteral("quitButton")})
        QVERIFY2(inside(panel.findChild<QWidget*>(name), &panel), qPrintable(name));
    const Row row = rowOf(panel, web);
    QVERIFY(row.shows(row.parts().staleMark));
    // The failure came five minutes after the 10:42 start, so the mark reads 10:47.
    QCOMPARE(row.index.data(FleetModel::StaleMarkRole).toString(),
             QStringLiteral("unreachable since 10:47"));
    // The health list keeps room for a few rows on a short screen.
    QVERIFY(panel.selectedSection()->area()->height() >= 58);
    const QSize size = panel.screen()->size();
    // The file name carries the palette and the screen size, for example "light-1280x800-x11.png",
    // so runs on different screens do not overwrite each other.
    const QString shot = QStringLiteral("%1-%2x%3-x11.png")
                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                             .arg(size.width())
                             .arg(size.height());
    QVERIFY(screenshot(QStringLiteral("panel-old-report-") + shot));
    panel.hide();

    // The diagnostics window for the same monitor must show both the failure and the mark on the
    // old report.
    DiagnosticsView view(*monitor);
    view.resize(760, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* failure = view.findChild<QWidget*>(QStringLiteral("diagnosticsFailure"));
    QVERIFY(inside(failure, &view));
    QVERIFY(inside(view.findChild<QLabel*>(QStringLiteral("diagnosticsReportMark")), &view));
    QVERIFY(screenshot(QStringLiteral("diagnostics-old-report-") + shot));
    view.hide();
}

void PanelOnScreenTest::hugeErrorIsCutButKeptWhole_data()
{
    // A banner sent with carriage returns, and a line of 2,000 characters with no space in it.
    QString banner =
        QStringLiteral("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n");
    // Forty numbered lines, 0 to 39, each ending in a carriage return and line feed, between the
    // header line and the verdict line.
    for (int i = 0; i < 40; ++i)
        banner +=
            QStringLiteral("@ WARNING line %1 of a changed host key, wider than the panel\r\n")
                .arg(i);
    banner += QStringLiteral("Host key verification failed.\r\n");
    // 1,990 "x" characters, a lone carriage return and the 9 characters of "END-OF-IT" come to
    // 2,000. The lone carriage return must be read as a line break too.
    const QString word = QStringLiteral("x").repeated(1990) + QStringLiteral("\rEND-OF-IT");

    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("hadReport");
    // Each text runs twice: when the server never answered, and when it failed after a report.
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
    // CRLF pairs become one line feed before lone carriage returns are replaced. In the other
    // order, each CRLF would turn into two line feeds.
    whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    whole.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    // Failing before make() means the first check fails, so no report ever exists. Otherwise the
    // first check succeeds and the failure comes with a later refresh.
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
    // xwininfo must list the exact panel width followed by a line end, so a wider window, as the
    // 2,000-character word could cause, fails.
    QVERIFY2(info.contains("Width: " + QByteArray::number(MonitorMenuView::panelWidth) + '\n'),
             info.constData());
    QStringList names{QStringLiteral("errorLine")};
    // Only a server that never reached a report also shows the noReportText label, which carries
    // the error too.
    if (!hadReport)
        names << QStringLiteral("noReportText");
    for (const QString& name : std::as_const(names)) {
        auto* label = panel.findChild<QLabel*>(name);
        QVERIFY2(label && label->isVisible(), qPrintable(name));
        QVERIFY2(inside(label, &panel), qPrintable(name));
        QVERIFY(label->height() >= label->sizeHint().height());
        const QStringList shown = label->text().split(QLatin1Char('\n'));
        // No shown line may be wider than the label's contents. The unbroken word must therefore
        // be cut or broken rather than widen the label.
        for (const QString& line : shown)
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                     qPrintable(name + QStringLiteral(": ") + line));
        QVERIFY(!label->text().contains(QLatin1Char('\r')));
        // The whole error is one hover away, without carriage returns.
        QVERIFY(label->toolTip().contains(QStringLiteral("END-OF-IT")) ||
                label->toolTip().contains(QStringLiteral("line 39 of a changed host key")));
        QVERIFY(!label->toolTip().contains(QLatin1Char('\r')));
        // The accessible description carries the whole error with line feeds only, exactly as
        // normalised above.
        QCOMPARE(label->accessibleDescription(), whole);
    }
    QVERIFY(panel.height() <= panel.screen()->availableGeometry().height());
    QVERIFY(inside(panel.findChild<QToolButton*>(QStringLiteral("quitButton")), &panel));
    // The advice is ours and short: it shows whole (the command it names must not be cut).
    for (const char* name : {"errorHint", "noReportHint"}) {
        auto* hint = panel.findChild<ErrorText*>(QLatin1String(name));
        // The hints appear only in some states. A missing or hidden one is skipped, not failed.
        if (!hint || !hint->isVisible())
            continue;
        static const QRegularExpression space(QStringLiteral("\\s+"));
        // Whitespace is removed from both sides, so line breaks added by wrapping do not count,
        // but any cut text does.
        QCOMPARE(hint->text().remove(space), QString(hint->fullText()).remove(space));
    }
    // Every error and advice line can be brought into view above the commands: none hides
    // under them for want of a scroll bar.
    auto* scroll = panel.findChild<QScrollArea*>(QStringLiteral("panelScroll"));
    QVERIFY(scroll);
    // Taller content than the viewport is fine as long as the vertical scroll bar is there to
    // reach it.
    if (scroll->widget()->height() > scroll->viewport()->height())
        QVERIFY2(scroll->verticalScrollBar()->isVisible(), "content cut off without a scroll bar");
    for (const char* name : {"errorLine", "noReportText", "errorHint", "noReportHint"}) {
        auto* label = panel.findChild<QLabel*>(QLatin1String(name));
        if (!label || !label->isVisible())
            continue;
        // Zero margins: the label alone must fit the viewport once scrolled to. The posted events
        // let the scroll take effect before measuring.
        scroll->ensureWidgetVisible(label, 0, 0);
        QCoreApplication::sendPostedEvents();
        QVERIFY2(scroll->viewport()->rect().contains(
                     QRect(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size())),
                 name);
    }

    // Copied whole from the row's menu, line feeds only.
    const Row row = rowOf(panel, web);
    QVERIFY(row);
    sendMenuEvent(row, QPoint(20, 10));
    QTRY_VERIFY(panel.openMenu());
    // The menu entry copies the error to the clipboard. The copy must equal the normalised full
    // text, not the shortened label.
    trigger(panel.openMenu(), QStringLiteral("Copy Error Details"));
    QCOMPARE(QApplication::clipboard()->text(), whole);
    // Only one data row saves a picture, so the four rows do not write the same file.
    if (QString(QTest::currentDataTag()) == QLatin1String("banner, after a report"))
        QVERIFY(screenshot(QStringLiteral("panel-banner-error-x11.png")));
}

void PanelOnScreenTest::hugeReportStaysScrollable()
{
    // 20,000 entries each of groups, checks and services, one check per group.
    constexpr int count = 20000;
    HealthReport big = report(HealthStatus::warn, count, 7200);
    big.services.emplace();
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        big.groups.append({QStringLiteral("group-") + n, HealthStatus::ok, {}});
        big.checks.append({QStringLiteral("check-") + n, HealthStatus::ok, QStringLiteral("ok"),
                           QStringLiteral("group-") + n});
        // Service names are padded to five digits, for example "svc-00042", so they sort in number
        // order as text.
        big.services->append({QStringLiteral("svc-") + n.rightJustified(5, QLatin1Char('0')),
                              QStringLiteral("running"), QStringLiteral("active (running)")});
    }
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, big);
    auto monitor = fx.make({web});
    // The panel is shown before settle(), so the huge report arrives while the panel is open and
    // drawn.
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(settle(*monitor));
    QVERIFY2(monitor->results().value(web.id).report, "the report arrives whole");

    SelectedHealthModel* model = panel.selectedSection()->model();
    // The test expects two rows per group plus three more, 40,003 rows in all.
    QTRY_COMPARE(model->rowCount(), 3 + 2 * count);
    QListView* view = panel.selectedSection()->healthView();
    // The health area keeps its fixed height however many rows there are; the list scrolls inside
    // it.
    QCOMPARE(panel.findChild<QWidget*>(QStringLiteral("selectedScroll"))->height(),
             SelectedServerSection::scrollHeight);
    // The last group can be scrolled to and is then in sight.
    const QModelIndex last = model->index(model->rowCount() - 1);
    // The lambda runs on each retry, so scrollToBottom is called again until the list's layout of
    // 40,003 rows allows the last row into view, within 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            view->scrollToBottom();
            return view->viewport()->rect().contains(view->visualRect(last));
        }(),
        10000);
    // The last row is the last group's name, so nothing was dropped from the end of the report.
    QCOMPARE(last.data().toString(), QStringLiteral("group-19999"));
    QTRY_VERIFY(onScreen(panel));
    QVERIFY(screenshot(QStringLiteral("panel-huge-report-x11.png")));
}

void PanelOnScreenTest::keyboard()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("alpha"));
    const ServerProfile b = fx.server(QStringLiteral("beta"));
    // Through the shell: Escape in a menu closes the menu, Escape on the panel the panel.
    CorvaneMonitorApp shell(fx.make({a, b}, a.id), CorvaneMonitorApp::TrayMode::forceTray);
    ServerMonitor* monitor = &shell.monitor();
    QVERIFY(settle(*monitor));
    MonitorMenuView& panel = *shell.panel();
    shell.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    QTRY_VERIFY(QApplication::activeWindow() == &panel);
    // Waits for the X server's focus as well as Qt's, since the keys below go to whichever window
    // X says has it.
    QTRY_VERIFY(hasInputFocus(panel));

    // Tab reaches the first server row.
    for (int i = 0; i < 12 && QApplication::focusWidget() != panel.serverList(); ++i) {
        QVERIFY(key(QStringLiteral("Tab")));
        QTest::qWait(50);
    }
    QCOMPARE(QApplication::focusWidget(), panel.serverList());
    QTRY_VERIFY(rowOf(panel, a).hasFocus());
    QVERIFY(key(QStringLiteral("Down")));
    QTRY_VERIFY(rowOf(panel, b).hasFocus());
    // Return selects the focused row: beta gets the check mark and keeps the focus.
    QVERIFY(key(QStringLiteral("Return")));
    QTRY_COMPARE(monitor->selectedID(), b.id);
    QTRY_VERIFY(rowOf(panel, b).shows(rowOf(panel, b).parts().checkmark));
    QTRY_VERIFY(rowOf(panel, b).hasFocus());

    // Both the Menu key and Shift+F10 must open the focused row's menu, with Show Details first.
    // Escape closes only the menu, and the panel stays mapped.
    for (const QString& menuKey : {QStringLiteral("Menu"), QStringLiteral("shift+F10")}) {
        QVERIFY(key(menuKey));
        QTRY_VERIFY2(panel.openMenu() && panel.openMenu()->isVisible(), qPrintable(menuKey));
        QCOMPARE(panel.openMenu()->actions().first()->text(), QStringLiteral("Show Details"));
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY(!panel.openMenu());
        QVERIFY(onScreen(panel));
    }

    // Focus may still be coming back from the closed menu; keys sent before X gives it back would
    // go elsewhere.
    QTRY_VERIFY(QApplication::activeWindow() == &panel);
    QTRY_VERIFY(hasInputFocus(panel));
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_VERIFY(!panel.isVisible());
    // Closing means the X window is unmapped, not just hidden in Qt's view.
    QTRY_COMPARE(mapState(panel), QStringLiteral("IsUnMapped"));
}

void PanelOnScreenTest::largeFleetFilter_data()
{
    // Run once in the default palette and once in the dark one.
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// With 300 servers the list shows three: typing finds one by name or host, Down goes into what
// is left, Escape clears the filter and then closes the panel.
void PanelOnScreenTest::largeFleetFilter()
{
    QFETCH(bool, dark);
    const auto palette = darkWhile(dark);
    GuiFixture fx;
    QList<ServerProfile> servers;
    for (int i = 0; i < 300; ++i) {
        // A tenth of them checked: enough for every kind of row, few ssh runs.
        ServerProfile p =
            fx.server(QStringLiteral("web-%1").arg(i, 3, 10, QLatin1Char('0')), i % 10 == 0);
        // The one name that matches a typed "bill", at row 123.
        if (i == 123)
            p.name = QStringLiteral("Billing DB");
        servers.append(p);
    }
    // The fake ssh answers by name; the hosts all are loopback, so one gets an ssh alias.
    servers[200].host = QStringLiteral("db-replica.lan");
    // Every twentieth server gets a report. Those whose index divides by 3 (0, 60, 120, 180, 240)
    // warn and the rest are fine.
    for (int i = 0; i < 300; i += 20)
        fx.setReport(servers.at(i).name, report(i % 3 ? HealthStatus::ok : HealthStatus::warn, i));
    // Under the tray, as a person has it: Escape in an empty filter closes the panel there.
    CorvaneMonitorApp shell(fx.make(servers, servers.at(0).id),
                            CorvaneMonitorApp::TrayMode::forceTray);
    ServerMonitor* monitor = &shell.monitor();
    // Up to 120 s, since 300 servers are checked before the panel opens.
    QVERIFY(settle(*monitor, 120000));
    MonitorMenuView& panel = *shell.panel();
    shell.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));
    QTRY_VERIFY(QApplication::activeWindow() == &panel);
    QTRY_VERIFY(hasInputFocus(panel));
    auto* filter = panel.findChild<QLineEdit*>(QStringLiteral("serverFilter"));
    QVERIFY(filter && filter->isVisible());
    QVERIFY(inside(filter, &panel));
    ServerListView* list = panel.serverList();
    // With an empty filter the list model holds all 300 rows.
    QCOMPARE(list->model()->rowCount(), 300);

    // Typed into the list, the text goes to the field.
    list->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(list->hasFocus());
    // A letter typed while the list has focus moves to the filter field, which takes the focus, so
    // the following keys land in the field.
    QVERIFY(key(QStringLiteral("b")));
    QTRY_COMPARE(filter->text(), QStringLiteral("b"));
    QTRY_VERIFY(filter->hasFocus());
    // The field then holds "bILL". The test expects "Billing DB" to be the only match, so the
    // filter ignores case.
    QVERIFY(!runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("ILL")})
                 .startsWith("<failed"));
    QTRY_COMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data(FleetModel::NameRole).toString(),
             QStringLiteral("Billing DB"));
    QVERIFY(screenshot(dark ? QStringLiteral("panel-300-filter-dark-x11.png")
                            : QStringLiteral("panel-300-filter-x11.png")));

    // The host matches too; Down goes into the list and Return picks the server.
    filter->clear();
    // "REPLICA" matches no name, only server 200's host "db-replica.lan".
    QVERIFY(!runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("REPLICA")})
                 .startsWith("<failed"));
    QTRY_COMPARE(list->model()->rowCount(), 1);
    // From the field, Down moves the focus into the list at its first row, and Return there
    // selects that server.
    QVERIFY(key(QStringLiteral("Down")));
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(list->currentIndex().row(), 0);
    QVERIFY(key(QStringLiteral("Return")));
    QTRY_COMPARE(monitor->selectedID(), servers.at(200).id);

    // Escape in a filter that holds text clears it; in an empty one it closes the panel.
    filter->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(filter->hasFocus());
    // The first Escape only clears the text and brings all 300 rows back; the panel must still be
    // visible.
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_COMPARE(filter->text(), QString());
    QTRY_COMPARE(list->model()->rowCount(), 300);
    QVERIFY(panel.isVisible());
    if (!dark)
        QVERIFY(screenshot(QStringLiteral("panel-300-x11.png")));
    // The second Escape, with the field empty, goes to the shell and closes the panel.
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_VERIFY(!panel.isVisible());
}

// Whether the row is drawn with the hover shade: its left margin differs from the window's colour.
bool shaded(const Row& row)
{
    // The grab is in device pixels, so the margin offset is scaled by the device pixel ratio. The
    // sample point is 6 logical pixels in, halfway down the row.
    const QImage image = row.list->viewport()->grab(row.rect()).toImage();
    const QPoint inMargin(int(6 * row.list->devicePixelRatioF()), image.height() / 2);
    return image.pixelColor(inMargin) != row.list->palette().color(QPalette::Window);
}

// Checks that a right-clicked row does not stay painted as hovered after its menu closes and the
// pointer has moved on.
void PanelOnScreenTest::rowMenuLeavesNoRowShaded()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("alpha"));
    const ServerProfile b = fx.server(QStringLiteral("beta"));
    const ServerProfile c = fx.server(QStringLiteral("gamma"));
    auto monitor = fx.make({a, b, c}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(onScreen(panel));

    // Moves the real X pointer without clicking, scaled to device pixels as click() does.
    const auto moveTo = [](QWidget* widget, QPoint local) {
        const QPoint at = widget->mapToGlobal(local) * widget->devicePixelRatioF();
        return !runTool(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
                    .startsWith("<failed");
    };
    // Each context menu takes the pointer from its row and is closed away from it; the right
    // click leaves the keyboard focus on the last row. With the pointer then resting on c, row a
    // is neither hovered nor focused, and must not look it.
    for (const ServerProfile& profile : {a, b}) {
        // Button 3 is a right click. The pointer is then moved into the menu near its bottom edge,
        // away from the row, before Escape closes the menu.
        QVERIFY(click(rowOf(panel, profile), {-1, -1}, 3));
        QTRY_VERIFY(panel.openMenu() && panel.openMenu()->isVisible());
        QMenu* menu = panel.openMenu();
        QVERIFY(moveTo(menu, {menu->width() / 2, menu->height() - 4}));
        QTest::qWait(100);
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY(!panel.openMenu() || !panel.openMenu()->isVisible());
    }
    QVERIFY(moveTo(panel.serverList()->viewport(), rowOf(panel, c).rect().center()));
    // The row under the pointer must take the hover shade, and b must keep the keyboard focus from
    // the last right click.
    QTRY_VERIFY(shaded(rowOf(panel, c)));
    QTRY_VERIFY(rowOf(panel, b).hasFocus());
    // Row a was right-clicked first, but it is now neither hovered nor focused, so its margin must
    // match the window colour.
    QVERIFY(!shaded(rowOf(panel, a)));
}

void PanelOnScreenTest::returnAndSpacePressTheFocusedButton_data()
{
    // Each row names an xdotool key, a button's object name, and the window that button asks for.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<AppWindow>("window");
    QTest::newRow("Return on Settings")
        << QStringLiteral("Return") << QStringLiteral("settingsButton") << AppWindow::settings;
    QTest::newRow("keypad Enter on Diagnostics")
        << QStringLiteral("KP_Enter") << QStringLiteral("diagnosticsButton")
        << AppWindow::diagnostics;
    QTest::newRow("Space on Settings")
        << QStringLiteral("space") << QStringLiteral("settingsButton") << AppWindow::settings;
}

void PanelOnScreenTest::returnAndSpacePressTheFocusedButton()
{
    QFETCH(QString, key);
    QFETCH(QString, button);
    // The local QString `key` hides the helper function of the same name, hence the `::key` call
    // below.
    QFETCH(AppWindow, window);
    GuiFixture fx;
    auto monitor = fx.make({fx.server(QStringLiteral("web"))});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(QApplication::activeWindow() == &panel);
    auto* target = panel.findChild<QToolButton*>(button);
    QVERIFY(target);
    // The focus is put on the button directly, so the key press is the only thing that can trigger
    // it.
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    QSignalSpy opened(&panel, &MonitorMenuView::openWindowRequested);
    QVERIFY(::key(key));
    // One key press must ask for exactly one window, the one that button stands for.
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().value<AppWindow>(), window);
    QVERIFY(onScreen(panel));
}

void PanelOnScreenTest::escapeClosesWindowsWithoutEdits()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    CorvaneMonitorApp shell(fx.make({web}, web.id), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    MonitorMenuView* panel = shell.panel();
    shell.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_VERIFY(QApplication::activeWindow() == panel);

    // The sheet over the panel: Escape closes the sheet alone.
    QVERIFY(click(rowOf(*panel, web), QPoint(20, 10), 3));
    QTRY_VERIFY(panel->openMenu() && panel->openMenu()->isVisible());
    QVERIFY(choose(panel->openMenu(), QStringLiteral("Show Details")));
    QTRY_VERIFY(panel->sheet());
    QVERIFY(QTest::qWaitForWindowExposed(panel->sheet()));
    QTRY_VERIFY(QApplication::activeWindow() == panel->sheet());
    QTRY_VERIFY(hasInputFocus(*panel->sheet()));
    QVERIFY(key(QStringLiteral("Escape")));
    // Escape in the sheet closes the sheet alone: sheet() is null again, and the panel stays on
    // screen.
    QTRY_VERIFY(!panel->sheet());
    // Waits longer than the shell's reopen guard before checking, so a late close of the panel
    // would also be caught.
    QTest::qWait(CorvaneMonitorApp::reopenGuardMs + 100);
    QVERIFY(onScreen(*panel));

    // Then the panel; the tray icon's next click opens it again.
    panel->activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == panel);
    QTRY_VERIFY(hasInputFocus(*panel));
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_COMPARE(mapState(*panel), QStringLiteral("IsUnMapped"));
    // The tray's toggle must bring the closed panel back on screen.
    shell.togglePanel();
    QTRY_VERIFY(onScreen(*panel));
    panel->hide();

    // The diagnostics window holds no edits either.
    const AppWindow id = AppWindow::diagnostics;
    shell.openWindow(id);
    // QPointer becomes null when the window object is deleted, so the last check proves that
    // Escape destroyed the window, not merely hid it.
    QPointer<SceneWindow> diagnostics = shell.window(id);
    QVERIFY(diagnostics);
    QVERIFY(QTest::qWaitForWindowExposed(diagnostics));
    QTRY_VERIFY(QApplication::activeWindow() == diagnostics);
    QTRY_VERIFY(hasInputFocus(*diagnostics));
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_VERIFY(!diagnostics);
}

void PanelOnScreenTest::firstStartOffersSetUp()
{
    // Nothing stored: the built-in example stands in. No ssh is wired, so it is never contacted.
    auto monitor = std::make_unique<ServerMonitor>(MonitorSeams{});
    QVERIFY(!monitor->serverListStored());
    QCOMPARE(monitor->servers().size(), 1);
    CorvaneMonitorApp shell(std::move(monitor), CorvaneMonitorApp::TrayMode::forceTray);
    MonitorMenuView* panel = shell.panel();
    shell.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_VERIFY(onScreen(*panel));

    auto* line = panel->findChild<QLabel*>(QStringLiteral("statusLine"));
    QVERIFY(line && line->isVisible());
    // The status line must be the set-up hint, shown as plain text, with a set-up button beside it
    // inside the panel.
    QCOMPARE(line->property("statusKind").toInt(), int(texts::PanelStatusKind::setUpHint));
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QVERIFY(inside(line, panel));
    auto* setUp = panel->findChild<QToolButton*>(QStringLiteral("statusAction"));
    QVERIFY(inside(setUp, panel));
    QCOMPARE(setUp->text(), texts::panelStatusAction(texts::PanelStatusKind::setUpHint));
    QVERIFY(screenshot(QStringLiteral("panel-first-start-x11.png")));

    // The hint's button must open the settings window and have it mapped on the X server.
    QVERIFY(click(setUp));
    const AppWindow id = AppWindow::settings;
    QTRY_VERIFY(shell.window(id));
    QVERIFY(QTest::qWaitForWindowExposed(shell.window(id)));
    QCOMPARE(mapState(*shell.window(id)), QStringLiteral("IsViewable"));
    shell.window(id)->close();

    // A list of the user's own: the hint has done its work.
    ServerProfile own;
    own.name = QStringLiteral("db");
    own.host = QStringLiteral("127.0.0.1");
    own.user = QStringLiteral("ops");
    // Saving a server makes the stored list the user's own, so the hint disappears the next time
    // the panel is shown.
    shell.monitor().save(own);
    QVERIFY(shell.monitor().serverListStored());
    shell.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_VERIFY(!line->isVisibleTo(panel));
    // Ends only once the monitor has no work in flight, so nothing outlives the shell at the end
    // of the test.
    QTRY_VERIFY(shell.monitor().isIdle());
}

void PanelOnScreenTest::openSshSession_data()
{
    // Rows: the menu opened from a server row, from the selected server's heading, and a row where
    // no terminal program exists.
    QTest::addColumn<bool>("fromHeading");
    QTest::addColumn<bool>("terminalThere");
    QTest::newRow("server row") << false << true;
    QTest::newRow("selected server's heading") << true << true;
    QTest::newRow("no terminal") << false << false;
}

void PanelOnScreenTest::openSshSession()
{
    QFETCH(bool, fromHeading);
    QFETCH(bool, terminalThere);
    // A terminal that writes down how it was started, and runs nothing.
    QTemporaryDir dir;
    // The fake terminal writes its arguments, one per line, to this file.
    const QString record = dir.filePath(QStringLiteral("argv"));
    const QString terminal = dir.filePath(QStringLiteral("terminal"));
    {
        QFile script(terminal);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes a .part file and then renames it, so the file appears only when complete and the
        // wait below never reads it half written.
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part'\nmv '%1.part' '%1'\n")
                .arg(record)
                .toUtf8());
    }
    QVERIFY(
        QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // TERMINAL names either the script or a path with nothing there. The guard removes the
    // variable at the end of the test, even on failure.
    qputenv("TERMINAL", (terminalThere ? terminal : dir.filePath(QStringLiteral("none"))).toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("TERMINAL"); });

    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web"));
    // A port and a key file, so the ssh command must carry -p and -i.
    web.port = QStringLiteral("2222");
    web.keyFile = QStringLiteral("~/.ssh/id_web");
    auto monitor = fx.make({web, fx.server(QStringLiteral("db"))}, web.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    showAsPopup(panel);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(QApplication::activeWindow() == &panel);

    if (fromHeading) {
        QWidget* target = panel.findChild<QWidget*>(QStringLiteral("selectedHeadingRow"));
        QVERIFY(target && target->isVisible());
        // Right click at 20 px in, halfway down either the heading row or the server row.
        QVERIFY(click(target, QPoint(20, target->height() / 2), 3));
    } else {
        const Row target = rowOf(panel, web);
        QVERIFY(target);
        QVERIFY(click(target, QPoint(20, target.rect().height() / 2), 3));
    }
    QTRY_VERIFY(panel.openMenu() && panel.openMenu()->isVisible());
    QVERIFY(choose(panel.openMenu(), QStringLiteral("Open SSH Session")));

    auto* line = panel.findChild<QLabel*>(QStringLiteral("statusLine"));
    if (terminalThere) {
        QTRY_VERIFY(QFile::exists(record));
        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The expected command line: "-e", then ssh with the port, the key path with "~" replaced
        // by the home folder, and user@host.
        QCOMPARE(QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("-e"), QStringLiteral("ssh"), QStringLiteral("-p"),
                              QStringLiteral("2222"), QStringLiteral("-i"),
                              QDir::homePath() + QStringLiteral("/.ssh/id_web"),
                              QStringLiteral("tester@127.0.0.1")}));
        // A terminal that started leaves no status line behind.
        QVERIFY(!line->isVisibleTo(&panel));
    } else {
        // Without a terminal, the status line reports that none started, inside the panel, and
        // nothing was written.
        QTRY_VERIFY(line->isVisibleTo(&panel));
        QCOMPARE(line->property("statusKind").toInt(),
                 int(texts::PanelStatusKind::terminalNotStarted));
        QTRY_VERIFY(inside(line, &panel));
        QVERIFY(!QFile::exists(record));
        // It was news for that showing only.
        panel.hide();
        showAsPopup(panel);
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!line->isVisibleTo(&panel));
    }
    QTRY_VERIFY(onScreen(panel));
}

void PanelOnScreenTest::fitsTheAvailableArea()
{
    // A 15-line error, fourteen wide lines and the verdict, on the first of five servers, so the
    // panel is as tall as it gets.
    QStringList lines;
    for (int i = 0; i < 14; ++i)
        lines << QStringLiteral("line %1 of a long ssh error, wider than the panel when shown in "
                                "one piece")
                     .arg(i + 1);
    lines << QStringLiteral("Host key verification failed.");
    GuiFixture fx;
    QList<ServerProfile> servers;
    for (const char* name : {"web", "db", "cache", "mail", "backup"})
        servers.append(fx.server(QString::fromLatin1(name)));
    fx.setFailing(servers.first().name, lines.join(QLatin1Char('\n')));
    CorvaneMonitorApp shell(fx.make(servers, servers.first().id),
                            CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    MonitorMenuView* panel = shell.panel();
    shell.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTRY_VERIFY(onScreen(*panel));
    QVERIFY(panel->findChild<QLabel*>(QStringLiteral("errorLine"))->isVisible());

    QScreen* screen = panel->screen();
    const QRect available = screen->availableGeometry();
    // The positions and sizes are printed in the failure message when a check below does not hold.
    const QString sizes = QStringLiteral("panel %1,%2 %3x%4 in %5,%6 %7x%8")
                              .arg(panel->x())
                              .arg(panel->y())
                              .arg(panel->width())
                              .arg(panel->height())
                              .arg(available.x())
                              .arg(available.y())
                              .arg(available.width())
                              .arg(available.height());
    // The frame geometry, including any decoration, must lie within the free area.
    QVERIFY2(available.contains(panel->frameGeometry()), qPrintable(sizes));
    // What the X server shows, in device pixels, is on the screen too.
    const qreal ratio = panel->devicePixelRatioF();
    const QRect onX = xGeometry(*panel);
    // The screen's rectangle is scaled to device pixels to compare with xwininfo's numbers, for
    // example 1280x800 at ratio 2 giving 2560x1600.
    const QRect screenPixels(screen->geometry().topLeft() * ratio,
                             screen->geometry().size() * ratio);
    QVERIFY2(screenPixels.contains(onX), qPrintable(sizes));

    // The commands stay in sight; what does not fit above them can be scrolled to.
    auto* quit = panel->findChild<QToolButton*>(QStringLiteral("quitButton"));
    QVERIFY(inside(quit, panel));
    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("panelScroll"));
    auto* summary = panel->findChild<QLabel*>(QStringLiteral("summaryLine"));
    // The summary may lie below the viewport; once scrolled to, it must be fully inside it, while
    // the quit button stays in sight outside the scroll area.
    scroll->ensureWidgetVisible(summary);
    QTRY_VERIFY(inside(summary, scroll->viewport()));
    QVERIFY(screenshot(QStringLiteral("panel-fits-%1x%2-x11.png")
                           .arg(screenPixels.width())
                           .arg(screenPixels.height())));
    QSignalSpy quitting(&shell, &CorvaneMonitorApp::quitRequested);
    // The quit button asks the shell to quit through quitRequested, exactly once.
    QVERIFY(click(quit));
    QTRY_COMPARE(quitting.count(), 1);
}

// A click on a notification: the panel comes up under the tray icon on that server, as Show
// Panel brings it, whatever was selected before.
void PanelOnScreenTest::notificationClickShowsTheServer()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("alpha"));
    const ServerProfile b = fx.server(QStringLiteral("beta"));
    // Beta fails, as a server would that raised a notification.
    fx.setFailing(b.name,
                  QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused"));
    CorvaneMonitorApp shell(fx.make({a, b}, a.id), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    QVERIFY(!shell.panel()->isVisible());
    // The icon is in the tray, where the panel goes.
    QTRY_VERIFY_WITH_TIMEOUT(!shell.tray()->geometry().isEmpty(), 10000);
    const QRect icon = shell.tray()->geometry();

    // The signal a notification click sends, carrying beta's id.
    Q_EMIT shell.monitor().alerts().openRequested(b.id);
    QTRY_VERIFY(onScreen(*shell.panel()));
    // Beta becomes the selected server, and the heading shows its name in upper case.
    QCOMPARE(shell.monitor().selectedID(), std::optional<QUuid>(b.id));
    QCOMPARE(shell.panel()
                 ->selectedSection()
                 ->findChild<ElidedLabel*>(QStringLiteral("selectedHeading"))
                 ->text(),
             QStringLiteral("BETA"));
    const QRect available = shell.panel()->screen()->availableGeometry();
    QTRY_VERIFY(available.contains(shell.panel()->frameGeometry()));
    // The panel's top edge lies below the icon's bottom edge, as with a tray along the top of the
    // screen.
    QTRY_VERIFY(shell.panel()->frameGeometry().top() > icon.bottom());
    QVERIFY(screenshot(QStringLiteral("x11-notification-click.png")));

    // An id no profile has (a server removed since the notification) opens nothing.
    shell.panel()->hide();
    QTRY_VERIFY(!onScreen(*shell.panel()));
    // A fresh random id matches no profile: the panel stays hidden and the selection stays on
    // beta.
    Q_EMIT shell.monitor().alerts().openRequested(QUuid::createUuid());
    QTest::qWait(200);
    QVERIFY(!shell.panel()->isVisible());
    QCOMPARE(shell.monitor().selectedID(), std::optional<QUuid>(b.id));
}

void PanelOnScreenTest::problemsWindowOnScreen_data()
{
    // Run once in the default palette and once in the dark one.
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The Problems window and the settings' alert switches as a person sees them, light and dark.
void PanelOnScreenTest::problemsWindowOnScreen()
{
    QFETCH(bool, dark);
    const auto palette = darkWhile(dark);
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("web-01"));
    const ServerProfile b = fx.server(QStringLiteral("db-01"));
    const ServerProfile c = fx.server(QStringLiteral("cache-01"));
    // One server fails, one warns and one is fine, so the Problems window has at least two rows.
    fx.setFailing(b.name,
                  QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused"));
    HealthReport warn = report(HealthStatus::warn, 7, 3600);
    warn.checks = {HealthCheck{QStringLiteral("var"), HealthStatus::warn,
                               QStringLiteral("86% used"), QStringLiteral("System")}};
    warn.groups = {
        HealthGroup{QStringLiteral("System"), HealthStatus::warn, {QStringLiteral("var")}}};
    fx.setReport(c.name, warn);
    CorvaneMonitorApp shell(fx.make({a, b, c}, a.id), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    // The failing server's alerts are snoozed for an hour from the monitor's clock, so the window
    // also shows a snoozed problem.
    shell.monitor().alerts().snoozeUntil(b.id, shell.monitor().now().addSecs(3600));

    shell.openWindow(AppWindow::problems);
    SceneWindow* problems = shell.window(AppWindow::problems);
    QVERIFY(problems);
    QVERIFY(QTest::qWaitForWindowExposed(problems));
    QCOMPARE(mapState(*problems), QStringLiteral("IsViewable"));
    auto* list = problems->findChild<QAbstractItemView*>(QStringLiteral("problemList"));
    QVERIFY(list);
    QTRY_VERIFY(list->model()->rowCount() >= 2);
    // Every row in sight, none cut at the right edge of the window.
    for (int r = 0; r < list->model()->rowCount(); ++r)
        QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(r, 0))));
    QVERIFY(screenshot(QStringLiteral("x11-problems-%1.png").arg(dark ? "dark" : "light")));
    problems->close();

    shell.openWindow(AppWindow::settings);
    SceneWindow* settings = shell.window(AppWindow::settings);
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    auto* section = settings->findChild<QWidget*>(QStringLiteral("alertsSection"));
    QVERIFY(section);
    auto* area = settings->findChild<QScrollArea*>(QStringLiteral("appSettingsArea"));
    // The alerts section may lie below the settings' visible area. After the scroll, the switch
    // for snoozed servers must be inside the area.
    area->ensureWidgetVisible(section);
    QTest::qWait(200);
    QVERIFY(inside(settings->findChild<QWidget*>(QStringLiteral("alertTrayIgnoresSnoozed")), area));
    QVERIFY(screenshot(QStringLiteral("x11-settings-alerts-%1.png").arg(dark ? "dark" : "light")));
    settings->close();
}

// Creates the QApplication and runs every slot in declaration order; the moc file below supplies
// the Q_OBJECT code for the class.
QTEST_MAIN(PanelOnScreenTest)
#include "PanelOnScreenTest.moc"
