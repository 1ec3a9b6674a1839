// The History window: its texts and CSV, and the window itself on a real X server, reading real
// SQLite files seeded through HistoryDatabase with a fixed clock.

#include "EventCounter.h"
#include "FixedClock.h"
#include "GuiFixture.h"

#include "gui/app/CorvaneMonitorApp.h"
#include "gui/app/SceneWindow.h"
#include "gui/history/HistoryStrip.h"
#include "gui/history/HistoryTexts.h"
#include "gui/history/HistoryView.h"
#include "gui/panel/ElidedLabel.h"
#include "gui/panel/MonitorMenuView.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

using namespace corvane;
using namespace corvane::test;

namespace {

// Every time in the seeded history and the fixed clock counts back from this instant, so strip
// bounds, availability and event order come out the same on every run.
const QDateTime kNow(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
const QUuid kWeb = QUuid::fromString(QStringLiteral("{0A000000-0000-4000-8000-000000000001}"));
const QUuid kDb = QUuid::fromString(QStringLiteral("{0B000000-0000-4000-8000-000000000002}"));
const QUuid kLong = QUuid::fromString(QStringLiteral("{0C000000-0000-4000-8000-000000000003}"));
// Long enough that the history window must elide it at the 800 and 820 pixel widths the tests use.
const QString kLongName = QStringLiteral("backup-storage-node-in-the-far-away-datacenter-number-"
                                         "seventeen.example.org");

// Builds one stored result; problems and error default to empty, which is what a healthy round
// looks like.
HistoryObservation observation(const QUuid& server, const QString& name, const QDateTime& at,
                               HealthStatus status, const QStringList& problems = {},
                               const QString& error = {})
{
    HistoryObservation o;
    o.at = at;
    o.server = server;
    o.name = name;
    o.status = status;
    o.problems = problems;
    o.error = error;
    // Five minutes, the same step seed() uses, so each result covers exactly the slot up to the
    // next one.
    o.intervalMs = 5 * 60 * 1000;
    return o;
}

// Three days of results every 5 minutes before kNow; the app was not running for four hours a
// little less than a day ago; db-1 went critical (refused) for an hour and warned about its disk
// this morning.
void seed(const QString& path)
{
    // Opened read-write with the fixed instant, so the file is created here when it does not exist
    // yet.
    auto opened = HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, kNow);
    // QFAIL returns only from seed(), so callers go on after a failure; the test still fails
    // because QFAIL has already recorded it.
    if (!opened)
        QFAIL(qPrintable(opened.error()));
    QList<HistoryObservation> batch;
    // From kNow - 3 days up to kNow - 5 minutes: 3 × 288 = 864 slots before the gap is removed.
    const QDateTime start = kNow.addDays(-3);
    const QDateTime stopped = kNow.addSecs(-20 * 3600);
    for (QDateTime at = start; at < kNow; at = at.addSecs(300)) {
        // Skips kNow - 20 h up to kNow - 16 h, which is 48 slots, leaving 816 results for web-1
        // and db-1 each.
        if (at >= stopped && at < stopped.addSecs(4 * 3600))
            continue;
        // Seconds from this result to kNow, running from 259200 down to 300; every window below
        // tests against it.
        const qint64 ago = at.secsTo(kNow);
        batch.append(observation(kWeb, QStringLiteral("web-1"), at, HealthStatus::ok));
        // Each window is half-open, ago in (5 h, 6 h], which gives exactly 12 slots, one hour, so
        // the test can look for a segment of 3600 s.
        if (ago <= 6 * 3600 && ago > 5 * 3600)
            batch.append(observation(kDb, QStringLiteral("db-1"), at, HealthStatus::fail, {},
                                     QStringLiteral("ssh: connect to host db-1 port 22: "
                                                    "Connection refused")));
        else if (ago <= 3 * 3600 && ago > 2 * 3600)
            batch.append(observation(kDb, QStringLiteral("db-1"), at, HealthStatus::warn,
                                     {QStringLiteral("=disk"), QStringLiteral("swap")}));
        else
            batch.append(observation(kDb, QStringLiteral("db-1"), at, HealthStatus::ok));
        // Twelve hours at five minutes is 144 results, so before kNow - 12 h this server has no
        // data and its strip begins unknown.
        if (ago <= 12 * 3600)
            batch.append(observation(kLong, kLongName, at, HealthStatus::ok));
    }
    // Written as one batch, so the file holds either the whole seed or, when QFAIL fires, a failed
    // test.
    const auto written = (*opened)->write(batch);
    if (!written)
        QFAIL(qPrintable(written.error()));
}

// "ok 3, ? 1" style summary: how many segments of each kind a strip shows.
QMap<QString, int> kinds(const HistoryStrip* strip)
{
    // Keyed by rawText of the status, with "?" for a segment that has no status, meaning nothing
    // was recorded then; for example web-1 over the last day gives ok 2, ? 1.
    QMap<QString, int> counts;
    for (const HistorySegment& segment : strip->segments())
        ++counts[segment.status ? rawText(*segment.status) : QStringLiteral("?")];
    return counts;
}

// Waits until the view's reader has delivered that many answers in all.
bool waitForAnswers(QSignalSpy& answers, qsizetype count)
{
    // Waits for a total count rather than a new answer, so an answer delivered before the call is
    // not waited for twice; qWaitFor gives up after its default timeout and returns false.
    return QTest::qWaitFor([&] { return answers.size() >= count; });
}

} // namespace

