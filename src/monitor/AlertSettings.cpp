/*
 * Loads the alert settings from the store and turns them back into the list of writes that stores
 * them. Each boolean key falls back to the struct's own default when the store gives no value for
 * it. The failure count also falls back when it lies outside 1 to notifyAfterFailuresTop. The
 * writes list all seven keys together, so one write stores every alert setting.
 */
#include "monitor/AlertSettings.h"

namespace corvane {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

AlertSettings loadAlertSettings(const SettingsStore& store)
{
    AlertSettings loaded;
    // The fallback passed in is the freshly built struct's own field, so a key the store has no
    // value for keeps the default.
    const auto flag = [&](const char* name, bool fallback) {
        return store.boolean(key(name)).value_or(fallback);
    };
    loaded.nameWhatFailed = flag(settingsKey::notifyNameWhatFailed, loaded.nameWhatFailed);
    loaded.recovery = flag(settingsKey::notifyRecovery, loaded.recovery);
    loaded.group = flag(settingsKey::notifyGroup, loaded.group);
    loaded.warningToCritical = flag(settingsKey::notifyWarningToCritical, loaded.warningToCritical);
    loaded.snoozeKeepsTrayColour =
        flag(settingsKey::snoozeKeepsTrayColour, loaded.snoozeKeepsTrayColour);
    loaded.awaySummary = flag(settingsKey::notifyAwaySummary, loaded.awaySummary);
    const qint64 after = store.integer(key(settingsKey::notifyAfterFailures))
                             .value_or(settingsDefault::notifyAfterFailures);
    // An out-of-range count falls back to the default; it is not moved to the nearest bound. A
    // stored 0 or -3 both give settingsDefault::notifyAfterFailures, not 1.
    loaded.notifyAfterFailures = after < 1 || after > notifyAfterFailuresTop
                                     ? settingsDefault::notifyAfterFailures
                                     : static_cast<int>(after);
    return loaded;
}

QList<SettingsWrite> alertSettingsWrites(const AlertSettings& settings)
{
    // The failure count goes out as a qint64 so that it is read back by the same integer() call
    // used in loadAlertSettings.
    return {
        {key(settingsKey::notifyNameWhatFailed), SettingsValue(settings.nameWhatFailed)},
        {key(settingsKey::notifyRecovery), SettingsValue(settings.recovery)},
        {key(settingsKey::notifyGroup), SettingsValue(settings.group)},
        {key(settingsKey::notifyWarningToCritical), SettingsValue(settings.warningToCritical)},
        {key(settingsKey::snoozeKeepsTrayColour), SettingsValue(settings.snoozeKeepsTrayColour)},
        {key(settingsKey::notifyAfterFailures),
         SettingsValue(static_cast<qint64>(settings.notifyAfterFailures))},
        {key(settingsKey::notifyAwaySummary), SettingsValue(settings.awaySummary)},
    };
}

} // namespace corvane
