/*
 * Builds the settings window and mirrors a SettingsState into it. The widgets never hold the
 * truth: a user edit goes to m_state, often through editDraft, which copies the draft, changes one
 * member and hands it back. The state then emits changed, and render() rewrites every widget from
 * the state, using setTextIfOther, setCheckedIfOther and QSignalBlocker so the rewrite is not
 * taken for new edits. syncSelection and listSelectionChanged keep the server list's selection and
 * the edited id in step, with m_selecting breaking the loop. Whatever would drop a draft asks
 * mayDiscardDraft first, and ssh config lookups fill the user, port and key file of a typed host.
 */
#include "gui/settings/SettingsView.h"

#include "gui/settings/BoundedErrorLabel.h"
#include "gui/settings/CheckEdgeStyle.h"
#include "gui/settings/ProminentButton.h"
#include "gui/settings/ServerListModel.h"
#include "gui/settings/ServerRowDelegate.h"
#include "gui/settings/SettingsTexts.h"
#include "gui/settings/SshImportDialog.h"

#include "gui/kit/Palette.h"
#include "gui/kit/PaletteFollower.h"
#include "gui/kit/Presentation.h"
#include "gui/kit/Symbols.h"
#include "gui/kit/ViewKit.h"
#include "monitor/ServerMonitor.h"
#include "platform/SshConfigHosts.h"
#include "platform/SshConfigQuery.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace corvane {

namespace {

// The edit is created without a parent; the form layout reparents it when the row is added. Its
// accessible name is the visible title.
QLineEdit* field(const QString& title, const QString& objectName)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(title);
    return edit;
}

void setTextIfOther(QLineEdit* edit, const QString& text)
{
    // Rewriting an equal text would move the cursor while the user types.
    if (edit->text() == text)
        return;
    // Signals are blocked for the rewrite, so no connected slot takes a render for a user change.
    const QSignalBlocker block(edit);
    edit->setText(text);
    // A loaded value reads from its start, not from where a long command ends.
    edit->setCursorPosition(0);
}

void setCheckedIfOther(QCheckBox* box, bool on)
{
    if (box->isChecked() == on)
        return;
    // Without the blocker, re-checking m_enabled during render would fire its toggled handler and
    // call editDraft, which would set the draft again from inside render.
    const QSignalBlocker block(box);
    box->setChecked(on);
}

} // namespace

// m_state is a QObject child of the view. The check style starts without a parent and is parented
// just below.
SettingsView::SettingsView(ServerMonitor& monitor, QAbstractItemModel& fleet,
                           std::shared_ptr<TokenKeeper> tokens, QWidget* parent)
    : QWidget(parent), m_state(new SettingsState(monitor, std::move(tokens), this)),
      m_checkStyle(new CheckEdgeStyle)
{
    // As a child the style is deleted with the view. The destructor deletes the child widgets
    // first, so no check box outlives the style it draws with.
    m_checkStyle->setParent(this);
    setObjectName(QStringLiteral("settingsView"));
    // The model is handed a move callback. A drag in the list reorders nothing by itself; it calls
    // m_state->move, and the monitor's reordered rows come back through the fleet model.
    m_model = new ServerListModel(
        fleet, [this](const QList<qsizetype>& from, qsizetype to) { m_state->move(from, to); },
        this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* servers = new QWidget;
    servers->setObjectName(QStringLiteral("serverColumn"));
    auto* serverColumn = new QVBoxLayout(servers);
    serverColumn->setSpacing(8);
    buildServerColumn(serverColumn);
    row->addWidget(servers);

    // A sunken vertical line between the fixed-width server column and the editor side.
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    row->addWidget(divider);

    // Only the title, the form and the service block scroll: the message, the actions and the
    // app-wide settings stay in view at any window height.
    auto* editorSide = new QWidget;
    editorSide->setObjectName(QStringLiteral("editorSide"));
    // Keeps the form readable however narrow the window is made; fitWindowToScreen may still
    // shrink the window's own minimum.
    editorSide->setMinimumWidth(editorMinimumWidth);
    auto* side = new QVBoxLayout(editorSide);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    // Horizontal scrolling is off, so long field contents are elided or wrapped rather than
    // widening the form.
    m_editorArea = new QScrollArea;
    m_editorArea->setObjectName(QStringLiteral("editorArea"));
    m_editorArea->setFrameShape(QFrame::NoFrame);
    m_editorArea->setWidgetResizable(true);
    m_editorArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its fields take the focus; it scrolls to the focused one.
    m_editorArea->setFocusPolicy(Qt::NoFocus);
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("editorColumn"));
    auto* editorColumn = new QVBoxLayout(editor);
    editorColumn->setContentsMargins(20, 20, 20, 8);
    editorColumn->setSpacing(14);

    // The editor title uses the title3 style, made bold.
    QFont titleFont = textstyles::font(TextStyle::title3);
    titleFont.setBold(true);
    m_title = viewkit::text(QString(), titleFont);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    editorColumn->addWidget(m_title);

    buildForm(editorColumn);

    // BoundedErrorLabel keeps the full text apart from what it shows; render reads fullText() to
    // decide whether the label is visible.
    m_lastError = new BoundedErrorLabel;
    m_lastError->setFont(textstyles::font(TextStyle::caption));
    viewkit::setTextColor(m_lastError, ColorRole::red);
    m_lastError->setObjectName(QStringLiteral("lastError"));
    m_lastError->setAccessibleName(tr("Last error"));
    editorColumn->addWidget(m_lastError);
    // What to do about it, in one line.
    m_lastHint = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_lastHint->setObjectName(QStringLiteral("lastHint"));
    m_lastHint->setWordWrap(true);
    m_lastHint->hide();
    editorColumn->addWidget(m_lastHint);

    buildServiceBlock(editorColumn);

    // A fixed help text at the end of the scrolling part; the stretch after it pushes everything
    // up when the form is short.
    m_help = viewkit::text(settingstexts::helpText(), TextStyle::caption, ColorRole::secondary);
    m_help->setObjectName(QStringLiteral("helpText"));
    m_help->setWordWrap(true);
    editorColumn->addWidget(m_help);
    editorColumn->addStretch(1);
    m_editorArea->setWidget(editor);
    side->addWidget(m_editorArea, 1);

    // The footer sits outside m_editorArea, so the message, the actions and the app settings stay
    // in view whatever the scroll position.
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("editorFooter"));
    auto* footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(20, 0, 20, 14);
    footer->setSpacing(10);
    buildFooter(footer);
    side->addWidget(m_footer);
    row->addWidget(editorSide, 1);

    // The footer's buttons exist only after buildFooter, so the connections come after the whole
    // layout is built.
    connect(m_newServer, &QPushButton::clicked, this, &SettingsView::startNewServer);
    connect(m_save, &QPushButton::clicked, this, &SettingsView::saveClicked);
    // activated fires only on a user pick, not on setCurrentIndex, so renderInterval's own index
    // changes never store an interval.
    connect(m_interval, &QComboBox::activated, this,
            [this](int index) { m_state->setInterval(m_interval->itemData(index).toLongLong()); });
    // m_state is the context object, so the connection ends with the state. render writes the spin
    // box under a QSignalBlocker, so only user entries reach setMaxConcurrentRuns.
    connect(m_maxRuns, &QSpinBox::valueChanged, m_state,
            [this](int runs) { m_state->setMaxConcurrentRuns(runs); });
    connect(m_notifications, &QCheckBox::toggled, m_state, &SettingsState::setNotifications);
    connect(m_askDiscard, &QCheckBox::toggled, m_state, &SettingsState::setAskBeforeDiscarding);
    connect(m_undo, &QPushButton::clicked, m_state, &SettingsState::undoRemove);
    // takeFieldTexts runs first, so a completion or paste that did not emit textEdited is in the
    // draft that gets tested.
    connect(m_test, &QPushButton::clicked, this, [this] {
        takeFieldTexts();
        m_state->testConnection();
    });

    // Every state, result or server list change redraws the whole view; render is written to be
    // cheap and idempotent for that reason.
    connect(m_state, &SettingsState::changed, this, &SettingsView::render);
    connect(&monitor, &ServerMonitor::resultsChanged, this, &SettingsView::render);
    connect(&monitor, &ServerMonitor::serversChanged, this, &SettingsView::render);
    // The list's rows follow the monitor's; the one being edited stays the one selected.
    connect(m_model, &QAbstractItemModel::modelReset, this, &SettingsView::syncSelection);
    // Rows inserted, removed or moved can leave the selection on another server; syncSelection
    // puts it back on the edited id.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SettingsView::syncSelection);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SettingsView::syncSelection);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &SettingsView::syncSelection);
    connect(&monitor, &ServerMonitor::settingsSaveErrorChanged, this,
            &SettingsView::renderSaveError);
    // One initial pass, so the widgets show stored values before any signal arrives.
    renderSaveError();
    render();
}

SettingsView::~SettingsView()
{
    // The check boxes use the style until they are gone; it is deleted with the other children.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Every check box made here shares m_checkStyle. QWidget::setStyle does not take ownership, which
// is why the view parents the style itself.
QCheckBox* SettingsView::checkBox(const QString& title, const QString& objectName)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    box->setStyle(m_checkStyle);
    return box;
}

