/*
 * Tests the menu-bar panel (MonitorMenuView) that shows a fleet of monitored servers. Each test
 * builds servers on a GuiFixture and scripts their reports, failures or held refreshes. It then
 * makes the monitor, waits with settle for its queued refreshes, and only then constructs the
 * panel. What the panel shows is read three ways: widgets found by object name, fleet rows read
 * from FleetModel roles and the delegate's layout, and rows of the selected section's
 * SelectedHealthModel. The helpers in the anonymous namespace first flush posted and
 * deferred-delete events, because the panel applies changes in a queued update and replaced
 * widgets linger until deleted. Context menus are opened by sending QContextMenuEvents and read
 * back through the panel's openMenu.
 */
#include "GuiFixture.h"

#include "FixedClock.h"

#include "gui/panel/FleetModel.h"
#include "gui/panel/FleetRowDelegate.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/PanelTexts.h"
#include "gui/panel/SelectedHealthModel.h"
#include "gui/panel/SelectedServerSection.h"
#include "gui/panel/ServerListView.h"
#include "monitor/Problems.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// An ssh connection error shared by several tests; the comparisons expect it to reach the error
// line, the copied error details and the no-report text exactly as written here.
const QString kRefused =
    QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused");

// Returns the panel's current content widget, or null if no child has that name; the other helpers
// mostly call it only for the two flushes it performs.
QWidget* content(MonitorMenuView& panel)
{
    // Let the queued update run and replaced parts go, so only what is shown is found.
    QCoreApplication::sendPostedEvents();
    // Widgets replaced by an update are deleted later, so without this flush findChild could still
    // find an old widget with the same object name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return panel.findChild<QWidget*>(QStringLiteral("panelContent"));
}

// The part with that name, when the panel shows it.
template <typename T = QLabel> T* part(MonitorMenuView& panel, const QString& name)
{
    // The commands sit below the scrolling content, so the whole panel is searched.
    content(panel);
    // Searching the whole panel rather than the content means parts outside the scroll area, such
    // as the command buttons and the footer, are found too.
    T* found = panel.findChild<T*>(name);
    // A hidden part counts as absent, so a test can assert that a part is not shown with a null
    // check; isVisibleTo is relative to the panel, so this also works while the panel itself is
    // hidden.
    return found && found->isVisibleTo(&panel) ? found : nullptr;
}

SelectedHealthModel* health(MonitorMenuView& panel)
{
    content(panel);
    // Fetched only after the flush, so the model reflects the latest queued update rather than an
    // earlier selection.
    return panel.selectedSection()->model();
}

QString healthText(MonitorMenuView& panel, int row, int role)
{
    // The health model is a one-column list, so index(row) with a role is enough; an index with no
    // data gives an empty string.
    return health(panel)->index(row).data(role).toString();
}

// A server's row as the panel's list shows it.
QModelIndex row(MonitorMenuView& panel, const ServerProfile& profile)
{
    content(panel);
    // Looks rows up by server id rather than by position, so tests stay correct after rows are
    // moved or removed; callers check the returned index with isValid.
    return panel.serverList()->indexOfServer(profile.id);
}

// What a part of a row shows, by the name the part goes by; rows leave out parts that do not
// apply, and the delegate paints a part from the role of the same name.
int partRole(const QString& name)
{
    // Built once on first use; each name matches the key used for the same part in shown below, so
    // a part's text and its box are asked for by one name.
    static const QHash<QString, int> roles = {
        {QStringLiteral("rowName"), FleetModel::NameRole},
        {QStringLiteral("rowHost"), FleetModel::HostRole},
        {QStringLiteral("rowOkCount"), FleetModel::SummaryRole},
        {QStringLiteral("rowUptime"), FleetModel::UptimeRole},
        {QStringLiteral("rowStaleMark"), FleetModel::StaleMarkRole},
        {QStringLiteral("rowSnoozeMark"), FleetModel::SnoozeMarkRole},
        {QStringLiteral("rowSpinner"), FleetModel::RefreshingRole},
        {QStringLiteral("rowCheckmark"), FleetModel::SelectedRole},
    };
    // A name missing from the table maps to -1, which no role above uses.
    return roles.value(name, -1);
}

// Whether the row paints that part: the rectangle the delegate gives it is not empty.
bool shown(MonitorMenuView& panel, const QModelIndex& row, const QString& name)
{
    // An invalid index, such as a server the list does not hold, paints nothing.
    if (!row.isValid())
        return false;
    ServerListView* list = panel.serverList();
    // The layout is computed from the row's current visual rectangle, so the answer follows the
    // list's present width and scroll position.
    const FleetRowDelegate::RowLayout l = list->rowDelegate()->layout(list->visualRect(row), row);
    const QHash<QString, QRect> boxes = {
        {QStringLiteral("rowName"), l.name},
        {QStringLiteral("rowHost"), l.host},
        {QStringLiteral("rowOkCount"), l.summary},
        {QStringLiteral("rowUptime"), l.uptime},
        {QStringLiteral("rowStaleMark"), l.staleMark},
        {QStringLiteral("rowSnoozeMark"), l.snoozeMark},
        {QStringLiteral("rowSpinner"), l.spinner},
        {QStringLiteral("rowCheckmark"), l.checkmark},
    };
    // An unknown name yields a default-constructed QRect, which is empty, so it reads as not
    // shown.
    return !boxes.value(name).isEmpty();
}

QString rowText(const QModelIndex& row, const QString& name)
{
    const QString text = row.data(partRole(name)).toString();
    return text.isEmpty() ? QStringLiteral("<none>") : text;
}

// The row's status symbol: its name ("symbol") or its colour role ("colorRole").
QString rowIcon(const QModelIndex& row, const char* what)
{
    if (!row.isValid())
        return QStringLiteral("<none>");
    // QByteArray compares the text, not the pointer; any argument other than "symbol" falls
    // through to the colour role.
    if (QByteArray(what) == "symbol")
        return row.data(FleetModel::SymbolRole).toString();
    // The model keeps the colour role as an int; it is turned back into its name (such as "green"
    // or "orange") so the test compares words.
    return colorRoleName(static_cast<ColorRole>(row.data(FleetModel::ColorRoleRole).toInt()));
}

QString prop(QWidget* widget, const char* name)
{
    return widget ? widget->property(name).toString() : QStringLiteral("<none>");
}

QMenu* openRowMenu(MonitorMenuView& panel, QWidget* target)
{
    if (!target)
        return nullptr;
    // The event is sent at x=200, y=10 inside the target with the matching global position; the
    // panel records the menu it opens, and that menu is returned.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 10),
                            target->mapToGlobal(QPoint(200, 10)));
    QApplication::sendEvent(target, &event);
    return panel.openMenu();
}

