#pragma once

#include <QtGlobal>

namespace corvane {

// What each stored setting is when the store holds no usable value for it, one entry per
// settingsKey of the same name. Read by the loaders and by every object that starts before
// the store has been read, so a first start and an empty store look the same everywhere.
namespace settingsDefault {
inline constexpr qint64 interval = 5;
inline constexpr bool notifications = true;
// What parallel ssh tools use.
inline constexpr qint64 maxConcurrentRuns = 32;
inline constexpr bool askBeforeDiscardingEdits = false;
inline constexpr qint64 historyKeepDays = 90;
// The alert settings: every default is the plain "it turned bad" notification, except that a
// snoozed server leaves the tray icon's colour.
inline constexpr bool notifyNameWhatFailed = false;
inline constexpr bool notifyRecovery = false;
inline constexpr bool notifyGroup = false;
inline constexpr bool notifyWarningToCritical = false;
inline constexpr bool snoozeKeepsTrayColour = false;
inline constexpr int notifyAfterFailures = 1;
inline constexpr bool notifyAwaySummary = false;
} // namespace settingsDefault

// The largest values the stored settings take; larger ones are cut down to these.
// More concurrent runs would only open descriptors and processes faster than ssh can use them.
inline constexpr qint64 maxConcurrentRunsTop = 256;
// Past a century the cut-off would leave the range of the clock.
inline constexpr qint64 historyKeepDaysTop = 36500;
inline constexpr int notifyAfterFailuresTop = 10;

} // namespace corvane
