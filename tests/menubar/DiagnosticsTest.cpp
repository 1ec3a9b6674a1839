/*
 * Drives a DiagnosticsView built over a monitor from GuiFixture and checks what it shows: the
 * title and hint, one row per check with symbol, colour role, name and detail, the row menu and
 * its detail sheet, failures shown over older checks, and how rows follow refreshes and selection.
 * Most tests give servers canned reports, make a monitor, wait for it to settle, then show the
 * view and wait for it to be exposed before reading rows or clicking. The helpers read the view
 * only through its check model, its named child labels and its list viewport, so renaming an
 * objectName breaks these tests. The last test opens the view through the application shell to
 * check window sizing and where the sheet is parented.
 */
#include "GuiFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/diagnostics/CheckListModel.h"
#include "gui/diagnostics/CheckRowDelegate.h"
#include "gui/diagnostics/DiagnosticsTexts.h"
#include "gui/diagnostics/DiagnosticsView.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/MonitorMenuView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace corvane;
using namespace corvane::test;

// Registers HealthCheck with the meta-type system so rowMenu_data can put whole checks in a QTest
// data column and rowMenu can take them back with QFETCH.
Q_DECLARE_METATYPE(corvane::HealthCheck)

namespace {

// Suffix every expected title ends with; it holds a non-ASCII dash, so the literal is read as
// UTF-8.
const QString kDash = QString::fromUtf8(" — Diagnostics");

// Finds a child label by objectName and gives null when none matches, so a test that dereferences
// the result crashes rather than fails if the label is renamed.
QLabel* label(DiagnosticsView& view, const QString& name)
{
    return view.findChild<QLabel*>(name);
}

// One index per row of the view's check model, in model order; an empty model gives an empty list.
QList<QModelIndex> rows(DiagnosticsView& view)
{
    QList<QModelIndex> out;
    for (int row = 0; row < view.checks().rowCount(); ++row)
        out.append(view.checks().index(row));
    return out;
}

// Each row as "icon role | name | detail".
QStringList rowTexts(DiagnosticsView& view)
{
    // The symbol and colour role are joined by a space and followed by name and detail after bars,
    // so a healthy disk check reads "checkmark.circle.fill green | disk | 40% used" and an empty
    // detail leaves a trailing "| ".
    QStringList out;
    for (const QModelIndex& row : rows(view))
        out.append(QStringLiteral("%1 %2 | %3 | %4")
                       .arg(row.data(CheckListModel::SymbolRole).toString(),
                            row.data(CheckListModel::ColorRoleRole).toString(),
                            row.data(Qt::DisplayRole).toString(),
                            row.data(CheckListModel::DetailRole).toString()));
    return out;
}

// A secondary click at that point of the list, delivered the way the desktop delivers it.
QMenu* menuAt(DiagnosticsView& view, QPoint at)
{
    // The event goes to the viewport rather than the list, because item views take mouse and
    // context events there; the point is in viewport coordinates and its global form is mapped
    // from the viewport.
    QWidget* target = view.checkList()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    // The view's open menu after the event, or null when the click found no check to act on.
    return view.openMenu();
}

QMenu* openRowMenu(DiagnosticsView& view, int index)
{
    // visualRect is in viewport coordinates, the same ones menuAt expects; the 2-pixel inset keeps
    // the point inside the row rather than on its edge.
    const QRect row = view.checkList()->visualRect(view.checks().index(index));
    return menuAt(view, row.topLeft() + QPoint(2, 2));
}

// What a tooltip shows: rich text as its document's text.
QString shownToolTip(const QString& tip)
{
    // A plain tip is returned unchanged; a tip Qt would render as rich text is parsed as HTML and
    // its plain text returned, so comparisons see what a reader sees.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Section defaults to System, which is the section name the detail sheet then prints for such a
// check.
HealthCheck check(const char* name, HealthStatus status, const QString& detail,
                  const char* section = "System")
{
    return HealthCheck{QString::fromUtf8(name), status, detail, QString::fromUtf8(section)};
}

// Starts from the fixture's warn report and replaces its check list, so the rows come only from
// the checks passed in.
HealthReport reportWith(const QList<HealthCheck>& checks)
{
    HealthReport r = report(HealthStatus::warn, 1);
    r.checks = checks;
    return r;
}

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows for the case of
// the same name.
class DiagnosticsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data();
    void title();
    void emptyWithoutSelectionOrReport();
    void rowsFollowTheReport();
    void failedRefreshKeepsOlderChecks_data();
    void failedRefreshKeepsOlderChecks();
    void requiredServiceChecksComeLast();
    void rowMenu_data();
    void rowMenu();
    void menuFromAnyPartOfTheRow();
    void followsSelectionWhileSheetStays();
    void remoteTextIsShownLiterally();
    void updatesInPlaceOnceAndOnlyWhileShown();
    void shellPutsTheViewInItsWindow();
};

// Only the unselected row falls back to Server; a selected profile with an empty name gives the
// bare suffix, and a blank name is kept as two spaces.
void DiagnosticsTest::title_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing selected") << false << QString() << QStringLiteral("Server") + kDash;
    QTest::newRow("named") << true << QStringLiteral("web-01") << QStringLiteral("web-01") + kDash;
    QTest::newRow("named Server") << true << QStringLiteral("Server")
                                  << QStringLiteral("Server") + kDash;
    QTest::newRow("empty name is not the fallback") << true << QString() << kDash;
    QTest::newRow("blank name kept")
        << true << QStringLiteral("  ") << QStringLiteral("  ") + kDash;
}