QMenu* openRowMenu(MonitorMenuView& panel, const QModelIndex& target)
{
    // A row that does not exist gives no menu, and no event is sent.
    if (!target.isValid())
        return nullptr;
    QListView* list = panel.serverList();
    // 200 pixels right and 10 down from the row's top left lands inside the row; the event goes to
    // the viewport, because item views take mouse events there rather than on the view itself.
    const QPoint at = list->visualRect(target).topLeft() + QPoint(200, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return panel.openMenu();
}

// The context menu of a service or group row of the selected section.
QMenu* openHealthMenu(MonitorMenuView& panel, SelectedHealthModel::Kind kind, const QString& name)
{
    QListView* view = panel.selectedSection()->healthView();
    // A kind and name with no row in the health model (rowOf below zero) return null before any
    // event is sent.
    const int row = health(panel)->rowOf(kind, name);
    if (row < 0)
        return nullptr;
    // Scrolls first so that the row lies inside the fixed-height scroll area; the centre of a row
    // scrolled out of sight would be a point outside the viewport.
    view->scrollTo(health(panel)->index(row));
    const QPoint at = view->visualRect(health(panel)->index(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    return panel.openMenu();
}

HealthReport richReport()
{
    // A warning report with 12 OK and an uptime of 86400 + 300 seconds, which the panel shows as
    // 1d 0h 5m.
    HealthReport r = report(HealthStatus::warn, 12, 86400 + 300);
    // System holds the one warning check, swap, and Network is healthy; selectedVariantA expects
    // these groups in this same order.
    r.groups = {HealthGroup{QStringLiteral("System"), HealthStatus::warn, {QStringLiteral("swap")}},
                HealthGroup{QStringLiteral("Network"), HealthStatus::ok, {}}};
    // The check's fourth field names its group, System, which ties it to the group listing swap.
    r.checks = {HealthCheck{QStringLiteral("swap"), HealthStatus::warn, QStringLiteral("80% used"),
                            QStringLiteral("System")}};
    // Listed nginx first and cron second; the third field of each service is its detail, which the
    // service menu's Copy Details copies.
    r.services = QList<DiscoveredService>{
        {QStringLiteral("nginx"), QStringLiteral("running"), QStringLiteral("active (running)")},
        {QStringLiteral("cron"), QStringLiteral("stopped"), QStringLiteral("inactive (dead)")}};
    return r;
}

} // namespace

// Qt Test case: each private slot runs as one test function, and a slot ending in _data supplies
// the rows for the slot of the same name.
class MonitorMenuViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noProfiles();
    void listHeight_data();
    void listHeight();
    void threeServersWithSelection();
    void failedRefreshKeepsOlderReport();
    void disabledServer();
    void refreshingServerShowsSpinner();
    void selectedVariantA();
    void selectedVariantAWithoutServices();
    void selectedVariantB_data();
    void selectedVariantB();
    void serverRowMenu();
    void serviceAndGroupMenus();
    void chooserAndRowClickSelect();
    void commands();
    void untrustedTextIsShownLiterally();
    void reorderingCharactersAreShownEscaped();
    void updatesOnlyWhatChanged();
    void hiddenPanelWaitsForShow();
    void settingsSaveFailureIsShown();
    void unreadableServerListIsShownFirst();
    void rowsFollowTheFleetOrder();
    void neverTallerThanTheScreen();
    void oldReportIsMarked_data();
    void oldReportIsMarked();
    void marksAgeOnlyWhileShown();
    void sinceLineNeedsAResult();
    void snoozeFromTheMenus_data();
    void snoozeFromTheMenus();
    void offlineIsOneLine();
};

void MonitorMenuViewTest::noProfiles()
{
    // With no servers, the panel still builds: the header warns, the list keeps one row's height,
    // no selected section is shown, and the chooser opens an empty menu.
    GuiFixture fx;
    auto monitor = fx.make({});
    MonitorMenuView panel(*monitor);
    // Expects a width of 410 pixels straight after construction, before the panel is ever shown.
    QCOMPARE(panel.width(), 410);

    QWidget* fleet = part<QWidget>(panel, QStringLiteral("fleetStatus"));
    QCOMPARE(prop(fleet, "symbol"), QStringLiteral("exclamationmark.triangle.fill"));
    QCOMPARE(prop(fleet, "colorRole"), QStringLiteral("orange"));
    QCOMPARE(fleet->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("Warning"));
    QVERIFY(!part(panel, QStringLiteral("offlineText")));
    // An empty list is still 58 pixels tall, the same height as one row in listHeight.
    QCOMPARE(part<QAbstractScrollArea>(panel, QStringLiteral("serverList"))->height(), 58);
    QCOMPARE(panel.serverList()->model()->rowCount(), 0);
    QVERIFY(!part<QWidget>(panel, QStringLiteral("selectedSection")));
    QCOMPARE(part(panel, QStringLiteral("summaryLine"))->text(),
             QString::fromUtf8("ALL SERVERS: 0 OK  ·  0 WARN  ·  0 FAIL"));
    // With no selection there is no error line to show either.
    QVERIFY(!part(panel, QStringLiteral("errorLine")));

    part<QToolButton>(panel, QStringLiteral("serverChooser"))->click();
    QVERIFY(panel.openMenu());
    // openMenu is not null, so clicking the chooser did open a menu; it simply has no actions.
    QVERIFY(panel.openMenu()->actions().isEmpty());
}

void MonitorMenuViewTest::listHeight_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("one") << 1 << 58 << false;
    QTest::newRow("two") << 2 << 116 << false;
    QTest::newRow("three") << 3 << 174 << false;
    // Each row adds 58 pixels up to three rows, giving 174; a fourth row would need 232, but the
    // list stops one pixel past three rows at 175 and scrolls instead.
    QTest::newRow("four") << 4 << 175 << true;
}

void MonitorMenuViewTest::listHeight()
{
    QFETCH(int, count);
    QFETCH(int, height);
    QFETCH(bool, scrolls);
    GuiFixture fx;
    QList<ServerProfile> profiles;
    for (int i = 0; i < count; ++i)
        profiles.append(fx.server(QStringLiteral("s%1").arg(i), false));
    auto monitor = fx.make(profiles);
    MonitorMenuView panel(*monitor);
    panel.show();
    // Heights are only final once the window has been exposed and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* list = part<QAbstractScrollArea>(panel, QStringLiteral("serverList"));
    QCOMPARE(list->height(), height);
    QCOMPARE(panel.serverList()->model()->rowCount(), count);
    // QTRY because the scroll range is set after layout; a maximum above zero means the rows are
    // taller than the viewport.
    QTRY_COMPARE(list->verticalScrollBar()->maximum() > 0, scrolls);
}

