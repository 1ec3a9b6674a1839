#pragma once

#include "FakeFleet.h"
#include "TestSupport.h"

#include <memory>
#include <optional>

namespace corvane::test {

using StoredValue = std::optional<SettingsValue>;

// A loopback profile named by one letter, with an id derived from it, so that table rows can
// name profiles and lists as text ("ABC").
[[nodiscard]] ServerProfile lettered(QChar letter, bool enabled = true);
[[nodiscard]] QList<ServerProfile> letteredList(const QString& letters);
[[nodiscard]] QString lettersOf(const QList<ServerProfile>& profiles);
[[nodiscard]] QUuid idOf(QChar letter);

// Monitors of lettered profiles, built by a FakeFleet over its in-process source. Every server
// answers a healthy report with 3 passing checks, or fails like an unreachable host once
// setFailing(true) is called.
class MonitorFixture
{
public:
    MonitorFixture();

    // A fake ssh may stand in for the fleet's source.
    [[nodiscard]] std::unique_ptr<ServerMonitor>
    make(qint64 secondsPerMinute = 60, const std::optional<QString>& ssh = std::nullopt) const;
    void seed(const char* key, const StoredValue& value) const;
    void seedProfiles(const QList<ServerProfile>& profiles) const;

    void setFailing(bool failing) const;
    // How many runs the fleet's source started so far.
    [[nodiscard]] int sshRuns() const;

private:
    FakeFleet m_fleet;

public:
    std::shared_ptr<MemorySettingsStore> store = m_fleet.store;
    std::shared_ptr<RecordingNotifier> notifier = m_fleet.notifier;
};

// The profiles the monitor last wrote to the store, decoded; none when nothing readable is there.
[[nodiscard]] std::optional<QList<ServerProfile>> storedProfiles(const SettingsStore& store);

} // namespace corvane::test
