// Silences against the real Debian Alertmanager on 127.0.0.1: the client makes one that
// Alertmanager reads back with every label of the alert, and expires it; and the desktop shell
// shows a posted alert, silences it from the entry's row menu the way a person does, shows the
// silence, and expires it from the Problems window.

#include "Daemon.h"
#include "GuiFixture.h"
#include "SshdFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/ServerListView.h"
#include "gui/problems/ProblemsView.h"
#include "monitor/AlertSilencer.h"
#include "monitor/ServerMonitor.h"
#include "monitor/StoredSettings.h"
#include "platform/MemorySettingsStore.h"
#include "records/AlertSource.h"
#include "sources/AlertmanagerSilences.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <QCoro/QCoroTask>

#include <memory>

using namespace corvane;

namespace {

// Alertmanager as Debian installs it; initTestCase fails with an install hint when this path is
// not executable, so both slots run only against the real daemon.
const QString kAlertmanager = QStringLiteral("/usr/bin/prometheus-alertmanager");
// kStartMs bounds the wait for /-/ready in initTestCase; kGuardMs bounds each later wait on a
// client coroutine, a signal or a widget's state.
constexpr int kStartMs = 20000;
constexpr int kGuardMs = 20000;

// The one alert initTestCase posts. QMap keeps its keys sorted, so exactMatchers emits matchers in
// the order alertname, instance, job, severity, and sortedByName brings what Alertmanager returns
// into that same order.
const QMap<QString, QString> kLabels{
    {"alertname", "DiskFull"}, {"instance", "db:9100"}, {"job", "node"}, {"severity", "critical"}};

// Alertmanager's matchers for exactly these labels, in its own form.
QJsonArray exactMatchers(const QMap<QString, QString>& labels)
{
    // One equality matcher per label (isRegex false, isEqual true), in the map's key order; a
    // silence made of these mutes only alerts carrying all four values.
    QJsonArray matchers;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        matchers.append(QJsonObject{
            {"name", it.key()}, {"value", it.value()}, {"isRegex", false}, {"isEqual", true}});
    return matchers;
}

// Orders a silence's matchers by their name field so a silence read back compares equal, element
// by element, with exactMatchers' output. The argument is taken by value because it is only read.
QJsonArray sortedByName(QJsonArray matchers)
{
    QList<QJsonValue> list(matchers.begin(), matchers.end());
    // QString's operator< is the same comparison QMap<QString, …> uses for its keys, so both
    // arrays end up in one order.
    std::sort(list.begin(), list.end(), [](const QJsonValue& a, const QJsonValue& b) {
        return a["name"].toString() < b["name"].toString();
    });
    QJsonArray sorted;
    for (const QJsonValue& value : list)
        sorted.append(value);
    return sorted;
}

// Yields an empty string when status or state is absent, as in the empty object silence() returns
// for an unknown id, so a QCOMPARE against "active" or "expired" fails instead of reading garbage.
QString stateOf(const QJsonObject& silence)
{
    return silence.value("status").toObject().value("state").toString();
}

// The entry's row as the panel lists it.
QModelIndex rowOf(ServerListView* list, const QString& name)
{
    // Matches the name against the display text or the accessible text of each row in column 0.
    // With exactly one row that row is returned even if neither text contains the name; otherwise
    // a miss gives an invalid index.
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(Qt::DisplayRole).toString().contains(name) ||
            model->index(row, 0).data(Qt::AccessibleTextRole).toString().contains(name))
            return model->index(row, 0);
    return model->rowCount() == 1 ? model->index(0, 0) : QModelIndex();
}

// A right click, as the window system delivers it.
void rightClick(QAbstractItemView* view, const QRect& cell)
{
    // The cell's center in viewport coordinates, with the global position mapped from it, so a
    // menu placed at the global point opens over the clicked row.
    const QPoint at = cell.center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    // sendEvent delivers synchronously, so the view's context menu handling has run before the
    // caller asks for the opened menu.
    QApplication::sendEvent(view->viewport(), &event);
}

