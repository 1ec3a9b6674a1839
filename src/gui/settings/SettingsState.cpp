/*
 * Keeps the settings window's state between the view and the ServerMonitor: a profile draft edited
 * locally, the window's copies of the monitor's global settings, a token draft, the current
 * refusal, a connection test and the last removed profile. The global setters write through to the
 * monitor at once, and several of them read back the value the monitor kept. Draft edits stay
 * local until save() checks them and stores them. setEditingID loads the stored profile and resets
 * the refusal, the token fields and the test, so callers that set their own values must do so
 * after calling it. Every change emits changed() so the view can redraw.
 */
#include "gui/settings/SettingsState.h"

#include "gui/settings/SettingsTexts.h"

#include "monitor/ServerMonitor.h"
#include "records/AlertSource.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// An already finished task, so refreshServices can return something awaitable when nothing is
// edited.
QCoro::Task<> nothing()
{
    co_return;
}

// The runner is a copy, so the run keeps what it needs even if the window or the monitor goes.
QCoro::Task<> runTest(QPointer<SettingsState> state, SSHRunner runner, ServerProfile profile,
                      quint64 run)
{
    const ProbeOutcome outcome = co_await probeServer(runner, std::move(profile));
    // The QPointer becomes null once the state is destroyed, so a probe that outlives the window
    // delivers nothing.
    if (state)
        state->testFinished(run, outcome);
}

} // namespace

SettingsState::SettingsState(ServerMonitor& monitor, std::shared_ptr<TokenKeeper> tokens,
                             QObject* parent)
    : QObject(parent), m_monitor(monitor), m_tokens(std::move(tokens)),
      m_alerts(monitor.alerts().settings()), m_maxConcurrentRuns(monitor.maxConcurrentRuns()),
      m_historyKeepDays(monitor.historyKeepDays())
{
}

void SettingsState::setDraft(const ServerProfile& draft)
{
    // An equal draft keeps the test outcome and emits nothing.
    if (m_draft == draft)
        return;
    m_draft = draft;
    forgetTest();
    Q_EMIT changed();
}

void SettingsState::forgetTest()
{
    // Bumping the run number makes any probe still under way stale: a run started as 4 that
    // finishes after an edit raised the number to 5 is dropped by testFinished.
    ++m_testRun;
    m_testRunning = false;
    m_testOutcome.reset();
}

void SettingsState::testConnection()
{
    // The test runs ssh; an Alertmanager entry is tried by its first refresh.
    if (m_testRunning || editsAlertSource())
        return;
    if (!formProblems(m_draft).isEmpty()) {
        setRefusal(Refusal::profile);
        return;
    }
    // forgetTest comes first so the new run gets its own number, which is then handed to runTest
    // along with copies of the runner and the draft.
    forgetTest();
    m_testRunning = true;
    setRefusal(Refusal::none);
    // The view learns that a test is running before the probe starts. The run is not awaited, and
    // its outcome comes back through testFinished.
    Q_EMIT changed();
    (void)runTest(this, m_monitor.runner(), m_draft, m_testRun);
}

void SettingsState::testFinished(quint64 run, const ProbeOutcome& outcome)
{
    if (run != m_testRun)
        return;
    m_testRunning = false;
    m_testOutcome = outcome;
    // The end time comes from the monitor's clock, not from the system time.
    m_testEnded = m_monitor.now();
    Q_EMIT changed();
}

void SettingsState::setEditingID(const std::optional<QUuid>& id)
{
    if (m_editingID == id)
        return;
    m_editingID = id;
    if (id) {
        // If the id is not among the stored profiles, the draft stays as it was.
        if (const std::optional<ServerProfile> found = m_monitor.profile(*id))
            m_draft = *found;
    }
    m_refusal = Refusal::none;
    m_newRequiredService.clear();
    m_tokenDraft.clear();
    m_tokenError.clear();
    // Runs after the draft is loaded, because whether a place is read depends on the draft's kind.
    readTokenPlace();
    forgetTest();
    Q_EMIT changed();
}