// Widgets are added top to bottom: save error, message slot, undo line, test outcome and hint,
// action row, a divider, then the scrolling app-wide settings.
void SettingsView::buildFooter(QVBoxLayout* column)
{
    // Only while the monitor's last settings write failed: what the user changes here may be lost.
    m_saveError = viewkit::text(QString(), TextStyle::caption, ColorRole::red);
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    m_saveError->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_saveError);

    // The message's place is kept while there is none, so the buttons below never move.
    auto* slot = new QWidget;
    // The validation message and the ssh note share this slot; at most one usually has text, and
    // both align to its top.
    slot->setObjectName(QStringLiteral("messageSlot"));
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_validation = viewkit::text(QString(), TextStyle::caption, ColorRole::red);
    m_validation->setObjectName(QStringLiteral("validation"));
    m_validation->setWordWrap(true);
    m_validation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    slotLayout->addWidget(m_validation, 0, Qt::AlignTop);
    m_sshNote = viewkit::text(QString(), TextStyle::caption, ColorRole::orange);
    m_sshNote->setObjectName(QStringLiteral("sshNote"));
    m_sshNote->setWordWrap(true);
    m_sshNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_sshNote->hide();
    slotLayout->addWidget(m_sshNote, 0, Qt::AlignTop);
    slotLayout->addStretch(1);
    // Room for two caption lines plus 2 px: with a line spacing of 15 px, 32 px. A longer message
    // still grows the slot.
    slot->setMinimumHeight(2 * m_validation->fontMetrics().lineSpacing() + 2);
    column->addWidget(slot);

    // Until the window closes, a removed server can be put back where it stood.
    m_undoLine = new QWidget;
    // Shown by render only while the state holds a removed profile.
    m_undoLine->setObjectName(QStringLiteral("undoLine"));
    auto* undo = new QHBoxLayout(m_undoLine);
    undo->setContentsMargins(0, 0, 0, 0);
    m_undoText = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_undoText->setObjectName(QStringLiteral("undoText"));
    // With an Ignored horizontal policy a long server name cannot widen the footer; render puts
    // the whole line in a tooltip.
    m_undoText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    undo->addWidget(m_undoText, 1);
    m_undo = new QPushButton(tr("Undo"));
    m_undo->setObjectName(QStringLiteral("undoRemove"));
    m_undo->setAccessibleName(tr("Undo remove"));
    m_undo->setAutoDefault(false);
    undo->addWidget(m_undo);
    m_undoLine->hide();
    column->addWidget(m_undoLine);

    // The outcome of a test of the draft, until the draft changes.
    m_testOutcome = new BoundedErrorLabel;
    // Also a BoundedErrorLabel, because a failed test's error can be long. renderTest sets its
    // text and colour.
    m_testOutcome->setObjectName(QStringLiteral("testOutcome"));
    m_testOutcome->setAccessibleName(tr("Connection test"));
    m_testOutcome->setFont(textstyles::font(TextStyle::caption));
    m_testOutcome->hide();
    column->addWidget(m_testOutcome);
    // A test's hint is shown only alongside a failed test that came with one.
    m_testHint = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_testHint->setObjectName(QStringLiteral("testHint"));
    m_testHint->setWordWrap(true);
    m_testHint->hide();
    column->addWidget(m_testHint);

    // New Server on the left, then a stretch, then the unsaved marker, Test and Save on the right.
    auto* actions = new QHBoxLayout;
    m_newServer = new QPushButton(tr("New Server"));
    m_newServer->setObjectName(QStringLiteral("newServer"));
    m_newServer->setAccessibleName(m_newServer->text());
    m_newServer->setAutoDefault(false);
    actions->addWidget(m_newServer);
    actions->addStretch(1);
    // The marker's words come from the same function as Save's accessible description in render.
    m_unsaved =
        viewkit::text(settingstexts::unsavedMarker(), TextStyle::caption, ColorRole::orange);
    m_unsaved->setObjectName(QStringLiteral("unsavedMarker"));
    // Its place is kept, so Save does not move as the marker comes and goes.
    QSizePolicy keep = m_unsaved->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_unsaved->setSizePolicy(keep);
    m_unsaved->hide();
    actions->addWidget(m_unsaved);
    m_test = new QPushButton(tr("Test Connection"));
    m_test->setObjectName(QStringLiteral("testConnection"));
    m_test->setAccessibleName(m_test->text());
    m_test->setAutoDefault(false);
    actions->addWidget(m_test);
    // Save is the only ProminentButton; the list's highlight colour is matched to its fill in
    // buildServerColumn.
    m_save = new ProminentButton(tr("Save and Refresh"));
    m_save->setObjectName(QStringLiteral("saveAndRefresh"));
    m_save->setAccessibleName(m_save->text());
    m_save->setAutoDefault(false);
    actions->addWidget(m_save);
    column->addLayout(actions);

    // Separates the per-server editor from the app-wide settings below.
    column->addWidget(viewkit::divider());

    // The app-wide settings scroll where the window is short; their first two rows stay in view.
    m_settingsArea = new QScrollArea;
    // Horizontal scrolling is off and the area takes no focus itself, like the editor area.
    m_settingsArea->setObjectName(QStringLiteral("appSettingsArea"));
    m_settingsArea->setFrameShape(QFrame::NoFrame);
    m_settingsArea->setWidgetResizable(true);
    m_settingsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_settingsArea->setFocusPolicy(Qt::NoFocus);
    auto* settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("appSettings"));
    auto* page = new QVBoxLayout(settingsPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(10);
    // The first two rows go into m_generalSettings, whose height fitSettingsArea uses as the
    // area's minimum.
    m_generalSettings = new QWidget;
    auto* general = new QVBoxLayout(m_generalSettings);
    general->setContentsMargins(0, 0, 0, 0);
    general->setSpacing(10);
    page->addWidget(m_generalSettings);

    // The interval row: label, picker, then the notifications switch.
    auto* settings = new QHBoxLayout;
    auto* intervalLabel = new QLabel(tr("Refresh every"));
    intervalLabel->setTextFormat(Qt::PlainText);
    settings->addWidget(intervalLabel);
    m_interval = new QComboBox;
    m_interval->setObjectName(QStringLiteral("intervalPicker"));
    m_interval->setAccessibleName(tr("Refresh every"));
    intervalLabel->setBuddy(m_interval);
    settings->addWidget(m_interval);
    settings->addSpacing(16);
    m_notifications = checkBox(tr("Notifications"), QStringLiteral("notificationsSwitch"));
    settings->addWidget(m_notifications);
    settings->addStretch(1);
    general->addLayout(settings);

    // A row of its own: beside the others it would not fit the narrowest window at 12 pt.
    auto* runs = new QHBoxLayout;
    const QString runsTip = QStringLiteral(
        "How many servers are asked at the same time; the others wait their turn. Lower it "
        "to 10 or less when the servers sit behind one jump host or one sshd, which drops "
        "connections that arrive together.");
    auto* runsLabel = new QLabel(tr("Connections at once"));
    runsLabel->setTextFormat(Qt::PlainText);
    runsLabel->setToolTip(runsTip);
    runs->addWidget(runsLabel);
    // Connections at once has its own row; the tooltip is set on both the label and the spin box.
    m_maxRuns = new QSpinBox;
    m_maxRuns->setObjectName(QStringLiteral("connectionsAtOnce"));
    m_maxRuns->setAccessibleName(tr("Connections at once"));
    m_maxRuns->setToolTip(runsTip);
    // The range runs from 1 to maxConcurrentRunsTop, so no other value can be entered.
    m_maxRuns->setRange(1, int(maxConcurrentRunsTop));
    // Only a finished entry counts: typing 12 must not store 1 on the way.
    m_maxRuns->setKeyboardTracking(false);
    runsLabel->setBuddy(m_maxRuns);
    runs->addWidget(m_maxRuns);
    runs->addSpacing(16);
    // Ask-before-discarding is read back in render and by mayDiscardDraft through the state.
    m_askDiscard =
        checkBox(tr("Ask before discarding edits"), QStringLiteral("askBeforeDiscarding"));
    runs->addWidget(m_askDiscard);
    runs->addStretch(1);
    general->addLayout(runs);

    // Alerts and History follow the general rows inside the same scrolling page.
    page->addWidget(buildAlerts());
    page->addWidget(buildHistory());
    page->addStretch(1);
    m_settingsArea->setWidget(settingsPage);
    column->addWidget(m_settingsArea, 1);
    // This first fit uses sizes from before the widget is polished; showEvent fits again once the
    // final font applies.
    fitSettingsArea();
}

