/*
 * Exercises FleetModel, the per-server row model over a ServerMonitor, and ServerListModel, which
 * serves the same rows to the settings list. Each test builds servers in a GuiFixture, makes a
 * monitor, wraps it in a model and attaches QAbstractItemModelTester, which fails the test on any
 * inconsistent model signal. Changes go only through the monitor (refresh, select, save, remove,
 * move, setServers); the tests then compare row ids with the monitor's order and count
 * dataChanged, rowsMoved and modelReset, since a reset would invalidate the persistent indexes and
 * selections views hold.
 */
#include "GuiFixture.h"

#include "gui/kit/Presentation.h"
#include "gui/panel/FleetModel.h"
#include "gui/settings/ServerListModel.h"
#include "monitor/ServerMonitor.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Reads IdRole row by row, so comparing it with monitorIds checks the model lists the same servers
// in the same order.
QList<QUuid> rowIds(const FleetModel& model)
{
    QList<QUuid> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row).data(FleetModel::IdRole).toUuid());
    return ids;
}

QList<QUuid> monitorIds(const ServerMonitor& monitor)
{
    QList<QUuid> ids;
    for (const ServerProfile& p : monitor.servers())
        ids.append(p.id);
    return ids;
}

// A server's row is found by id; if it has no row, toString of the invalid data gives an empty
// string.
QString text(const FleetModel& model, const ServerProfile& p, int role)
{
    return model.indexOf(p.id).data(role).toString();
}

// Rows a change touched, from the model's dataChanged signals.
QSet<int> touchedRows(const QSignalSpy& spy)
{
    // Each dataChanged carries its top-left and bottom-right index; every row in that inclusive
    // range is added, so a signal for rows 0 to 2 yields {0, 1, 2} and repeats collapse in the
    // set.
    QSet<int> rows;
    for (const QList<QVariant>& args : spy) {
        const auto from = args.at(0).value<QModelIndex>().row();
        const auto to = args.at(1).value<QModelIndex>().row();
        for (int r = from; r <= to; ++r)
            rows.insert(r);
    }
    return rows;
}

} // namespace

class FleetModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsShowWhatTheRowsShowed();
    void refreshTouchesOnlyItsRow();
    void reorder_data();
    void reorder();
    void addEditRemoveAndReplace();
    void settingsListIsAViewOfIt();
};

void FleetModelTest::rowsShowWhatTheRowsShowed()
{
    GuiFixture fx;
    const ServerProfile ok = fx.server(QStringLiteral("ok-1"));
    const ServerProfile fail = fx.server(QStringLiteral("fail-1"));
    // The false second argument gives a server the model shows as disabled, with a dotted gray
    // symbol.
    const ServerProfile off = fx.server(QStringLiteral("spare"), false);
    // Twenty checks and 3600 seconds of uptime, shown as "20 OK" and "Up 1h 0m".
    fx.setReport(ok.name, report(HealthStatus::ok, 20, 3600));
    fx.setFailing(fail.name, QStringLiteral("ssh: connect to host 127.0.0.1 port 22: "
                                            "Connection refused"));
    auto monitor = fx.make({ok, fail, off}, ok.id);
    QVERIFY(settle(*monitor));
    FleetModel model(*monitor);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(text(model, ok, FleetModel::NameRole), QStringLiteral("ok-1"));
    QCOMPARE(text(model, ok, FleetModel::StatusRole), QStringLiteral("Healthy"));
    QCOMPARE(text(model, ok, FleetModel::SummaryRole), QStringLiteral("20 OK"));
    QCOMPARE(text(model, ok, FleetModel::UptimeRole), QStringLiteral("Up 1h 0m"));
    // The accessible text joins name, status and summary with commas; the failed server has no
    // summary, so it reads "fail-1, Critical".
    QCOMPARE(text(model, ok, Qt::AccessibleTextRole), QStringLiteral("ok-1, Healthy, 20 OK"));
    QVERIFY(model.indexOf(ok.id).data(FleetModel::SelectedRole).toBool());
    QVERIFY(!text(model, ok, FleetModel::SinceRole).isEmpty());
    QVERIFY(
        text(model, ok, Qt::ToolTipRole).startsWith(text(model, ok, FleetModel::LastCheckedRole)));
    QVERIFY(text(model, ok, FleetModel::ErrorRole).isEmpty());

    QCOMPARE(text(model, fail, FleetModel::SymbolRole), QStringLiteral("xmark.circle.fill"));
    QCOMPARE(text(model, fail, Qt::AccessibleTextRole), QStringLiteral("fail-1, Critical"));
    QVERIFY(text(model, fail, FleetModel::ErrorRole).contains(QStringLiteral("refused")));
    QVERIFY(!text(model, fail, FleetModel::HintRole).isEmpty());
    QVERIFY(!model.indexOf(fail.id).data(FleetModel::SelectedRole).toBool());

    QCOMPARE(text(model, off, FleetModel::SymbolRole), QStringLiteral("circle.dotted"));
    QCOMPARE(model.indexOf(off.id).data(FleetModel::ColorRoleRole).toInt(), int(ColorRole::gray));
    QVERIFY(!model.indexOf(off.id).data(FleetModel::EnabledRole).toBool());

    // A snooze marks the row and says so to a screen reader; a new selection moves the mark.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    monitor->alerts().snoozeUntilRecovered(fail.id);
    QVERIFY(model.indexOf(fail.id).data(FleetModel::SnoozedRole).toBool());
    const QString mark = text(model, fail, FleetModel::SnoozeMarkRole);
    QVERIFY(!mark.isEmpty());
    // The snooze mark is appended to the accessible text after a comma and ends the tooltip.
    QVERIFY(text(model, fail, Qt::AccessibleTextRole).endsWith(QStringLiteral(", ") + mark));
    QVERIFY(text(model, fail, Qt::ToolTipRole).endsWith(mark));
    changed.clear();
    monitor->select(fail.id);
    // Selecting fail-1 touches only the old selected row 0 and the new one, row 1.
    QCOMPARE(touchedRows(changed), (QSet<int>{0, 1}));
    QVERIFY(model.indexOf(fail.id).data(FleetModel::SelectedRole).toBool());
    QVERIFY(!model.indexOf(ok.id).data(FleetModel::SelectedRole).toBool());
}

