#include "gui/panel/MonitorMenuView.h"

#include "history/HistoryRecorder.h"

#include "gui/kit/ViewKit.h"
#include "gui/panel/AlertTexts.h"
#include "gui/panel/ErrorText.h"
#include "gui/panel/FleetModel.h"
#include "gui/panel/MenuEntries.h"
#include "gui/panel/MonitorDetailSheet.h"
#include "gui/panel/PanelStatusLine.h"
#include "gui/panel/PanelTexts.h"
#include "gui/panel/SelectedServerSection.h"
#include "gui/panel/ServerListView.h"
#include "gui/panel/SilenceEntries.h"
#include "gui/panel/TerminalCommand.h"

#include "gui/kit/Clipboard.h"
#include "gui/kit/Palette.h"
#include "gui/kit/Symbols.h"
#include "monitor/ServerMonitor.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr int kBorder = 1;

QToolButton* commandButton(const QString& text, const QString& name)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// Adds a widget to a layout whose owner may already be on screen: such a widget would stay
// hidden until the next event-loop turn and measure as nothing until then.
void addShown(QBoxLayout* layout, QWidget* widget, int stretch = 0)
{
    layout->addWidget(widget, stretch);
    widget->show();
}

// A screen reader takes a plain widget for a filler; the panel on its own is a window.
QAccessibleInterface* panelAccessible(const QString& key, QObject* object)
{
    auto* panel = qobject_cast<MonitorMenuView*>(object);
    if (!panel || !panel->isWindow() ||
        key != QLatin1String(MonitorMenuView::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(panel, QAccessible::Window);
}

} // namespace

MonitorMenuView::MonitorMenuView(ServerMonitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(panelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("monitorPanel"));
    setFixedWidth(panelWidth);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    m_layout->setSpacing(0);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("panelContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    m_header = new QHBoxLayout(header);
    m_header->setContentsMargins(14, 14, 14, 14);
    column->addWidget(header);
    column->addWidget(viewkit::divider());
    column->addWidget(buildServerHeading());

    // With more servers than the list shows at once, a field above it finds one by name or host.
    m_filterBox = new QWidget;
    m_filterBox->setObjectName(QStringLiteral("serverFilterBox"));
    auto* filterRow = new QHBoxLayout(m_filterBox);
    viewkit::setPadding(filterRow, 14, 0, 4);
    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("serverFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setAccessibleName(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setFont(textstyles::font(TextStyle::caption));
    m_filter->installEventFilter(this);
    filterRow->addWidget(m_filter);
    m_filterBox->hide();
    column->addWidget(m_filterBox);

    m_fleet = new FleetModel(m_monitor, this);
    m_filtered = new QSortFilterProxyModel(this);
    m_filtered->setSourceModel(m_fleet);
    m_filtered->setFilterRole(FleetModel::SearchRole);
    m_filtered->setFilterCaseSensitivity(Qt::CaseInsensitive);
    connect(m_filter, &QLineEdit::textChanged, m_filtered,
            &QSortFilterProxyModel::setFilterFixedString);
    m_serverList = new ServerListView;
    m_serverList->setObjectName(QStringLiteral("serverList"));
    m_serverList->setModel(m_filtered);
    connect(m_serverList, &ServerListView::serverChosen, this,
            [this](const QUuid& id) { m_monitor.select(id); });
    connect(m_serverList, &ServerListView::menuRequested, this,
            [this](const QUuid& id, QPoint at) { openRowMenu(id, at); });
    connect(m_serverList, &ServerListView::typed, this, [this](const QString& text) {
        if (m_filterBox->isHidden())
            return;
        m_filter->setFocus(Qt::OtherFocusReason);
        m_filter->insert(text);
    });
    connect(m_serverList, &ServerListView::leftAtTop, this, [this] {
        if (!m_filterBox->isHidden())
            m_filter->setFocus(Qt::BacktabFocusReason);
    });
    column->addWidget(m_serverList);
    column->addWidget(viewkit::divider());

    m_section = new SelectedServerSection(m_monitor, *this);
    column->addWidget(m_section);
    m_sectionDivider = viewkit::divider();
    column->addWidget(m_sectionDivider);

    auto* summary = new QWidget;
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(14, 14, 14, 14);
    m_summary = viewkit::text(QString(), TextStyle::captionBold);
    m_summary->setObjectName(QStringLiteral("summaryLine"));
    // Large counts in a large font go on to a second line rather than under the button.
    m_summary->setWordWrap(true);
    summaryRow->addWidget(m_summary, 1);
    // Every problem of the fleet in one window, beside the counts that sum them up.
    QToolButton* problems =
        commandButton(QString::fromUtf8("Problems…"), QStringLiteral("problemsButton"));
    problems->setFont(textstyles::font(TextStyle::caption));
    problems->setAccessibleName(QStringLiteral("Problems"));
    connect(problems, &QToolButton::clicked, this,
            [this] { Q_EMIT openWindowRequested(AppWindow::problems); });
    summaryRow->addWidget(problems);
    column->addWidget(summary);

    m_errorBox = new QWidget;
    auto* errorRow = new QVBoxLayout(m_errorBox);
    viewkit::setPadding(errorRow, 14, 0, 8);
    errorRow->setSpacing(2);
    m_error = new ErrorText(errorLines);
    m_error->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_error, ColorRole::red);
    m_error->setObjectName(QStringLiteral("errorLine"));
    errorRow->addWidget(m_error);
    m_errorHint = new ErrorText(hintLines);
    m_errorHint->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_errorHint, ColorRole::secondary);
    m_errorHint->setObjectName(QStringLiteral("errorHint"));
    errorRow->addWidget(m_errorHint);
    column->addWidget(m_errorBox);

    // One line for whatever the user should know about the settings, the most pressing first,
    // with a button where there is something to do about it.
    m_statusBox = new QWidget;
    m_statusBox->setObjectName(QStringLiteral("statusBox"));
    auto* statusRow = new QHBoxLayout(m_statusBox);
    viewkit::setPadding(statusRow, 14, 0, 8);
    m_statusLine = viewkit::text(QString(), TextStyle::caption, ColorRole::orange);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_statusLine->setWordWrap(true);
    statusRow->addWidget(m_statusLine, 1);
    m_statusAction = commandButton(QString(), QStringLiteral("statusAction"));
    m_statusAction->setFont(textstyles::font(TextStyle::caption));
    connect(m_statusAction, &QToolButton::clicked, this,
            [this] { Q_EMIT openWindowRequested(AppWindow::settings); });
    statusRow->addWidget(m_statusAction, 0, Qt::AlignTop);
    column->addWidget(m_statusBox);

    // On a screen too small for the whole column, the column scrolls inside the panel; the
    // commands stay below it, always in reach.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("panelScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the panel's width; wrapped texts ask for more than that when unwrapped.
    m_content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_scroll->setWidget(m_content);
    m_layout->addWidget(m_scroll);
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("panelFooter"));
    auto* footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(viewkit::divider());
    footer->addWidget(buildCommands());
    m_layout->addWidget(m_footer);

    connect(&m_monitor, &ServerMonitor::serversChanged, this, [this] {
        m_serversDirty = true;
        m_sectionDirty = true;
        schedule();
    });
    connect(&m_monitor, &ServerMonitor::resultChanged, this, [this](const QUuid& id) {
        if (id == m_monitor.selectedID())
            m_sectionDirty = true;
        schedule();
    });
    connect(&m_monitor, &ServerMonitor::settingsSaveErrorChanged, this, &MonitorMenuView::schedule);
    connect(&m_monitor.alerts(), &AlertCenter::offlineChanged, this, &MonitorMenuView::schedule);
    connect(&m_monitor.silences(), &AlertSilencer::newsChanged, this, [this] {
        m_silenceNews = m_monitor.silences().news();
        m_sectionDirty = true;
        schedule();
    });
    connect(&m_monitor, &ServerMonitor::serverListErrorChanged, this, &MonitorMenuView::schedule);
    connect(&m_monitor, &ServerMonitor::serverListStoredChanged, this, &MonitorMenuView::schedule);
    connect(&m_monitor, &ServerMonitor::selectedIDChanged, this, [this] {
        m_sectionDirty = true;
        schedule();
    });
    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("clockTick"));
    m_clock->setInterval(clockTickMs);
    connect(m_clock, &QTimer::timeout, this, &MonitorMenuView::tick);
    rebuild();
}