// Builds the alert switches, the failure-count spin box and the tray option. All of them write
// whole AlertSettings values back to the state.
QWidget* SettingsView::buildAlerts()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("alertsSection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* heading = viewkit::text(tr("Alerts"), TextStyle::captionBold);
    heading->setObjectName(QStringLiteral("alertsHeading"));
    column->addWidget(heading);

    // Each switch writes one field of the monitor's alert settings at once.
    const auto add = [&](const QString& title, const char* name, bool AlertSettings::*field) {
        // The add lambda captures column by reference and is used only while buildAlerts runs. The
        // slot it connects captures just this and a pointer to a bool member, so the slot stays
        // valid afterwards.
        QCheckBox* check = checkBox(title, QString::fromLatin1(name));
        // Reads the current settings, flips one field and writes the whole struct back. The other
        // fields keep whatever the state holds at that moment.
        connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
            AlertSettings next = m_state->alerts();
            next.*field = on;
            m_state->setAlerts(next);
        });
        // As wide as its words: a click beside them is not a click on it.
        column->addWidget(check, 0, Qt::AlignLeft);
        // The switch is returned so renderAlerts can set it and enable or disable it.
        return check;
    };
    // These four switches and the away summary are the ones renderAlerts disables while
    // notifications are off.
    m_alertNameWhatFailed =
        add(tr("Name what failed"), "alertNameWhatFailed", &AlertSettings::nameWhatFailed);
    m_alertRecovery =
        add(tr("Notify when a server recovers"), "alertRecovery", &AlertSettings::recovery);
    m_alertGroup = add(tr("Group notifications when several servers fail together"), "alertGroup",
                       &AlertSettings::group);
    m_alertWarningToCritical = add(tr("Notify when a warning turns critical"),
                                   "alertWarningToCritical", &AlertSettings::warningToCritical);

    auto* after = new QHBoxLayout;
    auto* afterLabel = new QLabel(tr("Notify after"));
    afterLabel->setObjectName(QStringLiteral("alertAfterLabel"));
    afterLabel->setTextFormat(Qt::PlainText);
    after->addWidget(afterLabel);
    // Keyboard tracking is off, as with the other spin boxes, so typing 10 does not store 1 first.
    m_alertAfterFailures = new QSpinBox;
    m_alertAfterFailures->setObjectName(QStringLiteral("alertAfterFailures"));
    m_alertAfterFailures->setAccessibleName(tr("Notify after failed checks in a row"));
    // The range runs from 1 to notifyAfterFailuresTop; render compares and sets the value under a
    // blocker.
    m_alertAfterFailures->setRange(1, notifyAfterFailuresTop);
    m_alertAfterFailures->setKeyboardTracking(false);
    m_alertAfterFailures->setToolTip(
        tr("The tray icon and the rows show a failure at once; only the "
           "notification waits for this many failed checks in a row."));
    afterLabel->setBuddy(m_alertAfterFailures);
    after->addWidget(m_alertAfterFailures);
    auto* afterTail = new QLabel(tr("failed checks in a row"));
    afterTail->setObjectName(QStringLiteral("alertAfterTail"));
    afterTail->setTextFormat(Qt::PlainText);
    after->addWidget(afterTail);
    after->addStretch(1);
    column->addLayout(after);
    // Placed after the count row, so the layout order is the switches, the count, then this
    // switch.
    m_alertAwaySummary = add(tr("Summarise what happened while I was away"), "alertAwaySummary",
                             &AlertSettings::awaySummary);
    // Same read-modify-write as the switches, for the count field.
    connect(m_alertAfterFailures, &QSpinBox::valueChanged, this, [this](int count) {
        AlertSettings next = m_state->alerts();
        next.notifyAfterFailures = count;
        m_state->setAlerts(next);
    });

    // Shown checked when snoozed servers are left out: the stored flag says the opposite.
    m_alertTrayIgnoresSnoozed = checkBox(tr("Snoozed servers don't colour the tray icon"),
                                         QStringLiteral("alertTrayIgnoresSnoozed"));
    // The inversion must match renderAlerts, which checks the box with !snoozeKeepsTrayColour.
    connect(m_alertTrayIgnoresSnoozed, &QCheckBox::toggled, this, [this](bool on) {
        AlertSettings next = m_state->alerts();
        next.snoozeKeepsTrayColour = !on;
        m_state->setAlerts(next);
    });
    column->addWidget(m_alertTrayIgnoresSnoozed, 0, Qt::AlignLeft);
    return box;
}

// Builds the history retention row and its explanation.
QWidget* SettingsView::buildHistory()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("historySection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* heading = viewkit::text(tr("History"), TextStyle::captionBold);
    heading->setObjectName(QStringLiteral("historyHeading"));
    column->addWidget(heading);
    auto* keep = new QHBoxLayout;
    auto* keepLabel = new QLabel(tr("Keep history for"));
    keepLabel->setTextFormat(Qt::PlainText);
    keep->addWidget(keepLabel);
    // The spin box tops out at 3650; render clamps a larger stored value to that for display only.
    m_keepDays = new QSpinBox;
    m_keepDays->setObjectName(QStringLiteral("historyKeepDays"));
    m_keepDays->setAccessibleName(tr("Keep history for N days"));
    // 0 is allowed; the explanation below tells what it means.
    m_keepDays->setRange(0, 3650);
    // Only a finished entry counts: typing 30 must not prune to 3 days on the way.
    m_keepDays->setKeyboardTracking(false);
    keepLabel->setBuddy(m_keepDays);
    keep->addWidget(m_keepDays);
    auto* keepTail = new QLabel(tr("days"));
    keepTail->setTextFormat(Qt::PlainText);
    keep->addWidget(keepTail);
    keep->addStretch(1);
    column->addLayout(keep);
    QLabel* explanation =
        viewkit::text(tr("Each server's status changes and hourly counts, for the History window "
                         "and the check tool. 0 records nothing and deletes nothing already kept."),
                      TextStyle::caption, ColorRole::secondary);
    explanation->setObjectName(QStringLiteral("historyKeepDaysNote"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    // Written only on a finished entry, since keyboard tracking is off.
    connect(m_keepDays, &QSpinBox::valueChanged, m_state,
            [this](int days) { m_state->setHistoryKeepDays(days); });
    return box;
}

// Bounds the app-settings scroll area between the height of its first rows and the height of its
// whole page.
void SettingsView::fitSettingsArea()
{
    // At its smallest the area still shows the interval, notification and connection rows.
    const int least = m_generalSettings->sizeHint().height() + 2 * m_settingsArea->frameWidth();
    // The general rows keep room for themselves, so the area can shrink to them but no further.
    m_settingsArea->setMinimumHeight(least);
    // The area never grows past its content, so extra window height goes to the editor area above
    // instead of empty space here.
    m_settingsArea->setMaximumHeight(m_settingsArea->widget()->sizeHint().height() +
                                     2 * m_settingsArea->frameWidth());
}

// Rewrites the alert controls from the state, with signals blocked, so nothing is written back.
void SettingsView::renderAlerts()
{
    const AlertSettings& alerts = m_state->alerts();
    setCheckedIfOther(m_alertNameWhatFailed, alerts.nameWhatFailed);
    setCheckedIfOther(m_alertRecovery, alerts.recovery);
    setCheckedIfOther(m_alertGroup, alerts.group);
    setCheckedIfOther(m_alertWarningToCritical, alerts.warningToCritical);
    setCheckedIfOther(m_alertAwaySummary, alerts.awaySummary);
    setCheckedIfOther(m_alertTrayIgnoresSnoozed, !alerts.snoozeKeepsTrayColour);
    // Compared first, so an equal value leaves the spin box, and any text being typed in it,
    // alone.
    if (m_alertAfterFailures->value() != alerts.notifyAfterFailures) {
        const QSignalBlocker block(m_alertAfterFailures);
        m_alertAfterFailures->setValue(int(alerts.notifyAfterFailures));
    }
    // They shape notifications, which are off; the tray option is about the icon. The words
    // around the count stay readable.
    const bool on = m_state->notifications();
    // Enabled follows the notifications switch. The tray option and the count's labels are not in
    // this list and stay enabled.
    for (QWidget* part :
         {static_cast<QWidget*>(m_alertNameWhatFailed), static_cast<QWidget*>(m_alertRecovery),
          static_cast<QWidget*>(m_alertGroup), static_cast<QWidget*>(m_alertWarningToCritical),
          static_cast<QWidget*>(m_alertAwaySummary), static_cast<QWidget*>(m_alertAfterFailures)})
        part->setEnabled(on);
}

// Pushes any line edit text that differs from the draft into it. m_bindings pairs each form edit
// with its ServerProfile member.
void SettingsView::takeFieldTexts()
{
    // What the fields show is what is saved, however it got there (a completion, a paste).
    for (const auto& [edit, member] : std::as_const(m_bindings))
        if (edit->text() != m_state->draft().*member) {
            // The text is copied before editDraft: setDraft emits changed, and render may rewrite
            // the edit.
            const QString text = edit->text();
            // The init-capture copies the structured binding into the lambda. Each differing field
            // costs one setDraft, and so one render.
            editDraft([&, member = member](ServerProfile& draft) { draft.*member = text; });
        }
}

// Saves the draft; on failure it moves the focus to the first invalid field.
void SettingsView::saveClicked()
{
    // Texts that reached the field without textEdited must be in the draft before it is validated
    // and stored.
    takeFieldTexts();
    // save returns true on success, and then nothing more is done here.
    if (m_state->save())
        return;
    // The message names no field: the marks do, and the first of them takes the focus.
    const QList<ProfileField> fields = m_state->invalidFields();
    // invalidFields lists the fields in the form's order, so the focus lands on the highest one
    // marked.
    if (!fields.isEmpty()) {
        QLineEdit* first = m_fields.value(fields.first());
        first->setFocus(Qt::OtherFocusReason);
        m_editorArea->ensureWidgetVisible(first);
    }
}

// Builds the left column: heading, list error, server list, add and remove buttons, duplicate and
// import, and Add Alertmanager.
void SettingsView::buildServerColumn(QVBoxLayout* column)
{
    auto* heading = viewkit::text(tr("Servers"), TextStyle::headline);
    heading->setObjectName(QStringLiteral("serversHeading"));
    heading->setFixedWidth(serverColumnWidth);
    column->addWidget(heading);

    // While the stored list could not be read the list below is empty: say why, before the user
    // starts a new one.
    m_listError = viewkit::text(QString(), TextStyle::caption, ColorRole::red);
    // A fixed width, like the heading and list, keeps the column's width from depending on the
    // error text.
    m_listError->setObjectName(QStringLiteral("serverListError"));
    m_listError->setFixedWidth(serverColumnWidth);
    m_listError->setWordWrap(true);
    m_listError->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_listError);
    // Connected here because this label is built here; the first render follows at once.
    connect(&m_state->monitor(), &ServerMonitor::serverListErrorChanged, this,
            &SettingsView::renderServerListError);
    renderServerListError();

    // The list shows m_model; the selected row follows the edited id, not the other way round,
    // except through listSelectionChanged.
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("serverList"));
    m_list->setAccessibleName(tr("Servers"));
    m_list->setFixedWidth(serverColumnWidth);
    m_list->setModel(m_model);
    // The delegate is parented to the list and is deleted with it.
    m_list->setItemDelegate(new ServerRowDelegate(m_list));
    // Single selection: listSelectionChanged takes the first selected row as the edited server.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Drag and drop are both on the list itself; with DragDrop and MoveAction below, a drop
    // reorders rows through the model's move callback.
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    // The model takes only its own row data, and only as a move.
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setUniformItemSizes(true);
    // Long names end in "…" within the column; the full name is in the row's tooltip.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    // The selected row's text reads on the accent as well as the prominent button's does.
    auto deepHighlight = [](QWidget* list) {
        // The palette is copied, its Highlight set and the copy written back, so other roles keep
        // their values.
        QPalette listPalette = list->palette();
        listPalette.setColor(QPalette::Highlight, palette::prominentFill(QApplication::palette()));
        list->setPalette(listPalette);
    };
    // Applied once now; PaletteFollower is handed the same function to apply again.
    deepHighlight(m_list);
    PaletteFollower::follow(m_list, deepHighlight);
    column->addWidget(m_list, 1);
    // Only user changes should reach the state; syncSelection sets m_selecting while it changes
    // the selection itself.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SettingsView::listSelectionChanged);

    // The plus and minus tool buttons; the symbol property records the icon's name beside the
    // icon.
    auto* buttons = new QHBoxLayout;
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("addServer"));
    m_add->setAccessibleName(tr("Add Server"));
    m_add->setToolTip(tr("Add Server"));
    m_add->setAutoRaise(true);
    m_add->setIcon(symbols::icon(QStringLiteral("plus"), QPalette::ButtonText));
    m_add->setProperty("symbol", QStringLiteral("plus"));
    buttons->addWidget(m_add);
    m_remove = new QToolButton;
    m_remove->setObjectName(QStringLiteral("removeServer"));
    m_remove->setAccessibleName(tr("Remove Server"));
    m_remove->setToolTip(tr("Remove Server"));
    m_remove->setAutoRaise(true);
    m_remove->setIcon(symbols::icon(QStringLiteral("minus"), QPalette::ButtonText));
    m_remove->setProperty("symbol", QStringLiteral("minus"));
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Tool buttons take no Tab focus by default; these are the list's only keyboard actions.
    m_add->setFocusPolicy(Qt::StrongFocus);
    // Strong focus lets both Tab and a click focus them.
    m_remove->setFocusPolicy(Qt::StrongFocus);

    // Duplicate and Import share a row; Add Alertmanager sits alone below.
    auto* more = new QHBoxLayout;
    m_duplicate = new QPushButton(tr("Duplicate"));
    m_duplicate->setObjectName(QStringLiteral("duplicateServer"));
    m_duplicate->setAccessibleName(tr("Duplicate Server"));
    m_duplicate->setAutoDefault(false);
    more->addWidget(m_duplicate);
    m_import = new QPushButton(tr("Import…"));
    m_import->setObjectName(QStringLiteral("importServers"));
    m_import->setAccessibleName(tr("Import from SSH config"));
    m_import->setToolTip(tr("Add servers from the Host entries of ~/.ssh/config"));
    m_import->setAutoDefault(false);
    more->addWidget(m_import);
    more->addStretch(1);
    column->addLayout(more);
    // Starts an alert source draft rather than a server draft.
    m_addAlertmanager = new QPushButton(tr("Add Alertmanager…"));
    m_addAlertmanager->setObjectName(QStringLiteral("addAlertmanager"));
    m_addAlertmanager->setAccessibleName(tr("Add Alertmanager"));
    m_addAlertmanager->setToolTip(tr("Add an entry showing an Alertmanager's active alerts"));
    m_addAlertmanager->setAutoDefault(false);
    column->addWidget(m_addAlertmanager, 0, Qt::AlignLeft);
    connect(m_addAlertmanager, &QPushButton::clicked, this, &SettingsView::startNewAlertSource);

    // A custom menu with Duplicate and Remove for the row under the cursor.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &SettingsView::showListMenu);
    connect(m_add, &QToolButton::clicked, this, &SettingsView::startNewServer);
    // Remove acts on the edited server. Undo stays offered in the footer until the window closes.
    connect(m_remove, &QToolButton::clicked, this, [this] { m_state->removeEdited(); });
    // Duplicates only when a server is being edited and any unsaved draft may be dropped.
    connect(m_duplicate, &QPushButton::clicked, this, [this] {
        if (const std::optional<QUuid> id = m_state->editingID(); id && mayDiscardDraft())
            m_state->duplicate(*id);
    });
    connect(m_import, &QPushButton::clicked, this, &SettingsView::openImport);
}

