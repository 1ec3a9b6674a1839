#include "gui/app/SingleInstance.h"

#include "platform/LockFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Writes bytes as the whole of the request file; the reason when it cannot. A FIFO or a device
// in its place is neither waited on nor written to, and a link is not followed.
QString writeRequest(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file: remove it");
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return qt_error_string(errno);
    QString why;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = QStringLiteral("it is not a regular file: remove it");
    else if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        why = qt_error_string(errno);
    ::close(fd);
    return why;
}

} // namespace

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
    m_lock = std::make_unique<LockFile>(*dir + QStringLiteral("/corvane-monitor.lock"));
    switch (m_lock->tryLock()) {
    case LockFile::Outcome::locked:
        break;
    case LockFile::Outcome::held: {
        const QString why =
            writeRequest(request, QByteArray::number(QCoreApplication::applicationPid()));
        if (!why.isEmpty()) {
            m_failure =
                QStringLiteral("cannot ask the running instance through %1: %2").arg(request, why);
            return Claim::failed;
        }
        return Claim::forwarded;
    }
    case LockFile::Outcome::notOurs:
    case LockFile::Outcome::failed:
        m_failure = m_lock->error();
        m_lock.reset();
        return Claim::failed;
    }
    // Asking works through changes of this file; if it cannot be ours, we run without it.
    static_cast<void>(writeRequest(request, {}));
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
