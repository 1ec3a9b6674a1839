#pragma once

#include <QList>
#include <QString>

// The panel's one status line: every message that could stand there, as plain functions of the
// monitor's values, so the order is checked without a window.
namespace corvane::texts {

// In the order the line gives way: a message shows only while none above it holds.
enum class PanelStatusKind
{
    terminalNotStarted, // the user just asked for a terminal and none came up
    silenceNews,        // the outcome of the silence the user just made or ended
    offline,            // no server could be reached: this machine is off the network
    serverListUnreadable,
    alertSourceListUnreadable, // the stored Alertmanager entries: left out, kept as stored
    settingsNotSaved,
    historyNotSaved,
    setUpHint, // no server list was ever stored: the built-in example stands in
};

struct PanelStatusMessage
{
    PanelStatusKind kind;
    QString text;

    friend bool operator==(const PanelStatusMessage&, const PanelStatusMessage&) = default;
};

struct PanelStatusInputs
{
    QString terminalError;
    QString serverListError;
    QString serverListCopyPath;
    QString settingsSaveError;
    bool serverListStored = true;
    QString historySaveError{};
    bool offline = false;
    QString silenceNews{};
    QString alertSourceListError{};
};

// Every message that holds, the most pressing first; the line shows the first one.
[[nodiscard]] QList<PanelStatusMessage> panelStatusMessages(const PanelStatusInputs& inputs);
// The face of the button a message offers, empty for none.
[[nodiscard]] QString panelStatusAction(PanelStatusKind kind);

} // namespace corvane::texts
