/*
 * Turns MenuEntry lists into menu actions and builds the per-server snooze entries. An entry with
 * empty text becomes a separator, one with child entries becomes a submenu filled recursively, and
 * any other becomes an action that calls its `run` function when triggered. The snooze entries
 * capture only the monitor pointer and the server id, and work out their end time when chosen.
 */
#include "gui/panel/MenuEntries.h"

#include "gui/panel/AlertTexts.h"

#include "gui/kit/Presentation.h"
#include "monitor/ServerMonitor.h"

#include <QMenu>

namespace corvane {

namespace {

// Server names are plain text; an ampersand is not a shortcut marker.
QString menuText(QString text)
{
    // Doubling each '&' makes Qt display it literally.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QList<QAction*> addMenuEntries(QMenu* menu, const QList<MenuEntry>& entries, QAction* before)
{
    QList<QAction*> added;
    for (const MenuEntry& entry : entries) {
        QAction* action = nullptr;
        // Empty text always means a separator, even if the entry also has children or a function.
        if (entry.text.isEmpty()) {
            action = new QAction(menu);
            action->setSeparator(true);
        } else if (!entry.entries.empty()) {
            auto* sub = new QMenu(menuText(entry.text), menu);
            // Submenu items are always appended. The actions returned for them are dropped, so
            // only top-level actions reach the caller.
            addMenuEntries(sub, QList<MenuEntry>(entry.entries.begin(), entry.entries.end()));
            action = sub->menuAction();
        } else {
            action = new QAction(menuText(entry.text), menu);
            // The function is copied into the handler; an empty one makes the action do nothing.
            QObject::connect(action, &QAction::triggered, menu, [run = entry.run] {
                if (run)
                    run();
            });
        }
        // A null `before` appends at the end.
        menu->insertAction(before, action);
        added.append(action);
    }
    return added;
}

QList<MenuEntry> snoozeEntries(ServerMonitor& monitor, const ServerProfile& profile)
{
    // A raw pointer is captured, so the monitor must outlive the menu's actions.
    ServerMonitor* target = &monitor;
    const QUuid id = profile.id;
    MenuEntry snooze{texts::snoozeMenuTitle(visibleText(profile.name)), {}, {}};
    for (const texts::SnoozeChoice choice : texts::snoozeChoices())
        snooze.entries.push_back({texts::snoozeChoiceText(choice), [target, id, choice] {
                                      // An end time is computed from the monitor's clock at the
                                      // moment of choosing. No end time means the server is
                                      // snoozed until it recovers.
                                      const std::optional<QDateTime> until =
                                          texts::snoozeChoiceEnd(choice, target->now());
                                      if (until)
                                          target->alerts().snoozeUntil(id, *until);
                                      else
                                          target->alerts().snoozeUntilRecovered(id);
                                  }});
    QList<MenuEntry> entries{snooze};
    // Resume is offered only while alerts report a snooze for this id.
    if (monitor.alerts().snooze(id))
        entries.append(
            {texts::resumeAlertsText(), [target, id] { target->alerts().resume(id); }, {}});
    return entries;
}

} // namespace corvane
