#pragma once

#include "records/ServerProfile.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// An interactive ssh session to a profile's server, in the user's terminal: the program and its
// arguments, never a string for a shell to split.
struct TerminalCommand
{
    QString program;
    QStringList arguments;

    friend bool operator==(const TerminalCommand&, const TerminalCommand&) = default;

    // ssh -p PORT [-i KEY] USER@HOST, under the same rule the health runs follow; none for
    // settings ssh would refuse or misread.
    [[nodiscard]] static std::optional<QStringList> sshArguments(const ServerProfile& profile);
    // $TERMINAL (which may carry options of its own), else x-terminal-emulator, found on the
    // environment's PATH, running the session with -e. None when there is nothing to run, and
    // then `why` says so.
    [[nodiscard]] static std::optional<TerminalCommand>
    forSession(const ServerProfile& profile, const QProcessEnvironment& environment, QString* why);
    // Starts it detached; empty on success, else why not.
    [[nodiscard]] static QString
    start(const ServerProfile& profile,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

} // namespace corvane
