/*
 * Gives ssh child processes a private home. The constructor finds libnss_wrapper and writes the
 * ssh config, plus a one-user passwd file and a group file, into a temp dir. It then exports the
 * wrapper variables after saving their old values, and checks with getent that the change works.
 * Any failure sets m_error, and the destructor restores or unsets each saved variable.
 */
#include "PrivateSshHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

namespace corvane::test {

namespace {

QString nssWrapper()
{
    QStringList candidates;
    // Multiarch subfolders of /usr/lib are tried before the flat library folders. The first file
    // that exists wins, and if none exists the result is an empty path.
    for (const QString& dir : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs))
        candidates.append(QStringLiteral("/usr/lib/%1/libnss_wrapper.so").arg(dir));
    candidates << QStringLiteral("/usr/lib64/libnss_wrapper.so")
               << QStringLiteral("/usr/lib/libnss_wrapper.so")
               << QStringLiteral("/usr/local/lib/libnss_wrapper.so");
    for (const QString& candidate : std::as_const(candidates))
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

PrivateSshHome::PrivateSshHome(const QByteArray& config)
{
    const QString wrapper = nssWrapper();
    const passwd* self = ::getpwuid(::getuid());
    // Returning here leaves m_saved empty, so the destructor changes nothing.
    if (!m_dir.isValid() || wrapper.isEmpty() || !self) {
        m_error = QStringLiteral("libnss_wrapper.so, a temp dir or a passwd entry is missing");
        return;
    }
    m_user = QString::fromLocal8Bit(self->pw_name);
    // The passwd file gets one entry, for the current uid and gid, with the temp home and /bin/sh
    // as its shell. The group file gets a single group "g" for that gid.
    if (!QDir().mkpath(home() + QStringLiteral("/.ssh")) ||
        !write(home() + QStringLiteral("/.ssh/config"), config) ||
        !write(m_dir.filePath(QStringLiteral("passwd")), QStringLiteral("%1:x:%2:%3::%4:/bin/sh\n")
                                                             .arg(m_user)
                                                             .arg(self->pw_uid)
                                                             .arg(self->pw_gid)
                                                             .arg(home())
                                                             .toLocal8Bit()) ||
        !write(m_dir.filePath(QStringLiteral("group")),
               QStringLiteral("g:x:%1:\n").arg(self->pw_gid).toLocal8Bit())) {
        m_error = QStringLiteral("cannot write the private home");
        return;
    }
    const std::pair<const char*, QString> variables[] = {
        {"LD_PRELOAD", wrapper},
        {"NSS_WRAPPER_PASSWD", m_dir.filePath(QStringLiteral("passwd"))},
        {"NSS_WRAPPER_GROUP", m_dir.filePath(QStringLiteral("group"))},
        {"HOME", home()},
    };
    for (const auto& [name, value] : variables) {
        // An unset variable is saved as nullopt, so the destructor unsets it instead of setting it
        // to an empty value.
        m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name)
                                              ? std::optional(qgetenv(name))
                                              : std::nullopt});
        // Only children started after this see the preload, because the dynamic loader reads
        // LD_PRELOAD at process start.
        qputenv(name, value.toLocal8Bit());
    }
    QProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), m_user});
    getent.waitForFinished(10000);
    // The check runs in a child, where the wrapper takes effect. If getent is missing or times
    // out, the home is absent from its output and this sets an error.
    if (!QString::fromLocal8Bit(getent.readAllStandardOutput()).contains(home()))
        m_error = QStringLiteral("libnss_wrapper did not take effect");
}

PrivateSshHome::~PrivateSshHome()
{
    for (const auto& [name, value] : std::as_const(m_saved)) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace corvane::test