void FleetModelTest::refreshTouchesOnlyItsRow()
{
    GuiFixture fx;
    QList<ServerProfile> servers;
    for (int i = 0; i < 5; ++i) {
        servers.append(fx.server(QStringLiteral("s%1").arg(i)));
        fx.setReport(servers.last().name, report(HealthStatus::ok, i + 1));
    }
    auto monitor = fx.make(servers);
    QVERIFY(settle(*monitor));
    FleetModel model(*monitor);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    const ServerProfile& third = servers.at(2);
    // hold keeps the third server's refresh pending, so its row can be read while refreshing.
    fx.hold(third.name);
    monitor->refresh(third.id);
    QTRY_VERIFY(model.indexOf(third.id).data(FleetModel::RefreshingRole).toBool());
    // While it refreshes the counts give way to the spinner.
    QCOMPARE(text(model, third, FleetModel::SummaryRole), QString());
    fx.setReport(third.name, report(HealthStatus::warn, 9));
    fx.release(third.name);
    QVERIFY(settle(*monitor));
    // Across the whole refresh, from start to result, only row 2 was signalled.
    QCOMPARE(touchedRows(changed), QSet<int>{2});
    QCOMPARE(text(model, third, FleetModel::SummaryRole), QStringLiteral("9 OK"));
    QCOMPARE(text(model, third, FleetModel::StatusRole), QStringLiteral("Warning"));

    changed.clear();
    monitor->refreshAll();
    QVERIFY(settle(*monitor));
    // refreshAll touches each of the five rows through dataChanged, with no reset.
    QCOMPARE(touchedRows(changed), (QSet<int>{0, 1, 2, 3, 4}));
    QCOMPARE(reset.count(), 0);
}

void FleetModelTest::reorder_data()
{
    // to is a position in the list before the move: 6 with six rows means after the last, 2 to 4
    // moves one row down by one, and 2 to 2 leaves the order as it was.
    QTest::addColumn<QList<qsizetype>>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::newRow("first to the end") << QList<qsizetype>{0} << qsizetype(6);
    QTest::newRow("last to the top") << QList<qsizetype>{5} << qsizetype(0);
    QTest::newRow("one down by one") << QList<qsizetype>{2} << qsizetype(4);
    QTest::newRow("two apart to the middle") << QList<qsizetype>{0, 5} << qsizetype(3);
    QTest::newRow("a block to the top") << QList<qsizetype>{3, 4, 5} << qsizetype(0);
    QTest::newRow("in place") << QList<qsizetype>{2} << qsizetype(2);
}

void FleetModelTest::reorder()
{
    QFETCH(QList<qsizetype>, from);
    QFETCH(qsizetype, to);
    GuiFixture fx;
    QList<ServerProfile> servers;
    for (int i = 0; i < 6; ++i)
        servers.append(fx.server(QStringLiteral("s%1").arg(i), false));
    auto monitor = fx.make(servers);
    FleetModel model(*monitor);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<QPersistentModelIndex> kept;
    for (int row = 0; row < model.rowCount(); ++row)
        kept.append(model.index(row));
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

    monitor->move(from, to);
    // Row ids must match the monitor's new order after every move.
    QCOMPARE(rowIds(model), monitorIds(*monitor));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(layout.count(), 0);
    // No reset and no layoutChanged; at most one rowsMoved per moved row, and the in-place row may
    // send none.
    QVERIFY(moved.count() <= from.size());
    // A row a view holds on to still stands for its server.
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.at(i).data(FleetModel::IdRole).toUuid(), servers.at(i).id);
}

