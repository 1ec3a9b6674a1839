#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QByteArray;
class QObject;

namespace corvane {

// What the ssh client's own configuration says about a host, asked of the client itself with
// "ssh -G HOST", which prints the options it would use and connects nowhere.
struct SshHostOptions
{
    QString user;
    QString port;
    // In the order ssh tries them; without IdentityFile these are its defaults.
    QStringList identityFiles;

    friend bool operator==(const SshHostOptions&, const SshHostOptions&) = default;
};

// The values ~/.ssh/config sets for a host beyond what ssh uses for any host: empty where the
// host gets what every host gets.
struct SshConfiguredOptions
{
    QString user;
    QString port;
    QString keyFile;
    // What ssh -G gives for the host, also where it matches every other host.
    SshHostOptions resolved;

    friend bool operator==(const SshConfiguredOptions&, const SshConfiguredOptions&) = default;
};

class SshConfigQuery
{
public:
    // ssh -G reads files only; one that takes longer is hanging on something (a FIFO, a
    // Match exec) and is stopped.
    static constexpr std::chrono::milliseconds timeLimit{2000};
    // A name no Host line of a sane configuration matches: what ssh says for it is what it says
    // for every host.
    static constexpr auto unmatchedHost = "corvane-unmatched-host.invalid";

    [[nodiscard]] static SshHostOptions parse(const QByteArray& output);
    [[nodiscard]] static SshConfiguredOptions differences(const SshHostOptions& host,
                                                          const SshHostOptions& anyHost);
    // Whether ssh takes the text as a host name at all: never an option, never blank.
    [[nodiscard]] static bool isQueryable(const QString& host);

    // Runs "program -G host" and "program -G unmatchedHost" side by side, each stopped after
    // timeLimit, and calls done on receiver's thread with the differences, or with nothing if
    // either failed. Never calls done once receiver is gone.
    static void query(const QString& program, const QString& host, QObject* receiver,
                      std::function<void(std::optional<SshConfiguredOptions>)> done);
};

} // namespace corvane
