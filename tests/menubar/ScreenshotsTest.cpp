// Writes pictures of the panel, the sheet and the windows into <build>/screenshots, so anyone can
// look at what the app shows without a desktop. Each picture is also checked for size and content.

#include "GuiFixture.h"

#include "gui/diagnostics/DiagnosticsView.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/MonitorMenuView.h"
#include "gui/panel/PanelTexts.h"
#include "gui/settings/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

QString outDir()
{
    // CORVANE_BINARY_DIR is pasted in as a string literal when the file is compiled; mkpath
    // succeeds when the folder already exists, so every test can call this.
    const QString dir = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

HealthReport sampleReport()
{
    // A warning report whose one failing check, swap in System, matches the group that names it;
    // the three services carry different states so the pictures show each state differently.
    HealthReport r = report(HealthStatus::warn, 41, 12 * 86400 + 3 * 3600 + 240);
    r.groups = {HealthGroup{QStringLiteral("System"), HealthStatus::warn, {QStringLiteral("swap")}},
                HealthGroup{QStringLiteral("Network"), HealthStatus::ok, {}},
                HealthGroup{QStringLiteral("Storage"), HealthStatus::ok, {}}};
    r.checks = {HealthCheck{QStringLiteral("swap"), HealthStatus::warn, QStringLiteral("80% used"),
                            QStringLiteral("System")}};
    r.services = QList<DiscoveredService>{
        {QStringLiteral("nginx"), QStringLiteral("running"), QStringLiteral("active (running)")},
        {QStringLiteral("cron"), QStringLiteral("stopped"), QStringLiteral("inactive (dead)")},
        {QStringLiteral("backup"), QStringLiteral("disabled"), QStringLiteral("disabled")}};
    return r;
}

// True when the picture holds more than a flat background.
bool hasContent(const QImage& image)
{
    // The top-left pixel is taken as the background. Every second pixel in each direction is
    // sampled, a quarter of the image: for a 410 by 600 grab that is 205 × 300 = 61,500 samples,
    // so more than 200 differing is about a third of a percent.
    const QRgb background = image.pixel(0, 0);
    int differing = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != background)
                ++differing;
    return differing > 200;
}

} // namespace

class ScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fusion is built into Qt on every platform, so the pictures do not depend on the desktop the
    // suite runs under.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    void panel_data();
    void panel();
    void sheet_data();
    void sheet();
    void diagnostics_data();
    void diagnostics();
    void settings_data();
    void settings();
};

void ScreenshotsTest::panel_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("dark");
    // Seven states in light and dark give fourteen rows, named for example "stale dark".
    for (bool dark : {false, true})
        for (const char* state :
             {"empty", "fleet", "failed-refresh", "refreshing", "waiting", "unreachable", "stale"})
            QTest::addRow("%s %s", state, dark ? "dark" : "light")
                << QString::fromLatin1(state) << dark;
}