void MonitorMenuViewTest::threeServersWithSelection()
{
    // Three enabled servers with an ok, a warn and a failing result, with warn selected; checks
    // each row's icon, texts and checkmark, the fleet summary, and that the error line follows the
    // selection.
    GuiFixture fx;
    const ServerProfile ok = fx.server(QStringLiteral("ok-1"));
    const ServerProfile warn = fx.server(QStringLiteral("warn-1"));
    const ServerProfile fail = fx.server(QStringLiteral("fail-1"));
    fx.setReport(ok.name, report(HealthStatus::ok, 20, 59));
    fx.setReport(warn.name, report(HealthStatus::warn, 7, 86400 + 300));
    fx.setFailing(fail.name, kRefused);
    // The second argument to make selects warn before the panel exists.
    auto monitor = fx.make({ok, warn, fail}, warn.id);
    // settle waits for the queued refreshes to finish, so each row already has its result when the
    // panel reads them.
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();

    struct Expect
    {
        ServerProfile profile;
        QString symbol, role, okCount, uptime;
    };
    const QList<Expect> rows = {
        {ok, "checkmark.circle.fill", "green", "20 OK", "Up 0m"},
        {warn, "exclamationmark.triangle.fill", "orange", "7 OK", "Up 1d 0h 5m"},
        {fail, "xmark.circle.fill", "red", "<none>", "<none>"},
    };
    for (const Expect& e : rows) {
        QModelIndex r = row(panel, e.profile);
        QVERIFY2(r.isValid(), qPrintable(e.profile.name));
        QCOMPARE(rowIcon(r, "symbol"), e.symbol);
        QCOMPARE(rowIcon(r, "colorRole"), e.role);
        QCOMPARE(rowText(r, QStringLiteral("rowName")), e.profile.name);
        QCOMPARE(rowText(r, QStringLiteral("rowHost")), QStringLiteral("127.0.0.1"));
        QCOMPARE(rowText(r, QStringLiteral("rowOkCount")), e.okCount);
        QCOMPARE(rowText(r, QStringLiteral("rowUptime")), e.uptime);
        const bool selected = e.profile.id == warn.id;
        // Only the selected row carries SelectedRole and gets a checkmark box.
        QCOMPARE(r.data(FleetModel::SelectedRole).toBool(), selected);
        QCOMPARE(shown(panel, r, QStringLiteral("rowCheckmark")), selected);
    }

    // One failing enabled server makes the red "1 offline" text in the header.
    QCOMPARE(part(panel, QStringLiteral("offlineText"))->text(), QStringLiteral("1 offline"));
    QCOMPARE(prop(part(panel, QStringLiteral("offlineText")), "colorRole"), QStringLiteral("red"));
    // The header symbol takes the worst status, the failure; in the summary below, 27 OK is 20 + 7
    // from the two reports and the warn server adds 1 WARN.
    QCOMPARE(prop(part<QWidget>(panel, QStringLiteral("fleetStatus")), "symbol"),
             QStringLiteral("xmark.circle.fill"));
    // The failed server counts once as a failure in the aggregate.
    QCOMPARE(part(panel, QStringLiteral("summaryLine"))->text(),
             QString::fromUtf8("ALL SERVERS: 27 OK  ·  1 WARN  ·  1 FAIL"));
    // The error line follows the selection only.
    QVERIFY(!part(panel, QStringLiteral("errorLine")));
    // The heading is the selected server's name in upper case.
    QCOMPARE(part(panel, QStringLiteral("selectedHeading"))->text(), QStringLiteral("WARN-1"));

    // Selecting the failing server brings up the red error line with the raw ssh message; it is
    // selectable by mouse so the text can be copied.
    monitor->select(fail.id);
    QLabel* error = part(panel, QStringLiteral("errorLine"));
    QVERIFY(error);
    QCOMPARE(error->text(), kRefused);
    QCOMPARE(prop(error, "colorRole"), QStringLiteral("red"));
    QVERIFY(error->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void MonitorMenuViewTest::failedRefreshKeepsOlderReport()
{
    // A refresh that fails after a good report turns the row red but keeps the report's count,
    // uptime and selected section; the summary still counts the kept report's 9 OK and no failure.
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, report(HealthStatus::ok, 9, 3600));
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    // The failure is scripted only after the first refresh has settled with the good report, so
    // the monitor holds both.
    fx.setFailing(web.name, kRefused);
    monitor->refresh(web.id);
    QVERIFY(settle(*monitor));

    MonitorMenuView panel(*monitor);
    QModelIndex r = row(panel, web);
    QCOMPARE(rowIcon(r, "symbol"), QStringLiteral("xmark.circle.fill"));
    QCOMPARE(rowText(r, QStringLiteral("rowOkCount")), QStringLiteral("9 OK"));
    // An uptime of 3600 seconds shows as "Up 1h 0m".
    QCOMPARE(rowText(r, QStringLiteral("rowUptime")), QStringLiteral("Up 1h 0m"));
    QCOMPARE(part(panel, QStringLiteral("errorLine"))->text(), kRefused);
    // The older report still fills the selected section; the error is only in the red line.
    QCOMPARE(healthText(panel, 0, SelectedHealthModel::ValueRole), QStringLiteral("1h 0m"));
    QVERIFY(!part(panel, QStringLiteral("noReportText")));
    // The aggregate counts the kept report's status, not the failed refresh: 9 OK and 0 FAIL.
    QCOMPARE(part(panel, QStringLiteral("summaryLine"))->text(),
             QString::fromUtf8("ALL SERVERS: 9 OK  ·  0 WARN  ·  0 FAIL"));
}

void MonitorMenuViewTest::disabledServer()
{
    GuiFixture fx;
    // spare is disabled (second argument false); fresh is enabled but, with no report scripted,
    // gets none.
    const ServerProfile off = fx.server(QStringLiteral("spare"), false);
    const ServerProfile fresh = fx.server(QStringLiteral("fresh"));
    auto monitor = fx.make({off, fresh});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    QModelIndex offRow = row(panel, off);
    // A disabled server with no result shows a dotted circle in gray and no count.
    QCOMPARE(rowIcon(offRow, "symbol"), QStringLiteral("circle.dotted"));
    QCOMPARE(rowIcon(offRow, "colorRole"), QStringLiteral("gray"));
    QCOMPARE(rowText(offRow, QStringLiteral("rowOkCount")), QStringLiteral("<none>"));

    // A result the server kept from before it was disabled: the symbol follows it, still gray.
    QHash<QUuid, ServerResult> results = monitor->results();
    // A result with only an error set, injected as if kept from before the server was disabled.
    ServerResult failed;
    failed.error = kRefused;
    results.insert(off.id, failed);
    // Dropping fresh's result leaves an enabled server with no result, checked further down.
    results.remove(fresh.id);
    // setResults replaces every result at once; the panel applies the change in its queued update,
    // which row() flushes before reading.
    monitor->setResults(results);
    offRow = row(panel, off);
    QCOMPARE(rowIcon(offRow, "symbol"), QStringLiteral("xmark.circle.fill"));
    QCOMPARE(rowIcon(offRow, "colorRole"), QStringLiteral("gray"));
    // A disabled server is not offline and adds nothing to the summary.
    QVERIFY(!part(panel, QStringLiteral("offlineText")));
    QCOMPARE(part(panel, QStringLiteral("summaryLine"))->text(),
             QString::fromUtf8("ALL SERVERS: 0 OK  ·  0 WARN  ·  0 FAIL"));
    // An enabled server with no result: dotted circle in the secondary colour, nothing trailing.
    QModelIndex freshRow = row(panel, fresh);
    QCOMPARE(rowIcon(freshRow, "symbol"), QStringLiteral("circle.dotted"));
    QCOMPARE(rowIcon(freshRow, "colorRole"), QStringLiteral("secondary"));
    // No result and no refresh running: the spinner's box is empty.
    QVERIFY(!shown(panel, freshRow, QStringLiteral("rowSpinner")));
}

void MonitorMenuViewTest::refreshingServerShowsSpinner()
{
    // Shows that a running refresh puts a spinner in the row, hides the count meanwhile, keeps the
    // earlier status icon, and clears the spinner once the refresh ends.
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, report(HealthStatus::ok, 5));
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    QCOMPARE(rowText(row(panel, web), QStringLiteral("rowOkCount")), QStringLiteral("5 OK"));

    // hold keeps the scripted refresh from completing until release, so the row stays in its
    // refreshing state while the test looks at it.
    fx.hold(web.name);
    monitor->refresh(web.id);
    QModelIndex r = row(panel, web);
    QVERIFY(shown(panel, r, QStringLiteral("rowSpinner")));
    // While the refresh runs, the row shows the spinner and no count.
    QCOMPARE(rowText(r, QStringLiteral("rowOkCount")), QStringLiteral("<none>"));
    // The icon keeps the status it had before the refresh.
    QCOMPARE(rowIcon(r, "symbol"), QStringLiteral("checkmark.circle.fill"));

    // The new report is set before release, so the held refresh finishes with 6 OK.
    fx.setReport(web.name, report(HealthStatus::ok, 6));
    fx.release(web.name);
    QVERIFY(settle(*monitor));
    r = row(panel, web);
    QVERIFY(!shown(panel, r, QStringLiteral("rowSpinner")));
    // After settle, the spinner is gone and the count comes from the new report.
    QCOMPARE(rowText(r, QStringLiteral("rowOkCount")), QStringLiteral("6 OK"));
}

void MonitorMenuViewTest::selectedVariantA()
{
    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web-01"));
    // nginx is discovered and running; postgresql is required but was not discovered, so it shows
    // as Not installed and adds a critical Required services group.
    web.requiredServices = {QStringLiteral("postgresql"), QStringLiteral("nginx")};
    fx.setReport(web.name, richReport());
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    // The panel is never shown here, so this also checks that the selected section is built for a
    // panel that is not yet on screen.
    MonitorMenuView panel(*monitor);

    QCOMPARE(part(panel, QStringLiteral("selectedHeading"))->text(), QStringLiteral("WEB-01"));
    QVERIFY(part<QToolButton>(panel, QStringLiteral("refreshSelectedButton")));
    // Expects 300 pixels, the same height selectedVariantB expects when there is no report.
    QCOMPARE(part<QWidget>(panel, QStringLiteral("selectedScroll"))->height(), 300);
    using Kind = SelectedHealthModel::Kind;
    using M = SelectedHealthModel;
    // Every row as kind, text, value, symbol, colour and badge, in the order shown.
    QStringList rows;
    // Each row is flattened to "kind|text|value|symbol|colour|badge", so the whole list compares
    // in one QCOMPARE and a mismatch shows the full rows.
    for (int i = 0; i < health(panel)->rowCount(); ++i)
        rows << QStringList{QString::number(int(health(panel)->kind(i))),
                            healthText(panel, i, Qt::DisplayRole),
                            healthText(panel, i, M::ValueRole),
                            healthText(panel, i, M::SymbolRole),
                            healthText(panel, i, M::ColorRoleRole),
                            health(panel)->index(i).data(M::RequiredRole).toBool()
                                ? QStringLiteral("REQUIRED")
                                : QString()}
                    .join(QLatin1Char('|'));
    // The expected line starts with the kind's integer value, matching the int(kind) written into
    // each row above.
    const auto line = [](Kind k, const char* text) {
        return QString::number(int(k)) + QLatin1Char('|') + QString::fromUtf8(text);
    };
    // Services appear in name order (cron, nginx, postgresql) rather than the report's
    // nginx-then-cron order; required ones carry the badge.
    QCOMPARE(rows,
             QStringList({
                 line(Kind::uptime, "Uptime|1d 0h 5m|clock.arrow.circlepath|secondary|"),
                 line(Kind::servicesHeading, "SERVICES||||"),
                 line(Kind::service, "cron|Stopped|exclamationmark.triangle.fill|orange|"),
                 line(Kind::service, "nginx|Running|checkmark.circle.fill|green|REQUIRED"),
                 line(Kind::service, "postgresql|Not installed|minus.circle|secondary|REQUIRED"),
                 line(Kind::groupsHeading, "HEALTH GROUPS||||"),
                 // Report order, with the group the required-service rule adds at the end.
                 line(Kind::group, "System|Warning|exclamationmark.triangle.fill|orange|"),
                 line(Kind::group, "Network|Healthy|checkmark.circle.fill|green|"),
                 line(Kind::group, "Required services|Critical|xmark.circle.fill|red|"),
             }));
}

void MonitorMenuViewTest::selectedVariantAWithoutServices()
{
    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web"));
    // With discovery off, both headings and all service rows go; with no required services, no
    // Required services group is added either.
    web.discoverServices = false;
    HealthReport r = richReport();
    // Without an uptime the first row still appears, reading Not available.
    r.uptimeSeconds.reset();
    fx.setReport(web.name, r);
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    // No headings: the groups follow the uptime row.
    QStringList rows;
    for (int i = 0; i < health(panel)->rowCount(); ++i)
        rows << healthText(panel, i, Qt::DisplayRole) + QLatin1Char('=') +
                    healthText(panel, i, SelectedHealthModel::ValueRole);
    QCOMPARE(rows, QStringList({"Uptime=Not available", "System=Warning", "Network=Healthy"}));
}

