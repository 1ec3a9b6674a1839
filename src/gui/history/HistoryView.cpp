/*
 * Shows stored history for every server over a chosen range. On top are a range chooser and a
 * legend, then a state line, one row per server (name, HistoryStrip, availability and problem
 * count) and a newest-first list of status changes. requery asks the HistoryQuery for the span
 * from now minus the range to now. Its answered signal feeds apply, which updates the server grid
 * and the event list while keeping existing rows, the selection and the scroll position. Reads
 * happen on each showing, on range or recording changes while visible, and after refreshes once
 * settleMs passes without another. Answers arriving while hidden are dropped.
 */
#include "gui/history/HistoryView.h"

#include "gui/history/HistoryStrip.h"
#include "gui/kit/Clipboard.h"
#include "gui/kit/Presentation.h"
#include "gui/kit/ViewKit.h"
#include "gui/panel/ElidedLabel.h"
#include "monitor/ServerMonitor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Column indexes of the event list, in the order of the header labels.
enum EventColumn
{
    timeColumn,
    serverColumn,
    changeColumn,
    whatColumn,
};

// What identifies an event across re-reads, for keeping the selection.
QString eventKey(const HistoryEvent& event)
{
    // Made of the event's millisecond time and its server's id, so it stays the same across
    // re-reads while the row's position shifts as newer events arrive above it.
    return QString::number(event.at.toMSecsSinceEpoch()) + QLatin1Char('/') +
           event.server.toString();
}

QWidget* legendEntry(std::optional<HealthStatus> status, const QPalette& palette, qreal ratio)
{
    auto* entry = new QWidget;
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* text =
        viewkit::text(texts::historyLegendText(status), TextStyle::caption, ColorRole::secondary);
    auto* swatch = new QLabel;
    // The swatch side is the caption's line height less 2, painted at the widget's device pixel
    // ratio.
    swatch->setPixmap(
        HistoryStrip::swatch(status, text->fontMetrics().height() - 2, palette, ratio));
    row->addWidget(swatch);
    row->addWidget(text);
    return entry;
}

} // namespace