MonitorMenuView::~MonitorMenuView() = default;

void MonitorMenuView::tick()
{
    // Hidden, the panel does no work: the next show draws everything anew.
    if (!isVisible()) {
        m_clock->stop();
        return;
    }
    m_allDirty = true;
    schedule();
}

void MonitorMenuView::rebuild()
{
    m_allDirty = true;
    sync();
}

void MonitorMenuView::schedule()
{
    // Hidden, the marks wait for the next show; shown, a burst of changes is one update.
    if (m_queued || !isVisible())
        return;
    m_queued = true;
    QMetaObject::invokeMethod(this, &MonitorMenuView::sync, Qt::QueuedConnection);
}

void MonitorMenuView::showEvent(QShowEvent* event)
{
    // Times shown relative to now may have aged while hidden.
    const QDateTime now = m_monitor.now();
    if (!m_drawnAt.isValid() || std::abs(m_drawnAt.msecsTo(now)) >= clockTickMs)
        m_allDirty = true;
    m_clock->start();
    if (m_allDirty || m_serversDirty || m_sectionDirty)
        sync();
    QWidget::showEvent(event);
}

void MonitorMenuView::sync()
{
    m_queued = false;
    const bool all = m_allDirty;
    if (all)
        m_drawnAt = m_monitor.now();
    // The rows follow the fleet model by themselves; only their ages need asking again.
    if (all)
        m_fleet->touchTimes();
    if (all || m_serversDirty)
        syncList();

    syncHeader();
    const QString summary = texts::summaryLine(m_monitor.aggregate());
    if (m_summary->text() != summary)
        m_summary->setText(summary);

    const bool hasSelection = m_monitor.selected().has_value();
    if (all || m_sectionDirty)
        m_section->sync();
    m_section->setVisible(hasSelection);
    m_sectionDivider->setVisible(hasSelection);
    syncErrorLine();
    syncStatusLine();

    // Measuring lays out every wrapped text in the panel: a result that changed none of the
    // parts with a height of their own (most of a refresh's results) is not measured again.
    // The error line follows the selected server, so the section's mark covers it.
    QStringList shape = m_header->parentWidget()->property("shown").toStringList();
    shape << summary << QString::number(hasSelection) << QString::number(m_statusBox->isHidden())
          << m_statusLine->text() << m_statusAction->text();
    const bool reshaped = all || m_serversDirty || m_sectionDirty || shape != m_shape;
    m_shape = std::move(shape);
    m_allDirty = m_serversDirty = m_sectionDirty = false;
    if (reshaped)
        fitHeight();
}