void DiagnosticsTest::title()
{
    QFETCH(bool, selected);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // An empty optional means no server is selected; a profile whose name is empty still counts as
    // a selection.
    std::optional<ServerProfile> profile;
    if (selected) {
        profile = ServerProfile();
        profile->name = name;
    }
    QCOMPARE(texts::diagnosticsTitle(profile), expected);
}

void DiagnosticsTest::emptyWithoutSelectionOrReport()
{
    // No servers at all, so the view has neither a selection nor a report.
    GuiFixture fx;
    auto none = fx.make({});
    DiagnosticsView empty(*none);
    QCOMPARE(label(empty, QStringLiteral("diagnosticsTitle"))->text(),
             QStringLiteral("Server") + kDash);
    QLabel* hint = label(empty, QStringLiteral("diagnosticsHint"));
    QCOMPARE(hint->text(), texts::diagnosticsHint());
    // The hint's colour is carried by a colorRole property, which must read secondary.
    QCOMPARE(hint->property("colorRole").toString(), QStringLiteral("secondary"));
    QVERIFY(rows(empty).isEmpty());
    // The list is there and empty: no placeholder text.
    int shownLabels = 0;
    for (QLabel* text : empty.findChildren<QLabel*>())
        shownLabels += text->isVisibleTo(&empty) ? 1 : 0;
    // Exactly the title and the hint are visible; a placeholder, mark or failure label shown on
    // the empty list would raise this count.
    QCOMPARE(shownLabels, 2);
    // With the bar always on, the viewport keeps the same width whether the list is empty or full.
    QCOMPARE(empty.checkList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(empty.minimumWidth() >= 650 && empty.minimumHeight() >= 450);
    // 20-pixel margins on every side and 12 pixels between items of the view's layout.
    QCOMPARE(empty.layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    QCOMPARE(empty.layout()->spacing(), 12);
    QVERIFY(label(empty, QStringLiteral("diagnosticsTitle"))->font().bold());

    // Selected, but the first refresh has not finished: empty, then the rows arrive live.
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, reportWith({check("disk", HealthStatus::ok, "40% used")}));
    // hold keeps web's first refresh from finishing, so the view opens already titled "web" but
    // with no rows; after release the rows must arrive in the open view.
    fx.hold(web.name);
    auto monitor = fx.make({web}, web.id);
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(label(view, QStringLiteral("diagnosticsTitle"))->text(),
             QStringLiteral("web") + kDash);
    QVERIFY(rows(view).isEmpty());
    fx.release(web.name);
    QVERIFY(settle(*monitor));
    // QTRY_COMPARE keeps polling the event loop until the ok check shows as a green checkmark or
    // the timeout runs out.
    QTRY_COMPARE(rowTexts(view),
                 QStringList({QStringLiteral("checkmark.circle.fill green | disk | 40% used")}));
}

void DiagnosticsTest::rowsFollowTheReport()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    // Four checks in report order with mixed statuses, sections and one empty detail; the rows
    // must keep this order rather than sort by status.
    fx.setReport(web.name, reportWith({check("swap", HealthStatus::warn, "80% used"),
                                       check("disk", HealthStatus::fail, "92% used", "Storage"),
                                       check("load", HealthStatus::ok, "0.3"),
                                       check("empty", HealthStatus::ok, QString())}));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // warn maps to the orange triangle, fail to the red cross and ok to the green checkmark.
    QCOMPARE(rowTexts(view), QStringList({
                                 "exclamationmark.triangle.fill orange | swap | 80% used",
                                 "xmark.circle.fill red | disk | 92% used",
                                 "checkmark.circle.fill green | load | 0.3",
                                 "checkmark.circle.fill green | empty | ",
                             }));
    // IdRole joins section and name with a slash, so disk in section Storage becomes
    // "Storage/disk".
    QCOMPARE(rows(view).at(1).data(CheckListModel::IdRole).toString(),
             QStringLiteral("Storage/disk"));
    QCOMPARE(CheckRowDelegate::nameFont().weight(), QFont::Medium);
    // The detail font is smaller than the name font, and the name is medium weight.
    QVERIFY(CheckRowDelegate::detailFont().pointSizeF() <
            CheckRowDelegate::nameFont().pointSizeF());
    // A row spans the list, and an empty detail keeps its line.
    QListView* list = view.checkList();
    const QRect first = list->visualRect(rows(view).constFirst());
    // The row reaches to within one pixel of the viewport width.
    QVERIFY(first.width() >= list->viewport()->width() - 1);
    // Row 3 has an empty detail yet keeps row 0's height, so the detail line is kept even when
    // blank.
    QCOMPARE(list->visualRect(rows(view).at(3)).height(), first.height());
    // A row is taller than two lines of detail text because the name line uses the larger font.
    QVERIFY(first.height() > 2 * QFontMetrics(CheckRowDelegate::detailFont()).height());

    // A primary click on a row selects it and opens nothing; the selection copies as text.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.topRight() + QPoint(-3, 3));
    QVERIFY(!view.openMenu());
    QVERIFY(!view.sheet());
    // selectedText puts the name and the detail of a row on separate lines.
    QCOMPARE(view.selectedText(), QStringLiteral("swap\n80% used"));
    // Shift-click extends the selection to row 1; Copy then joins both rows' name and detail lines
    // in row order.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualRect(rows(view).at(1)).center());
    // Clearing first means a clipboard that already held the expected text cannot pass the check.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(list, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("swap\n80% used\ndisk\n92% used"));
}

