/*
 * Keeps Alertmanager bearer tokens in one JSON object, keyed by each entry's id text, in a file
 * beside the settings. token reads that file through a single descriptor. It refuses a symlink, a
 * non-regular file, one open to group or others, one over 1 MiB, or content that is not a JSON
 * object, and it yields only printable-ASCII strings. store and remove go through write, which
 * reads the whole object, changes one key and replaces the file through QSaveFile with owner-only
 * permissions. place names the file as a token's home unless a clean read finds no token for the
 * id.
 */
#include "sources/TokenFile.h"

#include "records/ServerProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Far more than any number of tokens; a larger file is not ours.
constexpr qint64 kMaxTokenFile = 1024 * 1024;

} // namespace

QString TokenFile::besideSettings(const QString& settingsFile)
{
    // A relative settings path is made absolute against the current directory before its folder is
    // taken.
    return QFileInfo(settingsFile)
        .absoluteDir()
        .filePath(QStringLiteral("alertmanager-tokens.json"));
}

Result<std::optional<QString>> TokenFile::token(const QUuid& id) const
{
    using Read = Result<std::optional<QString>>;
    const QByteArray path = QFile::encodeName(m_path);
    // Opened once and judged by what was opened: no window between the check and the read.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is not an error: it means no entry has a token.
        if (errno == ENOENT)
            return Read(std::nullopt);
        return Read::failure(QStringLiteral("the token file %1 cannot be read: %2")
                                 .arg(m_path, QString::fromLocal8Bit(strerror(errno))));
    }
    QFile file;
    // With AutoCloseHandle, the QFile owns fd from here on and closes it on every later return.
    // Only when this open fails is fd closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Read::failure(QStringLiteral("the token file %1 cannot be read").arg(m_path));
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Read::failure(QStringLiteral("the token file %1 is not a regular file").arg(m_path));
    // Any group or other bit is refused, even execute: 0600 and 0700 pass, 0640 fails.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Read::failure(QStringLiteral("the token file %1 may be read by others; make it "
                                            "yours alone with chmod 600 %1")
                                 .arg(m_path));
    if (st.st_size > kMaxTokenFile)
        return Read::failure(QStringLiteral("the token file %1 is too large").arg(m_path));
    QJsonParseError error{};
    // Reads at most 1 MiB. The size check above already refused a larger file, so a well-formed
    // file is read whole.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxTokenFile), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Read::failure(
            QStringLiteral("the token file %1 is not a JSON object of tokens by id").arg(m_path));
    const QJsonValue value = document.object().value(uuidText(id));
    if (value.isUndefined())
        return Read(std::nullopt);
    // It goes into a header line as it is: no controls, nothing past ASCII.
    const QString text = value.toString();
    // Only codes 0x21 to 0x7e pass: printable ASCII without space. No CR or LF can split the
    // Authorization header.
    const bool headerSafe = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
    // A key that is present but holds a non-string, empty or unsafe value is an error, not "no
    // token". The entry is then never queried silently without its token.
    if (!value.isString() || text.isEmpty() || !headerSafe)
        return Read::failure(
            QStringLiteral(
                "the token file %1 holds no usable token for %2 (printable ASCII, no spaces)")
                .arg(m_path, uuidText(id)));
    return Read(text);
}

Result<TokenPlace> TokenFile::store(const QUuid& id, const QString& token)
{
    const Result<bool> written = write(id, token);
    if (!written)
        return Result<TokenPlace>::failure(written.error());
    return TokenPlace{.keyring = false, .file = m_path, .keyringProblem = {}};
}

Result<bool> TokenFile::remove(const QUuid& id)
{
    return write(id, std::nullopt);
}

std::optional<TokenPlace> TokenFile::place(const QUuid& id) const
{
    // Only a successful read that finds no key gives none.
    const Result<std::optional<QString>> kept = token(id);
    if (kept && !kept.value())
        return std::nullopt;
    // One that cannot be read is still there, and is where a new one would go.
    return TokenPlace{.keyring = false, .file = m_path, .keyringProblem = {}};
}

Result<bool> TokenFile::write(const QUuid& id, const std::optional<QString>& token)
{
    QJsonObject tokens;
    QFile existing(m_path);
    // A missing file starts from an empty object.
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return Result<bool>::failure(
                QStringLiteral("the token file %1 cannot be read").arg(m_path));
        const QJsonDocument document = QJsonDocument::fromJson(existing.read(kMaxTokenFile));
        // Never written over when it holds what it should not: someone edited it by hand.
        if (!document.isObject())
            return Result<bool>::failure(
                QStringLiteral("the token file %1 is not a JSON object of tokens by id")
                    .arg(m_path));
        tokens = document.object();
    }
    // Removing an id that is not there writes nothing and succeeds, so remove needs no existing
    // file.
    if (token)
        tokens.insert(uuidText(id), *token);
    else if (!tokens.contains(uuidText(id)))
        return Result<bool>(true);
    else
        tokens.remove(uuidText(id));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return Result<bool>::failure(
            QStringLiteral("the folder of the token file %1 cannot be made").arg(m_path));
    // QSaveFile writes elsewhere and replaces m_path only at commit, so a failed write leaves the
    // old file whole.
    QSaveFile file(m_path);
    // Owner-only before a byte is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(tokens).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        return Result<bool>::failure(QStringLiteral("the token file %1 cannot be written: %2")
                                         .arg(m_path, file.errorString()));
    return Result<bool>(true);
}

} // namespace corvane
