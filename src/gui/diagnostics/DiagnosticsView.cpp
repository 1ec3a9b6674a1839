/*
 * Shows the selected server's health checks in a list, reading everything from the ServerMonitor,
 * with the failure block and the old-report mark above it. Monitor signals and a minute clock only
 * call scheduleRebuild. While the view is visible, that starts a zero-interval single-shot timer;
 * while it is hidden, it only marks the view stale. rebuild then redraws the title, the failure
 * lines and the model, and showEvent catches up on anything missed. An event filter on the list
 * and its viewport handles the copy shortcut and the row context menu, whose actions open a detail
 * sheet or copy a check's detail.
 */
#include "gui/diagnostics/DiagnosticsView.h"

#include "gui/diagnostics/CheckListModel.h"
#include "gui/diagnostics/CheckRowDelegate.h"
#include "gui/diagnostics/DiagnosticsTexts.h"
#include "gui/kit/ViewKit.h"
#include "gui/panel/ErrorText.h"
#include "gui/panel/PanelTexts.h"

#include "gui/kit/Clipboard.h"
#include "monitor/ServerMonitor.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

DiagnosticsView::DiagnosticsView(ServerMonitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("diagnosticsView"));
    setMinimumSize(leastWidth, leastHeight);
    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("diagnosticsContent"));
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    QFont titleFont = textstyles::font(TextStyle::title2);
    titleFont.setBold(true);
    m_title = viewkit::text(QString(), titleFont);
    m_title->setObjectName(QStringLiteral("diagnosticsTitle"));
    column->addWidget(m_title);

    m_hint = viewkit::text(texts::diagnosticsHint(), TextStyle::caption, ColorRole::secondary);
    m_hint->setObjectName(QStringLiteral("diagnosticsHint"));
    column->addWidget(m_hint);

    m_failure = new QWidget;
    m_failure->setObjectName(QStringLiteral("diagnosticsFailure"));
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(4);
    // Both ErrorTexts take errorLines, the header's limit on the error lines shown above the list.
    m_failureError = new ErrorText(errorLines);
    m_failureError->setObjectName(QStringLiteral("diagnosticsError"));
    m_failureError->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_failureError, ColorRole::red);
    failure->addWidget(m_failureError);
    m_failureHint = new ErrorText(errorLines);
    m_failureHint->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_failureHint, ColorRole::secondary);
    m_failureHint->setObjectName(QStringLiteral("diagnosticsErrorHint"));
    failure->addWidget(m_failureHint);
    m_failureTime = viewkit::text(QString(), TextStyle::caption2, ColorRole::secondary);
    m_failureTime->setObjectName(QStringLiteral("diagnosticsErrorTime"));
    failure->addWidget(m_failureTime);
    // Stays hidden until syncFailure finds a result with an error.
    m_failure->hide();
    column->addWidget(m_failure);

    QFont markFont = textstyles::font(TextStyle::caption);
    markFont.setItalic(true);
    m_reportMark = viewkit::text(QString(), markFont, ColorRole::secondary);
    m_reportMark->setObjectName(QStringLiteral("diagnosticsReportMark"));
    // syncFailure shows it only while diagnosticsReportMark returns text.
    m_reportMark->hide();
    column->addWidget(m_reportMark);

    m_model = new CheckListModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("checkList"));
    m_list->setAccessibleName(tr("Checks"));
    m_list->setModel(m_model);
    // The delegate is parented to the list, so it is destroyed with it.
    m_list->setItemDelegate(new CheckRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Uniform sizes let the view measure one row and use that height for all of them.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are selected with the pointer or the keys and copied as text.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With the default policy, the list's viewport receives ContextMenu events, and the filter
    // below intercepts them there.
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The list lies on the window, not in a field.
    m_list->viewport()->setAutoFillBackground(false);
    // Key presses are watched on the list and context menus on its viewport; eventFilter matches
    // each event type to its watched object.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);

    // Every change in one turn of the event loop is drawn once.
    m_pending = new QTimer(this);
    // Starting a running single-shot timer only restarts it, so any number of signals in one turn
    // end in a single rebuild.
    m_pending->setSingleShot(true);
    m_pending->setInterval(0);
    connect(m_pending, &QTimer::timeout, this, &DiagnosticsView::rebuild);

    // A report turns into old news with time alone; hidden, the window does no work.
    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("clockTick"));
    m_clock->setInterval(clockTickMs);
    // The clock stops itself on its first tick after the window is hidden, and showEvent starts it
    // again.
    connect(m_clock, &QTimer::timeout, this, [this] {
        if (isVisible())
            scheduleRebuild();
        else
            m_clock->stop();
    });

    connect(&m_monitor, &ServerMonitor::serversChanged, this, &DiagnosticsView::scheduleRebuild);
    connect(&m_monitor, &ServerMonitor::resultsChanged, this, &DiagnosticsView::scheduleRebuild);
    connect(&m_monitor, &ServerMonitor::selectedIDChanged, this, &DiagnosticsView::scheduleRebuild);
    // The first fill is direct rather than scheduled, so the widgets hold the monitor's state
    // before the window is first shown.
    rebuild();
}