void MonitorMenuViewTest::selectedVariantB_data()
{
    // Two ways to have no report: the first refresh is still held, or every refresh fails.
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("first refresh running")
        << false << QString::fromUtf8("Waiting for health data…");
    QTest::newRow("never reachable") << true << kRefused;
}

void MonitorMenuViewTest::selectedVariantB()
{
    QFETCH(bool, unreachable);
    QFETCH(QString, shown);
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    // A failing server settles to an error; a held one stays in its first refresh while the panel
    // is built.
    if (unreachable)
        fx.setFailing(web.name, kRefused);
    else
        fx.hold(web.name);
    auto monitor = fx.make({web});
    // Only the failing case settles here; the held refresh stays running until its release at the
    // end.
    if (unreachable)
        QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);

    QLabel* text = part(panel, QStringLiteral("noReportText"));
    QVERIFY(text);
    QCOMPARE(text->text(), shown);
    QCOMPARE(prop(text, "colorRole"), QStringLiteral("secondary"));
    QCOMPARE(part<QWidget>(panel, QStringLiteral("selectedScroll"))->height(), 300);
    // In this variant the health list is not shown; the single line of text stands in the
    // 300-pixel scroll area.
    QVERIFY(!part<QListView>(panel, QStringLiteral("selectedHealth")));
    QLabel* error = part(panel, QStringLiteral("errorLine"));
    // The error line appears only when a refresh has failed, not while the first one runs.
    QCOMPARE(error ? error->text() : QStringLiteral("<none>"),
             unreachable ? kRefused : QStringLiteral("<none>"));
    // Releases the held refresh and waits for it before the fixture and monitor go out of scope.
    fx.release(web.name);
    QVERIFY(settle(*monitor));
}

void MonitorMenuViewTest::serverRowMenu()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    // A failing report whose one failed check, disk, sits in the System group.
    HealthReport r = report(HealthStatus::fail, 3);
    r.checks = {HealthCheck{QStringLiteral("disk"), HealthStatus::fail, QStringLiteral("92% used"),
                            QStringLiteral("System")}};
    r.groups = {
        HealthGroup{QStringLiteral("System"), HealthStatus::fail, {QStringLiteral("disk")}}};
    fx.setReport(web.name, r);
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();

    QMenu* menu = openRowMenu(panel, row(panel, web));
    // The expected list puts "---" where separators divide the menu; the last entry names the
    // server.
    QCOMPARE(menuTexts(menu),
             QStringList({"Show Details", "History…", "Copy Error Details", "---", "Refresh Server",
                          "Open SSH Session", "---", "Snooze web"}));
    trigger(menu, QStringLiteral("Copy Error Details"));
    // With a failing report and no error, the copied text is the failing check as "name: detail".
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("disk: 92% used"));

    QSignalSpy opened(&panel, &MonitorMenuView::openWindowRequested);
    trigger(openRowMenu(panel, row(panel, web)), QString::fromUtf8("History…"));
    QCOMPARE(opened.count(), 1);
    // History opens nothing itself; the panel emits openWindowRequested with AppWindow::history
    // for its owner to act on.
    QCOMPARE(opened.first().first().value<AppWindow>(), AppWindow::history);

    trigger(openRowMenu(panel, row(panel, web)), QStringLiteral("Show Details"));
    MonitorDetailSheet* sheet = panel.sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->item().title, QStringLiteral("web"));
    QCOMPARE(sheet->item().status, QStringLiteral("Critical"));
    // The details join sections with blank lines: server, host, status, each group's failing
    // checks, then each check as "group / name [status]" with its detail on the next line.
    QCOMPARE(sheet->item().details,
             QStringLiteral("Server: web\n\nHost: 127.0.0.1\n\nStatus: Critical\n\nSystem: disk\n\n"
                            "System / disk [Critical]\n92% used"));
    // The sheet is a window-modal child of the panel; panel.sheet() clears only once the closed
    // sheet is deleted, hence QTRY.
    QCOMPARE(sheet->parentWidget(), &panel);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    sheet->close();
    QTRY_VERIFY(!panel.sheet());

    // After a failed refresh the copied text is exactly the error, despite the older report.
    fx.setFailing(web.name, kRefused);
    // Holding the refresh lets the test see the refreshing flag before the failure lands.
    fx.hold(web.name);
    trigger(openRowMenu(panel, row(panel, web)), QStringLiteral("Refresh Server"));
    QVERIFY(monitor->results().value(web.id).refreshing);
    fx.release(web.name);
    QVERIFY(settle(*monitor));
    trigger(openRowMenu(panel, row(panel, web)), QStringLiteral("Copy Error Details"));
    // Once a refresh has failed, the copied text is the error alone, not the failing check from
    // the kept report.
    QCOMPARE(QGuiApplication::clipboard()->text(), kRefused);
}

void MonitorMenuViewTest::serviceAndGroupMenus()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, richReport());
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();

    using Kind = SelectedHealthModel::Kind;
    // Reopens the context menu each time it is called, so every trigger acts on a newly opened
    // menu.
    const auto cron = [&] { return openHealthMenu(panel, Kind::service, QStringLiteral("cron")); };
    QCOMPARE(menuTexts(cron()), QStringList({"Show Details", "Copy Details"}));
    // panel.openMenu() still returns the menu that cron() just opened.
    trigger(panel.openMenu(), QStringLiteral("Copy Details"));
    // For a service, Copy Details copies the service's detail field from the report.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("inactive (dead)"));
    trigger(cron(), QStringLiteral("Show Details"));
    QVERIFY(panel.sheet());
    QCOMPARE(panel.sheet()->item().title, QStringLiteral("cron"));
    QCOMPARE(panel.sheet()->item().status, QStringLiteral("Stopped"));
    // The service sheet's details are the same single detail text, with status Stopped taken from
    // the service state.
    QCOMPARE(panel.sheet()->item().details, QStringLiteral("inactive (dead)"));
    panel.sheet()->close();
    QTRY_VERIFY(!panel.sheet());

    const auto system = [&] {
        return openHealthMenu(panel, Kind::group, QStringLiteral("System"));
    };
    QCOMPARE(menuTexts(system()), QStringList({"Show Details", "Copy Details"}));
    trigger(panel.openMenu(), QStringLiteral("Copy Details"));
    // For a group, the copy is "name: status" followed on the next line by the names of its
    // failing checks.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("System: Warning\nswap"));
    trigger(system(), QStringLiteral("Show Details"));
    QVERIFY(panel.sheet());
    QCOMPARE(panel.sheet()->item().details,
             QStringLiteral("Group: System\n\nStatus: Warning\n\nMissing: swap\n\nswap: 80% used"));
    // A primary click on a service or group row does nothing.
    panel.sheet()->close();
    QTRY_VERIFY(!panel.sheet());
    const std::optional<QUuid> before = monitor->selectedID();
    QListView* view = panel.selectedSection()->healthView();
    const QModelIndex group = health(panel)->index(health(panel)->rowOf(Kind::group, "System"));
    // A left click on the group row's centre changes neither the selection nor opens a sheet or a
    // menu.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(group).center());
    QCOMPARE(monitor->selectedID(), before);
    QVERIFY(!panel.sheet());
    QVERIFY(!panel.openMenu());
}

void MonitorMenuViewTest::chooserAndRowClickSelect()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("alpha"));
    // beta is disabled, yet the chooser still offers it and it can be selected.
    const ServerProfile b = fx.server(QStringLiteral("beta"), false);
    const ServerProfile c = fx.server(QStringLiteral("gamma"));
    auto monitor = fx.make({a, b, c}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();

    part<QToolButton>(panel, QStringLiteral("serverChooser"))->click();
    QMenu* menu = panel.openMenu();
    QCOMPARE(menuTexts(menu), QStringList({"alpha", "beta", "gamma"}));
    // The selected server's action carries a "selected" property and a checkmark icon; the others
    // have no icon.
    QCOMPARE(menu->actions()[0]->property("selected").toBool(), true);
    QCOMPARE(menu->actions()[0]->icon().name(), QStringLiteral("checkmark"));
    QVERIFY(menu->actions()[1]->icon().isNull());
    trigger(menu, QStringLiteral("beta"));
    QCOMPARE(monitor->selectedID(), b.id);
    QCOMPARE(part(panel, QStringLiteral("selectedHeading"))->text(), QStringLiteral("BETA"));

    // The empty middle of a row selects too.
    const QRect gamma = panel.serverList()->visualRect(row(panel, c));
    // Clicking the centre of gamma's row, away from its parts, still selects it.
    QTest::mouseClick(panel.serverList()->viewport(), Qt::LeftButton, {}, gamma.center());
    QCOMPARE(monitor->selectedID(), c.id);
    QVERIFY(shown(panel, row(panel, c), QStringLiteral("rowCheckmark")));
    // Redrawn while shown, the panel keeps the height of what it shows: the content, the
    // commands below it and a one-pixel border around it.
    // The summary wraps when it must, so the content's height is the one for its width.
    QWidget* shownContent = content(panel);
    // For example, content 500 pixels tall at its width plus a 40-pixel footer gives a panel of
    // 542, the 2 being the one-pixel border above and below.
    QCOMPARE(panel.height(),
             shownContent->heightForWidth(shownContent->width()) +
                 panel.findChild<QWidget*>(QStringLiteral("panelFooter"))->sizeHint().height() + 2);
    // serverListHeight(3) is the height of a three-row list; the panel must be taller than that
    // plus the selected section's scroll height, since it also holds the header, summary and
    // commands.
    QVERIFY(panel.height() > texts::serverListHeight(3) + SelectedServerSection::scrollHeight);
}

