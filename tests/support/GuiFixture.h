#pragma once

#include "FakeFleet.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QPalette>

#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace corvane::test {

// Monitors for the windows, built by a FakeFleet with notifications off and the wall clock.
// Every server is a loopback profile whose remote command the fake ssh runs locally: it prints
// the report set for that server, fails with the set message, or waits while it is held.
class GuiFixture
{
public:
    GuiFixture();

    [[nodiscard]] ServerProfile server(const QString& name, bool enabled = true);
    void setReport(const QString& name, const HealthReport& report) const;
    // The server prints these bytes in place of a report.
    void setOutput(const QString& name, const QByteArray& output) const;
    void setFailing(const QString& name, const QString& message) const;
    void clearFailing(const QString& name) const;
    void hold(const QString& name) const;
    void release(const QString& name) const;

    [[nodiscard]] std::unique_ptr<ServerMonitor> make(const QList<ServerProfile>& profiles,
                                                      std::optional<QUuid> selected = std::nullopt);

private:
    [[nodiscard]] QString file(const QString& name, const char* suffix) const;
    FakeFleet m_fleet{FakeFleet::Runs::overSsh};

public:
    // The store of monitors made after it is set; a test may put a failing one here.
    std::shared_ptr<MemorySettingsStore> store = m_fleet.store;
    // Length of an interval minute for monitors made after it is set; short makes timer ticks.
    qint64 millisecondsPerMinute = 60000;
    // A clock only the test moves, for monitors made after it is set; the wall clock without.
    std::shared_ptr<FixedClock> clock;
};

// A report with the given status and ok count, and nothing else unless the caller adds it.
[[nodiscard]] HealthReport report(HealthStatus overall, qint64 ok,
                                  std::optional<qint64> uptime = std::nullopt);

// The child widget with that object name whose property has that value.
[[nodiscard]] QWidget* childWith(QWidget* root, const QString& objectName, const char* property,
                                 const QVariant& value);

// A menu's entries in order, separators as "---".
[[nodiscard]] QStringList menuTexts(QMenu* menu);
// Fusion's light palette, or a dark desktop theme's colours on it: for screenshots in both.
[[nodiscard]] QPalette screenshotPalette(bool dark);
// Triggers the entry with that text and closes the menu; fails the test when there is none.
void trigger(QMenu* menu, const QString& text);

} // namespace corvane::test
