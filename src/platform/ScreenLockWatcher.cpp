#include "platform/ScreenLockWatcher.h"

namespace corvane {

ScreenLockWatcher::ScreenLockWatcher(QDBusConnection bus, QObject* parent) : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // KDE sends on two paths and GNOME on its own interface: any sender, any path.
    for (const QString& interface :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
        m_watching = bus.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"),
                                 this, SLOT(activeChanged(bool))) ||
                     m_watching;
}

void ScreenLockWatcher::activeChanged(bool active)
{
    // The same change arrives once per path and interface that carries it.
    if (active == m_locked)
        return;
    m_locked = active;
    if (active)
        Q_EMIT locked();
    else
        Q_EMIT unlocked();
}

} // namespace corvane