DiagnosticsView::~DiagnosticsView() = default;

void DiagnosticsView::scheduleRebuild()
{
    // Nothing is drawn while the window is hidden; showing it catches up.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_pending->start();
}

void DiagnosticsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_clock->start();
    // A stale flag means monitor signals were skipped while hidden, so everything is rebuilt;
    // otherwise only the time-dependent lines can have changed.
    if (m_stale)
        rebuild();
    else
        syncFailure(); // its report may have become old news while hidden
}

void DiagnosticsView::rebuild()
{
    // Stopping the timer means a direct call also cancels a pending one, so the same state is not
    // drawn twice.
    m_pending->stop();
    m_stale = false;
    const QString title = texts::diagnosticsTitle(m_monitor.selected());
    // The label is set only when the text differs, so an unchanged title leaves the label
    // untouched.
    if (m_title->text() != title)
        m_title->setText(title);
    syncFailure();

    // The selection is kept by check: a report with other rows keeps it on the same checks.
    QSet<QString> selected;
    // Each selected row's id and the current row's id are read before the model changes. An empty
    // set and an empty current id mean there is nothing to restore.
    const QModelIndexList indexes = m_list->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : indexes)
        selected.insert(index.data(CheckListModel::IdRole).toString());
    const QString current = m_list->currentIndex().data(CheckListModel::IdRole).toString();
    const int scroll = m_list->verticalScrollBar()->value();

    // No report (nothing selected, or not refreshed yet) is simply an empty list.
    const std::optional<HealthReport> report = m_monitor.report();
    // Without a report an empty list is passed, so the model empties instead of keeping the
    // previous server's checks.
    const bool replaced = m_model->setChecks(report ? report->checks : QList<HealthCheck>());
    // Updated in place, the selection and the scroll position are untouched.
    if (!replaced || (selected.isEmpty() && current.isEmpty()))
        return;
    QItemSelection restored;
    QModelIndex restoredCurrent;
    // One pass over the new rows: each row whose id was selected joins the selection, and the
    // first row with the old current id becomes current. For example, with a and b selected and a
    // new report lacking a, only b is selected again.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        const QString id = index.data(CheckListModel::IdRole).toString();
        if (selected.contains(id))
            restored.select(index, index);
        if (!restoredCurrent.isValid() && id == current)
            restoredCurrent = index;
    }
    QItemSelectionModel* selection = m_list->selectionModel();
    if (restoredCurrent.isValid())
        selection->setCurrentIndex(restoredCurrent, QItemSelectionModel::NoUpdate);
    selection->select(restored, QItemSelectionModel::ClearAndSelect);
    // The saved offset is reapplied; if the new list is shorter, the scroll bar clamps the value
    // to its maximum.
    m_list->verticalScrollBar()->setValue(scroll);
}

