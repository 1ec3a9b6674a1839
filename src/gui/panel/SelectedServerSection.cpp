/*
 * Builds the selected server's part of the panel: a heading with a refresh button, up to three
 * time lines, and a fixed-height QStackedWidget whose pages are the health list, the alert list, a
 * no-alerts line and a no-report page. sync() reads the selection, its result and its report from
 * the ServerMonitor, fills the model that the chosen page needs, clears the other model and
 * switches the page. Context menus for the heading and for service and group rows go through
 * PanelActions. setAreaHeight lets the panel shrink the stack when the screen is short.
 */
#include "gui/panel/SelectedServerSection.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/AlertListModel.h"
#include "gui/panel/ElidedLabel.h"
#include "gui/panel/ErrorText.h"
#include "gui/panel/MenuEntries.h"
#include "gui/panel/PanelActions.h"
#include "gui/panel/PanelTexts.h"
#include "gui/panel/SelectedHealthDelegate.h"
#include "gui/panel/SelectedHealthModel.h"

#include "gui/kit/Clipboard.h"
#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"
#include "monitor/ServerMonitor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

// Every child widget is created here once and kept for the section's life; most texts start empty
// and are filled by the first sync().
SelectedServerSection::SelectedServerSection(ServerMonitor& monitor, PanelActions& actions,
                                             QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_actions(actions)
{
    setObjectName(QStringLiteral("selectedSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    viewkit::setPadding(row, 14, 10, 10);
    m_heading = new ElidedLabel;
    m_heading->setFont(textstyles::font(TextStyle::captionBold));
    m_heading->setObjectName(QStringLiteral("selectedHeading"));
    row->addWidget(m_heading, 1);

    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshSelectedButton"));
    refresh->setAutoRaise(true);
    refresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    refresh->setIcon(symbols::icon(QStringLiteral("arrow.clockwise"), QPalette::ButtonText));
    refresh->setAccessibleName(tr("Refresh"));
    refresh->setProperty("symbol", QStringLiteral("arrow.clockwise"));
    // Only the monitor pointer is captured, and the connection's context object is this section,
    // so the lambda is dropped together with the section.
    ServerMonitor* target = &m_monitor;
    connect(refresh, &QToolButton::clicked, this, [target] { target->refreshSelected(); });
    row->addWidget(refresh);
    column->addWidget(heading);
    // The heading stands for the server itself; the rows below have menus of their own.
    heading->setObjectName(QStringLiteral("selectedHeadingRow"));
    heading->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection is read when the menu opens, not when the connection is made, so the menu is
    // always for the server selected at that moment; with nothing selected no menu opens.
    connect(heading, &QWidget::customContextMenuRequested, this, [this, heading](QPoint at) {
        const std::optional<ServerProfile> profile = m_monitor.selected();
        if (!profile)
            return;
        PanelActions* actions = &m_actions;
        QList<MenuEntry> entries;
        // With SSH actions the menu starts with "Open SSH Session" and an entry that has no title
        // and no action, ahead of the snooze entries; without them only the snooze entries are
        // shown.
        if (texts::hasSshActions(*profile))
            entries = {
                {tr("Open SSH Session"), [actions, p = *profile] { actions->openSshSession(p); }},
                {QString(), {}}};
        actions->popupMenu(entries + snoozeEntries(m_monitor, *profile), heading->mapToGlobal(at));
    });

    // Since when its status holds, when the server was last asked and, while its report is old
    // news, since when.
    auto* times = new QWidget;
    auto* timeLines = new QVBoxLayout(times);
    viewkit::setPadding(timeLines, 14, 0, 8);
    timeLines->setSpacing(2);
    // The since line starts hidden; sync() shows it only when texts::sinceLine returns a value,
    // and the stale line below follows the same rule.
    m_sinceLine = viewkit::text(QString(), TextStyle::caption2, ColorRole::secondary);
    m_sinceLine->setObjectName(QStringLiteral("selectedSince"));
    m_sinceLine->hide();
    timeLines->addWidget(m_sinceLine);
    m_lastChecked = viewkit::text(QString(), TextStyle::caption2, ColorRole::secondary);
    m_lastChecked->setObjectName(QStringLiteral("selectedLastChecked"));
    timeLines->addWidget(m_lastChecked);
    QFont markFont = textstyles::font(TextStyle::caption2);
    markFont.setItalic(true);
    m_staleLine = viewkit::text(QString(), markFont, ColorRole::secondary);
    m_staleLine->setObjectName(QStringLiteral("selectedStaleLine"));
    m_staleLine->hide();
    timeLines->addWidget(m_staleLine);
    column->addWidget(times);

    m_area = new QStackedWidget;
    m_area->setObjectName(QStringLiteral("selectedScroll"));
    // A fixed height keeps the section from growing and shrinking as pages change; setAreaHeight
    // may later lower it from scrollHeight (300).
    m_area->setFixedHeight(scrollHeight);

    m_model = new SelectedHealthModel(this);
    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("selectedHealth"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new SelectedHealthDelegate(m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lay out long reports a slice per event-loop turn instead of all at once.
    m_view->setLayoutMode(QListView::Batched);
    // With batched layout and a batch size of 500, a report of 2000 rows is laid out over four
    // event-loop turns.
    m_view->setBatchSize(500);
    m_view->setMouseTracking(false);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // On a scroll area this signal gives the position in viewport coordinates, which is what
    // openMenu passes to indexAt.
    connect(m_view, &QListView::customContextMenuRequested, this, &SelectedServerSection::openMenu);
    m_area->addWidget(m_view);

    m_alertModel = new AlertListModel(this);
    m_alertView = new QListView;
    m_alertView->setObjectName(QStringLiteral("selectedAlerts"));
    m_alertView->setAccessibleName(tr("Active alerts"));
    m_alertView->setModel(m_alertModel);
    m_alertView->setFrameShape(QFrame::NoFrame);
    m_alertView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_alertView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_alertView->setSelectionMode(QAbstractItemView::NoSelection);
    m_alertView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_alertView->setWordWrap(true);
    m_alertView->setTextElideMode(Qt::ElideRight);
    // Every row takes the size of the first, so the rows are not measured one by one.
    m_alertView->setUniformItemSizes(true);
    m_alertView->setFont(textstyles::font(TextStyle::caption));
    m_alertView->setIconSize(QSize(16, 16));
    // Each alert is two lines: a little air tells one from the next.
    m_alertView->setSpacing(3);
    m_alertView->viewport()->setAutoFillBackground(false);
    m_area->addWidget(m_alertView);

    m_noAlerts = viewkit::text(texts::noAlertsText(), TextStyle::caption, ColorRole::secondary);
    m_noAlerts->setObjectName(QStringLiteral("noAlertsText"));
    m_noAlerts->setAlignment(Qt::AlignCenter);
    m_area->addWidget(m_noAlerts);

    m_noReportPage = new QWidget;
    auto* box = new QVBoxLayout(m_noReportPage);
    viewkit::setPadding(box, 14, 14, 14);
    m_noReport = new ErrorText(noReportLines);
    m_noReport->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_noReport, ColorRole::secondary);
    m_noReport->setObjectName(QStringLiteral("noReportText"));
    box->addWidget(m_noReport);
    m_noReportHint = new ErrorText(hintLines);
    m_noReportHint->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_noReportHint, ColorRole::secondary);
    m_noReportHint->setObjectName(QStringLiteral("noReportHint"));
    // The hint stays hidden until sync() gets a value from texts::errorHintText.
    m_noReportHint->hide();
    box->addWidget(m_noReportHint);
    box->addStretch(1);
    m_area->addWidget(m_noReportPage);
    column->addWidget(m_area);
}

// Skips only when both the current height and the minimum already equal the requested height, so
// repeated calls with the same value neither reset the size nor ask the panel to lay out again.
void SelectedServerSection::setAreaHeight(int height)
{
    if (m_area->height() == height && m_area->minimumHeight() == height)
        return;
    m_area->setFixedHeight(height);
    // The panel measures itself right after this to keep within the screen: its layout must see
    // the new size now, not after this section has laid itself out on a later turn.
    updateGeometry();
}

// Each label is written only when its text differs, so a sync that brings the same data changes no
// text.
void SelectedServerSection::sync()
{
    const std::optional<ServerProfile> profile = m_monitor.selected();
    if (!profile) {
        // With no selection both models are emptied and m_shownId is reset, so whichever server is
        // selected next counts as new and starts scrolled to the top.
        m_model->clear();
        m_alertModel->clear();
        m_shownId.reset();
        return;
    }
    // Computed before m_shownId is overwritten: a refresh of server A keeps A's scroll position,
    // while a switch from A to B starts B at 0.
    const bool sameServer = m_shownId == profile->id;
    m_shownId = profile->id;
    m_heading->setFullText(texts::selectedHeading(*profile));

    const std::optional<ServerResult> result = m_monitor.selectedResult();
    const QDateTime now = m_monitor.now();
    const std::optional<QString> since = texts::sinceLine(result, now);
    if (m_sinceLine->text() != since.value_or(QString()))
        m_sinceLine->setText(since.value_or(QString()));
    // The condition holds only when visibility must change, that is, hidden with a value or shown
    // without one, so the geometry update runs only on a real change.
    if (m_sinceLine->isHidden() == since.has_value()) {
        m_sinceLine->setVisible(since.has_value());
        // The panel measures itself in this same turn: the size kept for the time lines must
        // count this line now, not once their layout has had its event.
        m_sinceLine->parentWidget()->updateGeometry();
    }
    const QString checked = texts::lastCheckedLine(result, now);
    if (m_lastChecked->text() != checked)
        m_lastChecked->setText(checked);
    const std::optional<QString> staleLine =
        texts::selectedStaleLine(result, m_monitor.intervalMinutes(), now);
    if (m_staleLine->text() != staleLine.value_or(QString()))
        m_staleLine->setText(staleLine.value_or(QString()));
    m_staleLine->setVisible(staleLine.has_value());

    const std::optional<HealthReport> report = m_monitor.report();
    // Without a report the health and alert models are both emptied and the no-report page
    // explains why from the result, showing the hint only when one exists.
    if (!report) {
        m_model->clear();
        m_alertModel->clear();
        m_noReport->setFullText(texts::noReportText(result));
        const std::optional<QString> hint = texts::errorHintText(result);
        m_noReportHint->setFullText(hint.value_or(QString()));
        m_noReportHint->setVisible(hint.has_value());
        m_area->setCurrentWidget(m_noReportPage);
        return;
    }
    // A report that carries alerts shows the alert list in place of the health rows, or the
    // no-alerts line when that list is empty.
    if (report->alerts) {
        m_model->clear();
        // The position is read before setContent replaces the rows and is put back after the page
        // switch.
        const int scroll = sameServer ? m_alertView->verticalScrollBar()->value() : 0;
        m_alertModel->setContent(*report->alerts, now);
        // The cast gives both branches the common type QWidget*, which the conditional operator
        // does not find on its own for QLabel* and QListView*.
        m_area->setCurrentWidget(report->alerts->isEmpty() ? static_cast<QWidget*>(m_noAlerts)
                                                           : m_alertView);
        m_alertView->verticalScrollBar()->setValue(scroll);
        return;
    }
    m_alertModel->clear();
    // Same scroll rule as for alerts: the health view keeps its position only for the server shown
    // before.
    const int scroll = sameServer ? m_view->verticalScrollBar()->value() : 0;
    m_model->setContent(*profile, *report, m_monitor.selectedServices());
    m_area->setCurrentWidget(m_view);
    m_view->verticalScrollBar()->setValue(scroll);
}

// Only service and group rows have menus; the uptime row, the heading rows and empty space open
// none.
void SelectedServerSection::openMenu(const QPoint& viewportPos)
{
    const QModelIndex index = m_view->indexAt(viewportPos);
    if (!index.isValid())
        return;
    const QPoint at = m_view->viewport()->mapToGlobal(viewportPos);
    PanelActions* actions = &m_actions;
    if (const std::optional<DiscoveredService> service = m_model->service(index.row())) {
        // The service is copied into the lambdas so the entries still work if the model is
        // refilled before one is chosen.
        const DiscoveredService s = *service;
        actions->popupMenu(
            {
                {tr("Show Details"),
                 [actions, s] { actions->showDetails(texts::serviceDetailItem(s)); }},
                {tr("Copy Details"), [s] { clipboard::setPlainText(texts::serviceCopyText(s)); }},
            },
            at);
    } else if (const std::optional<HealthGroup> group = m_model->group(index.row())) {
        const HealthGroup g = *group;
        // report() returns a reference into the model, so the report is copied here to outlive a
        // later setContent.
        const HealthReport report = m_model->report();
        actions->popupMenu(
            {
                {tr("Show Details"),
                 [actions, g, report] { actions->showDetails(texts::groupDetailItem(g, report)); }},
                {tr("Copy Details"), [g] { clipboard::setPlainText(texts::groupCopyText(g)); }},
            },
            at);
    }
}

} // namespace corvane