void DiagnosticsTest::failedRefreshKeepsOlderChecks_data()
{
    // An empty failure means no refresh is made; "DECODE" stands for feeding undecodable output
    // instead of a connection error.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("minutesLater");
    QTest::addColumn<QString>("failedAt");
    QTest::addColumn<QString>("reportMark");

    const QString refused = QStringLiteral("ssh: connect to host 127.0.0.1 port 22: "
                                           "Connection refused");
    // The clock starts at 10:42:05, so the report is received at 10:42 and a failure N minutes
    // later is stamped 10:42 plus N.
    const QString received = QStringLiteral("Checks of the last good report, received 10:42");
    QTest::newRow("refresh fails five minutes later")
        << refused << 5 << QStringLiteral("Failed at 10:47") << received;
    QTest::newRow("decode failure a minute later")
        << QStringLiteral("DECODE") << 1 << QStringLiteral("Failed at 10:43") << received;
    // At nine minutes with no refresh no mark shows, at eleven it does, so the view starts calling
    // the report old somewhere between the two.
    QTest::newRow("no newer refresh within two intervals")
        << QString() << 9 << QString() << QString();
    QTest::newRow("no newer refresh for eleven minutes")
        << QString() << 11 << QString() << received;
}

void DiagnosticsTest::failedRefreshKeepsOlderChecks()
{
    QFETCH(QString, failure);
    QFETCH(int, minutesLater);
    QFETCH(QString, failedAt);
    QFETCH(QString, reportMark);

    GuiFixture fx;
    // A fixed clock makes the times in the expected labels exact.
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, reportWith({check("disk", HealthStatus::warn, "85% used")}));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // advance takes seconds: five minutes moves the clock to 10:47:05, which the failure label
    // shows as 10:47.
    fx.clock->advance(60 * minutesLater);
    if (failure == QLatin1String("DECODE")) {
        // An HTML error page in place of report output, which the monitor must fail to decode.
        fx.setOutput(web.name, QByteArrayLiteral("<html>502 Bad Gateway</html>"));
        monitor->refresh(web.id);
        QVERIFY(settle(*monitor));
    } else if (!failure.isEmpty()) {
        fx.setFailing(web.name, failure);
        monitor->refresh(web.id);
        QVERIFY(settle(*monitor));
    } else {
        // Time alone: the window catches up when it is shown again.
        view.hide();
        view.show();
    }
    // Lets queued updates from the refresh or the re-show reach the view before it is read.
    QCoreApplication::processEvents();
    const ServerResult result = monitor->results().value(web.id);
    // The result holds an error exactly in the two rows that expect a failure time.
    QCOMPARE(result.error.has_value(), !failedAt.isEmpty());

    // The older checks stay, marked as such while they are old news.
    QCOMPARE(rowTexts(view),
             QStringList({"exclamationmark.triangle.fill orange | disk | 85% used"}));
    QLabel* mark = label(view, QStringLiteral("diagnosticsReportMark"));
    // A hidden mark counts as an empty string, matching the empty expectation of the nine-minute
    // row.
    QCOMPARE(mark->isVisibleTo(&view) ? mark->text() : QString(), reportMark);

    // The failure stands above the list: the error, what to do about it, and when.
    QWidget* failed = view.findChild<QWidget*>(QStringLiteral("diagnosticsFailure"));
    // The failure block is shown only when the result holds an error.
    QCOMPARE(failed->isVisibleTo(&view), result.error.has_value());
    QLabel* time = label(view, QStringLiteral("diagnosticsErrorTime"));
    QCOMPARE(time->isVisibleTo(&view) ? time->text() : QString(), failedAt);
    if (!result.error)
        return;
    QLabel* error = label(view, QStringLiteral("diagnosticsError"));
    // The full error text is the accessible description; the visible text only has to be
    // non-empty.
    QCOMPARE(error->accessibleDescription(), *result.error);
    QVERIFY(!error->text().isEmpty());
    // The error's colour is carried by its colorRole property and must be red.
    QCOMPARE(error->property("colorRole").toString(), QStringLiteral("red"));
    // The failure block lies above the list, compared by the y of each widget's origin in view
    // coordinates.
    QVERIFY(failed->mapTo(&view, QPoint()).y() < view.checkList()->mapTo(&view, QPoint()).y());
    QVERIFY2(result.hint, "the monitor gave no hint for this failure");
    QLabel* hint = label(view, QStringLiteral("diagnosticsErrorHint"));
    QVERIFY(hint->isVisibleTo(&view));
    // The hint label exposes the monitor's hint text as its accessible description.
    QCOMPARE(hint->accessibleDescription(), *result.hint);
}