void DiagnosticsView::syncFailure()
{
    // A result is read only while a server is selected, so with no selection every failure line
    // hides.
    const std::optional<ServerResult> result =
        m_monitor.selected() ? m_monitor.selectedResult() : std::nullopt;
    const QDateTime now = m_monitor.now();
    // setLine sets the text only when it changed and shows the label exactly when there is text.
    const auto setLine = [](QLabel* label, const std::optional<QString>& text) {
        if (label->text() != text.value_or(QString()))
            label->setText(text.value_or(QString()));
        label->setVisible(text.has_value());
    };
    const bool failed = result && result->error;
    // Without an error the text is cleared, so a previous failure's message does not linger in the
    // hidden block.
    m_failureError->setFullText(failed ? *result->error : QString());
    const std::optional<QString> hint = texts::errorHintText(result);
    m_failureHint->setFullText(hint.value_or(QString()));
    // The hint has its own visibility inside the block, and the block itself follows the error
    // alone.
    m_failureHint->setVisible(hint.has_value());
    setLine(m_failureTime, texts::diagnosticsFailureTime(result, now));
    m_failure->setVisible(failed);
    // The report mark lies outside the failure block, so it shows whether or not the latest
    // refresh failed.
    setLine(m_reportMark, texts::diagnosticsReportMark(result, m_monitor.intervalMinutes(), now));
}

QString DiagnosticsView::selectedText() const
{
    QModelIndexList indexes = m_list->selectionModel()->selectedIndexes();
    // selectedIndexes need not come in row order; sorting by row makes the text follow the list
    // from top to bottom.
    std::sort(indexes.begin(), indexes.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : std::as_const(indexes)) {
        // Each check gives two lines, its name and then its detail, joined by line feeds with none
        // at the end. An empty selection gives an empty string.
        const HealthCheck& check = m_model->check(index.row());
        lines.append(check.name);
        lines.append(check.detail);
    }
    return lines.join(QLatin1Char('\n'));
}

bool DiagnosticsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == m_list) {
        // Only the platform's copy shortcut is consumed; other keys fall through to the list's own
        // handling.
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            clipboard::setPlainText(selectedText());
            return true;
        }
    } else if (event->type() == QEvent::ContextMenu && watched == m_list->viewport()) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The whole width of a row is its hit area; below the last row there is no menu.
        const QModelIndex index = m_list->indexAt(menuEvent->pos());
        if (index.isValid())
            popupRowMenu(m_model->check(index.row()), menuEvent->globalPos());
        // The event is consumed even off the rows, so the list never shows a menu of its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DiagnosticsView::popupRowMenu(const HealthCheck& check, const QPoint& globalPos)
{
    // Only one row menu is open at a time. Closing the previous one lets its delete-on-close
    // attribute free it.
    if (m_menu)
        m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("checkMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu acts on its own copy: a redraw while it is open replaces the row, not the check.
    menu->addAction(tr("Show Details"), this,
                    [this, check] { showDetails(texts::checkDetailItem(check)); });
    menu->addAction(tr("Copy Details"), this,
                    [check] { clipboard::setPlainText(texts::checkCopyText(check)); });
    // m_menu is a QPointer, so it becomes null once the menu deletes itself after closing.
    m_menu = menu;
    menu->popup(globalPos);
}

void DiagnosticsView::showDetails(const MonitorDetailItem& item)
{
    // At most one sheet is open: a new item closes the open one first. As a QPointer, m_sheet
    // turns null when the sheet object is destroyed.
    if (m_sheet)
        m_sheet->close();
    auto* sheet = new MonitorDetailSheet(item, this);
    m_sheet = sheet;
    sheet->open();
    Q_EMIT detailsShown(item);
}

bool DiagnosticsView::event(QEvent* event)
{
    // On a palette or theme switch, the hint's secondary colour is applied again and the viewport
    // repainted, so the delegate draws the rows with the new palette.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        viewkit::setTextColor(m_hint, ColorRole::secondary);
        m_list->viewport()->update();
    }
    return QWidget::event(event);
}

} // namespace corvane