HistoryView::HistoryView(ServerMonitor& monitor, const QString& path, bool recording,
                         QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_recording(recording),
      m_query(new HistoryQuery(path, this)), m_settle(new QTimer(this))
{
    setObjectName(QStringLiteral("historyView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    m_rangeChooser = new QComboBox;
    m_rangeChooser->setObjectName(QStringLiteral("historyRange"));
    m_rangeChooser->setAccessibleName(tr("Range"));
    for (const texts::HistoryRange range : texts::historyRanges())
        m_rangeChooser->addItem(texts::historyRangeText(range), int(range));
    // Every change of the chooser, by hand or from setRange, ends in setRange.
    connect(m_rangeChooser, &QComboBox::currentIndexChanged, this, [this](int index) {
        setRange(texts::HistoryRange(m_rangeChooser->itemData(index).toInt()));
    });
    top->addWidget(m_rangeChooser);
    top->addStretch(1);
    // The legend runs ok, warn, fail, then unknown as the empty optional.
    for (const std::optional<HealthStatus> status :
         {std::optional(HealthStatus::ok), std::optional(HealthStatus::warn),
          std::optional(HealthStatus::fail), std::optional<HealthStatus>()})
        top->addWidget(legendEntry(status, palette(), devicePixelRatioF()));
    column->addLayout(top);

    m_state = viewkit::text(QString(), TextStyle::body);
    m_state->setObjectName(QStringLiteral("historyState"));
    m_state->setWordWrap(true);
    // apply shows it whenever historyStateText has something to say.
    m_state->hide();
    column->addWidget(m_state);

    m_span = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_span->setObjectName(QStringLiteral("historySpan"));
    column->addWidget(m_span);

    auto* servers = new QWidget;
    m_serverGrid = new QGridLayout(servers);
    m_serverGrid->setContentsMargins(0, 0, 0, 0);
    m_serverGrid->setHorizontalSpacing(10);
    m_serverGrid->setVerticalSpacing(6);
    // Column 1, the strip, takes all extra width; the name and the numbers keep their natural
    // sizes.
    m_serverGrid->setColumnStretch(1, 1);
    m_serverArea = new QScrollArea;
    m_serverArea->setObjectName(QStringLiteral("historyServers"));
    m_serverArea->setWidgetResizable(true);
    m_serverArea->setFrameShape(QFrame::NoFrame);
    m_serverArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_serverArea->setWidget(servers);
    m_serverArea->setMinimumHeight(fontMetrics().height() * 3);
    // The stretch factors 2 and 3 split spare height between the grid and the events, but
    // applyServers also caps the grid's height.
    column->addWidget(m_serverArea, 2);

    m_events = new QTreeWidget;
    m_events->setObjectName(QStringLiteral("historyEvents"));
    m_events->setAccessibleName(tr("Status changes"));
    m_events->setHeaderLabels({tr("Time"), tr("Server"), tr("Change"), tr("What")});
    m_events->setRootIsDecorated(false);
    m_events->setUniformRowHeights(true);
    m_events->setAllColumnsShowFocus(true);
    m_events->setSelectionMode(QAbstractItemView::SingleSelection);
    m_events->setTextElideMode(Qt::ElideRight);
    m_events->setMinimumHeight(fontMetrics().height() * 5);
    m_events->header()->setStretchLastSection(true);
    m_events->header()->setSectionResizeMode(timeColumn, QHeaderView::ResizeToContents);
    m_events->header()->setSectionResizeMode(serverColumn, QHeaderView::Interactive);
    m_events->header()->setSectionResizeMode(changeColumn, QHeaderView::ResizeToContents);
    // The server column starts about 18 average characters wide and stays resizable by the user.
    m_events->header()->resizeSection(serverColumn, fontMetrics().averageCharWidth() * 18);
    column->addWidget(m_events, 3);

    auto* actions = new QHBoxLayout;
    QLabel* hint = viewkit::text(tr("Hatched: the app was not running or the server "
                                    "was not checked; it counts as neither up nor "
                                    "down."),
                                 TextStyle::caption, ColorRole::secondary);
    hint->setObjectName(QStringLiteral("historyHint"));
    hint->setWordWrap(true);
    actions->addWidget(hint, 1);
    m_copy = new QPushButton(tr("Copy as CSV"));
    m_copy->setObjectName(QStringLiteral("copyHistoryCsv"));
    m_copy->setAccessibleName(m_copy->text());
    m_copy->setAutoDefault(false);
    // Stays disabled until an answer holds servers or events.
    m_copy->setEnabled(false);
    connect(m_copy, &QPushButton::clicked, this, &HistoryView::copyAsCsv);
    actions->addWidget(m_copy);
    column->addLayout(actions);

    // A round of refreshes ends once, however many servers it ran: one read for all of them.
    m_settle->setSingleShot(true);
    // Each refreshFinished restarts the single-shot timer, so a read follows only after settleMs
    // without another refresh.
    m_settle->setInterval(settleMs);
    connect(m_settle, &QTimer::timeout, this, [this] {
        // A round that settles while hidden reads nothing; the next showEvent reads anyway.
        if (isVisible())
            requery();
    });
    connect(&m_monitor, &ServerMonitor::refreshFinished, this, &HistoryView::scheduleRequery);
    connect(m_query, &HistoryQuery::answered, this, [this](const HistorySnapshot& snapshot) {
        // Hidden, an answer is dropped: the next showing asks afresh.
        if (isVisible())
            apply(snapshot);
    });
}

HistoryStrip* HistoryView::strip(const QUuid& server) const
{
    // An unknown server gets a default ServerLine, whose strip is null, as applyServers also
    // relies on.
    return m_lines.value(server).strip;
}

void HistoryView::setRange(texts::HistoryRange range)
{
    // If the chooser is not on this range, moving it emits currentIndexChanged. Its handler calls
    // setRange again with the chooser now matching, and that second pass does the work.
    const int index = m_rangeChooser->findData(int(range));
    if (index != m_rangeChooser->currentIndex()) {
        m_rangeChooser->setCurrentIndex(index); // comes back here
        return;
    }
    // The same range as before needs no read.
    if (range == m_range)
        return;
    m_range = range;
    if (isVisible())
        requery();
}

void HistoryView::setRecording(bool recording)
{
    // Recording affects only the state line, but the view reads afresh so the line is judged
    // against a current snapshot.
    if (recording == m_recording)
        return;
    m_recording = recording;
    if (isVisible())
        requery();
}

void HistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Times are against now: read afresh on every showing.
    requery();
}

void HistoryView::scheduleRequery()
{
    if (isVisible())
        m_settle->start();
}

void HistoryView::requery()
{
    // The window ends at the monitor's now and reaches back the range's seconds; a week starts
    // 604800 s earlier.
    const QDateTime now = m_monitor.now();
    m_query->request(now.addSecs(-texts::historyRangeSeconds(m_range)), now);
}

void HistoryView::apply(const HistorySnapshot& snapshot)
{
    // The snapshot is kept so that Copy as CSV exports exactly what is on screen.
    m_shown = snapshot;
    const QString state = texts::historyStateText(snapshot, m_recording);
    m_state->setText(state);
    m_state->setVisible(!state.isEmpty());
    m_span->setText(texts::historySpanText(snapshot.from, snapshot.to));
    applyServers(snapshot);
    applyEvents(snapshot);
    // Copying is allowed whenever there is anything to export, even while the state line shows.
    m_copy->setEnabled(!snapshot.servers.isEmpty() || !snapshot.events.isEmpty());
}

void HistoryView::applyServers(const HistorySnapshot& snapshot)
{
    // Lines are kept per server and only moved: the scroll position stays where it was.
    QSet<QUuid> present;
    for (const ServerAvailability& server : snapshot.servers)
        present.insert(server.server);
    // Lines of servers missing from the snapshot are first taken out of the grid, their widgets
    // handed to deleteLater and their entries erased.
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        for (QWidget* part :
             {static_cast<QWidget*>(it->name), static_cast<QWidget*>(it->strip),
              static_cast<QWidget*>(it->availability), static_cast<QWidget*>(it->problems)}) {
            m_serverGrid->removeWidget(part);
            part->deleteLater();
        }
        it = m_lines.erase(it);
    }
    int row = 0;
    for (const ServerAvailability& server : snapshot.servers) {
        // operator[] inserts an empty line for a new server, and its null strip marks the line to
        // be built.
        ServerLine& line = m_lines[server.server];
        if (!line.strip) {
            line.name = new ElidedLabel;
            line.name->setObjectName(QStringLiteral("historyServerName"));
            line.name->setTextFormat(Qt::PlainText);
            line.name->setMaximumWidth(fontMetrics().averageCharWidth() * 22);
            line.strip = new HistoryStrip;
            line.availability = viewkit::text(QString(), TextStyle::body);
            line.availability->setObjectName(QStringLiteral("historyAvailability"));
            line.availability->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line.availability->setMinimumWidth(
                fontMetrics().horizontalAdvance(QStringLiteral("100.00 %")));
            line.problems = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
            line.problems->setObjectName(QStringLiteral("historyProblems"));
        }
        // All four parts are removed and added again at this server's row, so a server that moved
        // in the snapshot's order takes its new row.
        for (QWidget* part :
             {static_cast<QWidget*>(line.name), static_cast<QWidget*>(line.strip),
              static_cast<QWidget*>(line.availability), static_cast<QWidget*>(line.problems)})
            m_serverGrid->removeWidget(part);
        m_serverGrid->addWidget(line.name, row, 0);
        m_serverGrid->addWidget(line.strip, row, 1);
        m_serverGrid->addWidget(line.availability, row, 2);
        m_serverGrid->addWidget(line.problems, row, 3);
        line.name->setFullText(server.name);
        line.name->setToolTip(viewkit::plainToolTip(server.name));
        // A server without segments gets an empty list, which the strip draws entirely as unknown.
        line.strip->setSegments(snapshot.from, snapshot.to, snapshot.segments.value(server.server));
        line.strip->setAccessibleName(server.name);
        line.strip->setToolTip(viewkit::plainToolTip(texts::availabilityDetailText(server)));
        line.availability->setText(texts::availabilityText(server.ratio()));
        // The percentage shares the strip's tooltip, so both explain the same figure.
        line.availability->setToolTip(line.strip->toolTip());
        line.problems->setText(texts::problemCountText(server.problems));
        ++row;
    }
    // A stretch row below the last line keeps the lines packed at the top.
    m_serverGrid->setRowStretch(row, 1);
    // No taller than its lines: the room left goes to the list of changes. Summed here, since
    // the grid's own hint is only brought up to date by the next layout pass.
    int lineHeight = 0;
    for (const ServerLine& line : std::as_const(m_lines))
        for (const QWidget* part :
             {static_cast<QWidget*>(line.name), static_cast<QWidget*>(line.strip),
              static_cast<QWidget*>(line.availability), static_cast<QWidget*>(line.problems)})
            lineHeight = std::max(lineHeight, part->sizeHint().height());
    const int lines = std::max(row, 1);
    m_serverArea->setMaximumHeight(lines * lineHeight +
                                   (lines - 1) * m_serverGrid->verticalSpacing() +
                                   2 * m_serverArea->frameWidth());
}

void HistoryView::applyEvents(const HistorySnapshot& snapshot)
{
    QString selected;
    // The current item's key is saved before clear() deletes every item.
    if (const QTreeWidgetItem* item = m_events->currentItem())
        selected = item->data(0, Qt::UserRole).toString();
    const int scroll = m_events->verticalScrollBar()->value();
    // Painting is off while the list is cleared and refilled, so it is drawn once afterwards.
    m_events->setUpdatesEnabled(false);
    m_events->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(snapshot.events.size());
    QTreeWidgetItem* current = nullptr;
    // Newest first.
    for (auto it = snapshot.events.crbegin(); it != snapshot.events.crend(); ++it) {
        auto* item = new QTreeWidgetItem(
            QStringList{texts::eventTimeText(*it), visibleText(it->name),
                        texts::eventChangeText(*it), visibleText(texts::eventWhatText(*it))});
        const QString key = eventKey(*it);
        item->setData(0, Qt::UserRole, key);
        item->setToolTip(whatColumn, viewkit::plainToolTip(texts::eventWhatText(*it)));
        item->setToolTip(serverColumn, viewkit::plainToolTip(it->name));
        if (key == selected)
            current = item;
        items.append(item);
    }
    m_events->addTopLevelItems(items);
    // If the previously current event is no longer in the range, no item becomes current.
    if (current)
        m_events->setCurrentItem(current);
    // The old scroll value is restored; newer events added at the top shift what is in view.
    m_events->verticalScrollBar()->setValue(scroll);
    m_events->setUpdatesEnabled(true);
}

void HistoryView::copyAsCsv() const
{
    // Exports the last snapshot applied, not a fresh read.
    clipboard::setPlainText(texts::historyCsv(m_shown));
}

} // namespace corvane