void DiagnosticsTest::requiredServiceChecksComeLast()
{
    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web"));
    // postgresql is required but missing from the discovered services, nginx is present but
    // stopped; each must become a failing row.
    web.requiredServices = {QStringLiteral("postgresql"), QStringLiteral("nginx")};
    HealthReport r = reportWith({check("disk", HealthStatus::ok, "40% used")});
    r.services = QList<DiscoveredService>{
        {QStringLiteral("nginx"), QStringLiteral("stopped"), QStringLiteral("inactive (dead)")}};
    fx.setReport(web.name, r);
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QStringList shown = rowTexts(view);
    // One reported check plus one row per required service.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.constFirst(), QStringLiteral("checkmark.circle.fill green | disk | 40% used"));
    for (int i : {1, 2}) {
        QVERIFY2(shown.at(i).startsWith(QStringLiteral("xmark.circle.fill red | Required: ")),
                 qPrintable(shown.at(i)));
    }
    // Required rows follow the order of requiredServices, not the order of discovered services.
    QVERIFY(shown.at(1).contains(QStringLiteral("Required: postgresql")));
    QVERIFY(shown.at(2).contains(QStringLiteral("Required: nginx")));

    // Details of a required row show Critical and name the section Required services.
    trigger(openRowMenu(view, 1), QStringLiteral("Show Details"));
    QVERIFY(view.sheet());
    QCOMPARE(view.sheet()->item().title, QStringLiteral("Required: postgresql"));
    QCOMPARE(view.sheet()->item().status, QStringLiteral("Critical"));
    QVERIFY2(view.sheet()->item().details.startsWith(QStringLiteral("Section: Required services")),
             qPrintable(view.sheet()->item().details));
}