// Exact match on the action text; null both for a missing title and for an action that carries no
// submenu.
QMenu* submenu(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

// One Alertmanager, started in initTestCase, serves both slots; the silence the client test
// creates stays in it, expired, while the desktop test runs.
class AlertmanagerSilencesRealTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the slots: checks the binary, starts the daemon on a fresh loopback port,
    // waits for it to be ready, and posts the DiskFull alert both slots rely on.
    void initTestCase();
    void clientCreatesReadsAndExpires();
    void silencedFromTheDesktop();

private:
    // Status code and body; 0 when nothing answered.
    std::pair<int, QByteArray> request(const QByteArray& verb, const QString& path,
                                       const QJsonDocument& body = {});
    // Used both as the prefix of request() and as the entry's host, so the client and the test
    // talk to the same daemon.
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Alertmanager's own view of one silence.
    QJsonObject silence(const QString& id);

    // Holds the config, the data folder and the log; QTemporaryDir removes it when the test object
    // is destroyed.
    QTemporaryDir m_work;
    QNetworkAccessManager m_network;
    // Zero until initTestCase picks the port; both the listen address and base() read it.
    quint16 m_port = 0;
    // Declared last, so it is destroyed first: the daemon is terminated before m_work removes the
    // folder holding its data and log.
    test::Daemon m_alertmanager;
};

void AlertmanagerSilencesRealTest::initTestCase()
{
    QVERIFY2(QFileInfo(kAlertmanager).isExecutable(),
             qPrintable(kAlertmanager + QStringLiteral(" is missing: install "
                                                       "prometheus-alertmanager "
                                                       "(scripts/packages.sh prometheus)")));
    QVERIFY(m_work.isValid());
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_port = test::SshdFixture::closedPort();
    // A zero port fails here, before any daemon is started.
    QVERIFY(m_port);
    const QString config = m_work.filePath(QStringLiteral("alertmanager.yml"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nowhere to deliver to: only the API is used.
        file.write("route:\n  receiver: nobody\nreceivers:\n  - name: nobody\n");
    }
    // The folder passed as --storage.path is created before the daemon starts.
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("data"))));
    // An empty cluster address: no gossip port on every interface.
    QVERIFY(m_alertmanager.start(
        kAlertmanager,
        {QStringLiteral("--config.file=") + config,
         QStringLiteral("--storage.path=") + m_work.filePath(QStringLiteral("data")),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
         QStringLiteral("--cluster.listen-address=")},
        m_work.filePath(QStringLiteral("alertmanager.log"))));
    // Polls every 200 ms, stopping early if the process exits; the check after the loop asks once
    // more so a failure prints the daemon's log.
    const QDeadlineTimer ready(kStartMs);
    while (m_alertmanager.running() && !ready.hasExpired() &&
           request("GET", QStringLiteral("/-/ready")).first != 200)
        QTest::qWait(200);
    QVERIFY2(request("GET", QStringLiteral("/-/ready")).first == 200,
             qPrintable(m_alertmanager.log()));

    // Starting a minute ago and ending in an hour keeps the alert active for the whole run.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonObject labels;
    for (auto it = kLabels.cbegin(); it != kLabels.cend(); ++it)
        labels.insert(it.key(), it.value());
    const QJsonObject alert{
        {"labels", labels},
        {"annotations", QJsonObject{{"summary", "disk 99% full"}}},
        {"startsAt", now.addSecs(-60).toString(Qt::ISODateWithMs)},
        {"endsAt", now.addSecs(3600).toString(Qt::ISODateWithMs)},
    };
    // Alertmanager's v2 API takes an array of alerts; here it holds one.
    QCOMPARE(
        request("POST", QStringLiteral("/api/v2/alerts"), QJsonDocument(QJsonArray{alert})).first,
        200);
}

