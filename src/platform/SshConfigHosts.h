#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The Host aliases of the user's OpenSSH client configuration, offered when a host is typed.
// Follows Include (globs, "~", paths relative to ~/.ssh) as ssh does; leaves out patterns
// with wildcards and negations, which name no single host. Only reads: nothing is created or
// written, and a file that is not a regular file (a FIFO, a device) is skipped unopened.
class SshConfigHosts
{
public:
    // ssh refuses deeper nesting too; it also ends include cycles.
    static constexpr int maxIncludeDepth = 16;
    // Bigger files are not a hand-written configuration; they are skipped.
    static constexpr qint64 maxFileBytes = 1 << 20;

    // Aliases in the order they first appear, each once.
    [[nodiscard]] static QStringList read(const QString& configPath, const QString& homeDirectory);
    // ~/.ssh/config of the user running us.
    [[nodiscard]] static QStringList readUserConfig();
};

} // namespace corvane