// Each window test builds its own temporary database, fixture and fixed clock, so no test relies
// on what another left behind.
class HistoryWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void availabilityText_data();
    void availabilityText();
    void csvCell_data();
    void csvCell();
    void statesSayWhatToDo_data();
    void statesSayWhatToDo();
    void opensExposedWithTimelines();
    void rangeSwitchReadsAgain();
    void hiddenDoesNoWork();
    void keepsSelectionAndScrollOnUpdate();
    void screenshots_data();
    void screenshots();
    void fitsTheScreen();
};

void HistoryWindowTest::availabilityText_data()
{
    QTest::addColumn<std::optional<double>>("ratio");
    QTest::addColumn<QString>("text");
    // No observed time at all shows a dash, not 0.00 %.
    QTest::newRow("nothing observed") << std::optional<double>() << QString::fromUtf8("—");
    // Two decimals, with a space before the percent sign.
    QTest::newRow("all ok") << std::optional(1.0) << QStringLiteral("100.00 %");
    QTest::newRow("never ok") << std::optional(0.0) << QStringLiteral("0.00 %");
    QTest::newRow("half") << std::optional(0.5) << QStringLiteral("50.00 %");
    // One failed minute in a month still shows it was not all.
    QTest::newRow("almost all") << std::optional(0.99999) << QStringLiteral("99.99 %");
}

// Pure formatting, checked without any widget.
void HistoryWindowTest::availabilityText()
{
    QFETCH(std::optional<double>, ratio);
    QFETCH(QString, text);
    QCOMPARE(texts::availabilityText(ratio), text);
}

// Each row pairs raw text with the exact cell written to the CSV.
void HistoryWindowTest::csvCell_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << QStringLiteral("web-1") << QStringLiteral("web-1");
    QTest::newRow("empty") << QString() << QString();
    // A cell with a comma, a quote or a line break is wrapped in double quotes, and an inner quote
    // is doubled.
    QTest::newRow("comma") << QStringLiteral("disk, swap") << QStringLiteral("\"disk, swap\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("newline") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
    // A leading =, +, - or @ gets an apostrophe so a spreadsheet reads the cell as text, not as a
    // formula.
    QTest::newRow("leading =") << QStringLiteral("=HYPERLINK(1)")
                               << QStringLiteral("'=HYPERLINK(1)");
    QTest::newRow("leading +") << QStringLiteral("+1") << QStringLiteral("'+1");
    QTest::newRow("leading -") << QStringLiteral("-1") << QStringLiteral("'-1");
    QTest::newRow("leading @") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
    // The apostrophe goes in first and the quoting wraps the result: =SUM(A1,A2) becomes
    // "'=SUM(A1,A2)".
    QTest::newRow("formula with comma")
        << QStringLiteral("=SUM(A1,A2)") << QStringLiteral("\"'=SUM(A1,A2)\"");
    // Only the first character decides; an = later in the text is left alone.
    QTest::newRow("= inside") << QStringLiteral("a=b") << QStringLiteral("a=b");
}

void HistoryWindowTest::csvCell()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(texts::csvCell(text), cell);
}

// Each row picks a file state and a recording flag, then gives the text the state label must
// contain and whether timelines are drawn.
void HistoryWindowTest::statesSayWhatToDo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("timelines");
    // An empty says means the label is hidden; contains with an empty string always passes, so for
    // the kept row only the visibility check tests anything.
    QTest::newRow("no file yet") << QString() << true << QStringLiteral("No history yet") << false;
    // Turning recording off does not hide what is already stored: the strips are still drawn.
    QTest::newRow("history off") << QStringLiteral("seeded") << false
                                 << QStringLiteral("History is off") << true;
    QTest::newRow("unreadable") << QStringLiteral("garbage") << true
                                << QStringLiteral("cannot be read") << false;
    QTest::newRow("kept") << QStringLiteral("seeded") << true << QString() << true;
}