void SettingsState::readTokenPlace()
{
    m_tokenPlace.reset();
    // Only an edited Alertmanager entry, with a token keeper present, has a place; a new entry has
    // none.
    if (m_tokens && m_editingID && editsAlertSource())
        m_tokenPlace = m_tokens->place(*m_editingID);
}

void SettingsState::setTokenDraft(const QString& token)
{
    if (m_tokenDraft == token)
        return;
    m_tokenDraft = token;
    Q_EMIT changed();
}

QString SettingsState::tokenNote() const
{
    // A failed store is reported in place of where the token is kept.
    if (!m_tokenError.isEmpty())
        return m_tokenError;
    return m_tokenPlace ? settingstexts::tokenPlaceText(*m_tokenPlace) : QString();
}

bool SettingsState::warnsPlainHttp() const
{
    if (!editsAlertSource())
        return false;
    // A token counts whether it was typed or is already stored.
    const bool token = !m_tokenDraft.isEmpty() || m_tokenPlace.has_value();
    return token &&
           trimFormText(m_draft.host).startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

ServerProfile SettingsState::freshDraft(SourceKind kind) const
{
    return kind == SourceKind::alertmanager ? profileOf(AlertSource()) : ServerProfile();
}

void SettingsState::setInterval(qint64 minutes)
{
    if (m_interval == minutes)
        return;
    m_interval = minutes;
    // Written to the monitor without being read back, unlike the settings below.
    m_monitor.setIntervalMinutes(minutes);
    Q_EMIT changed();
}

void SettingsState::setNotifications(bool on)
{
    if (m_notifications == on)
        return;
    m_notifications = on;
    m_monitor.setNotifications(on);
    Q_EMIT changed();
}

void SettingsState::setAlerts(const AlertSettings& settings)
{
    if (m_alerts == settings)
        return;
    m_monitor.alerts().setSettings(settings);
    // The monitor keeps the count within its range; the window shows what it kept.
    m_alerts = m_monitor.alerts().settings();
    Q_EMIT changed();
}

void SettingsState::setMaxConcurrentRuns(qint64 runs)
{
    if (m_maxConcurrentRuns == runs)
        return;
    m_monitor.setMaxConcurrentRuns(runs);
    // The copy takes the monitor's value, so the window shows what was stored rather than what was
    // asked for.
    m_maxConcurrentRuns = m_monitor.maxConcurrentRuns();
    Q_EMIT changed();
}

void SettingsState::setHistoryKeepDays(qint64 days)
{
    if (m_historyKeepDays == days)
        return;
    m_monitor.setHistoryKeepDays(days);
    m_historyKeepDays = m_monitor.historyKeepDays();
    Q_EMIT changed();
}

void SettingsState::setNewRequiredService(const QString& text)
{
    if (m_newRequiredService == text)
        return;
    m_newRequiredService = text;
    Q_EMIT changed();
}

void SettingsState::setShowUninstalled(bool on)
{
    if (m_showUninstalled == on)
        return;
    m_showUninstalled = on;
    Q_EMIT changed();
}

void SettingsState::setAskBeforeDiscarding(bool on)
{
    if (m_askBeforeDiscarding == on)
        return;
    m_askBeforeDiscarding = on;
    m_monitor.setAskBeforeDiscardingEdits(on);
    Q_EMIT changed();
}

bool SettingsState::hasUnsavedEdits() const
{
    if (m_editingID) {
        const std::optional<ServerProfile> stored = m_monitor.profile(*m_editingID);
        // If the edited profile has disappeared from the monitor, nothing counts as unsaved.
        return stored && (*stored != m_draft || !m_tokenDraft.isEmpty());
    }
    if (!m_tokenDraft.isEmpty())
        return true;
    ServerProfile fresh = freshDraft(m_draft.kind);
    // The draft's id is copied over so that only the fields the user edits are compared.
    fresh.id = m_draft.id;
    return m_draft != fresh;
}

void SettingsState::setRefusal(Refusal refusal)
{
    if (m_refusal == refusal)
        return;
    m_refusal = refusal;
    Q_EMIT changed();
}

QString SettingsState::validation() const
{
    switch (m_refusal) {
    case Refusal::profile:
        return settingstexts::formMessage();
    case Refusal::serviceName:
        return settingstexts::serviceNameMessage();
    case Refusal::alertUrl:
        return settingstexts::alertUrlMessage();
    case Refusal::none:
        break;
    }
    return {};
}

QList<ProfileField> SettingsState::invalidFields() const
{
    // A refused alert URL marks only the host field, where the URL is typed.
    if (m_refusal == Refusal::alertUrl)
        return {ProfileField::host};
    if (m_refusal != Refusal::profile)
        return {};
    return settingstexts::failingFields(m_draft);
}

bool SettingsState::serviceNameInvalid() const
{
    return m_refusal == Refusal::serviceName;
}

QString SettingsState::lastError() const
{
    if (!m_editingID)
        return {};
    return settingstexts::lastErrorText(m_monitor.result(*m_editingID));
}

QString SettingsState::lastHint() const
{
    if (!m_editingID)
        return {};
    const std::optional<ServerResult> result = m_monitor.result(*m_editingID);
    // A hint is given only when the result has both an error and a hint.
    return result && result->error && result->hint ? *result->hint : QString();
}

void SettingsState::shown()
{
    const qint64 stored = m_monitor.intervalMinutes();
    if (settingstexts::intervalChoices().contains(stored)) {
        setInterval(stored);
    } else if (m_interval != stored) {
        // A value the picker does not offer (written by hand) is shown, not written back: it
        // stays as stored until the user picks another.
        m_interval = stored;
        Q_EMIT changed();
    }
    setNotifications(m_monitor.notifications());
    // Copied, not written back, like the connections below.
    if (m_alerts != m_monitor.alerts().settings()) {
        m_alerts = m_monitor.alerts().settings();
        Q_EMIT changed();
    }
    if (m_askBeforeDiscarding != m_monitor.askBeforeDiscardingEdits()) {
        m_askBeforeDiscarding = m_monitor.askBeforeDiscardingEdits();
        Q_EMIT changed();
    }
    // Copied, not written back: showing the window stores nothing new.
    if (m_maxConcurrentRuns != m_monitor.maxConcurrentRuns()) {
        m_maxConcurrentRuns = m_monitor.maxConcurrentRuns();
        Q_EMIT changed();
    }
    if (m_historyKeepDays != m_monitor.historyKeepDays()) {
        m_historyKeepDays = m_monitor.historyKeepDays();
        Q_EMIT changed();
    }
    // setEditingID loads the stored profile only when the id changes; the setDraft that follows
    // covers the case where it does not.
    setEditingID(m_monitor.selectedID());
    // Also when the selection did not change: the window shows what the panel shows.
    if (const std::optional<ServerProfile> selected = m_monitor.selected())
        setDraft(*selected);
}

void SettingsState::newAlertSource()
{
    // setEditingID returns early when nothing was being edited, so the resets below are repeated
    // here rather than left to it.
    setEditingID(std::nullopt);
    m_draft = freshDraft(SourceKind::alertmanager);
    forgetTest();
    m_refusal = Refusal::none;
    m_tokenDraft.clear();
    m_tokenError.clear();
    m_tokenPlace.reset();
    Q_EMIT changed();
}

void SettingsState::newProfile()
{
    // As in newAlertSource, these resets are needed because setEditingID may return early.
    setEditingID(std::nullopt);
    m_draft = ServerProfile();
    forgetTest();
    m_refusal = Refusal::none;
    m_newRequiredService.clear();
    Q_EMIT changed();
}

void SettingsState::removeEdited()
{
    if (!m_editingID)
        return;
    const QList<ServerProfile>& before = m_monitor.servers();
    // Records where the profile stood so undoRemove can put it back there.
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before.at(i).id == *m_editingID)
            m_removed = Removed{before.at(i), i};
    // A removed entry's token would stay in the keyring with nothing to use it.
    if (m_tokens && editsAlertSource())
        (void)m_tokens->remove(*m_editingID);
    m_monitor.remove(*m_editingID);
    const QList<ServerProfile>& servers = m_monitor.servers();
    // Edits the first remaining profile, or nothing once the list is empty.
    setEditingID(servers.isEmpty() ? std::nullopt : std::optional<QUuid>(servers.first().id));
    Q_EMIT changed();
}

