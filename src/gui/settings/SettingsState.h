#pragma once

#include "gui/settings/SettingsTexts.h"

#include "monitor/AlertCenter.h"
#include "monitor/ServerProbe.h"
#include "records/HealthReport.h"
#include "records/ServerProfile.h"
#include "sources/TokenKeeper.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class ServerMonitor;

// The settings window's working state: a draft of one profile and the window's copies of the
// monitor's settings, with the handlers that run when they change. It holds no widget, so every
// rule of the window can be tested without one; the view renders it and calls into it.
// Setters run their change handler only when the value differs.
class SettingsState : public QObject
{
    Q_OBJECT

public:
    // Without a token keeper, Alertmanager entries are edited without a token.
    explicit SettingsState(ServerMonitor& monitor, std::shared_ptr<TokenKeeper> tokens = {},
                           QObject* parent = nullptr);

    [[nodiscard]] ServerMonitor& monitor() const { return m_monitor; }

    [[nodiscard]] const ServerProfile& draft() const { return m_draft; }
    void setDraft(const ServerProfile& draft);
    [[nodiscard]] const std::optional<QUuid>& editingID() const { return m_editingID; }
    void setEditingID(const std::optional<QUuid>& id);
    // What a refused save, test or service addition says; empty when nothing was refused.
    [[nodiscard]] QString validation() const;
    // The fields the shown message is about; they follow the draft as it is edited.
    [[nodiscard]] QList<ProfileField> invalidFields() const;
    [[nodiscard]] bool serviceNameInvalid() const;
    // The edited server's last error; empty for a new profile or a server whose refresh worked.
    [[nodiscard]] QString lastError() const;
    // What to do about that error, one line; empty when none applies.
    [[nodiscard]] QString lastHint() const;
    [[nodiscard]] qint64 interval() const { return m_interval; }
    void setInterval(qint64 minutes);
    [[nodiscard]] bool notifications() const { return m_notifications; }
    void setNotifications(bool on);
    [[nodiscard]] qint64 maxConcurrentRuns() const { return m_maxConcurrentRuns; }
    void setMaxConcurrentRuns(qint64 runs);
    [[nodiscard]] qint64 historyKeepDays() const { return m_historyKeepDays; }
    void setHistoryKeepDays(qint64 days);
    // The alert settings, copied from the monitor when shown and written to it on every change.
    [[nodiscard]] const AlertSettings& alerts() const { return m_alerts; }
    void setAlerts(const AlertSettings& settings);
    [[nodiscard]] const QString& newRequiredService() const { return m_newRequiredService; }
    void setNewRequiredService(const QString& text);
    [[nodiscard]] bool showUninstalled() const { return m_showUninstalled; }
    void setShowUninstalled(bool on);
    [[nodiscard]] bool askBeforeDiscarding() const { return m_askBeforeDiscarding; }
    void setAskBeforeDiscarding(bool on);

    // Whether the draft differs from the stored profile, or for a new one from a fresh profile.
    [[nodiscard]] bool hasUnsavedEdits() const;

    // The server removed last while this window is open, and where it stood in the list.
    struct Removed
    {
        ServerProfile profile;
        qsizetype position = 0;
    };
    [[nodiscard]] const std::optional<Removed>& removed() const { return m_removed; }
    // Puts the removed server back where it stood, with its id, and edits it.
    void undoRemove();
    // Stores a copy of the profile under a fresh id, right after it, and edits the copy.
    void duplicate(const QUuid& id);
    // Stores the profiles after the others and edits the first of them.
    void importProfiles(const QList<ServerProfile>& profiles);

    // Each time the window opens: copy the monitor's settings and selection.
    void shown();
    // A fresh default profile in the draft; nothing reaches the monitor.
    void newProfile();
    // A fresh Alertmanager entry in the draft, the same way.
    void newAlertSource();
    [[nodiscard]] bool editsAlertSource() const { return m_draft.kind == SourceKind::alertmanager; }
    [[nodiscard]] bool canStoreTokens() const { return m_tokens != nullptr; }
    // A token typed for the edited entry, stored with the next save; never read back from where
    // it is kept.
    [[nodiscard]] const QString& tokenDraft() const { return m_tokenDraft; }
    void setTokenDraft(const QString& token);
    // Where the edited entry's token is kept, or why it could not be stored; empty without one.
    [[nodiscard]] QString tokenNote() const;
    [[nodiscard]] bool tokenFailed() const { return !m_tokenError.isEmpty(); }
    // The draft's URL is plain http while a token goes with it.
    [[nodiscard]] bool warnsPlainHttp() const;
    // Removes the edited profile at once, then edits the list's first profile.
    void removeEdited();
    // Reorders the monitor's list at once; positions count in the list before the move.
    void move(const QList<qsizetype>& from, qsizetype to);
    // Checks the draft and hands it to the monitor; false, with the form's message, if it fails.
    bool save();

    // Services shown for the edited profile: the stored profile's report and placeholders,
    // filtered by the draft's required names and the "not installed" switch.
    [[nodiscard]] QList<DiscoveredService> visibleServices() const;
    void setRequired(const QString& name, bool required);
    [[nodiscard]] bool canAddRequiredService() const;
    void addRequiredService();
    // Probes the stored profile (not the draft); finishes at once while nothing is edited.
    QCoro::Task<> refreshServices();

    // Runs the draft as it is, once, beside the monitor: nothing is stored and no result of the
    // monitor changes. A draft the form refuses is not run; its message is shown instead.
    void testConnection();
    [[nodiscard]] bool testRunning() const { return m_testRunning; }
    // The latest test's outcome while the draft is the one tested, and when it ended.
    [[nodiscard]] const std::optional<ProbeOutcome>& testOutcome() const { return m_testOutcome; }
    [[nodiscard]] const QDateTime& testEnded() const { return m_testEnded; }
    // Where a test run hands its outcome; one for an older draft is dropped.
    void testFinished(quint64 run, const ProbeOutcome& outcome);

Q_SIGNALS:
    // Any field of this state changed.
    void changed();

private:
    // What the last save, test or service addition was refused for, until it is mended.
    enum class Refusal
    {
        none,
        profile,
        serviceName,
        alertUrl
    };

    void setRefusal(Refusal refusal);
    // The draft changed: an outcome or a run under way is about another one.
    void forgetTest();
    // The edited entry's token: where it is kept, read again when another is edited.
    void readTokenPlace();
    // The servers come before the Alertmanager entries: a server just added last moves up.
    void moveLastBeforeEntries();
    // The fresh draft a new profile of this kind starts from.
    [[nodiscard]] ServerProfile freshDraft(SourceKind kind) const;

    ServerMonitor& m_monitor;
    std::shared_ptr<TokenKeeper> m_tokens;
    ServerProfile m_draft;
    QString m_tokenDraft;
    std::optional<TokenPlace> m_tokenPlace;
    QString m_tokenError;
    std::optional<QUuid> m_editingID;
    Refusal m_refusal = Refusal::none;
    qint64 m_interval = settingsDefault::interval;
    bool m_notifications = settingsDefault::notifications;
    AlertSettings m_alerts;
    qint64 m_maxConcurrentRuns;
    qint64 m_historyKeepDays;
    QString m_newRequiredService;
    bool m_showUninstalled = false;
    bool m_askBeforeDiscarding = settingsDefault::askBeforeDiscardingEdits;
    std::optional<Removed> m_removed;
    quint64 m_testRun = 0;
    bool m_testRunning = false;
    std::optional<ProbeOutcome> m_testOutcome;
    QDateTime m_testEnded;
};

} // namespace corvane
