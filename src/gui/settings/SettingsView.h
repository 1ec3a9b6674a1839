#pragma once

#include "gui/settings/SettingsState.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QAction;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStringListModel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class BoundedErrorLabel;
class CheckEdgeStyle;
struct SshConfiguredOptions;
class ProminentButton;
class ServerListModel;

// The content of the settings window: the server list on the left, the editor of one profile
// with its service block on the right, and the interval and notification settings below. It
// renders a SettingsState and forwards every user action to it.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int serverColumnWidth = 205;
    static constexpr int editorMinimumWidth = 460;
    static constexpr int serviceListMaxHeight = 190;

    // fleet: the fleet model the list shows (roles in FleetRoles); it outlives the view.
    SettingsView(ServerMonitor& monitor, QAbstractItemModel& fleet,
                 std::shared_ptr<TokenKeeper> tokens = {}, QWidget* parent = nullptr);
    ~SettingsView() override;

    [[nodiscard]] SettingsState& state() const { return *m_state; }
    [[nodiscard]] ServerListModel& serverModel() const { return *m_model; }
    [[nodiscard]] QListView* serverList() const { return m_list; }
    // The part that scrolls: the title, the form and the service block.
    [[nodiscard]] QScrollArea* editorArea() const { return m_editorArea; }
    // The part that never scrolls: the message and the actions; below them the app-wide
    // settings, which scroll on their own where the window is short.
    [[nodiscard]] QWidget* footer() const { return m_footer; }
    [[nodiscard]] QScrollArea* settingsArea() const { return m_settingsArea; }
    // Shrinks the window, and its minimum, to the screen's free area less the window frame.
    void fitWindowToScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildServerColumn(QVBoxLayout* column);
    void buildForm(QVBoxLayout* column);
    void buildServiceBlock(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* column);
    [[nodiscard]] QWidget* buildHistory();
    [[nodiscard]] QWidget* buildAlerts();
    void fitSettingsArea();
    void renderAlerts();
    QCheckBox* checkBox(const QString& title, const QString& objectName);
    void render();
    void renderMarks();
    void renderInterval();
    void renderSaveError();
    void renderServerListError();
    void saveClicked();
    void renderServices();
    void syncSelection();
    void listSelectionChanged();
    void fixTabOrder();
    void editDraft(const std::function<void(ServerProfile&)>& edit);
    void takeFieldTexts();
    // False when the user keeps the unsaved draft; asks only with the setting on.
    bool mayDiscardDraft();
    void startNewServer();
    void startNewAlertSource();
    // Shows the fields of the edited kind: ssh's, or an Alertmanager's URL and token.
    void renderKind();
    void lookUpSshConfig(const QString& host);
    void applySshConfig(const QString& host, const SshConfiguredOptions& options);
    void renderConfigNotes();
    void renderTest();
    void openImport();
    void showListMenu(const QPoint& at);

    SettingsState* m_state = nullptr;
    QSize m_wantedMinimum;
    bool m_fittedFramed = false;
    CheckEdgeStyle* m_checkStyle = nullptr;
    ServerListModel* m_model = nullptr;
    bool m_selecting = false;
    bool m_shownOnce = false;

    QLabel* m_listError = nullptr;
    QListView* m_list = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    QPushButton* m_duplicate = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_addAlertmanager = nullptr;
    QLabel* m_hostLabel = nullptr;
    QLineEdit* m_token = nullptr;
    QLabel* m_tokenNote = nullptr;
    QLabel* m_httpWarning = nullptr;
    QWidget* m_serviceBlock = nullptr;
    QStringListModel* m_aliasList = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_keyFile = nullptr;
    QLineEdit* m_command = nullptr;
    QFormLayout* m_form = nullptr;
    QList<std::pair<QLineEdit*, QString ServerProfile::*>> m_bindings;
    // Fields typed into since this draft was loaded, and those ~/.ssh/config filled.
    QSet<QLineEdit*> m_typed;
    QHash<QLineEdit*, QLabel*> m_configNotes;
    QSet<QLineEdit*> m_fromConfig;
    QUuid m_notesFor;
    QString m_lookedUp;
    quint64 m_lookup = 0;
    QMap<ProfileField, QLineEdit*> m_fields;
    QMap<ProfileField, QLabel*> m_fieldLabels;
    QHash<QLineEdit*, QAction*> m_marks;
    BoundedErrorLabel* m_lastError = nullptr;
    QLabel* m_lastHint = nullptr;
    QPushButton* m_test = nullptr;
    BoundedErrorLabel* m_testOutcome = nullptr;
    QLabel* m_testHint = nullptr;
    QCheckBox* m_enabled = nullptr;
    QCheckBox* m_discover = nullptr;
    QPushButton* m_refreshServices = nullptr;
    QCheckBox* m_showUninstalled = nullptr;
    QScrollArea* m_serviceArea = nullptr;
    QLabel* m_noServices = nullptr;
    QPointer<QWidget> m_serviceRows;
    QList<DiscoveredService> m_shownServices;
    QList<QCheckBox*> m_requiredSwitches;
    QLineEdit* m_addField = nullptr;
    QPushButton* m_addButton = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_validation = nullptr;
    QLabel* m_sshNote = nullptr;
    QLabel* m_saveError = nullptr;
    QScrollArea* m_editorArea = nullptr;
    QWidget* m_footer = nullptr;
    QPushButton* m_newServer = nullptr;
    QLabel* m_unsaved = nullptr;
    QWidget* m_undoLine = nullptr;
    QLabel* m_undoText = nullptr;
    QPushButton* m_undo = nullptr;
    QCheckBox* m_askDiscard = nullptr;
    ProminentButton* m_save = nullptr;
    QComboBox* m_interval = nullptr;
    QList<qint64> m_intervalEntries;
    QSpinBox* m_maxRuns = nullptr;
    QCheckBox* m_notifications = nullptr;
    QScrollArea* m_settingsArea = nullptr;
    QWidget* m_generalSettings = nullptr;
    QCheckBox* m_alertNameWhatFailed = nullptr;
    QCheckBox* m_alertRecovery = nullptr;
    QCheckBox* m_alertGroup = nullptr;
    QCheckBox* m_alertWarningToCritical = nullptr;
    QSpinBox* m_alertAfterFailures = nullptr;
    QCheckBox* m_alertTrayIgnoresSnoozed = nullptr;
    QCheckBox* m_alertAwaySummary = nullptr;
    QSpinBox* m_keepDays = nullptr;
};

} // namespace corvane