void HistoryWindowTest::statesSayWhatToDo()
{
    QFETCH(QString, file);
    QFETCH(bool, recording);
    QFETCH(QString, says);
    QFETCH(bool, timelines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    // "seeded" writes three days of history, "garbage" writes a file SQLite cannot open, and an
    // empty name leaves the path with no file.
    if (file == QLatin1String("seeded")) {
        seed(path);
    } else if (file == QLatin1String("garbage")) {
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4096 bytes of one letter, so the file exists but has no database header.
        garbage.write(QByteArray(4096, 'x'));
    }
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    auto monitor = fx.make({});
    // The monitor has no profiles, so the strips come only from the file and not from live
    // servers.
    HistoryView view(*monitor, path, recording);
    // Spied on before show(), because the first read starts once the view is shown.
    QSignalSpy answers(&view.query(), &HistoryQuery::answered);
    view.resize(800, 500);
    view.show();
    QVERIFY(waitForAnswers(answers, 1));
    auto* state = view.findChild<QLabel*>(QStringLiteral("historyState"));
    // The label is shown exactly when the row expects a message.
    QCOMPARE(state->isVisibleTo(&view), !says.isEmpty());
    // Checked with contains, not equality, so the exact wording around the key phrase can change.
    QVERIFY2(state->text().contains(says), qPrintable(state->text()));
    QCOMPARE(state->textFormat(), Qt::PlainText);
    if (file == QLatin1String("garbage"))
        QVERIFY2(state->text().contains(QStringLiteral("not a database")),
                 qPrintable(state->text())); // the reason, whatever SQLite's words around it
    // A strip for a stored server exists only when the file could be read.
    QCOMPARE(view.strip(kWeb) != nullptr, timelines);
    // Switched on in the settings while the window is open: it says so at once.
    if (!recording) {
        // Turning recording on makes the view read again, a second answer, after which no state
        // message remains.
        view.setRecording(true);
        QVERIFY(waitForAnswers(answers, 2));
        QVERIFY2(!state->isVisibleTo(&view), qPrintable(state->text()));
    }
}

// Goes through the whole app: the tray menu opens the window, a recorder is attached, and the
// texts, strips, availability, events and CSV are checked against the seed.
void HistoryWindowTest::opensExposedWithTimelines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    seed(path);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    // forceWindow lets the tray menu be driven even when no tray is available on the test display.
    CorvaneMonitorApp app(fx.make({}), CorvaneMonitorApp::TrayMode::forceWindow);
    // The recorder gets the seeded path and 90, and the app reads its history through it.
    HistoryRecorder recorder(app.monitor(), {path, 90});
    app.setHistory(&recorder);
    // Offered in the tray menu (and in a server row's menu in the panel).
    trigger(app.trayMenu(), QString::fromUtf8("History…"));
    SceneWindow* window = app.window(AppWindow::history);
    QVERIFY(window);
    auto* view = window->findChild<HistoryView*>();
    QVERIFY(view);
    // The answer comes through the event loop: counted from here, none is missed.
    QSignalSpy answers(&view->query(), &HistoryQuery::answered);
    // Exposure is checked on the real window handle, not only on widget visibility.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->windowHandle()->isExposed());
    QCOMPARE(window->windowTitle(), QStringLiteral("History"));
    QVERIFY(waitForAnswers(answers, 1));

    // The last 24 hours: web-1 all ok but the four hours the app was not running, db-1 with its
    // critical hour and its warning, the long name for its last twelve hours only.
    QCOMPARE(view->shown().from, kNow.addDays(-1));
    // web-1 over the last day: ok until the gap, unknown during the four hours, then ok again.
    QCOMPARE(kinds(view->strip(kWeb)),
             (QMap<QString, int>{{QStringLiteral("ok"), 2}, {QStringLiteral("?"), 1}}));
    // The outage was written as 12 results five minutes apart, so it must show as one segment of
    // 3600 s.
    const QList<HistorySegment>& db = view->strip(kDb)->segments();
    QVERIFY(std::any_of(db.begin(), db.end(), [](const HistorySegment& s) {
        return s.status == HealthStatus::fail && s.from.secsTo(s.to) == 3600;
    }));
    // The warning hour has to merge into a single warn segment.
    QCOMPARE(kinds(view->strip(kDb)).value(QStringLiteral("warn")), 1);
    // The long-named server has results only for the last 12 hours, so the first 12 hours of the
    // day are unknown.
    QCOMPARE(view->strip(kLong)->segments().first().status, std::nullopt);
    // QTRY because the strip can still be laid out after the answer arrives.
    QTRY_VERIFY(!view->strip(kWeb)->visibleRegion().isEmpty());

    // Availability: the gap counts as neither, but for the two intervals the last result
    // before it covers: db-1 was down 2 h of 20 h 5 min.
    const auto labels = view->findChildren<QLabel*>(QStringLiteral("historyAvailability"));
    // Labels are gathered by text because the order of the server rows is not checked here.
    QStringList shown;
    for (const QLabel* label : labels)
        shown.append(label->text());
    // web-1: every covered minute was ok.
    QVERIFY2(shown.contains(QStringLiteral("100.00 %")), qPrintable(shown.join(u'|')));
    // db-1: 20 h 5 min covered, 1 h failing plus 1 h warning not ok, so 18 h 5 min of 20 h 5 min =
    // 1085 / 1205 = 0.90041, shown as 90.04 %.
    QVERIFY2(shown.contains(QStringLiteral("90.04 %")), qPrintable(shown.join(u'|')));
    // db-1 has two distinct problems, =disk and swap, from its warning hour.
    const auto problems = view->findChildren<QLabel*>(QStringLiteral("historyProblems"));
    QVERIFY(std::any_of(problems.begin(), problems.end(),
                        [](const QLabel* l) { return l->text() == QLatin1String("2 problems"); }));

    // The long name is cut at the window's width, whole in its tooltip.
    const auto names = view->findChildren<ElidedLabel*>(QStringLiteral("historyServerName"));
    // Matched on the full text, which the elided label still reports as its text.
    const auto longName = std::find_if(names.begin(), names.end(),
                                       [](const ElidedLabel* l) { return l->text() == kLongName; });
    QVERIFY(longName != names.end());
    // isElided tells whether the label shortened its text to fit.
    QVERIFY((*longName)->isElided());

    // Newest first: the warning's end, its start, the end of the outage, its start, the first
    // result of the server with the long name.
    QTreeWidget* events = view->eventList();
    // Five events for the whole day; web-1 adds none, the gap does not count as one.
    QCOMPARE(events->topLevelItemCount(), 5);
    // Column 2 holds the transition, with an arrow between the old and new state.
    QCOMPARE(events->topLevelItem(0)->text(2), QString::fromUtf8("Warning → Healthy"));
    // Column 3 is raw text: the leading = is kept here; the apostrophe only goes into the CSV.
    QCOMPARE(events->topLevelItem(1)->text(3), QStringLiteral("=disk, swap"));
    // The error text from the outage's results shows as its problem column.
    QVERIFY(events->topLevelItem(3)->text(3).contains(QStringLiteral("Connection refused")));
    // The long-named server's first result has no earlier state, so the text is only the new one.
    QCOMPARE(events->topLevelItem(4)->text(2), QStringLiteral("Healthy"));

    // Cleared first, so a stale clipboard cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("copyHistoryCsv")),
                      Qt::LeftButton);
    const QString csv = QGuiApplication::clipboard()->text();
    // The button copies exactly what historyCsv makes from what is shown, not a separate export.
    QCOMPARE(csv, texts::historyCsv(view->shown()));
    // db-1's warning row: =disk, swap gets the apostrophe, then quotes because of its comma.
    QVERIFY2(csv.contains(QStringLiteral(",db-1,Healthy,Warning,\"'=disk, swap\"\n")),
             qPrintable(csv));
    // A row that begins after a line break with web-1 and its 100.00 availability, written without
    // the percent sign.
    QVERIFY2(csv.contains(QStringLiteral("\nweb-1,100.00,")), qPrintable(csv));
}

