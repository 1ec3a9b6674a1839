#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace corvane {

// The Host aliases of the user's OpenSSH client configuration, offered when a host is typed.
// Follows Include (globs, "~", paths relative to ~/.ssh) as ssh does; leaves out patterns
// with wildcards and negations, which name no single host. Only reads: nothing is created or
// written, and a file that is not a regular file (a FIFO, a device) is skipped unopened.
// Each file is read once, however many Includes name it (by any path or link), and at most
// maxFiles files are read in all: files that include each other, or a glob over thousands of
// files, cost a bounded read instead of an exponential one.
class SshConfigHosts
{
public:
    // ssh refuses deeper nesting too.
    static constexpr int maxIncludeDepth = 16;
    // Files read for one configuration, the top one included; the rest are left out.
    static constexpr int maxFiles = 256;
    // Bigger files are not a hand-written configuration; they are skipped.
    static constexpr qint64 maxFileBytes = 1 << 20;

    // Aliases in the order they first appear, each once.
    [[nodiscard]] static QStringList read(const QString& configPath, const QString& homeDirectory);
    // ~/.ssh/config of the user running us.
    [[nodiscard]] static QStringList readUserConfig();
    // readUserConfig() on a thread of its own, so that a slow or huge configuration never holds
    // up the caller; done gets the aliases on receiver's thread, and never once receiver is gone.
    // The home folder is taken now, on the caller's thread.
    static void readUserConfigInBackground(QObject* receiver,
                                           std::function<void(const QStringList&)> done);
};

} // namespace corvane