void MonitorMenuViewTest::commands()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    auto monitor = fx.make({a, b});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    // The window and quit buttons only emit signals; nothing opens or exits in the test.
    QSignalSpy windows(&panel, &MonitorMenuView::openWindowRequested);
    QSignalSpy quit(&panel, &MonitorMenuView::quitRequested);

    part<QToolButton>(panel, QStringLiteral("diagnosticsButton"))->click();
    part<QToolButton>(panel, QStringLiteral("settingsButton"))->click();
    // Signals arrive in click order, diagnostics first, each carrying the window it asks for.
    QCOMPARE(windows.size(), 2);
    QCOMPARE(windows[0][0].value<AppWindow>(), AppWindow::diagnostics);
    QCOMPARE(windows[1][0].value<AppWindow>(), AppWindow::settings);
    QCOMPARE(quit.size(), 0);
    part<QToolButton>(panel, QStringLiteral("quitButton"))->click();
    QCOMPARE(quit.size(), 1);

    fx.hold(a.name);
    fx.hold(b.name);
    // Both refreshes are held so both rows can be seen refreshing at the same time.
    part<QToolButton>(panel, QStringLiteral("refreshAllButton"))->click();
    QVERIFY(monitor->results().value(a.id).refreshing);
    QVERIFY(monitor->results().value(b.id).refreshing);
    fx.release(a.name);
    fx.release(b.name);
    QVERIFY(settle(*monitor));

    fx.hold(a.name);
    // Only a starts refreshing; with no selection passed to make, a is the server selected here.
    part<QToolButton>(panel, QStringLiteral("refreshSelectedButton"))->click();
    QVERIFY(monitor->results().value(a.id).refreshing);
    QVERIFY(!monitor->results().value(b.id).refreshing);
    fx.release(a.name);
    QVERIFY(settle(*monitor));
}

void MonitorMenuViewTest::untrustedTextIsShownLiterally()
{
    // Markup that a rich-text label would render as bold text and an image rather than show as
    // characters.
    const QString markup = QStringLiteral("<b>x</b><img src=x>");
    GuiFixture fx;
    ServerProfile web = fx.server(markup);
    web.requiredServices = {markup};
    HealthReport r = report(HealthStatus::fail, 1);
    r.checks = {HealthCheck{markup, HealthStatus::fail, markup, markup}};
    r.groups = {HealthGroup{markup, HealthStatus::fail, {markup}}};
    // The service's name gets a "2" so it differs from the check, group and required-service names
    // that share the markup.
    r.services =
        QList<DiscoveredService>{{markup + QLatin1Char('2'), QStringLiteral("failed"), markup}};
    fx.setReport(web.name, r);
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    // And an error line made of markup.
    QHash<QUuid, ServerResult> results = monitor->results();
    // The error is set after settling, so no refresh replaces it before the panel reads it.
    results[web.id].error = markup;
    monitor->setResults(results);

    MonitorMenuView panel(*monitor);
    panel.show();
    trigger(openRowMenu(panel, row(panel, web)), QStringLiteral("Show Details"));
    QVERIFY(panel.sheet());

    QStringList literal;
    for (QLabel* label : panel.findChildren<QLabel*>()) {
        // Labels hidden in the panel are skipped, except those belonging to the sheet, which is
        // its own window.
        if (!label->isVisibleTo(label->window()) && label->window() != panel.sheet())
            continue;
        // Every label still considered must use plain text format, so its text is never
        // interpreted as markup.
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        if (label->text().contains(markup))
            literal.append(label->objectName());
    }
    literal.sort();
    // Only the error line and the sheet title show the raw string whole; the heading, for one,
    // shows it upper-cased.
    QCOMPARE(literal, QStringList({"errorLine", "sheetTitle"}));
    // The server's row is painted as plain text from the fleet model's texts.
    QCOMPARE(rowText(row(panel, web), QStringLiteral("rowName")), visibleText(web.name));
    QVERIFY(rowText(row(panel, web), QStringLiteral("rowName")).contains(markup));
    // Rows of the health list are painted as plain text from the model's texts.
    QStringList names;
    for (int i = 0; i < health(panel)->rowCount(); ++i)
        names << healthText(panel, i, Qt::DisplayRole);
    // Three health rows contain the markup: the group, the missing required service, and the
    // discovered service whose name adds "2".
    QCOMPARE(names.filter(markup).size(), 3);
    QCOMPARE(part(panel, QStringLiteral("selectedHeading"))->text(), markup.toUpper());
    QVERIFY(panel.sheet()->findChild<QPlainTextEdit*>()->toPlainText().contains(markup));
}

// A right-to-left override in a server's names would turn a row around; wherever the panel and
// its sheet show a name, it is drawn as an escape.
void MonitorMenuViewTest::reorderingCharactersAreShownEscaped()
{
    // U+202E is the right-to-left override; the escaped form writes the six characters of its
    // escape in its place.
    const QString rlo = QStringLiteral("web\u202E10-");
    const QString escaped = QStringLiteral("web\\u202E10-");
    GuiFixture fx;
    const ServerProfile web = fx.server(rlo);
    HealthReport r = report(HealthStatus::fail, 1);
    r.checks = {HealthCheck{rlo, HealthStatus::fail, rlo, rlo}};
    r.groups = {HealthGroup{rlo, HealthStatus::fail, {rlo}}};
    r.services = QList<DiscoveredService>{{rlo, QStringLiteral("failed"), rlo}};
    fx.setReport(web.name, r);
    auto monitor = fx.make({web});
    QVERIFY(settle(*monitor));
    QHash<QUuid, ServerResult> results = monitor->results();
    results[web.id].error = QStringLiteral("refused by ") + rlo;
    monitor->setResults(results);

    MonitorMenuView panel(*monitor);
    panel.show();
    QCOMPARE(rowText(row(panel, web), QStringLiteral("rowName")), escaped);
    QCOMPARE(part(panel, QStringLiteral("selectedHeading"))->text(),
             QStringLiteral("WEB\\u202E10-"));
    QCOMPARE(part(panel, QStringLiteral("errorLine"))->text(), "refused by " + escaped);
    QStringList names;
    for (int i = 0; i < health(panel)->rowCount(); ++i)
        names << healthText(panel, i, Qt::DisplayRole);
    QCOMPARE(names.filter(escaped).size(), 2); // the service and the group

    trigger(openRowMenu(panel, row(panel, web)), QStringLiteral("Show Details"));
    QVERIFY(panel.sheet());
    QCOMPARE(panel.sheet()->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(), escaped);
    QCOMPARE(panel.sheet()->windowTitle(), escaped);
    const QString details = panel.sheet()->findChild<QPlainTextEdit*>()->toPlainText();
    // The details must contain the escape and no raw U+202E anywhere.
    QVERIFY2(details.contains(escaped) && !details.contains(QChar(0x202E)), qPrintable(details));
    // Every label in the panel, shown or not, is checked for the raw character.
    for (QLabel* label : panel.findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(QChar(0x202E)), qPrintable(label->objectName()));
    panel.sheet()->close();
    QTRY_VERIFY(!panel.sheet());

    part<QToolButton>(panel, QStringLiteral("serverChooser"))->click();
    QVERIFY(panel.openMenu());
    // The chooser's first and only action shows the escaped name too.
    QCOMPARE(panel.openMenu()->actions().first()->text(), escaped);
}

