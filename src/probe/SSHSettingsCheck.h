#pragma once

#include <QList>
#include <QString>

namespace corvane {

// The one rule for settings ssh can be run with; the runner refuses anything it finds a problem
// in, and the settings form shows the same problems while the user types.
enum class SSHSetting
{
    host,
    user,
    port,
    remoteCommand
};

struct SSHSettingProblem
{
    SSHSetting setting;
    QString text; // a sentence for the person who typed the value

    friend bool operator==(const SSHSettingProblem&, const SSHSettingProblem&) = default;
};

// Empty when ssh can be run with these values; otherwise one problem per setting, in the order
// above.
[[nodiscard]] QList<SSHSettingProblem> sshSettingProblems(const QString& host, const QString& user,
                                                          const QString& port,
                                                          const QString& remoteCommand);

} // namespace corvane
