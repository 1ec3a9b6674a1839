#include "platform/LockFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// A holder that unlocks removes the file, so the one we locked may be gone from the path by
// then; each time that happens another holder got in first, so a few rounds settle it.
constexpr int kOpenAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

LockFile::LockFile(QString path) : m_path(std::move(path)) {}

LockFile::~LockFile()
{
    unlock();
}

LockFile::Outcome LockFile::refuse(Outcome outcome, const QString& why)
{
    m_error = why;
    return outcome;
}

LockFile::Outcome LockFile::tryLock()
{
    if (m_fd >= 0)
        return Outcome::locked;
    const QByteArray name = QFile::encodeName(m_path);
    const QString notOurs =
        QStringLiteral("%1 is not a regular file, so it cannot be locked: remove it").arg(m_path);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Look before opening: a device or FIFO is not even opened.
        struct stat found = {};
        if (::lstat(name.constData(), &found) == 0 && !S_ISREG(found.st_mode))
            return refuse(
                Outcome::notOurs,
                S_ISLNK(found.st_mode)
                    ? QStringLiteral("%1 is a symbolic link, so it cannot be locked: remove it")
                          .arg(m_path)
                    : notOurs);
        // Whatever replaces the file between the look and the open is still never followed,
        // waited on, or read.
        const int fd =
            ::open(name.constData(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP || error == EISDIR || error == ENXIO || error == ENODEV)
                return refuse(Outcome::notOurs, notOurs);
            return refuse(Outcome::failed,
                          QStringLiteral("cannot lock %1: %2").arg(m_path, qt_error_string(error)));
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return refuse(Outcome::notOurs, notOurs);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return refuse(Outcome::held,
                              QStringLiteral("%1 is locked by another program").arg(m_path));
            return refuse(Outcome::failed,
                          QStringLiteral("cannot lock %1: %2").arg(m_path, qt_error_string(error)));
        }
        struct stat now = {};
        if (::lstat(name.constData(), &now) == 0 && sameFile(now, opened)) {
            m_fd = fd;
            m_error.clear();
            return Outcome::locked;
        }
        ::close(fd);
    }
    return refuse(Outcome::held, QStringLiteral("%1 is locked by another program").arg(m_path));
}

void LockFile::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: whoever opened it meanwhile finds it gone from the path once
    // they hold it, and tries the path again. Only our own file is removed.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat mine = {};
    struct stat now = {};
    if (::fstat(m_fd, &mine) == 0 && ::lstat(name.constData(), &now) == 0 && sameFile(mine, now))
        ::unlink(name.constData());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace corvane