void MonitorMenuViewTest::updatesOnlyWhatChanged()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    const ServerProfile c = fx.server(QStringLiteral("c"));
    auto monitor = fx.make({a, b, c}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    // Flushes the initial update so the spies below see only the changes this test makes.
    content(panel);
    // Rows a change asked the list to repaint, by server.
    QSignalSpy changed(panel.fleetModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(panel.fleetModel(), &QAbstractItemModel::modelReset);
    // Collects the server ids of all rows from each dataChanged signal's top-left to bottom-right
    // row, then clears the spy so the next call sees only later signals.
    const auto touched = [&] {
        QSet<QUuid> ids;
        for (const QList<QVariant>& args : std::as_const(changed))
            for (int r = args.at(0).value<QModelIndex>().row();
                 r <= args.at(1).value<QModelIndex>().row(); ++r)
                ids.insert(panel.fleetModel()->idAt(r));
        changed.clear();
        return ids;
    };
    // A persistent index becomes invalid on a model reset or row removal, so its staying valid and
    // equal shows the rows were kept.
    const QPersistentModelIndex rowA = row(panel, a);

    // A burst in one event-loop turn: three results of b and a new selection.
    QHash<QUuid, ServerResult> results = monitor->results();
    // All three setResults calls and the select run before any posted event is handled; the flush
    // after them lets the panel apply the change.
    for (int i = 0; i < 3; ++i) {
        results[b.id].error = QStringLiteral("refused %1").arg(i);
        monitor->setResults(results);
    }
    monitor->select(c.id);
    content(panel);
    // Only the last of the three errors matters; the row ends up failing.
    QCOMPARE(rowIcon(row(panel, b), "symbol"), QStringLiteral("xmark.circle.fill"));
    QCOMPARE(part(panel, QStringLiteral("selectedHeading"))->text(), QStringLiteral("C"));
    QVERIFY(shown(panel, row(panel, c), QStringLiteral("rowCheckmark")));
    QVERIFY(!shown(panel, row(panel, a), QStringLiteral("rowCheckmark")));
    // The rows of b, of the old and of the new selection were touched; the rows stayed.
    QCOMPARE(touched(), (QSet<QUuid>{a.id, b.id, c.id}));
    // No model reset: the changes reached the list as row updates.
    QCOMPARE(reset.count(), 0);
    QVERIFY(rowA.isValid() && rowA == row(panel, a));
    QHash<QUuid, ServerResult> again = monitor->results();
    again[a.id].error = QStringLiteral("gone");
    monitor->setResults(again);
    content(panel);
    // A change to a alone touches only a's row.
    QCOMPARE(touched(), QSet<QUuid>{a.id});
}

void MonitorMenuViewTest::hiddenPanelWaitsForShow()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    fx.setReport(a.name, report(HealthStatus::ok, 3));
    auto monitor = fx.make({a});
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    // Shown once and hidden, so the panel has built its content and now waits.
    panel.show();
    panel.hide();
    const QString before = part(panel, QStringLiteral("summaryLine"))->text();
    QVERIFY2(before.contains(QLatin1Char('3')), qPrintable(before));

    fx.setReport(a.name, report(HealthStatus::ok, 4));
    monitor->refresh(a.id);
    QVERIFY(settle(*monitor));
    // Also sends the unchanged server list; even after the flush the hidden panel's summary stays
    // as it was.
    monitor->setServers(monitor->servers());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(part(panel, QStringLiteral("summaryLine"))->text(), before);

    // Shown again, it catches up before its first paint.
    panel.show();
    // Once shown again, the summary equals the text built from the current aggregate, now counting
    // 4 OK.
    QCOMPARE(part(panel, QStringLiteral("summaryLine"))->text(),
             texts::summaryLine(monitor->aggregate()));
    QVERIFY(part(panel, QStringLiteral("summaryLine"))->text() != before);
}

namespace {

// A store whose writes fail for as long as it is given a reason.
class FailingStore : public MemorySettingsStore
{
public:
    // Reports the reason as the last write error; an empty reason reads as no error.
    [[nodiscard]] QString lastWriteError() const override { return reason; }
    // Set and cleared by the tests to start and end the failure.
    QString reason;
};

} // namespace

void MonitorMenuViewTest::settingsSaveFailureIsShown()
{
    GuiFixture fx;
    auto store = std::make_shared<FailingStore>();
    // The store is set before make, so the monitor writes its settings through it.
    fx.store = store;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    auto monitor = fx.make({a, b}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    // No status line while writes succeed.
    QVERIFY(!part(panel, QStringLiteral("statusLine")));
    const int height = panel.height();

    // The reason holds markup and is long enough to wrap; it must appear as plain text.
    store->reason = QStringLiteral("<b>/home/u/.config/corvane-monitor/settings.json</b> is "
                                   "locked by another program, and the write gave up after 3 ms");
    // Selecting a server writes settings, so the failing store makes the status line appear.
    monitor->select(b.id);
    QLabel* line = part(panel, QStringLiteral("statusLine"));
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("Settings could not be saved: ") + store->reason);
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(prop(line, "colorRole"), QStringLiteral("orange"));
    // Wrapped over lines the panel grew for.
    QVERIFY(panel.height() >= height + 2 * line->fontMetrics().height());
    // The line is at least as tall as its wrapped text needs at its width.
    QVERIFY(line->height() >= line->heightForWidth(line->width()));

    store->reason.clear();
    monitor->select(a.id);
    QVERIFY(!part(panel, QStringLiteral("statusLine")));
    // With the error cleared and a write that succeeds, the line goes and the panel returns to its
    // earlier height.
    QCOMPARE(panel.height(), height);
}

// Before, an unreadable list silently became the built-in server, and the panel looked normal.
void MonitorMenuViewTest::unreadableServerListIsShownFirst()
{
    auto store = std::make_shared<FailingStore>();
    // A stored server list whose one entry has an id that is not a UUID, so loading fails with the
    // message checked below.
    store->set(QString::fromLatin1(ServerMonitor::profilesKey),
               SettingsValue(QByteArray(R"([{"id": "c0ffee"}])")));
    // Only the store is set on the seams; the rest keep their defaults.
    MonitorSeams seams;
    seams.store = store;
    // No ssh: nothing may be contacted, and nothing is.
    ServerMonitor monitor(seams);
    MonitorMenuView panel(monitor);
    panel.show();
    // The unreadable list yields no servers at all rather than some default entry.
    QVERIFY(monitor.servers().isEmpty());
    QCOMPARE(monitor.serverListError(),
             QStringLiteral("Server list could not be read: server 1: id is not a UUID"));
    QLabel* line = part(panel, QStringLiteral("statusLine"));
    QVERIFY(line);
    QCOMPARE(line->text(), monitor.serverListError());
    QCOMPARE(line->textFormat(), Qt::PlainText);

    // A failed write meanwhile does not push the unreadable list out of the one line.
    store->reason = QStringLiteral("settings.json is locked by another program");
    // Changing the interval writes settings, and that write fails; the line still shows the list
    // error.
    monitor.setIntervalMinutes(7);
    QCOMPARE(monitor.settingsSaveError(), store->reason);
    QTRY_COMPARE(line->text(), monitor.serverListError());

    // The user's new list replaces it; then the failed write is what the line says.
    ServerProfile added;
    added.name = QStringLiteral("db");
    added.host = QStringLiteral("127.0.0.1");
    // Saving a new server writes a fresh list and clears the list error, so the line moves on to
    // the save error from the still-failing store.
    monitor.save(added);
    QTRY_COMPARE(line->text(), QStringLiteral("Settings could not be saved: ") + store->reason);
    store->reason.clear();
    // With writes working again, this selection saves, and the status line goes.
    monitor.select(added.id);
    QTRY_VERIFY(!part(panel, QStringLiteral("statusLine")));
    // Waits until the monitor has no work left, so the test ends with nothing running.
    QTRY_VERIFY(monitor.isIdle());
}

void MonitorMenuViewTest::rowsFollowTheFleetOrder()
{
    GuiFixture fx;
    QList<ServerProfile> servers;
    // Disabled so no refresh changes the rows while their order is checked.
    for (int i = 0; i < 5; ++i)
        servers.append(fx.server(QStringLiteral("s%1").arg(i), false));
    auto monitor = fx.make(servers, servers.at(1).id);
    MonitorMenuView panel(*monitor);
    panel.show();
    QListView* list = panel.serverList();
    const auto order = [&] {
        QStringList names;
        content(panel);
        for (int r = 0; r < list->model()->rowCount(); ++r)
            names << list->model()->index(r, 0).data(FleetModel::NameRole).toString();
        return names;
    };
    // Rows one under the other, each as tall as the delegate asks and at least three in sight.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // Rows touch with no gap: QRect::bottom is top + height - 1, so the next row starts one pixel
    // below it.
    QCOMPARE(list->visualRect(list->model()->index(1, 0)).top(), first.bottom() + 1);
    QVERIFY(first.height() >= FleetRowDelegate::minimumRowHeight);
    QVERIFY(list->viewport()->height() >= 3 * first.height());

    // move({4}, 0) takes s4 to the front and shifts the others down one.
    monitor->move({4}, 0);
    QCOMPARE(order(), QStringList({"s4", "s0", "s1", "s2", "s3"}));
    // The selected server keeps its mark where it went.
    QVERIFY(row(panel, servers.at(1)).data(FleetModel::SelectedRole).toBool());
    // s1 now sits at row 2, and hit-testing the centre of its rectangle finds that row.
    QCOMPARE(list->indexAt(list->visualRect(row(panel, servers.at(1))).center()).row(), 2);
    // Removing s0 takes its row out and closes the gap.
    monitor->remove(servers.at(0).id);
    QCOMPARE(order(), QStringList({"s4", "s1", "s2", "s3"}));
}

