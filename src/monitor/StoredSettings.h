#pragma once

#include "monitor/Defaults.h"
#include "platform/SettingsStore.h"
#include "records/ServerProfile.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace corvane {

// Keys of the monitor's values in the per-user settings store.
namespace settingsKey {
inline constexpr auto profiles = "monitor.serverProfiles.v1";
// Alertmanager entries, listed after the servers: a list of their own, so that the stored
// server list keeps its form.
inline constexpr auto alertSources = "monitor.alertSources.v1";
inline constexpr auto selected = "monitor.selectedServer.v1";
inline constexpr auto interval = "monitor.intervalMinutes";
inline constexpr auto notifications = "monitor.notifications";
inline constexpr auto maxConcurrentRuns = "monitor.maxConcurrentRuns";
inline constexpr auto askBeforeDiscardingEdits = "settings.askBeforeDiscardingEdits";
// Days of history kept; 0 records nothing and deletes nothing already kept.
inline constexpr auto historyKeepDays = "history.keepDays";
} // namespace settingsKey

// What the monitor starts from, read once from the store and repaired; nothing is written back.
struct StoredSettings
{
    // The ssh servers, then the Alertmanager entries.
    QList<ServerProfile> servers;
    // Empty unless a stored list, or the store itself, could not be read; then it says which
    // server or what and why, and servers is empty: the built-in profile stands in only where
    // no list is stored at all.
    QString serverListError;
    // The same for the Alertmanager entries, which are then left out (and kept as stored).
    QString alertSourceListError;
    std::optional<QUuid> selectedID;
    qint64 intervalMinutes = settingsDefault::interval;
    bool notifications = settingsDefault::notifications;
    // How many ssh runs a refresh keeps going at once.
    qint64 maxConcurrentRuns = settingsDefault::maxConcurrentRuns;
    bool askBeforeDiscardingEdits = settingsDefault::askBeforeDiscardingEdits;
    qint64 historyKeepDays = settingsDefault::historyKeepDays;
};

[[nodiscard]] StoredSettings loadStoredSettings(const SettingsStore& store);

// The stored number of days of history, the default when it is absent or not a number of days.
[[nodiscard]] qint64 historyKeepDays(const SettingsStore& store);

// The one profile used when no list is stored, built from the older single-server
// keys ("server.host" ...), which nothing writes any more.
[[nodiscard]] ServerProfile legacyProfile(const SettingsStore& store);

} // namespace corvane