void DiagnosticsTest::rowMenu_data()
{
    // The details column is the sheet text: the section line, a blank line, then the detail
    // verbatim, so an empty detail leaves the text ending in two newlines.
    QTest::addColumn<HealthCheck>("check");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("details");
    QTest::newRow("failing") << check("disk", HealthStatus::fail, "92% used") << "Critical"
                             << "Section: System\n\n92% used";
    QTest::newRow("warning") << check("swap", HealthStatus::warn, "80% used", "Memory") << "Warning"
                             << "Section: Memory\n\n80% used";
    QTest::newRow("healthy, several lines")
        << check("ntp", HealthStatus::ok, "synced\nstratum 2", "Time") << "Healthy"
        << "Section: Time\n\nsynced\nstratum 2";
    QTest::newRow("empty detail ends with the blank line")
        << check("empty", HealthStatus::ok, QString()) << "Healthy"
        << "Section: System\n\n";
}

void DiagnosticsTest::rowMenu()
{
    QFETCH(HealthCheck, check);
    QFETCH(QString, status);
    QFETCH(QString, details);
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, reportWith({check}));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The row menu has exactly these two entries, in this order.
    QCOMPARE(menuTexts(openRowMenu(view, 0)), QStringList({"Show Details", "Copy Details"}));

    // Copy puts the detail alone there, replacing what was there, and opens nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
    trigger(view.openMenu(), QStringLiteral("Copy Details"));
    QCOMPARE(QGuiApplication::clipboard()->text(), check.detail);
    QVERIFY(!view.sheet());

    trigger(openRowMenu(view, 0), QStringLiteral("Show Details"));
    MonitorDetailSheet* sheet = view.sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->item().title, check.name);
    QCOMPARE(sheet->item().status, status);
    QCOMPARE(sheet->item().details, details);
    // Modal for this window only.
    QCOMPARE(sheet->window()->parentWidget(), &view);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QVERIFY(sheet->isVisible());
    // The item id is kept to compare with the next opening.
    const QUuid first = sheet->item().id;

    sheet->close();
    // Polled, since the view may drop its sheet only once the close has been processed.
    QTRY_VERIFY(!view.sheet());
    trigger(openRowMenu(view, 0), QStringLiteral("Show Details"));
    QVERIFY(view.sheet());
    // Reopening builds a new item with a new id rather than reusing the closed one.
    QVERIFY2(view.sheet()->item().id != first, "each opening is a new item");
}

void DiagnosticsTest::menuFromAnyPartOfTheRow()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, reportWith({check("disk", HealthStatus::fail, "92% used")}));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The rect of the only row; the points below are taken from it.
    const QRect row = view.checkList()->visualRect(rows(view).constFirst());
    // The icon, the texts and the far right end of the row, past the texts.
    for (const QPoint at : {QPoint(row.left() + 6, row.center().y()), row.center(),
                            QPoint(row.right() - 2, row.center().y())}) {
        // Each point must give the full menu; the menu is then closed and awaited gone so the next
        // click starts with no menu open.
        QCOMPARE(menuTexts(menuAt(view, at)), QStringList({"Show Details", "Copy Details"}));
        view.openMenu()->close();
        QTRY_VERIFY(!view.openMenu());
    }
    // Below the last row there is no check, and no menu.
    QVERIFY(!menuAt(view, QPoint(row.center().x(), row.bottom() + 40)));
}

