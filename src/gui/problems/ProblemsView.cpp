/*
 * Shows the fleet's current problems in a tree view over a ProblemListModel, with a summary, a
 * copy button and a silence-news caption. Changes to results, servers or snoozes go to schedule(),
 * which merges every signal of one event-loop turn into a single queued sync() and does nothing
 * while the view is hidden. showEvent() syncs at once instead. sync() recomputes the list with
 * fleetProblems and hands it to the model with the monitor's time. A row's context menu is built
 * from a copy of that row's problem, and m_menu tracks it so that only one is open at a time.
 */
#include "gui/problems/ProblemsView.h"

#include "gui/kit/Clipboard.h"
#include "gui/kit/ViewKit.h"
#include "gui/panel/AlertTexts.h"
#include "gui/panel/MenuEntries.h"
#include "gui/panel/SilenceEntries.h"
#include "gui/problems/ProblemListModel.h"

#include "monitor/ServerMonitor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace corvane {

ProblemsView::ProblemsView(ServerMonitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_model(new ProblemListModel(this))
{
    setObjectName(QStringLiteral("problemsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    m_summary = viewkit::text(QString(), TextStyle::headline);
    m_summary->setObjectName(QStringLiteral("problemsSummary"));
    column->addWidget(m_summary);

    // The view has no parent until addWidget places it in the column.
    m_list = new QTreeView;
    m_list->setObjectName(QStringLiteral("problemList"));
    m_list->setAccessibleName(tr("Problems"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    // Uniform heights let the view skip measuring each row of a long list.
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // The order is the monitor's (worst first, then oldest): no header re-sorts it.
    m_list->setSortingEnabled(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTextElideMode(Qt::ElideRight);
    // The problem column takes the free width; the other three fit their contents, so the last
    // section is not stretched.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(ProblemListModel::serverColumn,
                                           QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(ProblemListModel::whatColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(ProblemListModel::sinceColumn,
                                           QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(ProblemListModel::snoozeColumn,
                                           QHeaderView::ResizeToContents);
    column->addWidget(m_list, 1);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The point is in viewport coordinates for a scroll area, which is what indexAt expects; a
    // click below the last row opens nothing.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid())
            openRowMenu(index.row(), m_list->viewport()->mapToGlobal(at));
    });
    connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // The server's id comes from the model's IdRole.
        Q_EMIT serverChosen(index.data(ProblemListModel::IdRole).value<QUuid>());
    });
    // Return on a row does what a double click does.
    connect(m_list, &QTreeView::activated, this, [this](const QModelIndex& index) {
        Q_EMIT serverChosen(index.data(ProblemListModel::IdRole).value<QUuid>());
    });

    auto* actions = new QHBoxLayout;
    QLabel* hint = viewkit::text(tr("Double-click a problem to show its server."),
                                 TextStyle::caption, ColorRole::secondary);
    hint->setObjectName(QStringLiteral("problemsHint"));
    actions->addWidget(hint, 1);
    m_copy = new QPushButton(tr("Copy as Text"));
    m_copy->setObjectName(QStringLiteral("copyProblems"));
    m_copy->setAccessibleName(m_copy->text());
    // Not auto-default: the button does not turn into a default button when it takes focus.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, &ProblemsView::copyAsText);
    actions->addWidget(m_copy);
    column->addLayout(actions);

    m_silenceNews = viewkit::text(QString(), TextStyle::caption);
    m_silenceNews->setObjectName(QStringLiteral("problemsSilenceNews"));
    // Plain text, so the news is never read as rich text.
    m_silenceNews->setTextFormat(Qt::PlainText);
    m_silenceNews->setWordWrap(true);
    m_silenceNews->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until there is news to show.
    m_silenceNews->hide();
    column->addWidget(m_silenceNews);
    connect(&m_monitor.silences(), &AlertSilencer::newsChanged, this, [this] {
        m_silenceNews->setText(m_monitor.silences().news());
        // The caption shows only while the silencer has news, and it hides again when the news
        // becomes empty.
        m_silenceNews->setVisible(!m_silenceNews->text().isEmpty());
    });

    // These signals can arrive several in a row; schedule() turns them into one sync.
    connect(&m_monitor, &ServerMonitor::resultsChanged, this, &ProblemsView::schedule);
    connect(&m_monitor, &ServerMonitor::serversChanged, this, &ProblemsView::schedule);
    connect(&m_monitor.alerts(), &AlertCenter::snoozesChanged, this, &ProblemsView::schedule);
}

void ProblemsView::schedule()
{
    // Hidden, nothing is computed: the next show does it once.
    if (m_queued || !isVisible())
        return;
    // Set before posting and cleared in the callback, so two resultsChanged and a snoozesChanged
    // within one turn give a single sync.
    m_queued = true;
    // With this as the context object, the queued call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_queued = false;
            // Checked again because the view may have been hidden before the call ran.
            if (isVisible())
                sync();
        },
        Qt::QueuedConnection);
}

void ProblemsView::showEvent(QShowEvent* event)
{
    // The base handler runs first; the sync then fills the list before it is painted.
    QWidget::showEvent(event);
    // Times are shown against now: drawn afresh on every showing.
    sync();
}

void ProblemsView::sync()
{
    // Built from the monitor's servers, results and alert snoozes.
    const QList<Problem> problems =
        fleetProblems(m_monitor.servers(), m_monitor.results(), m_monitor.alerts().snoozes());
    // The monitor's time is stored in the model and later reused by copyAsText.
    m_model->setProblems(problems, m_monitor.now());
    m_summary->setText(texts::problemsSummary(problems.size()));
    // Copy is disabled when there is nothing to copy.
    m_copy->setEnabled(!problems.isEmpty());
}

void ProblemsView::openRowMenu(int row, const QPoint& globalPos)
{
    // Rows outside the model's list are ignored.
    if (row < 0 || row >= m_model->problems().size())
        return;
    // A copy: the list may be redrawn while the menu is open.
    const Problem problem = m_model->problems().at(row);
    // A problem that is not an alert has no menu.
    if (!problem.alert)
        return;
    // Not named: the menu covers a single alert, so "Expire silence" needs no label.
    const QList<MenuEntry> entries =
        alertSilenceEntries(m_monitor, problem.server, *problem.alert, false);
    // An alert without labels yields no entries, so no menu opens.
    if (entries.isEmpty())
        return;
    // Any earlier menu is closed; with WA_DeleteOnClose it deletes itself, and the QPointer then
    // reads null.
    if (m_menu)
        m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("problemMenu"));
    // Each menu frees itself on closing, and openMenu() then returns null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addMenuEntries(menu, entries);
    m_menu = menu;
    // popup does not block, unlike exec, so the list keeps updating while the menu is open.
    menu->popup(globalPos);
}

void ProblemsView::copyAsText() const
{
    // The text uses the rows and time the model holds, so it matches what the list shows.
    clipboard::setPlainText(problemsText(m_model->problems(), m_model->drawnAt()));
}

} // namespace corvane