void SettingsState::undoRemove()
{
    if (!m_removed)
        return;
    // The pending undo is cleared first, so a second call does nothing.
    const Removed removed = *std::exchange(m_removed, std::nullopt);
    // Put back by another way meanwhile (an import, say): nothing to restore.
    if (m_monitor.profile(removed.profile.id)) {
        Q_EMIT changed();
        return;
    }
    m_monitor.save(removed.profile);
    // The code treats the saved profile as placed last and moves it up. Removed from position 1 of
    // [A,B,C]: [A,C] becomes [A,C,B] after the save, then moving index 2 to 1 gives [A,B,C]. The
    // min keeps the position valid if the list has since shrunk.
    const qsizetype last = m_monitor.servers().size() - 1;
    const qsizetype position = std::min(removed.position, last);
    if (position < last)
        m_monitor.move({last}, position);
    setEditingID(removed.profile.id);
    Q_EMIT changed();
}

void SettingsState::duplicate(const QUuid& id)
{
    const std::optional<ServerProfile> original = m_monitor.profile(id);
    if (!original)
        return;
    ServerProfile copy = *original;
    copy.id = QUuid::createUuid();
    copy.name = settingstexts::copyName(original->name);
    const QList<ServerProfile>& servers = m_monitor.servers();
    // Duplicating B in [A,B,C]: after is 1, the copy is added at 3 and then moved to 2, giving
    // [A,B,B',C].
    qsizetype after = servers.size() - 1;
    for (qsizetype i = 0; i < servers.size(); ++i)
        if (servers.at(i).id == id)
            after = i;
    m_monitor.save(copy);
    const qsizetype last = m_monitor.servers().size() - 1;
    if (after + 1 < last)
        m_monitor.move({last}, after + 1);
    // The copy's id is fresh, so setEditingID always goes through and emits changed().
    setEditingID(copy.id);
}