void ScreenshotsTest::panel()
{
    QFETCH(QString, state);
    QFETCH(bool, dark);
    // The palette is set for the whole application before any widget is built, so each widget
    // picks it up as it is created.
    QApplication::setPalette(screenshotPalette(dark));

    GuiFixture fx;
    QList<ServerProfile> profiles;
    std::optional<QUuid> selected;
    if (state == QLatin1String("stale")) {
        // Only the stale state freezes the clock, so the ages it shows come out the same on every
        // run.
        fx.clock = std::make_shared<FixedClock>();
        fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    }
    // These four states share one fleet of four servers, with the first selected so the panel
    // shows its details.
    if (state == QLatin1String("fleet") || state == QLatin1String("failed-refresh") ||
        state == QLatin1String("refreshing") || state == QLatin1String("stale")) {
        ServerProfile web = fx.server(QStringLiteral("web-01"));
        web.requiredServices = {QStringLiteral("nginx"), QStringLiteral("postgresql")};
        ServerProfile db = fx.server(QStringLiteral("db-01"));
        ServerProfile cache = fx.server(QStringLiteral("cache-01"));
        ServerProfile spare = fx.server(QStringLiteral("spare"), false);
        fx.setReport(web.name, sampleReport());
        fx.setReport(db.name, report(HealthStatus::ok, 38, 86400 * 40 + 60));
        fx.setFailing(cache.name, QStringLiteral("ssh: connect to host 127.0.0.1 port 2222: "
                                                 "Connection refused"));
        profiles = {web, db, cache, spare};
        selected = web.id;
    } else if (state != QLatin1String("empty")) {
        ServerProfile web = fx.server(QStringLiteral("web-01"));
        if (state == QLatin1String("waiting"))
            fx.hold(web.name);
        else
            fx.setFailing(web.name, QStringLiteral("Host key verification failed."));
        profiles = {web};
    }
    auto monitor = fx.make(profiles, selected);
    // A held server never finishes refreshing, so settle would not succeed for the waiting state.
    if (state != QLatin1String("waiting"))
        QVERIFY(settle(*monitor));
    if (state == QLatin1String("stale")) {
        // Unreachable five minutes after its report; another server's report is merely old.
        fx.clock->advance(5 * 60);
        fx.setFailing(profiles[0].name, QStringLiteral("ssh: connect to host 127.0.0.1 port 22: "
                                                       "Connection refused\r\n"));
        monitor->refresh(profiles[0].id);
        QVERIFY(settle(*monitor));
        fx.clock->advance(7 * 60);
    } else if (state == QLatin1String("failed-refresh")) {
        // The first server already has a report, so this draws a refresh that failed over an
        // existing result.
        fx.setFailing(profiles[0].name, QStringLiteral("Timed out after 90 seconds."));
        monitor->refresh(profiles[0].id);
        QVERIFY(settle(*monitor));
    } else if (state == QLatin1String("refreshing")) {
        // The second server is held and its refresh started without settling, so the picture
        // catches it mid-refresh.
        fx.hold(profiles[1].name);
        monitor->refresh(profiles[1].id);
    }

    MonitorMenuView view(*monitor);
    view.show();
    // Waiting for the window to be exposed makes the grab draw a laid-out window rather than a
    // bare one.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.grab().toImage();
    // The panel is 410 logical pixels wide; qRound covers fractional device pixel ratios.
    QCOMPARE(image.width(), qRound(410 * image.devicePixelRatio()));
    QVERIFY(hasContent(image));
    const QString file =
        QStringLiteral("%1/panel-%2-%3.png").arg(outDir(), state, dark ? "dark" : "light");
    // QVERIFY2 prints the path when the save fails.
    QVERIFY2(image.save(file), qPrintable(file));
    // Held servers are released and the monitor settled so no refresh is left pending when the
    // monitor and fixture go out of scope.
    for (const ServerProfile& p : profiles)
        fx.release(p.name);
    QVERIFY(settle(*monitor));
}

void ScreenshotsTest::sheet_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void ScreenshotsTest::sheet()
{
    QFETCH(bool, dark);
    QApplication::setPalette(screenshotPalette(dark));
    HealthReport r = sampleReport();
    // The sheet is built from a detail item made straight from a profile and a result, with no
    // monitor involved.
    ServerProfile web;
    web.name = QStringLiteral("web-01");
    web.host = QStringLiteral("10.0.0.21");
    ServerResult result;
    result.report = r;
    // A shown 410 by 600 parent gives the sheet a window of panel size to open over.
    QWidget parent;
    parent.resize(410, 600);
    parent.show();
    auto* sheet = new MonitorDetailSheet(
        texts::serverDetailItem(web, result, 5, QDateTime::currentDateTime()), &parent);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Only the sheet itself is grabbed, not its parent.
    const QImage image = sheet->grab().toImage();
    QVERIFY(hasContent(image));
    const QString file = QStringLiteral("%1/sheet-%2.png").arg(outDir(), dark ? "dark" : "light");
    QVERIFY2(image.save(file), qPrintable(file));
}

void ScreenshotsTest::diagnostics_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("stale");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    // The stale rows add a failed refresh after a good report.
    QTest::newRow("stale light") << false << true;
    QTest::newRow("stale dark") << true << true;
}

