#pragma once

#include <QDBusConnection>
#include <QObject>

namespace corvane {

// Tells when the session's screen locks and unlocks: the screensaver's ActiveChanged on the
// session bus, under its freedesktop and its GNOME interface, from whichever service and path
// sends it. Without a bus it stays quiet.
class ScreenLockWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ScreenLockWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // True when the watcher is listening on a connected bus.
    [[nodiscard]] bool isWatching() const { return m_watching; }
    [[nodiscard]] bool isLocked() const { return m_locked; }

Q_SIGNALS:
    void locked();
    void unlocked();

private Q_SLOTS:
    void activeChanged(bool active);

private:
    bool m_watching = false;
    bool m_locked = false;
};

} // namespace corvane
