#include "gui/panel/PanelStatusLine.h"

#include "gui/kit/Presentation.h"

namespace corvane::texts {

QList<PanelStatusMessage> panelStatusMessages(const PanelStatusInputs& inputs)
{
    // Appended in the order of the kinds.
    QList<PanelStatusMessage> messages;
    if (!inputs.terminalError.isEmpty())
        messages.append({PanelStatusKind::terminalNotStarted,
                         QStringLiteral("Could not open a terminal: ") + inputs.terminalError});
    if (inputs.offline)
        messages.append(
            {PanelStatusKind::offline, QString::fromUtf8("Offline — no server could be reached")});
    if (!inputs.serverListError.isEmpty()) {
        QString text = inputs.serverListError;
        // The user mends or restores the list from that copy, so its path is worth the room.
        if (!inputs.serverListCopyPath.isEmpty())
            text += QStringLiteral(" (a copy is kept at ") + inputs.serverListCopyPath +
                    QLatin1Char(')');
        messages.append({PanelStatusKind::serverListUnreadable, text});
    }
    if (!inputs.settingsSaveError.isEmpty())
        messages.append(
            {PanelStatusKind::settingsNotSaved, settingsSaveErrorText(inputs.settingsSaveError)});
    if (!inputs.historySaveError.isEmpty())
        messages.append({PanelStatusKind::historyNotSaved,
                         QStringLiteral("History is not being saved: ") + inputs.historySaveError});
    // An unreadable list is a stored one, and says more than the hint would.
    if (!inputs.serverListStored && inputs.serverListError.isEmpty())
        messages.append({PanelStatusKind::setUpHint,
                         QStringLiteral("No servers are set up yet: the example server shown "
                                        "here is not one of yours.")});
    return messages;
}

QString panelStatusAction(PanelStatusKind kind)
{
    return kind == PanelStatusKind::setUpHint ? QString::fromUtf8("Set Up Servers…") : QString();
}

} // namespace corvane::texts