void MonitorMenuViewTest::neverTallerThanTheScreen()
{
    // A large desktop font, three servers, a selection and a long error: more than the screen.
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(24);
    // A 24-point application font makes every line taller than usual.
    QApplication::setFont(large);
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    // A six-line error makes the selected server's error line tall.
    fx.setFailing(a.name, QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
    auto monitor =
        fx.make({a, fx.server(QStringLiteral("b")), fx.server(QStringLiteral("c"))}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    content(panel);
    const int available = panel.screen()->availableGeometry().height();
    // The font is restored before the assertions, so a failing one does not leave the large font
    // for the tests after it.
    QApplication::setFont(before);
    QVERIFY2(panel.height() <= available,
             qPrintable(QStringLiteral("%1 > %2").arg(panel.height()).arg(available)));
    // The commands stay inside the panel.
    auto* quit = panel.findChild<QToolButton*>(QStringLiteral("quitButton"));
    QVERIFY(quit);
    // The quit button's rectangle, mapped into panel coordinates, lies wholly inside the panel.
    QVERIFY(panel.rect().contains(QRect(quit->mapTo(&panel, QPoint(0, 0)), quit->size())));
    // What does not fit above them scrolls: the error line at the end can be brought into view.
    auto* scroll = panel.findChild<QScrollArea*>(QStringLiteral("panelScroll"));
    // A scroll range above zero shows the content overflows into the scroll area rather than
    // stretching the panel.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    auto* error = part(panel, QStringLiteral("errorLine"));
    QVERIFY(error);
    // ensureWidgetVisible moves the scroll bar; posted events are flushed so the move takes effect
    // before measuring.
    scroll->ensureWidgetVisible(error);
    QCoreApplication::sendPostedEvents();
    QVERIFY(scroll->viewport()->rect().contains(
        QRect(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size())));
}

void MonitorMenuViewTest::oldReportIsMarked_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<int>("minutesLater");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("staleLine");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("reportLine");

    // The report arrives at 10:42:05; failing 5 minutes later at 10:47:05 marks the row
    // unreachable since 10:47 and the report as the last good one at 10:42.
    QTest::newRow("fails five minutes after its report")
        << true << 5 << QStringLiteral("unreachable since 10:47")
        << QString::fromUtf8("Last good report 10:42 · failing since 10:47")
        << QStringLiteral("Last checked just now")
        << QStringLiteral("Critical since 10:47 (less than 1 min)")
        << QStringLiteral("Last report: 10:42");
    // No newer report after 11 minutes: with no failure, the mark names the report's time.
    QTest::newRow("no newer report for eleven minutes")
        << false << 11 << QStringLiteral("last report 10:42")
        << QString::fromUtf8("Last good report 10:42 · none since")
        << QStringLiteral("Last checked 11 min ago") << QStringLiteral("OK for 11 min")
        << QStringLiteral("Last report: 10:42");
    // Three minutes on, nothing is marked, so in this test the mark appears somewhere after 3 and
    // by 11 minutes.
    QTest::newRow("fresh, checked three minutes ago")
        << false << 3 << QString() << QString() << QStringLiteral("Last checked 3 min ago")
        << QStringLiteral("OK for 3 min") << QString();
}

void MonitorMenuViewTest::oldReportIsMarked()
{
    QFETCH(bool, failing);
    QFETCH(int, minutesLater);
    QFETCH(QString, mark);
    QFETCH(QString, staleLine);
    QFETCH(QString, checked);
    QFETCH(QString, since);
    QFETCH(QString, reportLine);

    GuiFixture fx;
    // A FixedClock makes every time the panel prints predictable.
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, report(HealthStatus::ok, 9, 3600));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    // The clock moves before any further refresh, so without a failure the report stays the one
    // from the start.
    fx.clock->advance(60 * minutesLater);
    if (failing) {
        fx.setFailing(web.name, kRefused);
        monitor->refresh(web.id);
        QVERIFY(settle(*monitor));
    }
    // Captured before the panel exists, so the hint can be compared with what the panel shows.
    const ServerResult result = monitor->results().value(web.id);
    MonitorMenuView panel(*monitor);
    panel.show();

    // The row: the kept report's counts and status, the mark beside the host, the times in the
    // tooltip.
    QModelIndex r = row(panel, web);
    QCOMPARE(rowText(r, QStringLiteral("rowOkCount")), QStringLiteral("9 OK"));
    QCOMPARE(rowIcon(r, "colorRole"), failing ? QStringLiteral("red") : QStringLiteral("green"));
    QCOMPARE(mark.isEmpty() ? QStringLiteral("<none>") : mark,
             rowText(r, QStringLiteral("rowStaleMark")));
    // The tooltip is the last-checked line, a newline, then the since line.
    QCOMPARE(r.data(Qt::ToolTipRole).toString(), checked + QLatin1Char('\n') + since);
    QVERIFY(r.data(Qt::AccessibleDescriptionRole).toString().contains(checked));

    // The selected section: since when its status holds, when it was last asked and, while
    // stale, since when.
    QCOMPARE(part(panel, QStringLiteral("selectedSince"))->text(), since);
    QCOMPARE(part(panel, QStringLiteral("selectedLastChecked"))->text(), checked);
    QLabel* line = part(panel, QStringLiteral("selectedStaleLine"));
    QCOMPARE(line ? line->text() : QString(), staleLine);
    QCOMPARE(healthText(panel, 0, SelectedHealthModel::ValueRole), QStringLiteral("1h 0m"));
    QLabel* hint = part(panel, QStringLiteral("errorHint"));
    QCOMPARE(hint != nullptr, failing);
    if (failing) {
        // The monitor gives a hint for a refused connection; the label's accessible description
        // carries the same text.
        QVERIFY2(result.hint, "the monitor gave no hint for a refused connection");
        QCOMPARE(hint->accessibleDescription(), *result.hint);
        // Under the error it belongs to.
        QVERIFY(hint->mapTo(&panel, QPoint()).y() >
                part(panel, QStringLiteral("errorLine"))->mapTo(&panel, QPoint()).y());
    }

    // The detail sheet and its copy say when the report came, right after the status.
    trigger(openRowMenu(panel, r), QStringLiteral("Show Details"));
    MonitorDetailSheet* sheet = panel.sheet();
    QVERIFY(sheet);
    const QString status = QStringLiteral("Status: ") + sheet->item().status;
    // Takes what follows "Status: X" up to the next blank line: nothing when fresh, or a newline
    // and "Last report: 10:42" when stale.
    const QString afterStatus =
        sheet->item().details.section(status, 1).section(QStringLiteral("\n\n"), 0, 0);
    QCOMPARE(afterStatus, reportLine.isEmpty() ? QString() : QLatin1Char('\n') + reportLine);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("copyDetailsButton")),
                      Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Last report:")),
             !reportLine.isEmpty());
    // The copy carries the same status and report line as the sheet shows.
    QVERIFY(QGuiApplication::clipboard()->text().contains(status + afterStatus));
    sheet->close();
}

void MonitorMenuViewTest::marksAgeOnlyWhileShown()
{
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    const ServerProfile web = fx.server(QStringLiteral("web"));
    // No report is scripted, so the result has none and the status reads OK.
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    QModelIndex r = row(panel, web);
    QCOMPARE(r.data(Qt::ToolTipRole).toString(),
             QStringLiteral("Last checked just now\nOK for less than 1 min"));
    QCOMPARE(rowText(r, QStringLiteral("rowStaleMark")), QStringLiteral("<none>"));

    // Shown, the times age with the clock; a short tick stands in for the half minute.
    auto* tick = panel.findChild<QTimer*>(QStringLiteral("clockTick"));
    QVERIFY(tick && tick->isActive());
    // Shortens the running timer to 10 ms, so QTRY sees the next update soon after the clock
    // moves.
    tick->start(10);
    // Eleven minutes on, the last check at 10:42 now counts as old, so the mark appears.
    fx.clock->advance(11 * 60);
    QTRY_COMPARE(part(panel, QStringLiteral("selectedLastChecked"))->text(),
                 QStringLiteral("Last checked 11 min ago"));
    QCOMPARE(r.data(Qt::ToolTipRole).toString(),
             QStringLiteral("Last checked 11 min ago\nOK for 11 min"));
    QCOMPARE(rowText(r, QStringLiteral("rowStaleMark")), QStringLiteral("last report 10:42"));
    QCOMPARE(part(panel, QStringLiteral("selectedSince"))->text(), QStringLiteral("OK for 11 min"));

    // Hidden, nothing runs; shown again, it catches up at once.
    panel.hide();
    // Hiding stops the timer.
    QTRY_VERIFY(!tick->isActive());
    // An hour passes while hidden; the 50 ms wait gives the stopped timer time in which it must
    // not fire.
    fx.clock->advance(60 * 60);
    QTest::qWait(50);
    // Shown again 71 minutes after the check, the last-checked line switches to the time of day
    // and the since reads 1 h 11 min.
    panel.show();
    // More than an hour on: the time of day.
    QCOMPARE(r.data(Qt::ToolTipRole).toString(),
             QStringLiteral("Last checked 10:42\nOK for 1 h 11 min"));
    QCOMPARE(part(panel, QStringLiteral("selectedSince"))->text(),
             QStringLiteral("OK for 1 h 11 min"));
    QVERIFY(tick->isActive());
}