std::pair<int, QByteArray> AlertmanagerSilencesRealTest::request(const QByteArray& verb,
                                                                 const QString& path,
                                                                 const QJsonDocument& body)
{
    // A null body sends nothing and sets no content type; a non-empty body is sent compact with an
    // application/json header.
    QNetworkRequest request(QUrl(base() + path));
    // The 5 s transfer timeout aborts a stalled request inside the 10 s wait below.
    request.setTransferTimeout(5000);
    const QByteArray bytes = body.isNull() ? QByteArray() : body.toJson(QJsonDocument::Compact);
    if (!bytes.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The unique_ptr deletes the reply on every return path, answered or not.
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, bytes));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A reply already finished would never emit to a spy attached after it, so the wait is skipped
    // then. Without an HTTP response the status attribute is invalid and toInt gives 0, which is
    // what the readiness loop sees while the daemon is still starting.
    if (!reply->isFinished() && !finished.wait(10000))
        return {0, {}};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// Lists every silence and picks the one with this id; a non-200 answer or an unknown id yields an
// empty object.
QJsonObject AlertmanagerSilencesRealTest::silence(const QString& id)
{
    const auto [status, body] = request("GET", QStringLiteral("/api/v2/silences"));
    if (status != 200)
        return {};
    for (const QJsonValue& each : QJsonDocument::fromJson(body).array())
        if (each["id"].toString() == id)
            return each.toObject();
    return {};
}

void AlertmanagerSilencesRealTest::clientCreatesReadsAndExpires()
{
    // The client alone, against an entry whose host is the loopback daemon.
    AlertmanagerSilences client;
    ServerProfile entry;
    entry.kind = SourceKind::alertmanager;
    entry.host = base();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // The silence end is kept in asked so the stored endsAt can be checked against it.
    const SilenceRequest asked{kLabels, start, start.addSecs(3600), QStringLiteral("ops"),
                               QStringLiteral("maintenance window")};

    // Empty until the coroutine finishes; then it holds either the new silence id or the failure.
    std::optional<std::variant<QString, SilenceFailure>> made;
    // The lambda is a coroutine started at once; it writes the awaited result into made, and
    // QTRY_VERIFY_WITH_TIMEOUT spins the event loop until that happens.
    [](QCoro::Task<std::variant<QString, SilenceFailure>> run,
       std::optional<std::variant<QString, SilenceFailure>>& into) -> QCoro::Task<> {
        into = co_await run;
    }(client.create(entry, asked), made);
    QTRY_VERIFY_WITH_TIMEOUT(made.has_value(), kGuardMs);
    const auto* id = std::get_if<QString>(&*made);
    // The ternary reads the failure only when there is no id, so std::get is never called on the
    // wrong alternative.
    QVERIFY2(id, qPrintable(id ? QString() : std::get<SilenceFailure>(*made).message));

    const QJsonObject read = silence(*id);
    QVERIFY2(!read.isEmpty(), qPrintable(*id));
    QCOMPARE(stateOf(read), QStringLiteral("active"));
    // Sorted first, so the comparison does not depend on the order Alertmanager stores matchers
    // in.
    QCOMPARE(sortedByName(read["matchers"].toArray()), exactMatchers(kLabels));
    QCOMPARE(read["createdBy"].toString(), QStringLiteral("ops"));
    QCOMPARE(read["comment"].toString(), QStringLiteral("maintenance window"));
    const QDateTime endsAt = QDateTime::fromString(read["endsAt"].toString(), Qt::ISODateWithMs);
    // Allows one second between the requested end and the end Alertmanager reports.
    QVERIFY2(qAbs(endsAt.secsTo(start.addSecs(3600))) <= 1, qPrintable(endsAt.toString()));

    // The outer optional says the coroutine finished; the inner one holds a failure, and stays
    // empty on success.
    std::optional<std::optional<SilenceFailure>> ended;
    [](QCoro::Task<std::optional<SilenceFailure>> run,
       std::optional<std::optional<SilenceFailure>>& into) -> QCoro::Task<> {
        into = co_await run;
    }(client.expire(entry, *id), ended);
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), kGuardMs);
    // value_or supplies an empty failure so the message argument can be built even when the check
    // passes.
    QVERIFY2(!ended->has_value(), qPrintable(ended->value_or(SilenceFailure{}).message));
    // Read back from Alertmanager itself, not from the client's answer.
    QCOMPARE(stateOf(silence(*id)), QStringLiteral("expired"));
}

