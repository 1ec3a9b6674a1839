/*
 * Replaces a file atomically with POSIX calls. writeOutputFile makes a unique hidden temporary in
 * the target's folder with mkostemp, writes every byte through writeAll, sets mode 0644, syncs and
 * closes it, renames it over the target and then syncs the folder. The order matters: the data
 * must be on disk before the rename makes it visible under the target name. Any failing step
 * before the folder sync removes the temporary and returns one line built by failure: what failed,
 * the strerror text and advice chosen by errno.
 */
#include "check/OutputFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::check {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What the user can do about the usual reasons.
QString advice(int error)
{
    // Groups errno values by what the user can change; every other code gets the general advice.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("OutputFile",
                                           "Create the folder or pass another path to --output.");
    case EACCES:
    case EPERM:
    case EROFS:
        return QCoreApplication::translate(
            "OutputFile", "Make the folder writable for this user (a collector folder can be "
                          "group-writable) or pass another path to --output.");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QCoreApplication::translate("OutputFile", "Free some space on that file system.");
    case EISDIR:
        return QCoreApplication::translate(
            "OutputFile", "Pass the path of a file, not of a folder, to --output.");
    default:
        return QCoreApplication::translate(
            "OutputFile", "Check the folder and the file system, or pass another path to "
                          "--output.");
    }
}

QString failure(const QString& what, int error)
{
    return QStringLiteral("%1: %2. %3").arg(what, systemError(error), advice(error));
}

// Loops because write may take fewer bytes than asked; an interrupted call is retried and any
// other error returns false with errno left for the caller.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk too; a file system that cannot
// sync a folder has already done what it can.
void syncFolder(const QByteArray& folder)
{
    // A folder that cannot be opened is skipped, and the fsync result is ignored: this step never
    // fails the write.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<QString> writeOutputFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Both paths are made absolute against the current directory, so the temporary and the target
    // are in the same folder and the rename stays on one file system.
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // Hidden, and not ending in ".prom": a collector reading the folder skips it.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                             QStringLiteral(".XXXXXX"));

    const QString name = QDir::toNativeSeparators(info.absoluteFilePath());
    // O_CLOEXEC keeps the descriptor out of any child process started later.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(QCoreApplication::translate("OutputFile",
                                                   "cannot write %1: no new file can be made in %2")
                           .arg(name, QDir::toNativeSeparators(folder)),
                       errno);
    // errno is saved first because close and unlink may overwrite it before the message is built.
    const auto abandon = [&](const QString& what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(what, error);
    };
    if (!writeAll(fd, bytes))
        return abandon(QCoreApplication::translate("OutputFile", "cannot write ") + name);
    // mkstemp makes it 0600, and the umask would decide a new file's mode.
    if (::fchmod(fd, 0644) != 0)
        return abandon(QCoreApplication::translate("OutputFile", "cannot make ") + name +
                       QCoreApplication::translate("OutputFile", " readable"));
    if (::fsync(fd) != 0)
        return abandon(QCoreApplication::translate("OutputFile", "cannot write ") + name);
    // Handled apart from abandon: the descriptor is released even when close fails, and abandon
    // would close it a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(QCoreApplication::translate("OutputFile", "cannot write ") + name, error);
    }
    // rename replaces the target in one step; on failure the old file stays and only the temporary
    // is removed.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(QCoreApplication::translate("OutputFile", "cannot replace ") + name, error);
    }
    // Only after the rename has succeeded; its outcome does not change the result.
    syncFolder(QFile::encodeName(folder));
    return std::nullopt;
}

} // namespace corvane::check