// Opens the row menu at the clicked point; a click on empty space opens nothing.
void SettingsView::showListMenu(const QPoint& at)
{
    // The position is in viewport coordinates, which is why exec maps it through the viewport
    // below.
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // The id comes from the clicked row, which may differ from the edited one.
    const QUuid id = index.data(ServerListModel::IdRole).value<QUuid>();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("serverMenu"));
    // Duplicate copies the clicked server after the discard check, whichever server is being
    // edited.
    connect(menu.addAction(tr("Duplicate")), &QAction::triggered, this, [this, id] {
        if (mayDiscardDraft())
            m_state->duplicate(id);
    });
    // Remove first makes the clicked row the edited one, so removeEdited removes that row and not
    // the one in the form.
    connect(menu.addAction(tr("Remove")), &QAction::triggered, this, [this, id] {
        if (!mayDiscardDraft())
            return;
        m_state->setEditingID(id);
        m_state->removeEdited();
    });
    // exec blocks until the menu closes, and the menu on the stack is destroyed afterwards.
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

// Starts a fresh server draft and puts the cursor in the name.
void SettingsView::startNewServer()
{
    if (!mayDiscardDraft())
        return;
    // newProfile replaces the draft; the render it causes fills the fields before the focus moves.
    m_state->newProfile();
    // selectAll lets typing replace whatever name the new profile starts with.
    m_name->setFocus(Qt::OtherFocusReason);
    m_name->selectAll();
}

// The host field becomes the Alertmanager URL field, so the focus goes there instead of to the
// name.
void SettingsView::startNewAlertSource()
{
    if (!mayDiscardDraft())
        return;
    m_state->newAlertSource();
    m_host->setFocus(Qt::OtherFocusReason);
}

// Returns whether the current draft may be dropped. It asks only when the setting is on and there
// are unsaved edits.
bool SettingsView::mayDiscardDraft()
{
    // Text not yet in the draft counts as an edit, so the question is not skipped because of it.
    takeFieldTexts();
    if (!m_state->askBeforeDiscarding() || !m_state->hasUnsavedEdits())
        return true;
    // The dialog is titled like the top window; plain text shows a server name with markup
    // characters as typed.
    QMessageBox ask(QMessageBox::Question, window()->windowTitle(),
                    settingstexts::discardQuestion(m_state->draft().name),
                    QMessageBox::Discard | QMessageBox::Cancel, this);
    ask.setObjectName(QStringLiteral("discardQuestion"));
    ask.setTextFormat(Qt::PlainText);
    // Cancel is the default button, so Enter or closing the box keeps the draft.
    ask.setDefaultButton(QMessageBox::Cancel);
    return ask.exec() == QMessageBox::Discard;
}

// Offers ssh config aliases not yet used as a host by any server, then opens the import dialog.
void SettingsView::openImport()
{
    QStringList offered;
    QSet<QString> used;
    // Hosts of every stored server; an alias equal to one of them is not offered again.
    for (const ServerProfile& profile : m_state->monitor().servers())
        used.insert(profile.host);
    // The aliases are those loaded into the completer's model so far, possibly none if the
    // background read has not finished.
    for (const QString& alias : m_aliasList->stringList())
        if (!used.contains(alias))
            offered.append(alias);
    // The import edits the first new server; an unsaved draft would go.
    if (!mayDiscardDraft())
        return;
    // The dialog gets the ssh executable the monitor's runner uses.
    auto* dialog = new SshImportDialog(offered, m_state->monitor().runner().executable(), this);
    // Window-modal through open(), and it deletes itself when closed, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SshImportDialog::imported, this,
            [this](const QList<ServerProfile>& profiles) { m_state->importProfiles(profiles); });
    // open() returns at once; the import happens in the imported handler.
    dialog->open();
}

// Copies the draft, lets the caller change it, and hands the result back with setDraft.
void SettingsView::editDraft(const std::function<void(ServerProfile&)>& edit)
{
    ServerProfile draft = m_state->draft();
    edit(draft);
    m_state->setDraft(draft);
}

