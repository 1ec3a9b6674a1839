#include "gui/app/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

std::optional<QString> SingleInstance::privateFolder(const QString& preferred, QString* why)
{
    QString dir = preferred;
    if (dir.isEmpty()) {
        // The runtime folder is the user's own by definition; a relative one is no such folder.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dir = QDir::isAbsolutePath(runtime)
                  ? runtime
                  : QDir::tempPath() + QStringLiteral("/corvane-monitor-") +
                        QString::number(::getuid());
    }
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot create %1: %2").arg(dir, qt_error_string(errno));
        return std::nullopt;
    }
    // lstat: a link planted by someone else must not lead us into their folder.
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0) {
        *why = QStringLiteral("cannot read %1: %2").arg(dir, qt_error_string(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 is not a folder that only this user can enter").arg(dir);
        return std::nullopt;
    }
    return dir;
}

SingleInstance::SingleInstance(std::optional<QDBusConnection> bus, QString dir, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_dir(std::move(dir))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    if (m_bus && m_bus->isConnected())
        return claimBus();
    return claimLockFile();
}

SingleInstance::Claim SingleInstance::claimBus()
{
    QDBusConnection& bus = *m_bus;
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    // The object first, so that nobody finds the name without something to call behind it.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(service))
        return Claim::first;
    bus.unregisterObject(path);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QString::fromLatin1(serviceName), QStringLiteral("ShowPanel"));
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, answerTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Claim::forwarded;
    m_failure = QStringLiteral("another process holds the name %1 on the session bus and did not "
                               "show the panel (%2)")
                    .arg(service,
                         reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    return Claim::failed;
}

SingleInstance::Claim SingleInstance::claimLockFile()
{
    QString why;
    const std::optional<QString> dir = privateFolder(m_dir, &why);
    if (!dir) {
        m_failure = QStringLiteral("no private folder for the lock file: ") + why;
        return Claim::failed;
    }
    const QString request = *dir + QStringLiteral("/corvane-monitor.show");
    m_lock = std::make_unique<QLockFile>(*dir + QStringLiteral("/corvane-monitor.lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_failure = QStringLiteral("cannot use the lock file in ") + *dir;
            return Claim::failed;
        }
        QFile file(request);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QByteArray::number(QCoreApplication::applicationPid())) < 0) {
            m_failure = QStringLiteral("cannot ask the running instance through %1: %2")
                            .arg(request, file.errorString());
            return Claim::failed;
        }
        return Claim::forwarded;
    }
    QFile file(request);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
    m_watcher.addPath(request);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this, request] {
        // Some editors of the file replace it; watch the new one.
        if (!m_watcher.files().contains(request))
            m_watcher.addPath(request);
        Q_EMIT showRequested();
    });
    return Claim::first;
}

void SingleInstance::ShowPanel()
{
    Q_EMIT showRequested();
}

} // namespace corvane
