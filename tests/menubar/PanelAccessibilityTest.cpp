/*
 * Checks what a screen reader finds in the monitor panel by reading the accessibility tree over
 * AT-SPI from a Python helper. readTree polls the helper while keeping this process's event loop
 * running, and strings flattens the helper's JSON arrays. The test first checks the window and the
 * order of the list items. It then reorders the list and refreshes one server, reading the tree
 * again after each change.
 */
#include "GuiFixture.h"

#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/ServerListView.h"
#include "monitor/ServerMonitor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// What a screen reader finds in this process, read over AT-SPI by another process while this
// one keeps answering.
QJsonObject readTree()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(CORVANE_SOURCE_DIR "/tests/menubar/atspi_tree.py"),
                  QString::number(QCoreApplication::applicationPid()), QStringLiteral("Servers")});
    if (!reader.waitForStarted())
        return {};
    QElapsedTimer waited;
    waited.start();
    // Polls with qWait instead of waitForFinished, because blocking here would stop this process
    // from answering the helper's AT-SPI calls. The loop gives up after 30 seconds.
    while (reader.state() != QProcess::NotRunning && waited.elapsed() < 30000)
        QTest::qWait(20);
    const QByteArray out = reader.readAllStandardOutput();
    // A failed helper only logs its output. Parsing still goes ahead, and output that is not JSON
    // gives an empty object, which fails the "list" check in the test.
    if (reader.exitCode() != 0)
        qWarning().noquote() << out << reader.readAllStandardError();
    return QJsonDocument::fromJson(out).object();
}

// Turns a JSON array into its string texts. A value that is not an array gives an empty list, and
// an element that is not a string gives an empty string.
QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

} // namespace

class PanelAccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverListReadsAsAList();
};

void PanelAccessibilityTest::serverListReadsAsAList()
{
    GuiFixture fx;
    const ServerProfile web = fx.server(QStringLiteral("web"));
    const ServerProfile db = fx.server(QStringLiteral("db"));
    const ServerProfile mail = fx.server(QStringLiteral("mail"));
    // No report is set for spare, and the panel is expected to read it as Unknown.
    const ServerProfile spare = fx.server(QStringLiteral("spare"), false);
    const ServerProfile cache = fx.server(QStringLiteral("cache"));
    fx.setReport(web.name, report(HealthStatus::ok, 20));
    fx.setReport(db.name, report(HealthStatus::warn, 7));
    // The failing server is expected to read as Critical, with no OK count.
    fx.setFailing(mail.name, QStringLiteral("ssh: connect to host 127.0.0.1 port 22: "
                                            "Connection refused"));
    fx.setReport(cache.name, report(HealthStatus::ok, 3));
    auto monitor = fx.make({web, db, mail, spare, cache}, web.id);
    QVERIFY(settle(*monitor));
    MonitorMenuView panel(*monitor);
    panel.setWindowTitle(QStringLiteral("Corvane Monitor"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QJsonObject tree = readTree();
    QVERIFY2(tree.contains(QStringLiteral("list")), QJsonDocument(tree).toJson().constData());
    // The panel is a window, not a filler, and its servers are a list of list items.
    bool window = false;
    // Passes if any window that is not a filler carries the title set on the panel.
    for (const QJsonValue& w : tree.value(QStringLiteral("windows")).toArray())
        window =
            window || (w[QStringLiteral("role")].toString() != QStringLiteral("filler") &&
                       w[QStringLiteral("name")].toString() == QStringLiteral("Corvane Monitor"));
    QVERIFY2(window, QJsonDocument(tree).toJson().constData());
    const QJsonObject list = tree.value(QStringLiteral("list")).toObject();
    QCOMPARE(list.value(QStringLiteral("role")).toString(), QStringLiteral("list"));
    QCOMPARE(strings(list.value(QStringLiteral("itemRoles"))), QStringList{"list item"});
    // Every server, also those scrolled out of sight, in the order the panel shows them.
    QCOMPARE(strings(list.value(QStringLiteral("items"))),
             QStringList({"web, Healthy, 20 OK", "db, Warning, 7 OK", "mail, Critical",
                          "spare, Unknown", "cache, Healthy, 3 OK"}));

    // Reordered, the screen reader reads the new order.
    monitor->move({4}, 0);
    // Start: web, db, mail, spare, cache. Moving index 4 to 0 gives cache, web, db, mail, spare.
    // Moving index 3 (mail) to 1 gives cache, mail, web, db, spare.
    monitor->move({3}, 1);
    // Delivers the queued model updates before the helper reads the tree.
    QCoreApplication::sendPostedEvents();
    tree = readTree();
    QCOMPARE(strings(tree.value(QStringLiteral("list"))[QStringLiteral("items")]),
             QStringList({"cache, Healthy, 3 OK", "mail, Critical", "web, Healthy, 20 OK",
                          "db, Warning, 7 OK", "spare, Unknown"}));

    // A result that changes is read anew.
    fx.setReport(db.name, report(HealthStatus::ok, 9));
    monitor->refresh(db.id);
    QVERIFY(settle(*monitor));
    tree = readTree();
    // After the reorder, db sits at index 3.
    QCOMPARE(strings(tree.value(QStringLiteral("list"))[QStringLiteral("items")]).at(3),
             QStringLiteral("db, Healthy, 9 OK"));
}

QTEST_MAIN(PanelAccessibilityTest)
#include "PanelAccessibilityTest.moc"