// Builds the profile form from a row table, binds each edit to a ServerProfile member, and adds
// the ssh config notes, token field, warning and switches.
void SettingsView::buildForm(QVBoxLayout* column)
{
    auto* form = new QFormLayout;
    // Kept for setRowVisible calls in render, renderKind and renderConfigNotes.
    m_form = form;
    form->setObjectName(QStringLiteral("profileForm"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // A row names where to store the edit, its optional validation field, its untranslated title,
    // its object name and its member.
    struct Row
    {
        QLineEdit** edit;
        std::optional<ProfileField> field;
        const char* title;
        const char* objectName;
        QString ServerProfile::*member;
    };
    // QT_TR_NOOP only marks the titles for extraction; tr translates them in the loop. The key
    // file has no field, so it is never marked invalid.
    const Row rows[] = {
        {&m_name, ProfileField::name, QT_TR_NOOP("Display name"), "nameField",
         &ServerProfile::name},
        {&m_host, ProfileField::host, QT_TR_NOOP("Host / SSH alias"), "hostField",
         &ServerProfile::host},
        {&m_user, ProfileField::user, QT_TR_NOOP("SSH username"), "userField",
         &ServerProfile::user},
        {&m_port, ProfileField::port, QT_TR_NOOP("SSH port"), "portField", &ServerProfile::port},
        {&m_keyFile, std::nullopt, QT_TR_NOOP("SSH key path (optional)"), "keyFileField",
         &ServerProfile::keyFile},
        {&m_command, ProfileField::remoteCommand, QT_TR_NOOP("Remote health command"),
         "commandField", &ServerProfile::remoteCommand},
    };
    for (const Row& row : rows) {
        // The translated title serves as the label, the accessible name and the m_fields lookup's
        // visible counterpart.
        const QString title = tr(row.title);
        QLineEdit* edit = field(title, QString::fromLatin1(row.objectName));
        *row.edit = edit;
        auto* label = new QLabel(title);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(edit);
        form->addRow(label, edit);
        // m_host was assigned earlier in this same iteration, so the comparison finds the host
        // row's label.
        if (edit == m_host)
            m_hostLabel = label;
        // Only rows with a ProfileField join m_fields and m_fieldLabels, the maps renderMarks and
        // saveClicked use.
        if (row.field) {
            m_fields.insert(*row.field, edit);
            m_fieldLabels.insert(*row.field, label);
        }
        // The member is copied out of the row, because rows is a local array that is gone after
        // buildForm.
        const auto member = row.member;
        m_bindings.append({edit, member});
        // textEdited fires only on user typing. Such an edit counts as typed, loses any config
        // fill, and goes straight to the draft.
        connect(edit, &QLineEdit::textEdited, this, [this, edit, member](const QString& text) {
            m_typed.insert(edit);
            m_fromConfig.remove(edit);
            editDraft([&](ServerProfile& draft) { draft.*member = text; });
        });
        // Notes only for the three fields applySshConfig fills; each starts hidden and
        // renderConfigNotes shows the filled ones.
        if (edit == m_user || edit == m_port || edit == m_keyFile) {
            QLabel* note = viewkit::text(settingstexts::fromSshConfig(), TextStyle::caption,
                                         ColorRole::secondary);
            note->setObjectName(QStringLiteral("fromSshConfig"));
            note->setProperty("field", edit->objectName());
            form->addRow(QString(), note);
            // Hiding the row hides its empty label cell as well.
            form->setRowVisible(note, false);
            m_configNotes.insert(edit, note);
        }
    }
    // Aliases from ~/.ssh/config, read afresh each time the window opens. The read runs beside
    // the window, which opens at once; the completer offers the aliases once they are in.
    auto* aliasList = new QStringListModel(m_host);
    // The model is parented to m_host and lives as long as the field.
    m_aliasList = aliasList;
    // Matching is case-insensitive, so "Web" completes to an alias "web1".
    auto* aliases = new QCompleter(aliasList, m_host);
    aliases->setCaseSensitivity(Qt::CaseInsensitive);
    m_host->setCompleter(aliases);
    // The read gets aliasList as context, so its result is delivered to the model here.
    SshConfigHosts::readUserConfigInBackground(
        aliasList, [aliasList](const QStringList& hosts) { aliasList->setStringList(hosts); });
    // The completer writes the field without textEdited: the picked alias is the host.
    connect(aliases, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& alias) {
                // The picked alias becomes the draft's host before the lookup, and applySshConfig
                // checks that host against the reply.
                editDraft([&](ServerProfile& draft) { draft.host = alias; });
                lookUpSshConfig(alias);
            });
    // editingFinished fires on Enter or on leaving the field, so a typed host is looked up once
    // the user is done with it.
    connect(m_host, &QLineEdit::editingFinished, this, [this] {
        takeFieldTexts();
        // Alert sources hold a URL in this field, which is not an ssh host to look up.
        if (m_state->editsAlertSource())
            return;
        lookUpSshConfig(m_state->draft().host);
    });
    // An Alertmanager's token: typed in, stored on save, never shown again.
    m_token = field(tr("Bearer token (optional)"), QStringLiteral("tokenField"));
    // Password echo hides the token as it is typed.
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(tr("Leave empty to keep the saved one"));
    // This row has no stored label; renderKind toggles it through m_token.
    form->addRow(tr("Bearer token (optional)"), m_token);
    // The token goes to the state's token draft, never into the ServerProfile.
    connect(m_token, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state->setTokenDraft(text); });
    m_tokenNote = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_tokenNote->setObjectName(QStringLiteral("tokenNote"));
    m_tokenNote->setTextFormat(Qt::PlainText);
    m_tokenNote->setWordWrap(true);
    form->addRow(QString(), m_tokenNote);
    m_httpWarning = viewkit::text(settingstexts::plainHttpTokenWarning(), TextStyle::caption,
                                  ColorRole::orange);
    m_httpWarning->setObjectName(QStringLiteral("plainHttpWarning"));
    m_httpWarning->setWordWrap(true);
    form->addRow(QString(), m_httpWarning);
    // Both switches come from checkBox, so they use the shared style.
    m_enabled = checkBox(tr("Monitoring enabled"), QStringLiteral("enabledSwitch"));
    form->addRow(QString(), m_enabled);
    m_discover = checkBox(tr("Automatically discover services"), QStringLiteral("discoverSwitch"));
    form->addRow(QString(), m_discover);
    // Each toggle sets one flag of the draft; render writes them back with signals blocked.
    connect(m_enabled, &QCheckBox::toggled, this,
            [this](bool on) { editDraft([&](ServerProfile& draft) { draft.enabled = on; }); });
    connect(m_discover, &QCheckBox::toggled, this, [this](bool on) {
        editDraft([&](ServerProfile& draft) { draft.discoverServices = on; });
    });
    column->addLayout(form);
}

