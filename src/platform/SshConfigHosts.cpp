#include "platform/SshConfigHosts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThread>

#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// One read of a configuration: what was found and what was already visited.
struct Reader
{
    QString home;
    QStringList hosts;
    QSet<QString> seenHosts;
    // Files by device and inode, so that two paths or a link to one file read it once.
    std::set<std::pair<dev_t, ino_t>> seenFiles;
    QSet<QString> seenPaths;
    // One glob per pattern: files that include each other repeat the same Include lines.
    QHash<QString, QStringList> globs;
    int filesRead = 0;

    [[nodiscard]] bool full() const { return filesRead >= SshConfigHosts::maxFiles; }
};

// The whole file, or nothing if it is missing, not a regular file, too big or already read.
// Only regular files are opened, and O_NONBLOCK keeps one swapped for a FIFO from blocking.
std::optional<QByteArray> readFileOnce(const QString& path, Reader& reader)
{
    if (reader.full() || reader.seenPaths.contains(path))
        return std::nullopt;
    reader.seenPaths.insert(path);
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > SshConfigHosts::maxFileBytes ||
        reader.seenFiles.count({info.st_dev, info.st_ino}) != 0)
        return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !reader.seenFiles.insert({info.st_dev, info.st_ino}).second) {
        ::close(fd);
        return std::nullopt;
    }
    ++reader.filesRead;
    QByteArray bytes;
    char buffer[16384];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 &&
           bytes.size() + got <= SshConfigHosts::maxFileBytes)
        bytes.append(buffer, got);
    if (got != 0)
        bytes.clear();
    ::close(fd);
    return bytes;
}

// ssh_config's word splitting: blanks separate, double quotes group, and the keyword may be
// followed by "=".
QStringList words(const QString& line)
{
    QStringList out;
    QString current;
    bool quoted = false;
    bool inWord = false;
    bool equals = false;
    for (const QChar c : line) {
        // One "=" may stand between the keyword and its first argument, blanks around it.
        const bool keywordEquals = c == QLatin1Char('=') && !equals && !quoted &&
                                   (out.isEmpty() || (out.size() == 1 && !inWord));
        if (keywordEquals)
            equals = true;
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t') || keywordEquals)) {
            if (inWord)
                out.append(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord)
        out.append(current);
    return out;
}

bool namesOneHost(const QString& pattern)
{
    return !pattern.isEmpty() && !pattern.startsWith(QLatin1Char('!')) &&
           !pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'));
}

QStringList expandInclude(const QString& argument, Reader& reader)
{
    QString path = argument;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = reader.home + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = reader.home + QStringLiteral("/.ssh/") + path;
    const auto cached = reader.globs.constFind(path);
    if (cached != reader.globs.constEnd())
        return *cached;
    glob_t matches{};
    QStringList out;
    if (::glob(QFile::encodeName(path).constData(), 0, nullptr, &matches) == 0)
        for (size_t i = 0; i < matches.gl_pathc; ++i)
            out.append(QFile::decodeName(matches.gl_pathv[i]));
    ::globfree(&matches);
    reader.globs.insert(path, out);
    return out;
}

void collect(const QString& path, int depth, Reader& reader)
{
    const std::optional<QByteArray> bytes = readFileOnce(path, reader);
    if (!bytes)
        return;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = words(line);
        if (parts.isEmpty())
            continue;
        const QString keyword = parts.first().toLower();
        if (keyword == QLatin1String("host")) {
            for (const QString& pattern : parts.mid(1)) {
                if (namesOneHost(pattern) && !reader.seenHosts.contains(pattern)) {
                    reader.seenHosts.insert(pattern);
                    reader.hosts.append(pattern);
                }
            }
        } else if (keyword == QLatin1String("include") && depth < SshConfigHosts::maxIncludeDepth) {
            // Past the cap no file is read, but the lines of this one still count.
            for (const QString& argument : parts.mid(1)) {
                if (reader.full())
                    break;
                const QStringList included = expandInclude(argument, reader);
                for (const QString& file : included) {
                    if (reader.full())
                        break;
                    collect(file, depth + 1, reader);
                }
            }
        }
    }
}

} // namespace

QStringList SshConfigHosts::read(const QString& configPath, const QString& homeDirectory)
{
    Reader reader;
    reader.home = homeDirectory;
    collect(configPath, 0, reader);
    return reader.hosts;
}

QStringList SshConfigHosts::readUserConfig()
{
    const QString home = QDir::homePath();
    return read(home + QStringLiteral("/.ssh/config"), home);
}

void SshConfigHosts::readUserConfigInBackground(QObject* receiver,
                                                std::function<void(const QStringList&)> done)
{
    const QString home = QDir::homePath();
    auto aliases = std::make_shared<QStringList>();
    QThread* thread = QThread::create(
        [aliases, home] { *aliases = read(home + QStringLiteral("/.ssh/config"), home); });
    // finished is emitted on the reading thread: both connections are queued to the receiver's
    // and the thread object's own thread, and the one to a receiver that is gone is dropped.
    QObject::connect(thread, &QThread::finished, receiver,
                     [aliases, done = std::move(done)] { done(*aliases); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

} // namespace corvane