// Switching to the week reuses the same strip and draws it again from a new read.
void HistoryWindowTest::rangeSwitchReadsAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    seed(path);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    auto monitor = fx.make({});
    HistoryView view(*monitor, path, true);
    QSignalSpy answers(&view.query(), &HistoryQuery::answered);
    view.resize(800, 500);
    view.show();
    // Waits for exposure here, before the range is changed.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitForAnswers(answers, 1));
    HistoryStrip* web = view.strip(kWeb);
    // Over one day the strip begins exactly at the start of the range.
    QCOMPARE(web->segments().first().from, kNow.addDays(-1));

    auto* chooser = view.findChild<QComboBox*>(QStringLiteral("historyRange"));
    // The entry is found by its visible text, so this also checks the label of the week range.
    chooser->setCurrentIndex(chooser->findText(QStringLiteral("Last 7 Days")));
    QCOMPARE(view.range(), texts::HistoryRange::week);
    // The change of range causes exactly one more read.
    QVERIFY(waitForAnswers(answers, 2));
    // The same line, redrawn: the week begins before the first result.
    QCOMPARE(view.strip(kWeb), web);
    // The strip now spans the full seven days.
    QCOMPARE(web->segments().first().from, kNow.addDays(-7));
    // Nothing is stored before the seed begins, so the first segment has no status.
    QCOMPARE(web->segments().first().status, std::nullopt);
    // It runs up to kNow - 3 days, where the seeded results begin.
    QCOMPARE(web->segments().first().to, kNow.addDays(-3));
    // The view's shown data has the new start too, so the CSV follows the range.
    QCOMPARE(view.shown().from, kNow.addDays(-7));
}