void MonitorMenuView::syncHeader()
{
    // Rebuilt only when what it shows differs: it is a handful of widgets.
    const HealthStatus fleet = m_monitor.status();
    const std::optional<QString> offline = texts::offlineText(m_monitor.offlineCount());
    const QVariant key = QStringList{title(fleet), offline.value_or(QString())};
    if (m_header->parentWidget()->property("shown") == key)
        return;
    m_header->parentWidget()->setProperty("shown", key);
    while (QLayoutItem* item = m_header->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }

    auto* titles = new QWidget;
    auto* stack = new QVBoxLayout(titles);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    QWidget* brand =
        viewkit::symbolText(QStringLiteral("server.rack"), QStringLiteral("CORVANE MONITOR"),
                            textstyles::font(TextStyle::headline));
    brand->setObjectName(QStringLiteral("brand"));
    stack->addWidget(brand, 0, Qt::AlignLeft);
    QWidget* status = viewkit::symbolText(symbol(fleet), title(fleet),
                                          textstyles::font(TextStyle::body), color(fleet));
    status->setObjectName(QStringLiteral("fleetStatus"));
    stack->addWidget(status, 0, Qt::AlignLeft);
    addShown(m_header, titles);
    m_header->addStretch(1);
    if (offline) {
        QLabel* label = viewkit::text(*offline, TextStyle::captionBold, ColorRole::red);
        label->setObjectName(QStringLiteral("offlineText"));
        addShown(m_header, label);
    }
}