// Builds the service block: heading with refresh button, explanation, the show-not-installed
// switch, the empty note, the service rows area, the add field and the summary.
void SettingsView::buildServiceBlock(QVBoxLayout* outer)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("serviceConfiguration"));
    // Kept so renderKind can hide the whole block for alert sources.
    m_serviceBlock = block;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    QLabel* heading = viewkit::text(tr("Service monitoring"), TextStyle::headline);
    heading->setObjectName(QStringLiteral("serviceHeading"));
    header->addWidget(heading);
    header->addStretch(1);
    m_refreshServices = new QPushButton(tr("Refresh services"));
    m_refreshServices->setObjectName(QStringLiteral("refreshServices"));
    m_refreshServices->setAccessibleName(m_refreshServices->text());
    m_refreshServices->setAutoDefault(false);
    header->addWidget(m_refreshServices);
    column->addLayout(header);

    QLabel* explanation = viewkit::text(settingstexts::serviceExplanation(), TextStyle::caption,
                                        ColorRole::secondary);
    explanation->setObjectName(QStringLiteral("serviceExplanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    m_showUninstalled =
        checkBox(QStringLiteral("Show not installed services"), QStringLiteral("showUninstalled"));
    m_showUninstalled->setFont(textstyles::font(TextStyle::caption));
    column->addWidget(m_showUninstalled, 0, Qt::AlignLeft);

    m_noServices = viewkit::text(settingstexts::noServicesText(false), TextStyle::caption,
                                 ColorRole::secondary);
    m_noServices->setObjectName(QStringLiteral("noServices"));
    m_noServices->setWordWrap(true);
    column->addWidget(m_noServices);

    // The rows widget inside is replaced whenever the listed services change; see renderServices.
    m_serviceArea = new QScrollArea;
    m_serviceArea->setObjectName(QStringLiteral("serviceList"));
    m_serviceArea->setAccessibleName(tr("Services"));
    m_serviceArea->setWidgetResizable(true);
    m_serviceArea->setFocusPolicy(Qt::NoFocus);
    // The bar is always there, so the rows' width does not jump when the list passes its maximum
    // height.
    m_serviceArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_serviceArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_serviceArea);

    auto* add = new QHBoxLayout;
    // The placeholder repeats the accessible name, so the empty field says what it is for.
    m_addField = field(tr("Add required service (e.g. mysql)"), QStringLiteral("addServiceField"));
    m_addField->setPlaceholderText(m_addField->accessibleName());
    add->addWidget(m_addField, 1);
    m_addButton = new QPushButton(tr("Add Required"));
    m_addButton->setObjectName(QStringLiteral("addRequired"));
    m_addButton->setAccessibleName(m_addButton->text());
    m_addButton->setAutoDefault(false);
    add->addWidget(m_addButton);
    column->addLayout(add);

    m_summary = viewkit::text(QString(), TextStyle::caption, ColorRole::secondary);
    m_summary->setObjectName(QStringLiteral("requiredSummary"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    outer->addWidget(block);

    // The return value of refreshServices is not used here.
    connect(m_refreshServices, &QPushButton::clicked, this,
            [this] { (void)m_state->refreshServices(); });
    connect(m_showUninstalled, &QCheckBox::toggled, m_state, &SettingsState::setShowUninstalled);
    connect(m_addField, &QLineEdit::textEdited, m_state, &SettingsState::setNewRequiredService);
    // Enter in the field and the button both add the name held in the state.
    connect(m_addField, &QLineEdit::returnPressed, m_state, &SettingsState::addRequiredService);
    connect(m_addButton, &QPushButton::clicked, m_state, &SettingsState::addRequiredService);
}

// Fits the settings area on every show, and on the first shown event that is not spontaneous sets
// up the window fitting.
void SettingsView::showEvent(QShowEvent* event)
{
    // The base class runs first, so the widget is polished before sizes are read.
    QWidget::showEvent(event);
    // Polished and in its final font only now.
    fitSettingsArea();
    // Once per window: a restore from minimised is not an opening.
    if (!m_shownOnce && !event->spontaneous()) {
        // A spontaneous show, such as restoring from minimised, never counts as the first.
        m_shownOnce = true;
        // The state is told once that the window opened.
        m_state->shown();
        // In a window of its own: it must fit the screen it opens on. Sized before it is
        // mapped, and again once the window manager has framed it.
        if (QWidget* top = window(); top != this) {
            // The top window's own minimum is recorded once, so later fits bound the original
            // minimum and not one already shrunk.
            m_wantedMinimum = top->minimumSize();
            // The filter on the top widget sees its Close events; the one on the QWindow sees
            // Expose events.
            top->installEventFilter(this);
            if (QWindow* handle = top->windowHandle())
                handle->installEventFilter(this);
            // The first fit runs before the window is mapped, with estimated frame margins.
            fitWindowToScreen();
        }
    }
}

// Bounds the top window's minimum and size to the screen's available area less its frame, and
// moves a visible window back onto the screen.
void SettingsView::fitWindowToScreen()
{
    QWidget* top = window();
    const QScreen* screen = top->screen();
    // No screen means no geometry to fit.
    if (!screen)
        return;
    // The available geometry already excludes panels and docks.
    const QRect available = screen->availableGeometry();
    QMargins frame;
    // Real frame margins exist only once the window is visible and framed.
    if (QWindow* handle = top->windowHandle(); handle && top->isVisible())
        frame = handle->frameMargins();
    // Before the window manager framed the window: room for a title bar and borders.
    if (frame.isNull())
        frame = QMargins(4, 4 * fontMetrics().height(), 4, 4);
    // With 1366x738 available and a font height of 16, the fallback frame is 4, 64, 4, 4, so the
    // room is 1358x670.
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // With a recorded minimum of 900x800 in that room, the new minimum becomes 900x670.
    const QSize wanted = m_wantedMinimum.isValid() ? m_wantedMinimum : top->minimumSize();
    // boundedTo takes the smaller of each dimension, so a minimum that already fits stays as it
    // is.
    top->setMinimumSize(wanted.boundedTo(room));
    // The current size is bounded the same way, so the window cannot stay taller than the room.
    top->resize(top->size().boundedTo(room));
    // Only a visible window has a frame geometry worth checking.
    if (!top->isVisible())
        return;
    // Placed partly off the screen by a window manager that does not keep windows inside.
    QRect outer = top->frameGeometry();
    // Each axis moves in by the overhang on one side. With the frame's left edge at -20 and the
    // available left at 0, x shifts by +20; with its bottom 30 px past the available bottom, y
    // shifts by -30.
    const QPoint shift(std::max(0, available.left() - outer.left()) -
                           std::max(0, outer.right() - available.right()),
                       std::max(0, available.top() - outer.top()) -
                           std::max(0, outer.bottom() - available.bottom()));
    // A null shift means the window is already inside, and it is not moved.
    if (!shift.isNull())
        top->move(top->pos() + shift);
}

// Refits once after the first real expose, and puts a user close through the discard question.
bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* top = window();
    // m_fittedFramed makes this a single refit, on the first expose after the window manager has
    // framed the window.
    if (watched == top->windowHandle() && event->type() == QEvent::Expose && !m_fittedFramed &&
        top->windowHandle()->isExposed()) {
        m_fittedFramed = true;
        // Deferred with a zero timer, so the fit runs after the expose has been handled and the
        // frame margins are known.
        QTimer::singleShot(0, this, &SettingsView::fitWindowToScreen);
    } else if (watched == top && event->type() == QEvent::Close && event->spontaneous()) {
        // Only a spontaneous close, from the window manager, is questioned. The close() from
        // keyPressEvent is not, and it only happens when nothing is unsaved.
        if (!mayDiscardDraft()) {
            event->ignore();
            return true;
        }
    }
    // Everything else passes to the base class untouched.
    return QWidget::eventFilter(watched, event);
}

// Escape is handled only when the view sits inside another window.
void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window only while nothing would be lost.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        window() != this) {
        // Unsynced text counts as unsaved, so Escape does not close over a paste not yet in the
        // draft.
        takeFieldTexts();
        // With unsaved edits, nothing happens and nothing is asked; the user has to save, or close
        // the window some other way.
        if (!m_state->hasUnsavedEdits())
            window()->close();
        // Accepted either way, so Escape does not reach the parent window.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Starts an ssh config lookup for a host, ignoring a repeat of the last host and any host that
// isQueryable rejects.
void SettingsView::lookUpSshConfig(const QString& host)
{
    // m_lookedUp is cleared when the draft changes, so the same host is looked up again for a new
    // draft.
    if (host == m_lookedUp || !SshConfigQuery::isQueryable(host))
        return;
    m_lookedUp = host;
    // Each lookup takes a new number. If "a" gets 3 and then "b" gets 4, the reply for 3 is
    // dropped.
    const quint64 lookup = ++m_lookup;
    // The view is the context, so a reply arriving after the view is gone is not delivered.
    SshConfigQuery::query(m_state->monitor().runner().executable(), host, this,
                          [this, lookup, host](std::optional<SshConfiguredOptions> options) {
                              // A later pick or another draft has taken its place.
                              if (lookup != m_lookup || !options)
                                  return;
                              // A failed query gives nullopt and changes nothing.
                              applySshConfig(host, *options);
                          });
}

// Writes config values into the draft for the fields that may take them, and resets fields it
// filled before when the config no longer sets them.
void SettingsView::applySshConfig(const QString& host, const SshConfiguredOptions& options)
{
    // The host may have been edited since the query began; a reply for another host is ignored.
    if (m_state->draft().host != host)
        return;
    // A default-constructed profile gives each field's default, which counts as not set by the
    // user.
    const ServerProfile fresh;
    const struct
    {
        QLineEdit* edit;
        QString ServerProfile::*member;
        QString value;
    } fills[] = {{m_user, &ServerProfile::user, options.user},
                 {m_port, &ServerProfile::port, options.port},
                 {m_keyFile, &ServerProfile::keyFile, options.keyFile}};
    // All three fields are changed on one copy, so the state sees one setDraft.
    ServerProfile draft = m_state->draft();
    for (const auto& fill : fills) {
        // Only what the configuration sets for this host, and never over what the user typed
        // or a value of the stored profile's own.
        const QString current = draft.*fill.member;
        // A field is replaceable when an earlier config fill set it, when it is empty, or when it
        // still holds its default.
        const bool replaceable =
            m_fromConfig.contains(fill.edit) || current.isEmpty() || current == fresh.*fill.member;
        // A typed field is never overwritten, even when empty, and a value the stored profile
        // holds that differs from the default stays.
        if (fill.value.isEmpty() || m_typed.contains(fill.edit) || !replaceable) {
            // When the config stops setting a field it filled, the field goes back to its default
            // and loses its note.
            if (m_fromConfig.contains(fill.edit) && fill.value.isEmpty()) {
                draft.*fill.member = fresh.*fill.member;
                m_fromConfig.remove(fill.edit);
            }
            continue;
        }
        // The edit widget is not touched here; the render caused by setDraft shows the new value.
        draft.*fill.member = fill.value;
        m_fromConfig.insert(fill.edit);
    }
    // The draft is set before the notes are rendered, so renderConfigNotes sees the draft's
    // current id.
    m_state->setDraft(draft);
    // Shows a note under each field now in m_fromConfig and hides the rest.
    renderConfigNotes();
}

// Shows the running text, the outcome of the last test, or nothing, and its hint.
void SettingsView::renderTest()
{
    const SettingsState& state = *m_state;
    // Disabled while a test runs, so only one runs at a time from here.
    m_test->setEnabled(!state.testRunning());
    const std::optional<ProbeOutcome>& outcome = state.testOutcome();
    QString text;
    QString hint;
    // The running text keeps the secondary colour; only an outcome changes it.
    ColorRole role = ColorRole::secondary;
    if (state.testRunning()) {
        text = settingstexts::testRunningText();
    } else if (outcome) {
        text = settingstexts::testOutcomeText(*outcome, state.draft(), state.testEnded(),
                                              state.monitor().now());
        // A test run that answered reads as healthy, one that failed as critical.
        role = color(outcome->error ? HealthStatus::fail : HealthStatus::ok);
        // The hint is shown only with an error.
        if (outcome->error && outcome->hint)
            hint = *outcome->hint;
    }
    // An empty text clears the label, and it is then hidden below.
    m_testOutcome->setError(text);
    // setTextColor runs only when the label's colorRole property names another role.
    if (m_testOutcome->property("colorRole").toString() != colorRoleName(role))
        viewkit::setTextColor(m_testOutcome, role);
    // Hidden when there is neither a running test nor an outcome.
    m_testOutcome->setVisible(!text.isEmpty());
    if (m_testHint->text() != hint)
        m_testHint->setText(hint);
    m_testHint->setVisible(!hint.isEmpty());
}

// Clears the note bookkeeping when another draft is shown, then shows the notes of the fields
// filled from config.
void SettingsView::renderConfigNotes()
{
    // A note belongs to one draft: another server or a new one starts without any.
    if (m_notesFor != m_state->draft().id) {
        // The typed and filled sets, the last looked-up host and any lookup in flight all belong
        // to the previous draft.
        m_notesFor = m_state->draft().id;
        m_typed.clear();
        m_fromConfig.clear();
        m_lookedUp.clear();
        // The increment makes a pending reply's number stale, so applySshConfig is not called for
        // the old draft.
        ++m_lookup;
    }
    // Each note row is visible exactly when its field is in m_fromConfig.
    for (auto it = m_configNotes.cbegin(); it != m_configNotes.cend(); ++it)
        m_form->setRowVisible(it.value(), m_fromConfig.contains(it.key()));
}

// Rewrites every widget from the state. The order below is needed; see the notes on the calls.
void SettingsView::render()
{
    const SettingsState& state = *m_state;
    const ServerProfile& draft = state.draft();
    // A new alert source gets its own title; an existing one uses editorTitle like any stored
    // server.
    m_title->setText(state.editsAlertSource() && !state.editingID()
                         ? tr("Add an Alertmanager")
                         : settingstexts::editorTitle(state.editingID()));
    // Remove and Duplicate need a stored profile being edited.
    m_remove->setEnabled(state.editingID().has_value());
    m_duplicate->setEnabled(state.editingID().has_value());
    // Runs before renderKind, which hides every note again for an alert source.
    renderConfigNotes();
    // Drives both the visible marker and Save's accessible description.
    const bool unsaved = state.hasUnsavedEdits();
    m_unsaved->setVisible(unsaved);
    m_save->setAccessibleDescription(unsaved ? settingstexts::unsavedMarker() : QString());
    // The undo line follows the state's removed profile; its text is set only when there is one.
    m_undoLine->setVisible(state.removed().has_value());
    if (state.removed()) {
        const QString line = settingstexts::removedLine(state.removed()->profile.name);
        m_undoText->setText(line);
        m_undoText->setToolTip(viewkit::plainToolTip(line));
    }
    // The switch is set from the state, so a change the state makes elsewhere shows here.
    setCheckedIfOther(m_askDiscard, state.askBeforeDiscarding());

    // Row visibility first, then values, so the fields filled below are in their final rows.
    renderKind();
    // Field texts change only where they differ, so the field being typed in keeps its cursor.
    setTextIfOther(m_name, draft.name);
    setTextIfOther(m_host, draft.host);
    setTextIfOther(m_user, draft.user);
    setTextIfOther(m_port, draft.port);
    setTextIfOther(m_keyFile, draft.keyFile);
    setTextIfOther(m_command, draft.remoteCommand);
    setCheckedIfOther(m_enabled, draft.enabled);
    setCheckedIfOther(m_discover, draft.discoverServices);

    // A new, unsaved profile has no id for the monitor to refresh.
    m_refreshServices->setEnabled(state.editingID().has_value());
    setCheckedIfOther(m_showUninstalled, state.showUninstalled());
    setTextIfOther(m_addField, state.newRequiredService());
    // canAddRequiredService decides whether the button is enabled; the name itself is marked by
    // renderMarks.
    m_addButton->setEnabled(state.canAddRequiredService());
    // An empty list gives an empty summary, which is hidden.
    const QString summary = settingstexts::requiredSummary(draft.requiredServices);
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    renderServices();

    // The validation text follows the state and is hidden when empty.
    m_validation->setText(state.validation());
    m_validation->setVisible(!state.validation().isEmpty());
    // Alert sources are not reached by ssh, so they get no ssh note.
    const QString note = state.editsAlertSource() ? QString() : settingstexts::sshNote(draft);
    if (m_sshNote->text() != note)
        m_sshNote->setText(note);
    m_sshNote->setVisible(!note.isEmpty());

    // The interval picker may gain or lose an entry for a stored value not among the choices.
    renderInterval();
    // Set only when different and with signals blocked, so the render does not store the value
    // again.
    if (m_maxRuns->value() != state.maxConcurrentRuns()) {
        const QSignalBlocker block(m_maxRuns);
        m_maxRuns->setValue(int(state.maxConcurrentRuns()));
    }
    // A value above the spin box's 3650 is shown as 3650; with signals blocked the stored value
    // stays as it is.
    if (m_keepDays->value() != state.historyKeepDays()) {
        const QSignalBlocker block(m_keepDays);
        m_keepDays->setValue(int(std::min<qint64>(state.historyKeepDays(), m_keepDays->maximum())));
    }
    // Field marks follow the state's invalid fields and the add field's name check.
    renderMarks();
    // Selectable: a copied selection must not carry a server's control characters.
    m_lastError->setError(state.lastError());
    // Visibility follows the full text, not what the label shows of it.
    m_lastError->setVisible(!m_lastError->fullText().isEmpty());
    // isVisibleTo(this) is false while the error label is hidden, so the hint goes with the error.
    const QString hint = m_lastError->isVisibleTo(this) ? state.lastHint() : QString();
    if (m_lastHint->text() != hint)
        m_lastHint->setText(hint);
    m_lastHint->setVisible(!hint.isEmpty());
    // The test outcome, notifications switch and alert controls come after the form.
    renderTest();
    setCheckedIfOther(m_notifications, state.notifications());
    renderAlerts();
    // Runs last, after any model change has been rendered, so the edited row ends up selected.
    syncSelection();
}

// Switches the form between a server and an alert source: hides the ssh rows, the service block
// and Test, renames the host field, and shows the token rows.
void SettingsView::renderKind()
{
    const SettingsState& state = *m_state;
    // An alert source draft when true.
    const bool entry = state.editsAlertSource();
    // setRowVisible on a field hides its label too.
    for (QWidget* sshOnly : {static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_port),
                             static_cast<QWidget*>(m_keyFile), static_cast<QWidget*>(m_command),
                             static_cast<QWidget*>(m_discover)})
        m_form->setRowVisible(sshOnly, !entry);
    // For alert sources every ssh config note is hidden, whatever renderConfigNotes decided just
    // before.
    if (entry)
        for (QLabel* note : std::as_const(m_configNotes))
            m_form->setRowVisible(note, false);
    // Services come from the health agent, which alert sources do not run.
    m_serviceBlock->setVisible(!entry);
    m_test->setVisible(!entry);
    // The host field doubles as the URL field.
    const QString hostTitle = entry ? tr("Alertmanager URL") : tr("Host / SSH alias");
    // Compared first, so the accessible name and placeholder change only when the kind changes.
    if (m_hostLabel->text() != hostTitle) {
        m_hostLabel->setText(hostTitle);
        m_host->setAccessibleName(hostTitle);
        // Only alert sources get an example placeholder.
        m_host->setPlaceholderText(entry ? QStringLiteral("https://alertmanager.example:9093")
                                         : QString());
    }
    // The token row needs both an alert source and a state that can store tokens.
    const bool token = entry && state.canStoreTokens();
    m_form->setRowVisible(m_token, token);
    // The field follows the state's token draft and is cleared when that draft is empty.
    if (m_token->text() != state.tokenDraft())
        m_token->setText(state.tokenDraft());
    // The note is shown only with the token row.
    const QString note = token ? state.tokenNote() : QString();
    if (m_tokenNote->text() != note)
        m_tokenNote->setText(note);
    // Red while the state reports the token failed, secondary otherwise.
    viewkit::setTextColor(m_tokenNote, state.tokenFailed() ? ColorRole::red : ColorRole::secondary);
    m_form->setRowVisible(m_tokenNote, !note.isEmpty());
    // The plain http warning follows the state's own flag.
    m_form->setRowVisible(m_httpWarning, state.warnsPlainHttp());
}

