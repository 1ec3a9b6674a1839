#pragma once

#include <QDBusConnection>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class LockFile;

// One running application per user. The first instance owns a well-known name on the session
// bus; a later one asks it to show its panel and then leaves. Without a bus a lock file stands
// in for the name, and touching a file next to it stands in for the call; both live only in a
// folder that belongs to the user alone. Neither is ever waited on: anything but a regular file
// at the lock's path fails the claim at once, naming it.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvane.Monitor")

public:
    static constexpr auto serviceName = "org.corvane.Monitor";
    static constexpr auto objectPath = "/org/corvane/Monitor";
    // How long a later launch waits for the running one to answer. It answers from its event
    // loop at once; a holder of the name that does not is not us.
    static constexpr int answerTimeoutMs = 2000;

    enum class Claim
    {
        first,     // this process is now the one instance
        forwarded, // the running instance was asked to show its panel and said yes
        failed     // neither: failure() says why
    };

    // With no bus connection the lock file is used; dir is where it and the request file live
    // (empty: the user's runtime folder, or a private folder of ours in the temporary folder).
    explicit SingleInstance(std::optional<QDBusConnection> bus, QString dir = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    [[nodiscard]] const QString& failure() const { return m_failure; }

    // The folder for the lock file, created 0700 if missing; nullopt with the reason in why when
    // it is not a folder of this user's that nobody else may enter.
    [[nodiscard]] static std::optional<QString> privateFolder(const QString& preferred,
                                                              QString* why);

public Q_SLOTS:
    Q_SCRIPTABLE void ShowPanel();

Q_SIGNALS:
    void showRequested();

private:
    Claim claimBus();
    Claim claimLockFile();

    std::optional<QDBusConnection> m_bus;
    QString m_dir;
    QString m_failure;
    std::unique_ptr<LockFile> m_lock;
    QFileSystemWatcher m_watcher;
};

} // namespace corvane
