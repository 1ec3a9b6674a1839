#pragma once

#include "gui/panel/PanelActions.h"

#include <QList>

class QAction;
class QMenu;

namespace corvane {

class ServerMonitor;

// Adds the entries to the menu, before `before` when given; returns the actions added at the top
// level, so that a menu rebuilt on every showing can take them out again.
QList<QAction*> addMenuEntries(QMenu* menu, const QList<MenuEntry>& entries,
                               QAction* before = nullptr);

// "Snooze NAME" with its four choices, and "Resume alerts" while the server is snoozed. The
// choices read the monitor's clock when chosen, not when the menu opened.
[[nodiscard]] QList<MenuEntry> snoozeEntries(ServerMonitor& monitor, const ServerProfile& profile);

} // namespace corvane
