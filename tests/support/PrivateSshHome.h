#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace corvane::test {

// A home of our own for the real ssh client: ssh reads ~/.ssh/config from the passwd entry, not
// from $HOME, so libnss_wrapper is preloaded into this process's children with a passwd entry
// for the current uid whose home is a temp dir; $HOME points there too. The user's own ~/.ssh
// is never read. Everything is put back when it goes.
class PrivateSshHome
{
public:
    explicit PrivateSshHome(const QByteArray& config);
    ~PrivateSshHome();
    PrivateSshHome(const PrivateSshHome&) = delete;
    PrivateSshHome& operator=(const PrivateSshHome&) = delete;

    // Empty when ready; otherwise why not (a missing prerequisite fails the test).
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    // The user name the passwd entry gives, which ssh -G prints for a host without User.
    [[nodiscard]] const QString& user() const { return m_user; }

private:
    QTemporaryDir m_dir;
    QString m_error;
    QString m_user;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace corvane::test