bool MonitorMenuView::offersFilter(qsizetype serverCount)
{
    return serverCount * texts::serverListHeight(1) > texts::serverListHeight(serverCount);
}

void MonitorMenuView::syncList()
{
    const bool offered = offersFilter(m_monitor.servers().size());
    if (!offered && !m_filter->text().isEmpty())
        m_filter->clear();
    if (m_filterBox->isHidden() == offered) {
        if (!offered && m_filter->hasFocus())
            m_serverList->setFocus(Qt::OtherFocusReason);
        m_filterBox->setVisible(offered);
    }
    m_serverList->setFixedHeight(texts::serverListHeight(m_monitor.servers().size()));
}

void MonitorMenuView::syncErrorLine()
{
    const std::optional<ServerResult> result = m_monitor.selectedResult();
    if (!result || !result->error) {
        m_errorBox->hide();
        m_error->setFullText(QString());
        return;
    }
    // Wrapped and cut to the width, so a long or many-line error keeps the panel's size.
    m_error->setFullText(*result->error);
    const std::optional<QString> hint = texts::errorHintText(result);
    m_errorHint->setFullText(hint.value_or(QString()));
    m_errorHint->setVisible(hint.has_value());
    m_errorBox->show();
}

void MonitorMenuView::setHistory(const HistoryRecorder* history)
{
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = history;
    if (history)
        connect(history, &HistoryRecorder::saveErrorChanged, this, &MonitorMenuView::schedule);
    schedule();
}

void MonitorMenuView::syncStatusLine()
{
    const QList<texts::PanelStatusMessage> messages = texts::panelStatusMessages({
        .terminalError = m_terminalError,
        .serverListError = m_monitor.serverListError(),
        .serverListCopyPath = m_monitor.serverListCopyPath(),
        .settingsSaveError = m_monitor.settingsSaveError(),
        .serverListStored = m_monitor.serverListStored(),
        .historySaveError = m_history ? m_history->saveError() : QString(),
        .offline = m_monitor.alerts().isOffline(),
        .silenceNews = m_silenceNews,
        .alertSourceListError = m_monitor.alertSourceListError(),
    });
    if (messages.isEmpty()) {
        m_statusBox->hide();
        m_statusLine->clear();
        return;
    }
    const texts::PanelStatusMessage& top = messages.first();
    // Wrapped, so the reason at the end stays readable; bounded, so the panel keeps its size.
    constexpr qsizetype maxCharacters = 240;
    QString shown = texts::errorLineText(top.text, errorLines);
    if (shown.size() > maxCharacters)
        shown = shown.left(maxCharacters - 1) + QStringLiteral("…");
    if (m_statusLine->text() != shown)
        m_statusLine->setText(shown);
    m_statusLine->setProperty("statusKind", static_cast<int>(top.kind));
    const QString action = texts::panelStatusAction(top.kind);
    m_statusAction->setText(action);
    m_statusAction->setVisible(!action.isEmpty());
    m_statusBox->show();
}