void MonitorMenuViewTest::sinceLineNeedsAResult()
{
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, report(HealthStatus::warn, 9, 3600));
    const ServerProfile spare = fx.server(QStringLiteral("spare"), false);
    // spare is disabled and selected, so it never gets a result.
    auto monitor = fx.make({web, spare}, spare.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();

    // Never checked: no since line anywhere.
    QCOMPARE(row(panel, spare).data(Qt::ToolTipRole).toString(),
             texts::lastCheckedLine(std::nullopt, fx.clock->now()));
    // With no result, the selected section has no since label either.
    QVERIFY(!part(panel, QStringLiteral("selectedSince")));

    // A status that held before a restart: the since adopted from the history shows in place.
    monitor->select(web.id);
    QTRY_COMPARE(part(panel, QStringLiteral("selectedSince"))
                     ? part(panel, QStringLiteral("selectedSince"))->text()
                     : QString(),
                 QStringLiteral("Warning since 10:42 (less than 1 min)"));
    // The since of web's current result, 10:42:05 on the fixed clock.
    const QDateTime checked = *monitor->result(web.id)->since;
    // adoptSince moves the start back 2 h 5 min, to 08:37, as if taken from history; the since
    // label then shows that time and the span.
    monitor->adoptSince(web.id, checked, checked.addSecs(-(2 * 3600 + 5 * 60)));
    QTRY_COMPARE(part(panel, QStringLiteral("selectedSince"))->text(),
                 QStringLiteral("Warning since 08:37 (2 h 5 min)"));
    QVERIFY2(row(panel, web)
                 .data(Qt::ToolTipRole)
                 .toString()
                 .endsWith(QStringLiteral("\nWarning since 08:37 (2 h 5 min)")),
             qPrintable(row(panel, web).data(Qt::ToolTipRole).toString()));
}

void MonitorMenuViewTest::snoozeFromTheMenus_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("choice");
    // Seconds after the fixed clock's 09:26:53 UTC; -1: until the server recovers.
    QTest::addColumn<qint64>("lasts");
    // -1 expects a snooze with no end, -2 expects tomorrowAtNine(now), and any other value is
    // seconds added to now.
    QTest::newRow("row, 1 hour") << "row"
                                 << "1 hour" << qint64(3600);
    QTest::newRow("row, 4 hours") << "row"
                                  << "4 hours" << qint64(4 * 3600);
    QTest::newRow("row, until it recovers") << "row"
                                            << "until it recovers" << qint64(-1);
    QTest::newRow("section, 1 hour") << "section"
                                     << "1 hour" << qint64(3600);
    QTest::newRow("section, until tomorrow 09:00") << "section"
                                                   << "until tomorrow 09:00" << qint64(-2);
}

void MonitorMenuViewTest::snoozeFromTheMenus()
{
    QFETCH(QString, where);
    QFETCH(QString, choice);
    QFETCH(qint64, lasts);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    // Read before anything runs; every expected end is measured from it.
    const QDateTime now = fx.clock->now();
    const ServerProfile web = fx.server(QStringLiteral("web"));
    const ServerProfile db = fx.server(QStringLiteral("db"));
    // web fails, so it reads Critical; db stays untouched to show that a snooze belongs to one
    // server.
    fx.setFailing(web.name, kRefused);
    auto monitor = fx.make({web, db}, web.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    QCOMPARE(row(panel, web).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("web, Critical"));
    QVERIFY(!shown(panel, row(panel, web), QStringLiteral("rowSnoozeMark")));

    const auto openMenu = [&]() -> QMenu* {
        if (where == QLatin1String("row"))
            return openRowMenu(panel, row(panel, web));
        // The section variant right-clicks the selected section's heading row; both paths must
        // offer the same Snooze submenu.
        auto* heading = panel.findChild<QWidget*>(QStringLiteral("selectedHeadingRow"));
        return openRowMenu(panel, heading);
    };
    QMenu* menu = openMenu();
    QVERIFY(menu);
    // Not snoozed: nothing to resume.
    QVERIFY(!menuTexts(menu).contains(QStringLiteral("Resume alerts")));
    QAction* snooze = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String("Snooze web"))
            snooze = action;
    QVERIFY(snooze && snooze->menu());
    QCOMPARE(menuTexts(snooze->menu()),
             QStringList({"1 hour", "4 hours", "until tomorrow 09:00", "until it recovers"}));
    trigger(snooze->menu(), choice);
    // Closes the parent menu after the choice in its submenu, so no menu is left open for the next
    // openMenu.
    menu->close();

    const std::optional<Snooze> stored = monitor->alerts().snooze(web.id);
    QVERIFY(stored);
    // Only the server snoozed from the menu has a snooze.
    QVERIFY(!monitor->alerts().snooze(db.id));
    if (lasts == -1)
        QVERIFY(!stored->until);
    else if (lasts == -2)
        QCOMPARE(stored->until, std::optional<QDateTime>(tomorrowAtNine(now)));
    else
        QCOMPARE(stored->until, std::optional<QDateTime>(now.addSecs(lasts)));

    // The row says so, with the end time, where a person reads it and a screen reader too.
    const QString mark = rowText(row(panel, web), QStringLiteral("rowSnoozeMark"));
    // The mark is the text snoozeText builds from the stored snooze and the same now.
    QCOMPARE(mark, snoozeText(*stored, now));
    if (stored->until)
        QVERIFY2(mark.contains(stored->until->toLocalTime().toString(QStringLiteral("HH:mm"))),
                 qPrintable(mark));
    QCOMPARE(row(panel, web).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("web, Critical, ") + mark);
    QVERIFY(row(panel, web).data(Qt::ToolTipRole).toString().contains(mark));
    // db was never snoozed, so its row has no snooze mark.
    QVERIFY(!shown(panel, row(panel, db), QStringLiteral("rowSnoozeMark")));
    // Snoozing mutes alerts only: the fleet still reads as it is.
    QCOMPARE(part<QWidget>(panel, QStringLiteral("fleetStatus"))
                 ->findChild<QLabel*>(QStringLiteral("text"))
                 ->text(),
             QStringLiteral("Critical"));

    menu = openMenu();
    QVERIFY(menuTexts(menu).contains(QStringLiteral("Resume alerts")));
    // Resume appears only while snoozed, and it removes the snooze entirely.
    trigger(menu, QStringLiteral("Resume alerts"));
    QVERIFY(!monitor->alerts().snooze(web.id));
    QVERIFY(!shown(panel, row(panel, web), QStringLiteral("rowSnoozeMark")));
    QCOMPARE(row(panel, web).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("web, Critical"));
}

// Before, a laptop off the network showed every server's own error and nothing else.
void MonitorMenuViewTest::offlineIsOneLine()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    auto monitor = fx.make({a, b}, a.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.show();
    QVERIFY(!part(panel, QStringLiteral("statusLine")));

    fx.setFailing(a.name, kRefused);
    // Two different network errors; with both failing, no server can be reached.
    fx.setFailing(b.name,
                  QStringLiteral("ssh: connect to host 127.0.0.1 port 22: No route to host"));
    monitor->refreshAll();
    QVERIFY(settle(*monitor));
    // The offline state may be set after the results arrive, hence QTRY.
    QTRY_VERIFY(monitor->alerts().isOffline());
    QLabel* line = part(panel, QStringLiteral("statusLine"));
    QVERIFY(line);
    // One line in the status area replaces the servers' own messages.
    QCOMPARE(line->text(), QString::fromUtf8("Offline — no server could be reached"));
    // The header keeps its own words.
    QCOMPARE(part<QWidget>(panel, QStringLiteral("fleetStatus"))
                 ->findChild<QLabel*>(QStringLiteral("text"))
                 ->text(),
             QStringLiteral("Critical"));
    // offlineText counts both failing servers.
    QCOMPARE(part(panel, QStringLiteral("offlineText"))->text(), QStringLiteral("2 offline"));

    // Once one server answers again, the offline state ends and the line goes.
    fx.clearFailing(b.name);
    monitor->refreshAll();
    QVERIFY(settle(*monitor));
    QTRY_VERIFY(!part(panel, QStringLiteral("statusLine")));
}

// QTEST_MAIN creates the QApplication this GUI test needs and runs every test slot; the moc
// include supplies the Q_OBJECT code for a class defined in this .cpp file.
QTEST_MAIN(MonitorMenuViewTest)
#include "MonitorMenuViewTest.moc"
