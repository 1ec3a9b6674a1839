// An Alertmanager entry in the panel, answered by the real HTTP source from a server on
// loopback: its row, its menus and its selected section.

#include "FakeHealthSource.h"
#include "FakeHttpServer.h"
#include "GuiFixture.h"

#include "gui/kit/Presentation.h"
#include "gui/panel/AlertListModel.h"
#include "gui/panel/ErrorText.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/SelectedServerSection.h"
#include "gui/panel/ServerListView.h"
#include "monitor/ServerMonitor.h"
#include "platform/MemorySettingsStore.h"
#include "records/AlertSource.h"
#include "sources/AlertmanagerSource.h"
#include "sources/SourceRouter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Worst first, as the source orders them: a critical one firing, a warning one silenced.
const QByteArray kFiring =
    R"([{"labels":{"alertname":"DiskFull","instance":"db:9100","severity":"critical"},)"
    R"("annotations":{"summary":"Disk 97% full"},"startsAt":"2026-12-14T02:00:00Z",)"
    R"("status":{"state":"active","silencedBy":[],"inhibitedBy":[]}},)"
    R"({"labels":{"alertname":"HighLoad","instance":"web:9100","severity":"warning"},)"
    R"("annotations":{"summary":"load 9"},"startsAt":"2026-12-14T03:00:00Z",)"
    R"("status":{"state":"suppressed","silencedBy":["5e0c"],"inhibitedBy":[]}}])";

// Sends the posted events, then the deferred deletions, so any queued rebuild of the panel has run
// and replaced widgets are gone before panelContent is looked up.
QWidget* content(MonitorMenuView& panel)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return panel.findChild<QWidget*>(QStringLiteral("panelContent"));
}

// Sends a synthetic mouse context-menu event at a point local to the target, then returns whatever
// menu the panel reports as open.
QMenu* contextMenu(MonitorMenuView& panel, QWidget* target, QPoint at)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    return panel.openMenu();
}

// content() runs first so the list is current. The point 200 right and 10 down from the row's
// top-left lands inside that row.
QMenu* rowMenu(MonitorMenuView& panel, const QUuid& id)
{
    content(panel);
    QListView* list = panel.serverList();
    const QModelIndex row = panel.serverList()->indexOfServer(id);
    return contextMenu(panel, list->viewport(), list->visualRect(row).topLeft() + QPoint(200, 10));
}

// The ids used later are read from the very copies that were encoded into the store.
AlertSource source(const char* name, const QString& url)
{
    AlertSource s;
    s.name = QString::fromLatin1(name);
    s.url = url;
    return s;
}

} // namespace

class AlertEntryPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entryRowSectionAndMenus();
};

