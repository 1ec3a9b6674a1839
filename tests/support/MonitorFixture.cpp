#include "MonitorFixture.h"

#include "TestSupport.h"

#include <QFile>
#include <QTest>

namespace corvane::test {

QUuid idOf(QChar letter)
{
    return QUuid::fromString(QStringLiteral("%1-0000-4000-8000-00000000c0de")
                                 .arg(letter.unicode(), 8, 16, QLatin1Char('0')));
}

ServerProfile lettered(QChar letter, bool enabled)
{
    ServerProfile profile;
    profile.id = idOf(letter);
    profile.name = QString(letter);
    profile.host = QStringLiteral("127.0.0.1");
    profile.user = QStringLiteral("tester");
    profile.port = QStringLiteral("22");
    profile.remoteCommand = QStringLiteral("health-json");
    profile.enabled = enabled;
    profile.requiredServices = {QString(letter).toLower() + QStringLiteral("-svc")};
    profile.discoverServices = letter.unicode() % 2 == 0;
    return profile;
}

QList<ServerProfile> letteredList(const QString& letters)
{
    QList<ServerProfile> profiles;
    for (const QChar letter : letters)
        profiles.append(lettered(letter));
    return profiles;
}

QString lettersOf(const QList<ServerProfile>& profiles)
{
    QString letters;
    for (const ServerProfile& profile : profiles)
        letters += profile.name;
    return letters;
}

MonitorFixture::MonitorFixture()
{
    if (!m_fleet.isValid())
        qFatal("no temporary folder");
    const QString dir = m_fleet.dir();
    m_ssh = writeFakeSsh(dir,
                         QStringLiteral("echo \"$*\" >> '%1/lettered-runs.log'\n"
                                        "if [ -e '%1/fail' ]; then\n"
                                        "  echo 'connection refused' >&2\n"
                                        "  exit 255\n"
                                        "fi\n"
                                        "printf '%s' '%2'")
                             .arg(dir, QString::fromUtf8(minimalReport("ok", 3, 0, 0))),
                         QStringLiteral("lettered-ssh"));
}

std::unique_ptr<ServerMonitor> MonitorFixture::make(qint64 secondsPerMinute,
                                                    const std::optional<QString>& ssh) const
{
    FakeFleet::Options options;
    options.millisecondsPerMinute = secondsPerMinute * 1000;
    options.wallClock = true;
    options.sshExecutable = ssh.value_or(m_ssh);
    options.store = store;
    options.notifier = notifier;
    return m_fleet.monitor(options);
}

void MonitorFixture::seed(const char* key, const StoredValue& value) const
{
    store->set(QString::fromLatin1(key), value);
    store->clearWrites();
}

void MonitorFixture::seedProfiles(const QList<ServerProfile>& profiles) const
{
    seed(ServerMonitor::profilesKey, SettingsValue(encodeServerProfiles(profiles)));
}

void MonitorFixture::setFailing(bool failing) const
{
    QFile flag(m_fleet.path(QStringLiteral("fail")));
    if (failing)
        flag.open(QIODevice::WriteOnly);
    else
        flag.remove();
}

int MonitorFixture::sshRuns() const
{
    QFile log(m_fleet.path(QStringLiteral("lettered-runs.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(log.readAll().count('\n'));
}

std::optional<QList<ServerProfile>> storedProfiles(const SettingsStore& store)
{
    const std::optional<QByteArray> blob =
        store.blob(QString::fromLatin1(ServerMonitor::profilesKey));
    if (!blob)
        return std::nullopt;
    Result<QList<ServerProfile>> decoded = decodeServerProfiles(*blob);
    if (!decoded)
        return std::nullopt;
    return decoded.value();
}

} // namespace corvane::test
