#include "gui/panel/PanelStatusLine.h"

#include "gui/kit/Presentation.h"

#include <QCoreApplication>

namespace corvane::texts {

QList<PanelStatusMessage> panelStatusMessages(const PanelStatusInputs& inputs)
{
    // Appended in the order of the kinds.
    QList<PanelStatusMessage> messages;
    if (!inputs.terminalError.isEmpty())
        messages.append(
            {PanelStatusKind::terminalNotStarted,
             QCoreApplication::translate("PanelStatusLine", "Could not open a terminal: ") +
                 inputs.terminalError});
    if (!inputs.silenceNews.isEmpty())
        messages.append({PanelStatusKind::silenceNews, inputs.silenceNews});
    if (inputs.offline)
        messages.append({PanelStatusKind::offline,
                         QCoreApplication::translate("PanelStatusLine",
                                                     "Offline — no server could be reached")});
    if (!inputs.serverListError.isEmpty()) {
        QString text = inputs.serverListError;
        // The user mends or restores the list from that copy, so its path is worth the room.
        if (!inputs.serverListCopyPath.isEmpty())
            text += QCoreApplication::translate("PanelStatusLine", " (a copy is kept at ") +
                    inputs.serverListCopyPath + QLatin1Char(')');
        messages.append({PanelStatusKind::serverListUnreadable, text});
    }
    // Its own words say which entry and why; nothing is written over that list.
    if (!inputs.alertSourceListError.isEmpty())
        messages.append({PanelStatusKind::alertSourceListUnreadable, inputs.alertSourceListError});
    if (!inputs.settingsSaveError.isEmpty())
        messages.append(
            {PanelStatusKind::settingsNotSaved, settingsSaveErrorText(inputs.settingsSaveError)});
    if (!inputs.historySaveError.isEmpty())
        messages.append(
            {PanelStatusKind::historyNotSaved,
             QCoreApplication::translate("PanelStatusLine", "History is not being saved: ") +
                 inputs.historySaveError});
    // An unreadable list is a stored one, and says more than the hint would.
    if (!inputs.serverListStored && inputs.serverListError.isEmpty())
        messages.append(
            {PanelStatusKind::setUpHint,
             QCoreApplication::translate("PanelStatusLine",
                                         "No servers are set up yet: the example server shown "
                                         "here is not one of yours.")});
    return messages;
}

QString panelStatusAction(PanelStatusKind kind)
{
    return kind == PanelStatusKind::setUpHint
               ? QCoreApplication::translate("PanelStatusLine", "Set Up Servers…")
               : QString();
}

} // namespace corvane::texts
