#pragma once

#include "gui/panel/MonitorDetailItem.h"
#include "records/ServerProfile.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

namespace corvane {

// One entry of a context menu; an empty text is a separator line, and an entry with entries of
// its own opens them as a submenu.
struct MenuEntry
{
    QString text;
    std::function<void()> run;
    std::vector<MenuEntry> entries{};
};

// What the panel's parts ask of the panel. Menus are owned by the panel and carry copies of
// the values they act on, so a redraw that replaces a row while its menu is open is harmless.
class PanelActions
{
public:
    virtual ~PanelActions() = default;
    virtual void showDetails(const MonitorDetailItem& item) = 0;
    virtual void popupMenu(const QList<MenuEntry>& entries, const QPoint& globalPos) = 0;
    // An interactive ssh session to that server in the user's terminal.
    virtual void openSshSession(const ServerProfile& profile) = 0;
};

} // namespace corvane