void SettingsState::moveLastBeforeEntries()
{
    const QList<ServerProfile>& all = m_monitor.servers();
    // In [S1,S2,E1,S3], the first entry is at 2 and the last index is 3, so S3 moves to 2. With no
    // entries, at equals the size and nothing moves.
    const auto firstEntry = std::find_if(all.cbegin(), all.cend(), [](const ServerProfile& p) {
        return p.kind == SourceKind::alertmanager;
    });
    const qsizetype last = all.size() - 1;
    const qsizetype at = firstEntry - all.cbegin();
    if (at < last)
        m_monitor.move({last}, at);
}

void SettingsState::importProfiles(const QList<ServerProfile>& profiles)
{
    for (const ServerProfile& profile : profiles) {
        m_monitor.save(profile);
        // Only ssh profiles are moved up; imported Alertmanager entries stay at the end.
        if (profile.kind == SourceKind::ssh)
            moveLastBeforeEntries();
    }
    if (!profiles.isEmpty())
        setEditingID(profiles.first().id);
}

void SettingsState::move(const QList<qsizetype>& from, qsizetype to)
{
    m_monitor.move(from, to);
}

bool SettingsState::save()
{
    const bool entry = editsAlertSource();
    // An Alertmanager entry needs a name and a URL; a missing name is reported first, as a profile
    // refusal.
    if (entry &&
        (trimFormText(m_draft.name).isEmpty() || !settingstexts::isAlertmanagerUrl(m_draft.host))) {
        setRefusal(trimFormText(m_draft.name).isEmpty() ? Refusal::profile : Refusal::alertUrl);
        return false;
    }
    if (!entry && !formProblems(m_draft).isEmpty()) {
        setRefusal(Refusal::profile);
        return false;
    }
    // Stored as typed: the trimmed copies only served the checks. The URL is trimmed: a space
    // copied with it would make every request fail.
    ServerProfile saved = m_draft;
    if (entry)
        saved.host = trimFormText(saved.host);
    // Worked out before the save, which would otherwise make every profile look stored already.
    const bool added = !m_monitor.profile(saved.id).has_value();
    // The token first, so that the entry's first refresh already sends it.
    QString tokenError;
    std::optional<TokenPlace> place;
    // A failed token store does not stop the save; its error is shown afterwards through
    // tokenNote.
    if (entry && m_tokens && !m_tokenDraft.isEmpty()) {
        const Result<TokenPlace> stored = m_tokens->store(saved.id, m_tokenDraft);
        if (stored)
            place = stored.value();
        else
            tokenError = settingstexts::tokenNotSavedText(stored.error());
    }
    m_monitor.save(saved);
    // Only a newly added server is moved; an edited one keeps its place.
    if (added && !entry)
        moveLastBeforeEntries();
    setEditingID(saved.id);
    // After setEditingID, which keeps them while the same entry stays edited.
    m_tokenDraft.clear();
    // Without a successful store, the place read by setEditingID stays.
    if (place)
        m_tokenPlace = place;
    m_tokenError = tokenError;
    m_refusal = Refusal::none;
    Q_EMIT changed();
    return true;
}