// Rebuilds the picker only when its entries change, then selects the stored interval.
void SettingsView::renderInterval()
{
    // The blocker spans clear, addItem and setCurrentIndex, each of which may emit index changes.
    const QSignalBlocker block(m_interval);
    // A stored 20 gives 1, 5, 10, 15, 20, 30, and the picker gains a "20 min" entry.
    const QList<qint64> entries = settingstexts::intervalEntries(m_state->interval());
    // Unchanged entries skip the rebuild, so an open popup is not reset.
    if (entries != m_intervalEntries) {
        m_interval->clear();
        for (const qint64 minutes : entries)
            m_interval->addItem(settingstexts::intervalLabel(minutes),
                                QVariant::fromValue(minutes));
        m_intervalEntries = entries;
    }
    // indexOf finds the stored value, which intervalEntries always includes.
    m_interval->setCurrentIndex(int(entries.indexOf(m_state->interval())));
}

// Shows the monitor's settings write error, or hides the label.
void SettingsView::renderSaveError()
{
    const QString error = m_state->monitor().settingsSaveError();
    // An empty error gives an empty text, and the label is hidden.
    const QString text = error.isEmpty() ? QString() : settingsSaveErrorText(error);
    if (m_saveError->text() != text)
        m_saveError->setText(text);
    m_saveError->setVisible(!text.isEmpty());
}