void ScreenshotsTest::diagnostics()
{
    QFETCH(bool, dark);
    QFETCH(bool, stale);
    QApplication::setPalette(screenshotPalette(dark));
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    // A fixed clock keeps the times drawn from the report the same across runs.
    fx.clock->set(QDateTime(QDate(2026, 3, 14), QTime(10, 42, 5)));
    ServerProfile web = fx.server(QStringLiteral("web-01"));
    web.requiredServices = {QStringLiteral("nginx"), QStringLiteral("postgresql")};
    HealthReport r = sampleReport();
    // Passing checks are added across several groups, one with an empty detail, so the view draws
    // rows that are fine and rows without detail text.
    r.checks.append(
        {HealthCheck{QStringLiteral("disk /"), HealthStatus::ok, QStringLiteral("41% used"),
                     QStringLiteral("Storage")},
         HealthCheck{QStringLiteral("load"), HealthStatus::ok, QStringLiteral("0.42 0.37 0.30"),
                     QStringLiteral("System")},
         HealthCheck{QStringLiteral("ntp"), HealthStatus::ok, QString(), QStringLiteral("Time")}});
    fx.setReport(web.name, r);
    auto monitor = fx.make({web}, web.id);
    QVERIFY(settle(*monitor));
    if (stale) {
        // Five minutes after the good report the refresh fails, so the view shows the old report
        // next to the new failure.
        fx.clock->advance(5 * 60);
        fx.setFailing(web.name, QStringLiteral("Permission denied (publickey,password)."));
        monitor->refresh(web.id);
        QVERIFY(settle(*monitor));
    }

    DiagnosticsView view(*monitor);
    view.resize(760, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.grab().toImage();
    QCOMPARE(image.width(), qRound(760 * image.devicePixelRatio()));
    QVERIFY(hasContent(image));
    // Stale rows get a "stale-" prefix in the file name; the others get none.
    const QString file = QStringLiteral("%1/diagnostics-%2%3.png")
                             .arg(outDir(), stale ? "stale-" : "", dark ? "dark" : "light");
    QVERIFY2(image.save(file), qPrintable(file));
}

void ScreenshotsTest::settings_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("adding");
    QTest::newRow("server light") << false << false;
    QTest::newRow("server dark") << true << false;
    // Three rows: the form for a new server is drawn in light only.
    QTest::newRow("add light") << false << true;
}

void ScreenshotsTest::settings()
{
    QFETCH(bool, dark);
    QFETCH(bool, adding);
    QApplication::setPalette(screenshotPalette(dark));
    GuiFixture fx;
    ServerProfile web = fx.server(QStringLiteral("web-01"));
    web.requiredServices = {QStringLiteral("nginx"), QStringLiteral("postgresql")};
    ServerProfile db = fx.server(QStringLiteral("db-01"), false);
    ServerProfile backup = fx.server(QStringLiteral("backup"));
    fx.setReport(web.name, sampleReport());
    auto monitor = fx.make({web, db, backup}, web.id);
    QVERIFY(settle(*monitor));

    FleetModel fleet(*monitor);
    SettingsView view(*monitor, fleet);
    view.resize(880, 750);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (adding) {
        // A blank new profile is created and saving it must be refused, so the picture shows the
        // form after a failed save.
        view.state().newProfile();
        QVERIFY(!view.state().save());
    }
    // Let the relayout after the new rows happen, as the event loop would.
    QCoreApplication::sendPostedEvents();
    // Plain sendPostedEvents does not run deleteLater requests; this call does, so widgets
    // replaced by the new rows are gone before the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QImage image = view.grab().toImage();
    // Same width check as the other windows: 880 logical pixels scaled by the ratio.
    QCOMPARE(image.width(), qRound(880 * image.devicePixelRatio()));
    QVERIFY(hasContent(image));
    const QString file = QStringLiteral("%1/settings-%2-%3.png")
                             .arg(outDir(), adding ? "add" : "server", dark ? "dark" : "light");
    QVERIFY2(image.save(file), qPrintable(file));
}

QTEST_MAIN(ScreenshotsTest)
#include "ScreenshotsTest.moc"
