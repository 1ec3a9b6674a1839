/*
 * Checks the problems window against the monitor's own problem list. Each test builds a fleet
 * through GuiFixture and settles the monitor, then reads rows back out of the tree's model and
 * compares them with fleetProblems and with the texts clockTime, snoozeText and problemsText give
 * for the same moment. The tests also cover copying to the clipboard and how the model updates: in
 * place without a reset while shown, not at all while hidden, and current again as soon as the
 * view is shown. The last test checks that a double click selects the server and brings up the
 * panel.
 */
#include "FixedClock.h"
#include "GuiFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/problems/ProblemListModel.h"
#include "gui/problems/ProblemsView.h"
#include "monitor/Freshness.h"
#include "monitor/Problems.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;

namespace {

// Failure text the fixture reports for an unreachable server; no test compares it directly, so its
// wording can change freely.
const QString kRefused =
    QStringLiteral("ssh: connect to host 127.0.0.1 port 22: Connection refused");

// The rows as the window shows them, one "server | what | since | alerts" line each.
QStringList shownRows(const ProblemsView& view)
{
    // Flushes queued events first, so a model update the monitor has posted reaches the view
    // before its rows are read.
    QCoreApplication::sendPostedEvents();
    const QAbstractItemModel* model = view.list()->model();
    // Reads DisplayRole through the model the tree shows, so the text is what the view would draw
    // in each cell.
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        // Every column goes into the line, so a change in column count or order shows up as a
        // mismatch with the expected rows.
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(r, c).data().toString());
        rows.append(cells.join(QStringLiteral(" | ")));
    }
    return rows;
}

// Unlike shownRows, this does not flush posted events, so it sees the model exactly as it stands;
// the tests compare the result whole or split it on commas to count rows.
QString serverColumn(const ProblemsView& view)
{
    QStringList names;
    const QAbstractItemModel* model = view.list()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        names.append(model->index(r, ProblemListModel::serverColumn).data().toString());
    return names.join(QLatin1Char(','));
}

QString firstSnoozeCell(const ProblemsView& view)
{
    // An empty string here means the top row carries no snooze, because the view leaves that
    // column empty for a problem without one.
    return view.list()->model()->index(0, ProblemListModel::snoozeColumn).data().toString();
}

// Replaces the fixture report's checks and groups with one named check inside a System group that
// carries the same status, so that check is the only cause the problem list can name for the
// server.
HealthReport withFailingCheck(HealthStatus status, const QString& name, const QString& detail)
{
    HealthReport r = report(status, 3);
    r.checks = {HealthCheck{name, status, detail, QStringLiteral("System")}};
    r.groups = {HealthGroup{QStringLiteral("System"), status, {name}}};
    return r;
}

} // namespace

class ProblemsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsSortsAndCopies();
    void updatesInPlaceOnlyWhileShown();
    void doubleClickShowsTheServerInThePanel();
};

void ProblemsViewTest::listsSortsAndCopies()
{
    GuiFixture fx;
    // A fixed clock keeps monitor->now() still, so the since and snooze texts built below match
    // the ones the view formats.
    fx.clock = std::make_shared<FixedClock>();
    const ServerProfile fine = fx.server(QStringLiteral("fine"));
    // Markup in a profile name checks that the view shows profile text literally rather than
    // rendering it as rich text.
    const ServerProfile warm = fx.server(QStringLiteral("<b>warm</b>"));
    const ServerProfile gone = fx.server(QStringLiteral("gone"));
    fx.setReport(fine.name, report(HealthStatus::ok, 3));
    fx.setReport(warm.name, withFailingCheck(HealthStatus::warn, QStringLiteral("var"),
                                             QStringLiteral("86% used")));
    fx.setFailing(gone.name, kRefused);
    auto monitor = fx.make({fine, warm, gone});
    // settle returns false if the refreshes do not finish, which fails the test here rather than
    // later with confusing row mismatches.
    QVERIFY(settle(*monitor));
    // Snoozed before the view exists, so the first time the view fills its rows the snooze is
    // already there.
    monitor->alerts().snoozeUntilRecovered(gone.id);

    ProblemsView view(*monitor);
    view.resize(640, 360);
    view.show();
    // The expected rows come from the same problem list the monitor exposes, so this checks the
    // view against that list and its order rather than against a hard-coded one.
    const QList<Problem> expected =
        fleetProblems(monitor->servers(), monitor->results(), monitor->alerts().snoozes());
    QVERIFY(!expected.isEmpty());
    // Worst first, in the order the monitor gives; a healthy server is no problem.
    QCOMPARE(expected.first().server, gone.id);
    QStringList rows;
    for (const Problem& p : expected)
        rows.append(QStringList{p.name, p.what,
                                p.since ? clockTime(*p.since, monitor->now()) : QStringLiteral("—"),
                                p.snooze ? snoozeText(*p.snooze, monitor->now()) : QString()}
                        .join(QStringLiteral(" | ")));
    QCOMPARE(shownRows(view), rows);
    // The healthy server must not appear anywhere in the server column.
    QVERIFY(!serverColumn(view).contains(QStringLiteral("fine")));
    // Snoozed or not, said in its column.
    QVERIFY(!rows.first().endsWith(QStringLiteral(" | ")));
    QVERIFY(rows.last().endsWith(QStringLiteral(" | ")));

    // A name a profile controls reads as typed, in the cell and in its tooltip.
    const QModelIndex warmCell =
        view.list()->model()->index(int(expected.size()) - 1, ProblemListModel::serverColumn);
    QCOMPARE(warmCell.data().toString(), QStringLiteral("<b>warm</b>"));
    QTextDocument tip;
    // The tooltip is HTML. Loading it into a QTextDocument and reading plain text back shows the
    // tags arrived escaped, because unescaped tags would vanish from toPlainText.
    tip.setHtml(warmCell.data(Qt::ToolTipRole).toString());
    QCOMPARE(tip.toPlainText(), QStringLiteral("<b>warm</b>"));
    // The accessible text starts with the literal name, then the status word, then further detail.
    QVERIFY(warmCell.data(Qt::AccessibleTextRole)
                .toString()
                .startsWith(QStringLiteral("<b>warm</b>, Warning, ")));
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("problemsSummary"))->text(),
             QStringLiteral("%1 problems").arg(expected.size()));

    // Clearing first means a value left over from an earlier run cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("copyProblems")), Qt::LeftButton);
    // The same problem list and the same now as the view, so the copied text must match it
    // exactly.
    QCOMPARE(QGuiApplication::clipboard()->text(), problemsText(expected, monitor->now()));
    // The snoozed server is still part of the copied text.
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("gone")));
}

