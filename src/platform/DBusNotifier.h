#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QString>

namespace corvane {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Every call
// is asynchronous. The service has no permission model, so permission counts as granted; with
// no bus or no service the notification is dropped.
class DBusNotifier : public Notifier
{
public:
    DBusNotifier();
    explicit DBusNotifier(QDBusConnection connection);

    void post(const QString& title, const QString& body, Urgency urgency) override;

    static constexpr auto appName = "Corvane Monitor";
    // The icon name and the desktop entry (without ".desktop") the package installs.
    static constexpr auto appIcon = "corvane-monitor";
    static constexpr auto desktopEntry = "corvane-monitor";

    // The body may be taken as markup by the server; remote text must show as written.
    [[nodiscard]] static QString escapeMarkup(const QString& text);

private:
    QDBusConnection m_connection;
};

} // namespace corvane