void DiagnosticsTest::followsSelectionWhileSheetStays()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    const ServerProfile db = fx.server(QStringLiteral("db"));
    fx.setReport(web.name, reportWith({check("disk", HealthStatus::fail, "92% used")}));
    fx.setReport(db.name, reportWith({check("replication", HealthStatus::warn, "lag 30s"),
                                      check("connections", HealthStatus::ok, "12")}));
    auto monitor = fx.make({web, db}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Opens a sheet for web's failing disk check before the selection moves to db.
    trigger(openRowMenu(view, 0), QStringLiteral("Show Details"));
    // QPointer turns null if the sheet is deleted, so the later checks of it prove the sheet
    // outlives the selection change and the removals.
    QPointer<MonitorDetailSheet> sheet = view.sheet();
    QVERIFY(sheet);

    // The title change is polled because the view may redraw later than the select call.
    monitor->select(db.id);
    QTRY_COMPARE(label(view, QStringLiteral("diagnosticsTitle"))->text(),
                 QStringLiteral("db") + kDash);
    QCOMPARE(rowTexts(view),
             QStringList({"exclamationmark.triangle.fill orange | replication | lag 30s",
                          "checkmark.circle.fill green | connections | 12"}));
    // The sheet keeps the item it was opened with.
    QVERIFY(sheet);
    QCOMPARE(view.sheet(), sheet.data());
    QCOMPARE(sheet->item().title, QStringLiteral("disk"));
    // The sheet still shows web's disk text after the list has switched to db's rows.
    QCOMPARE(sheet->findChild<QPlainTextEdit*>(QStringLiteral("sheetDetails"))->toPlainText(),
             QStringLiteral("Section: System\n\n92% used"));

    // A profile edit redraws too; removing the selection empties the list.
    ServerProfile renamed = db;
    renamed.name = QStringLiteral("db-primary");
    // The report is replaced before the rename is saved, so the rows after settling must show the
    // new replication check.
    fx.setReport(db.name, reportWith({check("replication", HealthStatus::ok, "lag 0s")}));
    monitor->save(renamed);
    QTRY_COMPARE(label(view, QStringLiteral("diagnosticsTitle"))->text(),
                 QStringLiteral("db-primary") + kDash);
    QVERIFY(settle(*monitor));
    QTRY_COMPARE(rowTexts(view),
                 QStringList({"checkmark.circle.fill green | replication | lag 0s"}));
    // With both servers removed nothing is selected: the title falls back to Server, the list
    // empties and the sheet remains.
    monitor->remove(db.id);
    monitor->remove(web.id);
    QTRY_COMPARE(label(view, QStringLiteral("diagnosticsTitle"))->text(),
                 QStringLiteral("Server") + kDash);
    QVERIFY(rows(view).isEmpty());
    QVERIFY(sheet);
}