void FleetModelTest::addEditRemoveAndReplace()
{
    GuiFixture fx;
    const ServerProfile a = fx.server(QStringLiteral("alpha"), false);
    const ServerProfile b = fx.server(QStringLiteral("beta"), false);
    const ServerProfile c = fx.server(QStringLiteral("gamma"), false);
    auto monitor = fx.make({a, b, c});
    FleetModel model(*monitor);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    ServerProfile added = fx.server(QStringLiteral("delta"), false);
    // Saving a profile the monitor lacks inserts exactly one row.
    monitor->save(added);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(rowIds(model), monitorIds(*monitor));
    QCOMPARE(text(model, added, FleetModel::NameRole), QStringLiteral("delta"));

    ServerProfile renamed = b;
    renamed.name = QStringLiteral("Beta Two");
    changed.clear();
    monitor->save(renamed);
    // Its row changes; the other kept ones do not (delta's first result may land meanwhile).
    const QSet<int> touched = touchedRows(changed);
    // Among the three original rows only beta's row 1 may be touched.
    QVERIFY(touched.contains(1) && !touched.contains(0) && !touched.contains(2));
    QCOMPARE(text(model, b, FleetModel::NameRole), QStringLiteral("Beta Two"));

    monitor->remove(a.id);
    // Removing alpha shifts gamma from row 2 to row 1 without a reset.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(rowIds(model), monitorIds(*monitor));
    QVERIFY(!model.indexOf(a.id).isValid());
    QCOMPARE(model.indexOf(c.id).row(), 1);
    QCOMPARE(reset.count(), 0);

    // Removed and added in one write, with a move between the kept ones.
    const ServerProfile e = fx.server(QStringLiteral("epsilon"), false);
    // Drops gamma, adds epsilon and puts delta before beta in one call, still without a reset.
    monitor->setServers({added, e, renamed});
    QCOMPARE(rowIds(model), monitorIds(*monitor));
    QCOMPARE(reset.count(), 0);

    // A list with no server in common replaces the rows at once.
    monitor->setServers({fx.server(QStringLiteral("x"), false), fx.server(QStringLiteral("y"))});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(rowIds(model), monitorIds(*monitor));
    monitor->setServers({});
    QCOMPARE(model.rowCount(), 0);
}

// The settings window lists the same rows through a proxy: a drag there reorders the monitor,
// and the rows move with it (no reset, so the row being edited stays selected).
void FleetModelTest::settingsListIsAViewOfIt()
{
    GuiFixture fx;
    QList<ServerProfile> servers;
    for (int i = 0; i < 4; ++i)
        servers.append(fx.server(QStringLiteral("s%1").arg(i), i != 2));
    auto monitor = fx.make(servers);
    QVERIFY(settle(*monitor));
    FleetModel fleet(*monitor);
    // The lambda is how a drop in the proxy reaches the monitor: it forwards the dragged rows and
    // the target position to move.
    ServerListModel list(
        fleet, [&](const QList<qsizetype>& from, qsizetype to) { monitor->move(from, to); });
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list.rowCount(), 4);
    QCOMPARE(list.index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("s0"));
    // The third server, made disabled, reads as paused in the accessible text and PausedRole.
    QCOMPARE(list.index(2, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("s2, paused"));
    QVERIFY(list.index(2, 0).data(ServerListModel::PausedRole).toBool());
    QVERIFY(!list.index(0, 0).data(ServerListModel::PausedRole).toBool());
    QCOMPARE(list.indexOf(servers.at(3).id).row(), 3);

    // A persistent index to row 1 stands for the row being edited during the drag.
    const QPersistentModelIndex edited = list.index(1, 0);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    std::unique_ptr<QMimeData> dragged(list.mimeData({list.index(0, 0)}));
    // Row 0 dropped at row 4, one past the last, moves s0 to the end through the monitor.
    QVERIFY(list.dropMimeData(dragged.get(), Qt::MoveAction, 4, 0, {}));

    QList<QUuid> shown;
    for (int row = 0; row < list.rowCount(); ++row)
        shown.append(list.index(row, 0).data(ServerListModel::IdRole).toUuid());
    QCOMPARE(shown, monitorIds(*monitor));
    QCOMPARE(shown.last(), servers.at(0).id);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(edited.data(ServerListModel::IdRole).toUuid(), servers.at(1).id);
    // The edited index follows s1 from row 1 to row 0 instead of being invalidated by a reset.
    QCOMPARE(edited.row(), 0);
}

// Creates the application object and runs every private slot of FleetModelTest as a test case.
QTEST_MAIN(FleetModelTest)
#include "FleetModelTest.moc"
