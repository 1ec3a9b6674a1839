#include "monitor/StoredSettings.h"

#include "records/AlertSource.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// Not ours to reach: the private-range address of the server the old single-server layout
// watched.
constexpr auto kLegacyHost = "192.168.1.10";

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

qint64 historyKeepDays(const SettingsStore& store)
{
    const std::optional<qint64> days = store.integer(key(settingsKey::historyKeepDays));
    if (!days || *days < 0)
        return settingsDefault::historyKeepDays;
    return std::min(*days, historyKeepDaysTop);
}

StoredSettings loadStoredSettings(const SettingsStore& store)
{
    StoredSettings loaded;
    loaded.intervalMinutes = std::max<qint64>(
        1, store.integer(key(settingsKey::interval)).value_or(settingsDefault::interval));
    loaded.notifications =
        store.boolean(key(settingsKey::notifications)).value_or(settingsDefault::notifications);
    loaded.askBeforeDiscardingEdits = store.boolean(key(settingsKey::askBeforeDiscardingEdits))
                                          .value_or(settingsDefault::askBeforeDiscardingEdits);
    const qint64 runs = store.integer(key(settingsKey::maxConcurrentRuns)).value_or(0);
    loaded.maxConcurrentRuns =
        runs < 1 ? settingsDefault::maxConcurrentRuns : std::min(runs, maxConcurrentRunsTop);
    loaded.historyKeepDays = historyKeepDays(store);

    // A list that is there but unreadable is the user's, hand-edited or half-written: standing
    // in the built-in profile for it would probe a host nobody configured here, and the next
    // write-back would replace the user's servers with it. So is a store that could not be read
    // at all: the list may well be in it.
    const QString profilesKey = key(settingsKey::profiles);
    if (QString why = store.whyUnreadable(); !why.isEmpty()) {
        loaded.serverListError = std::move(why);
    } else if (std::optional<QByteArray> blob = store.blob(profilesKey)) {
        Result<QList<ServerProfile>> decoded = decodeServerProfilesForUser(*blob);
        if (decoded)
            loaded.servers = std::move(decoded).value();
        else
            loaded.serverListError = decoded.error();
    } else if (store.contains(profilesKey)) {
        loaded.serverListError = QStringLiteral("the stored value is not a blob");
    } else {
        loaded.servers = {legacyProfile(store)};
    }
    if (!loaded.serverListError.isEmpty())
        loaded.serverListError.prepend(
            QCoreApplication::translate("StoredSettings", "Server list could not be read: "));
    const QString alertSourcesKey = key(settingsKey::alertSources);
    if (!store.whyUnreadable().isEmpty()) {
        // The server list's error says why.
    } else if (std::optional<QByteArray> blob = store.blob(alertSourcesKey)) {
        Result<QList<AlertSource>> decoded = decodeAlertSourcesForUser(*blob);
        if (decoded) {
            for (const AlertSource& source : decoded.value())
                loaded.servers.append(profileOf(source));
        } else {
            loaded.alertSourceListError = decoded.error();
        }
    } else if (store.contains(alertSourcesKey)) {
        loaded.alertSourceListError = QStringLiteral("the stored value is not a blob");
    }
    if (!loaded.alertSourceListError.isEmpty())
        loaded.alertSourceListError.prepend(
            QCoreApplication::translate("StoredSettings", "Alertmanager list could not be read: "));
    // A block copied in a hand-edited file repeats an id; every lookup by id would find the
    // first one only. Later copies get fresh ids, stored with the next write.
    QSet<QUuid> ids;
    for (ServerProfile& profile : loaded.servers) {
        if (ids.contains(profile.id))
            profile.id = QUuid::createUuid();
        ids.insert(profile.id);
    }

    if (std::optional<QString> stored = store.text(key(settingsKey::selected))) {
        const std::optional<QUuid> id = parseUuid(*stored);
        if (id && ids.contains(*id))
            loaded.selectedID = *id;
    }
    if (!loaded.selectedID && !loaded.servers.isEmpty())
        loaded.selectedID = loaded.servers.first().id;
    return loaded;
}

ServerProfile legacyProfile(const SettingsStore& store)
{
    ServerProfile p;
    p.name = QStringLiteral("Corvane");
    p.host = store.text(QStringLiteral("server.host")).value_or(QString::fromLatin1(kLegacyHost));
    p.user = store.text(QStringLiteral("server.user")).value_or(QStringLiteral("opsuser"));
    p.port = store.text(QStringLiteral("server.port")).value_or(QStringLiteral("22"));
    p.keyFile = store.text(QStringLiteral("server.keyFile")).value_or(QString());
    p.remoteCommand = QStringLiteral("sudo -n /usr/local/bin/corvane-health-json");
    return p;
}

} // namespace corvane