void AlertEntryPanelTest::entryRowSectionAndMenus()
{
    // Three loopback servers: one answers with the two alerts, one with an empty list and one with
    // HTTP 500.
    FakeHttpServer firing(replyWith(httpResponse(200, kFiring)));
    FakeHttpServer quiet(replyWith(httpResponse(200, "[]")));
    FakeHttpServer broken(replyWith(httpResponse(500, "upstream down")));
    QVERIFY(firing.listening() && quiet.listening() && broken.listening());
    const QList<AlertSource> entries = {source("am-firing", firing.url()),
                                        source("am-quiet", quiet.url()),
                                        source("am-broken", broken.url())};
    ServerProfile web;
    web.name = QStringLiteral("web");
    web.host = QStringLiteral("127.0.0.1");
    web.user = QStringLiteral("ops");

    // The store holds the three entries and one server profile before the monitor is built, so the
    // monitor reads all four at start.
    auto store = std::make_shared<MemorySettingsStore>();
    store->set(QString::fromLatin1(settingsKey::alertSources),
               SettingsValue(encodeAlertSources(entries)));
    store->set(QString::fromLatin1(settingsKey::profiles),
               SettingsValue(encodeServerProfiles({web})));
    // The fake SSH source gives the web server a minimal ok report. The router gets both the fake
    // and a real Alertmanager source, so the entries are fetched over HTTP.
    auto ssh = std::make_shared<FakeHealthSource>();
    ssh->answer(web.name, minimalReport("ok", 3));
    MonitorSeams seams;
    seams.store = store;
    seams.source = std::make_shared<SourceRouter>(ssh, std::make_shared<AlertmanagerSource>());
    ServerMonitor monitor(std::move(seams));
    // Every check below reads results, so the monitor has to settle first.
    QVERIFY(settle(monitor));

    MonitorMenuView panel(monitor);
    panel.show();
    content(panel);
    const QUuid firingId = entries.at(0).id;

    // The row: the worst alert's status, the count, the URL in the host's place.
    const QModelIndex row = panel.serverList()->indexOfServer(firingId);
    QVERIFY(row.isValid());
    // The worst alert is critical, so the row shows the fail title.
    QCOMPARE(row.data(FleetModel::StatusRole).toString(), title(HealthStatus::fail));
    // The summary counts both alerts, the critical one and the silenced one.
    QCOMPARE(row.data(FleetModel::SummaryRole).toString(),
             QString::fromUtf8("2 alerts · 1 critical · 1 silenced"));
    QCOMPARE(row.data(FleetModel::HostRole).toString(), firing.url());
    QVERIFY(row.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("2 alerts")));

    // Nothing ssh in its menus; Refresh stays.
    QStringList texts = menuTexts(rowMenu(panel, firingId));
    // On failure, the message lists every menu text, joined by '|'.
    QVERIFY2(!texts.contains(QStringLiteral("Open SSH Session")),
             qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("Refresh Server")));
    // The web server's menu still offers SSH, so dropping it is decided per entry.
    QVERIFY(menuTexts(rowMenu(panel, web.id)).contains(QStringLiteral("Open SSH Session")));

    SelectedServerSection* section = panel.selectedSection();
    // content() after each selection change flushes the section's rebuild before it is inspected.
    monitor.setSelectedID(firingId);
    content(panel);
    QWidget* heading = section->findChild<QWidget*>(QStringLiteral("selectedHeadingRow"));
    QVERIFY(heading);
    texts = menuTexts(contextMenu(panel, heading, QPoint(10, 5)));
    QVERIFY2(!texts.contains(QStringLiteral("Open SSH Session")),
             qPrintable(texts.join(QLatin1Char('|'))));
    // Refresh stays available for an entry in the selected section as well.
    QVERIFY(
        section->findChild<QWidget*>(QStringLiteral("refreshSelectedButton"))->isVisibleTo(&panel));

    // The selected section lists the alerts, worst first, the silenced one marked.
    QCOMPARE(section->area()->currentWidget(), static_cast<QWidget*>(section->alertView()));
    QVERIFY(section->alertView()->isVisibleTo(&panel));
    AlertListModel* alerts = section->alertModel();
    QCOMPARE(alerts->rowCount(), 2);
    const QString first = alerts->index(0).data(Qt::DisplayRole).toString();
    // The first line is "alertname · instance", the second begins with the severity and how long
    // the alert has fired, and the text ends with the summary annotation.
    QVERIFY2(first.startsWith(QString::fromUtf8("DiskFull · db:9100\ncritical · for ")),
             qPrintable(first));
    QVERIFY(first.endsWith(QStringLiteral("Disk 97% full")));
    QVERIFY(!alerts->index(0).data(AlertListModel::SilencedRole).toBool());
    QVERIFY(alerts->index(1).data(AlertListModel::SilencedRole).toBool());
    // The silenced state is also spoken through the accessible text, not only held in
    // SilencedRole.
    QVERIFY(alerts->index(1)
                .data(Qt::AccessibleTextRole)
                .toString()
                .contains(QStringLiteral("silenced")));
    QVERIFY(alerts->index(1)
                .data(Qt::AccessibleTextRole)
                .toString()
                .startsWith(QString::fromUtf8("HighLoad · web:9100, warning")));
    QCOMPARE(section->alertView()->accessibleName(), QStringLiteral("Active alerts"));

    // An entry with none says so.
    monitor.setSelectedID(entries.at(1).id);
    content(panel);
    QCOMPARE(section->area()->currentWidget(), static_cast<QWidget*>(section->noAlertsLabel()));
    QCOMPARE(section->noAlertsLabel()->text(), QStringLiteral("No active alerts"));
    QCOMPARE(alerts->rowCount(), 0);

    // One that cannot be read shows its error in the error box, as a server does.
    monitor.setSelectedID(entries.at(2).id);
    content(panel);
    QVERIFY(section->noReportLabel()->isVisibleTo(&panel));
    const std::optional<ServerResult> failed = monitor.result(entries.at(2).id);
    QVERIFY(failed && failed->error);
    QCOMPARE(section->noReportLabel()->fullText(), *failed->error);

    // A server after an entry shows its health again, not the entry's alerts.
    monitor.setSelectedID(web.id);
    content(panel);
    QCOMPARE(section->area()->currentWidget(), static_cast<QWidget*>(section->healthView()));
    QCOMPARE(alerts->rowCount(), 0);
}

// QTEST_MAIN creates the QApplication that the panel's widgets need.
QTEST_MAIN(AlertEntryPanelTest)
#include "AlertEntryPanelTest.moc"