void AlertmanagerSilencesRealTest::silencedFromTheDesktop()
{
    // One Alertmanager entry and no ssh server: nothing but loopback is ever asked.
    AlertSource source;
    // The one alert source; its id keys the monitor's result below.
    source.name = QStringLiteral("Loopback Alertmanager");
    source.url = base();
    auto store = std::make_shared<MemorySettingsStore>();
    // No server profiles, the loopback Alertmanager as the only alert source, and notifications
    // off.
    store->set(QString::fromLatin1(settingsKey::profiles), SettingsValue(encodeServerProfiles({})));
    store->set(QString::fromLatin1(settingsKey::alertSources),
               SettingsValue(encodeAlertSources({source})));
    store->set(QString::fromLatin1(settingsKey::notifications), SettingsValue(false));
    MonitorSeams seams;
    seams.store = store;
    auto monitor = std::make_unique<ServerMonitor>(seams, QStringLiteral("/nonexistent/ssh"));
    CorvaneMonitorApp shell(std::move(monitor), CorvaneMonitorApp::TrayMode::forceTray);
    ServerMonitor& watched = shell.monitor();
    // test::settle must succeed before the entry's result is read.
    QVERIFY(test::settle(watched));
    const std::optional<ServerResult> firing = watched.result(source.id);
    QVERIFY(firing && firing->report && firing->report->alerts);
    // The posted alert's severity is critical, and the entry reports fail.
    QCOMPARE(firing->status(), HealthStatus::fail);
    QCOMPARE(firing->report->alerts->first().labels, kLabels);
    // Not yet silenced, so the row menu offers to silence it and not to expire.
    QVERIFY(firing->report->alerts->first().silencedBy.isEmpty());

    // The panel's row of the entry, right-clicked: "Silence DiskFull (db:9100)…" ▸ "1 hour".
    shell.showPanel();
    auto* list = shell.panel()->findChild<ServerListView*>(QStringLiteral("serverList"));
    QVERIFY(list);
    const QModelIndex row = rowOf(list, source.name);
    QVERIFY(row.isValid());
    // The spy is attached before the click so the silenced signal cannot be missed.
    QSignalSpy silenced(&watched.silences(), &AlertSilencer::silenced);
    rightClick(list, list->visualRect(row));
    QMenu* menu = shell.panel()->openMenu();
    QVERIFY(menu);
    // The title carries the alert's alertname and instance labels.
    QMenu* lengths = submenu(menu, QString::fromUtf8("Silence DiskFull (db:9100)…"));
    QVERIFY2(lengths, qPrintable(test::menuTexts(menu).join(QLatin1Char('\n'))));
    QCOMPARE(test::menuTexts(lengths), (QStringList{"1 hour", "4 hours", "until tomorrow 09:00"}));
    QVERIFY(!test::menuTexts(menu).join('\n').contains(QStringLiteral("Expire silence")));
    // Taken just before the menu is triggered; the stored end is later checked against this time
    // plus an hour.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    test::trigger(lengths, QStringLiteral("1 hour"));
    menu->close();
    QVERIFY(silenced.wait(kGuardMs));
    // The silenced signal's second argument is the new silence id.
    const QString id = silenced.first().at(1).toString();

    // Alertmanager holds it: every label matched exactly, for an hour, by this user.
    const QJsonObject made = silence(id);
    QVERIFY2(!made.isEmpty(), qPrintable(id));
    QCOMPARE(stateOf(made), QStringLiteral("active"));
    QCOMPARE(sortedByName(made["matchers"].toArray()), exactMatchers(kLabels));
    // The silence is made in the name of the logged-in user.
    QCOMPARE(made["createdBy"].toString(), loginName());
    QCOMPARE(made["comment"].toString(), QString::fromLatin1(AlertSilencer::comment));
    const QDateTime endsAt = QDateTime::fromString(made["endsAt"].toString(), Qt::ISODateWithMs);
    // Five seconds of slack here, against one in the client test, because the menu, the signal and
    // the request all fall between asked and the moment Alertmanager receives the silence.
    QVERIFY2(qAbs(endsAt.secsTo(asked.addSecs(3600))) <= 5, qPrintable(endsAt.toString()));

    // The panel says so, with the id, as plain text.
    auto* status = shell.panel()->findChild<QLabel*>(QStringLiteral("statusLine"));
    QVERIFY(status);
    // Waits until the status line is shown and names the id.
    QTRY_VERIFY_WITH_TIMEOUT(status->isVisible() && status->text().contains(id), kGuardMs);
    QVERIFY2(status->text().startsWith(QStringLiteral("Silenced DiskFull until ")),
             qPrintable(status->text()));
    // Plain text, so the id and alert text are never read as markup.
    QCOMPARE(status->textFormat(), Qt::PlainText);

    // After a refresh the entry lists the alert as muted by that silence.
    const auto mutedBy = [&] {
        const std::optional<ServerResult> now = watched.result(source.id);
        return now && now->report && now->report->alerts && !now->report->alerts->isEmpty()
                   ? now->report->alerts->first().silencedBy
                   : QStringList();
    };
    QDeadlineTimer applied(kGuardMs);
    // Each pass settles the monitor and, if the alert is still not muted by this id, waits 200 ms
    // and asks for a fresh fetch; the deadline ends the loop either way.
    while (mutedBy() != QStringList{id} && !applied.hasExpired()) {
        QVERIFY(test::settle(watched));
        if (mutedBy() != QStringList{id}) {
            QTest::qWait(200);
            watched.refresh(source.id);
        }
    }
    QCOMPARE(mutedBy(), QStringList{id});

    // The Problems window offers to end it; Alertmanager then reports it expired.
    shell.openWindow(AppWindow::problems);
    SceneWindow* window = shell.window(AppWindow::problems);
    QVERIFY(window);
    auto* problems = window->findChild<ProblemsView*>();
    QVERIFY(problems);
    // The entry's one alert is the only problem listed.
    QTRY_VERIFY_WITH_TIMEOUT(problems->list()->model()->rowCount() == 1, kGuardMs);
    // Column 3 shows the silenced state taken from the refreshed result.
    QCOMPARE(problems->list()->model()->index(0, 3).data().toString(), QStringLiteral("silenced"));
    QSignalSpy expired(&watched.silences(), &AlertSilencer::expired);
    QTreeView* table = problems->list();
    // Right-clicks column 1 of that row, as a person would.
    rightClick(table, table->visualRect(table->model()->index(0, 1)));
    QMenu* problemMenu = problems->openMenu();
    QVERIFY(problemMenu);
    // Now that it is silenced, the menu offers both a new silence and an end to the current one.
    QCOMPARE(test::menuTexts(problemMenu),
             (QStringList{QString::fromUtf8("Silence DiskFull (db:9100)…"), "Expire silence"}));
    test::trigger(problemMenu, QStringLiteral("Expire silence"));
    QVERIFY(expired.wait(kGuardMs));
    // The expired signal's second argument is the id that was ended.
    QCOMPARE(expired.first().at(1).toString(), id);
    QCOMPARE(stateOf(silence(id)), QStringLiteral("expired"));
    auto* news = problems->findChild<QLabel*>(QStringLiteral("problemsSilenceNews"));
    QVERIFY(news && news->isVisible());
    // The Problems window reports the expiry with the same id.
    QCOMPARE(news->text(), QStringLiteral("Silence %1 expired").arg(id));
}

// QTEST_MAIN creates a QApplication, which the widgets of the shell need.
QTEST_MAIN(AlertmanagerSilencesRealTest)
#include "AlertmanagerSilencesRealTest.moc"
