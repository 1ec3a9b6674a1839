#include "platform/JsonFileSettingsStore.h"

#include "platform/LockFile.h"
#include "records/JsonWalk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr qint64 kLargestFile = 64 * 1024 * 1024;
// A held lock gets about 3 ms of retries before the write gives up.
constexpr int kLockAttempts = 3;
constexpr unsigned long kLockPauseUs = 1000;

QJsonValue toJson(const SettingsValue& value)
{
    if (const qint64* i = std::get_if<qint64>(&value))
        return QJsonValue(*i);
    if (const bool* b = std::get_if<bool>(&value))
        return QJsonValue(*b);
    if (const QString* s = std::get_if<QString>(&value))
        return QJsonValue(*s);
    const QByteArray& bytes = std::get<QByteArray>(value);
    return QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64())}};
}

void syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether the regular file at path holds exactly these bytes. Never follows a link and never
// waits on a FIFO put in a copy's place.
bool holdsBytes(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info = {};
    QFile file;
    const bool same =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == bytes.size() &&
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file.readAll() == bytes;
    ::close(fd);
    return same;
}

} // namespace

JsonFileSettingsStore::JsonFileSettingsStore(QString filePath) : m_filePath(std::move(filePath))
{
    static_cast<void>(readFile(m_values, &m_readError));
}

QString JsonFileSettingsStore::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/corvane-monitor/settings.json");
}