// Shows why the server list could not be read, and where a copy was kept.
void SettingsView::renderServerListError()
{
    const ServerMonitor& monitor = m_state->monitor();
    QString text = monitor.serverListError();
    const QString copy = monitor.serverListCopyPath();
    // The extra sentence appears only when there is both an error and a copy path.
    if (!text.isEmpty() && !copy.isEmpty())
        text += tr("\nA copy of it is kept beside the settings file.");
    if (m_listError->text() != text)
        m_listError->setText(text);
    // The tooltip holds the copy's path, and only in that same case.
    m_listError->setToolTip(text.isEmpty() || copy.isEmpty() ? QString()
                                                             : viewkit::plainToolTip(copy));
    m_listError->setVisible(!text.isEmpty());
}

// Marks each invalid form field and the add field: the label turns red, an icon appears and the
// accessible description names the problem.
void SettingsView::renderMarks()
{
    // Fields the state currently refuses.
    const QList<ProfileField> invalid = m_state->invalidFields();
    // The palette is captured before marking, so clearing a label's colour restores it from the
    // view's plain palette.
    const QPalette plain = palette();
    // Sets or clears one mark. The "invalid" property remembers the last state, so an unchanged
    // field costs nothing.
    auto mark = [&](QLineEdit* edit, QLabel* label, bool on, const QString& problem) {
        // A field that is already in the wanted state returns at once.
        if (edit->property("invalid").toBool() == on)
            return;
        // The property is set before the visual changes, so the next render sees the new state.
        edit->setProperty("invalid", on);
        edit->setAccessibleDescription(on ? problem : QString());
        if (label) {
            if (on)
                viewkit::setTextColor(label, ColorRole::red);
            else
                viewkit::clearTextColor(label, plain);
        }
        // The icon action is created once per edit and then only shown or hidden.
        QAction* action = m_marks.value(edit);
        // Its tooltip is set once at creation; the problem text depends only on the field, so it
        // stays correct.
        if (on && !action) {
            action = edit->addAction(
                symbols::icon(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::red),
                QLineEdit::TrailingPosition);
            action->setToolTip(problem);
            m_marks.insert(edit, action);
        }
        // Hidden rather than removed when the field becomes valid.
        if (action)
            action->setVisible(on);
    };
    // Every field with a ProfileField, with its label and its problem text.
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        mark(it.value(), m_fieldLabels.value(it.key()), invalid.contains(it.key()),
             settingstexts::fieldProblem(it.key()));
    // The add field has no label, so only its icon and description change.
    mark(m_addField, nullptr, m_state->serviceNameInvalid(), settingstexts::serviceNameMessage());
}

// Shows the services the state lists for the draft. The rows are rebuilt only when that list
// changes; otherwise only the Required switches are updated.
void SettingsView::renderServices()
{
    const QList<DiscoveredService> services = m_state->visibleServices();
    const QStringList& required = m_state->draft().requiredServices;
    // Only a stored server has a result in the monitor; a new draft has none.
    const std::optional<ServerResult> latest =
        m_state->editingID() ? m_state->monitor().result(*m_state->editingID()) : std::nullopt;
    // A report arrived and lists no services (or none at all: no systemd there): an answer.
    const bool agentFoundNone = latest && latest->report &&
                                (!latest->report->services || latest->report->services->isEmpty());
    // The text tells an agent that reported no services apart from not having any data yet.
    m_noServices->setText(settingstexts::noServicesText(agentFoundNone));
    // The note and the rows area are never both visible.
    m_noServices->setVisible(services.isEmpty());
    m_serviceArea->setVisible(!services.isEmpty());

    // On the first render with no services the lists compare equal but m_serviceRows is null, so
    // an empty rows widget is still built.
    if (services == m_shownServices && m_serviceRows) {
        for (QCheckBox* box : std::as_const(m_requiredSwitches))
            setCheckedIfOther(box, required.contains(box->property("service").toString()));
        return;
    }

    // The old rows may be inside the very click that caused this redraw; setWidget() would
    // delete them at once.
    if (QWidget* old = m_serviceArea->takeWidget()) {
        // Hidden now so it no longer shows, and deleted once control returns to the event loop.
        old->hide();
        old->deleteLater();
    }
    // Remembered so the next render can tell whether a rebuild is needed.
    m_shownServices = services;
    m_requiredSwitches.clear();

    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("serviceRows"));
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(6);
    // One 12 pt system font serves the names and sizes the status symbols.
    const QFont rowFont = textstyles::systemFont(12);
    for (const DiscoveredService& service : services) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("serviceRow"));
        row->setProperty("service", service.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* symbol = viewkit::symbol(serviceSymbol(service), serviceColor(service),
                                         viewkit::symbolSide(rowFont));
        symbol->setFixedWidth(20);
        symbol->setAlignment(Qt::AlignCenter);
        line->addWidget(symbol);
        QLabel* name = viewkit::text(service.name, rowFont);
        name->setObjectName(QStringLiteral("serviceName"));
        // A long name is cut at the row's end rather than widening the editor.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The tooltip shows the full name that the elided label may cut.
        name->setToolTip(viewkit::plainToolTip(service.name));
        line->addWidget(name, 1);
        QLabel* title = viewkit::text(service.title(), TextStyle::caption, ColorRole::secondary);
        title->setObjectName(QStringLiteral("serviceTitle"));
        line->addWidget(title);
        // A bare check box with no text, in the shared check style.
        auto* box = new QCheckBox;
        box->setStyle(m_checkStyle);
        box->setObjectName(QStringLiteral("requiredSwitch"));
        box->setProperty("service", service.name);
        // The label "Required" is not drawn, so the name says which service it is.
        box->setAccessibleName(tr("Required ") + service.name);
        box->setToolTip(viewkit::plainToolTip(settingstexts::requireTooltip(service.name)));
        // The initial state is set before the toggled connection exists, so it writes nothing.
        box->setChecked(required.contains(service.name));
        // Copied out of the loop variable for the capture below.
        const QString serviceName = service.name;
        // Each switch names its own service; a toggle goes to the state, and the render that
        // follows takes the fast path above.
        connect(box, &QCheckBox::toggled, this,
                [this, serviceName](bool on) { m_state->setRequired(serviceName, on); });
        line->addWidget(box);
        m_requiredSwitches.append(box);
        stack->addWidget(row);
    }
    // Non-null from now on, which lets later renders with the same services skip the rebuild.
    m_serviceRows = rows;
    m_serviceArea->setWidget(rows);
    // The height is the rows' size hint plus the frame on both sides.
    const int height = rows->sizeHint().height() + 2 * m_serviceArea->frameWidth();
    // Up to serviceListMaxHeight the list shows every row; past that it scrolls.
    m_serviceArea->setFixedHeight(std::min(height, serviceListMaxHeight));
    // The new switches must join the tab chain in their place.
    fixTabOrder();
}

// Makes the list's selection match the edited id, or clears it when nothing stored is edited.
void SettingsView::syncSelection()
{
    const std::optional<QUuid>& id = m_state->editingID();
    // After a drag move, indexOf finds the edited id at its new row.
    const QModelIndex wanted = id ? m_model->indexOf(*id) : QModelIndex();
    QItemSelectionModel* selection = m_list->selectionModel();
    const QModelIndexList current = selection->selectedIndexes();
    // Returns when the selection already matches, so no selection signals are emitted.
    if (wanted.isValid() ? (current.size() == 1 && current.first() == wanted) : current.isEmpty())
        return;
    // m_selecting makes listSelectionChanged ignore the change made here.
    m_selecting = true;
    if (wanted.isValid())
        selection->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
    else
        selection->clear();
    // Cleared straight after, since the selection signals are delivered within these calls.
    m_selecting = false;
}

// Turns a user's selection in the list into the edited id.
void SettingsView::listSelectionChanged()
{
    // Changes made by syncSelection are not the user's.
    if (m_selecting)
        return;
    // With single selection, the first index is the only one.
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        m_state->setEditingID(std::nullopt);
    else
        m_state->setEditingID(selected.first().data(ServerListModel::IdRole).value<QUuid>());
}

// Chains the tab order through the left column, the form, the service switches, the footer and the
// app settings.
void SettingsView::fixTabOrder()
{
    QList<QWidget*> order{m_list,           m_add,
                          m_remove,         m_duplicate,
                          m_import,         m_addAlertmanager,
                          m_name,           m_host,
                          m_token,          m_user,
                          m_port,           m_keyFile,
                          m_command,        m_enabled,
                          m_discover,       m_refreshServices,
                          m_showUninstalled};
    // The Required switches go between Show not installed and the add field, in list order.
    for (QCheckBox* box : std::as_const(m_requiredSwitches))
        order.append(box);
    order << m_addField << m_addButton << m_undo << m_newServer << m_test << m_save << m_interval
          << m_notifications << m_maxRuns << m_askDiscard << m_alertNameWhatFailed
          << m_alertRecovery << m_alertGroup << m_alertWarningToCritical << m_alertAfterFailures
          << m_alertAwaySummary << m_alertTrayIgnoresSnoozed << m_keepDays;
    // Each widget is chained to the one before it, building the whole order pairwise.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

} // namespace corvane
