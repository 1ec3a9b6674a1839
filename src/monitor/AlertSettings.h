#pragma once

#include "monitor/Defaults.h"
#include "platform/SettingsStore.h"

#include <QList>

namespace corvane {

// Keys of the alert settings; each is read like "monitor.notifications": absent, or a value of
// another kind, gives the default.
namespace settingsKey {
inline constexpr auto notifyNameWhatFailed = "monitor.notifyNameWhatFailed";
inline constexpr auto notifyRecovery = "monitor.notifyRecovery";
inline constexpr auto notifyGroup = "monitor.notifyGroup";
inline constexpr auto notifyWarningToCritical = "monitor.notifyWarningToCritical";
inline constexpr auto snoozeKeepsTrayColour = "monitor.snoozeKeepsTrayColour";
inline constexpr auto notifyAfterFailures = "monitor.notifyAfterFailures";
inline constexpr auto notifyAwaySummary = "monitor.notifyAwaySummary";
} // namespace settingsKey

// How alerts go beyond the plain "it turned bad" notification. Every default is the plain one.
struct AlertSettings
{
    // A second body line naming the failing services and checks, or the unreachable server's hint.
    bool nameWhatFailed = settingsDefault::notifyNameWhatFailed;
    // "NAME recovered" when a server that was notified returns to ok, and its alert withdrawn.
    bool recovery = settingsDefault::notifyRecovery;
    // Three or more servers turning bad in one sweep share one notification.
    bool group = settingsDefault::notifyGroup;
    // A warning that turns critical is news too.
    bool warningToCritical = settingsDefault::notifyWarningToCritical;
    // A snoozed server still colours the tray icon.
    bool snoozeKeepsTrayColour = settingsDefault::snoozeKeepsTrayColour;
    // Refreshes in a row a problem must last before it is notified (1 to 10).
    int notifyAfterFailures = settingsDefault::notifyAfterFailures;
    // One notification after the screen is unlocked or the machine wakes, naming what changed
    // meanwhile.
    bool awaySummary = settingsDefault::notifyAwaySummary;

    friend bool operator==(const AlertSettings&, const AlertSettings&) = default;
};

[[nodiscard]] AlertSettings loadAlertSettings(const SettingsStore& store);
// Every key with its value, for one write.
[[nodiscard]] QList<SettingsWrite> alertSettingsWrites(const AlertSettings& settings);

} // namespace corvane
