#include "platform/SshConfigHosts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

#include <optional>

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// The whole file, or nothing if it is missing, not a regular file or too big. O_NONBLOCK keeps
// a FIFO from blocking the open.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size <= SshConfigHosts::maxFileBytes) {
        char buffer[16384];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 &&
               bytes.size() + got <= SshConfigHosts::maxFileBytes)
            bytes.append(buffer, got);
        if (got != 0)
            bytes.clear();
    }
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

QStringList expandInclude(const QString& argument, const QString& home)
{
    QString path = argument;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = home + QStringLiteral("/.ssh/") + path;
    glob_t matches{};
    QStringList out;
    if (::glob(QFile::encodeName(path).constData(), 0, nullptr, &matches) == 0)
        for (size_t i = 0; i < matches.gl_pathc; ++i)
            out.append(QFile::decodeName(matches.gl_pathv[i]));
    ::globfree(&matches);
    return out;
}

void collect(const QString& path, const QString& home, int depth, QStringList& hosts,
             QSet<QString>& seen)
{
    if (depth > SshConfigHosts::maxIncludeDepth)
        return;
    const std::optional<QByteArray> bytes = readRegularFile(path);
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
                if (namesOneHost(pattern) && !seen.contains(pattern)) {
                    seen.insert(pattern);
                    hosts.append(pattern);
                }
            }
        } else if (keyword == QLatin1String("include")) {
            for (const QString& argument : parts.mid(1))
                for (const QString& included : expandInclude(argument, home))
                    collect(included, home, depth + 1, hosts, seen);
        }
    }
}

} // namespace

QStringList SshConfigHosts::read(const QString& configPath, const QString& homeDirectory)
{
    QStringList hosts;
    QSet<QString> seen;
    collect(configPath, homeDirectory, 0, hosts, seen);
    return hosts;
}

QStringList SshConfigHosts::readUserConfig()
{
    const QString home = QDir::homePath();
    return read(home + QStringLiteral("/.ssh/config"), home);
}

} // namespace corvane