JsonFileSettingsStore::FileState JsonFileSettingsStore::readFile(QJsonObject& into,
                                                                 QString* why) const
{
    into = {};
    const auto refuse = [why](FileState state, const QString& reason) {
        if (why)
            *why = reason;
        return state;
    };
    // Without O_NONBLOCK a FIFO put in the file's place would block the open for ever.
    const int fd = ::open(QFile::encodeName(m_filePath).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info = {};
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileState::missing;
        // A regular file we may not read can still be moved aside; anything else stays put.
        const QString reason = qt_error_string(errno);
        const bool regular =
            ::stat(QFile::encodeName(m_filePath).constData(), &info) == 0 && S_ISREG(info.st_mode);
        return refuse(regular ? FileState::unreadable : FileState::notRegular, reason);
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(FileState::notRegular, QStringLiteral("not a regular file"));
    }
    // Read at most one byte past the limit: a file that grows while we read cannot make us
    // take more than that, and the extra byte tells a too-large file apart.
    QByteArray bytes;
    char chunk[64 * 1024];
    bool failed = false;
    while (bytes.size() <= kLargestFile) {
        const qint64 want = std::min<qint64>(sizeof chunk, kLargestFile + 1 - bytes.size());
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    if (failed)
        return refuse(FileState::unreadable, QStringLiteral("read error"));
    if (bytes.size() > kLargestFile)
        return refuse(FileState::unreadable,
                      QStringLiteral("larger than %1 bytes").arg(kLargestFile));
    try {
        into = json::readObject(bytes);
    } catch (const json::Failure& failure) {
        return refuse(FileState::unreadable, failure.what);
    }
    return FileState::readable;
}

std::optional<qint64> JsonFileSettingsStore::integer(const QString& key) const
{
    return json::exactInteger(m_values.value(key));
}

std::optional<bool> JsonFileSettingsStore::boolean(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QString> JsonFileSettingsStore::text(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> JsonFileSettingsStore::blob(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue encoded = object.value(QStringLiteral("base64"));
    if (object.size() != 1 || !encoded.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool JsonFileSettingsStore::contains(const QString& key) const
{
    return m_values.contains(key);
}

QString JsonFileSettingsStore::whyUnreadable() const
{
    if (m_readError.isEmpty())
        return {};
    // Told as commit() will find it: a regular file is moved aside, anything else refused.
    const QFileInfo info(m_filePath);
    const QString what = QStringLiteral("the settings file ") + m_filePath +
                         QStringLiteral(" cannot be used: ") + m_readError;
    if (info.isFile())
        return what + QStringLiteral("; it is moved aside to ") + info.fileName() +
               QStringLiteral(".corrupt-<UTC time> before anything is saved in its place");
    return what + QStringLiteral("; it is left as it is, and nothing can be saved in its place "
                                 "until it is removed");
}

Result<QString> JsonFileSettingsStore::keepCopy(const QString& key, const QString& name)
{
    const QJsonValue value = m_values.value(key);
    if (value.isUndefined())
        return QString();
    QByteArray bytes;
    if (const std::optional<QByteArray> stored = blob(key))
        bytes = *stored;
    else if (value.isString())
        bytes = value.toString().toUtf8();
    else
        bytes = json::write(value);

    const QString dir = QFileInfo(m_filePath).absolutePath();
    const QString prefix = name + QStringLiteral(".unreadable-");
    // Every start with the same unreadable value would otherwise add one more copy.
    const QStringList earlier =
        QDir(dir).entryList({prefix + QStringLiteral("*.json")},
                            QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString& file : earlier)
        if (holdsBytes(dir + QLatin1Char('/') + file, bytes))
            return dir + QLatin1Char('/') + file;

    if (!QDir().mkpath(dir))
        return Result<QString>::failure(QStringLiteral("cannot create %1").arg(dir));
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QFile file;
    for (int n = 0;; ++n) {
        file.setFileName(dir + QLatin1Char('/') + prefix + stamp +
                         (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json"));
        // NewOnly: an earlier copy, or a file someone put there meanwhile, is never replaced.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        if (!file.exists() || n >= 100)
            return Result<QString>::failure(
                QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    }
    QString why;
    if (file.write(bytes) != bytes.size())
        why = file.errorString();
    else if (::fsync(file.handle()) != 0)
        why = qt_error_string(errno);
    if (!why.isEmpty()) {
        file.close();
        file.remove();
        return Result<QString>::failure(
            QStringLiteral("cannot write %1: %2").arg(file.fileName(), why));
    }
    file.close();
    syncDirectory(dir);
    return file.fileName();
}

bool JsonFileSettingsStore::moveAside() const
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = m_filePath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = m_filePath + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    return QFile::rename(m_filePath, target);
}

void JsonFileSettingsStore::set(const QString& key, std::optional<SettingsValue> value)
{
    stage(key, value);
    commit();
}

void JsonFileSettingsStore::setAll(const QList<SettingsWrite>& writes)
{
    for (const SettingsWrite& write : writes)
        stage(write.key, write.value);
    commit();
}

void JsonFileSettingsStore::stage(const QString& key, const std::optional<SettingsValue>& value)
{
    // Memory follows every write, so the running app stays right even when the disk says no.
    // The change also waits in m_pending until a write reaches the disk, so a later write
    // carries every change an earlier failed one could not store.
    if (value) {
        const QJsonValue json = toJson(*value);
        m_values.insert(key, json);
        m_pending.insert(key, json);
    } else {
        m_values.remove(key);
        m_pending.insert(key, std::nullopt);
    }
}

void JsonFileSettingsStore::commit()
{
    const QFileInfo info(m_filePath);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir)) {
        m_lastWriteError = QStringLiteral("cannot create %1").arg(dir);
        return;
    }
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Writing without the lock could lose another process's keys, and waiting for it would
    // freeze the caller (the UI thread): try a few times over a few milliseconds, then fail
    // this write. Memory keeps the change and the next write stores it.
    // Whatever is not a lock file of ours at the lock's path fails the write at once.
    LockFile lock(m_filePath + QStringLiteral(".lock"));
    LockFile::Outcome locked = lock.tryLock();
    for (int attempt = 0; locked == LockFile::Outcome::held && attempt < kLockAttempts; ++attempt) {
        QThread::usleep(kLockPauseUs);
        locked = lock.tryLock();
    }
    if (locked != LockFile::Outcome::locked) {
        m_lastWriteError = locked == LockFile::Outcome::held
                               ? QStringLiteral("%1 is locked by another program").arg(m_filePath)
                               : lock.error();
        return;
    }

    // Another process may have written since we read: change only our keys in what is there.
    QJsonObject onDisk;
    const FileState state = readFile(onDisk);
    if (state == FileState::notRegular) {
        m_lastWriteError = QStringLiteral("%1 is not a regular file").arg(m_filePath);
        return;
    }
    if (state == FileState::unreadable) {
        // Keep what cannot be read for the user to look at; never overwrite it silently.
        if (!moveAside()) {
            m_lastWriteError =
                QStringLiteral("cannot move the unreadable %1 aside").arg(m_filePath);
            return;
        }
        // What was in the file is gone from it; start from the last state we knew to be good
        // rather than from nothing, or the user's other settings would vanish with it.
        onDisk = m_values;
    }
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it.value())
            onDisk.insert(it.key(), *it.value());
        else
            onDisk.remove(it.key());
    }

    if (writeFile(onDisk)) {
        m_values = onDisk;
        m_pending.clear();
        m_lastWriteError.clear();
    }
}

bool JsonFileSettingsStore::writeFile(const QJsonObject& values)
{
    QSaveFile file(m_filePath);
    // Unbuffered: a buffered QSaveFile meets a full disk only in commit(), which then still
    // reports success and leaves an empty file in place of the last good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_lastWriteError = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = json::write(values);
    if (file.write(bytes) != bytes.size()) {
        m_lastWriteError = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        m_lastWriteError = file.errorString();
        return false;
    }
    syncDirectory(QFileInfo(m_filePath).absolutePath());
    return true;
}

} // namespace corvane