void ProblemsViewTest::updatesInPlaceOnlyWhileShown()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    fx.setFailing(a.name, kRefused);
    auto monitor = fx.make({a, b});
    QVERIFY(settle(*monitor));

    ProblemsView view(*monitor);
    view.show();
    QCOMPARE(serverColumn(view), QStringLiteral("a"));
    // A current index is set so that a model reset, which clears it, would show up in the row
    // check as well as in the spy.
    view.list()->setCurrentIndex(view.list()->model()->index(0, 0));

    // The same problem again: the row stays, and with it the selection.
    QSignalSpy reset(view.list()->model(), &QAbstractItemModel::modelReset);
    monitor->refreshAll();
    QVERIFY(settle(*monitor));
    // Posted model updates are delivered before counting, so a reset queued by the refresh would
    // be counted.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reset.size(), 0);
    QCOMPARE(view.list()->currentIndex().row(), 0);

    // A snooze shows at once.
    monitor->alerts().snoozeUntilRecovered(a.id);
    // QTRY_VERIFY polls the event loop, since the snooze may reach the model through a queued
    // signal.
    QTRY_VERIFY(!firstSnoozeCell(view).isEmpty());

    // Hidden, it computes nothing: the list stays as it was. Shown again, it is up to date
    // before its first paint.
    view.hide();
    // Spies on every way the model could change while the view is hidden: edited cells, new rows
    // or a full reset.
    QSignalSpy changes(view.list()->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(view.list()->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(view.list()->model(), &QAbstractItemModel::modelReset);
    fx.setFailing(b.name, kRefused);
    monitor->refreshAll();
    QVERIFY(settle(*monitor));
    monitor->alerts().resume(a.id);
    // Queued signals from the refresh and the resume get their chance to run; the hidden view must
    // still ignore them.
    QCoreApplication::processEvents();
    QCOMPARE(serverColumn(view), QStringLiteral("a"));
    QVERIFY(!firstSnoozeCell(view).isEmpty());
    QCOMPARE(changes.size() + inserted.size() + resets.size(), 0);
    view.show();
    // serverColumn does not flush events, so this passes only if showing the view brings the model
    // up to date at once: both servers are now listed.
    QCOMPARE(serverColumn(view).split(QLatin1Char(',')).size(), 2);
    // The resumed server's snooze cell is empty again.
    QVERIFY(firstSnoozeCell(view).isEmpty());
}

void ProblemsViewTest::doubleClickShowsTheServerInThePanel()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    fx.setFailing(b.name, kRefused);
    // The first server is selected from the start; forced tray mode keeps the panel hidden until
    // something shows it.
    CorvaneMonitorApp shell(fx.make({a, b}, a.id), CorvaneMonitorApp::TrayMode::forceTray);
    QVERIFY(settle(shell.monitor()));
    QVERIFY(!shell.panel()->isVisible());

    // From the panel's own button.
    shell.showPanel();
    // The button is looked up by object name and must be visible within the panel that was just
    // shown.
    auto* button = shell.panel()->findChild<QToolButton*>(QStringLiteral("problemsButton"));
    QVERIFY(button && button->isVisibleTo(shell.panel()));
    QCOMPARE(button->accessibleName(), QStringLiteral("Problems"));
    button->click();
    SceneWindow* window = shell.window(AppWindow::problems);
    QVERIFY(window);
    // The panel is hidden so that its later reappearance can only come from the double click.
    shell.panel()->hide();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* view = window->findChild<ProblemsView*>();
    QVERIFY(view);
    QCOMPARE(serverColumn(*view), QStringLiteral("b"));

    QTreeView* list = view->list();
    // A valid rect shows the row is laid out and can be hit with the mouse.
    const QRect cell = list->visualRect(list->model()->index(0, ProblemListModel::whatColumn));
    QVERIFY(cell.isValid());
    // As a mouse sends it: a click, then the second press as a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(shell.monitor().selectedID(), std::optional<QUuid>(a.id));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    // A release ends the double-click sequence so the viewport is not left with the button held.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(shell.monitor().selectedID(), std::optional<QUuid>(b.id));
    // Polled, since the panel may be shown on a later turn of the event loop.
    QTRY_VERIFY(shell.panel()->isVisible());
}

QTEST_MAIN(ProblemsViewTest)
#include "ProblemsViewTest.moc"