// The view reads the file only while it is shown, batches the reads of one refresh round, and
// neither reads nor paints once hidden.
void HistoryWindowTest::hiddenDoesNoWork()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    seed(path);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    const ServerProfile a = fx.server(QStringLiteral("a"));
    const ServerProfile b = fx.server(QStringLiteral("b"));
    // Two live servers, so one refresh round ends two results.
    auto monitor = fx.make({a, b});
    // Waits for the first results before the view exists, so they cannot start a read.
    QVERIFY(settle(*monitor));
    HistoryView view(*monitor, path, true);
    QSignalSpy answers(&view.query(), &HistoryQuery::answered);
    view.resize(800, 500);

    // Never shown: refreshes end, nothing is read.
    QSignalSpy finished(monitor.get(), &ServerMonitor::refreshFinished);
    // A whole round finishes with the view never shown.
    monitor->refreshAll();
    QVERIFY(finished.wait());
    // Twice the view's settle delay, so any delayed read would have arrived by now.
    QTest::qWait(HistoryView::settleMs * 2);
    // The view must not read while it has never been shown.
    QCOMPARE(answers.size(), 0);

    // Showing it starts the first read.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitForAnswers(answers, 1));
    // A round over two servers is one read.
    monitor->refreshAll();
    QVERIFY(finished.wait());
    // Two results in the round still give a single answer: reads are held back until the round
    // settles.
    QVERIFY(waitForAnswers(answers, 2));
    // Waited past settling to make sure no second read follows the first.
    QTest::qWait(HistoryView::settleMs * 2);
    QCOMPARE(answers.size(), 2);

    // After hiding, the strip is watched for Paint events.
    view.hide();
    // Counts the Paint events the strip receives from here on.
    const test::EventCounter paints(view.strip(kWeb), QEvent::Paint);
    monitor->refreshAll();
    QVERIFY(finished.wait());
    QTest::qWait(HistoryView::settleMs * 2);
    QCOMPARE(answers.size(), 2);
    // A hidden window neither reads the file nor redraws.
    QCOMPARE(paints.count(), 0);
}

// A new answer rebuilds the event list and server rows while the chosen event and the scroll
// position stay where they were.
void HistoryWindowTest::keepsSelectionAndScrollOnUpdate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    seed(path);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    const ServerProfile a = fx.server(QStringLiteral("a"));
    auto monitor = fx.make({a});
    QVERIFY(settle(*monitor));
    HistoryView view(*monitor, path, true);
    QSignalSpy answers(&view.query(), &HistoryQuery::answered);
    view.resize(640, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitForAnswers(answers, 1));
    QTreeWidget* events = view.eventList();
    // Row 2 is chosen so a new event added at the top moves its index.
    events->setCurrentItem(events->topLevelItem(2));
    // Identity is taken from columns 0 and 2, not the row index, since the row number changes when
    // an event is added.
    const QString chosen = events->currentItem()->text(0) + events->currentItem()->text(2);
    QScrollArea* servers = view.serverArea();
    // Scrolled to the end, which the small 640 × 300 window allows.
    servers->verticalScrollBar()->setValue(servers->verticalScrollBar()->maximum());
    const int scrolled = servers->verticalScrollBar()->value();

    // The next round adds an event: the chosen one stays chosen.
    fx.clock->set(kNow.addSecs(60));
    {
        // The new result is written straight to the file, as the recorder would write it, in its
        // own scope so the handle is closed before the view reads again.
        auto opened = HistoryDatabase::open(path, HistoryDatabase::Mode::readWrite, kNow);
        QVERIFY(opened);
        // web-1 fails 30 seconds after kNow, which adds one event to the list.
        QVERIFY((*opened)->write({observation(kWeb, QStringLiteral("web-1"), kNow.addSecs(30),
                                              HealthStatus::fail, {QStringLiteral("load")})}));
    }
    // A monitor refresh round is what prompts the view to read the file again.
    QSignalSpy finished(monitor.get(), &ServerMonitor::refreshFinished);
    monitor->refreshAll();
    QVERIFY(finished.wait());
    QVERIFY(waitForAnswers(answers, 2));
    // Five seeded events plus web-1's new failure.
    QCOMPARE(events->topLevelItemCount(), 6);
    QVERIFY(events->currentItem());
    // The same event is still current, now one row further down.
    QCOMPARE(events->currentItem()->text(0) + events->currentItem()->text(2), chosen);
    // The rebuild does not reset the server list's scroll position.
    QCOMPARE(servers->verticalScrollBar()->value(), scrolled);
}

