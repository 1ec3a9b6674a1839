/*
 * Builds lettered profiles, and monitors whose fleet source maps every server to one key, so one
 * script answers all servers and one count covers all runs. The constructor installs that source
 * and scripts the healthy answer. make() passes the fixture's store and notifier to each monitor.
 */
#include "MonitorFixture.h"

#include "TestSupport.h"

#include <QFile>
#include <QTest>

namespace corvane::test {

QUuid idOf(QChar letter)
{
    // The letter's code point becomes the first group, in eight hex digits: 'A' gives
    // 00000041-0000-4000-8000-00000000c0de.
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
    // Alternates by code point: 'B' (66) discovers services and 'A' (65) does not. 'B' also
    // requires b-svc.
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

namespace {

// Every server is this one to the fleet's source, whatever its command.
const QString kCommand = QStringLiteral("health-json");

} // namespace

MonitorFixture::MonitorFixture()
{
    if (!m_fleet.isValid())
        qFatal("no temporary folder");
    m_fleet.source =
        std::make_shared<FakeHealthSource>([](const ServerProfile&) { return kCommand; });
    setFailing(false);
}

std::unique_ptr<ServerMonitor> MonitorFixture::make(qint64 secondsPerMinute,
                                                    const std::optional<QString>& ssh) const
{
    FakeFleet::Options options;
    // Sets the length of an interval minute: a secondsPerMinute of 1 makes a minute last 1000 ms.
    options.millisecondsPerMinute = secondsPerMinute * 1000;
    options.wallClock = true;
    options.sshExecutable = ssh;
    options.store = store;
    options.notifier = notifier;
    return m_fleet.monitor(options);
}

void MonitorFixture::seed(const char* key, const StoredValue& value) const
{
    store->set(QString::fromLatin1(key), value);
    // Clearing the write log keeps seeded values out of what the test later reads as the monitor's
    // own writes.
    store->clearWrites();
}

void MonitorFixture::seedProfiles(const QList<ServerProfile>& profiles) const
{
    seed(ServerMonitor::profilesKey, SettingsValue(encodeServerProfiles(profiles)));
}

void MonitorFixture::setFailing(bool failing) const
{
    // Replaces the script for all servers at once, because they share one key.
    if (failing)
        m_fleet.fail(kCommand, QStringLiteral("connection refused"), 255);
    else
        m_fleet.answer(kCommand, minimalReport("ok", 3, 0, 0));
}

int MonitorFixture::sshRuns() const
{
    return m_fleet.runs(kCommand);
}

std::optional<QList<ServerProfile>> storedProfiles(const SettingsStore& store)
{
    const std::optional<QByteArray> blob =
        store.blob(QString::fromLatin1(ServerMonitor::profilesKey));
    // A missing blob and an undecodable blob both give nullopt, so a test cannot tell the two
    // apart.
    if (!blob)
        return std::nullopt;
    Result<QList<ServerProfile>> decoded = decodeServerProfiles(*blob);
    if (!decoded)
        return std::nullopt;
    return decoded.value();
}

} // namespace corvane::test