void MonitorMenuView::fitHeight()
{
    const int listHeight = texts::serverListHeight(m_monitor.servers().size());
    m_serverList->setFixedHeight(listHeight);
    m_section->setAreaHeight(SelectedServerSection::scrollHeight);
    // Each part asked for its height afresh: the layouts keep sizes in caches that a part
    // rebuilt inside them (the header) does not always clear. The column has no spacing.
    const auto measure = [this] {
        const int width = panelWidth - 2 * kBorder;
        QLayout* column = m_content->layout();
        int inner = 0;
        for (int i = 0; i < column->count(); ++i) {
            QWidget* part = column->itemAt(i)->widget();
            if (!part || part->isHidden())
                continue;
            if (part->layout())
                part->layout()->invalidate();
            const int wanted =
                part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
            inner += std::clamp(std::max(wanted, part->minimumSizeHint().height()),
                                part->minimumHeight(), part->maximumHeight());
        }
        column->invalidate();
        return inner + m_footer->sizeHint().height() + 2 * kBorder;
    };
    int height = measure();
    // Never taller than the screen: the health area gives way first, then the server list, and
    // what still does not fit scrolls. Qt does not see the exclusive zone of a Wayland bar, and
    // the compositor adds a title to the window: keep room for both there.
    const int waylandRoom = viewkit::compositorPlacesWindows() ? 64 : 0;
    QScreen* s = screen();
    const int room = s ? s->availableGeometry().height() - waylandRoom : height;
    if (height > room) {
        int excess = height - room;
        const int area = std::max(58, SelectedServerSection::scrollHeight - excess);
        excess -= SelectedServerSection::scrollHeight - area;
        m_section->setAreaHeight(area);
        if (excess > 0)
            m_serverList->setFixedHeight(std::max(58, listHeight - excess));
        height = measure();
    }
    const bool scrolls = height > room;
    // As needed when the measure says it fits: a part whose height settles only once it is
    // shown (a wrapped error) must still be reachable.
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    height = std::min(height, room);
    // The compositor places the window once, at its first size, and keeps its top where it was
    // when it grows: a panel that grew later (a status line) would leave the screen. There it
    // takes the whole room from the start.
    if (viewkit::compositorPlacesWindows() && s)
        height = room;
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(std::max(height, 1));
}

QWidget* MonitorMenuView::buildServerHeading()
{
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    viewkit::setPadding(row, 14, 12, 0);
    row->addWidget(
        viewkit::text(QStringLiteral("SERVERS"), TextStyle::captionBold, ColorRole::secondary));
    row->addStretch(1);

    auto* chooser = new QToolButton;
    chooser->setObjectName(QStringLiteral("serverChooser"));
    chooser->setText(QStringLiteral("Switch Server"));
    chooser->setFont(textstyles::font(TextStyle::caption));
    chooser->setIcon(symbols::icon(QStringLiteral("chevron.down.circle"), QPalette::ButtonText));
    chooser->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chooser->setAutoRaise(true);
    connect(chooser, &QToolButton::clicked, this, &MonitorMenuView::openChooser);
    row->addWidget(chooser);
    return heading;
}

void MonitorMenuView::openChooser()
{
    auto* chooser = m_content->findChild<QToolButton*>(QStringLiteral("serverChooser"));
    QList<MenuEntry> entries;
    const int count = m_fleet->rowCount();
    for (int row = 0; row < count; ++row) {
        const QUuid id = m_fleet->idAt(row);
        entries.append({m_fleet->index(row).data(FleetModel::NameRole).toString(),
                        [this, id] { m_monitor.select(id); }});
    }
    popupMenu(entries, chooser->mapToGlobal(QPoint(0, chooser->height())));
    if (!m_menu)
        return;
    m_menu->setObjectName(QStringLiteral("serverChooserMenu"));
    const QList<QAction*> actions = m_menu->actions();
    for (int row = 0; row < actions.size() && row < count; ++row) {
        const bool selected = m_fleet->index(row).data(FleetModel::SelectedRole).toBool();
        actions.at(row)->setProperty("selected", selected);
        if (selected)
            actions.at(row)->setIcon(symbols::icon(QStringLiteral("checkmark"), QPalette::Text));
    }
}