// One screenshot in each palette.
void HistoryWindowTest::screenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Writes the history window as PNG files under the build directory.
void HistoryWindowTest::screenshots()
{
    QFETCH(bool, dark);
    // Set for the whole application, so it is reset at the end so the palette does not carry into
    // later tests.
    QApplication::setPalette(screenshotPalette(dark));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    seed(path);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    auto monitor = fx.make({});
    HistoryView view(*monitor, path, true);
    QSignalSpy answers(&view.query(), &HistoryQuery::answered);
    view.resize(820, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitForAnswers(answers, 1));
    // Delivers pending layout and paint requests so the grab shows the final state.
    QCoreApplication::sendPostedEvents();
    // CORVANE_BINARY_DIR is pasted in as a string literal, so it must be defined when this file is
    // compiled.
    const QString out = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(out);
    // One file per palette, named light or dark.
    const QString file = QStringLiteral("%1/history-%2.png").arg(out, dark ? "dark" : "light");
    QVERIFY(view.grab().save(file));
    // Only reached when the save succeeded; a failed QVERIFY returns before this line.
    QApplication::setPalette(screenshotPalette(false));
}

// Opens the window through the app and checks that its frame stays within the screen's available
// area.
void HistoryWindowTest::fitsTheScreen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite3"));
    seed(path);
    GuiFixture fx;
    fx.clock = std::make_shared<FixedClock>();
    fx.clock->set(kNow);
    CorvaneMonitorApp app(fx.make({}), CorvaneMonitorApp::TrayMode::forceWindow);
    HistoryRecorder recorder(app.monitor(), {path, 90});
    app.setHistory(&recorder);
    // Opened directly, without the tray menu.
    app.showHistory();
    SceneWindow* window = app.window(AppWindow::history);
    QVERIFY(window);
    auto* view = window->findChild<HistoryView*>();
    QVERIFY(view);
    QSignalSpy answers(&view->query(), &HistoryQuery::answered);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(waitForAnswers(answers, 1));
    QCoreApplication::sendPostedEvents();
    // availableGeometry leaves out reserved areas such as panels, so the frame must fit into what
    // is left.
    const QRect screen = window->screen()->availableGeometry();
    // The message gives the frame's position and size next to the screen size when it does not
    // fit.
    QVERIFY2(screen.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                            .arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())
                            .arg(screen.width())
                            .arg(screen.height())));
    // Copy stays in reach; the lists scroll instead of pushing it off.
    auto* copy = view->findChild<QPushButton*>(QStringLiteral("copyHistoryCsv"));
    // The copy button must be shown, not laid out off the window.
    QVERIFY(copy->isVisible());
    // Its bottom-right corner, mapped into window coordinates, must lie inside the window.
    QVERIFY(window->rect().contains(copy->mapTo(window, copy->rect().bottomRight())));
    const QString out = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(out);
    // Named after the screen size, so grabs from different displays do not overwrite each other.
    QVERIFY(window->grab().save(QStringLiteral("%1/history-fit-%2x%3.png")
                                    .arg(out)
                                    .arg(screen.width())
                                    .arg(screen.height())));
}

// Creates the QApplication these widget tests need and runs every slot in declaration order.
QTEST_MAIN(HistoryWindowTest)
#include "HistoryWindowTest.moc"