void DiagnosticsTest::remoteTextIsShownLiterally()
{
    GuiFixture fx;
    // The server name, check name, detail and section all carry markup or entities, and each must
    // reach the screen as typed.
    const ServerProfile web = fx.server(QStringLiteral("<b>web</b> &amp;"));
    fx.setReport(web.name, reportWith({check("<i>disk</i>", HealthStatus::fail,
                                             "<a href='x'>92%</a> &lt;", "<h1>S</h1>")}));
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    // Checked before the view is shown, so the literal title must already be in place at
    // construction.
    QCOMPARE(label(view, QStringLiteral("diagnosticsTitle"))->text(),
             QStringLiteral("<b>web</b> &amp;") + kDash);
    QCOMPARE(rowTexts(view),
             QStringList({"xmark.circle.fill red | <i>disk</i> | <a href='x'>92%</a> &lt;"}));
    // Every label in the view is forced to plain text, so no label can interpret the markup.
    for (QLabel* text : view.findChildren<QLabel*>())
        QCOMPARE(text->textFormat(), Qt::PlainText);
    // The tooltip may be rich text as long as what it displays is the detail verbatim;
    // shownToolTip renders it before comparing.
    QCOMPARE(shownToolTip(rows(view).constFirst().data(Qt::ToolTipRole).toString()),
             QStringLiteral("<a href='x'>92%</a> &lt;"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    trigger(openRowMenu(view, 0), QStringLiteral("Show Details"));
    // The sheet's title label is plain text as well.
    QCOMPARE(view.sheet()->findChild<QLabel*>(QStringLiteral("sheetTitle"))->textFormat(),
             Qt::PlainText);
}

void DiagnosticsTest::updatesInPlaceOnceAndOnlyWhileShown()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    QList<HealthCheck> checks;
    // Sixty rows in a view 460 pixels high overflow the list, so it can be scrolled.
    for (int i = 0; i < 60; ++i)
        checks.append(
            check(qPrintable(QStringLiteral("check %1").arg(i)), HealthStatus::ok, "fine"));
    fx.setReport(web.name, reportWith(checks));
    const ServerProfile db = fx.server(QStringLiteral("db"));
    fx.setReport(db.name, reportWith({check("replication", HealthStatus::ok, "lag 0s")}));
    auto monitor = fx.make({web, db}, web.id);
    QVERIFY(settle(*monitor));
    DiagnosticsView view(*monitor);
    view.resize(700, 460);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QListView* list = view.checkList();
    QCOMPARE(rows(view).size(), 60);

    // Rows 40 and 41 selected, scrolled down: a refresh that changes one detail keeps both.
    list->selectionModel()->select(QItemSelection(rows(view).at(40), rows(view).at(41)),
                                   QItemSelectionModel::ClearAndSelect);
    // Scrolls halfway down; the value is kept to show a later refresh leaves it alone.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scroll = list->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    // These spies show whether a refresh resets the model or only signals changed rows.
    QSignalSpy resets(&view.checks(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&view.checks(), &QAbstractItemModel::dataChanged);
    // Only check 41's detail changes: the model must send one dataChanged and no reset, since a
    // reset would lose the selection and scroll position checked next.
    checks[41].detail = QStringLiteral("changed");
    fx.setReport(web.name, reportWith(checks));
    monitor->refresh(web.id);
    QVERIFY(settle(*monitor));
    QTRY_COMPARE(rows(view).at(41).data(CheckListModel::DetailRole).toString(),
                 QStringLiteral("changed"));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(view.selectedText(), QStringLiteral("check 40\nfine\ncheck 41\nchanged"));
    QCOMPARE(list->verticalScrollBar()->value(), scroll);

    // A new check before them replaces the rows; the selection stays on the same checks.
    checks.prepend(check("new", HealthStatus::fail, "first"));
    fx.setReport(web.name, reportWith(checks));
    monitor->refresh(web.id);
    QVERIFY(settle(*monitor));
    QTRY_COMPARE(rows(view).size(), 61);
    QCOMPARE(view.selectedText(), QStringLiteral("check 40\nfine\ncheck 41\nchanged"));

    // Changes in one turn of the event loop are drawn once: away and back is no change at all.
    resets.clear();
    changes.clear();
    // Moving away and back within one event-loop turn ends where it began, so the view sends
    // neither a reset nor a change.
    monitor->select(db.id);
    monitor->select(web.id);
    QTest::qWait(50);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(rows(view).size(), 61);

    // Hidden, the view does nothing; shown again, it catches up.
    view.hide();
    resets.clear();
    monitor->select(db.id);
    QCoreApplication::processEvents();
    QCOMPARE(resets.size(), 0);
    QCOMPARE(rows(view).size(), 61);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Shown again, it switches to db's single check and title.
    QTRY_COMPARE(rows(view).size(), 1);
    QCOMPARE(label(view, QStringLiteral("diagnosticsTitle"))->text(), QStringLiteral("db") + kDash);
}

void DiagnosticsTest::shellPutsTheViewInItsWindow()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    fx.setReport(web.name, reportWith({check("disk", HealthStatus::ok, "40% used")}));
    // The shell receives the monitor made from the fixture; the view is reached only through the
    // window the shell opens.
    CorvaneMonitorApp shell(fx.make({web}, web.id), CorvaneMonitorApp::TrayMode::forceWindow);
    QVERIFY(settle(shell.monitor()));
    const AppWindow id = AppWindow::diagnostics;
    shell.openWindow(id);
    SceneWindow* window = shell.window(id);
    QVERIFY(window);
    auto* view = window->findChild<DiagnosticsView*>();
    QVERIFY(view);
    QCOMPARE(rowTexts(*view), QStringList({"checkmark.circle.fill green | disk | 40% used"}));
    // The diagnostics window opens at 760 by 600.
    QCOMPARE(window->size(), QSize(760, 600));
    // The window never gets smaller than its content, which would clip the list.
    QCOMPARE(window->minimumSize(),
             QSize(DiagnosticsView::leastWidth, DiagnosticsView::leastHeight));

    // The sheet is modal over the diagnostics window, not over the panel.
    trigger(openRowMenu(*view, 0), QStringLiteral("Show Details"));
    QVERIFY(view->sheet());
    // The sheet's parent belongs to the diagnostics window, and the panel holds no sheet.
    QCOMPARE(view->sheet()->parentWidget()->window(), window);
    QVERIFY(!shell.panel()->findChild<MonitorDetailSheet*>());
}

// Creates the application object and runs every private slot of DiagnosticsTest as a test case.
QTEST_MAIN(DiagnosticsTest)
#include "DiagnosticsTest.moc"