void MonitorMenuView::openRowMenu(const QUuid& id, const QPoint& at)
{
    const std::optional<ServerProfile> found = m_monitor.profile(id);
    if (!found)
        return;
    // Copies taken now: the menu acts on what the row showed when it was opened.
    const ServerProfile profile = *found;
    const std::optional<ServerResult> result = m_monitor.result(id);
    QList<MenuEntry> entries{
        {QStringLiteral("Show Details"),
         [this, profile, result] {
             showDetails(texts::serverDetailItem(profile, result, m_monitor.intervalMinutes(),
                                                 m_monitor.now()));
         }},
        // The whole fleet's history: the counts' row has no room for a button at large
        // font sizes.
        {QString::fromUtf8("History…"), [this] { Q_EMIT openWindowRequested(AppWindow::history); }},
        {QStringLiteral("Copy Error Details"),
         [result] { clipboard::setPlainText(texts::serverErrorText(result)); }},
        {QString(), {}},
        {QStringLiteral("Refresh Server"), [this, id] { m_monitor.refresh(id); }},
    };
    if (texts::hasSshActions(profile))
        entries.append(MenuEntry{QStringLiteral("Open SSH Session"),
                                 [this, profile] { openSshSession(profile); }});
    entries.append(MenuEntry{QString(), {}});
    popupMenu(entries + snoozeEntries(m_monitor, profile) +
                  entrySilenceEntries(m_monitor, profile, result),
              at);
}

QWidget* MonitorMenuView::buildCommands()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 14, 14, 14);
    QToolButton* refreshAll =
        commandButton(QStringLiteral("Refresh All"), QStringLiteral("refreshAllButton"));
    QToolButton* diagnostics =
        commandButton(QStringLiteral("Diagnostics"), QStringLiteral("diagnosticsButton"));
    QToolButton* settings =
        commandButton(QStringLiteral("Settings"), QStringLiteral("settingsButton"));
    QToolButton* quit = commandButton(QStringLiteral("Quit"), QStringLiteral("quitButton"));
    row->addWidget(refreshAll);
    row->addStretch(1);
    row->addWidget(diagnostics);
    row->addWidget(settings);
    row->addWidget(quit);

    connect(refreshAll, &QToolButton::clicked, this, [this] { m_monitor.refreshAll(); });
    connect(diagnostics, &QToolButton::clicked, this,
            [this] { Q_EMIT openWindowRequested(AppWindow::diagnostics); });
    connect(settings, &QToolButton::clicked, this,
            [this] { Q_EMIT openWindowRequested(AppWindow::settings); });
    connect(quit, &QToolButton::clicked, this, &MonitorMenuView::quitRequested);
    return bar;
}

void MonitorMenuView::showDetails(const MonitorDetailItem& item)
{
    if (m_sheet)
        m_sheet->close();
    auto* sheet = new MonitorDetailSheet(item, this);
    m_sheet = sheet;
    sheet->open();
}

void MonitorMenuView::popupMenu(const QList<MenuEntry>& entries, const QPoint& globalPos)
{
    if (m_menu)
        m_menu->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addMenuEntries(menu, entries);
    m_menu = menu;
    // Asynchronous: the panel may be redrawn while the menu is open.
    menu->popup(globalPos);
}

void MonitorMenuView::openSshSession(const ServerProfile& profile)
{
    m_terminalError = TerminalCommand::start(profile);
    syncStatusLine();
    fitHeight();
}

void MonitorMenuView::keyPressEvent(QKeyEvent* event)
{
    // Space presses a focused button by itself; Return and Enter reach the panel unused.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button) && button->isEnabled()) {
            event->accept();
            button->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void MonitorMenuView::paintEvent(QPaintEvent*)
{
    // A line around the panel, so it stands apart from windows of the same colour.
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.35f);
    painter.setPen(QPen(line, kBorder));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

bool MonitorMenuView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_filter || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* press = static_cast<QKeyEvent*>(event);
    // Escape clears a filter first; in an empty one it closes the panel as anywhere else.
    if (press->key() == Qt::Key_Escape && !m_filter->text().isEmpty()) {
        m_filter->clear();
        return true;
    }
    if (press->key() == Qt::Key_Down && m_filtered->rowCount() > 0) {
        m_serverList->setFocus(Qt::TabFocusReason);
        m_serverList->setCurrentIndex(m_filtered->index(0, 0));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool MonitorMenuView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide:
        // A terminal that did not start is news for this showing only.
        if (!m_terminalError.isEmpty() || !m_silenceNews.isEmpty()) {
            m_terminalError.clear();
            m_silenceNews.clear();
            m_allDirty = true;
        }
        break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
        m_header->parentWidget()->setProperty("shown", QVariant());
        m_allDirty = true;
        schedule();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace corvane