QList<DiscoveredService> SettingsState::visibleServices() const
{
    if (!m_editingID)
        return {};
    QList<DiscoveredService> shown;
    // A service is shown when the switch is on, when it is installed, or when the draft requires
    // it, so a required service never drops out of view.
    for (const DiscoveredService& service : m_monitor.discoveredServices(*m_editingID))
        if (m_showUninstalled || service.isInstalled() ||
            m_draft.requiredServices.contains(service.name))
            shown.append(service);
    return shown;
}

void SettingsState::setRequired(const QString& name, bool required)
{
    // Works on a copy, so a request that changes nothing emits nothing.
    QStringList names = m_draft.requiredServices;
    if (required) {
        if (names.contains(name))
            return;
        names.append(name);
    } else if (names.removeAll(name) == 0) {
        return;
    }
    m_draft.requiredServices = names;
    Q_EMIT changed();
}

bool SettingsState::canAddRequiredService() const
{
    return !settingstexts::trimServiceName(m_newRequiredService).isEmpty();
}

void SettingsState::addRequiredService()
{
    const QString name = settingstexts::trimServiceName(m_newRequiredService);
    // canAddRequiredService checks only that the name is not empty; the full check is here, and a
    // refused name stays in the field so it can be corrected.
    if (!settingstexts::isValidServiceName(name)) {
        setRefusal(Refusal::serviceName);
        return;
    }
    // A name that is already required is not added again, but the field is still cleared.
    if (!m_draft.requiredServices.contains(name))
        m_draft.requiredServices.append(name);
    m_newRequiredService.clear();
    m_refusal = Refusal::none;
    Q_EMIT changed();
}

QCoro::Task<> SettingsState::refreshServices()
{
    // Callers can always co_await the result, even when no profile is edited.
    if (!m_editingID)
        return nothing();
    // The monitor's task owns what it needs, so it completes even if this window closes.
    return m_monitor.refresh(*m_editingID);
}

} // namespace corvane
